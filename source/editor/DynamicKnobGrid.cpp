/*
 * Binds a fixed row of knobs to parameters of the processor state, chosen from a patch's key
 * parameters and topped up from a built-in list of defaults for each synthesis engine. The
 * constructor creates every knob and routes its actions to the grid's own callbacks, and each drag
 * end passes through knobDragEnded. A fill asked for while any dial is held is stored in
 * pendingFill. knobDragEnded then posts it, so it runs with the engine current at that later
 * moment.
 */
#include "DynamicKnobGrid.h"

#include <algorithm>
#include <map>

namespace
{
// Builds one knob record. The unit is read as UTF-8, so a multi-byte unit string stays intact.
ParamInfo row (const char* id, const char* label, float min, float max, const char* unit)
{
    return { juce::String (id), juce::String (label), min, max, juce::String (juce::CharPointer_UTF8 (unit)) };
}

struct EngineDefaults
{
    std::vector<ParamInfo> subtractive, fm, karplusStrong, granular, additive;
};

const EngineDefaults& engineDefaults()
{
    // A function-local static, built on the first call and shared afterwards. The five brace lists
    // fill the struct members in declaration order (subtractive, fm, karplusStrong, granular,
    // additive), so moving a list changes which engine gets it. Each list has six entries and ends
    // with fxReverbMix.
    static const EngineDefaults defaults {
        { row ("filterCutoff", "Darkness", 200.0f, 8000.0f, ""),
          row ("filterReso", "Bite", 0.0f, 0.98f, ""),
          row ("driveAmount", "Grit", 0.0f, 1.0f, ""),
          row ("aEnvA", "Attack", 0.0f, 2.0f, " s"),
          row ("aEnvR", "Release", 0.0f, 4.0f, " s"),
          row ("fxReverbMix", "Space", 0.0f, 1.0f, "") },
        { row ("fmFeedback", "Noise", 0.0f, 1.0f, ""),
          row ("fmOp1Level", "Depth", 0.0f, 1.0f, ""),
          row ("fmOp2Ratio", "Color", 0.25f, 16.0f, " x"),
          row ("aEnvA", "Attack", 0.0f, 2.0f, " s"),
          row ("aEnvR", "Release", 0.0f, 4.0f, " s"),
          row ("fxReverbMix", "Space", 0.0f, 1.0f, "") },
        { row ("ksExcite", "Pluck", 0.0f, 2.0f, ""),
          row ("ksDecay", "Sustain", 0.0f, 1.0f, ""),
          row ("ksDamping", "Softness", 0.0f, 1.0f, ""),
          row ("ksBrightness", "Air", 0.0f, 1.0f, ""),
          row ("ksBodyMix", "Body", 0.0f, 1.0f, ""),
          row ("fxReverbMix", "Space", 0.0f, 1.0f, "") },
        { row ("grSize", "Grain", 5.0f, 500.0f, " ms"),
          row ("grDensity", "Density", 1.0f, 80.0f, " /s"),
          row ("grPosition", "Scan", 0.0f, 1.0f, ""),
          row ("grPitchSpread", "Spread", 0.0f, 1200.0f, " \xc2\xa2"),
          row ("grEnvShape", "Shape", 0.0f, 2.0f, ""),
          row ("fxReverbMix", "Space", 0.0f, 1.0f, "") },
        { row ("addBrightness", "Brightness", 0.0f, 1.0f, ""),
          row ("addInharmonicity", "Detune", 0.0f, 1.0f, ""),
          row ("addEvenOddMix", "Balance", -1.0f, 1.0f, ""),
          row ("addDriftAmount", "Drift", 0.0f, 1.0f, ""),
          row ("addPartialSpread", "Spread", 0.0f, 1.0f, ""),
          row ("fxReverbMix", "Space", 0.0f, 1.0f, "") },
    };
    return defaults;
}
} // namespace

DynamicKnobGrid::DynamicKnobGrid (juce::AudioProcessorValueTreeState& s) : state (s)
{
    // The lambdas look up the grid's callbacks at the moment of each action, so the editor may set
    // or replace them after construction. An empty callback makes the action do nothing.
    for (int i = 0; i < numKnobs; ++i)
    {
        auto* knob = new DynamicKnob (state);
        knob->onMidiLearn = [this] (const juce::String& id) { if (onMidiLearn) onMidiLearn (id); };
        knob->onClearMidi = [this] (const juce::String& id) { if (onClearMidi) onClearMidi (id); };
        knob->onDragStart = [this] (const juce::String& id) { if (onKnobDragStart) onKnobDragStart (id); };
        knob->onDragEnd = [this] (const juce::String& id, const std::optional<PatchSnapshot>& valuesBeforeDial)
        {
            knobDragEnded (id, valuesBeforeDial);
        };
        // The OwnedArray deletes the knobs, and addAndMakeVisible makes each one a child for
        // layout and painting.
        knobs.add (knob);
        addAndMakeVisible (knob);
    }
}

// The knobs go from the last to the first (the owned array's order), before the callbacks.
DynamicKnobGrid::~DynamicKnobGrid() = default;

//==============================================================================
const std::vector<ParamInfo>& DynamicKnobGrid::getEngineDefaultKnobs (const juce::String& engineName)
{
    const auto& d = engineDefaults();
    // The names are compared ignoring case. Any other name, including an empty one, falls through
    // to the subtractive list.
    if (engineName.equalsIgnoreCase ("FM"))
        return d.fm;
    if (engineName.equalsIgnoreCase ("KarplusStrong"))
        return d.karplusStrong;
    if (engineName.equalsIgnoreCase ("Granular"))
        return d.granular;
    if (engineName.equalsIgnoreCase ("Additive"))
        return d.additive;
    return d.subtractive;
}

// Example: key parameters [filterCutoff, "", grSize] with engine "Granular". The first loop keeps
// filterCutoff and grSize. The second skips grSize, which is already taken, then adds grDensity,
// grPosition, grPitchSpread and grEnvShape, and stops at six, so fxReverbMix is left out.
std::vector<ParamInfo> DynamicKnobGrid::chooseKnobs (const std::vector<ParamInfo>& importantParams,
                                                     const juce::String& engineName)
{
    std::vector<ParamInfo> chosen;
    for (const auto& info : importantParams)
    {
        if ((int) chosen.size() == numKnobs)
            break;
        // Duplicate identifiers among the key parameters are not filtered here. Only the defaults
        // are checked against what is already chosen.
        if (info.id.isNotEmpty())
            chosen.push_back (info);
    }

    for (const auto& info : getEngineDefaultKnobs (engineName))
    {
        if ((int) chosen.size() == numKnobs)
            break;
        // The identifier comparison is exact and case-sensitive.
        const auto taken = std::any_of (chosen.begin(), chosen.end(),
                                        [&info] (const ParamInfo& c) { return c.id == info.id; });
        if (! taken)
            chosen.push_back (info);
    }
    return chosen;
}

juce::String DynamicKnobGrid::currentEngineName (juce::AudioProcessorValueTreeState& s)
{
    // The cast gives null when there is no "engine" parameter or when it is not a choice
    // parameter. The fallback name matches the default branch of getEngineDefaultKnobs.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (s.getParameter ("engine")))
        return choice->getCurrentChoiceName();
    return "Subtractive";
}

void DynamicKnobGrid::fill (const std::vector<ParamInfo>& importantParams)
{
    // Rebinding a held dial would leave the host's gesture open on the old parameter and hand the
    // rest of the drag to the new one: the drag keeps its parameter to the release.
    if (isAnyKnobDragging())
    {
        // Each fill asked for during a drag overwrites the previous one, so only the latest list
        // runs.
        pendingFill = importantParams;
        return;
    }
    // Clearing here also makes an already posted deferred fill do nothing when it arrives.
    pendingFill.reset();

    // The engine is read now, not at the time the fill was first requested.
    const auto chosen = chooseKnobs (importantParams, currentEngineName (state));
    // The loop is bounded by both sizes. If fewer records are chosen than there are knobs, the
    // extra knobs keep their previous binding.
    for (int i = 0; i < knobs.size() && i < (int) chosen.size(); ++i)
        knobs[i]->bindParameter (chosen[(size_t) i]);
    repaint();
}

bool DynamicKnobGrid::isAnyKnobDragging() const
{
    return std::any_of (knobs.begin(), knobs.end(), [] (const DynamicKnob* k) { return k->dragging; });
}

void DynamicKnobGrid::endRunningDrags()
{
    // Each reported end reaches knobDragEnded, so a waiting fill gets posted from here as well.
    for (auto* knob : knobs)
        knob->endRunningDrag();
}

void DynamicKnobGrid::knobDragEnded (const juce::String& parameterId, const std::optional<PatchSnapshot>& valuesBeforeDial)
{
    // The editor hears of the drag end before any waiting fill is scheduled.
    if (onKnobDragEnd)
        onKnobDragEnd (parameterId, valuesBeforeDial);

    // The dial is still inside its end notification, which its attachment also receives: the
    // waiting fill runs after it.
    if (pendingFill.has_value())
        juce::MessageManager::callAsync ([grid = juce::Component::SafePointer<DynamicKnobGrid> (this)]
        {
            // The SafePointer is null if the grid was deleted in the meantime. pendingFill may
            // also have been cleared by a direct fill that ran first.
            if (grid != nullptr && grid->pendingFill.has_value())
            {
                // A copy is taken because fill resets pendingFill; passing *pendingFill by
                // reference would leave fill reading a list it has just destroyed.
                const auto importantParams = *grid->pendingFill;
                // If another dial is still held, fill simply stores the list again.
                grid->fill (importantParams);
            }
        });
}

//==============================================================================
void DynamicKnobGrid::resized()
{
    // Example: a width of 608 gives an inner width of 592 and a cellWidth of 98, after integer
    // division. The knobs then sit at x 10, 108, 206 and so on, each 94 px wide. jmax keeps sizes
    // from going negative when the grid is tiny.
    const auto inner = getLocalBounds().reduced (8);
    const auto cellWidth = inner.getWidth() / numKnobs;
    for (int i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds (10 + i * cellWidth, 10, juce::jmax (0, cellWidth - 4), juce::jmax (0, inner.getHeight() - 4));
}

void DynamicKnobGrid::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // A vertical gradient from the top edge to the bottom edge.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff24272d), 0.0f, bounds.getY(),
                                             juce::Colour (0xff191c22), 0.0f, bounds.getBottom(), false));
    g.fillRoundedRectangle (bounds, 6.0f);

    // The outline is inset by half a pixel so the 1 px stroke lands on whole pixels and stays
    // inside the bounds.
    const juce::Rectangle<float> outline (0.5f, 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                                          juce::jmax (0.0f, bounds.getHeight() - 1.0f));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
    g.drawRoundedRectangle (outline, 6.0f, 1.0f);
}
