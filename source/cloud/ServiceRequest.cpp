#include "ServiceRequest.h"

#include "ServiceConfig.h"
#include "ServiceRequestRegistry.h"

#include "engine/PluginShuttingDown.h"
#include "io/SafeJson.h"

namespace
{
bool isTokenChar (juce::juce_wchar c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
           || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
}
} // namespace

//==============================================================================
ServiceRequest::ServiceRequest (Method m, const juce::String& operationPath, const juce::String& bearerToken, const juce::var& body)
    : method (m), path (operationPath)
{
    if (method == Method::post)
    {
        bodyText = toJsonText (body.isVoid() ? juce::var (new juce::DynamicObject()) : body);
        headerLines = "Content-Type: application/json";
    }

    if (isValidBearerToken (bearerToken))
        headerLines << (headerLines.isEmpty() ? "" : "\r\n") << "Authorization: Bearer " << bearerToken;
}

ServiceRequest::~ServiceRequest()
{
    // perform() leaves the registry before it returns; a request is never destroyed while it runs.
    jassert (activeStream == nullptr);
}

bool ServiceRequest::isValidBearerToken (const juce::String& token)
{
    const int length = token.length();
    if (length < 1 || length > maxTokenLength)
        return false;

    auto p = token.getCharPointer();
    int leading = 0;
    while (! p.isEmpty() && isTokenChar (*p))
    {
        ++p;
        ++leading;
    }

    if (leading == 0)
        return false;

    while (! p.isEmpty() && *p == '=')
        ++p;

    return p.isEmpty();
}

juce::String ServiceRequest::toJsonText (const juce::var& value)
{
    // An object without members goes out as the two characters "{}" (the sign-out body).
    if (auto* object = value.getDynamicObject(); object != nullptr && object->getProperties().isEmpty())
        return "{}";

    return juce::JSON::toString (value, false, 15);
}

juce::var ServiceRequest::parseJsonReply (const juce::String& body)
{
    juce::var parsed;
    if (SafeJson::parse (body, parsed).failed())
        return {};
    return parsed;
}

ServiceReply ServiceRequest::replyFromBody (int statusCode, const void* data, size_t size)
{
    ServiceReply reply;
    reply.connected = true;
    reply.statusCode = statusCode;

    if (data != nullptr && size > 0 && size <= (size_t) maxReplyBytes)
    {
        const auto* text = static_cast<const char*> (data);
        reply.body = juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + size));
        reply.json = parseJsonReply (reply.body);
    }

    return reply;
}

void ServiceRequest::cancel()
{
    const juce::ScopedLock sl (lock);
    cancelRequested = true;

    if (activeStream != nullptr)
        activeStream->cancel();
}

bool ServiceRequest::isCancelled() const
{
    const juce::ScopedLock sl (lock);
    return cancelRequested;
}

ServiceReply ServiceRequest::perform()
{
    ServiceReply reply;

    // One request, one exchange.
    jassert (! performed);
    if (performed)
    {
        reply.cancelled = true;
        return reply;
    }
    performed = true;

    // Sent only to the configured service (a build with test hooks: only to a loopback test server).
    // Any other address counts as no connection.
    const auto base = getServiceBaseUrl();
    if (! isAllowedServiceBaseUrl (base) || (serviceTestHooksEnabled() && base.startsWith ("https://")))
        return reply;

    auto url = juce::URL (base + path);
    if (method == Method::post)
        url = url.withPOSTData (juce::MemoryBlock (bodyText.toRawUTF8(), bodyText.getNumBytesAsUTF8()));

    auto stream = std::make_unique<juce::WebInputStream> (url, method == Method::post);
    stream->withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);
    if (headerLines.isNotEmpty())
        stream->withExtraHeaders (headerLines);

    if (! ServiceRequestRegistry::add (*this))
    {
        reply.cancelled = true;
        return reply;
    }

    bool started = false;
    {
        const juce::ScopedLock sl (lock);
        if (! cancelRequested)
        {
            activeStream = stream.get();
            started = true;
        }
    }

    if (started)
    {
        // On Linux connect() also returns true for a refused port or an unknown host: the error state and
        // a status of 0 tell those apart from an answer.
        if (stream->connect (nullptr) && ! stream->isError() && stream->getStatusCode() > 0)
        {
            juce::MemoryOutputStream bodyBytes;
            juce::HeapBlock<char> buffer (16384);
            bool tooLarge = false;

            while (! stream->isExhausted())
            {
                const int n = stream->read (buffer.get(), 16384);
                if (n <= 0)
                    break;

                if ((int64_t) bodyBytes.getDataSize() + n > (int64_t) maxReplyBytes)
                {
                    tooLarge = true;
                    break;
                }
                bodyBytes.write (buffer.get(), (size_t) n);
            }

            // A connection dropped in the middle of the reply is no answer, even if the part that came is JSON.
            if (! stream->isError())
                reply = tooLarge ? replyFromBody (stream->getStatusCode(), nullptr, 0)
                                 : replyFromBody (stream->getStatusCode(), bodyBytes.getData(), bodyBytes.getDataSize());
        }

        const juce::ScopedLock sl (lock);
        activeStream = nullptr;
    }

    ServiceRequestRegistry::remove (*this);
    stream.reset();

    if (isCancelled() || pluginShuttingDown.load())
    {
        reply.cancelled = true;
        reply.connected = false;
    }

    return reply;
}
