#pragma once

#include "cloud/QX1AccountClient.h"
#include "cloud/QX1LoginServer.h"
#include "cloud/SignInAttempt.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

struct AccountState;

/**
    The overlay through which the user signs in, sees the credit balance and plan, subscribes and signs
    out. It covers the whole editor, dims it and shows a card in one of two views: sign-in (no token
    stored) or account.

    A sign-in runs two roads at once: the browser, opened on the address of the service's start reply,
    may call back to the local callback server, and the dialog polls the service every 2 s for up to
    600 s. The service's poll is the proof: a callback only makes the attempt poll at once (see
    SignInAttempt), except when the service gave no state to poll with. Each attempt has an id that its
    requests carry back; results of an earlier attempt are dropped. Every result reaches the dialog
    through a weak reference and does nothing once it has gone.
*/
class AccountLoginDialog : public juce::Component,
                           private juce::Timer
{
public:
    explicit AccountLoginDialog (AccountState& account);
    ~AccountLoginDialog() override;

    /** Set by the editor: refresh its credits display. */
    std::function<void()> onAccountChanged;
    /** Set by the editor: refresh the credits display, then delete the dialog. */
    std::function<void()> onSignedOut;
    /** Set by the editor: delete the dialog. */
    std::function<void()> onClose;

    static constexpr int pollIntervalMs = 2000;
    static constexpr int pollLimitSeconds = 600;

    //==============================================================================
    /** "Sign in with VORN AUDIO" and "Retry": a new attempt (callback server, start request). */
    void startSignIn();
    /** Stores a token that a sign-in delivered, then asks for the credits status. */
    void completeSignIn (const juce::String& token, const juce::String& email);
    /** Shows or refreshes the account view from the account state. */
    void refreshAccountView();
    /** "Sign out". */
    void signOut();
    /** "Subscribe": the top-up address, or the plan page when that is empty or refused. */
    void subscribe();

    /** The poll timer's tick (every 2 s while a sign-in is pending). */
    void timerCallback() override;

    //==============================================================================
    // Results, on the message thread. Those of a sign-in carry the id of their attempt.
    void handleLoginStart (const QX1AccountClient::LoginStartResult& result, int attemptId);
    void handleLoginPoll (const QX1AccountClient::LoginPollResult& result, int attemptId);
    void handleCallbackResult (const QX1LoginServer::Result& result, int attemptId);
    void handleCreditsStatus (const QX1AccountClient::CreditsStatusResult& result);
    void handleSignedOut (bool serviceReached);

    //==============================================================================
    /** The card's rectangle for the current view, centred in the dialog. */
    juce::Rectangle<int> getCardBounds() const noexcept;

    bool isAccountView() const noexcept { return accountView; }
    bool isPolling() const noexcept { return isTimerRunning(); }
    int getPollSeconds() const noexcept { return pollSeconds; }
    const juce::String& getSignInState() const noexcept { return signInState; }
    int getCurrentAttemptId() const noexcept { return attemptId; }
    /** The callback server's port while one runs, else 0. */
    int getLoginServerPort() const noexcept { return loginServer != nullptr ? loginServer->getPort() : 0; }

    /** The callback server's port range (tests narrow it). */
    void setLoginPortRange (int lowest, int highest) noexcept { lowestPort = lowest; highestPort = highest; }

    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getDescriptionLabel() noexcept { return descriptionLabel; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::TextButton& getPrimaryButton() noexcept { return primaryButton; }
    juce::TextButton& getSecondaryButton() noexcept { return secondaryButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    /** The sign-in address, read-only and selectable, shown when no browser could be opened for it. */
    juce::TextEditor& getAddressBox() noexcept { return addressBox; }
    /** Puts the shown sign-in address on the clipboard. */
    juce::TextButton& getCopyButton() noexcept { return copyButton; }

    static constexpr const char* browserFailedText = "Could not open the browser. Open this address in your browser to sign in:";

    void paint (juce::Graphics& g) override;
    void resized() override;

    static const juce::Colour lightText, greyText, accentBlue, errorRed, cardFill;

private:
    void showSignInView();
    void setStatus (const juce::String& text, juce::Colour colour);
    /** A failed attempt: the message in red, the sign-in button enabled, "Retry" shown. */
    void showFailure (const juce::String& text);
    /** Shows (or, with an empty address, hides) the address row under the status line. */
    void showAddress (const juce::String& url);
    void stopLoginServer();

    AccountState& accountState;
    bool accountView = false;
    std::unique_ptr<QX1LoginServer> loginServer;
    std::unique_ptr<SignInAttempt> attempt;
    juce::String signInState;
    int pollSeconds = 0;
    int attemptId = 0;
    bool attemptWaiting = false;   // the start reply arrived and no token, failure or time-out has ended the attempt
    int lowestPort = QX1LoginServer::firstPort;
    int highestPort = QX1LoginServer::lastPort;

    juce::Label titleLabel, descriptionLabel, statusLabel;
    juce::TextButton primaryButton, secondaryButton, closeButton;
    juce::TextEditor addressBox;
    juce::TextButton copyButton;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AccountLoginDialog)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountLoginDialog)
};
