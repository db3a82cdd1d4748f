#include <gtest/gtest.h>

#include "cloud/SignInAttempt.h"

#include <optional>
#include <vector>

namespace
{
using PollResult = QX1AccountClient::LoginPollResult;

/** Records every poll and answers it later, when the test says so. */
struct ScriptedPoller
{
    std::vector<juce::String> polledStates;
    std::vector<std::function<void (PollResult)>> pending;

    SignInAttempt::Poller poller()
    {
        return [this] (const juce::String& state, std::function<void (PollResult)> reply)
        {
            polledStates.push_back (state);
            pending.push_back (std::move (reply));
        };
    }

    void answer (PollResult result)
    {
        ASSERT_FALSE (pending.empty());
        auto reply = pending.front();
        pending.erase (pending.begin());
        reply (result);
    }
};

PollResult confirmed (const juce::String& token) { PollResult r; r.ok = true; r.token = token; return r; }
PollResult stillPending() { PollResult r; r.pending = true; return r; }
PollResult failed (const juce::String& error) { PollResult r; r.error = error; return r; }

QX1LoginServer::Result callback (const juce::String& token, const juce::String& email)
{
    QX1LoginServer::Result r;
    r.ok = token.isNotEmpty();
    r.token = token;
    r.email = email;
    return r;
}
} // namespace

TEST (SignInAttempt, ACallbackOnlyTriggersAPoll)
{
    ScriptedPoller service;
    std::vector<SignInAttempt::Completion> completions;
    SignInAttempt attempt ([&] (SignInAttempt::Completion c) { completions.push_back (c); }, service.poller());
    attempt.setState ("st-1");

    attempt.handleCallback (callback ("forged-token", "victim@example.com"));
    ASSERT_EQ (service.polledStates, std::vector<juce::String> { "st-1" });
    EXPECT_TRUE (completions.empty());

    // The service has not seen a sign-in: nobody is signed in, whatever the callback said.
    service.answer (stillPending());
    EXPECT_TRUE (completions.empty());
    EXPECT_FALSE (attempt.isCompleted());
}

TEST (SignInAttempt, CompletesOnlyWithThePolledToken)
{
    struct Case
    {
        const char* name;
        juce::String callbackToken;
        std::vector<PollResult> polls;
        bool completes;
        juce::String token, email;
    };

    const std::vector<Case> cases = {
        { "pending", "tok-A", { stillPending() }, false, {}, {} },
        { "poll failed", "tok-A", { failed ("state_expired") }, false, {}, {} },
        { "ok without token", "tok-A", { PollResult { true, false, {}, {} } }, false, {}, {} },
        { "confirmed", "tok-A", { confirmed ("tok-A") }, true, "tok-A", "a@example.com" },
        { "another token", "tok-forged", { confirmed ("tok-real") }, true, "tok-real", "" },
        { "a polled token outside the token alphabet", "tok-A", { confirmed ("tok A\r\nX: 1") }, false, {}, {} },
        { "pending, then confirmed", "tok-A", { stillPending(), confirmed ("tok-A") }, true, "tok-A", "a@example.com" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedPoller service;
        std::vector<SignInAttempt::Completion> completions;
        SignInAttempt attempt ([&] (SignInAttempt::Completion done) { completions.push_back (done); }, service.poller());
        attempt.setState ("st-1");

        attempt.handleCallback (callback (c.callbackToken, "a@example.com"));
        for (size_t i = 0; i < c.polls.size(); ++i)
        {
            if (i > 0)
                attempt.poll();
            service.answer (c.polls[i]);
        }

        ASSERT_EQ (completions.size(), c.completes ? 1u : 0u);
        EXPECT_EQ (attempt.isCompleted(), c.completes);
        if (c.completes)
        {
            EXPECT_EQ (completions[0].token, c.token);
            EXPECT_EQ (completions[0].email, c.email);
        }
    }
}

TEST (SignInAttempt, RegularPollsCompleteWithoutACallbackAndOnlyOnce)
{
    ScriptedPoller service;
    std::vector<SignInAttempt::Completion> completions;
    SignInAttempt attempt ([&] (SignInAttempt::Completion c) { completions.push_back (c); }, service.poller());

    attempt.poll();
    EXPECT_TRUE (service.polledStates.empty());   // no state yet: nothing to poll

    attempt.setState ("st-2");
    attempt.poll();
    attempt.poll();                               // two polls under way at once
    service.answer (confirmed ("tok-B"));
    service.answer (confirmed ("tok-B"));
    attempt.handleCallback (callback ("tok-B", "late@example.com"));

    ASSERT_EQ (completions.size(), 1u);
    EXPECT_EQ (completions[0].token, "tok-B");
    EXPECT_EQ (completions[0].email, "");
    EXPECT_EQ (service.polledStates.size(), 2u);
}

TEST (SignInAttempt, WithoutAStateOneCallbackCompletes)
{
    ScriptedPoller service;
    std::vector<SignInAttempt::Completion> completions;
    SignInAttempt attempt ([&] (SignInAttempt::Completion c) { completions.push_back (c); }, service.poller());

    attempt.handleCallback (callback ({}, "x@example.com"));      // no token: ignored
    attempt.handleCallback (callback ("tok-C", "c@example.com"));
    attempt.handleCallback (callback ("tok-D", "d@example.com"));

    ASSERT_EQ (completions.size(), 1u);
    EXPECT_EQ (completions[0].token, "tok-C");
    EXPECT_EQ (completions[0].email, "c@example.com");
    EXPECT_TRUE (service.polledStates.empty());
}

TEST (SignInAttempt, APollAnsweredAfterTheAttemptHasGoneIsDropped)
{
    ScriptedPoller service;
    int completions = 0;
    {
        SignInAttempt attempt ([&] (SignInAttempt::Completion) { ++completions; }, service.poller());
        attempt.setState ("st-3");
        attempt.poll();
    }
    service.answer (confirmed ("tok-E"));
    EXPECT_EQ (completions, 0);
}
