#pragma once

#include "editor/DynamicKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>
#include <vector>

/**
    The row of six knobs on the key parameters of the current patch, and the panel behind them.
    The grid owns its knobs and forwards their actions to its own four callbacks, which the editor
    wires; a callback left empty makes the action do nothing.
*/
class DynamicKnobGrid : public juce::Component
{
public:
    static constexpr int numKnobs = 6;

    explicit DynamicKnobGrid (juce::AudioProcessorValueTreeState& state);
    ~DynamicKnobGrid() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The six default knobs of a synthesis engine, by the engine's choice name (letter case ignored;
        any unknown name gives the "Subtractive" knobs). Built once, kept for the process's life. */
    static const std::vector<ParamInfo>& getEngineDefaultKnobs (const juce::String& engineName);

    /** The six knob records for a patch: its key parameters in order (empty identifiers skipped, at
        most six), completed from the engine's default knobs that are not taken yet. */
    static std::vector<ParamInfo> chooseKnobs (const std::vector<ParamInfo>& importantParams,
                                               const juce::String& engineName);

    /** The current choice name of the state's `engine` parameter ("Subtractive" when there is none). */
    static juce::String currentEngineName (juce::AudioProcessorValueTreeState& state);

    /** Binds the six knobs anew to the patch's key parameters and the current engine's defaults.
        While a knob's dial is being dragged the fill waits: it runs once the drag has ended, with
        the key parameters of the last fill asked for and the engine of that moment. */
    void fill (const std::vector<ParamInfo>& importantParams);

    /** Ends every running drag of a dial now, as its release would (the end is reported). */
    void endRunningDrags();

    //==============================================================================
    std::function<void (const juce::String&)> onMidiLearn;
    std::function<void (const juce::String&)> onClearMidi;
    /** A press of a knob's dial begins, on the parameter the knob is bound to. */
    std::function<void (const juce::String& parameterId)> onKnobDragStart;
    /** That press ends: its parameter, and the values just before the dial's own change when that
        change is still what the parameter holds (see DynamicKnob::onDragEnd). */
    std::function<void (const juce::String& parameterId,
                        const std::optional<PatchSnapshot>& valuesBeforeDial)> onKnobDragEnd;

    juce::OwnedArray<DynamicKnob> knobs;

private:
    bool isAnyKnobDragging() const;
    void knobDragEnded (const juce::String& parameterId, const std::optional<PatchSnapshot>& valuesBeforeDial);

    juce::AudioProcessorValueTreeState& state;
    std::optional<std::vector<ParamInfo>> pendingFill;   // a fill asked for during a drag

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicKnobGrid)
};
