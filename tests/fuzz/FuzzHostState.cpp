// The host state blob: whatever bytes a host hands back to setStateInformation (a saved project from
// another version, a truncated file, another plug-in's state). Every input must leave every parameter
// inside its range and a processor whose own state restores to the same values each time.

#include "FuzzSupport.h"

#include <algorithm>
#include <cmath>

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
std::vector<float> rawValues (TonvikAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values.push_back (p.parameters.getRawParameterValue (ranged->paramID)->load());
    return values;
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

    // The processor's own state, saved and restored twice, gives the same parameter values, bindings
    // and prompt each time. (Its text may change by a float step: a value that the parameter's own
    // round trip moves is written back as the parameter holds it.)
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    fuzz::require (saved.getSize() > 0, "a processor always saves a state");

    p.setStateInformation (saved.getData(), (int) saved.getSize());
    const auto values = rawValues (p);
    const auto bindings = p.midiLearn.getBindings();
    const auto prompt = p.lastPrompt;

    juce::MemoryBlock savedAgain;
    p.getStateInformation (savedAgain);
    p.setStateInformation (savedAgain.getData(), (int) savedAgain.getSize());
    // A value that a fuzzed state put between two of the parameter's own round-trip points may settle
    // by a float step on the next round trip; anything larger is a fault.
    const auto again = rawValues (p);
    for (size_t i = 0; i < values.size(); ++i)
        fuzz::require (std::abs (again[i] - values[i]) <= 1.0e-6f * std::max (1.0f, std::abs (values[i])),
                       "restoring the processor's own state changes no parameter value");
    fuzz::require (p.midiLearn.getBindings() == bindings, "restoring the processor's own state changes no binding");
    fuzz::require (p.lastPrompt == prompt, "restoring the processor's own state changes no prompt");

    fuzz::drainMessages();
    return 0;
}
