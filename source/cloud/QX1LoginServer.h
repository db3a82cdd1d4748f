#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <memory>

/**
    The loopback server that the browser's sign-in page calls back to. It listens on 127.0.0.1 on the
    first free port of 18300 to 18400, serves exactly one connection (answering it with a fixed 200 JSON
    reply) and hands the "token" and "user_email" of the request's JSON body to its owner on the
    message thread.

    The callback is only a hint: any local process or web page can post to 127.0.0.1, so the owner
    confirms a callback by polling the service before it trusts a token.

    The server thread alone touches the sockets. It waits for the connection and for request bytes in
    short slices, so stopLoginServer() returns promptly whatever a client does.
*/
class QX1LoginServer : public juce::Thread
{
public:
    struct Result
    {
        bool ok = false;
        juce::String token;
        juce::String email;
        juce::String error;     // empty when ok; "invalid_callback_body" or "missing_token_in_callback"
    };

    using ResultCallback = std::function<void (Result)>;

    static constexpr int firstPort = 18300;
    static constexpr int lastPort = 18400;

    /** The request head may not exceed this many bytes, nor the body. */
    static constexpr size_t maxHeadBytes = 65536;
    static constexpr size_t maxBodyBytes = 65536;

    /** How long a connection may take to deliver its request, from the moment it is accepted. */
    static constexpr int requestDeadlineMs = 3000;

    /** How long stopLoginServer() waits for the thread. */
    static constexpr int stopTimeoutMs = 1500;

    explicit QX1LoginServer (ResultCallback onResult);
    ~QX1LoginServer() override;

    /**
        Binds the first free port from firstPort to lastPort (inclusive, rising) on 127.0.0.1 and
        starts the server thread. False when no port could be bound (the thread is not started).
    */
    bool bindAndStart();

    /** As above with another port range (tests). */
    bool bindAndStart (int lowestPort, int highestPort);

    /** The bound port; 0 until bound. */
    int getPort() const noexcept { return port; }

    /**
        Asks the thread to exit, waits up to stopTimeoutMs for it, then closes the listener. Safe on a
        server that never started or whose thread has ended.
    */
    void stopLoginServer();

    //==============================================================================
    /** What the bytes received so far amount to, as far as reading goes. */
    enum class RequestProgress
    {
        needMore,       // head not complete yet, or body shorter than declared
        complete,       // head and the declared body are in
        tooLarge        // head beyond maxHeadBytes, or a declared length that is negative or beyond maxBodyBytes
    };

    /** Pure: decides whether the reader needs more bytes. Any byte sequence is accepted. */
    static RequestProgress examineRequest (const char* data, size_t size);

    /**
        Pure: the Result for a request as received (head, blank line, body). The body is the part after
        the first blank line, cut to the declared "Content-Length:" when one is given; a declared length
        that is negative or beyond maxBodyBytes, a missing blank line, or a body that is not a JSON object
        or array gives "invalid_callback_body". Any byte sequence is accepted.
    */
    static Result parseRequest (const char* data, size_t size);

    /** The exact bytes of the reply sent to every connection. */
    static const char* replyText() noexcept;

private:
    void run() override;

    bool shouldStop() const;

    /** Reads the request from the connection until it is complete, too large, closed, or the deadline passes. */
    juce::MemoryBlock readRequest (juce::StreamingSocket& connection);

    std::unique_ptr<juce::StreamingSocket> listener;
    ResultCallback onResult;
    int port = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QX1LoginServer)
};
