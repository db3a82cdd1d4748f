#include "QX1LoginServer.h"

#include "CInteger.h"

#include "engine/PluginShuttingDown.h"
#include "io/SafeJson.h"

#include <juce_events/juce_events.h>

#include <cstring>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/socket.h>
 #include <sys/types.h>
#endif

namespace
{
constexpr const char* headTerminator = "\r\n\r\n";
constexpr size_t headTerminatorLength = 4;

// Content-Length 15 is the byte count of {"status":"ok"}: 1 + 8 + 1 + 4 + 1.
constexpr const char* reply = "HTTP/1.1 200 OK\r\n"
                              "Content-Type: application/json\r\n"
                              "Content-Length: 15\r\n"
                              "Connection: close\r\n"
                              "\r\n"
                              "{\"status\":\"ok\"}";

// Waits are cut into 50 ms slices so a stop request or the plug-in shutting down is noticed within
// about one slice.
constexpr int readSliceMs = 50;
constexpr int acceptSliceMs = 50;
constexpr int readChunkBytes = 1024;

/** Offset of the first "\r\n\r\n", or size when there is none. */
size_t findHeadEnd (const char* data, size_t size)
{
    // A result equal to size means "not found", so callers compare against size rather than a
    // sentinel.
    if (size < headTerminatorLength)
        return size;

    for (size_t i = 0; i + headTerminatorLength <= size; ++i)
        if (std::memcmp (data + i, headTerminator, headTerminatorLength) == 0)
            return i;

    return size;
}

struct RequestHead
{
    bool complete = false;          // a blank line ends the head
    size_t bodyStart = 0;           // offset of the body when complete
    bool hasDeclaredLength = false;
    long long declaredLength = 0;
};

/**
    Splits the head into lines (CR LF, LF or CR each end a line) and takes the first line that starts
    with "Content-Length:" (exactly so written) as the declared body length.
*/
RequestHead readHead (const char* data, size_t size)
{
    RequestHead head;
    const auto headEnd = findHeadEnd (data, size);

    if (headEnd == size)
        return head;

    head.complete = true;
    head.bodyStart = headEnd + headTerminatorLength;

    static constexpr char name[] = "Content-Length:";
    constexpr size_t nameLength = sizeof (name) - 1;

    size_t lineStart = 0;
    while (lineStart < headEnd)
    {
        size_t lineEnd = lineStart;
        while (lineEnd < headEnd && data[lineEnd] != '\r' && data[lineEnd] != '\n')
            ++lineEnd;

        const auto lineLength = lineEnd - lineStart;
        // The name match is case-sensitive. A head with "content-length: 10" therefore counts as
        // having no declared length and is complete at its blank line.
        if (lineLength >= nameLength && std::memcmp (data + lineStart, name, nameLength) == 0)
        {
            head.hasDeclaredLength = true;
            head.declaredLength = readCInteger (data + lineStart + nameLength, lineLength - nameLength);
            break;
        }

        // "\r\n" is consumed as one line break, and a lone "\r" or "\n" as one too.
        lineStart = lineEnd;
        if (lineStart < headEnd && data[lineStart] == '\r')
        {
            ++lineStart;
            if (lineStart < headEnd && data[lineStart] == '\n')
                ++lineStart;
        }
        else if (lineStart < headEnd && data[lineStart] == '\n')
        {
            ++lineStart;
        }
    }

    return head;
}

bool declaredLengthAcceptable (const RequestHead& head)
{
    // A negative length or one above maxBodyBytes makes the request unacceptable, not merely
    // truncated.
    return head.declaredLength >= 0 && head.declaredLength <= (long long) QX1LoginServer::maxBodyBytes;
}

QX1LoginServer::Result invalidBody()
{
    QX1LoginServer::Result result;
    result.error = "invalid_callback_body";
    return result;
}

#if ! JUCE_WINDOWS
void makeNonBlocking (int handle)
{
    if (handle < 0)
        return;

    // The existing flags are kept and O_NONBLOCK is added; if F_GETFL fails the socket is left as
    // it is.
    const int flags = fcntl (handle, F_GETFL, 0);
    if (flags != -1)
        fcntl (handle, F_SETFL, flags | O_NONBLOCK);
}
#endif

/**
    Sends the whole text on the connection without ever raising SIGPIPE (a client that has already
    reset the connection must not take the host process down with it). Gives up at the deadline.
*/
void sendAll (juce::StreamingSocket& connection, const char* text, size_t length, juce::uint32 deadlineMs)
{
    size_t sent = 0;

    while (sent < length && connection.isConnected())
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadlineMs)
            return;

        // A timeout or readiness error just retries until the deadline. Only a failed or empty
        // write ends early, and a partial write resumes from sent.
        if (connection.waitUntilReady (false, (int) juce::jmin<juce::uint32> (deadlineMs - now, readSliceMs)) <= 0)
            continue;

       #if JUCE_WINDOWS
        const auto n = connection.write (text + sent, (int) (length - sent));
       #else
        #if defined (MSG_NOSIGNAL)
         // Where MSG_NOSIGNAL does not exist, SIGPIPE is instead suppressed per socket on macOS in
         // run.
         constexpr int flags = MSG_NOSIGNAL;
        #else
         constexpr int flags = 0;
        #endif
        const auto n = ::send (connection.getRawSocketHandle(), text + sent, length - sent, flags);
       #endif

        if (n <= 0)
            return;

        sent += (size_t) n;
    }
}
} // namespace

//==============================================================================
QX1LoginServer::QX1LoginServer (ResultCallback callback)
    : juce::Thread ("QX1_LoginServer"),
      onResult (std::move (callback))
{
}

QX1LoginServer::~QX1LoginServer()
{
    stopLoginServer();
}

bool QX1LoginServer::bindAndStart()
{
    return bindAndStart (firstPort, lastPort);
}

bool QX1LoginServer::bindAndStart (int lowestPort, int highestPort)
{
    // A second call binds nothing new; it reports true only if the first call found a port.
    if (listener != nullptr)
        return port != 0;

    for (int candidate = lowestPort; candidate <= highestPort; ++candidate)
    {
        auto socket = std::make_unique<juce::StreamingSocket>();

        if (! socket->createListener (candidate, "127.0.0.1"))
            continue;   // the failed socket closes itself and is discarded here

       #if ! JUCE_WINDOWS
        // A connection that goes away between the readiness check and accept must not block the thread.
        makeNonBlocking (socket->getRawSocketHandle());
       #endif

        listener = std::move (socket);
        port = candidate;
        startThread();
        return true;
    }

    return false;
}

void QX1LoginServer::stopLoginServer()
{
    // Signalling first lets the run loop see shouldStop within one slice. The listener is reset
    // only after the thread has stopped, because run reads it.
    signalThreadShouldExit();

    if (isThreadRunning())
        stopThread (stopTimeoutMs);

    listener.reset();
}

bool QX1LoginServer::shouldStop() const
{
    return threadShouldExit() || pluginShuttingDown.load();
}

//==============================================================================
void QX1LoginServer::run()
{
    // listener is null when no port could be bound.
    if (shouldStop() || listener == nullptr)
        return;

    std::unique_ptr<juce::StreamingSocket> connection;

    while (connection == nullptr)
    {
        if (shouldStop())
            return;

        const auto ready = listener->waitUntilReady (true, acceptSliceMs);

        if (ready < 0)
        {
            // A readiness error pauses briefly instead of spinning. wait returns early if the
            // thread is notified.
            wait (20);
            continue;
        }

        if (ready == 0)
            continue;

        // With a non-blocking listener this may return null when the connection vanished, and the
        // loop simply waits again.
        connection.reset (listener->waitForNextConnection());
    }

    if (shouldStop())
        return;

   #if JUCE_MAC
    {
        // macOS raises SIGPIPE on a write to a reset socket unless the socket says otherwise.
        int on = 1;
        setsockopt (connection->getRawSocketHandle(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof (on));
    }
   #endif

    // The reply gets until one second past the read deadline, so a request that used its whole
    // read time can still be answered.
    const auto acceptedAt = juce::Time::getMillisecondCounter();
    const auto request = readRequest (*connection);

    // Whatever arrived, the client gets the same answer; the body is judged only afterwards.
    sendAll (*connection, reply, std::strlen (reply), acceptedAt + (juce::uint32) requestDeadlineMs + 1000);
    connection->close();
    connection.reset();

    if (shouldStop())
        return;

    // Parsing happens after the connection is closed. Truncated or oversized data read above ends
    // here as invalid_callback_body.
    auto result = parseRequest (static_cast<const char*> (request.getData()), request.getSize());

    if (onResult == nullptr)
        return;

    // The callback is copied into the message, so the posted call does not touch this object.
    juce::MessageManager::callAsync ([callback = onResult, result = std::move (result)]
                                     {
                                         callback (result);
                                     });
}

juce::MemoryBlock QX1LoginServer::readRequest (juce::StreamingSocket& connection)
{
    juce::MemoryBlock received;
    // The deadline bounds the total read time, so a client that trickles bytes cannot keep the
    // thread past it.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) requestDeadlineMs;
    char chunk[readChunkBytes];

    while (! shouldStop() && connection.isConnected())
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline)
            break;

        const auto ready = connection.waitUntilReady (true, (int) juce::jmin<juce::uint32> (deadline - now, readSliceMs));
        if (ready < 0)
            break;
        if (ready == 0)
            continue;

        // Readable: this read does not block, and nothing read means the client has closed.
        const auto n = connection.read (chunk, readChunkBytes, false);
        if (n <= 0)
            break;

        received.append (chunk, (size_t) n);

        // Reading stops on complete or tooLarge. tooLarge data is still handed to parseRequest,
        // which rejects it.
        if (examineRequest (static_cast<const char*> (received.getData()), received.getSize()) != RequestProgress::needMore)
            break;
    }

    return received;
}

//==============================================================================
QX1LoginServer::RequestProgress QX1LoginServer::examineRequest (const char* data, size_t size)
{
    // Null data is read as empty input.
    if (data == nullptr)
        size = 0;

    const auto head = readHead (data, size);

    // No blank line within maxHeadBytes bytes means the head can never fit, so reading stops.
    if (! head.complete)
        return size >= maxHeadBytes ? RequestProgress::tooLarge : RequestProgress::needMore;

    // bodyStart minus the terminator length is the head's own length, so a complete head one byte
    // over the cap is still rejected.
    if (head.bodyStart - headTerminatorLength > maxHeadBytes)
        return RequestProgress::tooLarge;

    // Without Content-Length, the request is complete at the blank line and the body is whatever
    // arrived with the head.
    if (! head.hasDeclaredLength)
        return RequestProgress::complete;

    if (! declaredLengthAcceptable (head))
        return RequestProgress::tooLarge;

    // For example, with Content-Length 10 and bodyStart 100, 105 bytes need more and 110 or more
    // are complete; bytes past the declared length are allowed.
    return size - head.bodyStart >= (size_t) head.declaredLength ? RequestProgress::complete
                                                                 : RequestProgress::needMore;
}

QX1LoginServer::Result QX1LoginServer::parseRequest (const char* data, size_t size)
{
    if (data == nullptr)
        size = 0;

    const auto head = readHead (data, size);

    if (! head.complete || head.bodyStart - headTerminatorLength > maxHeadBytes)
        return invalidBody();

    // Without a declared length the body is every byte after the head. With one it is cut to that
    // length: 12 bytes received with Content-Length 10 give the first 10.
    auto bodyLength = size - head.bodyStart;

    if (head.hasDeclaredLength)
    {
        if (! declaredLengthAcceptable (head))
            return invalidBody();

        bodyLength = juce::jmin (bodyLength, (size_t) head.declaredLength);
    }

    // This matters when no length was declared, since nothing else capped the body.
    if (bodyLength > maxBodyBytes)
        return invalidBody();

    const auto* body = data + head.bodyStart;

    // JSON text is UTF-8 without NUL bytes; anything else is not a body we can read.
    if (std::memchr (body, 0, bodyLength) != nullptr
        || ! juce::CharPointer_UTF8::isValidString (body, (int) bodyLength))
        return invalidBody();

    juce::var parsed;
    if (SafeJson::parse (juce::String::fromUTF8 (body, (int) bodyLength), parsed).failed())
        return invalidBody();

    // Valid JSON that is an array, text or number is rejected like bad JSON.
    if (! parsed.isObject())
        return invalidBody();

    Result result;
    // A missing or null token reads as empty and becomes missing_token_in_callback. The email may
    // be empty in an ok result.
    result.token = parsed.getProperty ("token", juce::var()).toString();
    result.email = parsed.getProperty ("user_email", juce::var()).toString();

    if (result.token.isEmpty())
        result.error = "missing_token_in_callback";
    else
        result.ok = true;

    return result;
}

// Exposes the same constant the server sends, so its text can be checked from outside.
const char* QX1LoginServer::replyText() noexcept
{
    return reply;
}
