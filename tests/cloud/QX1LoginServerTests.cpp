/*
 * Exercises the loopback listener that receives the sign-in callback. It binds the first free port
 * from firstPort upward, serves one connection on its own thread, answers every request it reads
 * with the same fixed JSON reply, and hands a single Result to the callback given at construction;
 * the tests see that Result only while they pump the message loop. The fixture's exchange helper
 * sends a request in pieces, keeps every byte of the reply until the peer closes, and then waits
 * for the result. Other tests cover odd and oversized requests, the read deadline, stopping, and
 * the static examineRequest and parseRequest functions, including a seeded mutation run.
 */
#include <gtest/gtest.h>

#include "cloud/QX1LoginServer.h"
#include "engine/PluginShuttingDown.h"
#include "support/CloudTestSupport.h"
#include "support/LoginPortRangeLock.h"
#include "support/LoopbackSocket.h"
#include "support/TestHelpers.h"

#include <juce_events/juce_events.h>

#include <optional>
#include <random>
#include <thread>

using testing_support::LoopbackClient;

namespace
{
// The one reply the server sends to any request it reads, good or bad. Content-Length 15 is the
// byte count of {"status":"ok"}, and the tests compare the whole reply byte for byte.
const std::string expectedReply = "HTTP/1.1 200 OK\r\n"
                                  "Content-Type: application/json\r\n"
                                  "Content-Length: 15\r\n"
                                  "Connection: close\r\n"
                                  "\r\n"
                                  "{\"status\":\"ok\"}";

// Builds a callback POST whose length header always matches the body's byte size. lengthHeader
// lets a test change the header name's spelling, as the lower-case row does.
std::string post (const std::string& body, const std::string& lengthHeader = "Content-Length: ")
{
    return "POST /callback HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           + lengthHeader + std::to_string (body.size()) + "\r\n\r\n" + body;
}

// Every test holds the port-range lock and a live plug-in for its whole length. results collects
// each Result the callback hands over, in the order they arrive.
class LoginServerTest : public ::testing::Test
{
protected:
    testing_support::LoginPortRangeLock ports;
    testing_support::ScopedLivePlugin live;

    std::vector<QX1LoginServer::Result> results;

    std::unique_ptr<QX1LoginServer> makeServer()
    {
        return std::make_unique<QX1LoginServer> ([this] (QX1LoginServer::Result r) { results.push_back (r); });
    }

    /** Pumps the message loop until a result has arrived or the time-out passes. */
    std::optional<QX1LoginServer::Result> waitForResult (int timeoutMs = 5000)
    {
        // The deadline comes from the millisecond counter, and the loop pumps messages in 10 ms
        // slices so the callback can run between checks.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (results.empty() && juce::Time::getMillisecondCounter() < deadline)
            testing_support::pumpMessages (10);

        if (results.empty())
            return std::nullopt;
        return results.front();
    }

    /** Serves one request sent in the given pieces (with a pause between them); returns reply and result. */
    std::pair<std::string, std::optional<QX1LoginServer::Result>> exchange (const std::vector<std::string>& pieces,
                                                                           int pauseMs = 0)
    {
        // EXPECT is used rather than ASSERT because this helper returns a value, and gtest's fatal
        // assertions only work in functions returning void.
        auto server = makeServer();
        EXPECT_TRUE (server->bindAndStart());

        LoopbackClient client;
        EXPECT_TRUE (client.connect (server->getPort()));

        std::string reply;
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            // The pause lets the server act on the pieces it already has. It may answer before the
            // rest arrives, and draining here keeps that early answer in reply.
            if (i > 0 && pauseMs > 0)
            {
                juce::Thread::sleep (pauseMs);
                reply += client.drainAvailable();   // an early answer is kept before the next write
            }
            client.send (pieces[i]);
        }

        // With no pieces the client half-closes its write side, so the server sees the stream end
        // before any byte arrives; this is the closed-connection row.
        if (pieces.empty())
            client.shutdownWrite();

        reply += client.readUntilClosed();
        auto result = waitForResult();
        server->stopLoginServer();
        return { reply, result };
    }
};
} // namespace

//==============================================================================
TEST_F (LoginServerTest, BindsTheNextPortWhenTheFirstIsTaken)
{
    juce::StreamingSocket otherProgram;
    // The occupied firstPort forces the search on to the next port.
    ASSERT_TRUE (otherProgram.createListener (QX1LoginServer::firstPort, "127.0.0.1"));

    auto server = makeServer();
    ASSERT_TRUE (server->bindAndStart());
    EXPECT_EQ (server->getPort(), QX1LoginServer::firstPort + 1);
}

TEST_F (LoginServerTest, AnswersByteExactAndReadsTokenAndEmail)
{
    const auto body = std::string (R"({"token":"tok_abc123","user_email":"a@b.example"})");
    // The body's user_email comes back in the result as email.
    const auto [reply, result] = exchange ({ post (body) });

    EXPECT_EQ (reply, expectedReply);
    ASSERT_TRUE (result.has_value());
    EXPECT_TRUE (result->ok);
    EXPECT_EQ (result->token, "tok_abc123");
    EXPECT_EQ (result->email, "a@b.example");
    EXPECT_EQ (result->error, "");
}

TEST_F (LoginServerTest, WaitsForHeadAndBodySentApart)
{
    // The browser may send the head and the body in two writes: the body must still be read.
    const auto body = std::string (R"({"token":"tok_split","user_email":"s@b.example"})");
    const auto request = post (body);
    // Adding 4 skips the blank line's CR LF CR LF, so the first piece is exactly the head and the
    // second exactly the body.
    const auto split = request.find ("\r\n\r\n") + 4;

    const auto [reply, result] = exchange ({ request.substr (0, split), request.substr (split) }, 50);

    EXPECT_EQ (reply, expectedReply);
    ASSERT_TRUE (result.has_value());
    EXPECT_TRUE (result->ok);
    EXPECT_EQ (result->token, "tok_split");
    EXPECT_EQ (result->email, "s@b.example");
}

TEST_F (LoginServerTest, ResultsForOddRequests)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> pieces;
        bool ok;
        const char* token;
        const char* email;
        const char* error;
    };

    const auto tokenBody = std::string (R"({"token":"tok_1","user_email":"e@x.example"})");

    // Rows worth tracing: an array is valid JSON without a token, so it gives
    // missing_token_in_callback, while form text is not JSON at all. The lower-case content-length
    // row sends all but the last 5 body bytes with the head and the rest 50 ms later; the error
    // shows that the late bytes are not read as body. The declared length stops reading before
    // GARBAGE, so that row still succeeds.
    const std::vector<Case> cases = {
        { "no e-mail", { post (R"({"token":"tok_1"})") }, true, "tok_1", "", "" },
        { "no token", { post (R"({"user_email":"e@x.example"})") }, false, "", "e@x.example", "missing_token_in_callback" },
        { "JSON array", { post ("[1,2]") }, false, "", "", "missing_token_in_callback" },
        { "not JSON", { post ("token=tok_1") }, false, "", "", "invalid_callback_body" },
        { "GET without body", { "GET /callback?token=tok_1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" }, false, "", "", "invalid_callback_body" },
        { "Content-Length -1",
          { "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n" + tokenBody }, false, "", "", "invalid_callback_body" },
        { "lower-case header: only the bytes that came with the head",
          { post (tokenBody, "content-length: ").substr (0, post (tokenBody, "content-length: ").size() - 5),
            tokenBody.substr (tokenBody.size() - 5) },
          false, "", "", "invalid_callback_body" },
        { "declared length cuts the body", { post (tokenBody) + "GARBAGE" }, true, "tok_1", "e@x.example", "" },
        { "a closed connection", {}, false, "", "", "invalid_callback_body" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // results is shared by all rows, so it is cleared before each exchange reads its front.
        results.clear();
        const auto [reply, result] = exchange (c.pieces, 50);

        // Every row, failures included, gets the same fixed reply.
        EXPECT_EQ (reply, expectedReply);
        ASSERT_TRUE (result.has_value());
        EXPECT_EQ (result->ok, c.ok);
        EXPECT_EQ (result->token, juce::String (c.token));
        EXPECT_EQ (result->email, juce::String (c.email));
        EXPECT_EQ (result->error, juce::String (c.error));
    }
}

TEST_F (LoginServerTest, HugeRequestsEndAtTheCap)
{
    // A declared 10 MB body is refused as soon as the head is in; a 10 MB head never completes.
    const std::string tenMegabytes (10 * 1024 * 1024, 'x');

    // The first request declares a length far over the body cap tested below. The second has no
    // blank line, so its head grows past the cap without ever ending.
    const std::vector<std::string> requests = {
        "POST / HTTP/1.1\r\nContent-Length: " + std::to_string (tenMegabytes.size()) + "\r\n\r\n" + tenMegabytes,
        "POST / HTTP/1.1\r\nX-Filler: " + tenMegabytes,
    };

    for (const auto& request : requests)
    {
        results.clear();
        auto server = makeServer();
        ASSERT_TRUE (server->bindAndStart());

        LoopbackClient client;
        ASSERT_TRUE (client.connect (server->getPort()));

        const auto started = juce::Time::getMillisecondCounter();
        // The 10 MB send runs on its own thread because the write can block once the server stops
        // reading. The thread is joined only after the server's close has been seen.
        std::thread sender ([&client, &request] { client.send (request); });

        const auto result = waitForResult();
        ASSERT_TRUE (result.has_value());
        EXPECT_FALSE (result->ok);
        EXPECT_EQ (result->error, "invalid_callback_body");
        // Under 2500 ms, so the refusal comes from the cap and not from the read deadline, which
        // the next test shows takes at least 2500 ms.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 2500u);

        EXPECT_TRUE (client.peerClosedWithin (2000));
        sender.join();
        server->stopLoginServer();
    }
}

TEST_F (LoginServerTest, ASilentClientIsCutOffAtTheDeadline)
{
    auto server = makeServer();
    ASSERT_TRUE (server->bindAndStart());

    LoopbackClient client;
    ASSERT_TRUE (client.connect (server->getPort()));
    // The head declares 40 body bytes but only 5 follow, so the request never completes and only
    // the deadline ends the wait.
    client.send ("POST / HTTP/1.1\r\nContent-Length: 40\r\n\r\n{\"tok");

    const auto started = juce::Time::getMillisecondCounter();
    const auto reply = client.readUntilClosed (6000);
    const auto elapsed = juce::Time::getMillisecondCounter() - started;

    EXPECT_EQ (reply, expectedReply);
    // The window brackets the deadline: no answer comes before 2500 ms, and by 4500 ms the normal
    // reply has arrived.
    EXPECT_GE (elapsed, 2500u);
    EXPECT_LE (elapsed, 4500u);

    const auto result = waitForResult();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->error, "invalid_callback_body");
}

TEST_F (LoginServerTest, ServesOneConnectionOnly)
{
    auto server = makeServer();
    ASSERT_TRUE (server->bindAndStart());

    {
        // The first client lives in its own scope so it is closed before the second one connects.
        LoopbackClient first;
        ASSERT_TRUE (first.connect (server->getPort()));
        first.send ("GET / HTTP/1.1\r\n\r\n");
        EXPECT_EQ (first.readUntilClosed(), expectedReply);
    }

    ASSERT_TRUE (waitForResult().has_value());
    EXPECT_EQ (results.front().error, "invalid_callback_body");

    // The listener stays bound, but a later callback is never read or answered.
    LoopbackClient second;
    // The connect succeeds because the listener is still bound, but within 500 ms no byte comes
    // back and no second Result is added.
    ASSERT_TRUE (second.connect (server->getPort()));
    second.send (post (R"({"token":"tok_late"})"));
    EXPECT_EQ (second.readUntilClosed (500), "");
    testing_support::pumpMessages (100);
    EXPECT_EQ (results.size(), 1u);
}

TEST_F (LoginServerTest, StopsPromptlyAndPostsNothing)
{
    {
        // Waiting for a connection.
        auto server = makeServer();
        ASSERT_TRUE (server->bindAndStart());
        // The short sleep gives the server thread time to start before the stop.
        juce::Thread::sleep (50);

        const auto started = juce::Time::getMillisecondCounter();
        server->stopLoginServer();
        // Stopping must finish within 1500 ms and leave the thread no longer running.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1500u);
        EXPECT_FALSE (server->isThreadRunning());
    }
    {
        // Holding a connection that sends nothing.
        auto server = makeServer();
        ASSERT_TRUE (server->bindAndStart());
        LoopbackClient client;
        ASSERT_TRUE (client.connect (server->getPort()));
        juce::Thread::sleep (100);

        const auto started = juce::Time::getMillisecondCounter();
        server->stopLoginServer();
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1500u);
    }
    {
        // Never started.
        auto server = makeServer();
        server->stopLoginServer();
        // A server that never bound reports port 0.
        EXPECT_EQ (server->getPort(), 0);
    }

    // None of the three stops may post a Result, even after messages are pumped.
    testing_support::pumpMessages (100);
    EXPECT_TRUE (results.empty());
}

//==============================================================================
TEST (LoginRequestParsing, ReadingProgress)
{
    using P = QX1LoginServer::RequestProgress;
    // Worked rows: a declared length of 4 with only "{}" (2 bytes) needs more, while "{  }" (4
    // bytes) completes. "  +2xyz" reads as 2, so leading spaces and a plus sign are accepted and
    // trailing text is ignored. A GET with no length completes with its head alone. Lengths of -1,
    // 65537 and a 20-digit number are too large, while 65536 still waits. A head of 65536 bytes
    // with no end is too large; one byte fewer still waits.
    auto examine = [] (const std::string& s) { return QX1LoginServer::examineRequest (s.data(), s.size()); };

    EXPECT_EQ (examine (""), P::needMore);
    EXPECT_EQ (examine ("POST / HTTP/1.1\r\nContent-Length: 4\r\n"), P::needMore);
    EXPECT_EQ (examine ("POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\n{}"), P::needMore);
    EXPECT_EQ (examine ("POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\n{  }"), P::complete);
    EXPECT_EQ (examine ("POST / HTTP/1.1\r\nContent-Length:  +2xyz\r\n\r\n{}"), P::complete);
    EXPECT_EQ (examine ("GET / HTTP/1.1\r\n\r\n"), P::complete);
    EXPECT_EQ (examine ("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n"), P::tooLarge);
    EXPECT_EQ (examine ("POST / HTTP/1.1\r\nContent-Length: 65537\r\n\r\n"), P::tooLarge);
    EXPECT_EQ (examine ("POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n"), P::tooLarge);
    EXPECT_EQ (examine ("POST / HTTP/1.1\r\nContent-Length: 65536\r\n\r\n"), P::needMore);
    EXPECT_EQ (examine (std::string (65536, 'h')), P::tooLarge);
    EXPECT_EQ (examine (std::string (65535, 'h')), P::needMore);
}

TEST (LoginRequestParsing, LineEndsAndTheFirstLengthLine)
{
    auto parse = [] (const std::string& s) { return QX1LoginServer::parseRequest (s.data(), s.size()); };
    // The body is 14 bytes, so only a head whose first length line says 14 can parse. The second
    // and third requests show that the first length line wins, and a head with no blank line fails
    // with invalid_callback_body.
    const std::string body = R"({"token":"t1"})";

    // Lines of the head may end in LF or CR alone; the first "Content-Length:" line counts.
    EXPECT_TRUE (parse ("POST / HTTP/1.1\nContent-Length: 14\rX: y\r\n\r\n" + body).ok);
    EXPECT_TRUE (parse ("POST / HTTP/1.1\r\nContent-Length: 14\r\nContent-Length: 2\r\n\r\n" + body).ok);
    EXPECT_FALSE (parse ("POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 14\r\n\r\n" + body).ok);
    EXPECT_EQ (parse ("POST / HTTP/1.1\r\nContent-Length: 14" + body).error, "invalid_callback_body");
}

TEST (LoginRequestParsing, AnyBytesAreSafe)
{
    // Mutations of a valid request: every input must give a result without crashing, and a result
    // that claims success must carry a token.
    const std::string seed = post (R"({"token":"tok_fuzz","user_email":"f@z.example"})");
    // A fixed seed gives the same 20000 inputs on every run, so any failing round repeats.
    std::mt19937 random (20261213);

    for (int round = 0; round < 20000; ++round)
    {
        auto input = seed;
        // Each round applies 1 to 8 edits: overwrite a byte, insert a byte, erase 1 to 16 bytes
        // (std::string::erase clamps a count past the end), or cut the rest off at pos.
        const int edits = 1 + (int) (random() % 8);
        for (int e = 0; e < edits; ++e)
        {
            const auto pos = input.empty() ? 0 : random() % input.size();
            switch (random() % 4)
            {
                case 0: if (! input.empty()) input[pos] = (char) (random() & 0xff); break;
                case 1: input.insert (pos, 1, (char) (random() & 0xff)); break;
                case 2: if (! input.empty()) input.erase (pos, 1 + random() % 16); break;
                default: input = input.substr (0, pos); break;
            }
        }

        // The answer from examineRequest is discarded; the call only has to return for any input.
        QX1LoginServer::examineRequest (input.data(), input.size());
        const auto result = QX1LoginServer::parseRequest (input.data(), input.size());
        // The rule checked each round: ok is true exactly when a token is present and the error is
        // empty.
        ASSERT_EQ (result.ok, result.token.isNotEmpty() && result.error.isEmpty());
    }

    // A null pointer with a non-zero length must also give a failed result.
    EXPECT_FALSE (QX1LoginServer::parseRequest (nullptr, 12).ok);
}
