#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/**
    Keeps the keyboard on the text box the user (or a dialog as it opens) put it in, in the editor's
    window and in every dialog with a window of its own.

    Inside a host on X11 the window manager moves the X input focus to the host's window for a
    moment when the user clicks into the plug-in's view (some managers on every click, others when
    the window was not focused), and gives it back. When the view gets it back, the framework hands
    the keyboard focus to whatever component had it before the view lost it, taking it silently from
    the box the click has just focused; the typed keys then reach a component that drops them. A new
    dialog window, for its part, gets the X focus only once the window manager has mapped it, and
    the framework then gives it to the dialog's first button rather than to its text box.

    The keeper remembers the box that a click focused (or that an opening dialog names) for a short
    time. Whenever, within that time, the focus moves to another component of the same window
    without the user moving it (a click elsewhere and Tab are the user's moves), the box takes it
    back, with its caret and selection as the click left them. Keys typed at an opening dialog
    before its box could take the focus are typed into the box once it has it.

    One keeper serves every window of the module: hold a juce::SharedResourcePointer to it.
*/
class KeyboardFocusKeeper : private juce::MouseListener,
                            private juce::FocusChangeListener,
                            private juce::KeyListener
{
public:
    KeyboardFocusKeeper();
    ~KeyboardFocusKeeper() override;

    /** The box of a window that has just opened takes the keyboard focus, at once or as soon as
        its window has the X input focus; keys typed at the window until then go into it then. */
    void focusWhenShown (juce::TextEditor& box);

    /** The box being kept, or null. */
    juce::TextEditor* getKeptBox() const noexcept { return box.getComponent(); }

    /** How long after a click (or after a dialog's box first had it) the box takes the focus back. */
    static constexpr juce::uint32 keepMs = 2000;
    /** How long an opening dialog's box waits for its window to get the focus (a loaded machine or a
        slow window manager can take seconds). */
    static constexpr juce::uint32 windowWaitMs = 10000;

private:
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void globalFocusChanged (juce::Component* focusedComponent) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    /** The text box holding the keyboard focus when it was put there by a click on it (or on the
        component that shows it, as a label shows its editor). */
    static juce::TextEditor* textBoxFocusedBy (const juce::MouseEvent& e);

    void keep (juce::TextEditor& newBox, bool waitingForWindow);
    void release();
    void giveFocusBack();
    void typeWaitingKeys();

    juce::Component::SafePointer<juce::TextEditor> box;
    juce::Component::SafePointer<juce::Component> window; // an opening dialog's window, heard while its box waits
    juce::uint32 keptAt = 0;
    bool waiting = false;          // named by an opening dialog and not focused yet
    bool restoreOnRelease = false; // taken during a click: given back when the button is released
    std::vector<juce::KeyPress> waitingKeys;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardFocusKeeper)
};
