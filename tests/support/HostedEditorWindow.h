#pragma once

#include "support/DesktopWindowsLock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace testing_support
{
/**
    A plug-in window as a DAW on X11 makes one: a top-level window of another X client, which the
    window manager frames and focuses, with the plug-in's view (a component on the desktop) placed
    inside it as a child window. The window manager then moves the X input focus between the host's
    window and the view, as it does in a real host.

    Pointer and key events go through the X server as a user's do (xdotool, with no target window:
    the server delivers them to whatever has the pointer or the input focus).

    Linux only; needs a display with a window manager (VE1_REQUIRE_DESKTOP_WINDOWS).
*/
class HostedEditorWindow
{
public:
    /** How the host's windows relate to one another. */
    enum class Layout
    {
        /** The plug-in window stands alone beside the host's main window. */
        pluginWindowAlone,
        /** The host's main window opens first and the plug-in window is kept above it
            (WM_TRANSIENT_FOR), as Ardour keeps its plug-in windows above its editor window: the
            window manager raises the plug-in window with the main window. */
        pluginWindowOwnedByMainWindow
    };

    /** Opens the host window at (x, y) of the screen and places the view inside it. */
    HostedEditorWindow (juce::Component& view, int x = 60, int y = 60, Layout layout = Layout::pluginWindowAlone);
    ~HostedEditorWindow();

    /** False when the host window could not be made or the view has no window of its own. */
    bool isOpen() const;

    /** Gives the host window the X input focus through the window manager, as a click on its title does. */
    bool activateHostWindow();

    /** Gives the X input focus to another window of the host (its main window, say), away from the
        plug-in's windows and covering none of them. */
    bool activateOtherHostWindow();

    /** A real left click into the middle of the host's main window (opened as activateOtherHostWindow
        opens it), as a user clicks into the DAW's arrangement; true once the window manager has
        given that window the input focus. */
    bool clickOtherHostWindow();

    /** The X window id of the host's plug-in window (the top-level window holding the view). */
    juce::uint64 hostWindowId() const;

    /** Where the window manager stacks a window among the screen's top-level windows, read from the
        X server (XQueryTree of the root window: 0 is the bottom): the component's own window, the
        host's plug-in window and its main window (-1 for a window not on screen). */
    int stackingPositionOf (const juce::Component& component) const;
    int hostWindowStackingPosition() const;
    int otherHostWindowStackingPosition() const;

    /** Key presses that reached the host's window itself since it opened (keys the plug-in's view
        took are not among them). */
    int keyPressesAtHost();

    struct Native;

private:
    juce::Component& view;
    std::unique_ptr<Native> native;
};

/** Where a point of a component is on the screen, read from the X server (window managers place
    windows themselves, so the framework's idea of a top-level window's position can lag behind). */
juce::Point<int> screenPointOf (const juce::Component& component, juce::Point<int> local);

/** The centre of a component on the screen. */
juce::Point<int> screenCentreOf (const juce::Component& component);

/** The window a component's own X window is kept above (its WM_TRANSIENT_FOR property, read from the
    X server), or 0 when it has none. */
juce::uint64 transientForOf (const juce::Component& component);

/** The whole screen as the X server shows it (for snapshots of how windows overlap). */
juce::Image captureScreen();

/** Unmaps or maps a component's own X window behind the framework's back, as a window manager has it
    unmapped until it gets round to mapping a new window; true when the X server has done it. */
bool setNativeWindowMapped (const juce::Component& component, bool mapped);

/** Moves a component's own X window to a screen point from another X client, behind the framework's
    back, as a window manager places a window by rules of its own; true once the window manager has
    reported the window there. */
bool moveNativeWindow (const juce::Component& component, juce::Point<int> screenPosition);

/** True when a component's own X window is mapped and viewable. */
bool isNativeWindowViewable (const juce::Component& component);

/** Runs xdotool with the arguments while the message loop keeps running; true when it exited with 0. */
bool xdotool (const juce::StringArray& args, int timeoutMs = 15000);

/** True when xdotool is installed (scripts/setup.sh installs it). */
bool hasXdotool();

/** A real left click at a screen point: pointer moved there, button pressed and released; true
    once the framework has handled the release. */
bool clickAtScreen (juce::Point<int> point);

/** Types text with real key events into whatever has the X input focus. */
bool typeText (const juce::String& text);

/** Sends one key or chord ("Tab", "ctrl+s", "space") to whatever has the X input focus. */
bool pressKey (const juce::String& keys);
} // namespace testing_support

/** Skips the test where no desktop windows may be opened or xdotool is missing; otherwise holds the
    desktop lock to its end. For tests that send real X pointer or key events. */
#define VE1_REQUIRE_X_EVENTS()                                                                          \
    VE1_REQUIRE_DESKTOP_WINDOWS();                                                                    \
    if (! testing_support::hasXdotool())                                                              \
        GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)"
