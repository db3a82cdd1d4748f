/*
 * Runs one request to the generation endpoint on a thread of its own and hands the outcome back on
 * the message thread. The constructor only stores the inputs. run() builds the body, registers the
 * request under streamLock so the destructor can cancel it, and performs it. It then passes the
 * reply to resultFromReply, and deliverResult posts that Result through callAsync. The destructor
 * first clears deliveryAllowed, a flag shared with every posted call, so a result that is queued
 * but has not run yet is dropped.
 */
#include "AICloudClient.h"

#include "DeviceId.h"
#include "ParamInfoList.h"
#include "PatchExchangeFormat.h"
#include "ResponseSignature.h"
#include "ServiceConfig.h"
#include "engine/PluginShuttingDown.h"

#include <climits>
#include <cmath>

namespace
{
// Only the code and message are set: success stays false, creditBalance -1 and cost 0, from the
// struct's defaults.
AICloudClient::Result failure (const juce::String& code, const juce::String& message)
{
    AICloudClient::Result r;
    r.errorCode = code;
    r.message = message;
    return r;
}

juce::String textOf (const juce::var& reply, const char* member, const juce::String& fallback = {})
{
    return reply.getProperty (member, fallback).toString();
}

int intOf (const juce::var& reply, const char* member, int fallback)
{
    const auto value = reply.getProperty (member, fallback);

    // A number beyond int would make the conversion undefined: it reads as the nearest int.
    if (value.isDouble() || value.isInt64())
    {
        const auto number = (double) value;
        // NaN has no nearest int, so it reads as the fallback; a reply cost of 3e10 reads as
        // 2147483647.
        return std::isnan (number) ? fallback : (int) juce::jlimit ((double) INT_MIN, (double) INT_MAX, number);
    }

    return (int) value;
}

void readFigures (AICloudClient::Result& r, const juce::var& reply)
{
    // An absent member gives -1, which the Result reads as not reported.
    r.creditBalance = intOf (reply, "credit_balance", -1);
    r.cost = intOf (reply, "cost", 0);
    r.topUpUrl = textOf (reply, "top_up_url");
}
} // namespace

//==============================================================================
AICloudClient::AICloudClient (juce::String promptText, Completion completion, juce::var current,
                              juce::var history, bool withFx, juce::String token)
    : juce::Thread ("QX1_AICloudClient"),
      prompt (std::move (promptText)),
      currentParameters (std::move (current)),
      conversationHistory (std::move (history)),
      includeFx (withFx),
      bearerToken (std::move (token)),
      onComplete (std::move (completion))
{
}

AICloudClient::~AICloudClient()
{
    // Both flags are set before streamLock is taken, so run() either sees the cancellation in its
    // check under the lock or has already registered a request that the block below cancels.
    cancelled.store (true);
    deliveryAllowed->store (false);
    signalThreadShouldExit();

    {
        const juce::ScopedLock sl (streamLock);
        if (activeRequest != nullptr)
            activeRequest->cancel();
    }

    // Never a forced stop: a cancelled request returns within about a second, and its own time-out
    // bounds the wait should a cancel come between its registration and its connect.
    while (! waitForThreadToExit (100))
    {
        // The cancel is repeated every 100 ms, so a cancel that came before the request had
        // connected gets another chance.
        const juce::ScopedLock sl (streamLock);
        if (activeRequest != nullptr)
            activeRequest->cancel();
    }
}

bool AICloudClient::isCancelled() const
{
    // The plug-in-wide shutdown flag also stops a request that has not been deleted yet.
    return threadShouldExit() || cancelled.load() || pluginShuttingDown.load();
}

juce::String AICloudClient::buildRequestBody() const
{
    return ServiceRequest::toJsonText (buildRequestObject());
}

juce::var AICloudClient::buildRequestObject() const
{
    // bodyVar holds the reference-counted object, so body stays valid for as long as bodyVar
    // lives.
    auto* body = new juce::DynamicObject();
    const juce::var bodyVar (body);

    body->setProperty ("hwid", getDeviceId());
    body->setProperty ("prompt", prompt);
    body->setProperty ("client_version", clientVersion);

    // Only an object is sent; a string, number, array or void value adds no member.
    if (currentParameters.getDynamicObject() != nullptr && ! currentParameters.isArray())
        body->setProperty ("current_parameters", currentParameters);

    // An empty history array is left out, as is any non-array value.
    if (conversationHistory.isArray() && conversationHistory.size() > 0)
        body->setProperty ("conversation_history", conversationHistory);

    if (includeFx)
        body->setProperty ("include_fx", true);

    return bodyVar;
}

void AICloudClient::run()
{
    if (isCancelled())
        return;

    // The request lives on run()'s stack; activeRequest points to it only between registration and
    // the reset after perform().
    ServiceRequest request (ServiceRequest::Method::post, getGenerationPath(), bearerToken, buildRequestObject());
    request.setTimeoutMs (timeoutMs);

    {
        const juce::ScopedLock sl (streamLock);
        // The check is repeated under the lock because the destructor may have set cancelled since
        // the first check.
        if (isCancelled())
            return;
        activeRequest = &request;
    }

    const auto reply = request.perform();

    {
        const juce::ScopedLock sl (streamLock);
        // The pointer is reset before the request leaves scope, so the destructor never cancels a
        // destroyed object.
        activeRequest = nullptr;
    }

    if (reply.cancelled || isCancelled())
        return;

    deliverResult (resultFromReply (reply));
}

// The checks go in order: connection, JSON object, signature, status, parameters. For example, a
// signed reply with status "error", no message and credit_balance 3 gives a failure whose code is
// the reply's error_code, whose message is "Unknown error" and whose creditBalance is 3.
AICloudClient::Result AICloudClient::resultFromReply (const ServiceReply& reply)
{
    if (! reply.connected)
        return failure ("network_unreachable", "Network unreachable");

    const auto& json = reply.json;

    // A JSON array passes this test too; it has no members, so everything below reads its default.
    if (! json.isObject())
        return failure ("bad_response", "Invalid server response");

    // The signature is checked before any member of the reply is used.
    if (! isResponseSignatureValid (json))
        return failure ("bad_signature", "Invalid server signature");

    if (textOf (json, "status") != "success")
    {
        auto r = failure (textOf (json, "error_code"), textOf (json, "message", "Unknown error"));
        readFigures (r, json);
        return r;
    }

    auto patch = patchFromJson (json.getProperty ("parameters", {}), textOf (json, "suggested_preset_name"));
    // An empty value list means no parameter could be read, even when the status was success.
    if (patch.values.empty())
        return failure ("bad_parameters", "Parameter parse failed");

    parseParamInfoList (patch, json);

    Result r;
    r.success = true;
    r.message = "OK";
    r.patch = std::move (patch);
    r.currentPeriodEnd = textOf (json, "current_period_end");
    readFigures (r, json);
    return r;
}

void AICloudClient::deliverResult (Result result)
{
    if (isCancelled())
        return;

    // The lambda captures copies of the shared flag and the completion, not this, so it can run
    // after the client is deleted; the flag alone decides whether the completion is called.
    juce::MessageManager::callAsync ([allowed = deliveryAllowed, completion = onComplete, r = std::move (result)]
                                     {
                                         if (allowed->load() && completion)
                                             completion (r);
                                     });
}
