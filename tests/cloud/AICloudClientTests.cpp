// The generation request against a fake service: the request body, every row of the reply table, and
// what deleting a running client does (and does not) do.

#include "cloud/AICloudClient.h"
#include "cloud/DeviceId.h"
#include "cloud/ServiceConfig.h"
#include "cloud/ServiceRequestRegistry.h"
#include "support/CloudTestSupport.h"
#include "support/FakeVendorService.h"

#include <gtest/gtest.h>

#include <climits>

#include <optional>

using namespace testing_support;

namespace
{
// Runs AICloudClient against a local fake service and checks the request it sends and the Result
// it delivers. The fixture starts a client thread for each request, with a completion that stores
// the result and counts its calls in slots held by shared_ptr, then pumps messages until a result
// arrives. The tests cover which JSON members the body carries and in what order, how each shape
// of reply maps to a Result, network failures, the Authorization header, and that deleting a
// client, or starting one while the shutdown flag is set, delivers no completion.
// patchReplyMembers holds object members without braces, so it can be joined between other members
// to build a full reply.
const juce::String patchReplyMembers = R"("parameters": { "filter": { "cutoff": 1234.5, "reso": 0.4 } },
    "suggested_preset_name": "Glass Pad",
    "important_params": [ { "id": "filterCutoff", "label": "Cutoff", "min": 20, "max": 20000, "unit": "Hz" } ],
    "advanced_params": [ "filterReso" ])";

// Each test gets a fresh fake service and live-instance registration, so request counts and
// scripted replies never carry over between tests.
class AICloudClientTest : public ::testing::Test
{
protected:
    // Keeps one instance registered as live, so the shutdown flag reads false while requests run;
    // the shutdown test lowers that count for a moment.
    ScopedLivePlugin live;
    FakeVendorService fake;
    // The generation path is used both to script the fake's reply and to check the path of each
    // recorded request.
    const std::string path = getGenerationPath().toStdString();

    struct Run
    {
        std::unique_ptr<AICloudClient> client;
        // The completion lambda captures copies of these shared_ptrs, so the slots stay valid
        // after the client is reset and the deletion tests can still read completions.
        std::shared_ptr<std::optional<AICloudClient::Result>> result = std::make_shared<std::optional<AICloudClient::Result>>();
        std::shared_ptr<int> completions = std::make_shared<int> (0);
    };

    // With the default arguments the request is a plain generate with no token, no history, no
    // current patch and a 5-second timeout.
    Run start (const juce::var& current = {}, const juce::var& history = {}, bool includeFx = false,
               const juce::String& token = {}, int timeoutMs = 5000)
    {
        Run run;
        run.client = std::make_unique<AICloudClient> ("warm pad",
                                                      [result = run.result, count = run.completions] (AICloudClient::Result r)
                                                      {
                                                          *result = std::move (r);
                                                          ++*count;
                                                      },
                                                      current, history, includeFx, token);
        // The timeout is set before startThread, so the thread has it from the start.
        run.client->setTimeoutMs (timeoutMs);
        run.client->startThread();
        return run;
    }

    // If no result arrives within 8000 ms the EXPECT records the failure and a default Result is
    // returned, so the table checks still report for every row.
    AICloudClient::Result requestWithReply (const ScriptedReply& reply)
    {
        fake.setReply (path, reply);
        auto run = start();
        EXPECT_TRUE (pumpUntil ([&] { return run.result->has_value(); }, 8000));
        return run.result->value_or (AICloudClient::Result {});
    }

    juce::var lastBody() const
    {
        const auto requests = fake.requests();
        return requests.empty() ? juce::var() : parseJson (requests.back().body);
    }
};

// Builds an array holding one turn, an object with a prompt and an empty patch object.
juce::var historyOfOneTurn()
{
    auto* turn = new juce::DynamicObject();
    turn->setProperty ("prompt", "earlier");
    turn->setProperty ("patch", juce::var (new juce::DynamicObject()));
    return juce::var (juce::Array<juce::var> { juce::var (turn) });
}

// Builds a nested object, filter then cutoff 800, in the shape the client sends as the current
// patch.
juce::var someCurrentParameters()
{
    auto* section = new juce::DynamicObject();
    section->setProperty ("cutoff", 800.0);
    auto* patch = new juce::DynamicObject();
    patch->setProperty ("filter", juce::var (section));
    return juce::var (patch);
}
} // namespace

TEST_F (AICloudClientTest, RequestBodyMembersAndOrder)
{
    // Only the request is inspected, so any reply will do; an error reply ends each run at once.
    fake.setReply (path, { 200, R"({"status":"error","message":"x"})" });

    struct Case
    {
        const char* name;
        juce::var current, history;
        bool includeFx;
        juce::StringArray members;
    };
    // Members are listed in the order they must appear. An empty history array adds no member, and
    // an array given as the current patch is left out.
    const Case cases[] = {
        { "plain generate", {}, {}, false, { "hwid", "prompt", "client_version" } },
        { "empty history", {}, juce::var (juce::Array<juce::var>()), false, { "hwid", "prompt", "client_version" } },
        { "history", {}, historyOfOneTurn(), false, { "hwid", "prompt", "client_version", "conversation_history" } },
        { "fx", {}, {}, true, { "hwid", "prompt", "client_version", "include_fx" } },
        { "refine with all", someCurrentParameters(), historyOfOneTurn(), true,
          { "hwid", "prompt", "client_version", "current_parameters", "conversation_history", "include_fx" } },
        { "an array is no current patch", juce::var (juce::Array<juce::var> { 1 }), {}, false, { "hwid", "prompt", "client_version" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = fake.requestCount();
        auto run = start (c.current, c.history, c.includeFx);
        ASSERT_TRUE (pumpUntil ([&] { return run.result->has_value(); }));
        // Exactly one request per run: the client does not retry after the error reply.
        ASSERT_EQ (fake.requestCount(), before + 1);

        const auto r = fake.requests().back();
        EXPECT_EQ (r.method, "POST");
        EXPECT_EQ (r.path, path);
        EXPECT_EQ (r.header ("Content-Type"), "application/json");
        // No token is passed, so no Authorization header may be sent.
        EXPECT_FALSE (r.hasHeader ("Authorization"));

        const auto body = parseJson (r.body);
        // StringArray equality compares element by element, so the order of the members is checked
        // as well as the set.
        EXPECT_EQ (memberNames (body), c.members);
        EXPECT_EQ (body["hwid"].toString(), getDeviceId());
        EXPECT_EQ (body["prompt"].toString(), "warm pad");
        EXPECT_EQ (body["client_version"].toString(), "1.0.6");
        if (c.includeFx)
        {
            EXPECT_TRUE (body["include_fx"].isBool() && (bool) body["include_fx"]);
        }
        if (c.members.contains ("current_parameters"))
        {
            // Comparing the JSON text means nested values must come through unchanged.
            EXPECT_EQ (juce::JSON::toString (body["current_parameters"]), juce::JSON::toString (c.current));
        }
        if (c.members.contains ("conversation_history"))
        {
            EXPECT_EQ (juce::JSON::toString (body["conversation_history"]), juce::JSON::toString (c.history));
        }
    }
}

TEST_F (AICloudClientTest, ReplyTable)
{
    // The signature is made over success, fine and u1, so the row that reuses it with message
    // "changed" must fail the check.
    const auto goodSignature = serviceSignature ("success", "fine", "u1");

    struct Case
    {
        const char* name;
        ScriptedReply reply;
        bool success;
        juce::String errorCode, message;
        int creditBalance, cost;
        juce::String topUpUrl;
    };

    // Bodies that are not a JSON object give bad_response whatever the status code, yet an empty
    // array gives an empty code with "Unknown error". A status of "Success" with a capital S
    // counts as a failure and still carries its figures. A missing message becomes "Unknown
    // error", while an empty one stays empty. Balance and cost are read from text or
    // floating-point values and clamped to the int range, so 1e300 gives INT_MAX. A success with
    // no known parameter gives bad_parameters.
    const Case cases[] = {
        { "empty body 200", { 200, "" }, false, "bad_response", "Invalid server response", -1, 0, "" },
        { "empty body 500", { 500, "" }, false, "bad_response", "Invalid server response", -1, 0, "" },
        { "html 200", { 200, "<html>", "text/html" }, false, "bad_response", "Invalid server response", -1, 0, "" },
        { "html 500", { 500, "<html>", "text/html" }, false, "bad_response", "Invalid server response", -1, 0, "" },
        { "bare string 200", { 200, "\"x\"" }, false, "bad_response", "Invalid server response", -1, 0, "" },
        { "bare string 500", { 500, "\"x\"" }, false, "bad_response", "Invalid server response", -1, 0, "" },
        { "bare number 200", { 200, "42" }, false, "bad_response", "Invalid server response", -1, 0, "" },
        { "bare number 500", { 500, "42" }, false, "bad_response", "Invalid server response", -1, 0, "" },
        { "array", { 200, "[]" }, false, "", "Unknown error", -1, 0, "" },
        { "Success with capital S", { 200, R"({"status":"Success","message":"Out of credits","error_code":"no_credits","credit_balance":0,"cost":5,"top_up_url":"https://vorn.test/top"})" },
          false, "no_credits", "Out of credits", 0, 5, "https://vorn.test/top" },
        { "failure without message", { 402, R"({"status":"error","error_code":"invalid_token"})" }, false, "invalid_token", "Unknown error", -1, 0, "" },
        { "failure with empty message", { 200, R"({"status":"error","message":""})" }, false, "", "", -1, 0, "" },
        { "figures as text", { 200, R"({"status":"error","credit_balance":"7","cost":2.0})" }, false, "", "Unknown error", 7, 2, "" },
        { "figures beyond int", { 200, R"({"status":"error","credit_balance":1e300,"cost":-1e300})" }, false, "", "Unknown error", INT_MAX, INT_MIN, "" },
        { "wrong signature", { 200, R"({"status":"success","message":"fine","user":"u1","signature":"00ff"})" }, false, "bad_signature", "Invalid server signature", -1, 0, "" },
        { "signature over other text", { 200, (R"({"status":"success","message":"changed","user":"u1","signature":")" + goodSignature + R"(",)" + patchReplyMembers + "}").toStdString() },
          false, "bad_signature", "Invalid server signature", -1, 0, "" },
        { "success without values", { 200, R"({"status":"success","parameters":{"nothing":{"known":1}},"credit_balance":9,"cost":5,"top_up_url":"x"})" },
          false, "bad_parameters", "Parameter parse failed", -1, 0, "" },
        { "success without parameters", { 200, R"({"status":"success"})" }, false, "bad_parameters", "Parameter parse failed", -1, 0, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = requestWithReply (c.reply);
        EXPECT_EQ (r.success, c.success);
        EXPECT_EQ (r.errorCode, c.errorCode);
        EXPECT_EQ (r.message, c.message);
        EXPECT_EQ (r.creditBalance, c.creditBalance);
        EXPECT_EQ (r.cost, c.cost);
        EXPECT_EQ (r.topUpUrl, c.topUpUrl);
        // None of the failing rows may leave patch values behind.
        EXPECT_TRUE (r.patch.values.empty());
    }
}

TEST_F (AICloudClientTest, NoListenerIsNetworkUnreachable)
{
    // No one listens on this loopback port, so the connection fails and must be reported as
    // network_unreachable.
    ASSERT_TRUE (setServiceBaseUrlForTests ("http://127.0.0.1:" + juce::String (FakeVendorService::unusedLoopbackPort())));
    auto run = start();
    ASSERT_TRUE (pumpUntil ([&] { return run.result->has_value(); }));
    EXPECT_FALSE ((*run.result)->success);
    EXPECT_EQ ((*run.result)->errorCode, "network_unreachable");
    EXPECT_EQ ((*run.result)->message, "Network unreachable");
    // The base URL is restored so later requests reach the fake; it is an ASSERT because a failed
    // restore would send them elsewhere.
    ASSERT_TRUE (setServiceBaseUrlForTests (fake.baseUrl()));

    // A connection dropped in the middle of the reply is no answer either.
    ScriptedReply dropped { 200, R"({"status":"success"})" };
    // The fake closes the connection partway through the reply, and that must give the same error
    // as no listener at all.
    dropped.closeConnection = true;
    EXPECT_EQ (requestWithReply (dropped).errorCode, "network_unreachable");
}

TEST_F (AICloudClientTest, FullSuccessCarriesPatchLabelListsAndFigures)
{
    // Both rows pass, so letter case in the signature does not matter.
    for (const bool upperCaseSignature : { false, true })
    {
        SCOPED_TRACE (upperCaseSignature ? "upper-case signature" : "lower-case signature");
        auto signature = serviceSignature ("success", "fine", "u1");
        if (upperCaseSignature)
            signature = signature.toUpperCase();

        const auto body = R"({"status":"success","message":"fine","user":"u1","signature":")" + signature + R"(",)"
                          + patchReplyMembers
                          + R"(, "current_period_end":"2027-01-31","credit_balance":41,"cost":5,"top_up_url":"https://vorn.test/buy"})";

        const auto r = requestWithReply ({ 200, body.toStdString() });
        ASSERT_TRUE (r.success) << r.errorCode;
        // On success the message is "OK", whatever the service's own message says.
        EXPECT_EQ (r.message, "OK");
        EXPECT_EQ (r.errorCode, "");
        EXPECT_EQ (r.patch.label, "Glass Pad");
        ASSERT_EQ (r.patch.values.count ("filterCutoff"), 1u);
        // The nested filter member cutoff comes out under the flat id filterCutoff.
        EXPECT_FLOAT_EQ (r.patch.values.at ("filterCutoff"), 1234.5f);
        ASSERT_EQ (r.patch.importantParams.size(), 1u);
        EXPECT_EQ (r.patch.importantParams[0].id, "filterCutoff");
        EXPECT_EQ (r.patch.importantParams[0].label, "Cutoff");
        EXPECT_EQ (r.patch.advancedParams, juce::StringArray ({ "filterReso" }));
        EXPECT_EQ (r.currentPeriodEnd, "2027-01-31");
        EXPECT_EQ (r.creditBalance, 41);
        EXPECT_EQ (r.cost, 5);
        EXPECT_EQ (r.topUpUrl, "https://vorn.test/buy");
    }

    // No signature at all is accepted too.
    const auto unsigned_ = requestWithReply ({ 200, ("{\"status\":\"success\"," + patchReplyMembers + "}").toStdString() });
    EXPECT_TRUE (unsigned_.success);
    // The reply has no credit_balance, so the balance keeps its -1 default.
    EXPECT_EQ (unsigned_.creditBalance, -1);
}

TEST_F (AICloudClientTest, TheTokenGoesOnlyIntoAValidAuthorizationHeader)
{
    fake.setReply (path, { 200, R"({"status":"error"})" });

    // One token uses only header-safe characters; the others hold CR LF, a space or a bare LF and
    // must not be sent at all.
    for (const juce::String token : { "good.Token-1/2+3~_==", "bad\r\nX-Injected: 1", "bad token", "bad\n" })
    {
        SCOPED_TRACE (token.toStdString());
        auto run = start ({}, {}, false, token);
        ASSERT_TRUE (pumpUntil ([&] { return run.result->has_value(); }));

        const auto r = fake.requests().back();
        const bool valid = token.startsWith ("good");
        EXPECT_EQ (r.hasHeader ("Authorization"), valid) << r.allHeaders();
        if (valid)
        {
            EXPECT_EQ (r.header ("Authorization"), "Bearer " + token.toStdString());
        }
        EXPECT_FALSE (r.hasHeader ("X-Injected"));
        // The token must not leak into the JSON body either, whether it was valid or not.
        EXPECT_EQ (r.body.find ("good.Token"), std::string::npos);
        EXPECT_EQ (r.body.find ("bad"), std::string::npos);
    }
}

TEST_F (AICloudClientTest, DeletingWhileTheServiceHangsReturnsQuicklyAndRunsNoCompletion)
{
    ScriptedReply hang;
    // The fake accepts the request and never replies; the 30-second timeout means only the
    // deletion can end the wait.
    hang.hang = true;
    fake.setReply (path, hang);

    auto run = start ({}, {}, false, {}, 30000);
    ASSERT_TRUE (fake.waitForRequests (1));
    // The registry counts the request while the fake holds it open.
    EXPECT_EQ (ServiceRequestRegistry::activeRequestCount(), 1);

    const auto begin = juce::Time::getMillisecondCounterHiRes();
    run.client.reset();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - begin;
    // Reset must abort the pending request rather than wait out the timeout; 1500 ms leaves room
    // on slow machines.
    EXPECT_LT (elapsed, 1500.0);
    // The measured time goes into the test report, so slow runs can be seen before they fail.
    RecordProperty ("elapsed_ms", (int) elapsed);

    // The thread ended by itself: its request left the registry on its way out of run().
    EXPECT_EQ (ServiceRequestRegistry::activeRequestCount(), 0);

    // Releasing the hang and pumping afterwards gives any late completion a chance to show up; the
    // count must stay at zero.
    fake.releaseHangs();
    pumpMessages (200);
    EXPECT_EQ (*run.completions, 0);
}

TEST_F (AICloudClientTest, AResultPostedBeforeTheDeletionIsDropped)
{
    fake.setReply (path, { 200, R"({"status":"error","message":"late"})" });

    auto run = start();
    // Once the thread has exited, its result is waiting in the message queue, and the reset comes
    // before any pump delivers it.
    ASSERT_TRUE (run.client->waitForThreadToExit (5000));   // the result is posted, not yet delivered
    run.client.reset();

    pumpMessages (100);
    EXPECT_EQ (*run.completions, 0);
}

TEST_F (AICloudClientTest, NothingIsSentOrDeliveredWhenTheModuleIsShuttingDown)
{
    fake.setReply (path, { 200, R"({"status":"error"})" });

    std::optional<Run> run;
    {
        // Pretend this test's live instance is gone for the start of the request.
        pluginShuttingDown.processorDestroyed();
        run = start();
        ASSERT_TRUE (run->client->waitForThreadToExit (5000));
        // The count is restored only after the thread has exited, so only the flag's value at the
        // start matters.
        pluginShuttingDown.processorConstructed();
    }

    pumpMessages (100);
    // The thread sent nothing to the fake.
    EXPECT_EQ (fake.requestCount(), 0u);
    EXPECT_EQ (*run->completions, 0);
}
