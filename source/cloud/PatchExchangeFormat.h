#pragma once

#include "engine/PatchSnapshot.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

/**
    The generation service's patch format: a JSON object of named sections (one per unit of the
    instrument), each an object of short keys carrying plain parameter values; the engine as one text
    member and the modulation slots as the array "modMatrix". Switches travel as 0 or 1, choices as
    the texts of their entries. Values are never scaled or converted on the way.
*/
using PatchValues = std::map<juce::String, float>;

/** One key of a section: the member name, the parameter it carries and, for a choice, its entry list. */
struct LeafSpec
{
    const char* key;
    const juce::ParameterID* paramId;
    const juce::StringArray* choices = nullptr;   // null for a number key
};

/**
    Reads the reply's "parameters" value. The snapshot holds one value for every key that was present
    and readable (absent, mistyped and unmatched keys are left out, as are numbers that are not finite),
    the given label and empty lists. A value that is not an object gives no values.
*/
PatchSnapshot patchFromJson (const juce::var& parameters, const juce::String& label);

/**
    Writes the 30 members of the format in their fixed order, whatever the map holds: a number the
    map lacks (or holds as a non-finite value) is written as 0, a choice it lacks as its first entry.
*/
juce::var patchToJson (const PatchValues& values);
inline juce::var patchToJson (const PatchSnapshot& snapshot) { return patchToJson (snapshot.values); }

/** Fills the map from one section object by its key table; anything that is not an object is ignored. */
void readSection (PatchValues& values, const juce::var& section, const std::vector<LeafSpec>& leaves);

/** Fills the three parameters of modulation slot slotIndex (0..7) from a slot object. */
void readModSlot (PatchValues& values, const juce::var& slot, int slotIndex);

/**
    Stores a choice index read from text (trimmed, compared ignoring case with the entries in order)
    or from a number (truncated toward zero and clamped to the list). Other values store nothing.
*/
void choiceIndexFromVar (PatchValues& values, const juce::String& paramId, const juce::var& value, const juce::StringArray& choices);

/** The entry text for the stored value: truncated and clamped to the list; the first entry when absent. */
juce::String choiceNameForValue (const PatchValues& values, const juce::String& paramId, const juce::StringArray& choices);
