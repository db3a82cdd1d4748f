// The account requests against a fake service: the credits status, sign-in start, sign-in poll and
// sign-out, row by row of their reply tables, what goes out on the wire, and nothing at all while the
// plug-in is shutting down.

#include <gtest/gtest.h>

#include "cloud/AccountState.h"
#include "cloud/DeviceId.h"
#include "cloud/QX1AccountClient.h"
#include "cloud/QX1LoginServer.h"
#include "cloud/ServiceConfig.h"
#include "support/CloudTestSupport.h"
#include "support/FakeVendorService.h"
#include "support/LoginPortRangeLock.h"

#include <optional>

using namespace testing_support;

namespace
{
// A gateway error page used as a non-JSON body. The tables serve it with error statuses and with
// 200, and expect network_unreachable either way, so the status code alone does not decide how
// such a body is read.
const std::string htmlPage = "<!DOCTYPE html><html><body><h1>502 Bad Gateway</h1></body></html>";

// Collects whatever the client hands to a callback. The vector lives behind a shared_ptr that
// callback() copies into its lambda, so the lambda keeps the storage alive even if this Capture is
// destroyed before the client calls back.
template <typename Record>
struct Capture
{
    std::shared_ptr<std::vector<Record>> results = std::make_shared<std::vector<Record>>();

    std::function<void (Record)> callback() const
    {
        return [r = results] (Record record) { r->push_back (std::move (record)); };
    }

    /** The single result, once it has arrived. */
    std::optional<Record> wait (int timeoutMs = 8000) const
    {
        // pumpUntil is given the non-empty check, so it runs until a record lands or timeoutMs
        // passes. nullopt means nothing arrived, and if several records arrived only the first is
        // returned. Once a record is present, later calls return at once, which the unreachable
        // test relies on when it calls wait() several times.
        if (! pumpUntil ([this] { return ! results->empty(); }, timeoutMs))
            return std::nullopt;
        return results->front();
    }
};

// Each test owns a live plug-in and a fresh fake service. Without the live plug-in the client
// sends nothing and never calls back, as the shutting-down test shows.
class AccountClientTest : public ::testing::Test
{
protected:
    ScopedLivePlugin live;
    FakeVendorService fake;

    // Each helper scripts the fake's reply for one path, makes one call and waits for its one
    // result. A missing result is recorded as a failure through EXPECT_TRUE, and a
    // default-constructed result is returned so a table row still compares every field instead of
    // stopping the whole loop.
    QX1AccountClient::CreditsStatusResult credits (const ScriptedReply& reply, const juce::String& token = "tok_abc")
    {
        fake.setReply (ServicePaths::creditsStatus, reply);
        Capture<QX1AccountClient::CreditsStatusResult> capture;
        QX1AccountClient::fetchCreditsStatus (token, capture.callback());
        const auto r = capture.wait();
        EXPECT_TRUE (r.has_value());
        return r.value_or (QX1AccountClient::CreditsStatusResult {});
    }

    QX1AccountClient::LoginStartResult start (const ScriptedReply& reply, int port = 18300)
    {
        fake.setReply (ServicePaths::loginStart, reply);
        Capture<QX1AccountClient::LoginStartResult> capture;
        QX1AccountClient::startLogin (port, capture.callback());
        const auto r = capture.wait();
        EXPECT_TRUE (r.has_value());
        return r.value_or (QX1AccountClient::LoginStartResult {});
    }

    QX1AccountClient::LoginPollResult poll (const ScriptedReply& reply, const juce::String& state = "st-1")
    {
        fake.setReply (ServicePaths::loginPoll, reply);
        Capture<QX1AccountClient::LoginPollResult> capture;
        QX1AccountClient::pollLogin (state, capture.callback());
        const auto r = capture.wait();
        EXPECT_TRUE (r.has_value());
        return r.value_or (QX1AccountClient::LoginPollResult {});
    }

    // Returns the optional itself, so a sign-out that never called back (nullopt) stays distinct
    // from one that reported false.
    std::optional<bool> signOut (const ScriptedReply& reply, const juce::String& token = "tok_abc")
    {
        fake.setReply (ServicePaths::logout, reply);
        Capture<bool> capture;
        QX1AccountClient::logout (token, capture.callback());
        return capture.wait();
    }

    /** Points the client at a loopback port that nothing listens on. */
    static void serviceUnreachable()
    {
        // A fatal failure here returns from this helper only, not from the calling test.
        ASSERT_TRUE (setServiceBaseUrlForTests ("http://127.0.0.1:" + juce::String (FakeVendorService::unusedLoopbackPort())));
    }
};
} // namespace

//==============================================================================
TEST_F (AccountClientTest, CreditsStatusTable)
{
    // One row per scripted reply, with the fields expected back. A balance of -1 and costs of 5
    // and 2 are what a reply that names none of them yields, as the first row shows.
    struct Case
    {
        const char* name;
        ScriptedReply reply;
        bool ok;
        int balance;
        bool subscription;
        const char* periodEnd;
        int generateCost, refineCost;
        const char* topUpUrl;
        const char* error;
    };

    // Rows worth tracing: the text "17" becomes 17, 4.9 is cut to 4, and a has_subscription of 2
    // counts as true. "OK" fails with credits_failed although the balance of 10 is still filled
    // in, so the status match is case-sensitive and the members are read either way. The detail
    // text becomes the error. A JSON array counts as a service answer (credits_failed), while
    // HTML, an empty body or a bare JSON string count as network_unreachable.
    const std::vector<Case> cases = {
        { "only status ok", { 200, R"({"status":"ok"})" }, true, -1, false, "", 5, 2, "", "" },
        { "every member",
          { 200, R"({"status":"ok","balance":42,"has_subscription":true,"subscription_period_end":"2027-01-31","generate_cost":6,"refine_cost":3,"top_up_url":"https://shop.example/top"})" },
          true, 42, true, "2027-01-31", 6, 3, "https://shop.example/top", "" },
        { "numbers as text and fractions", { 200, R"({"status":"ok","balance":"17","generate_cost":4.9,"has_subscription":2})" },
          true, 17, true, "", 4, 2, "", "" },
        { "a cost of 0", { 200, R"({"status":"ok","generate_cost":0})" }, true, -1, false, "", 0, 2, "", "" },
        { "OK in capitals", { 200, R"({"status":"OK","balance":10})" }, false, 10, false, "", 5, 2, "", "credits_failed" },
        { "failure with detail", { 401, R"({"status":"error","detail":"invalid_token"})" }, false, -1, false, "", 5, 2, "", "invalid_token" },
        { "JSON array", { 200, "[1,2,3]" }, false, -1, false, "", 5, 2, "", "credits_failed" },
        { "an HTML page", { 502, htmlPage, "text/html" }, false, -1, false, "", 5, 2, "", "network_unreachable" },
        { "an HTML page with 200", { 200, htmlPage, "text/html" }, false, -1, false, "", 5, 2, "", "network_unreachable" },
        { "empty body", { 200, "" }, false, -1, false, "", 5, 2, "", "network_unreachable" },
        { "a bare string", { 200, R"("ok")" }, false, -1, false, "", 5, 2, "", "network_unreachable" },
    };

    for (const auto& c : cases)
    {
        // SCOPED_TRACE labels any failure with the row name, so a mismatch points to its reply.
        SCOPED_TRACE (c.name);
        const auto r = credits (c.reply);
        EXPECT_EQ (r.ok, c.ok);
        EXPECT_EQ (r.balance, c.balance);
        EXPECT_EQ (r.hasSubscription, c.subscription);
        EXPECT_EQ (r.subscriptionPeriodEnd, juce::String (c.periodEnd));
        EXPECT_EQ (r.generateCost, c.generateCost);
        EXPECT_EQ (r.refineCost, c.refineCost);
        EXPECT_EQ (r.topUpUrl, juce::String (c.topUpUrl));
        EXPECT_EQ (r.error, juce::String (c.error));
    }
}

TEST_F (AccountClientTest, CreditsRequestOnTheWire)
{
    // Two requests in order, the second with an empty token; requests() lists them as sent, so
    // index 0 is the tok_abc one.
    credits ({ 200, R"({"status":"ok"})" }, "tok_abc");
    credits ({ 200, R"({"status":"ok"})" }, "");

    const auto sent = fake.requests();
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].method, "GET");
    EXPECT_EQ (sent[0].path, ServicePaths::creditsStatus);
    // The token goes out as a Bearer credential on a GET with an empty body.
    EXPECT_EQ (sent[0].header ("Authorization"), "Bearer tok_abc");
    EXPECT_EQ (sent[0].body, "");

    // Without a token the request goes without an Authorization header.
    EXPECT_EQ (sent[1].method, "GET");
    EXPECT_FALSE (sent[1].hasHeader ("Authorization"));
}

TEST_F (AccountClientTest, NoListenerMeansConnectFailed)
{
    // All four calls start before any wait, so they are in flight together. Each still has to
    // report a result, with connect_failed as the error where the result has one.
    serviceUnreachable();

    Capture<QX1AccountClient::CreditsStatusResult> c;
    Capture<QX1AccountClient::LoginStartResult> s;
    Capture<QX1AccountClient::LoginPollResult> p;
    Capture<bool> o;
    QX1AccountClient::fetchCreditsStatus ("tok_abc", c.callback());
    QX1AccountClient::startLogin (18300, s.callback());
    QX1AccountClient::pollLogin ("st", p.callback());
    QX1AccountClient::logout ("tok_abc", o.callback());

    ASSERT_TRUE (c.wait().has_value());
    EXPECT_FALSE (c.wait()->ok);
    EXPECT_EQ (c.wait()->error, "connect_failed");
    ASSERT_TRUE (s.wait().has_value());
    EXPECT_EQ (s.wait()->error, "connect_failed");
    ASSERT_TRUE (p.wait().has_value());
    EXPECT_EQ (p.wait()->error, "connect_failed");
    // Sign-out reports false here, where no connection was made; the sign-out table shows true for
    // every reply that did arrive.
    ASSERT_TRUE (o.wait().has_value());
    EXPECT_FALSE (*o.wait());
}

//==============================================================================
TEST_F (AccountClientTest, SignInStartTable)
{
    struct Case
    {
        const char* name;
        ScriptedReply reply;
        bool ok;
        const char* state;
        const char* loginUrl;
        const char* error;
    };

    // Rows worth tracing: "OK" in capitals fails with login_start_failed, yet state and login_url
    // are still copied. A 429 failure keeps the state it carried and takes detail as the error. A
    // numeric state arrives as the text "12345". An array gives login_start_failed, while HTML or
    // truncated JSON give network_unreachable.
    const std::vector<Case> cases = {
        { "ok", { 200, R"({"status":"ok","state":"st-9","login_url":"https://vorn.test/login?s=st-9"})" }, true, "st-9", "https://vorn.test/login?s=st-9", "" },
        { "OK in capitals", { 200, R"({"status":"OK","state":"st-9","login_url":"https://vorn.test/l"})" }, false, "st-9", "https://vorn.test/l", "login_start_failed" },
        { "failure with detail keeps the state", { 429, R"({"status":"error","detail":"too_many_attempts","state":"st-2"})" }, false, "st-2", "", "too_many_attempts" },
        { "a state given as a number", { 200, R"({"status":"ok","state":12345,"login_url":"u"})" }, true, "12345", "u", "" },
        { "JSON array", { 200, "[]" }, false, "", "", "login_start_failed" },
        { "an HTML page", { 500, htmlPage, "text/html" }, false, "", "", "network_unreachable" },
        { "broken JSON", { 200, R"({"status":"ok",)" }, false, "", "", "network_unreachable" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = start (c.reply);
        EXPECT_EQ (r.ok, c.ok);
        EXPECT_EQ (r.state, juce::String (c.state));
        EXPECT_EQ (r.loginUrl, juce::String (c.loginUrl));
        EXPECT_EQ (r.error, juce::String (c.error));
    }
}

TEST_F (AccountClientTest, SignInPollTable)
{
    struct Case
    {
        const char* name;
        ScriptedReply reply;
        bool ok, pending;
        const char* token;
        const char* error;
    };

    // Rows worth tracing: ok needs a non-empty token, otherwise the error is empty_token. pending
    // sets pending with no error. An object without status gives poll_failed. Any other status
    // copies detail as the error, so an empty detail leaves the error empty. An array gives
    // poll_failed and HTML gives network_unreachable.
    const std::vector<Case> cases = {
        { "ok with token", { 200, R"({"status":"ok","token":"tok_polled","user_email":"ignored@example.com"})" }, true, false, "tok_polled", "" },
        { "ok without token", { 200, R"({"status":"ok","token":""})" }, false, false, "", "empty_token" },
        { "pending", { 200, R"({"status":"pending"})" }, false, true, "", "" },
        { "empty object", { 200, "{}" }, false, false, "", "poll_failed" },
        { "other status with empty detail", { 200, R"({"status":"expired","detail":""})" }, false, false, "", "" },
        { "other status with detail", { 410, R"({"status":"expired","detail":"state_expired"})" }, false, false, "", "state_expired" },
        { "JSON array", { 200, "[\"ok\"]" }, false, false, "", "poll_failed" },
        { "an HTML page", { 200, htmlPage, "text/html" }, false, false, "", "network_unreachable" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = poll (c.reply);
        EXPECT_EQ (r.ok, c.ok);
        EXPECT_EQ (r.pending, c.pending);
        EXPECT_EQ (r.token, juce::String (c.token));
        EXPECT_EQ (r.error, juce::String (c.error));
    }
}

TEST_F (AccountClientTest, SignOutTable)
{
    struct Case
    {
        const char* name;
        ScriptedReply reply;
    };

    // Whatever the service answers, reaching it is what counts.
    const std::vector<Case> cases = {
        { "ok", { 200, R"({"status":"ok"})" } },
        { "an error reply", { 401, R"({"status":"error","detail":"invalid_token"})" } },
        { "an HTML page", { 500, htmlPage, "text/html" } },
        { "empty body", { 204, "" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A nullopt here would mean no callback came. Every row, including 401, a 500 HTML page
        // and an empty 204, must report true.
        const auto r = signOut (c.reply);
        ASSERT_TRUE (r.has_value());
        EXPECT_TRUE (*r);
    }
}

TEST_F (AccountClientTest, PostedRequestsOnTheWire)
{
    // Four POSTs in a known order (sign-in start, poll and two sign-outs), so sent[0] to sent[3]
    // can be checked by index.
    start ({ 200, R"({"status":"ok"})" }, 18345);
    // The state carries double quotes, which the poll body must escape for the state to come back
    // intact through parseJson.
    poll ({ 200, R"({"status":"pending"})" }, "st-\"quoted\"");
    signOut ({ 200, "{}" }, "tok_out");
    // The second sign-out token holds a CR LF followed by a header line.
    signOut ({ 200, "{}" }, "not a token\r\nX-Injected: 1");

    const auto sent = fake.requests();
    ASSERT_EQ (sent.size(), 4u);

    for (const auto& r : sent)
    {
        EXPECT_EQ (r.method, "POST");
        EXPECT_EQ (r.header ("Content-Type"), "application/json");
    }

    EXPECT_EQ (sent[0].path, ServicePaths::loginStart);
    const auto startBody = parseJson (sent[0].body);
    // The start body must hold exactly these two member names and no others.
    EXPECT_EQ (memberNames (startBody), (juce::StringArray { "hwid", "callback_port" }));
    EXPECT_EQ (startBody["hwid"].toString(), getDeviceId());
    // The port must be a JSON integer of either width; a string or a floating-point number would
    // fail here.
    EXPECT_TRUE (startBody["callback_port"].isInt() || startBody["callback_port"].isInt64());
    EXPECT_EQ ((int) startBody["callback_port"], 18345);
    // Sign-in start and poll go out without a bearer credential.
    EXPECT_FALSE (sent[0].hasHeader ("Authorization"));

    EXPECT_EQ (sent[1].path, ServicePaths::loginPoll);
    const auto pollBody = parseJson (sent[1].body);
    EXPECT_EQ (memberNames (pollBody), (juce::StringArray { "state" }));
    EXPECT_EQ (pollBody["state"].toString(), "st-\"quoted\"");
    EXPECT_FALSE (sent[1].hasHeader ("Authorization"));

    EXPECT_EQ (sent[2].path, ServicePaths::logout);
    // Sign-out sends an empty JSON object and carries the token in the header instead.
    EXPECT_EQ (sent[2].body, "{}");
    EXPECT_EQ (sent[2].header ("Authorization"), "Bearer tok_out");

    // A stored token outside the token alphabet never shapes a header.
    EXPECT_FALSE (sent[3].hasHeader ("Authorization"));
    EXPECT_FALSE (sent[3].hasHeader ("X-Injected"));
}

TEST_F (AccountClientTest, SignInStartCarriesTheBoundPort)
{
    // Held for the length of the test while ports from firstPort upward are taken.
    const LoginPortRangeLock ports;

    juce::StreamingSocket otherProgram;
    // With firstPort taken by another listener, the server binds firstPort + 1, and the body must
    // carry that bound number, 18301, rather than a fixed first port.
    ASSERT_TRUE (otherProgram.createListener (QX1LoginServer::firstPort, "127.0.0.1"));

    QX1LoginServer server ([] (QX1LoginServer::Result) {});
    ASSERT_TRUE (server.bindAndStart());
    ASSERT_EQ (server.getPort(), QX1LoginServer::firstPort + 1);

    start ({ 200, R"({"status":"ok","state":"s","login_url":"u"})" }, server.getPort());
    const auto sent = fake.requests();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ ((int) parseJson (sent[0].body)["callback_port"], 18301);
}

//==============================================================================
TEST (AccountClientShuttingDown, NothingIsSentAndNoCallbackRuns)
{
    // No ScopedLivePlugin here. Every path has a reply scripted, so a request that did go out
    // would be answered and counted by requestCount, and its callback would run.
    FakeVendorService fake;
    fake.setReply (ServicePaths::creditsStatus, { 200, R"({"status":"ok"})" });
    fake.setReply (ServicePaths::loginStart, { 200, R"({"status":"ok"})" });
    fake.setReply (ServicePaths::loginPoll, { 200, R"({"status":"ok","token":"t"})" });
    fake.setReply (ServicePaths::logout, { 200, "{}" });

    ASSERT_TRUE (pluginShuttingDown.load());   // no plug-in instance is alive here

    int callbacks = 0;
    QX1AccountClient::fetchCreditsStatus ("tok", [&] (QX1AccountClient::CreditsStatusResult) { ++callbacks; });
    QX1AccountClient::startLogin (18300, [&] (QX1AccountClient::LoginStartResult) { ++callbacks; });
    QX1AccountClient::pollLogin ("s", [&] (QX1AccountClient::LoginPollResult) { ++callbacks; });
    QX1AccountClient::logout ("tok", [&] (bool) { ++callbacks; });

    // Pumping for 500 ms gives any posted callback its chance to run before the counts are
    // checked.
    pumpMessages (500);
    EXPECT_EQ (fake.requestCount(), 0u);
    EXPECT_EQ (callbacks, 0);
}

//==============================================================================
TEST (ApplyCreditsStatus, StoresWhatTheServiceReported)
{
    // The account file is removed first so stored.load() below can only read what these applies
    // saved, and again at the end so no file is left for other tests.
    getAccountFile().deleteFile();

    AccountState account;
    account.creditBalance = 30;
    account.periodEnd = "2026-12-31";
    account.subscriptionActive = true;
    account.generateCost = 9;
    account.refineCost = 8;

    // Only "status": "ok": the balance stays, the period end is cleared, the default costs are taken.
    QX1AccountClient::CreditsStatusResult onlyOk;
    // Only ok is set; every other member keeps its default-constructed value, and the empty top-up
    // address falls back to getPlanPageUrl().
    onlyOk.ok = true;
    applyCreditsStatus (account, onlyOk);
    EXPECT_EQ (account.creditBalance.load(), 30);
    EXPECT_EQ (account.periodEnd, "");
    EXPECT_FALSE (account.subscriptionActive.load());
    EXPECT_EQ (account.generateCost.load(), 5);
    EXPECT_EQ (account.refineCost.load(), 2);
    EXPECT_EQ (account.topUpUrl, getPlanPageUrl());

    // A cost of 0 leaves the stored cost; a failure changes nothing at all.
    QX1AccountClient::CreditsStatusResult full;
    full.ok = true;
    full.balance = 0;
    full.generateCost = 0;
    full.refineCost = 3;
    full.subscriptionPeriodEnd = "2027-06-30";
    full.topUpUrl = "https://shop.example/more";
    applyCreditsStatus (account, full);

    // failed starts as a copy of full, so every difference comes from ok being false. The checks
    // below match full's values, and the balance of 999 never reaches the account.
    auto failed = full;
    failed.ok = false;
    failed.balance = 999;
    applyCreditsStatus (account, failed);

    EXPECT_EQ (account.creditBalance.load(), 0);
    // 5 is the cost taken from the first apply; full's generate cost of 0 left it as it was, while
    // its refine cost of 3 was taken.
    EXPECT_EQ (account.generateCost.load(), 5);
    EXPECT_EQ (account.refineCost.load(), 3);
    EXPECT_EQ (account.periodEnd, "2027-06-30");
    EXPECT_EQ (account.topUpUrl, "https://shop.example/more");

    // The balance and the period end were saved; the new costs and address wait for the next save.
    AccountState stored;
    ASSERT_TRUE (stored.load());
    EXPECT_EQ (stored.creditBalance.load(), 0);
    EXPECT_EQ (stored.periodEnd, "2027-06-30");
    EXPECT_EQ (stored.refineCost.load(), 2);
    EXPECT_EQ (stored.topUpUrl, getPlanPageUrl());
    getAccountFile().deleteFile();
}
