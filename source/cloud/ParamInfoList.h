#pragma once

#include "engine/PatchSnapshot.h"

#include <juce_core/juce_core.h>

/**
    Reads a reply's "important_params" (at most 6 key parameters, caption cut to 16 characters, unit to
    8) and "advanced_params" (at most 20 distinct identifiers) into the snapshot's two lists, which are
    replaced whatever the reply holds. Takes the whole reply object, not its "parameters" member.
*/
void parseParamInfoList (PatchSnapshot& snapshot, const juce::var& reply);

constexpr int maxImportantParams = 6;
constexpr int maxAdvancedParams = 20;
constexpr int maxParamLabelLength = 16;
constexpr int maxParamUnitLength = 8;
