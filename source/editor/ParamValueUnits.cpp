#include "editor/ParamValueUnits.h"

juce::String getUnlabelledParamUnit (const juce::String& parameterId)
{
    if (parameterId == "grSize")
        return "ms";

    if (parameterId == "grPitchSpread")
        return juce::String (juce::CharPointer_UTF8 ("\xc2\xa2"));   // cents: the cent sign, as the knob grid writes it

    return {};
}
