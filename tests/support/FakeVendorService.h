#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testing_support
{
/** What the fake service answers to one request. */
struct ScriptedReply
{
    ScriptedReply() = default;
    ScriptedReply (int statusCode, std::string replyBody, std::string type = "application/json")
        : status (statusCode), body (std::move (replyBody)), contentType (std::move (type)) {}

    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    int delayMs = 0;              // waits this long before it answers
    bool hang = false;            // answers nothing until the fake is released or stopped
    bool closeConnection = false; // sends the response head, then drops the connection without the body
    std::vector<std::pair<std::string, std::string>> headers;   // extra response headers
};

/** One request as the fake received it. */
struct RecordedRequest
{
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;   // in the order received
    std::string body;

    bool hasHeader (const std::string& name) const;
    std::string header (const std::string& name) const;   // empty when absent; name compared ignoring case

    /** Every header line, "Name: value", joined by "\n" (to search for text anywhere in the head). */
    std::string allHeaders() const;
};

/**
    A stand-in for the vendor service: a real HTTP server on 127.0.0.1 on a port the system picks,
    answering each path with scripted replies and recording every request. While it exists, the
    service client's base address points at it; the destructor releases hanging replies, stops the
    server and points the client back where it was.
*/
class FakeVendorService
{
public:
    FakeVendorService();
    ~FakeVendorService();

    int port() const noexcept { return boundPort; }
    juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (boundPort); }

    /** Every request to path gets this reply from now on. Unscripted paths get 404 with an empty body. */
    void setReply (const std::string& path, ScriptedReply reply);

    /** Requests to path get these replies in order; the last one repeats. */
    void queueReplies (const std::string& path, std::vector<ScriptedReply> replies);

    std::vector<RecordedRequest> requests() const;
    size_t requestCount() const;

    /** Every request received since the fake started, forgotten ones included. */
    size_t totalRequestCount() const;

    /** Drops the recorded requests (a long-running user keeps its memory flat); the total stays. */
    void forgetRequests();

    /** Waits until at least n requests have arrived; false on time-out. */
    bool waitForRequests (size_t n, int timeoutMs = 5000) const;

    /** Lets every hanging reply go (they then close without an answer). */
    void releaseHangs();

    /** A loopback port that nothing listens on (bound and closed again). */
    static int unusedLoopbackPort();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    int boundPort = 0;
    juce::String previousBaseUrl;
};
} // namespace testing_support
