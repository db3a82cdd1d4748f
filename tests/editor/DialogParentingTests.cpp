// The dialogs with a window of their own, opened from the editor inside a host's window on X11 with
// a window manager (openbox on the test display): each is kept above the host's plug-in window,
// also after the user has been to the host's other windows, and opens centred over the editor.
// Everything checked is read from the X server: the window manager's stacking order of the screen's
// top-level windows, the WM_TRANSIENT_FOR property and where the windows are on the screen.

#include "support/CloudTestSupport.h"
#include "support/DesktopWindowsLock.h"
#include "support/EditorHarness.h"
#include "support/HostedEditor.h"
#include "support/HostedEditorWindow.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testing_support;
using Access = EditorTestAccess;
using Layout = HostedEditorWindow::Layout;

namespace
{
/** Where the host window opens: away from the screen's middle, so that a dialog centred on the
    screen is not also centred on the editor. */
constexpr int hostX = 40, hostY = 420;

/** A dialog the editor opens in a window of its own, and how to close it again. */
struct DialogCase
{
    const char* name;
    std::function<juce::Component*(TonvikAudioProcessorEditor&)> open; // returns the dialog's window
    std::function<void(TonvikAudioProcessorEditor&)> close;
};

ParamControl& firstAdvancedControl (TonvikAudioProcessorEditor& e)
{
    return *Access::advancedDrawer (e).panel.controls.getFirst();
}

const DialogCase saveDialog {
    "Save Preset",
    [] (TonvikAudioProcessorEditor& e) -> juce::Component*
    {
        e.showSavePresetDialog();
        return Access::saveDialog (e);
    },
    [] (TonvikAudioProcessorEditor& e) { Access::saveDialog (e)->exitModalState (0); }
};

const std::vector<DialogCase> everyDialogWindow {
    saveDialog,
    { "Enter value",
      [] (TonvikAudioProcessorEditor& e) -> juce::Component*
      {
          firstAdvancedControl (e).showValueEntryDialog();
          return firstAdvancedControl (e).getValueEntryWindow();
      },
      [] (TonvikAudioProcessorEditor& e) { firstAdvancedControl (e).getValueEntryWindow()->exitModalState (0); } },
    { "feedback",
      [] (TonvikAudioProcessorEditor& e) -> juce::Component*
      {
          e.showFeedbackDialog();
          return e.getFeedbackDialog();
      },
      [] (TonvikAudioProcessorEditor& e) { e.closeFeedbackDialog(); } },
    { "preset browser",
      [] (TonvikAudioProcessorEditor& e) -> juce::Component*
      {
          e.showPresetBrowser();
          return Access::presetBrowser (e);
      },
      [] (TonvikAudioProcessorEditor& e) { Access::presetBrowser (e)->onClose(); } },
};

/** Opens a dialog and waits until the window manager has mapped its window and left it alone. */
juce::Component* openAndSettle (const DialogCase& dialog, TonvikAudioProcessorEditor& e)
{
    auto* window = dialog.open (e);
    if (window == nullptr || ! pumpUntil ([&] { return isNativeWindowViewable (*window); }, 3000))
        return nullptr;
    pumpMessages (300);
    return window;
}

void saveScreen (const std::string& name)
{
    const auto screen = captureScreen();
    if (screen.isValid())
        saveSnapshot (screen, name);
}
} // namespace

TEST (DialogParenting, TheSaveDialogStaysAboveThePluginWindowWhenTheUserGoesToTheHostsWindows)
{
    VE1_REQUIRE_X_EVENTS();

    struct Move
    {
        const char* name;
        Layout layout;
        std::function<bool(HostedEditorWindow&)> make;
    };
    const std::vector<Move> moves {
        { "the plug-in window activated (a click on its title bar)", Layout::pluginWindowAlone,
          [] (HostedEditorWindow& w) { return w.activateHostWindow(); } },
        { "the host's main window activated, which the plug-in window is kept above",
          Layout::pluginWindowOwnedByMainWindow, [] (HostedEditorWindow& w) { return w.activateOtherHostWindow(); } },
        { "a click into the host's main window, which the plug-in window is kept above",
          Layout::pluginWindowOwnedByMainWindow, [] (HostedEditorWindow& w) { return w.clickOtherHostWindow(); } },
    };

    int index = 0;
    for (const auto& move : moves)
    {
        SCOPED_TRACE (move.name);
        HostedEditor hosted (hostX, hostY, move.layout);
        auto& window = *hosted.window;
        auto& e = hosted.editor();
        ASSERT_TRUE (window.isOpen());

        auto* dialog = openAndSettle (saveDialog, e);
        ASSERT_NE (dialog, nullptr);

        ASSERT_TRUE (move.make (window));
        pumpMessages (400);
        saveScreen ("dialog-parenting-save-" + std::to_string (++index));

        // The window manager keeps the dialog with the plug-in window because it knows whose it is.
        EXPECT_EQ (transientForOf (*dialog), window.hostWindowId());

        // Still on screen and above every window of the host, while the editor waits for it.
        EXPECT_TRUE (isNativeWindowViewable (*dialog));
        const int dialogPosition = window.stackingPositionOf (*dialog);
        EXPECT_GT (dialogPosition, window.hostWindowStackingPosition()) << "the dialog went behind the plug-in window";
        EXPECT_GT (dialogPosition, window.otherHostWindowStackingPosition()) << "the dialog went behind the host's main window";
        EXPECT_TRUE (dialog->isCurrentlyModal (false));

        saveDialog.close (e);
        pumpMessages (100);
    }
}

TEST (DialogParenting, EveryDialogWindowOpensCentredOverTheEditorAndStaysAboveIt)
{
    VE1_REQUIRE_X_EVENTS();

    HostedEditor hosted (hostX, hostY, Layout::pluginWindowOwnedByMainWindow);
    auto& window = *hosted.window;
    auto& e = hosted.editor();
    ASSERT_TRUE (window.isOpen());

    const auto editorCentre = screenCentreOf (hosted.holder);

    for (const auto& dialogCase : everyDialogWindow)
    {
        SCOPED_TRACE (dialogCase.name);
        auto* dialog = openAndSettle (dialogCase, e);
        ASSERT_NE (dialog, nullptr);
        saveScreen (std::string ("dialog-parenting-open-") + dialogCase.name);

        EXPECT_EQ (transientForOf (*dialog), window.hostWindowId());

        // Where it is on the screen, as the X server has it after the window manager placed it.
        const auto topLeft = screenPointOf (*dialog, {});
        const auto centre = screenCentreOf (*dialog);
        EXPECT_NE (topLeft, juce::Point<int>()) << "the dialog opened at the screen's corner";
        EXPECT_NEAR (centre.x, editorCentre.x, 2) << "dialog at " << topLeft.toString() << ", editor centre " << editorCentre.toString();
        EXPECT_NEAR (centre.y, editorCentre.y, 2) << "dialog at " << topLeft.toString() << ", editor centre " << editorCentre.toString();

        // The user goes to the host's main window: the dialog comes up with the plug-in window.
        ASSERT_TRUE (window.activateOtherHostWindow());
        pumpMessages (300);
        const int dialogPosition = window.stackingPositionOf (*dialog);
        EXPECT_GT (dialogPosition, window.hostWindowStackingPosition()) << "the dialog went behind the plug-in window";
        EXPECT_GT (dialogPosition, window.otherHostWindowStackingPosition()) << "the dialog went behind the host's main window";

        dialogCase.close (e);
        pumpMessages (300);
    }
}

TEST (DialogParenting, AWindowManagersOwnPlacementIsUndoneButTheProgramsMovesStay)
{
    VE1_REQUIRE_X_EVENTS();

    HostedEditor hosted (hostX, hostY, Layout::pluginWindowAlone);
    auto& e = hosted.editor();
    ASSERT_TRUE (hosted.window->isOpen());
    const auto editorCentre = screenCentreOf (hosted.holder);

    for (const auto& dialogCase : everyDialogWindow)
    {
        SCOPED_TRACE (dialogCase.name);
        auto* dialog = dialogCase.open (e);
        ASSERT_NE (dialog, nullptr);

        // The moment it comes up, it is put into the screen's corner behind the program's back, as
        // a window manager with placement rules of its own does: it goes back over the editor.
        ASSERT_TRUE (pumpUntil ([&] { return isNativeWindowViewable (*dialog); }, 3000));
        ASSERT_TRUE (moveNativeWindow (*dialog, { 0, 0 })) << "the window manager did not move the window";
        EXPECT_TRUE (pumpUntil ([&] { return screenCentreOf (*dialog).getDistanceFrom (editorCentre) <= 2; }, 3000))
            << "the dialog stayed at " << screenPointOf (*dialog, {}).toString() << ", the editor's centre is "
            << editorCentre.toString();

        // Moved by the program (as its drags move it) right after: it stays where it was put.
        dialog->setTopLeftPosition (300, 100);
        pumpMessages (1200);
        EXPECT_EQ (screenPointOf (*dialog, {}), juce::Point<int> (300, 100));

        dialogCase.close (e);
        pumpMessages (300);
    }
}
