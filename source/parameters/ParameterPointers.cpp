/*
 * Points each table slot at the state's raw value, looked up by identifier. Null slots are caught
 * only by the debug assertion.
 */
#include "ParameterPointers.h"

void bindParameterPointers (ParameterPointers& table, juce::AudioProcessorValueTreeState& state)
{
    table.forEachSlot ([&state] (const juce::ParameterID& id, ParameterPointers::Slot& slot)
    {
        slot = state.getRawParameterValue (id.getParamID());
        jassert (slot != nullptr);
    });
}
