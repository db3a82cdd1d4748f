#pragma once

#include "support/CloudTestSupport.h"
#include "support/HostedEditorWindow.h"
#include "support/TestHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace testing_support
{
/**
    The X server's own pointer, moved and pressed through xdotool (XTest): the events reach the
    windows on the display as a user's would, through the window manager and the window's peer.
    Each step returns once the framework has handled what it caused (a slow build can leave X events
    queued after xdotool has ended). Use it only inside VE1_REQUIRE_X_EVENTS().
*/
class XPointer
{
public:
    static constexpr int left = 1;
    static constexpr int right = 3;

    bool moveTo (juce::Point<int> screenPosition) const
    {
        // A pointer already there would send no motion at all (and xdotool's own --sync would wait
        // for good): it steps aside first.
        if (juce::Desktop::getMousePosition() == screenPosition)
            run ({ "mousemove", juce::String (screenPosition.x + 1), juce::String (screenPosition.y) });

        if (! run ({ "mousemove", juce::String (screenPosition.x), juce::String (screenPosition.y) }))
            return false;
        if (! pumpUntil ([&] { return juce::Desktop::getMousePosition() == screenPosition; }, 1000))
            return false;

        // Over one of this process's windows, the framework follows the pointer.
        if (juce::Desktop::getInstance().findComponentAt (screenPosition) != nullptr)
            pumpUntil ([&] { return mainSource().getScreenPosition().roundToInt() == screenPosition; }, 3000);
        return true;
    }

    bool moveTo (juce::Component& c, juce::Point<int> localPosition) const
    {
        return moveTo (c.localPointToGlobal (localPosition));
    }

    /** Brings the pointer into a freshly shown window until the framework sees it over it (a window
        just mapped can miss the first motion, so the pointer comes in again at a nearby spot). */
    bool enter (juce::Component& window, juce::Point<int> localPosition) const
    {
        if (window.getPeer() == nullptr || ! window.isShowing())
            return false;
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            moveTo (window, localPosition.translated (0, 3 * attempt));
            if (pumpUntil ([&window] { return window.isMouseOver (true); }, 2000))
                return true;
        }
        return false;
    }

    bool press (int button) const
    {
        Counter counter;
        return run ({ "mousedown", juce::String (button) }) && pumpUntil ([&] { return counter.presses > 0; }, 5000);
    }

    /** Done when a component has heard the release, or the framework's buttons are up (the
        component pressed may have gone meanwhile). */
    bool release (int button) const
    {
        Counter counter;
        return run ({ "mouseup", juce::String (button) })
               && pumpUntil ([&] { return counter.releases > 0 || ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); }, 5000);
    }

    /** Presses and releases count times in a row (two make a double-click). */
    bool click (int button, int count = 1) const
    {
        return run ({ "click", "--repeat", juce::String (count), "--delay", "80", juce::String (button) });
    }

private:
    /** Counts the presses and releases the framework hands to its windows' components. */
    struct Counter : juce::MouseListener
    {
        Counter() { juce::Desktop::getInstance().addGlobalMouseListener (this); }
        ~Counter() override { juce::Desktop::getInstance().removeGlobalMouseListener (this); }
        void mouseDown (const juce::MouseEvent&) override { ++presses; }
        void mouseUp (const juce::MouseEvent&) override { ++releases; }
        int presses = 0, releases = 0;
    };

    static juce::MouseInputSource mainSource() { return juce::Desktop::getInstance().getMainMouseSource(); }

    static bool run (const juce::StringArray& args)
    {
        const bool ok = xdotool (args, 5000);
        pumpMessages (40);
        return ok;
    }
};
} // namespace testing_support
