/*
 * Builds the JSON bodies for feedback and diagnostic reports and sends one body per client. start
 * takes ownership and shares the client with a worker task launched through the service request
 * registry. On the worker, run performs a blocking POST, reads the reply into a Result and posts
 * the callback to the message thread. The shutdown flag and the thread's exit request are checked
 * before the request is sent and again after the reply arrives. The shutdown flag alone is checked
 * once more on the message thread, just before the callback.
 */
#include "FeedbackClient.h"

#include "ResponseSignature.h"
#include "ServiceConfig.h"
#include "ServiceRequestRegistry.h"
#include "engine/PluginShuttingDown.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace
{
// A missing member reads as empty text, so a reply without "status" gives ok false and one without
// "message" gives an empty message.
juce::String textOf (const juce::var& reply, const char* member)
{
    return reply.getProperty (member, juce::String()).toString();
}

FeedbackClient::Result failure (const char* code)
{
    return { false, code };
}

// Returns false on a thread that juce::Thread did not start, because getCurrentThread then returns
// null.
bool isThreadAskedToExit()
{
    auto* thread = juce::Thread::getCurrentThread();
    return thread != nullptr && thread->threadShouldExit();
}
} // namespace

FeedbackClient::FeedbackClient (int k, juce::var b, juce::String t, ResultCallback callback)
    : kind (k), body (std::move (b)), token (std::move (t)), onResult (std::move (callback))
{
}

bool FeedbackClient::start (std::unique_ptr<FeedbackClient> client)
{
    if (client == nullptr || pluginShuttingDown.load())
        return false;

    // The lambda holds a copy of this shared pointer, so the client outlives start and is freed
    // only when the task's lambda is destroyed.
    std::shared_ptr<FeedbackClient> shared (std::move (client));
    return ServiceRequestRegistry::launch ("QX1_FeedbackClient", [shared] { shared->run(); });
}

bool FeedbackClient::send (int kind, juce::var body, juce::String token, ResultCallback onResult)
{
    return start (std::make_unique<FeedbackClient> (kind, std::move (body), std::move (token), std::move (onResult)));
}

juce::String FeedbackClient::pathForKind (int k)
{
    // Only kind 0 maps to feedback, so 1, -1 or any other value goes to telemetry.
    return k == feedbackKind ? ServicePaths::feedback : ServicePaths::telemetry;
}

juce::String FeedbackClient::getOsName()
{
    return juce::SystemStats::getOperatingSystemName();
}

juce::var FeedbackClient::makeFeedbackBody (const juce::String& category, const juce::String& message, const juce::String& dawName)
{
    auto* object = new juce::DynamicObject();
    // Wrapping the object in a var straight away makes the var its reference-counted owner, so no
    // raw pointer is left to free by hand.
    const juce::var result (object);

    object->setProperty ("category", category);
    object->setProperty ("message", message);
    object->setProperty ("plugin_version", pluginVersion);
    object->setProperty ("os_name", getOsName());
    if (dawName.isNotEmpty())
        object->setProperty ("daw_name", dawName);

    return result;
}

juce::var FeedbackClient::makeDiagnosticReportBody (const juce::String& errorCode, const juce::String& errorMessage,
                                                    const juce::String& dawName, const juce::String& promptText)
{
    // Same ownership pattern as makeFeedbackBody: the var owns the object before any member is
    // set.
    auto* object = new juce::DynamicObject();
    const juce::var result (object);

    object->setProperty ("error_code", errorCode);
    if (errorMessage.isNotEmpty())
        object->setProperty ("error_message", errorMessage);
    object->setProperty ("plugin_version", pluginVersion);
    object->setProperty ("os_name", getOsName());
    if (dawName.isNotEmpty())
        object->setProperty ("daw_name", dawName);
    if (promptText.isNotEmpty())
        object->setProperty ("prompt_text", promptText);

    return result;
}

FeedbackClient::Result FeedbackClient::resultFromReply (const ServiceReply& reply)
{
    // The checks run from cheapest to strictest, and the first one that fails decides the code: no
    // connection, then a reply that is not an object, then the signature.
    if (! reply.connected)
        return failure ("network_unreachable");

    // A JSON array passes this test too: it is then read as an object without members.
    if (! reply.json.isObject())
        return failure ("bad_response");

    if (! isResponseSignatureValid (reply.json))
        return failure ("bad_signature");

    // ok is true only for the exact text "ok"; "OK" or "okay" gives false while still passing on
    // the service's message.
    return { textOf (reply.json, "status") == "ok", textOf (reply.json, "message") };
}

void FeedbackClient::run()
{
    // Checked before any network work, so a task launched just before shutdown sends nothing.
    if (pluginShuttingDown.load() || isThreadAskedToExit())
        return;

    ServiceRequest request (ServiceRequest::Method::post, pathForKind (kind), token, body);
    request.setTimeoutMs (timeoutMs);

    // Blocks this worker until the reply, a failure or the timeout set above.
    const auto reply = request.perform();

    // A cancelled request posts nothing, so the callback never runs for it.
    if (reply.cancelled || pluginShuttingDown.load() || isThreadAskedToExit())
        return;

    // The Result is computed here on the worker, and it is captured with a copy of the callback.
    // The posted lambda therefore never touches the client, which may already be freed when it
    // runs.
    juce::MessageManager::callAsync ([callback = onResult, result = resultFromReply (reply)]
                                     {
                                         // Read again because shutdown may begin while the message
                                         // waits in the queue.
                                         if (callback != nullptr && ! pluginShuttingDown.load())
                                             callback (result);
                                     });
}
