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

    //==============================================================================
    // The account file (getAccountFile), shared by every plug-in instance and host of this user and
    // guarded by AccountFileLock. The token and the e-mail are stored enciphered for this computer.

    /** How long load and save wait for the account file's lock before they give up. */
    static constexpr int lockTimeoutMs = 1500;

    /**
        Replaces the fields by the file's values (absent ones by their defaults; costs only when above
        0). A stored token that does not decipher to the bearer-token alphabet counts as signed out.
        False, changing nothing, when the lock could not be had or the file is missing or not an
        account file.
    */
    bool load();

    /**
        What load() does with the file's bytes once it holds the lock: the same rules, from memory. False,
        changing nothing, when the bytes are not an account file (too large, not UTF-8, not the account
        document).
    */
    bool loadFromBytes (const void* data, size_t size);

    /**
        The account file's bytes as the framework's XML reader reads them, when they pass the guard in
        front of it (no larger than the file can be, and SafeXml::isPlainDocument); nothing otherwise.
        loadFromBytes reads the file's document through this.
    */
    static std::unique_ptr<juce::XmlElement> readDocument (const void* data, size_t size);

    /** Writes the file (owner-only on Linux and macOS). False when the lock could not be had or the write failed. */
    bool save() const;

    /** The text that save() writes. */
    juce::String toFileText() const;

    /** Replaces the period end and saves. */
    void setPeriodEnd (const juce::String& newPeriodEnd);

    /** Replaces the top-up address; does not save. */
    void setTopUpUrl (const juce::String& newTopUpUrl);

    JUCE_DECLARE_NON_COPYABLE (AccountState)
};

/** "VE-1.account" in the "VORN AUDIO" folder of the user's application-data folder; empty without one. */
juce::File getAccountFile();
