// The processor's generation flow against a fake service: conversation history on the wire, back to
// back requests, undo entries, account figures, the ramp to the reply, refine's current parameters,
// and a processor destroyed while a request hangs.

#include "cloud/AICloudClient.h"
#include "cloud/GenerationResultCallback.h"
#include "cloud/PatchExchangeFormat.h"
#include "cloud/ServiceConfig.h"
#include "cloud/ServiceRequest.h"
#include "cloud/ServiceRequestRegistry.h"
#include "engine/TonvikAudioProcessor.h"
#include "support/CloudTestSupport.h"
#include "support/FakeVendorService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

using namespace testing_support;

namespace
{
// Builds a success body with one filter group (cutoff, reso 0.5), one important parameter, a
// credit balance and cost 5; successReply ("Glass Pad", 1234.5, 12) yields cutoff 1234.5 and
// balance 12, which the ramp test checks.
std::string successReply (const juce::String& name, double cutoff, int balance = 30)
{
    return (R"({"status":"success","message":"ok","suggested_preset_name":")" + name
            + R"(","parameters":{"filter":{"cutoff":)" + juce::String (cutoff) + R"(,"reso":0.5}},)"
            + R"("important_params":[{"id":"filterCutoff","label":"Cutoff","min":20,"max":20000,"unit":"Hz"}],)"
            + R"("credit_balance":)" + juce::String (balance) + R"(,"cost":5})").toStdString();
}

class GenerationFlow : public ::testing::Test
{
protected:
    GenerationFlow()
    {
        // The constructor posts a start-up job, so 50 ms of pumping lets it run before the test
        // begins.
        processor = std::make_unique<TonvikAudioProcessor>();
        pumpMessages (50);   // the start-up job
    }

    ~GenerationFlow() override
    {
        // The processor is reset explicitly and the loop pumped while fake still exists, since
        // members are destroyed only after this body returns.
        processor.reset();
        pumpMessages (10);
    }

    FakeVendorService fake;
    std::unique_ptr<TonvikAudioProcessor> processor;
    // Taken from getGenerationPath, so scripted replies follow the configured generation path.
    const std::string path = getGenerationPath().toStdString();
    std::vector<TonvikAudioProcessor::GenerationOutcome> outcomes;

    // Each outcome is appended to outcomes; the lambda captures this, so it is only valid while
    // the fixture lives.
    TonvikAudioProcessor::GenerationOutcomeCallback recorder()
    {
        return [this] (TonvikAudioProcessor::GenerationOutcome o) { outcomes.push_back (std::move (o)); };
    }

    /** Runs one generate to its outcome. */
    TonvikAudioProcessor::GenerationOutcome generate (const juce::String& prompt, bool includeFx = false)
    {
        // Waiting for the count to exceed the earlier size lets generate run repeatedly on the
        // same fixture; it returns a default outcome if none ever arrived.
        const auto before = outcomes.size();
        processor->startGeneration (prompt, includeFx, recorder());
        EXPECT_TRUE (pumpUntil ([&] { return outcomes.size() > before; }, 8000)) << prompt;
        return outcomes.empty() ? TonvikAudioProcessor::GenerationOutcome {} : outcomes.back();
    }

    juce::var bodyOf (size_t index) const
    {
        const auto requests = fake.requests();
        // An out-of-range index returns an empty var, so a missing request fails by comparison
        // instead of indexing past the end.
        return index < requests.size() ? parseJson (requests[index].body) : juce::var();
    }

    float value (const char* id) const
    {
        // Reads the raw parameter value in its own units, which is why cutoff is compared with
        // 1234.5 Hz directly.
        return processor->parameters.getRawParameterValue (id)->load();
    }

    int countLabel (const juce::String& label) const
    {
        int n = 0;
        for (const auto& e : processor->undoHistory.entries)
            n += e.label == label ? 1 : 0;
        return n;
    }
};
} // namespace

TEST_F (GenerationFlow, HistoryOnTheWireGrowsToTheFiveNewestTurns)
{
    fake.setReply (path, { 200, successReply ("Turn", 1000.0) });

    // Seven successful turns, two more than the history keeps.
    for (int i = 1; i <= 7; ++i)
        ASSERT_TRUE (generate ("prompt " + juce::String (i)).success);

    ASSERT_EQ (fake.requestCount(), 7u);
    EXPECT_FALSE (bodyOf (0).hasProperty ("conversation_history")) << "the first request carries no history";

    const auto second = bodyOf (1)["conversation_history"];
    ASSERT_TRUE (second.isArray());
    ASSERT_EQ (second.size(), 1);
    EXPECT_EQ (second[0]["prompt"].toString(), "prompt 1");
    EXPECT_EQ (memberNames (second[0]), juce::StringArray ({ "prompt", "patch" }));

    // Request seven carries turns 1 to 6 trimmed to the newest five: prompts 2 to 6, oldest first.
    const auto seventh = bodyOf (6)["conversation_history"];
    ASSERT_EQ (seventh.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (seventh[i]["prompt"].toString(), "prompt " + juce::String (i + 2)) << "oldest first, the five newest";

    // After the seventh success the stored history holds turns 3 to 7, still five.
    EXPECT_EQ ((int) processor->conversationHistory.size(), 5);
}

TEST_F (GenerationFlow, ASuccessRampsToTheReplyAndRecordsTheTurn)
{
    fake.setReply (path, { 200, successReply ("Glass Pad", 1234.5, 12) });

    const auto outcome = generate ("glassy pad");
    ASSERT_TRUE (outcome.success) << outcome.errorCode;
    // The reply's message is "ok", yet the outcome carries "OK".
    EXPECT_EQ (outcome.message, "OK");
    EXPECT_EQ (outcome.suggestedPresetName, "Glass Pad");
    EXPECT_EQ (outcome.creditBalance, 12);
    EXPECT_EQ (outcome.cost, 5);

    EXPECT_EQ (processor->lastPrompt, "glassy pad");
    EXPECT_EQ (processor->currentPatch.label, "Glass Pad");
    EXPECT_EQ (processor->accountState.creditBalance.load(), 12);

    // The ramp morphs in 15 steps of 33 ms.
    EXPECT_TRUE (processor->parameterRamp.isRunning());
    // 15 steps of 33 ms come to about 495 ms, well inside the 3000 ms limit.
    ASSERT_TRUE (pumpUntil ([&] { return ! processor->parameterRamp.isRunning(); }, 3000));
    EXPECT_NEAR (value ("filterCutoff"), 1234.5f, 0.01f);
    EXPECT_NEAR (value ("filterReso"), 0.5f, 1e-6f);

    // Undo history: the capture, then the patch under its suggested name.
    ASSERT_EQ (processor->undoHistory.entries.size(), 2u);
    EXPECT_EQ (processor->undoHistory.entries[0].label, "pre-generate");
    EXPECT_EQ (processor->undoHistory.entries[1].label, "Glass Pad");
    // The cursor sits on the second entry, the applied patch.
    EXPECT_EQ (processor->undoHistory.cursor, 1);

    ASSERT_EQ (processor->conversationHistory.size(), 1u);
    const auto& turn = processor->conversationHistory.front();
    EXPECT_EQ (turn["prompt"].toString(), "glassy pad");
    // The recorded turn holds the patch as applied, compared as JSON values.
    EXPECT_TRUE (sameJsonValues (turn["patch"], patchToJson (processor->currentPatch)));
    EXPECT_TRUE (sameJsonValues (bodyOf (0)["prompt"], "glassy pad"));
}

TEST_F (GenerationFlow, TwoGeneratesBackToBackApplyOnlyTheSecond)
{
    ScriptedReply first { 200, successReply ("First", 500.0) };
    // The first reply is held back 400 ms while the second comes at once, so the second request
    // finishes first.
    first.delayMs = 400;
    ScriptedReply second { 200, successReply ("Second", 2500.0) };
    fake.queueReplies (path, { first, second });

    processor->startGeneration ("one", false, recorder());
    // Waiting until the first request has reached the service ensures both requests are in flight
    // together.
    ASSERT_TRUE (fake.waitForRequests (1));
    processor->startGeneration ("two", false, recorder());

    ASSERT_TRUE (pumpUntil ([&] { return ! outcomes.empty(); }));
    // 600 ms is past the first reply's 400 ms delay, so its late arrival has had time to produce
    // an outcome; none may appear.
    pumpMessages (600);   // the first reply would have come by now

    ASSERT_EQ (outcomes.size(), 1u);
    EXPECT_EQ (outcomes[0].suggestedPresetName, "Second");
    EXPECT_EQ (processor->currentPatch.label, "Second");
    // Both starts took a capture, but only the second result was applied.
    EXPECT_EQ (countLabel ("pre-generate"), 2);
    EXPECT_EQ (countLabel ("First"), 0);
    ASSERT_EQ (processor->conversationHistory.size(), 1u);
    EXPECT_EQ (processor->conversationHistory.front()["prompt"].toString(), "two");
}

TEST_F (GenerationFlow, ARequestOutlivesAReleaseOfTheAudioResources)
{
    // Hosts release on every device or buffer-size change: the request, already paid for, goes on.
    ScriptedReply slow { 200, successReply ("After Release", 1500.0) };
    slow.delayMs = 300;
    fake.setReply (path, slow);

    processor->startGeneration ("survives", false, recorder());
    ASSERT_TRUE (fake.waitForRequests (1));
    // Releasing and preparing again while the request is in flight; the outcome must still arrive
    // and apply.
    processor->releaseResources();
    processor->prepareToPlay (44100.0, 256);

    ASSERT_TRUE (pumpUntil ([&] { return ! outcomes.empty(); }));
    EXPECT_TRUE (outcomes[0].success);
    EXPECT_EQ (processor->currentPatch.label, "After Release");
}

TEST_F (GenerationFlow, AnOutcomeCallbackMayStartTheNextRequest)
{
    // A retry from the banner starts a new request while the finished one's completion is still running.
    fake.queueReplies (path, { { 200, R"({"status":"error","error_code":"busy"})" }, { 200, successReply ("Retried", 1800.0) } });

    processor->startGeneration ("first", false, [this] (TonvikAudioProcessor::GenerationOutcome o)
    {
        outcomes.push_back (o);
        // Starts the retry from inside the first request's completion callback.
        processor->startGeneration ("retry", false, recorder());
    });

    ASSERT_TRUE (pumpUntil ([&] { return outcomes.size() == 2; }));
    EXPECT_EQ (outcomes[0].errorCode, "busy");
    EXPECT_TRUE (outcomes[1].success);
    EXPECT_EQ (processor->currentPatch.label, "Retried");
}

TEST_F (GenerationFlow, FailuresReportFiguresAndStepTheUndoCursorBack)
{
    // A failure that carries a balance and a top-up URL, both copied into the account state.
    fake.setReply (path, { 200, R"({"status":"error","message":"No credits left","error_code":"no_credits","credit_balance":0,"top_up_url":"https://vorn.test/top"})" });

    // A fresh history: the one capture stays the current entry.
    auto outcome = generate ("anything");
    EXPECT_FALSE (outcome.success);
    EXPECT_EQ (outcome.errorCode, "no_credits");
    EXPECT_EQ (outcome.message, "No credits left");
    EXPECT_EQ (outcome.suggestedPresetName, "");
    EXPECT_EQ (outcome.creditBalance, 0);
    EXPECT_EQ (processor->accountState.creditBalance.load(), 0);
    EXPECT_EQ (processor->accountState.topUpUrl, "https://vorn.test/top");
    EXPECT_EQ (processor->undoHistory.cursor, 0);
    EXPECT_EQ (processor->undoHistory.entries.size(), 1u);
    EXPECT_TRUE (processor->conversationHistory.empty());

    // With a history behind it the cursor steps back; the capture stays as a redo entry.
    outcome = generate ("again");
    // The second failure's capture joins the first, and the cursor steps back to entry 0.
    EXPECT_EQ (processor->undoHistory.entries.size(), 2u);
    EXPECT_EQ (processor->undoHistory.cursor, 0);

    // A failure without figures leaves the balance alone.
    fake.setReply (path, { 200, R"({"status":"error"})" });
    // A balance set before a reply that carries no credit_balance must survive it.
    processor->accountState.creditBalance.store (17);
    outcome = generate ("third");
    // With no message in the reply, the outcome falls back to "Unknown error".
    EXPECT_EQ (outcome.message, "Unknown error");
    EXPECT_EQ (processor->accountState.creditBalance.load(), 17);
}

TEST_F (GenerationFlow, RefineSendsItsCaptureAsCurrentParameters)
{
    fake.setReply (path, { 200, successReply ("Refined", 900.0) });

    // Takes a normalised value, moving cutoff off its default; the expected JSON is captured the
    // same way the refine captures under "pre-refine".
    processor->parameters.getParameter ("filterCutoff")->setValueNotifyingHost (0.3f);
    const auto expected = patchToJson (captureSnapshot (processor->parameters, "pre-refine"));

    processor->startRefine ("brighter", true, recorder());
    ASSERT_TRUE (pumpUntil ([&] { return ! outcomes.empty(); }));
    EXPECT_TRUE (outcomes[0].success);

    const auto body = bodyOf (0);
    // The refine body, in this order, with no conversation_history since no turn has been recorded
    // yet.
    EXPECT_EQ (memberNames (body), juce::StringArray ({ "hwid", "prompt", "client_version", "current_parameters", "include_fx" }));
    EXPECT_TRUE (sameJsonValues (body["current_parameters"], expected));

    // Shifting cutoff by 1 shows that sameJsonValues does detect a difference, so the match above
    // is meaningful.
    auto moved = expected.clone();
    moved["filter"].getDynamicObject()->setProperty ("cutoff", (double) moved["filter"]["cutoff"] + 1.0);
    EXPECT_FALSE (sameJsonValues (body["current_parameters"], moved)) << "the comparison sees a moved value";
    EXPECT_EQ (processor->undoHistory.entries.front().label, "pre-refine");

    // A generate sends none.
    generate ("plain");
    // The following plain generate (request index 1) must not send current parameters.
    EXPECT_FALSE (bodyOf (1).hasProperty ("current_parameters"));
}

TEST_F (GenerationFlow, TheTokenGoesOnlyIntoAValidHeaderAndNeverIntoABody)
{
    fake.setReply (path, { 200, successReply ("Tok", 700.0) });

    processor->accountState.token = "secret.Token_42";
    generate ("with token");
    auto r = fake.requests().back();
    EXPECT_EQ (r.header ("Authorization"), "Bearer secret.Token_42");
    EXPECT_EQ (r.body.find ("secret.Token_42"), std::string::npos);

    // The next request carries the first turn: still no token in it.
    processor->accountState.token = "secret\r\nX-Injected: 1";
    generate ("with broken token");
    r = fake.requests().back();
    EXPECT_FALSE (r.hasHeader ("Authorization"));
    EXPECT_FALSE (r.hasHeader ("X-Injected"));
    // No trace of the token anywhere in the raw header text or in the body, which now also carries
    // the first turn.
    EXPECT_EQ (r.allHeaders().find ("secret"), std::string::npos);
    EXPECT_EQ (r.body.find ("secret"), std::string::npos);
}

TEST_F (GenerationFlow, AnOutcomeStillArrivesWhenTheProcessorIsGone)
{
    // Applied straight, as the request's completion does: with the processor gone only the outcome is handed on.
    AICloudClient::Result r;
    r.errorCode = "no_credits";
    r.message = "none";
    r.creditBalance = 0;

    std::optional<TonvikAudioProcessor::GenerationOutcome> got;
    // An empty WeakReference stands for a destroyed processor; the callback still receives the
    // outcome built from the result.
    applyGenerationResult (juce::WeakReference<TonvikAudioProcessor>(), [&] (TonvikAudioProcessor::GenerationOutcome o) { got = o; }, "p", r);
    ASSERT_TRUE (got.has_value());
    EXPECT_EQ (got->errorCode, "no_credits");
    EXPECT_EQ (got->creditBalance, 0);
}

TEST_F (GenerationFlow, DestroyingTheLastProcessorWhileARequestHangsLeavesNoThreadRunning)
{
    ScriptedReply hang;
    hang.hang = true;
    fake.setReply (path, hang);
    // Both the generation and the credits path hang, so two requests stay open.
    fake.setReply ("/v1/qx1/credits/status", hang);

    const int threadsBefore = countProcessThreads();

    processor->startGeneration ("never answered", false, recorder());
    // Launches a second registry worker directly, alongside the processor's own request.
    ASSERT_TRUE (ServiceRequestRegistry::launch ("QX1_Test", []
    {
        ServiceRequest request (ServiceRequest::Method::get, "/v1/qx1/credits/status", {}, {});
        request.perform();
    }));
    ASSERT_TRUE (fake.waitForRequests (2));
    EXPECT_EQ (ServiceRequestRegistry::activeRequestCount(), 2);
    // At least two more threads are running than before the requests started.
    EXPECT_GE (countProcessThreads(), threadsBefore + 2);

    const auto begin = juce::Time::getMillisecondCounterHiRes();
    // Destroying the last processor must cancel both hung requests within 1.5 s and leave no
    // active request or worker.
    processor.reset();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - begin;

    EXPECT_LT (elapsed, 1500.0);
    // Stores the measured time in the test report.
    RecordProperty ("elapsed_ms", (int) elapsed);
    EXPECT_EQ (ServiceRequestRegistry::activeRequestCount(), 0);
    EXPECT_EQ (ServiceRequestRegistry::runningWorkerCount(), 0);
    // A detached worker's thread leaves the process a moment after its body has returned (under the
    // sanitizers that moment was long enough to be counted): the count is read once it has settled,
    // still before the service lets the hung requests go.
    for (int wait = 0; wait < 400 && countProcessThreads() != threadsBefore; ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_EQ (countProcessThreads(), threadsBefore) << "the request thread and the worker have ended";

    // Letting the hung replies go after the processor is gone; the cancelled generation must
    // report no outcome.
    fake.releaseHangs();
    pumpMessages (100);
    EXPECT_TRUE (outcomes.empty());
}
