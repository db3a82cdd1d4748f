#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/**
    The user's vendor account as last known: the sign-in token and e-mail, the credit figures the
    service reported, the subscription and the address of the top-up page. The processor owns one;
    every writer runs on the message thread. The numbers are atomics so that another thread reads
    whole values; the texts are replaced whole. Request threads get a copy of the token when they
    are created and never read this record.
*/
struct AccountState
{
    static constexpr int defaultGenerateCost = 5;
    static constexpr int defaultRefineCost = 2;

    AccountState();

    juce::String token;                       // bearer token; empty = signed out
    juce::String email;
    juce::String periodEnd;                   // end of the subscription period, as the service sends it
    juce::String topUpUrl;                    // where credits or a plan are bought (the plan page by default)
    std::atomic<int> creditBalance { -1 };    // -1 = no balance reported yet
    std::atomic<bool> subscriptionActive { false };
    std::atomic<int> generateCost { defaultGenerateCost };
    std::atomic<int> refineCost { defaultRefineCost };

    JUCE_DECLARE_NON_COPYABLE (AccountState)
};
