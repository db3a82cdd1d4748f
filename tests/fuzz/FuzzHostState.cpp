// The host state blob: whatever bytes a host hands back to setStateInformation (a saved project from
// another version, a truncated file, another plug-in's state). Whatever text the guard in front of
// the XML reader lets through, that reader finishes on it and builds a tree within the guard's limits.
// Every input must leave every parameter inside its range and a processor whose own state passes
// its guard and comes back whole: restored and saved again, it gives the same bytes.
//
// The restore of the processor's own state is the costly part, so it runs only when the input changed
// something: an input the processor refuses (not its state, not XML, bytes that are not UTF-8) leaves
// the processor exactly as the previous input's check left it, which that check already covered.

#include "FuzzSupport.h"

#include "engine/HostState.h"
#include "engine/TonvikAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{
struct Parameter
{
    juce::NormalisableRange<float> range;
    const std::atomic<float>* raw;
};

struct Fixture
{
    TonvikAudioProcessor& p;
    std::vector<Parameter> parameters;   // every ranged parameter with its raw value, looked up once

    std::vector<float> rawValues() const
    {
        std::vector<float> values;
        values.reserve (parameters.size());
        for (const auto& parameter : parameters)
            values.push_back (parameter.raw->load());
        return values;
    }
};

Fixture& fixture()
{
    // One processor for the whole run: a restore replaces the parameters, bindings and prompt it keeps.
    static auto* f = []
    {
        auto* p = new TonvikAudioProcessor();
        fuzz::drainMessages();

        auto* created = new Fixture { *p, {} };
        for (auto* parameter : p->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                created->parameters.push_back ({ ranged->getNormalisableRange(),
                                                 p->parameters.getRawParameterValue (ranged->paramID) });
        return created;
    }();
    return *f;
}

void restore (TonvikAudioProcessor& p, const juce::MemoryBlock& state)
{
    p.setStateInformation (state.getData(), (int) state.getSize());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    auto& f = fixture();
    auto& p = f.p;

    // The guard in front of the XML reader keeps its promise on the tree that reader builds from
    // whatever it lets through (and the reader finishes: a slow input ends the run at its time limit).
    if (HostState::passesTextGuard (data, (int) size))
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (data, (int) size))
            fuzz::requireTreeWithinGuardLimits (*xml);

    const auto treeBefore = p.parameters.state;   // the same tree object until a restore replaces it
    const auto bindingsBefore = p.midiLearn.getBindings();
    const auto promptBefore = p.lastPrompt;

    p.setStateInformation (data, (int) size);

    for (const auto& parameter : f.parameters)
    {
        const float value = parameter.raw->load();
        fuzz::require (std::isfinite (value) && value >= parameter.range.start && value <= parameter.range.end,
                       "every parameter holds a value inside its range after a restore");
    }

    if (p.parameters.state == treeBefore && p.midiLearn.getBindings() == bindingsBefore && p.lastPrompt == promptBefore)
        return 0;

    // The processor's own state passes its guard and, saved and restored twice, gives the same bytes,
    // parameter values, bindings and prompt each time.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    fuzz::require (saved.getSize() > 0, "a processor always saves a state");
    fuzz::require (HostState::passesTextGuard (saved.getData(), (int) saved.getSize()),
                   "whatever state the processor took, the state it saves next passes its own guard");

    const auto treeOfInput = p.parameters.state;
    restore (p, saved);
    fuzz::require (p.parameters.state != treeOfInput, "the processor always takes its own state back");
    const auto values = f.rawValues();
    const auto bindings = p.midiLearn.getBindings();
    const auto prompt = p.lastPrompt;

    juce::MemoryBlock savedAgain;
    p.getStateInformation (savedAgain);
    fuzz::require (savedAgain == saved, "the processor's own state, restored and saved again, gives the same bytes");
    const auto treeOfSaved = p.parameters.state;
    restore (p, savedAgain);
    fuzz::require (p.parameters.state != treeOfSaved, "the processor always takes its own state back");
    // A value that a fuzzed state put between two of the parameter's own round-trip points may settle
    // by a float step on the next round trip; anything larger is a fault.
    const auto again = f.rawValues();
    for (size_t i = 0; i < values.size(); ++i)
        fuzz::require (std::abs (again[i] - values[i]) <= 1.0e-6f * std::max (1.0f, std::abs (values[i])),
                       "restoring the processor's own state changes no parameter value");
    fuzz::require (p.midiLearn.getBindings() == bindings, "restoring the processor's own state changes no binding");
    fuzz::require (p.lastPrompt == prompt, "restoring the processor's own state changes no prompt");

    fuzz::drainMessages();
    return 0;
}
