#pragma once

#include "support/HostedEditorWindow.h"
#include "support/TestHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace testing_support
{
/**
    The X server's own pointer, moved and pressed through xdotool (XTest): the events reach the
    windows on the display as a user's would, through the window manager and the window's peer.
    Each step waits for xdotool to finish, then runs the message loop for a moment so the window
    handles the event. Use it only inside VE1_REQUIRE_DESKTOP_WINDOWS().
*/
class XPointer
{
public:
    static constexpr int left = 1;
    static constexpr int right = 3;

    static bool available() { return hasXdotool(); }

    bool moveTo (juce::Point<int> screenPosition) const
    {
        // (xdotool's own --sync waits for ever when the pointer is already there.)
        if (! run ({ "mousemove", juce::String (screenPosition.x), juce::String (screenPosition.y) }))
            return false;
        for (int i = 0; i < 100 && juce::Desktop::getMousePosition() != screenPosition; ++i)
            pumpMessages (10);
        return juce::Desktop::getMousePosition() == screenPosition;
    }

    bool moveTo (juce::Component& c, juce::Point<int> localPosition) const
    {
        return moveTo (c.localPointToGlobal (localPosition));
    }

    bool press (int button) const   { return run ({ "mousedown", juce::String (button) }); }
    bool release (int button) const { return run ({ "mouseup", juce::String (button) }); }

    /** Presses and releases count times in a row (two make a double-click). */
    bool click (int button, int count = 1) const
    {
        return run ({ "click", "--repeat", juce::String (count), "--delay", "80", juce::String (button) });
    }

private:
    static bool run (const juce::StringArray& args)
    {
        const bool ok = xdotool (args, 5000);
        pumpMessages (40);
        return ok;
    }
};
} // namespace testing_support
