/*
 * Drives the sign-in and account overlay. The constructor builds the children and chooses a view
 * from whether a token is stored, and each view method resets labels, buttons and handlers before
 * calling resized(). startSignIn() bumps attemptId, builds a SignInAttempt and a local callback
 * server, and sends the start request. Every reply returns through a weak reference carrying its
 * id, and acts only while that id is current and attemptWaiting holds. A completed attempt stores
 * the token, fetches credits and shows the account view. Signing out clears the account state and
 * its file, then hands control to onSignedOut.
 */
#include "editor/AccountLoginDialog.h"

#include "cloud/AccountFileLock.h"
#include "cloud/AccountState.h"
#include "cloud/OpenExternalUrl.h"
#include "cloud/ServiceConfig.h"
#include "editor/QX1LookAndFeel.h"

const juce::Colour AccountLoginDialog::lightText (0xffe4ebf2);
const juce::Colour AccountLoginDialog::greyText (0xff8e97a3);
const juce::Colour AccountLoginDialog::accentBlue (0xff5db9ff);
const juce::Colour AccountLoginDialog::errorRed (0xffe63946);
const juce::Colour AccountLoginDialog::cardFill (0xff1c1f25);

namespace
{
// getCardBounds picks one of these pairs from accountView; resized() lays out its rows and buttons
// inside the chosen card.
constexpr int signInCardWidth = 460, signInCardHeight = 210;
constexpr int accountCardWidth = 320, accountCardHeight = 118;
} // namespace

AccountLoginDialog::AccountLoginDialog (AccountState& account)
    : accountState (account)
{
    // paint() fills the whole area with translucent black, so the editor beneath must still be
    // drawn.
    setOpaque (false);

    for (auto* label : { &titleLabel, &descriptionLabel, &statusLabel })
        addAndMakeVisible (*label);
    for (auto* button : { &primaryButton, &secondaryButton, &closeButton })
        addAndMakeVisible (*button);

    // The sign-in address for opening by hand: selectable text that cannot be edited, and a button
    // that copies it. Hidden until a browser fails to open.
    addressBox.setReadOnly (true);
    addressBox.setMultiLine (false);
    addressBox.setCaretVisible (false);
    addressBox.setSelectAllWhenFocused (true);
    addressBox.setPopupMenuEnabled (true);
    addressBox.setFont (makeRegularFont (10.5f));
    addressBox.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff0b0d11));
    addressBox.setColour (juce::TextEditor::textColourId, lightText);
    addressBox.setColour (juce::TextEditor::outlineColourId, greyText.withAlpha (0.5f));
    addressBox.setColour (juce::TextEditor::focusedOutlineColourId, accentBlue);
    // Added hidden: showAddress() makes it visible only for a non-empty address.
    addChildComponent (addressBox);

    copyButton.setButtonText ("Copy");
    copyButton.onClick = [this] { juce::SystemClipboard::copyTextToClipboard (addressBox.getText()); };
    addChildComponent (copyButton);

    closeButton.setButtonText ("Close");
    closeButton.onClick = [this]
    {
        if (onClose != nullptr)
        {
            // Calling onClose destroys this dialog and the member that holds it, so a local copy
            // is called and nothing of the dialog is touched afterwards.
            auto close = onClose;   // deletes this dialog
            close();
        }
    };

    // A stored token means the user is already signed in.
    if (accountState.token.isEmpty())
        showSignInView();
    else
        refreshAccountView();
}

AccountLoginDialog::~AccountLoginDialog()
{
    // The timer stops first so that no tick polls during teardown; then the callback server is
    // shut down.
    stopTimer();
    stopLoginServer();
    // Clearing the weak references here turns every pending reply into a no-op before the members
    // are destroyed.
    masterReference.clear();
}

//==============================================================================
void AccountLoginDialog::showSignInView()
{
    // resized() and getCardBounds() read this flag, so it must be set before resized() is called
    // below.
    accountView = false;

    titleLabel.setText ("Sign in to VORN AUDIO", juce::dontSendNotification);
    titleLabel.setFont (makeBoldFont (15.0f));
    titleLabel.setColour (juce::Label::textColourId, lightText);

    descriptionLabel.setText ("Sign in to use VE-1's AI Generate / Refine.\nFree accounts include 30 starter credits.",
                              juce::dontSendNotification);
    descriptionLabel.setFont (makeRegularFont (10.5f));
    descriptionLabel.setColour (juce::Label::textColourId, greyText);
    descriptionLabel.setJustificationType (juce::Justification::topLeft);

    statusLabel.setText ({}, juce::dontSendNotification);
    statusLabel.setFont (makeRegularFont (10.5f));
    statusLabel.setJustificationType (juce::Justification::topLeft);

    primaryButton.setButtonText ("Sign in with VORN AUDIO");
    primaryButton.onClick = [this] { startSignIn(); };
    primaryButton.setEnabled (true);
    primaryButton.setVisible (true);

    secondaryButton.setButtonText ("Retry");
    secondaryButton.onClick = [this] { startSignIn(); };
    secondaryButton.setVisible (false);

    repaint();
    // The layout depends on the view and on whether secondaryButton is visible, so it is redone
    // after both are set.
    resized();
}

void AccountLoginDialog::refreshAccountView()
{
    accountView = true;
    // Entering the account view ends any sign-in still under way: no more waiting, ticks or
    // callbacks.
    attemptWaiting = false;
    stopTimer();
    stopLoginServer();
    addressBox.setVisible (false);
    copyButton.setVisible (false);

    const int balance = accountState.creditBalance.load();
    // A negative balance, such as the -1 stored on sign-out, shows as "--".
    titleLabel.setText ("Credits:  " + (balance < 0 ? juce::String ("--") : juce::String (balance)), juce::dontSendNotification);
    titleLabel.setFont (makeBoldFont (20.0f));
    titleLabel.setColour (juce::Label::textColourId, accentBlue);
    titleLabel.setJustificationType (juce::Justification::centred);

    const bool subscribed = accountState.subscriptionActive.load();
    juce::String plan;
    if (subscribed)
    {
        plan = "Gild Pass active";
        if (accountState.periodEnd.isNotEmpty())
            plan << " - renews " << accountState.periodEnd;
    }
    descriptionLabel.setText (plan, juce::dontSendNotification);
    descriptionLabel.setFont (makeRegularFont (9.5f));
    descriptionLabel.setColour (juce::Label::textColourId, greyText);
    descriptionLabel.setJustificationType (juce::Justification::centred);

    statusLabel.setText ({}, juce::dontSendNotification);
    statusLabel.setFont (makeRegularFont (10.5f));
    statusLabel.setJustificationType (juce::Justification::topLeft);

    primaryButton.setButtonText ("Sign out");
    primaryButton.onClick = [this] { signOut(); };
    primaryButton.setEnabled (true);
    primaryButton.setVisible (true);

    secondaryButton.setButtonText ("Subscribe");
    secondaryButton.onClick = [this] { subscribe(); };
    secondaryButton.setEnabled (true);
    // When the plan is active, only two buttons are laid out; otherwise there are three.
    secondaryButton.setVisible (! subscribed);

    repaint();
    resized();
}

void AccountLoginDialog::setStatus (const juce::String& text, juce::Colour colour)
{
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, colour);
}

void AccountLoginDialog::showAddress (const juce::String& url)
{
    addressBox.setText (url, false);
    // An empty address hides both the box and its Copy button.
    addressBox.setVisible (url.isNotEmpty());
    copyButton.setVisible (url.isNotEmpty());
    resized();
}

void AccountLoginDialog::showFailure (const juce::String& text)
{
    // A failure always hides the address row, including in the invalid-address case of
    // handleLoginStart.
    showAddress ({});
    setStatus (text, errorRed);
    primaryButton.setEnabled (true);
    secondaryButton.setVisible (true);
    resized();
}

void AccountLoginDialog::stopLoginServer()
{
    if (loginServer != nullptr)
    {
        loginServer->stopLoginServer();
        loginServer.reset();
    }
}

//==============================================================================
void AccountLoginDialog::startSignIn()
{
    // A new attempt: whatever the earlier one still has under way is dropped when it answers.
    const int id = ++attemptId;
    // Clearing the flag and the state stops the previous attempt's replies and timer from acting
    // before this attempt's start reply arrives.
    attemptWaiting = false;
    signInState.clear();
    pollSeconds = 0;
    stopTimer();

    primaryButton.setEnabled (false);
    secondaryButton.setVisible (false);
    showAddress ({});
    setStatus ("Opening browser...", greyText);
    resized();

    const juce::WeakReference<AccountLoginDialog> weak (this);

    // The completion handler checks both the id and attemptWaiting, so a token that reaches a
    // replaced or ended attempt is ignored.
    attempt = std::make_unique<SignInAttempt> (
        [weak, id] (SignInAttempt::Completion completion)
        {
            if (auto* d = weak.get(); d != nullptr && d->attemptId == id && d->attemptWaiting)
                d->completeSignIn (completion.token, completion.email);
        },
        [weak, id] (const juce::String& state, std::function<void (QX1AccountClient::LoginPollResult)> deliver)
        {
            QX1AccountClient::pollLogin (state, [weak, id, deliver] (QX1AccountClient::LoginPollResult result)
            {
                // The attempt sees the reply first. If the token completes it, completeSignIn
                // clears attemptWaiting and handleLoginPoll below returns at once. If the token is
                // rejected, isCompleted() stays false and handleLoginPoll reports invalid_token.
                deliver (result);   // the attempt, if it still exists, decides whether this completes it
                if (auto* d = weak.get())
                    d->handleLoginPoll (result, id);
            });
        });

    // Any server from an earlier attempt is stopped before a new one binds.
    stopLoginServer();
    loginServer = std::make_unique<QX1LoginServer> ([weak, id] (QX1LoginServer::Result result)
    {
        if (auto* d = weak.get())
            d->handleCallbackResult (result, id);
    });

    // Without a bound port there is no callback address, so the attempt ends before any request is
    // sent.
    if (! loginServer->bindAndStart (lowestPort, highestPort))
    {
        loginServer.reset();
        showFailure ("Failed to bind local port. Check firewall settings.");
        return;
    }

    // The start request carries the bound port of the callback server.
    QX1AccountClient::startLogin (loginServer->getPort(), [weak, id] (QX1AccountClient::LoginStartResult result)
    {
        if (auto* d = weak.get())
            d->handleLoginStart (result, id);
    });
}

void AccountLoginDialog::handleLoginStart (const QX1AccountClient::LoginStartResult& result, int id)
{
    // Replies to a replaced attempt, or arriving after the account view is shown, are dropped.
    if (id != attemptId || accountView)
        return;

    if (! result.ok)
    {
        showFailure ("Could not contact server: " + result.error);
        return;
    }

    signInState = result.state;
    if (attempt != nullptr)
        attempt->setState (signInState);
    // Waiting starts only here. Until this reply arrives, callbacks and poll results for this
    // attempt are ignored.
    attemptWaiting = true;

    // attemptWaiting stays true and the timer still starts below, so a poll can still complete the
    // sign-in.
    if (! isSafeExternalUrl (result.loginUrl))
    {
        // Not an address this plug-in hands to a browser (nor offers for copying). The service may
        // still see the sign-in completed another way, so polling goes on; the user can retry.
        showFailure ("Could not contact server: invalid_login_url");
    }
    else if (openExternalUrl (result.loginUrl))
    {
        setStatus ("Browser opened. Sign in and return to the plugin.", greyText);
    }
    else
    {
        // The address is fine but no browser started: the user opens it by hand, and the poll
        // completes the sign-in as it would after the browser.
        setStatus (browserFailedText, lightText);
        showAddress (result.loginUrl);
    }

    // Each start reply restarts the time limit from zero.
    pollSeconds = 0;
    startTimer (pollIntervalMs);
}

void AccountLoginDialog::timerCallback()
{
    // With no state there is nothing to poll; only a callback can complete the attempt.
    if (signInState.isEmpty())
    {
        stopTimer();
        return;
    }

    // Each tick adds 2000 / 1000 = 2 seconds. Polls go out on ticks 1 to 299; on tick 300 the
    // count reaches 600, which is not below the limit, and the attempt times out.
    pollSeconds += pollIntervalMs / 1000;

    if (pollSeconds < pollLimitSeconds)
    {
        // The next tick does not wait for this reply.
        if (attempt != nullptr)
            attempt->poll();
        return;
    }

    stopTimer();
    // Clearing the flag makes any reply still in flight do nothing.
    attemptWaiting = false;
    showFailure ("Sign-in timed out. Please retry.");
}

void AccountLoginDialog::handleLoginPoll (const QX1AccountClient::LoginPollResult& result, int id)
{
    // A token completes the attempt through SignInAttempt; here only the failures count, and only those
    // of the attempt still waiting.
    if (id != attemptId || ! attemptWaiting || accountView)
        return;

    // An ok reply that reaches this point with the attempt still open carried a token that
    // SignInAttempt refused.
    if (result.ok)
    {
        // A token that cannot go out in a header was not taken.
        if (attempt != nullptr && ! attempt->isCompleted())
        {
            stopTimer();
            attemptWaiting = false;
            showFailure ("Sign-in failed: invalid_token");
        }
        return;
    }

    // A pending reply, or one with no error text, keeps the attempt waiting until the next tick.
    if (! result.pending && result.error.isNotEmpty())
    {
        stopTimer();
        attemptWaiting = false;
        showFailure ("Sign-in failed: " + result.error);
    }
}

void AccountLoginDialog::handleCallbackResult (const QX1LoginServer::Result& result, int id)
{
    // Only while this attempt waits for its token; a failed or token-less callback changes nothing.
    if (id != attemptId || ! attemptWaiting || accountView || attempt == nullptr)
        return;

    // The attempt decides: it either polls at once or, when there is no state, completes.
    attempt->handleCallback (result);
}

void AccountLoginDialog::completeSignIn (const juce::String& token, const juce::String& email)
{
    // Stops the timer, the callback server and waiting, so no other reply of this attempt acts
    // after the token is taken.
    stopTimer();
    stopLoginServer();
    attemptWaiting = false;

    accountState.token = token;
    accountState.email = email;
    // The token is saved before the credits request, so it stays stored even if that request
    // fails.
    accountState.save();

    // The view switches only when this reply arrives; until then the sign-in view stays up.
    QX1AccountClient::fetchCreditsStatus (token, [weak = juce::WeakReference<AccountLoginDialog> (this)] (QX1AccountClient::CreditsStatusResult result)
    {
        if (auto* d = weak.get())
            d->handleCreditsStatus (result);
    });
}

void AccountLoginDialog::handleCreditsStatus (const QX1AccountClient::CreditsStatusResult& result)
{
    applyCreditsStatus (accountState, result);

    // The editor refreshes its display from the state just applied, before the dialog shows the
    // account view.
    if (onAccountChanged != nullptr)
        onAccountChanged();

    refreshAccountView();
}

//==============================================================================
void AccountLoginDialog::signOut()
{
    // Disabled while the logout request runs, which prevents a second request.
    primaryButton.setEnabled (false);
    setStatus ("Signing out...", greyText);

    QX1AccountClient::logout (accountState.token, [weak = juce::WeakReference<AccountLoginDialog> (this)] (bool reached)
    {
        if (auto* d = weak.get())
            d->handleSignedOut (reached);
    });
}

void AccountLoginDialog::handleSignedOut (bool)
{
    // Whether or not the service heard of it, this computer forgets the account.
    accountState.token.clear();
    accountState.email.clear();
    accountState.periodEnd.clear();
    // -1 is the value that refreshAccountView shows as "--".
    accountState.creditBalance.store (-1);
    accountState.subscriptionActive.store (false);

    const auto file = getAccountFile();
    // A default File means there is no account path, so there is nothing to delete.
    if (file != juce::File())
    {
        // The file is deleted only when the directory lock is obtained within the time-out;
        // otherwise it stays, while the in-memory state is already cleared.
        const AccountFileLock lock (file.getParentDirectory(), AccountState::lockTimeoutMs);
        if (lock.isLocked() && file.existsAsFile())
            file.deleteFile();
    }

    if (onSignedOut != nullptr)
    {
        auto signedOut = onSignedOut;   // deletes this dialog: nothing of it is touched afterwards
        signedOut();
    }
}

void AccountLoginDialog::subscribe()
{
    // When the top-up address is empty or cannot be opened, the plan page is used.
    if (! openExternalUrl (accountState.topUpUrl))
        openExternalUrl (getPlanPageUrl());
}

//==============================================================================
juce::Rectangle<int> AccountLoginDialog::getCardBounds() const noexcept
{
    const int w = accountView ? accountCardWidth : signInCardWidth;
    const int h = accountView ? accountCardHeight : signInCardHeight;
    // Centred in the dialog; for example, a 600 x 400 dialog in the sign-in view gives x = (600 -
    // 460) / 2 = 70 and y = (400 - 210) / 2 = 95.
    return { (getWidth() - w) / 2, (getHeight() - h) / 2, w, h };
}

void AccountLoginDialog::paint (juce::Graphics& g)
{
    // The translucent black fill dims the editor around the card.
    g.fillAll (juce::Colour (0x8c000000));

    const auto card = getCardBounds().toFloat();
    g.setColour (cardFill);
    g.fillRoundedRectangle (card, 8.0f);

    g.setColour (accentBlue);
    // The outline is inset by half a pixel so the stroke stays inside the filled card; jmax keeps
    // the size from going negative.
    g.drawRoundedRectangle (card.getX() + 0.5f, card.getY() + 0.5f,
                            juce::jmax (0.0f, card.getWidth() - 1.0f), juce::jmax (0.0f, card.getHeight() - 1.0f),
                            8.0f, 1.5f);
}

void AccountLoginDialog::resized()
{
    const auto card = getCardBounds();
    auto inner = card.reduced (16);

    // In the sign-in view the labels and the address row are stacked from the top, and the buttons
    // fill a bottom row from the right.
    if (! accountView)
    {
        auto column = inner;
        titleLabel.setBounds (column.removeFromTop (22));
        column.removeFromTop (6);
        descriptionLabel.setBounds (column.removeFromTop (38));
        column.removeFromTop (6);
        statusLabel.setBounds (column.removeFromTop (28));
        column.removeFromTop (6);
        auto addressRow = column.removeFromTop (24);
        copyButton.setBounds (addressRow.removeFromRight (60));
        addressRow.removeFromRight (6);
        addressBox.setBounds (addressRow);

        auto row = inner.removeFromBottom (28);
        closeButton.setBounds (row.removeFromRight (72));
        row.removeFromRight (6);
        if (secondaryButton.isVisible())
        {
            secondaryButton.setBounds (row.removeFromRight (80));
            row.removeFromRight (6);
        }
        // The primary button takes up to 170 pixels, or whatever is left of the row if that is
        // less.
        primaryButton.setBounds (row.removeFromRight (juce::jmin (170, row.getWidth())));
        return;
    }

    titleLabel.setBounds (inner.getX(), inner.getY(), inner.getWidth(), 36);
    descriptionLabel.setBounds (inner.getX(), inner.getY() + 40, inner.getWidth(), 16);
    // Zero bounds hide the status line in the account view.
    statusLabel.setBounds (0, 0, 0, 0);

    juce::Array<juce::Button*> buttons { &primaryButton };
    if (secondaryButton.isVisible())
        buttons.add (&secondaryButton);
    buttons.add (&closeButton);

    const int n = buttons.size();
    // Buttons are 82 wide with a 6 gap, so the total width is n * 88 - 6. With three buttons that
    // is 258 in an inner width of 288, so x starts 15 pixels in.
    int x = inner.getX() + (inner.getWidth() - (n * 88 - 6)) / 2;
    // With a card height of 118, y = inner top + 58. The 28-pixel buttons then end exactly at the
    // inner bottom, 16 pixels above the card edge.
    const int y = inner.getY() + 40 + (card.getHeight() - 100);
    for (auto* b : buttons)
    {
        b->setBounds (x, y, 82, 28);
        x += 88;
    }
}
