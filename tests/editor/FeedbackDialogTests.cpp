// The feedback window alone (layout, the Send button's rules, the category keys, presses inside it)
// and in the real editor: opening once, closing by a press elsewhere unless a list is open, dragging by
// its top strip, and the reports against a fake service with their banners.

#include "cloud/AccountState.h"
#include "cloud/FeedbackClient.h"
#include "editor/FeedbackDialog.h"
#include "support/CloudTestSupport.h"
#include "support/DesktopWindowsLock.h"
#include "support/EditorHarness.h"
#include "support/FakeVendorService.h"
#include "support/HostedEditorWindow.h"
#include "editor/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
/** Types text at the caret and lets the text editor's change message run. */
void typeInto (juce::TextEditor& editor, const juce::String& text)
{
    editor.insertTextAtCaret (text);
    pumpMessages (10);
}

void replaceText (juce::TextEditor& editor, const juce::String& text)
{
    editor.setText (text, true);
    pumpMessages (10);
}

#define REQUIRE_DESKTOP_WINDOWS() \
    if (! desktopWindowsAllowed()) \
        GTEST_SKIP() << "needs a display with a window manager (scripts/test.sh provides one)"

struct SentReport
{
    juce::String category, message;
    int count = 0;
};
} // namespace

//==============================================================================
TEST (FeedbackDialog, LayoutAt440By360)
{
    FeedbackDialog d;
    ASSERT_EQ (d.getBounds(), juce::Rectangle<int> (0, 0, 440, 360));

    EXPECT_EQ (d.getCategoryLabel().getBounds(), juce::Rectangle<int> (14, 46, 70, 28));
    EXPECT_EQ (d.getCategoryBox().getBounds(), juce::Rectangle<int> (84, 46, 342, 28));
    EXPECT_EQ (d.getMessageEditor().getBounds(), juce::Rectangle<int> (14, 82, 412, 190));
    EXPECT_EQ (d.getNoteArea(), juce::Rectangle<int> (14, 280, 412, 28));
    EXPECT_EQ (d.getCancelButton().getBounds(), juce::Rectangle<int> (258, 316, 80, 30));
    EXPECT_EQ (d.getSendButton().getBounds(), juce::Rectangle<int> (346, 316, 80, 30));

    saveSnapshot (paintToImage (d), "feedback-dialog");
}

TEST (FeedbackDialog, OpensWithFeatureRequestAndSendDisabled)
{
    FeedbackDialog d;
    EXPECT_EQ (d.getCategoryLabel().getText(), "Category");
    EXPECT_EQ (d.getCategoryBox().getNumItems(), 3);
    EXPECT_EQ (d.getCategoryBox().getSelectedId(), 1);
    EXPECT_EQ (d.getCategoryBox().getText(), "Feature request");
    EXPECT_EQ (d.getCategoryBox().getItemText (1), "Bug report");
    EXPECT_EQ (d.getCategoryBox().getItemText (2), "Other");
    EXPECT_FALSE (d.getSendButton().isEnabled());
    EXPECT_EQ (d.getSendButton().getButtonText(), "Send");
    EXPECT_EQ (d.getCancelButton().getButtonText(), "Cancel");
    EXPECT_EQ (d.getMessageEditor().getTextToShowWhenEmpty(), "Tell us your feedback or describe a bug (max 4000 chars)");
    EXPECT_TRUE (d.getMessageEditor().isMultiLine());
    EXPECT_TRUE (d.getMessageEditor().getReturnKeyStartsNewLine());
}

TEST (FeedbackDialog, SendIsEnabledExactlyWhileTheTrimmedTextIsNotEmpty)
{
    FeedbackDialog d;
    auto& text = d.getMessageEditor();

    typeInto (text, " ");
    EXPECT_FALSE (d.getSendButton().isEnabled());
    typeInto (text, "\n\t ");
    EXPECT_FALSE (d.getSendButton().isEnabled());
    typeInto (text, "a");
    EXPECT_TRUE (d.getSendButton().isEnabled());
    replaceText (text, "   ");
    EXPECT_FALSE (d.getSendButton().isEnabled());
}

TEST (FeedbackDialog, TextStopsAt4000Characters)
{
    FeedbackDialog d;
    typeInto (d.getMessageEditor(), juce::String::repeatedString ("x", 4100));
    EXPECT_EQ (d.getMessageEditor().getTotalNumChars(), 4000);
}

TEST (FeedbackDialog, SendGivesTheTrimmedTextWithItsCategoryThenWaits)
{
    FeedbackDialog d;
    SentReport sent;
    int closes = 0;
    d.onSend = [&] (const juce::String& c, const juce::String& m) { sent = { c, m, sent.count + 1 }; };
    d.onClose = [&] { ++closes; };

    typeInto (d.getMessageEditor(), " \n word \n");
    ASSERT_TRUE (d.getSendButton().isEnabled());
    EditorHarness::click (d.getSendButton());

    EXPECT_EQ (sent.count, 1);
    EXPECT_EQ (sent.category, "feature");
    EXPECT_EQ (sent.message, "word");
    EXPECT_FALSE (d.getSendButton().isEnabled());
    EXPECT_EQ (d.getCancelButton().getButtonText(), "Close");
    EXPECT_EQ (closes, 0);

    // A failed send leaves the window as it is: Send comes back with the next edit.
    replaceText (d.getMessageEditor(), "words");
    EXPECT_TRUE (d.getSendButton().isEnabled());

    d.getCategoryBox().setSelectedId (2, juce::dontSendNotification);
    EditorHarness::click (d.getSendButton());
    EXPECT_EQ (sent.count, 2);
    EXPECT_EQ (sent.category, "bug");
    EXPECT_EQ (sent.message, "words");

    EditorHarness::click (d.getCancelButton());
    EXPECT_EQ (closes, 1);
}

TEST (FeedbackDialog, CategoryKeys)
{
    const std::pair<int, const char*> cases[] = { { 1, "feature" }, { 2, "bug" }, { 3, "other" }, { 0, "other" }, { 9, "other" } };
    for (const auto& [id, key] : cases)
        EXPECT_EQ (FeedbackDialog::categoryKeyFor (id), key) << id;
}

TEST (FeedbackDialog, PressesOnItselfOrItsChildrenNeverCloseIt)
{
    FeedbackDialog d;
    int closes = 0;
    d.onClose = [&] { ++closes; };

    d.mouseDown (widget_test::mouseEventAt (d, { 200, 10 }));
    EXPECT_TRUE (d.isDragging());
    d.mouseUp (widget_test::mouseEventAt (d, { 200, 10 }));
    EXPECT_FALSE (d.isDragging());

    d.mouseDown (widget_test::mouseEventAt (d, { 200, 32 }));   // just below the strip
    EXPECT_FALSE (d.isDragging());
    d.mouseDown (widget_test::mouseEventAt (d.getMessageEditor(), { 5, 5 }));
    d.mouseDown (widget_test::mouseEventAt (d.getSendButton(), { 5, 5 }));
    pumpMessages (30);
    EXPECT_EQ (closes, 0);

    // A press on another component is a press outside: the close comes after the current event.
    juce::Component elsewhere;
    elsewhere.setSize (50, 50);
    d.mouseDown (widget_test::mouseEventAt (elsewhere, { 5, 5 }));
    EXPECT_EQ (closes, 0);
    pumpMessages (30);
    EXPECT_EQ (closes, 1);
}

TEST (FeedbackDialog, APressElsewhereWhileAnotherComponentIsModalIsIgnored)
{
    FeedbackDialog d;
    int closes = 0;
    d.onClose = [&] { ++closes; };
    juce::Component elsewhere, list;
    elsewhere.setSize (50, 50);

    list.enterModalState (false);
    d.mouseDown (widget_test::mouseEventAt (elsewhere, { 5, 5 }));
    pumpMessages (30);
    EXPECT_EQ (closes, 0);

    list.exitModalState (0);
    pumpMessages (30);
    d.mouseDown (widget_test::mouseEventAt (elsewhere, { 5, 5 }));
    pumpMessages (30);
    EXPECT_EQ (closes, 1);
}

TEST (FeedbackDialog, CursorIsTheDraggingHandOnTheTopStripOnly)
{
    FeedbackDialog d;
    d.mouseMove (widget_test::mouseEventAt (d, { 0, 0 }));
    EXPECT_EQ (d.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
    d.mouseMove (widget_test::mouseEventAt (d, { 439, 31 }));
    EXPECT_EQ (d.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
    d.mouseMove (widget_test::mouseEventAt (d, { 100, 32 }));
    EXPECT_EQ (d.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

//==============================================================================
namespace
{
/** The real editor and processor with a fake service; the editor is put on the desktop as a host would. */
struct EditorWithService
{
    DesktopWindowsLock desktop;
    ScopedLivePlugin live;   // keeps the service workers allowed after the harness's processor goes
    FakeVendorService fake;
    EditorHarness h;
    juce::int64 time = juce::Time::currentTimeMillis();

    TonvikAudioProcessorEditor& editor() { return h.editor(); }
    StatusBanner& banner() { return EditorTestAccess::statusBanner (h.editor()); }

    void putEditorOnDesktop()
    {
        editor().setTopLeftPosition (60, 60);
        editor().addToDesktop (0);
        editor().setVisible (true);
        pumpMessages (50);
    }

    /** A press and release at a point of the editor, through its window. The point must show the
        editor: where another window covers it, the press would be that window's. */
    void pressOnEditor (juce::Point<int> p)
    {
        auto* peer = editor().getPeer();
        ASSERT_NE (peer, nullptr);
        auto* shown = juce::Desktop::getInstance().findComponentAt (editor().localPointToGlobal (p));
        ASSERT_TRUE (shown == &editor() || editor().isParentOf (shown)) << "another window covers the editor at " << p.toString();
        for (auto mods : { widget_test::leftButton(), juce::ModifierKeys() })
        {
            time += 20;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
            pumpMessages (20);
        }
    }

    ~EditorWithService()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages (20);
        if (h.hasEditor() && h.editor().isOnDesktop())
            h.editor().removeFromDesktop();
    }

    FeedbackDialog& openDialog()
    {
        editor().showFeedbackDialog();
        placedAt = editor().getFeedbackDialog()->getScreenPosition();
        pumpMessages (30);   // the posted registration for presses elsewhere
        return *editor().getFeedbackDialog();
    }

    /** Where the editor put the dialog that openDialog opened, before a window manager had its say. */
    juce::Point<int> placedAt;

    /** True once the dialog's window is up where the editor put it: a window manager may map a new
        window elsewhere first (openbox now and then maps it at the screen's corner), and the dialog
        then puts itself back. On X11 the X server is asked, whose idea of it the framework learns later. */
    bool dialogSitsWherePlaced (const FeedbackDialog& d) const
    {
       #if JUCE_LINUX
        if (! isNativeWindowViewable (d) || screenPointOf (d, {}) != placedAt)
            return false;
       #endif
        return d.isShowing() && d.getScreenPosition() == placedAt;
    }

    void sendFrom (FeedbackDialog& d, const juce::String& text)
    {
        typeInto (d.getMessageEditor(), text);
        EditorHarness::click (d.getSendButton());
    }
};
} // namespace

TEST (FeedbackDialogInEditor, OpensOnceAsAWindowCentredOnTheEditor)
{
    REQUIRE_DESKTOP_WINDOWS();
    EditorWithService s;
    s.putEditorOnDesktop();

    auto& d = s.openDialog();
    EXPECT_TRUE (d.isOnDesktop());
    EXPECT_EQ (d.getParentComponent(), nullptr);
    EXPECT_EQ (d.getPeer()->getStyleFlags() & (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar
                                              | juce::ComponentPeer::windowHasDropShadow), 0);
    EXPECT_EQ (d.getWidth(), 440);
    EXPECT_EQ (d.getHeight(), 360);
    const auto e = s.editor().getScreenBounds();
    EXPECT_EQ (d.getScreenBounds().getCentre(), e.getPosition() + juce::Point<int> (e.getWidth() / 2, e.getHeight() / 2));

    typeInto (d.getMessageEditor(), "kept");
    s.editor().showFeedbackDialog();
    EXPECT_EQ (s.editor().getFeedbackDialog(), &d);
    EXPECT_EQ (d.getMessageEditor().getText(), "kept");

    EditorHarness::click (d.getCancelButton());
    EXPECT_EQ (s.editor().getFeedbackDialog(), nullptr);
}

TEST (FeedbackDialogInEditor, APressOnTheEditorClosesItUnlessTheCategoryListIsOpen)
{
    REQUIRE_DESKTOP_WINDOWS();
    EditorWithService s;
    s.putEditorOnDesktop();
    // Held by a safe pointer: whatever closes the window before the test is done with it fails the
    // test here, instead of leaving a reference to a deleted window.
    s.openDialog();
    const juce::Component::SafePointer<FeedbackDialog> d (s.editor().getFeedbackDialog());
    ASSERT_NE (d.getComponent(), nullptr) << "the window closed as it opened";
    // Right of the window, which covers the editor's middle, and of where a window manager may put it
    // when it places the new window itself (the screen's top left corner, now and then with openbox).
    const juce::Point<int> onEditor (950, 150);

    // The list opens with a click on the box, as the user would open it. It opens through posted
    // messages and a new window: on a loaded machine a click can come before the window takes clicks,
    // and the user clicks again.
    const auto boxCentre = d->getCategoryBox().getBounds().getCentre();
    bool listOpen = false;
    for (int attempt = 0; attempt < 5 && ! listOpen; ++attempt)
    {
        for (auto mods : { widget_test::leftButton(), juce::ModifierKeys() })
        {
            ASSERT_NE (d.getComponent(), nullptr) << "the window closed before its category list opened";
            s.time += 20;
            d->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, boxCentre.toFloat(), mods,
                                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, s.time);
            pumpMessages (30);
        }
        listOpen = pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, 2000);
    }
    ASSERT_TRUE (listOpen);
    s.pressOnEditor (onEditor);
    pumpMessages (30);
    ASSERT_NE (s.editor().getFeedbackDialog(), nullptr) << "a press while the list is open closed the window";

    // The list is closed once its modal state has gone and the box has heard of it (a posted
    // message, a moment later): a press before that still counts as one while the list is open.
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (pumpUntil ([&d] { return d == nullptr || (juce::Component::getCurrentlyModalComponent() == nullptr && ! d->getCategoryBox().isPopupActive()); }, 3000));
    ASSERT_NE (d.getComponent(), nullptr) << "the window closed while its category list closed, before any press";
    s.pressOnEditor (onEditor);
    pumpMessages (30);
    EXPECT_EQ (s.editor().getFeedbackDialog(), nullptr);
}

TEST (FeedbackDialogInEditor, DraggedByItsTopStripOnly)
{
    REQUIRE_DESKTOP_WINDOWS();
    EditorWithService s;
    s.putEditorOnDesktop();
    auto& d = s.openDialog();

    // The drag starts from where the editor put the window, once it is up there: a position read while
    // a window manager still had it elsewhere would change under the test.
    ASSERT_TRUE (pumpUntil ([&] { return s.dialogSitsWherePlaced (d); }, 8000))
        << "the window is at " << d.getScreenPosition().toString() << " (X server: " << screenPointOf (d, {}).toString()
        << "), the editor put it at " << s.placedAt.toString();
    const auto start = d.getScreenPosition();

    auto send = [&] (juce::Point<int> p, juce::ModifierKeys mods)
    {
        s.time += 20;
        d.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                       juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, s.time);
        pumpMessages (20);
    };

    // Lower down on the background: nothing moves.
    send ({ 200, 300 }, widget_test::leftButton());
    send ({ 230, 320 }, widget_test::leftButton());
    send ({ 230, 320 }, {});
    EXPECT_EQ (d.getScreenPosition(), start);

    send ({ 200, 10 }, widget_test::leftButton());
    send ({ 240, 25 }, widget_test::leftButton());
    send ({ 240, 25 }, {});
    EXPECT_EQ (d.getScreenPosition(), start + juce::Point<int> (40, 15));
    EXPECT_EQ (d.getWidth(), 440);
    EXPECT_NE (s.editor().getFeedbackDialog(), nullptr);
}

TEST (FeedbackDialogInEditor, SuccessThanksAndClosesFailureWarnsAndKeepsTheText)
{
    REQUIRE_DESKTOP_WINDOWS();
    EditorWithService s;
    s.h.waitForStartupJob();
    s.h.processor().accountState.token = "tok-9";

    s.fake.setReply ("/v1/qx1/feedback", { 200, R"({"status":"error","message":"quota"})" });
    {
        auto& d = s.openDialog();
        s.sendFrom (d, " \n word \n");
        ASSERT_TRUE (pumpUntil ([&] { return s.banner().isVisible(); }, 8000));
        EXPECT_EQ (s.banner().getKind(), StatusBanner::Kind::warning);
        EXPECT_EQ (s.banner().getMessage(), "Feedback send failed: quota");
        ASSERT_EQ (s.editor().getFeedbackDialog(), &d);
        EXPECT_EQ (d.getMessageEditor().getText(), " \n word \n");
        EXPECT_FALSE (d.getSendButton().isEnabled());
        EXPECT_EQ (d.getCancelButton().getButtonText(), "Close");

        const auto request = s.fake.requests().back();
        const auto body = parseJson (request.body);
        EXPECT_EQ (body["category"].toString(), "feature");
        EXPECT_EQ (body["message"].toString(), "word");
        EXPECT_EQ (body["daw_name"].toString(), "Unknown");
        EXPECT_EQ (request.header ("Authorization"), "Bearer tok-9");
        EXPECT_EQ (request.body.find ("tok-9"), std::string::npos);

        typeInto (d.getMessageEditor(), "!");
        EXPECT_TRUE (d.getSendButton().isEnabled());
    }

    s.fake.setReply ("/v1/qx1/feedback", { 200, R"({"status":"ok","message":"thanks"})" });
    s.banner().hide();
    EditorHarness::click (s.editor().getFeedbackDialog()->getSendButton());
    ASSERT_TRUE (pumpUntil ([&] { return s.banner().isVisible(); }, 8000));
    EXPECT_EQ (s.banner().getKind(), StatusBanner::Kind::info);
    EXPECT_EQ (s.banner().getMessage(), "Thanks! Your feedback was sent.");
    EXPECT_EQ (s.editor().getFeedbackDialog(), nullptr);
}

TEST (FeedbackDialogInEditor, ALateSuccessLeavesANewerWindowOpen)
{
    REQUIRE_DESKTOP_WINDOWS();
    EditorWithService s;
    ScriptedReply slow { 200, R"({"status":"ok"})" };
    slow.delayMs = 600;
    s.fake.setReply ("/v1/qx1/feedback", slow);

    s.sendFrom (s.openDialog(), "first");
    ASSERT_TRUE (s.fake.waitForRequests (1));
    EditorHarness::click (s.editor().getFeedbackDialog()->getCancelButton());   // "Close" while it is sent
    ASSERT_EQ (s.editor().getFeedbackDialog(), nullptr);

    auto& newer = s.openDialog();
    typeInto (newer.getMessageEditor(), "second, not sent yet");

    ASSERT_TRUE (pumpUntil ([&] { return s.banner().isVisible(); }, 8000));
    EXPECT_EQ (s.banner().getMessage(), "Thanks! Your feedback was sent.");
    ASSERT_EQ (s.editor().getFeedbackDialog(), &newer);
    EXPECT_EQ (newer.getMessageEditor().getText(), "second, not sent yet");
}

TEST (FeedbackDialogInEditor, AResultAfterTheEditorClosedIsDropped)
{
    REQUIRE_DESKTOP_WINDOWS();
    EditorWithService s;
    ScriptedReply slow { 200, R"({"status":"ok"})" };
    slow.delayMs = 400;
    s.fake.setReply ("/v1/qx1/feedback", slow);

    s.sendFrom (s.openDialog(), "bye");
    ASSERT_TRUE (s.fake.waitForRequests (1));
    s.h.closeEditor();
    pumpMessages (800);   // the result arrives and must find no editor
    EXPECT_FALSE (s.h.hasEditor());
}

//==============================================================================
TEST (DiagnosticReport, BodyFromTheFailureAndLastPromptWithItsBanners)
{
    // Signed out: an account that an earlier test in this process stored would sign this processor in.
    getAccountFile().deleteFile();
    ScopedLivePlugin live;
    FakeVendorService fake;
    EditorHarness h;
    auto& banner = EditorTestAccess::statusBanner (h.editor());
    h.processor().lastPrompt = "glassy bells";

    TonvikAudioProcessor::GenerationOutcome failure;
    failure.errorCode = "bad_response";
    failure.message = "";

    fake.setReply ("/v1/qx1/telemetry", { 200, R"({"status":"ok"})" });
    h.editor().sendDiagnosticLog (failure);
    ASSERT_TRUE (pumpUntil ([&] { return banner.isVisible(); }, 8000));
    EXPECT_EQ (banner.getKind(), StatusBanner::Kind::info);
    EXPECT_EQ (banner.getMessage(), "Thanks! Diagnostic log was sent.");

    const auto request = fake.requests().back();
    EXPECT_EQ (request.path, "/v1/qx1/telemetry");
    EXPECT_FALSE (request.hasHeader ("Authorization"));
    const auto body = parseJson (request.body);
    EXPECT_EQ (memberNames (body), (juce::StringArray { "error_code", "plugin_version", "os_name", "daw_name", "prompt_text" }));
    EXPECT_EQ (body["error_code"].toString(), "bad_response");
    EXPECT_EQ (body["daw_name"].toString(), "Unknown");
    EXPECT_EQ (body["prompt_text"].toString(), "glassy bells");

    fake.setReply ("/v1/qx1/telemetry", { 200, (R"({"status":"ok","message":"m","signature":")" + juce::String::repeatedString ("0", 64) + R"("})").toStdString() });
    banner.hide();
    failure.message = "Invalid server response";
    h.editor().sendDiagnosticLog (failure);
    ASSERT_TRUE (pumpUntil ([&] { return banner.isVisible(); }, 8000));
    EXPECT_EQ (banner.getKind(), StatusBanner::Kind::warning);
    EXPECT_EQ (banner.getMessage(), "Log send failed: bad_signature");
    EXPECT_EQ (parseJson (fake.requests().back().body)["error_message"].toString(), "Invalid server response");
}

TEST (ReportBanners, HideAfterTheirDelays)
{
    ScopedLivePlugin live;
    FakeVendorService fake;
    EditorHarness h;
    auto& banner = EditorTestAccess::statusBanner (h.editor());

    struct Case { bool feedback; const char* reply; int delayMs; StatusBanner::Kind kind; };
    const Case cases[] = {
        { true, R"({"status":"ok"})", 4000, StatusBanner::Kind::info },
        { true, R"({"status":"error","message":"x"})", 7000, StatusBanner::Kind::warning },
        { false, R"({"status":"ok"})", 4000, StatusBanner::Kind::info },
        { false, R"({"status":"error","message":"x"})", 5000, StatusBanner::Kind::warning },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.feedback ? "feedback " : "diagnostic report ") + juce::String (c.delayMs));
        banner.hide();
        fake.setReply (c.feedback ? "/v1/qx1/feedback" : "/v1/qx1/telemetry", { 200, c.reply });
        if (c.feedback)
            h.editor().sendFeedback ("other", "x");
        else
            h.editor().sendDiagnosticLog ({});

        ASSERT_TRUE (pumpUntil ([&] { return banner.isVisible(); }, 8000));
        const auto shownAt = juce::Time::getMillisecondCounter();
        EXPECT_EQ (banner.getKind(), c.kind);

        pumpUntil ([&] { return ! banner.isVisible(); }, c.delayMs + 1500);
        const auto visibleFor = (int) (juce::Time::getMillisecondCounter() - shownAt);
        EXPECT_FALSE (banner.isVisible());
        EXPECT_GT (visibleFor, c.delayMs - 300);
        EXPECT_LT (visibleFor, c.delayMs + 600);
    }
}
