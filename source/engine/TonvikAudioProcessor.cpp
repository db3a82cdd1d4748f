#include "TonvikAudioProcessor.h"

#include "PluginShuttingDown.h"
#include "editor/TonvikAudioProcessorEditor.h"
#include "parameters/ParameterLayout.h"
#include "parameters/ParameterValues.h"
#include "presets/FactoryPresetInstaller.h"
#include "presets/PresetStore.h"

#include <cmath>

PluginShuttingDownFlag pluginShuttingDown;

const juce::ParameterID* const TonvikAudioProcessor::macroIds[9] = {
    &ParamIDs::macroAttack, &ParamIDs::macroRelease, &ParamIDs::macroDrive,
    &ParamIDs::macroMovement, &ParamIDs::macroMix, &ParamIDs::macroBrightness,
    &ParamIDs::macroCharacter, &ParamIDs::macroUnison, &ParamIDs::macroSpace,
};

TonvikAudioProcessor::TonvikAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "QX1", createParameterLayout())
{
    if (const auto presets = PresetStore::getPresetsDirectory(); presets != juce::File() && ! presets.isDirectory())
        presets.createDirectory();

    pluginShuttingDown.processorConstructed();

    bindParameterPointers (paramPtrs, parameters);

    for (auto* id : macroIds)
        parameters.addParameterListener (id->getParamID(), this);

    juce::MessageManager::callAsync ([weak = juce::WeakReference<TonvikAudioProcessor> (this)]
                                     { installFactoryPresets (weak); });
}

TonvikAudioProcessor::~TonvikAudioProcessor()
{
    pluginShuttingDown.processorDestroyed();

    for (auto* id : macroIds)
        parameters.removeParameterListener (id->getParamID(), this);

    masterReference.clear();
}

//==============================================================================
void TonvikAudioProcessor::prepareToPlay (double sampleRate, int)
{
    lastSampleRate.store (sampleRate);
}

void TonvikAudioProcessor::releaseResources()
{
    // Hosts call this on every device or sample-rate change: only the sound state is cleared here.
    resetDsp();
}

void TonvikAudioProcessor::resetDsp()
{
}

void TonvikAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();

    const double sr = getSampleRate();
    if (std::abs (sr - lastSampleRate.load()) > 0.5)
    {
        resetDsp();
        lastSampleRate.store (sr);
    }

    peakHold = 0.0f;
    outputPeak.store (0.0f);
}

//==============================================================================
bool TonvikAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* TonvikAudioProcessor::createEditor()
{
    return new TonvikAudioProcessorEditor (*this);
}

//==============================================================================
void TonvikAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void TonvikAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    // A restore writes a whole patch: the macros must not rewrite their targets on the way.
    const ScopedPatchWrite patchWrite (parameters);

    const auto restored = juce::ValueTree::fromXml (*xml);
    parameters.replaceState (restored);

    // Give back exactly the stored values (the parameters' normalised round trip can move them by a float step).
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            const auto child = restored.getChildWithProperty ("id", ranged->paramID);
            if (child.isValid() && child.hasProperty ("value"))
                ParameterValues::pinRawValue (parameters, *ranged, (float) child["value"]);
        }
}

//==============================================================================
void TonvikAudioProcessor::parameterChanged (const juce::String&, float)
{
    // Whole-patch writes (undo, redo, presets, the ramp, state restore) set every value themselves.
    if (ScopedPatchWrite::isActive (parameters))
        return;
}

//==============================================================================
bool TonvikAudioProcessor::undo()  { return stepHistory (-1); }
bool TonvikAudioProcessor::redo()  { return stepHistory (+1); }

bool TonvikAudioProcessor::stepHistory (int direction)
{
    if (direction < 0 ? ! undoHistory.canUndo() : ! undoHistory.canRedo())
        return false;

    undoHistory.cursor += direction;
    const auto& entry = undoHistory.entries[(size_t) undoHistory.cursor];

    applySnapshot (entry);

    // A capture carries no key parameters: the knob grid keeps the controls of the current patch.
    if (entry.importantParams.empty())
        currentPatch.values = entry.values;
    else
        currentPatch = entry;

    return true;
}

void TonvikAudioProcessor::applySnapshot (const PatchSnapshot& snapshot)
{
    parameterRamp.stop();
    ::applySnapshot (snapshot, parameters);
}

void TonvikAudioProcessor::applyPreset (const PatchSnapshot& preset)
{
    undoHistory.push (captureSnapshot (parameters, "pre-preset"));

    PatchSnapshot named = preset;
    for (auto it = named.values.begin(); it != named.values.end();)
        it = std::isfinite (it->second) ? std::next (it) : named.values.erase (it);

    currentPatch = named;
    parameterRamp.stop();

    {
        const ScopedPatchWrite patchWrite (parameters);

        for (auto* p : getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && named.values.count (ranged->paramID) == 0)
            {
                ranged->beginChangeGesture();
                ParameterValues::setPlainValueNotifyingHost (parameters, *ranged, ranged->convertFrom0to1 (ranged->getDefaultValue()));
                ranged->endChangeGesture();
            }
    }

    parameterRamp.start (named);
    undoHistory.push (named);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TonvikAudioProcessor();
}
