// The sign-in and account overlay: both views' texts and bounds relative to the card, and every road of
// a sign-in against a fake service with the real callback server and a recording browser launcher:
// start, polling and its time-out, the callback as a hint the poll must confirm, a start without state,
// attempts that outlive a retry, a browser that does not start, credits after sign-in, sign-out
// offline and "Subscribe".

#include "cloud/AccountState.h"
#include "cloud/OpenExternalUrl.h"
#include "cloud/ServiceConfig.h"
#include "editor/AccountLoginDialog.h"
#include "support/CloudTestSupport.h"
#include "support/EditorHarness.h"
#include "support/FakeVendorService.h"
#include "support/LoginPortRangeLock.h"
#include "support/LoopbackSocket.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
juce::Rectangle<int> relativeToCard (AccountLoginDialog& d, juce::Component& c)
{
    return c.getBounds() - d.getCardBounds().getPosition();
}

struct RecordingLauncher
{
    std::shared_ptr<juce::StringArray> seen = std::make_shared<juce::StringArray>();
    ScopedExternalUrlLauncher scope { [s = seen] (const juce::String& url) { s->add (url); return true; } };
};

class AccountDialogTest : public ::testing::Test
{
protected:
    ScopedLivePlugin live;
    LoginPortRangeLock ports;
    FakeVendorService fake;
    RecordingLauncher browser;
    AccountState account;
    std::unique_ptr<AccountLoginDialog> dialog;
    int accountChanges = 0, signOuts = 0, closes = 0;

    const std::string loginUrl = "https://vorn.test/signin?s=st-1";

    void SetUp() override
    {
        fake.setReply ("/v1/qx1/credits/status", { 200, R"({"status":"ok","balance":42,"has_subscription":false})" });
    }

    void TearDown() override
    {
        dialog.reset();
        pumpMessages (20);
    }

    AccountLoginDialog& open()
    {
        dialog = std::make_unique<AccountLoginDialog> (account);
        dialog->setBounds (0, 0, 1000, 296);
        dialog->onAccountChanged = [this] { ++accountChanges; };
        dialog->onSignedOut = [this] { ++signOuts; dialog.reset(); };
        dialog->onClose = [this] { ++closes; dialog.reset(); };
        return *dialog;
    }

    void scriptStart (const std::string& state, const std::string& url)
    {
        fake.setReply ("/v1/qx1/login/start", { 200, R"({"status":"ok","state":")" + state + R"(","login_url":")" + url + R"("})" });
    }

    /** Opens the dialog and clicks "Sign in with VORN AUDIO"; waits for the start reply. */
    AccountLoginDialog& startSignIn()
    {
        auto& d = open();
        EditorHarness::click (d.getPrimaryButton());
        EXPECT_TRUE (pumpUntil ([&] { return d.getStatusLabel().getText() != "Opening browser..."; }, 8000));
        return d;
    }

    size_t pollCount() const
    {
        size_t n = 0;
        for (const auto& r : fake.requests())
            n += r.path == "/v1/qx1/login/poll" ? 1u : 0u;
        return n;
    }

    /** The browser's call back to the local server. */
    static void callBack (int port, const std::string& body)
    {
        LoopbackClient client;
        ASSERT_TRUE (client.connect (port));
        client.send ("POST /callback HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
                     + std::to_string (body.size()) + "\r\n\r\n" + body);
        client.readUntilClosed (3000);
    }
};
} // namespace

//==============================================================================
TEST_F (AccountDialogTest, SignInViewTextsAndLayout)
{
    auto& d = open();
    EXPECT_FALSE (d.isAccountView());
    EXPECT_EQ (d.getCardBounds(), juce::Rectangle<int> ((1000 - 460) / 2, (296 - 210) / 2, 460, 210));

    EXPECT_EQ (d.getTitleLabel().getText(), "Sign in to VORN AUDIO");
    EXPECT_EQ (d.getDescriptionLabel().getText(), "Sign in to use VE-1's AI Generate / Refine.\nFree accounts include 30 starter credits.");
    EXPECT_EQ (d.getStatusLabel().getText(), "");
    EXPECT_EQ (d.getPrimaryButton().getButtonText(), "Sign in with VORN AUDIO");
    EXPECT_TRUE (d.getPrimaryButton().isEnabled());
    EXPECT_FALSE (d.getSecondaryButton().isVisible());
    EXPECT_EQ (d.getCloseButton().getButtonText(), "Close");
    EXPECT_FLOAT_EQ (d.getTitleLabel().getFont().getHeight(), 15.0f);
    EXPECT_FLOAT_EQ (d.getDescriptionLabel().getFont().getHeight(), 10.5f);
    EXPECT_EQ (d.getTitleLabel().findColour (juce::Label::textColourId), juce::Colour (0xffe4ebf2));
    EXPECT_EQ (d.getDescriptionLabel().findColour (juce::Label::textColourId), juce::Colour (0xff8e97a3));

    EXPECT_EQ (relativeToCard (d, d.getTitleLabel()), juce::Rectangle<int> (16, 16, 428, 22));
    EXPECT_EQ (relativeToCard (d, d.getDescriptionLabel()), juce::Rectangle<int> (16, 44, 428, 38));
    EXPECT_EQ (relativeToCard (d, d.getStatusLabel()), juce::Rectangle<int> (16, 88, 428, 28));
    EXPECT_EQ (relativeToCard (d, d.getCloseButton()), juce::Rectangle<int> (372, 166, 72, 28));
    EXPECT_EQ (relativeToCard (d, d.getPrimaryButton()), juce::Rectangle<int> (196, 166, 170, 28));
    saveSnapshot (paintToImage (d), "account-dialog-sign-in");

    // A failed start shows "Retry" and moves the sign-in button left.
    d.handleLoginStart ({ false, {}, {}, "connect_failed" }, d.getCurrentAttemptId());
    EXPECT_EQ (d.getStatusLabel().getText(), "Could not contact server: connect_failed");
    EXPECT_EQ (d.getStatusLabel().findColour (juce::Label::textColourId), juce::Colour (0xffe63946));
    ASSERT_TRUE (d.getSecondaryButton().isVisible());
    EXPECT_EQ (d.getSecondaryButton().getButtonText(), "Retry");
    EXPECT_EQ (relativeToCard (d, d.getCloseButton()), juce::Rectangle<int> (372, 166, 72, 28));
    EXPECT_EQ (relativeToCard (d, d.getSecondaryButton()), juce::Rectangle<int> (286, 166, 80, 28));
    EXPECT_EQ (relativeToCard (d, d.getPrimaryButton()), juce::Rectangle<int> (110, 166, 170, 28));
}

TEST_F (AccountDialogTest, AccountViewTextsAndButtonRows)
{
    struct Case
    {
        const char* name;
        int balance;
        bool subscribed;
        juce::String periodEnd;
        juce::String title, plan;
        std::vector<int> buttonX;   // relative to the card: Sign out, [Subscribe], Close
    };
    const Case cases[] = {
        { "no balance, no plan", -1, false, {}, "Credits:  --", "", { 31, 119, 207 } },
        { "balance 42", 42, false, "2027-01-31", "Credits:  42", "", { 31, 119, 207 } },
        { "plan without end", 0, true, {}, "Credits:  0", "Gild Pass active", { 75, 163 } },
        { "plan with end", 7, true, "2027-01-31", "Credits:  7", "Gild Pass active - renews 2027-01-31", { 75, 163 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        account.token = "tok";
        account.creditBalance = c.balance;
        account.subscriptionActive = c.subscribed;
        account.periodEnd = c.periodEnd;
        auto& d = open();

        ASSERT_TRUE (d.isAccountView());
        EXPECT_EQ (d.getCardBounds(), juce::Rectangle<int> (340, 89, 320, 118));
        EXPECT_EQ (d.getTitleLabel().getText(), c.title);
        EXPECT_EQ (d.getDescriptionLabel().getText(), c.plan);
        EXPECT_FLOAT_EQ (d.getTitleLabel().getFont().getHeight(), 20.0f);
        EXPECT_EQ (d.getTitleLabel().findColour (juce::Label::textColourId), juce::Colour (0xff5db9ff));
        EXPECT_EQ (d.getPrimaryButton().getButtonText(), "Sign out");
        EXPECT_EQ (d.getSecondaryButton().isVisible(), ! c.subscribed);
        EXPECT_EQ (d.getSecondaryButton().getButtonText(), "Subscribe");
        EXPECT_EQ (relativeToCard (d, d.getTitleLabel()), juce::Rectangle<int> (16, 16, 288, 36));
        EXPECT_EQ (relativeToCard (d, d.getDescriptionLabel()), juce::Rectangle<int> (16, 56, 288, 16));
        EXPECT_TRUE (d.getStatusLabel().getBounds().isEmpty());

        std::vector<juce::Button*> row { &d.getPrimaryButton() };
        if (! c.subscribed)
            row.push_back (&d.getSecondaryButton());
        row.push_back (&d.getCloseButton());
        ASSERT_EQ (row.size(), c.buttonX.size());
        for (size_t i = 0; i < row.size(); ++i)
            EXPECT_EQ (relativeToCard (d, *row[i]), juce::Rectangle<int> (c.buttonX[i], 74, 82, 28)) << i;

        saveSnapshot (paintToImage (d), std::string ("account-dialog-") + (c.subscribed ? "subscribed" : "plain"));
        dialog.reset();
    }
}

//==============================================================================
TEST_F (AccountDialogTest, StartOpensTheSignInPageAndPolls)
{
    scriptStart ("st-1", loginUrl);
    fake.setReply ("/v1/qx1/login/poll", { 200, R"({"status":"pending"})" });
    auto& d = startSignIn();

    EXPECT_EQ (*browser.seen, juce::StringArray { juce::String (loginUrl) });
    EXPECT_EQ (d.getStatusLabel().getText(), "Browser opened. Sign in and return to the plugin.");
    EXPECT_TRUE (d.isPolling());
    EXPECT_EQ (d.getSignInState(), "st-1");
    EXPECT_FALSE (d.getPrimaryButton().isEnabled());

    const auto start = fake.requests().front();
    EXPECT_EQ (start.path, "/v1/qx1/login/start");
    EXPECT_FALSE (start.hasHeader ("Authorization"));
    const auto body = parseJson (start.body);
    EXPECT_EQ ((int) body["callback_port"], d.getLoginServerPort());
    EXPECT_GE (d.getLoginServerPort(), 18300);
    EXPECT_LE (d.getLoginServerPort(), 18400);
    EXPECT_TRUE (body.hasProperty ("hwid"));

    d.timerCallback();
    ASSERT_TRUE (pumpUntil ([&] { return pollCount() == 1; }, 5000));
    const auto poll = fake.requests().back();
    EXPECT_EQ (parseJson (poll.body)["state"].toString(), "st-1");
    EXPECT_FALSE (poll.hasHeader ("Authorization"));
}

TEST_F (AccountDialogTest, ThreeHundredPendingTicksSend299PollsThenTimeOut)
{
    scriptStart ("st-1", loginUrl);
    fake.setReply ("/v1/qx1/login/poll", { 200, R"({"status":"pending"})" });
    auto& d = startSignIn();

    // The test is the poll clock: the time-out counts ticks, and the test ticks far faster than the
    // timer's 2 s (on a slow run the timer may add a tick of its own, which polls as any tick does).
    // Each tick's poll reaches the fake before the next tick: ticks in bursts opened more connections
    // at once than the fake's listen queue holds (5), and on a loaded machine one of them was reset,
    // so that its poll never arrived however long the test waited.
    for (int tick = 1; tick <= 300; ++tick)
    {
        d.timerCallback();
        const auto polls = (size_t) juce::jmin (tick, 299);
        ASSERT_TRUE (pumpUntil ([&] { return pollCount() >= polls; }, 10000))
            << "tick " << tick << ": " << pollCount() << " polls arrived";
    }

    EXPECT_EQ (d.getStatusLabel().getText(), "Sign-in timed out. Please retry.");
    EXPECT_FALSE (d.isPolling());
    EXPECT_TRUE (d.getSecondaryButton().isVisible());
    EXPECT_TRUE (d.getPrimaryButton().isEnabled());

    ASSERT_TRUE (pumpUntil ([&] { return pollCount() >= 299; }, 30000)) << pollCount();
    pumpMessages (300);
    EXPECT_EQ (pollCount(), 299u);
    EXPECT_EQ (d.getStatusLabel().getText(), "Sign-in timed out. Please retry.");

    // "Retry" counts from 0 again.
    EditorHarness::click (d.getSecondaryButton());
    ASSERT_TRUE (pumpUntil ([&] { return d.isPolling(); }, 8000));
    EXPECT_EQ (d.getPollSeconds(), 0);
}

TEST_F (AccountDialogTest, APolledTokenSignsInWithoutEmailThenCreditsShowTheAccount)
{
    scriptStart ("st-1", loginUrl);
    fake.setReply ("/v1/qx1/login/poll", { 200, R"({"status":"ok","token":"poll-tok"})" });
    auto& d = startSignIn();

    d.timerCallback();
    ASSERT_TRUE (pumpUntil ([&] { return d.isAccountView(); }, 8000));
    EXPECT_EQ (account.token, "poll-tok");
    EXPECT_EQ (account.email, "");
    EXPECT_EQ (account.creditBalance.load(), 42);
    EXPECT_EQ (d.getTitleLabel().getText(), "Credits:  42");
    EXPECT_EQ (accountChanges, 1);
    EXPECT_FALSE (d.isPolling());
    EXPECT_EQ (d.getLoginServerPort(), 0);

    const auto credits = fake.requests().back();
    EXPECT_EQ (credits.path, "/v1/qx1/credits/status");
    EXPECT_EQ (credits.header ("Authorization"), "Bearer poll-tok");

    AccountState reloaded;
    ASSERT_TRUE (reloaded.load());
    EXPECT_EQ (reloaded.token, "poll-tok");
}

TEST_F (AccountDialogTest, ACallbackIsOnlyAHintThatThePollMustConfirm)
{
    scriptStart ("st-1", loginUrl);
    fake.setReply ("/v1/qx1/login/poll", { 200, R"({"status":"pending"})" });
    auto& d = startSignIn();
    const int port = d.getLoginServerPort();

    // Anything on this computer can post to the callback server: a token the service does not confirm is not taken.
    callBack (port, R"({"token":"forged","user_email":"x@evil.example"})");
    ASSERT_TRUE (pumpUntil ([&] { return pollCount() == 1; }, 5000));
    pumpMessages (300);
    EXPECT_FALSE (d.isAccountView());
    EXPECT_TRUE (account.token.isEmpty());
    EXPECT_TRUE (d.isPolling());

    // The real one: the next poll returns the same token, and the callback's e-mail is kept.
    fake.setReply ("/v1/qx1/login/poll", { 200, R"({"status":"ok","token":"cb-tok"})" });
    d.handleCallbackResult ({ true, "cb-tok", "user@vorn.test", {} }, d.getCurrentAttemptId());
    ASSERT_TRUE (pumpUntil ([&] { return d.isAccountView(); }, 8000));
    EXPECT_EQ (account.token, "cb-tok");
    EXPECT_EQ (account.email, "user@vorn.test");
}

TEST_F (AccountDialogTest, WithoutStateTheFirstTickStopsAndTheCallbackCompletesOnce)
{
    scriptStart ("", loginUrl);
    auto& d = startSignIn();
    ASSERT_TRUE (d.isPolling());
    EXPECT_EQ (*browser.seen, juce::StringArray { juce::String (loginUrl) });

    d.timerCallback();
    EXPECT_FALSE (d.isPolling());
    EXPECT_EQ (d.getStatusLabel().getText(), "Browser opened. Sign in and return to the plugin.");
    pumpMessages (200);
    EXPECT_EQ (pollCount(), 0u);

    callBack (d.getLoginServerPort(), R"({"token":"cb-tok","user_email":"user@vorn.test"})");
    ASSERT_TRUE (pumpUntil ([&] { return d.isAccountView(); }, 8000));
    EXPECT_EQ (account.token, "cb-tok");
    EXPECT_EQ (account.email, "user@vorn.test");

    // A second delivery of that attempt changes nothing.
    d.handleCallbackResult ({ true, "other", "o@vorn.test", {} }, d.getCurrentAttemptId());
    pumpMessages (100);
    EXPECT_EQ (account.token, "cb-tok");
}

TEST_F (AccountDialogTest, ResultsOfAnEarlierAttemptAreIgnored)
{
    scriptStart ("st-1", loginUrl);
    fake.setReply ("/v1/qx1/login/poll", { 200, R"({"status":"pending"})" });
    auto& d = startSignIn();
    const int first = d.getCurrentAttemptId();

    d.handleLoginStart ({ false, {}, {}, "x" }, first);   // a failure ends the attempt: "Retry"
    EditorHarness::click (d.getSecondaryButton());
    ASSERT_TRUE (pumpUntil ([&] { return d.isPolling(); }, 8000));
    ASSERT_NE (d.getCurrentAttemptId(), first);
    const auto status = d.getStatusLabel().getText();

    d.handleLoginPoll ({ false, false, {}, "expired" }, first);
    d.handleLoginStart ({ false, {}, {}, "late" }, first);
    d.handleCallbackResult ({ true, "old-tok", "o@vorn.test", {} }, first);
    pumpMessages (200);
    EXPECT_EQ (d.getStatusLabel().getText(), status);
    EXPECT_TRUE (d.isPolling());
    EXPECT_TRUE (account.token.isEmpty());

    // An error of the current attempt ends it.
    d.handleLoginPoll ({ false, false, {}, "expired" }, d.getCurrentAttemptId());
    EXPECT_EQ (d.getStatusLabel().getText(), "Sign-in failed: expired");
    EXPECT_FALSE (d.isPolling());
}

TEST_F (AccountDialogTest, ARefusedSignInAddressIsNotOpenedAndPollingGoesOn)
{
    for (const auto& url : { std::string ("https://vendor.example/x\\\"; touch f; \\\""), std::string ("http://vorn.test/login"), std::string ("") })
    {
        SCOPED_TRACE (url);
        scriptStart ("st-1", url);
        auto& d = startSignIn();
        EXPECT_TRUE (browser.seen->isEmpty());
        EXPECT_EQ (d.getStatusLabel().getText(), "Could not contact server: invalid_login_url");
        EXPECT_FALSE (d.getAddressBox().isVisible());   // nor offered for opening by hand
        EXPECT_TRUE (d.isPolling());
        EXPECT_TRUE (d.getSecondaryButton().isVisible());
        dialog.reset();
    }
}

TEST_F (AccountDialogTest, ABrowserThatFailsToStartLeavesTheAddressToOpenByHandAndThePollCompletes)
{
    // A good address, but no browser starts.
    auto tried = std::make_shared<juce::StringArray>();
    const ScopedExternalUrlLauncher failing ([tried] (const juce::String& url) { tried->add (url); return false; });
    scriptStart ("st-1", loginUrl);
    fake.setReply ("/v1/qx1/login/poll", { 200, R"({"status":"pending"})" });
    auto& d = startSignIn();

    EXPECT_EQ (*tried, juce::StringArray { juce::String (loginUrl) });
    EXPECT_EQ (d.getStatusLabel().getText(), juce::String (AccountLoginDialog::browserFailedText));
    EXPECT_NE (d.getStatusLabel().findColour (juce::Label::textColourId), AccountLoginDialog::errorRed);
    EXPECT_TRUE (d.isPolling());
    EXPECT_FALSE (d.getPrimaryButton().isEnabled());   // the attempt is still under way
    EXPECT_FALSE (d.getSecondaryButton().isVisible());

    // The address in full, selectable but not editable, in the card between the status line and the buttons.
    auto& box = d.getAddressBox();
    ASSERT_TRUE (box.isVisible());
    EXPECT_EQ (box.getText(), juce::String (loginUrl));
    EXPECT_TRUE (box.isReadOnly());
    EXPECT_TRUE (d.getCopyButton().isVisible());
    EXPECT_EQ (relativeToCard (d, box), juce::Rectangle<int> (16, 122, 362, 24));
    EXPECT_EQ (relativeToCard (d, d.getCopyButton()), juce::Rectangle<int> (384, 122, 60, 24));
    saveSnapshot (paintToImage (d), "account-dialog-browser-failed");

    juce::SystemClipboard::copyTextToClipboard ("probe");
    if (juce::SystemClipboard::getTextFromClipboard() == "probe")
    {
        EditorHarness::click (d.getCopyButton());
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), juce::String (loginUrl));
    }

    // Signed in by hand in some browser: the next poll brings the token.
    d.timerCallback();
    ASSERT_TRUE (pumpUntil ([&] { return pollCount() == 1; }, 5000));
    fake.setReply ("/v1/qx1/login/poll", { 200, R"({"status":"ok","token":"hand-tok"})" });
    d.timerCallback();
    ASSERT_TRUE (pumpUntil ([&] { return d.isAccountView(); }, 8000));
    EXPECT_EQ (account.token, "hand-tok");
    EXPECT_FALSE (box.isVisible());
    EXPECT_FALSE (d.getCopyButton().isVisible());
}

TEST_F (AccountDialogTest, NoFreePortMeansNoRequest)
{
    juce::StreamingSocket taken;
    ASSERT_TRUE (taken.createListener (0, "127.0.0.1"));
    auto& d = open();
    d.setLoginPortRange (taken.getBoundPort(), taken.getBoundPort());
    EditorHarness::click (d.getPrimaryButton());

    EXPECT_EQ (d.getStatusLabel().getText(), "Failed to bind local port. Check firewall settings.");
    EXPECT_TRUE (d.getPrimaryButton().isEnabled());
    EXPECT_TRUE (d.getSecondaryButton().isVisible());
    pumpMessages (200);
    EXPECT_EQ (fake.requestCount(), 0u);
}

TEST_F (AccountDialogTest, SignOutOfflineClearsTheAccountAndDeletesItsFile)
{
    account.token = "tok";
    account.email = "user@vorn.test";
    account.periodEnd = "2027-01-31";
    account.creditBalance = 12;
    account.subscriptionActive = true;
    account.topUpUrl = "https://vorn.test/topup";
    ASSERT_TRUE (account.save());
    ASSERT_TRUE (getAccountFile().existsAsFile());

    ASSERT_TRUE (setServiceBaseUrlForTests ("http://127.0.0.1:" + juce::String (FakeVendorService::unusedLoopbackPort())));
    auto& d = open();
    EditorHarness::click (d.getPrimaryButton());
    ASSERT_TRUE (pumpUntil ([&] { return signOuts == 1; }, 8000));

    EXPECT_TRUE (dialog == nullptr);
    EXPECT_TRUE (account.token.isEmpty());
    EXPECT_TRUE (account.email.isEmpty());
    EXPECT_TRUE (account.periodEnd.isEmpty());
    EXPECT_EQ (account.creditBalance.load(), -1);
    EXPECT_FALSE (account.subscriptionActive.load());
    EXPECT_EQ (account.topUpUrl, "https://vorn.test/topup");
    EXPECT_FALSE (getAccountFile().existsAsFile());
    ASSERT_TRUE (setServiceBaseUrlForTests (fake.baseUrl()));
}

TEST_F (AccountDialogTest, SubscribeOpensTheTopUpAddressOrElseThePlanPage)
{
    const std::pair<juce::String, juce::String> cases[] = {
        { "https://vorn.test/topup?plan=gild", "https://vorn.test/topup?plan=gild" },
        { "", getPlanPageUrl() },
        { "http://vorn.test/topup", getPlanPageUrl() },
        { "https://vorn.test/$(touch f)", getPlanPageUrl() },
    };

    for (const auto& [topUp, opened] : cases)
    {
        SCOPED_TRACE (topUp);
        account.token = "tok";
        account.topUpUrl = topUp;
        browser.seen->clear();
        auto& d = open();
        ASSERT_TRUE (d.getSecondaryButton().isVisible());
        EditorHarness::click (d.getSecondaryButton());
        EXPECT_EQ (*browser.seen, juce::StringArray { opened });
        dialog.reset();
    }
}

//==============================================================================
TEST (AccountDialogInEditor, OfferedAfterOpeningOnlyWithoutAToken)
{
    // Signed out: no account stored by an earlier test of this process.
    getAccountFile().deleteFile();
    {
        // Taken before the editor exists: its delay starts somewhere inside its construction, which a
        // sanitizer build on a loaded machine can stretch to hundreds of milliseconds.
        const auto opened = juce::Time::getMillisecondCounterHiRes();
        EditorHarness h;
        EXPECT_EQ (h.editor().getAccountDialog(), nullptr);
        // Not before the delay; then within a generous margin (a sanitizer build runs slowly). The
        // start-up job runs in this pump and may hold it past the delay on a loaded machine: the
        // "not yet" is only checked when the pump ended before the delay.
        pumpMessages (TonvikAudioProcessorEditor::signInOfferDelayMs - 200);
        if (juce::Time::getMillisecondCounterHiRes() - opened < TonvikAudioProcessorEditor::signInOfferDelayMs - 20)
        {
            EXPECT_EQ (h.editor().getAccountDialog(), nullptr);
        }
        EXPECT_TRUE (pumpUntil ([&] { return h.editor().getAccountDialog() != nullptr; }, 5000));
        auto* d = h.editor().getAccountDialog();
        ASSERT_NE (d, nullptr);
        EXPECT_EQ (d->getBounds(), h.editor().getLocalBounds());
        EXPECT_EQ (d->getParentComponent(), &h.editor());
        EXPECT_FALSE (d->isAccountView());

        // The header's badge does not open a second one.
        h.editor().showAccountDialog();
        EXPECT_EQ (h.editor().getAccountDialog(), d);

        EditorHarness::click (d->getCloseButton());
        EXPECT_EQ (h.editor().getAccountDialog(), nullptr);
    }
    {
        EditorHarness h;
        h.processor().accountState.token = "tok";
        pumpMessages (TonvikAudioProcessorEditor::signInOfferDelayMs + 300);
        EXPECT_EQ (h.editor().getAccountDialog(), nullptr);
    }
}

TEST (AccountDialogInEditor, CreditsAfterSignInReachTheHeaderAndSignOutClosesTheDialog)
{
    ScopedLivePlugin live;
    LoginPortRangeLock ports;
    FakeVendorService fake;
    RecordingLauncher browser;
    fake.setReply ("/v1/qx1/login/start", { 200, R"({"status":"ok","state":"st-1","login_url":"https://vorn.test/s"})" });
    fake.setReply ("/v1/qx1/login/poll", { 200, R"({"status":"ok","token":"tok-1"})" });
    fake.setReply ("/v1/qx1/credits/status", { 200, R"({"status":"ok","balance":42})" });
    fake.setReply ("/v1/qx1/logout", { 200, R"({"status":"ok"})" });

    EditorHarness h;
    auto& e = h.editor();
    e.showAccountDialog();
    auto* d = e.getAccountDialog();
    ASSERT_NE (d, nullptr);
    EditorHarness::click (d->getPrimaryButton());
    ASSERT_TRUE (pumpUntil ([&] { return d->isPolling(); }, 8000));
    d->timerCallback();
    ASSERT_TRUE (pumpUntil ([&] { return d->isAccountView(); }, 8000));
    EXPECT_EQ (EditorTestAccess::header (e).creditBalance, 42);

    // The editor offers sign-in a moment after it opened while signed out: right after this dialog has
    // closed on sign-out, the offer may open a new one. The one that signed out is the one that goes.
    const juce::Component::SafePointer<AccountLoginDialog> signingOut (d);
    EditorHarness::click (d->getPrimaryButton());
    ASSERT_TRUE (pumpUntil ([&] { return signingOut == nullptr; }, 8000)) << "the dialog stayed open after signing out";
    if (auto* offered = e.getAccountDialog())
    {
        EXPECT_FALSE (offered->isAccountView());   // the sign-in offer, not the account signed out of
    }
    EXPECT_EQ (EditorTestAccess::header (e).creditBalance, -1);
    EXPECT_TRUE (h.processor().accountState.token.isEmpty());
}

TEST (AccountDialogInEditor, ClosingTheEditorWhileSigningInIsSafe)
{
    ScopedLivePlugin live;
    LoginPortRangeLock ports;
    FakeVendorService fake;
    RecordingLauncher browser;
    ScriptedReply slow { 200, R"({"status":"ok","state":"st-1","login_url":"https://vorn.test/s"})" };
    slow.delayMs = 300;
    fake.setReply ("/v1/qx1/login/start", slow);

    EditorHarness h;
    h.editor().showAccountDialog();
    EditorHarness::click (h.editor().getAccountDialog()->getPrimaryButton());
    ASSERT_TRUE (fake.waitForRequests (1));
    h.closeEditor();
    pumpMessages (600);   // the start reply arrives and finds no dialog
    EXPECT_TRUE (browser.seen->isEmpty());
}
