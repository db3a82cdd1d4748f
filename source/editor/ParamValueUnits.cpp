/*
 * Gives the display unit of two unlabelled parameters by exact identifier match, and an empty
 * string for all others.
 */
#include "editor/ParamValueUnits.h"

juce::String getUnlabelledParamUnit (const juce::String& parameterId)
{
    if (parameterId == "grSize")
        return "ms";

    if (parameterId == "grPitchSpread")
        return getCentsUnit();

    return {};
}

const juce::String& getCentsUnit()
{
    static const juce::String sign (juce::CharPointer_UTF8 ("\xc2\xa2"));
    return sign;
}
