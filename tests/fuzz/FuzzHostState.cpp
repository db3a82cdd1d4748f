// The host state blob: whatever bytes a host hands back to setStateInformation (a saved project from
// another version, a truncated file, another plug-in's state). Every input must leave a processor whose
// own state reads back unchanged through a second save and restore.

#include "FuzzSupport.h"

#include "engine/TonvikAudioProcessor.h"

#include <cmath>
#include <limits>

namespace
{
TonvikAudioProcessor& processor()
{
    // One processor for the whole run: a restore replaces the parameters, bindings and prompt it keeps.
    static auto* p = []
    {
        auto* created = new TonvikAudioProcessor();
        fuzz::drainMessages();
        return created;
    }();
    return *p;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    auto& p = processor();
    p.setStateInformation (data, (int) size);

    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const float value = p.parameters.getRawParameterValue (ranged->paramID)->load();
            const auto& range = ranged->getNormalisableRange();
            fuzz::require (std::isfinite (value) && value >= range.start && value <= range.end,
                           "every parameter holds a value inside its range after a restore");
        }

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    fuzz::require (saved.getSize() > 0, "a processor always saves a state");

    p.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock savedAgain;
    p.getStateInformation (savedAgain);
    fuzz::require (saved == savedAgain, "restoring the processor's own state changes nothing");

    fuzz::drainMessages();
    return 0;
}
