#pragma once

#include <juce_core/juce_core.h>

/** This computer's identifier: see makeDeviceId, from the system's description, computer name and OS name. */
juce::String getDeviceId();

/**
    The 64-bit hash (h = 101 * h + code point, wrapping) of description + computerName + osName, as
    lower-case hex without leading zeros (1 to 16 digits).
*/
juce::String makeDeviceId (const juce::String& description, const juce::String& computerName, const juce::String& osName);
