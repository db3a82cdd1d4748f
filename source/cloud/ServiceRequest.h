#pragma once

#include <juce_core/juce_core.h>

/** What one exchange with the vendor service brought back. */
struct ServiceReply
{
    /** True when the service answered with a complete HTTP response (whatever its status code). */
    bool connected = false;

    /** True when the request was cancelled or the plug-in is shutting down: the reply must be dropped. */
    bool cancelled = false;

    int statusCode = 0;

    /** The whole body as UTF-8 text (empty when it exceeded maxReplyBytes). */
    juce::String body;

    /** The body parsed as JSON; void when it is not JSON (read with SafeJson: not UTF-8, nested too deep or with numbers the parser would overflow on). */
    juce::var json;
};

/**
    One request to the vendor service: the single road every operation of the service takes (generation,
    credits status, sign-in start and poll, sign-out, feedback and telemetry).

    The address is the configured base address followed by the operation's path; the body is the JSON
    writer's text of a value, never text joined by hand. Headers are fixed: "Content-Type:
    application/json" with a POST, and "Authorization: Bearer <token>" only for a token made of the
    bearer-token alphabet, so nothing from outside the program shapes a header line. Each request sets
    its own time-out (the framework sets none on every platform) and follows no redirect.

    perform() blocks its (worker) thread; cancel() may be called from any thread and makes a blocking
    perform() return within about a second. While it runs, the request belongs to the process-wide
    ServiceRequestRegistry, which cancels it when the last processor goes.
*/
class ServiceRequest
{
public:
    enum class Method { get, post };

    /** Connection and silence limit of a request in the plug-in. */
    static constexpr int defaultTimeoutMs = 30000;

    /** Replies longer than this are not kept (the service's replies are a few kilobytes). */
    static constexpr int maxReplyBytes = 8 * 1024 * 1024;

    /** Longest bearer token that is sent. */
    static constexpr int maxTokenLength = 4096;

    /**
        method: GET or POST. path: the operation's path (it follows the base address). bearerToken: sent
        only when isValidBearerToken holds; otherwise the request goes without it. body: for a POST, the
        value whose JSON text is sent (an empty object when void).
    */
    ServiceRequest (Method method, const juce::String& path, const juce::String& bearerToken, const juce::var& body = {});
    ~ServiceRequest();

    /** Connection time-out and the longest silence accepted while the reply is read (rounded up to seconds). */
    void setTimeoutMs (int milliseconds) noexcept { timeoutMs = juce::jmax (1, milliseconds); }
    int getTimeoutMs() const noexcept { return timeoutMs; }

    /** Sends the request and reads the whole reply. Call on a worker thread, at most once. */
    ServiceReply perform();

    /** Makes a running perform() return soon and a later one return at once; any thread, any number of times. */
    void cancel();

    bool isCancelled() const;

    /** The body text as it goes out (empty for a GET). */
    const juce::String& getBodyText() const noexcept { return bodyText; }

    /** The extra header lines as they go out, separated by "\r\n". */
    const juce::String& getHeaderLines() const noexcept { return headerLines; }

    //==============================================================================
    /** 1 to 4096 characters: one or more of A-Z a-z 0-9 - . _ ~ + /, then any number of '='. */
    static bool isValidBearerToken (const juce::String& token);

    /** The JSON writer's multi-line text of a value, numbers with at most 15 decimal places. */
    static juce::String toJsonText (const juce::var& value);

    /** Parses a reply body; void when SafeJson refuses it. */
    static juce::var parseJsonReply (const juce::String& body);

    /**
        The reply of a complete answer with this status code and these body bytes, as perform() returns
        it: connected, the body as text and parsed, or body and JSON empty when the body is longer than
        maxReplyBytes.
    */
    static ServiceReply replyFromBody (int statusCode, const void* data, size_t size);

private:
    const Method method;
    const juce::String path;
    juce::String bodyText;
    juce::String headerLines;
    int timeoutMs = defaultTimeoutMs;

    juce::CriticalSection lock;                   // guards the two members below
    bool cancelRequested = false;
    juce::WebInputStream* activeStream = nullptr; // not owned: perform()'s stream while it connects and reads

    bool performed = false;

    JUCE_DECLARE_NON_COPYABLE (ServiceRequest)
};
