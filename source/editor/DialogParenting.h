#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    Shows a dialog that has a window of its own (the save dialog, the value entry, the feedback window,
    the preset browser) as a window of the plug-in's window.

    Inside a host the plug-in's window is a window of the host: a dialog the window manager does not
    know to belong to it is stacked as an unrelated application window, so a click on the host's main
    window or on the plug-in's window itself raises those above the dialog, and a modal dialog hidden
    that way leaves an editor that ignores every click. Made transient for the host's top-level window
    (on Windows, owned by it), the dialog is kept above that window and comes up with it.

    A dialog with no associated component is placed by the framework at the screen's centre, and a
    window manager may place a new window itself: the dialog is centred on the editor's window and put
    back there if the window manager mapped it elsewhere.
*/
namespace DialogParenting
{
/**
    Puts the dialog on the desktop (as a frameless window, unless it is there already), makes its
    window belong to the top-level window that holds the editor, centres it on the editor's window
    (within that screen's work area), and then calls show, which makes it visible (setVisible or
    enterModalState): the window manager reads what a window belongs to when it maps the window.
    The editor may be any component of the editor's window.
*/
void showOverEditor (juce::Component& dialog, juce::Component& editor, const std::function<void()>& show);
} // namespace DialogParenting
