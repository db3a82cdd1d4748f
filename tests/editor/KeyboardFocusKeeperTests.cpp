// Typing into the window's text boxes in a host on X11 with a window manager: the window is placed
// inside a host's top-level window of another X client, the window manager (openbox on the test
// display) moves the X input focus as it does in a DAW, and clicks and keys are real X events.

#include "support/CloudTestSupport.h"
#include "support/DesktopWindowsLock.h"
#include "support/EditorHarness.h"
#include "support/HostedEditor.h"
#include "support/HostedEditorWindow.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <optional>

using namespace testing_support;
using Access = EditorTestAccess;

namespace
{
/** The screen point just left of a character of a one-line text in a box (its caret position). */
juce::Point<int> screenPointBefore (juce::TextEditor& box, int index)
{
    const auto bounds = box.getTextBounds ({ index, index + 1 }).getBounds();
    return screenPointOf (box, { bounds.getX() + 1, bounds.getCentreY() });
}

bool waitForText (juce::TextEditor& box, const juce::String& expected)
{
    return pumpUntil ([&] { return box.getText() == expected; }, 3000);
}

/** Each test types into an editor in a host's window of its own, holding the desktop meanwhile. */
class HostedEditorTyping : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! desktopWindowsAllowed())
            GTEST_SKIP() << "needs a display with a window manager (scripts/test.sh provides one)";
        if (! hasXdotool())
            GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";

        desktop.emplace();
        hosted = std::make_unique<HostedEditor>();
        ASSERT_TRUE (hosted->window->isOpen());
    }

    void TearDown() override
    {
        hosted.reset();
        desktop.reset();
    }

    TonvikAudioProcessorEditor& editor() { return hosted->editor(); }
    HostedEditorWindow& window() { return *hosted->window; }

    std::optional<DesktopWindowsLock> desktop;
    std::unique_ptr<HostedEditor> hosted;
};
} // namespace

TEST_F (HostedEditorTyping, TheClickedPromptKeepsTheKeyboardAndItsCaret)
{
    auto& e = editor();
    auto& panel = Access::promptPanel (e);
    auto& prompt = panel.promptEditor;

    // The window was opened (the editor took the focus); one click into the prompt, then typing.
    // Space is typed as a space, not taken by anything else.
    ASSERT_TRUE (clickAtScreen (screenPointOf (prompt, { 200, 20 })));
    ASSERT_TRUE (typeText ("warm analog pad"));
    EXPECT_TRUE (waitForText (prompt, "warm analog pad")) << "the prompt holds \"" << prompt.getText() << "\"";

    // Another control of the window holds the focus, the user goes to the host's window and comes
    // back with a click between two words: the caret goes where the click was.
    prompt.setText ("warm pad", juce::dontSendNotification);
    panel.generateButton.grabKeyboardFocus();
    ASSERT_TRUE (panel.generateButton.hasKeyboardFocus (false));
    ASSERT_TRUE (window().activateHostWindow());
    pumpMessages (200);
    ASSERT_TRUE (clickAtScreen (screenPointBefore (prompt, 5)));
    ASSERT_TRUE (typeText ("analog "));
    EXPECT_TRUE (waitForText (prompt, "warm analog pad")) << "the prompt holds \"" << prompt.getText() << "\"";

    // The Ctrl shortcuts still reach the window from the prompt.
    int saves = 0;
    Access::transport (e).onSave = [&saves] { ++saves; };
    ASSERT_TRUE (pressKey ("ctrl+s"));
    EXPECT_TRUE (pumpUntil ([&] { return saves == 1; }, 3000));

    // None of these keys went past the view to the host's window.
    EXPECT_EQ (window().keyPressesAtHost(), 0);

    // Tab right after a click moves on to the next control.
    ASSERT_TRUE (clickAtScreen (screenPointOf (prompt, { 200, 20 })));
    ASSERT_TRUE (pumpUntil ([&] { return prompt.hasKeyboardFocus (false); }, 2000));
    ASSERT_TRUE (pressKey ("Tab"));
    EXPECT_TRUE (pumpUntil ([&] { return ! prompt.hasKeyboardFocus (false); }, 2000));
    pumpMessages (300);
    EXPECT_FALSE (prompt.hasKeyboardFocus (false)) << "the focus was pulled back after Tab";
}

TEST_F (HostedEditorTyping, TheSaveDialogTypesIntoTheBoxTheUserIsIn)
{
    auto& e = editor();

    // Ctrl+S from the window, and the name typed right after it, while the dialog is opening.
    ASSERT_TRUE (clickAtScreen (screenCentreOf (Access::knobGrid (e)))); // the window has the focus
    ASSERT_TRUE (xdotool ({ "key", "--clearmodifiers", "ctrl+s", "type", "--delay", "30", "Night Bass" }));
    ASSERT_TRUE (pumpUntil ([&] { return Access::saveDialog (e) != nullptr; }, 3000));
    auto* dialog = Access::saveDialog (e);
    auto& name = *dialog->getTextEditor ("name");
    auto& tags = *dialog->getTextEditor ("tags");
    EXPECT_TRUE (waitForText (name, "Night Bass")) << "the name box holds \"" << name.getText() << "\"";

    // Tab goes on to the tags.
    ASSERT_TRUE (pressKey ("Tab"));
    ASSERT_TRUE (typeText ("dark, deep"));
    EXPECT_TRUE (waitForText (tags, "dark, deep")) << "the tags box holds \"" << tags.getText() << "\"";

    // Away to the host's main window and back with a click into the name box: the typing replaces
    // the name (a first click into these boxes selects their text) and leaves the tags alone.
    ASSERT_TRUE (window().activateOtherHostWindow());
    pumpMessages (200);
    ASSERT_TRUE (clickAtScreen (screenCentreOf (name)));
    ASSERT_TRUE (typeText ("Deep Bass"));
    EXPECT_TRUE (waitForText (name, "Deep Bass")) << "the name box holds \"" << name.getText() << "\"";
    EXPECT_EQ (tags.getText(), "dark, deep");

    // And a click into the tags box types there.
    ASSERT_TRUE (clickAtScreen (screenCentreOf (tags)));
    ASSERT_TRUE (typeText ("warm"));
    EXPECT_TRUE (waitForText (tags, "warm")) << "the tags box holds \"" << tags.getText() << "\"";
    EXPECT_EQ (name.getText(), "Deep Bass");

    // Return saves what the boxes hold.
    ASSERT_TRUE (pressKey ("Return"));
    EXPECT_TRUE (pumpUntil ([&] { return Access::saveDialog (e) == nullptr; }, 3000));
    EXPECT_EQ (Access::transport (e).getPresetName(), "Deep Bass");
}

TEST_F (HostedEditorTyping, EveryDialogWindowTypesIntoItsBox)
{
    auto& e = editor();
    auto* control = Access::advancedDrawer (e).panel.controls.getFirst();
    ASSERT_NE (control, nullptr);

    struct Case
    {
        const char* name;
        std::function<juce::TextEditor*()> open; // opens the window, returns its box
        bool typedAsItOpens;                     // else: clicked, left with Tab, clicked again after a visit to the host
        std::function<void()> close;
    };

    const auto valueWindow = [control] { return control->getValueEntryWindow(); };
    const std::vector<Case> cases {
        { "the preset browser's search box",
          [&] { e.showPresetBrowser(); return &Access::presetBrowser (e)->getSearchBox(); },
          false,
          [&] { Access::presetBrowser (e)->onClose(); } },
        { "the feedback dialog's message box",
          [&] { e.showFeedbackDialog(); return &e.getFeedbackDialog()->getMessageEditor(); },
          false,
          [&] { e.closeFeedbackDialog(); } },
        { "the value entry's box, clicked (a first click selects its text)",
          [&] { control->showValueEntryDialog(); return valueWindow()->getTextEditor ("value"); },
          false,
          [&] { valueWindow()->exitModalState (0); } },
        { "the value entry's box, typed into as it opens (its text is replaced)",
          [&] { control->showValueEntryDialog(); return valueWindow()->getTextEditor ("value"); },
          true,
          [&] { valueWindow()->exitModalState (0); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (clickAtScreen (screenCentreOf (Access::knobGrid (e)))); // the window has the focus
        const juce::Component::SafePointer<juce::TextEditor> box (c.open());
        ASSERT_NE (box, nullptr);

        if (! c.typedAsItOpens)
        {
            // Another control of the window has the focus (Tab moved it there), the user visits the
            // host's main window and comes back with a click into the box.
            ASSERT_TRUE (pumpUntil ([&] { return box != nullptr && box->isShowing(); }, 2000));
            pumpMessages (300);
            ASSERT_TRUE (box != nullptr && clickAtScreen (screenCentreOf (*box)));
            ASSERT_TRUE (pumpUntil ([&] { return box != nullptr && box->hasKeyboardFocus (false); }, 2000));
            ASSERT_TRUE (pressKey ("Tab"));
            ASSERT_TRUE (pumpUntil ([&] { return box != nullptr && ! box->hasKeyboardFocus (false); }, 2000));
            ASSERT_TRUE (window().activateOtherHostWindow());
            pumpMessages (200);
            ASSERT_TRUE (box != nullptr && clickAtScreen (screenCentreOf (*box)));
        }

        ASSERT_TRUE (typeText ("0.5"));
        EXPECT_TRUE (pumpUntil ([&] { return box != nullptr && box->getText() == "0.5"; }, 3000))
            << "the box holds \"" << (box != nullptr ? box->getText() : juce::String ("(gone)")) << "\"";

        c.close();
        pumpMessages (300);
    }
}

TEST (KeyboardFocusKeeper, KeysTypedBeforeADialogsWindowIsMappedGoIntoItsBox)
{
    VE1_REQUIRE_DESKTOP_WINDOWS();

    EditorHarness h;
    auto& e = h.editor();
    e.setTopLeftPosition (40, 40);
    e.addToDesktop (0);
    e.setVisible (true);
    e.toFront (true);
    ASSERT_TRUE (pumpUntil ([&] { return e.hasKeyboardFocus (true); }, 3000));
    e.closeAccountDialog();

    // A dialog made as the editor's are, whose window the window manager has not mapped yet: the
    // keys typed meanwhile arrive at the editor's window.
    juce::AlertWindow dialog ("Save Preset", "Name this patch.", juce::MessageBoxIconType::NoIcon, nullptr);
    dialog.addTextEditor ("name", {}, {}, false);
    dialog.addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    auto& name = *dialog.getTextEditor ("name");

    int result = -1;
    juce::String nameWhenClosed;
    dialog.enterModalState (true, juce::ModalCallbackFunction::create ([&] (int r)
                                                                        {
                                                                            result = r;
                                                                            nameWhenClosed = name.getText();
                                                                        }), false);
    ASSERT_TRUE (pumpUntil ([&] { return isNativeWindowViewable (dialog); }, 3000));
    ASSERT_TRUE (setNativeWindowMapped (dialog, false));
    e.grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return e.hasKeyboardFocus (false); }, 3000));
    ASSERT_FALSE (isNativeWindowViewable (dialog));

    juce::SharedResourcePointer<KeyboardFocusKeeper> keeper;
    keeper->focusWhenShown (name);
    ASSERT_FALSE (name.hasKeyboardFocus (false));

    for (auto c : juce::String ("Night"))
        EXPECT_TRUE (e.getPeer()->handleKeyPress (juce::KeyPress ((int) c, juce::ModifierKeys(), c)));
    EXPECT_TRUE (e.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (result, -1);

    // The window is mapped and gets the focus: the name is typed into its box, then Return, which
    // the box does not use, saves it.
    ASSERT_TRUE (setNativeWindowMapped (dialog, true));
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                if (isNativeWindowViewable (dialog) && ! dialog.hasKeyboardFocus (true))
                                    dialog.toFront (true);
                                return result != -1;
                            }, 8000));
    EXPECT_EQ (result, 1);
    EXPECT_EQ (nameWhenClosed, "Night");

    if (dialog.isCurrentlyModal (false))
        dialog.exitModalState (0);
    e.removeFromDesktop();
    pumpMessages (30);
}
