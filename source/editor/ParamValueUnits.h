#pragma once

#include <juce_core/juce_core.h>

/**
    The unit of a parameter that has no unit label although its values have a unit: its display name
    or its meaning says what the numbers are ("GR Size ms" in milliseconds, the grain pitch spread in
    cents). Empty for every other parameter.

    The editor's value texts need it: without a unit they read a range that reaches 100 or more as
    hertz, which is right for the unlabelled frequencies and wrong for these. The parameters'
    identifiers, names, ranges and labels stay as they are: hosts, presets and saved projects rely on
    them.
*/
juce::String getUnlabelledParamUnit (const juce::String& parameterId);

/** The unit of cents, the cent sign (as the knob grid's records write it). */
const juce::String& getCentsUnit();
