#pragma once

// Small helpers for the tests of single editor widgets: synthetic mouse events delivered straight to
// a component's handlers and pixel probes.

#include "support/EditorHarness.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace widget_test
{
/** A mouse event at a position in eventComponent's coordinates, as a handler or listener would get it. */
inline juce::MouseEvent mouseEventAt (juce::Component& eventComponent, juce::Point<int> position,
                                      juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    const auto pos = position.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &eventComponent, &eventComponent, now, pos, now, 1,
                             false);
}

inline juce::ModifierKeys rightButton() { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }
inline juce::ModifierKeys leftButton()  { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier); }

/** Paints a component over an opaque ground colour. */
inline juce::Image snapshotOver (juce::Component& c, juce::Colour ground)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (ground);
    c.paintEntireComponent (g, true);
    return image;
}

/** True when two colours differ by at most the tolerance in every channel. */
inline bool closeTo (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return testing_support::colourDistance (a, b) <= tolerance;
}

/** A hand on a slider (a knob's dial): presses it at its centre, moves up by some pixels and lets go,
    delivered to the slider's handlers as the framework's mouse handling delivers a user's press,
    drag and release. */
struct DialHand
{
    explicit DialHand (juce::Slider& s) : dial (s) {}

    void press() { dial.mouseDown (event (0.0f)); }
    void moveUp (float pixels) { dial.mouseDrag (event (pixels)); }
    void release (float pixels) { dial.mouseUp (event (pixels)); }
    void turnWheel (float deltaY)
    {
        juce::MouseWheelDetails wheel;
        wheel.deltaX = 0.0f;
        wheel.deltaY = deltaY;
        wheel.isReversed = false;
        wheel.isSmooth = false;
        wheel.isInertial = false;
        dial.mouseWheelMove (event (0.0f, {}), wheel); // no button is held while the wheel turns
    }

    juce::MouseEvent event (float pixelsUp, juce::ModifierKeys mods = leftButton()) const
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), start.translated (0.0f, -pixelsUp),
                                 mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &dial, &dial, juce::Time::getCurrentTime(), start, pressTime, 1, pixelsUp != 0.0f);
    }

    juce::Slider& dial;
    const juce::Point<float> start = dial.getLocalBounds().getCentre().toFloat();
    const juce::Time pressTime = juce::Time::getCurrentTime();
};

/** A preset file with the given name and "parameters" object in a temporary place, deleted with it. */
struct TemporaryPresetFile
{
    TemporaryPresetFile (const juce::String& name, const juce::String& parametersJson)
    {
        file.replaceWithText ("{\"name\":" + juce::JSON::toString (name) + ",\"prompt\":\"\",\"createdAt\":"
                              "\"2026-01-01T00:00:00Z\",\"favorite\":false,\"tags\":[],\"parameters\":"
                              + parametersJson + "}");
    }
    ~TemporaryPresetFile() { file.deleteFile(); }

    const juce::File file = juce::File::createTempFile (".json");
};
} // namespace widget_test
