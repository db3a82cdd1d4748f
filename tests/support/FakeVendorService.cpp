/*
 * Serves scripted HTTP replies on a loopback port and records each request for tests to inspect.
 * The constructor routes every GET, POST, PUT and DELETE path to Impl::handle and starts the
 * server on its own thread. It then points the service client's base address at it. One mutex
 * guards the scripts, the records and the release flag. One condition variable wakes both request
 * waiters and hanging replies.
 */
#include "FakeVendorService.h"

#include "cloud/ServiceConfig.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace testing_support
{
namespace
{
std::string lowerCase (std::string s)
{
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
    for (auto& c : s)
        c = (char) std::tolower ((unsigned char) c);
    return s;
}
} // namespace

bool RecordedRequest::hasHeader (const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (lowerCase (key) == lowerCase (name))
            return true;
    return false;
}

std::string RecordedRequest::header (const std::string& name) const
{
    // Names are compared ignoring case; with a repeated header, the first one received answers.
    for (const auto& [key, value] : headers)
        if (lowerCase (key) == lowerCase (name))
            return value;
    return {};
}

std::string RecordedRequest::allHeaders() const
{
    std::string text;
    for (const auto& [key, value] : headers)
        text += key + ": " + value + "\n";
    return text;
}

//==============================================================================
struct FakeVendorService::Impl
{
    httplib::Server server;
    std::thread listenThread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::string, std::deque<ScriptedReply>> scripts;
    std::vector<RecordedRequest> recorded;
    size_t totalReceived = 0;
    bool hangsReleased = false;

    // For queue [A, B]: the first request gets A and leaves [B], and every later one gets B,
    // because the last reply is never popped.
    ScriptedReply nextReply (const std::string& path)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        auto it = scripts.find (path);
        if (it == scripts.end() || it->second.empty())
        {
            ScriptedReply notFound;
            notFound.status = 404;
            return notFound;
        }

        auto reply = it->second.front();
        if (it->second.size() > 1)
            it->second.pop_front();
        return reply;
    }

    void handle (const httplib::Request& req, httplib::Response& res)
    {
        RecordedRequest r;
        r.method = req.method;
        r.path = req.path;
        r.body = req.body;
        for (const auto& [key, value] : req.headers)
            if (key != "REMOTE_ADDR" && key != "REMOTE_PORT" && key != "LOCAL_ADDR" && key != "LOCAL_PORT")
                r.headers.emplace_back (key, value);

        {
            // Recorded before any reply is chosen, so waitForRequests sees a request even while
            // its reply hangs or is delayed.
            const std::lock_guard<std::mutex> lock (mutex);
            recorded.push_back (std::move (r));
            ++totalReceived;
        }
        changed.notify_all();

        const auto reply = nextReply (req.path);

        if (reply.hang)
        {
            std::unique_lock<std::mutex> lock (mutex);
            // Blocks this handler thread until releaseHangs; then a failing content provider drops
            // the connection without an answer.
            changed.wait (lock, [this] { return hangsReleased; });
            res.status = 503;
            res.set_content_provider (1, "text/plain", [] (size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }

        if (reply.delayMs > 0)
        {
            std::unique_lock<std::mutex> lock (mutex);
            // Ends early once hangs are released, so the destructor is not held up by the delay.
            changed.wait_for (lock, std::chrono::milliseconds (reply.delayMs), [this] { return hangsReleased; });
        }

        res.status = reply.status;
        for (const auto& [key, value] : reply.headers)
            res.set_header (key.c_str(), value);

        if (reply.closeConnection)
        {
            // The head promises a body that never comes: the provider fails, and the server drops the connection.
            res.set_content_provider (reply.body.size() + 64, reply.contentType,
                                      [] (size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }

        res.set_content (reply.body, reply.contentType);
    }
};

FakeVendorService::FakeVendorService()
    : impl (std::make_unique<Impl>())
{
    auto handler = [this] (const httplib::Request& req, httplib::Response& res) { impl->handle (req, res); };
    impl->server.Get (".*", handler);
    impl->server.Post (".*", handler);
    impl->server.Put (".*", handler);
    impl->server.Delete (".*", handler);
    // Each connection serves a single request.
    impl->server.set_keep_alive_max_count (1);

    // The system picks the port; on failure boundPort stays non-positive and no listener thread
    // starts.
    boundPort = impl->server.bind_to_any_port ("127.0.0.1");
    if (boundPort > 0)
    {
        impl->listenThread = std::thread ([this] { impl->server.listen_after_bind(); });
        // Waiting until the server runs keeps a test's first request from arriving before it
        // listens.
        while (! impl->server.is_running())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    previousBaseUrl = getServiceBaseUrl();
    setServiceBaseUrlForTests (baseUrl());
}

FakeVendorService::~FakeVendorService()
{
    // Handlers blocked on a hanging or delayed reply are woken before the server is stopped and
    // its thread joined.
    releaseHangs();
    impl->server.stop();
    if (impl->listenThread.joinable())
        impl->listenThread.join();

    // Back to the loopback address set before this fake, or to the configured one.
    if (! setServiceBaseUrlForTests (previousBaseUrl))
        setServiceBaseUrlForTests ({});
}

void FakeVendorService::setReply (const std::string& path, ScriptedReply reply)
{
    queueReplies (path, { std::move (reply) });
}

void FakeVendorService::queueReplies (const std::string& path, std::vector<ScriptedReply> replies)
{
    const std::lock_guard<std::mutex> lock (impl->mutex);
    // Replaces the path's whole queue, dropping replies not yet given.
    impl->scripts[path] = std::deque<ScriptedReply> (replies.begin(), replies.end());
}

std::vector<RecordedRequest> FakeVendorService::requests() const
{
    const std::lock_guard<std::mutex> lock (impl->mutex);
    return impl->recorded;
}

size_t FakeVendorService::requestCount() const
{
    const std::lock_guard<std::mutex> lock (impl->mutex);
    return impl->recorded.size();
}

size_t FakeVendorService::totalRequestCount() const
{
    const std::lock_guard<std::mutex> lock (impl->mutex);
    return impl->totalReceived;
}

void FakeVendorService::forgetRequests()
{
    const std::lock_guard<std::mutex> lock (impl->mutex);
    impl->recorded.clear();
    impl->recorded.shrink_to_fit();
}

bool FakeVendorService::waitForRequests (size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (impl->mutex);
    // Counts only requests still recorded, so after forgetRequests n counts from zero again.
    return impl->changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return impl->recorded.size() >= n; });
}

void FakeVendorService::releaseHangs()
{
    {
        const std::lock_guard<std::mutex> lock (impl->mutex);
        impl->hangsReleased = true;
    }
    impl->changed.notify_all();
}

int FakeVendorService::unusedLoopbackPort()
{
    juce::StreamingSocket socket;
    // Port 0 lets the system pick a free port; 0 is returned when no listener could be made.
    if (! socket.createListener (0, "127.0.0.1"))
        return 0;
    const int port = socket.getBoundPort();
    socket.close();
    return port;
}
} // namespace testing_support
