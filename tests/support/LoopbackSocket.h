#pragma once

// A bare TCP client for tests that talk to the plug-in's loopback servers byte by byte: exact
// request splits, slow senders, hostile sizes. POSIX sockets only; writes never raise SIGPIPE.

#include <juce_core/juce_core.h>

#include <string>

#if ! JUCE_WINDOWS
 #include <arpa/inet.h>
 #include <netinet/in.h>
 #include <poll.h>
 #include <sys/socket.h>
 #include <unistd.h>
#endif

namespace testing_support
{
class LoopbackClient
{
public:
    LoopbackClient() = default;
    ~LoopbackClient() { close(); }

    LoopbackClient (const LoopbackClient&) = delete;
    LoopbackClient& operator= (const LoopbackClient&) = delete;

    bool connect (int port)
    {
        close();
        fd = ::socket (AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;

        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons ((uint16_t) port);
        addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        return ::connect (fd, (sockaddr*) &addr, sizeof (addr)) == 0;
    }

    /** Sends all bytes; false when the peer has gone. */
    bool send (const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size())
        {
            const auto n = ::send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += (size_t) n;
        }
        return true;
    }

    /** Everything the peer sends until it closes, or until the time-out passes. */
    std::string readUntilClosed (int timeoutMs = 5000)
    {
        std::string received;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= deadline)
                break;

            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, (int) (deadline - now)) <= 0)
                break;

            char buffer[4096];
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n <= 0)
                break;
            received.append (buffer, (size_t) n);
        }

        return received;
    }

    /** True when the peer has closed the connection (or reset it) within the time-out. */
    bool peerClosedWithin (int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= deadline)
                return false;

            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, (int) (deadline - now)) <= 0)
                return false;

            char buffer[4096];
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n <= 0)
                return true;
        }
    }

    /** Takes whatever has already arrived, without waiting. */
    std::string drainAvailable()
    {
        std::string received;
        for (;;)
        {
            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, 0) <= 0)
                return received;

            char buffer[4096];
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n <= 0)
                return received;
            received.append (buffer, (size_t) n);
        }
    }

    /** Ends the sending direction: the peer reads end of stream, and can still answer. */
    void shutdownWrite()
    {
        if (fd >= 0)
            ::shutdown (fd, SHUT_WR);
    }

    void close()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

private:
    int fd = -1;
};
} // namespace testing_support
