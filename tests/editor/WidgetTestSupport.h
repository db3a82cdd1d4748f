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
} // namespace widget_test
