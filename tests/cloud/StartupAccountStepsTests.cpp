// The start-up job's account steps: the stored account is loaded and, with a token, the credits status
// is asked for once; its answer reaches the processor only while the processor exists.

#include <gtest/gtest.h>

#include "cloud/AccountState.h"
#include "cloud/ServiceConfig.h"
#include "engine/TonvikAudioProcessor.h"
#include "support/CloudTestSupport.h"
#include "support/FakeVendorService.h"

using namespace testing_support;

namespace
{
class StartupAccountSteps : public ::testing::Test
{
protected:
    FakeVendorService fake;

    void SetUp() override { getAccountFile().deleteFile(); }
    void TearDown() override { getAccountFile().deleteFile(); }

    static void storeAccount (const juce::String& token, int balance)
    {
        AccountState stored;
        stored.token = token;
        stored.email = "start@example.com";
        stored.creditBalance = balance;
        ASSERT_TRUE (stored.save());
    }

    static int storedBalance()
    {
        AccountState stored;
        stored.load();
        return stored.creditBalance.load();
    }
};
} // namespace

TEST_F (StartupAccountSteps, AStoredTokenAsksForTheCreditsOnce)
{
    storeAccount ("tok_startup", 3);
    fake.setReply (ServicePaths::creditsStatus, { 200, R"({"status":"ok","balance":17,"generate_cost":6})" });

    TonvikAudioProcessor processor;
    EXPECT_EQ (processor.accountState.token, "");   // nothing is read before the job runs

    ASSERT_TRUE (pumpUntil ([&] { return processor.accountState.creditBalance.load() == 17; }, 20000));
    EXPECT_EQ (processor.accountState.token, "tok_startup");
    EXPECT_EQ (processor.accountState.email, "start@example.com");
    EXPECT_EQ (processor.accountState.generateCost.load(), 6);

    pumpMessages (300);
    const auto sent = fake.requests();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].path, ServicePaths::creditsStatus);
    EXPECT_EQ (sent[0].header ("Authorization"), "Bearer tok_startup");

    // The reported balance went to the file as well.
    EXPECT_EQ (storedBalance(), 17);
}

TEST_F (StartupAccountSteps, WithoutATokenNothingIsSent)
{
    storeAccount ({}, 8);
    fake.setReply (ServicePaths::creditsStatus, { 200, R"({"status":"ok","balance":17})" });

    TonvikAudioProcessor processor;
    ASSERT_TRUE (pumpUntil ([&] { return processor.startupJobRuns.load() == 1; }, 20000));
    pumpMessages (500);

    EXPECT_EQ (fake.requestCount(), 0u);
    EXPECT_EQ (processor.accountState.creditBalance.load(), 8);
}

TEST_F (StartupAccountSteps, AnAnswerAfterTheProcessorHasGoneChangesNothing)
{
    ScriptedReply slow { 200, R"({"status":"ok","balance":55})" };
    slow.delayMs = 600;
    fake.setReply (ServicePaths::creditsStatus, slow);

    // Another instance stays open (signed out when it started), so the module is not shutting down
    // and the answer is still delivered to the message thread.
    TonvikAudioProcessor survivor;
    ASSERT_TRUE (pumpUntil ([&] { return survivor.startupJobRuns.load() == 1; }, 20000));

    storeAccount ("tok_gone", 3);
    {
        TonvikAudioProcessor processor;
        ASSERT_TRUE (pumpUntil ([&] { return fake.requestCount() == 1; }, 20000));
    }

    pumpMessages (1500);
    EXPECT_EQ (storedBalance(), 3);
    EXPECT_EQ (survivor.accountState.creditBalance.load(), -1);
    EXPECT_EQ (fake.requestCount(), 1u);
}
