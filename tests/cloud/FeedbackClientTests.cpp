// The feedback and diagnostic-report sender against a fake service: the two bodies with their
// members in order, the headers with and without a token, every row of the reply table, the result
// on the message thread, and nothing sent or reported while the plug-in is shutting down.

#include "cloud/FeedbackClient.h"
#include "cloud/ServiceConfig.h"
#include "cloud/ServiceRequestRegistry.h"
#include "support/CloudTestSupport.h"
#include "support/FakeVendorService.h"

#include <gtest/gtest.h>

#include <optional>

using namespace testing_support;

namespace
{
// Shared through a shared_ptr between the test and the callback that recordInto builds, so the
// callback can write into it whenever it runs and the test reads the same object afterwards.
struct Delivery
{
    std::optional<FeedbackClient::Result> result;
    // Counts callback invocations: sendAndWait stops waiting once it is above zero, and the
    // shutdown tests require it to stay at zero.
    int calls = 0;
    // Set on each call from the thread the callback ran on; the feedback test expects delivery on
    // the message thread.
    bool onMessageThread = false;
};

// The returned callback holds its own copy of the shared_ptr, so the Delivery lives as long as the
// client keeps the callback; each call replaces the stored result, so it always holds the latest
// one.
FeedbackClient::ResultCallback recordInto (std::shared_ptr<Delivery> d)
{
    return [d] (FeedbackClient::Result r)
    {
        d->onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        d->result = std::move (r);
        ++d->calls;
    };
}

class FeedbackClientTest : public ::testing::Test
{
protected:
    // Declared before fake, so it is built first and destroyed last; the shutdown tests build no
    // ScopedLivePlugin and expect pluginShuttingDown to be set, while every test here expects its
    // send to go out.
    ScopedLivePlugin live;
    FakeVendorService fake;

    /** Sends a report and waits for its result. */
    std::shared_ptr<Delivery> sendAndWait (int kind, const juce::var& body, const juce::String& token = {})
    {
        auto d = std::make_shared<Delivery>();
        // The client is handed over whole to start, which takes ownership; the test keeps only the
        // Delivery.
        auto client = std::make_unique<FeedbackClient> (kind, body, token, recordInto (d));
        // The 5000 ms client timeout lies inside the 8000 ms wait below, leaving room for a
        // timeout to end the request before the wait gives up.
        client->setTimeoutMs (5000);
        EXPECT_TRUE (FeedbackClient::start (std::move (client)));
        // The result is delivered through the message loop, so the test thread has to pump
        // messages until the callback has run at least once.
        EXPECT_TRUE (pumpUntil ([&] { return d->calls > 0; }, 8000));
        return d;
    }

    // Runs one reply-table row: installs the reply on the feedback path, then sends a fixed
    // feedback body with kind 0.
    FeedbackClient::Result resultFor (const ScriptedReply& reply)
    {
        fake.setReply ("/v1/qx1/feedback", reply);
        // If no result arrived, value_or yields ok true with message "none", which fails the row's
        // comparison instead of reading an empty optional.
        return sendAndWait (0, FeedbackClient::makeFeedbackBody ("bug", "x", "Unknown"))->result.value_or (FeedbackClient::Result { true, "none" });
    }
};
} // namespace

TEST_F (FeedbackClientTest, FeedbackBodyHasItsMembersInOrderAndNoTokenAnywhereButTheHeader)
{
    fake.setReply ("/v1/qx1/feedback", { 200, R"({"status":"ok","message":"thanks"})" });

    // The same checks run twice, first with an empty token and then with one, covering both header
    // cases.
    for (const auto& token : { juce::String(), juce::String ("tok-Secret.123") })
    {
        SCOPED_TRACE (token.isEmpty() ? "signed out" : "signed in");
        // Taken before sending, so exactly one new request must appear and back() is that request.
        const auto before = fake.requestCount();
        const auto d = sendAndWait (0, FeedbackClient::makeFeedbackBody ("feature", "More pads", "Unknown"), token);
        ASSERT_TRUE (d->result.has_value());
        EXPECT_TRUE (d->result->ok);
        EXPECT_EQ (d->result->message, "thanks");
        EXPECT_TRUE (d->onMessageThread);

        ASSERT_EQ (fake.requestCount(), before + 1);
        const auto request = fake.requests().back();
        EXPECT_EQ (request.method, "POST");
        EXPECT_EQ (request.path, "/v1/qx1/feedback");
        EXPECT_EQ (request.header ("Content-Type"), "application/json");

        if (token.isEmpty())
            EXPECT_FALSE (request.hasHeader ("Authorization"));
        else
            EXPECT_EQ (request.header ("Authorization"), "Bearer tok-Secret.123");

        const auto body = parseJson (request.body);
        // memberNames keeps order, so this checks the order of the members as well as their names.
        EXPECT_EQ (memberNames (body), (juce::StringArray { "category", "message", "plugin_version", "os_name", "daw_name" }));
        EXPECT_EQ (body["category"].toString(), "feature");
        EXPECT_EQ (body["message"].toString(), "More pads");
        EXPECT_EQ (body["plugin_version"].toString(), "1.0.6");
        EXPECT_EQ (body["os_name"].toString(), juce::SystemStats::getOperatingSystemName());
        EXPECT_EQ (body["daw_name"].toString(), "Unknown");
        // The token may appear only in the Authorization header; the raw body text is searched for
        // any part of it.
        EXPECT_EQ (request.body.find ("tok-Secret"), std::string::npos);

        // The JSON writer's multi-line layout: one member per line.
        EXPECT_NE (request.body.find ("\n"), std::string::npos);
    }
}

TEST_F (FeedbackClientTest, DiagnosticReportBodyCarriesItsOptionalMembersOnlyWhenNotEmpty)
{
    fake.setReply ("/v1/qx1/telemetry", { 200, R"({"status":"ok"})" });

    struct Case
    {
        const char* name;
        juce::String code, message, daw, prompt;
        juce::StringArray members;
    };
    // The rows show that an empty message or an empty prompt drops its member, while an empty
    // error code still yields an error_code member.
    const Case cases[] = {
        { "everything", "insufficient_credits", "Not enough credits", "Ardour", "warm pad",
          { "error_code", "error_message", "plugin_version", "os_name", "daw_name", "prompt_text" } },
        { "empty message", "network_unreachable", "", "Unknown", "warm pad",
          { "error_code", "plugin_version", "os_name", "daw_name", "prompt_text" } },
        { "empty code and prompt", "", "Invalid server response", "Unknown", "",
          { "error_code", "error_message", "plugin_version", "os_name", "daw_name" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto d = sendAndWait (1, FeedbackClient::makeDiagnosticReportBody (c.code, c.message, c.daw, c.prompt), "tok");
        ASSERT_TRUE (d->result.has_value());
        EXPECT_TRUE (d->result->ok);

        const auto request = fake.requests().back();
        EXPECT_EQ (request.path, "/v1/qx1/telemetry");
        const auto body = parseJson (request.body);
        EXPECT_EQ (memberNames (body), c.members);
        // Compared unconditionally because error_code is present in every row, even as an empty
        // string.
        EXPECT_EQ (body["error_code"].toString(), c.code);
        EXPECT_EQ (body["plugin_version"].toString(), "1.0.6");
        EXPECT_EQ (body["daw_name"].toString(), c.daw);
        if (c.message.isNotEmpty())
        {
            EXPECT_EQ (body["error_message"].toString(), c.message);
        }
        if (c.prompt.isNotEmpty())
        {
            EXPECT_EQ (body["prompt_text"].toString(), c.prompt);
        }
    }
}

// Only kind 0 maps to the feedback path; 1, 7 and -1 all map to telemetry.
TEST_F (FeedbackClientTest, AnyKindButZeroGoesToTelemetry)
{
    EXPECT_EQ (FeedbackClient::pathForKind (0), "/v1/qx1/feedback");
    EXPECT_EQ (FeedbackClient::pathForKind (1), "/v1/qx1/telemetry");
    EXPECT_EQ (FeedbackClient::pathForKind (7), "/v1/qx1/telemetry");
    EXPECT_EQ (FeedbackClient::pathForKind (-1), "/v1/qx1/telemetry");
}

TEST_F (FeedbackClientTest, ReplyTable)
{
    // Signature over status "ok", message "sent" and user "u7"; the "wrong signature" row changes
    // the message to "sent!", so the same signature no longer matches and the result becomes
    // bad_signature.
    const auto good = serviceSignature ("ok", "sent", "u7");
    struct Case
    {
        const char* name;
        ScriptedReply reply;
        bool ok;
        juce::String message;
    };
    // The rows show that status is compared case-sensitively ("OK" fails but keeps its message),
    // the HTTP status code is ignored (500 with status ok succeeds), an array body fails with an
    // empty message, and an unparsable or bare-string body gives bad_response.
    const std::vector<Case> cases = {
        { "ok without signature", { 200, R"({"status":"ok","message":"sent"})" }, true, "sent" },
        { "ok with signature", { 200, (R"({"status":"ok","message":"sent","user":"u7","signature":")" + good + R"("})").toStdString() }, true, "sent" },
        { "signature in upper case", { 200, (R"({"status":"ok","message":"sent","user":"u7","signature":")" + good.toUpperCase() + R"("})").toStdString() }, true, "sent" },
        { "wrong signature", { 200, (R"({"status":"ok","message":"sent!","user":"u7","signature":")" + good + R"("})").toStdString() }, false, "bad_signature" },
        { "service error", { 200, R"({"status":"error","message":"rate_limited"})" }, false, "rate_limited" },
        { "status in another case", { 200, R"({"status":"OK","message":"sent"})" }, false, "sent" },
        { "error without message", { 200, R"({"status":"error"})" }, false, "" },
        { "status code not examined", { 500, R"({"status":"ok","message":"sent"})" }, true, "sent" },
        { "array", { 200, "[1,2]" }, false, "" },
        { "not JSON", { 200, "<html>busy</html>", "text/html" }, false, "bad_response" },
        { "empty body", { 200, "" }, false, "bad_response" },
        { "bare string", { 200, "\"ok\"" }, false, "bad_response" },
        { "number message read as text", { 200, R"({"status":"ok","message":42})" }, true, "42" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row replaces the previous reply on the same fixture service before sending.
        const auto r = resultFor (c.reply);
        EXPECT_EQ (r.ok, c.ok);
        EXPECT_EQ (r.message, c.message);
    }
}

TEST_F (FeedbackClientTest, NoListenerIsNetworkUnreachable)
{
    // Points the service at a loopback port with nothing listening, so the connection itself
    // fails; the next lines restore the fixture service's URL for later tests.
    ASSERT_TRUE (setServiceBaseUrlForTests ("http://127.0.0.1:" + juce::String (FakeVendorService::unusedLoopbackPort())));
    const auto d = sendAndWait (0, FeedbackClient::makeFeedbackBody ("other", "x", {}));
    ASSERT_TRUE (d->result.has_value());
    EXPECT_FALSE (d->result->ok);
    EXPECT_EQ (d->result->message, "network_unreachable");
    ASSERT_TRUE (setServiceBaseUrlForTests (fake.baseUrl()));
}

TEST (FeedbackClientShutdown, NothingIsSentOrReportedWhileShuttingDown)
{
    FakeVendorService fake;
    fake.setReply ("/v1/qx1/feedback", { 200, R"({"status":"ok"})" });
    // No ScopedLivePlugin exists in this test, so the shutdown flag must already be set.
    ASSERT_TRUE (pluginShuttingDown.load());

    auto d = std::make_shared<Delivery>();
    EXPECT_FALSE (FeedbackClient::send (0, FeedbackClient::makeFeedbackBody ("bug", "x", {}), "tok", recordInto (d)));

    // Gives any stray posted callback 300 ms to arrive before the counts are checked.
    pumpMessages (300);
    EXPECT_EQ (fake.requestCount(), 0u);
    EXPECT_EQ (d->calls, 0);
}

TEST (FeedbackClientShutdown, TheLastInstanceGoingEndsARequestInFlightWithoutAResult)
{
    FakeVendorService fake;
    ScriptedReply hang;
    // A hanging reply keeps the request open, so it is still in flight when the last instance
    // goes.
    hang.hang = true;
    fake.setReply ("/v1/qx1/telemetry", hang);

    auto d = std::make_shared<Delivery>();
    auto live = std::make_unique<ScopedLivePlugin>();
    ASSERT_TRUE (FeedbackClient::send (1, FeedbackClient::makeDiagnosticReportBody ("x", {}, {}, {}), {}, recordInto (d)));
    ASSERT_TRUE (fake.waitForRequests (1));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Ending the last live instance has to cancel the hung request; cancelAllAndWait must then
    // return within 2 s and leave no worker running.
    live.reset();
    ServiceRequestRegistry::cancelAllAndWait();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);
    EXPECT_EQ (ServiceRequestRegistry::runningWorkerCount(), 0);

    // Pumps the message loop so a result posted by the cancelled request would be delivered; none
    // may arrive.
    pumpMessages (200);
    EXPECT_EQ (d->calls, 0);
}
