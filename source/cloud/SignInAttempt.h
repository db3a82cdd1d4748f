#pragma once

#include "QX1AccountClient.h"
#include "QX1LoginServer.h"

#include <functional>

/**
    One browser sign-in, from the service's start reply to the token: the rules that decide when it has
    completed, apart from any window.

    The service's poll is the only proof. A browser callback to the local server is a hint (any local
    process or web page can post to 127.0.0.1): it makes the attempt poll at once, and the attempt
    completes only with the token that a poll returns. The callback's e-mail is kept only when the
    callback's token equals the polled one. When the service gave no state there is nothing to poll,
    and a callback with a token completes the attempt, once. A token completes an attempt only when it
    is made of the bearer-token alphabet.

    Runs on the message thread. Poll results reach the attempt through a weak reference, so one that
    arrives after the attempt has gone is dropped.
*/
class SignInAttempt
{
public:
    struct Completion
    {
        juce::String token;
        juce::String email;
    };

    /** Sends one poll for the state; the result callback runs on the message thread. */
    using Poller = std::function<void (const juce::String& state, std::function<void (QX1AccountClient::LoginPollResult)>)>;

    /** onCompleted runs once, when the attempt completes. poller: QX1AccountClient::pollLogin by default. */
    explicit SignInAttempt (std::function<void (Completion)> onCompleted, Poller poller = {});
    ~SignInAttempt();

    /** The state from the service's start reply (may be empty). */
    void setState (const juce::String& newState) { state = newState; }
    const juce::String& getState() const noexcept { return state; }

    /** The regular poll (the dialog's timer). Does nothing without a state or once completed. */
    void poll();

    /** A result of the local callback server. */
    void handleCallback (const QX1LoginServer::Result& callback);

    /** A poll result (normally delivered by poll() itself). */
    void handlePollResult (const QX1AccountClient::LoginPollResult& result);

    bool isCompleted() const noexcept { return completed; }

    /** The last poll error, empty when none. */
    const juce::String& getLastPollError() const noexcept { return lastPollError; }

private:
    void complete (const juce::String& token, const juce::String& email);

    std::function<void (Completion)> onCompleted;
    Poller poller;
    juce::String state;
    juce::String callbackToken, callbackEmail;
    juce::String lastPollError;
    bool completed = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SignInAttempt)
    JUCE_DECLARE_NON_COPYABLE (SignInAttempt)
};
