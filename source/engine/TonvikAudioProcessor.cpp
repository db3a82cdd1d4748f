#include "TonvikAudioProcessor.h"

#include "DspMath.h"
#include "HostState.h"
#include "MacroEngine.h"
#include "PluginShuttingDown.h"
#include "parameters/ChoiceLists.h"
#include "editor/TonvikAudioProcessorEditor.h"
#include "parameters/ParameterLayout.h"
#include "parameters/ParameterValues.h"
#include "presets/FactoryPresetInstaller.h"
#include "presets/ProgramChangeLoading.h"
#include "presets/PresetStore.h"
#include "cloud/AICloudClient.h"
#include "cloud/ServiceRequestRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

PluginShuttingDownFlag pluginShuttingDown;

TonvikAudioProcessor::TonvikAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "QX1", createParameterLayout()),
      programChanges ([this] (int program) { loadPresetForProgram (this, program); }),
      hostPrograms ([this] (int program, juce::uint32 restoreCount)
                    {
                        // A state restored while the preset was read holds the sound to keep.
                        if (const auto preset = presetForProgram (program))
                        {
                            const juce::ScopedLock sl (stateRestoreLock);
                            if (hostPrograms.isCurrentRestore (restoreCount))
                                applyPreset (preset->patch);
                        }
                    })
{
    if (const auto presets = PresetStore::getPresetsDirectory(); presets != juce::File() && ! presets.isDirectory())
        presets.createDirectory();

    pluginShuttingDown.processorConstructed();

    bindParameterPointers (paramPtrs, parameters);
    effects.bind (parameters);

    blockParams.masterPan = parameters.getRawParameterValue (ParamIDs::masterPan.getParamID());
    blockParams.masterWidth = parameters.getRawParameterValue (ParamIDs::masterWidth.getParamID());
    blockParams.outputGain = parameters.getRawParameterValue (ParamIDs::outputGain.getParamID());
    blockParams.mpeEnabled = parameters.getRawParameterValue (ParamIDs::mpeEnabled.getParamID());
    blockParams.oscDrift = parameters.getRawParameterValue (ParamIDs::oscDrift.getParamID());
    blockParams.driveType = parameters.getRawParameterValue (ParamIDs::driveType.getParamID());
    blockParams.arpEnabled = parameters.getRawParameterValue (ParamIDs::arpEnabled.getParamID());
    blockParams.arpMode = parameters.getRawParameterValue (ParamIDs::arpMode.getParamID());
    blockParams.arpRate = parameters.getRawParameterValue (ParamIDs::arpRate.getParamID());
    blockParams.arpGate = parameters.getRawParameterValue (ParamIDs::arpGate.getParamID());
    blockParams.arpOctaves = parameters.getRawParameterValue (ParamIDs::arpOctaves.getParamID());
    blockParams.mpeParameter = parameters.getParameter (ParamIDs::mpeEnabled.getParamID());

    for (auto* id : MacroEngine::macroIds())
        parameters.addParameterListener (id->getParamID(), this);

    juce::MessageManager::callAsync ([weak = juce::WeakReference<TonvikAudioProcessor> (this)]
                                     { installFactoryPresets (weak); });
}

TonvikAudioProcessor::~TonvikAudioProcessor()
{
    pluginShuttingDown.processorDestroyed();

    // When this was the last processor, every request of the module (this one's too) is cancelled at
    // once and every worker waited for, so nothing runs when the module can go. Then this processor's
    // request in flight is deleted, which cancels it and waits for its thread; its reply is dropped.
    ServiceRequestRegistry::cancelAllAndWait();
    aiClient.reset();

    for (auto* id : MacroEngine::macroIds())
        parameters.removeParameterListener (id->getParamID(), this);

    masterReference.clear();
}

//==============================================================================
void TonvikAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // A host that reports no usable rate (0, negative, 1, NaN) gets the DSP prepared at 48 kHz
    // rather than rings of no length and coefficients of infinity.
    const double dspRate = std::isfinite (sampleRate) && sampleRate >= 8000.0 && sampleRate <= 1536000.0 ? sampleRate : 48000.0;

    voices.prepare (dspRate);
    effects.prepareEffects (dspRate);
    arpeggiator.prepare (sampleRate);
    sequencer.prepare (sampleRate);
    lastSampleRate.store (sampleRate);
}

void TonvikAudioProcessor::releaseResources()
{
    // Hosts call this on every device or sample-rate change: only the sound state is cleared here.
    resetDsp();
}

void TonvikAudioProcessor::resetDsp()
{
    voices.resetVoices();
    effects.resetEffects();
    sequencer.reset();   // the arpeggiator keeps the keys that are held
}

void TonvikAudioProcessor::setRandomSeed (int64_t seed)
{
    for (int i = 0; i < VoicePool::numVoices; ++i)
        voices[i].setRandomSeed (seed + i * 7919);
}

float TonvikAudioProcessor::softClip (float x) noexcept
{
    constexpr float knee = 0.95f;
    constexpr float k = 1.0f - knee;
    const float a = std::abs (x);
    if (a <= knee)
        return x;
    const float y = knee + k * std::tanh ((a - knee) / k);
    return x >= 0.0f ? y : -y;
}

namespace
{
/** True when every sample is +0 or -0 (the bits below the sign are all clear), in one pass without branches. */
bool isSilent (const float* samples, int numSamples) noexcept
{
    std::uint32_t bits = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t b;
        std::memcpy (&b, samples + i, sizeof (b));
        bits |= b;
    }

    return (bits & 0x7fffffffu) == 0;
}

int midiChannelOf (const juce::MidiMessage& m) noexcept
{
    const auto status = m.getRawData()[0];
    return status >= 0xf0 ? 0 : (status & 0x0f) + 1;
}

/** Calls f for every voice that a channel message reaches: all of them, or under MPE (a message on a
    member channel) the voices playing on that channel. */
template <typename Function>
void forVoicesOfChannel (VoicePool& voices, bool mpeMessage, int channel, Function&& f)
{
    for (int i = 0; i < VoicePool::numVoices; ++i)
        if (! mpeMessage || voices[i].poolChannel == channel)
            f (voices[i]);
}

} // namespace

bool TonvikAudioProcessor::switchOnMpeIfRequested (const juce::MidiBuffer& midi)
{
    for (const auto meta : midi)
    {
        const auto m = meta.getMessage();
        const int channel = midiChannelOf (m);
        if (channel < 2)
            continue;

        if (m.isPitchWheel() || m.isChannelPressure() || m.isControllerOfType (74))
        {
            if (blockParams.mpeParameter != nullptr)
                blockParams.mpeParameter->setValueNotifyingHost (1.0f);
            return true;
        }
    }
    return false;
}

void TonvikAudioProcessor::handleMidiEvent (const juce::MidiMessage& m, bool mpeActive)
{
    const auto* data = m.getRawData();
    if (m.getRawDataSize() < 1)
        return;

    const int status = data[0] & 0xf0;
    const int channel = midiChannelOf (m);
    if (channel == 0)
        return;   // system messages

    const bool mpeMessage = mpeActive && channel >= 2;
    const int d1 = m.getRawDataSize() > 1 ? data[1] : 0;
    const int d2 = m.getRawDataSize() > 2 ? data[2] : 0;

    if (status == 0x90 && d2 > 0)
    {
        const float v = (float) d2 * (1.0f / 127.0f);
        if (arpeggiator.isEnabled())
        {
            arpeggiator.keyDown (d1, v);
            return;
        }
        if (sequencer.isEnabled())
        {
            sequencer.keyDown (d1, v);
            return;
        }

        voices.noteOn (d1, v);
        if (mpeMessage)
            for (int i = 0; i < VoicePool::numVoices; ++i)
                if (voices[i].poolNote == d1 && voices[i].poolOrder == voices.getOrderCounter())
                {
                    voices[i].poolChannel = channel;
                    break;
                }
        return;
    }

    if (status == 0x80 || status == 0x90)
    {
        if (arpeggiator.isEnabled())
        {
            arpeggiator.keyUp (d1);
            return;
        }
        if (sequencer.isEnabled())
        {
            sequencer.keyUp (d1);
            return;
        }

        if (mpeMessage)
        {
            for (int i = 0; i < VoicePool::numVoices; ++i)
            {
                auto& v = voices[i];
                if (v.poolNote == d1 && v.poolChannel == channel)
                {
                    v.noteOff (d1);
                    v.poolNote = -1;
                    v.poolChannel = -1;
                    return;
                }
            }
        }
        voices.noteOff (d1);
        return;
    }

    if (status == 0xb0 && d1 == 120)
    {
        arpeggiator.reset();
        sequencer.reset();
        for (int i = 0; i < VoicePool::numVoices; ++i)
            voices[i].stopImmediately();
        return;
    }

    if (status == 0xb0 && d1 == 123)
    {
        arpeggiator.reset();
        sequencer.reset();
        voices.allNotesOff();
        return;
    }

    if (status == 0xe0)
    {
        const float bend = (float) ((d2 * 128 + d1) - 8192) / 8192.0f * 2.0f;
        forVoicesOfChannel (voices, mpeMessage, channel, [bend] (SynthVoice& v) { v.pitchBend = bend; });
        return;
    }

    if (status == 0xd0)
    {
        const float p = (float) d1 / 127.0f;
        forVoicesOfChannel (voices, mpeMessage, channel, [p] (SynthVoice& v) { v.pressure = clampf (p, 0.0f, 1.0f); });
        return;
    }

    if (status == 0xa0)
    {
        voices.setPressure ((float) d2 / 127.0f);
        return;
    }

    if (status == 0xc0)
    {
        programChanges.push (d1);
        return;
    }

    if (status == 0xb0)
    {
        if (d1 == 1)
        {
            const float w = clampf ((float) d2 / 127.0f, 0.0f, 1.0f);
            for (int i = 0; i < VoicePool::numVoices; ++i)
                voices[i].modWheel = w;
        }
        else if (d1 == 64)
        {
            const bool on = d2 >= 64;
            for (int i = 0; i < VoicePool::numVoices; ++i)
            {
                voices[i].sustainHeld = on;
                if (! on)
                    voices[i].releaseIfPending();
            }
        }
        else if (d1 == 74)
        {
            const float t = clampf ((float) d2 / 127.0f, 0.0f, 1.0f);
            forVoicesOfChannel (voices, mpeMessage, channel, [t] (SynthVoice& v) { v.timbre = t; });
        }

        handleLearnController (d1, d2);
    }
}

void TonvikAudioProcessor::handleLearnController (int controller, int value)
{
    // The voices' sample loop reads its parameters once per block: a parameter moved here, inside the
    // block, takes effect from this sample on.
    if (midiLearn.handleController (controller, value))
        voices.refreshSampleParameters();
}

void TonvikAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (numSamples <= 0 || numChannels <= 0)
        return;

    // A sample-rate change without a new prepare: clear the sound state, keep the rates.
    const double rate = getSampleRate();
    const double last = lastSampleRate.load();
    if (rate > 0.0 && last > 0.0 && std::abs (rate - last) > 0.5)
    {
        resetDsp();
        lastSampleRate.store (rate);
    }

    // A learned controller's last value that arrived while its binding was being made.
    midiLearn.applyHeldValue();

    voices.updateParameters (paramPtrs);

    double tempo = 120.0;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                tempo = *bpm;

    // Tempo-synced LFO rates reach the voices for the next block (the voices updated above).
    const auto syncRates = effects.lfoSyncRates (tempo);
    for (int i = 0; i < VoicePool::numVoices; ++i)
    {
        voices[i].lfo1SyncedRate = syncRates.lfo1;
        voices[i].lfo2SyncedRate = syncRates.lfo2;
    }

    EffectSwitches effectEnabled;
    effectEnabled.clear();
    effects.updateEffectParameters (tempo, effectEnabled);

    bool mpeActive = readSlot (blockParams.mpeEnabled) > 0.5f;
    if (! mpeActive)
        mpeActive = switchOnMpeIfRequested (midi);

    {
        // The note generators take their settings (they use 120 themselves for a tempo of 1 or less).
        // Switching either on or off releases what the pool is playing, so no chord or step note hangs.
        const bool arpOn = readSlot (blockParams.arpEnabled) > 0.5f;
        const auto arpSwitch = arpeggiator.updateSettings (tempo, arpOn, { readSlot (blockParams.arpMode), readSlot (blockParams.arpRate),
                                                                         readSlot (blockParams.arpGate, 0.5f), readSlot (blockParams.arpOctaves) });
        const auto seqSwitch = sequencer.updateSettings (tempo, ! arpOn && readSlot (paramPtrs.seqEnabled) > 0.5f, paramPtrs);
        if (arpSwitch != GeneratorSwitch::unchanged || seqSwitch != GeneratorSwitch::unchanged)
            voices.allNotesOff();
    }

    const float pan = clampf (readSlot (blockParams.masterPan), -1.0f, 1.0f);
    const float width = clampf (readSlot (blockParams.masterWidth, 1.0f), 0.0f, 2.0f);
    const float theta = (pan + 1.0f) * juce::MathConstants<float>::pi * 0.25f;
    const float panLeft = std::cos (theta) * juce::MathConstants<float>::sqrt2;
    const float panRight = std::sin (theta) * juce::MathConstants<float>::sqrt2;
    const float outputGain = std::pow (10.0f, clampf (readSlot (blockParams.outputGain), -10.0f, 0.0f) / 20.0f);

    {
        const float drift = clampf (readSlot (blockParams.oscDrift), 0.0f, 1.0f);
        const int driveType = choiceIndex (readSlot (blockParams.driveType, 1.0f), 4);
        for (int i = 0; i < VoicePool::numVoices; ++i)
        {
            voices[i].setDriftAmount (drift);
            voices[i].setDriveType (driveType);
        }
    }

    auto* outL = buffer.getWritePointer (0);
    auto* outR = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    auto event = midi.cbegin();
    const auto eventsEnd = midi.cend();
    int writePos = scopeWritePos.load (std::memory_order_relaxed);
    float peak = peakHold;

    // The output stage of one sample: width, pan and gain.
    const auto outputStage = [width, panLeft, panRight, outputGain] (float left, float right)
    {
        const float mid = (left + right) * 0.5f;
        const float side = (left - right) * 0.5f * width;
        return std::pair<float, float> { (mid + side) * panLeft * outputGain, (mid - side) * panRight * outputGain };
    };

    // The voices render in runs that end at the next MIDI event (each voice through the whole run, which
    // sums exactly as sample by sample); with a note generator running, every sample is its own run.
    // The effects then run over a stretch of samples at a time, each stage over the whole stretch.
    const bool generating = arpeggiator.isEnabled() || sequencer.isEnabled();
    int runStart = 0, runEnd = 0;

    for (int stretchStart = 0; stretchStart < numSamples; stretchStart += effectStretchLength)
    {
        const int stretchEnd = std::min (numSamples, stretchStart + effectStretchLength);

        for (int s = stretchStart; s < stretchEnd;)
        {
            for (; event != eventsEnd && (*event).samplePosition <= s; ++event)
                handleMidiEvent ((*event).getMessage(), mpeActive);

            if (generating)
            {
                const auto generated = arpeggiator.isEnabled() ? arpeggiator.tick() : sequencer.tick();
                for (const auto& e : generated)
                {
                    if (e.on)
                        voices.noteOn (e.note, e.velocity);
                    else
                        voices.noteOff (e.note);
                }
            }

            if (s >= runEnd)
            {
                runEnd = generating ? s + 1 : std::min (numSamples, s + voiceRunLength);
                if (event != eventsEnd)
                    runEnd = std::min (runEnd, std::max (s + 1, (*event).samplePosition));

                voices.renderSamples (voiceRun.data(), runEnd - s);
                runStart = s;
            }

            // No event falls inside a run: the rest of it (within this stretch) goes on at once.
            const int end = std::min (runEnd, stretchEnd);
            const float* run = voiceRun.data() + (s - runStart);

            if (isSilent (run, end - s))
            {
                // softClip (+-0) is +-0: silence passes as it is.
                std::copy (run, run + (end - s), effectLeft.data() + (s - stretchStart));
                std::copy (run, run + (end - s), effectRight.data() + (s - stretchStart));
                s = end;
            }

            for (; s < end; ++s)
            {
                float x = voiceRun[(size_t) (s - runStart)];
                if (! std::isfinite (x))
                    x = 0.0f;

                effectLeft[(size_t) (s - stretchStart)] = effectRight[(size_t) (s - stretchStart)] = softClip (x);
            }
        }

        const int n = stretchEnd - stretchStart;

        if (effects.processEffectBlock (effectLeft.data(), effectRight.data(), n, effectEnabled))
        {
            // Silence passed the resting chain: every sample is the output stage of (+0, +0), whose
            // level is 0, so the peak only decays (and a peak of 0 stays 0).
            const auto [l, r] = outputStage (0.0f, 0.0f);

            if (outR != nullptr)
            {
                std::fill (outL + stretchStart, outL + stretchEnd, l);
                std::fill (outR + stretchStart, outR + stretchEnd, r);
            }
            else
            {
                std::fill (outL + stretchStart, outL + stretchEnd, (l + r) * 0.5f);
            }

            for (int k = 0; k < n && peak != 0.0f; ++k)
                peak *= 0.9995f;

            for (int k = 0; k < n;)
            {
                const int count = std::min (n - k, scopeSize - writePos);
                for (int j = writePos; j < writePos + count; ++j)
                    scopeBuffer[(size_t) j].store ((l + r) * 0.5f, std::memory_order_relaxed);
                writePos = (writePos + count) & (scopeSize - 1);
                k += count;
            }

            continue;
        }

        for (int s = stretchStart; s < stretchEnd; ++s)
        {
            float left = effectLeft[(size_t) (s - stretchStart)];
            float right = effectRight[(size_t) (s - stretchStart)];

            if (! std::isfinite (left))  left = 0.0f;
            if (! std::isfinite (right)) right = 0.0f;

            const auto [l, r] = outputStage (left, right);

            if (outR != nullptr)
            {
                outL[s] = l;
                outR[s] = r;
            }
            else
            {
                outL[s] = (l + r) * 0.5f;
            }

            const float p = std::max (std::abs (l), std::abs (r));
            peak = p > peak ? p : peak * 0.9995f;

            scopeBuffer[(size_t) writePos].store ((l + r) * 0.5f, std::memory_order_relaxed);
            writePos = (writePos + 1) & (scopeSize - 1);
        }
    }

    peakHold = peak;
    scopeWritePos.store (writePos, std::memory_order_relaxed);
    outputPeak.store (peakHold);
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
    auto xml = parameters.copyState().createXml();
    if (xml == nullptr)
        return;

    // A restored state can leave its own bindings and prompt in the tree: only the current ones are saved.
    HostState::removeExtras (*xml);
    HostState::addExtras (*xml, midiLearn.getBindings(), lastPrompt);
    xml->setAttribute (HostState::programAttribute, hostPrograms.getCurrent());
    copyXmlToBinary (*xml, destData);
}

void TonvikAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    if (! HostState::passesTextGuard (data, sizeInBytes))
        return;

    // Too short, another magic number, no length or text that is not XML: nothing changes.
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    if (xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
    {
        const juce::ScopedLock sl (stateRestoreLock);

        // A preset still morphing in would overwrite the restored values. Hosts may restore from a
        // thread of their own (on Linux the plug-in's message thread can be another one).
        if (juce::MessageManager::existsAndIsCurrentThread())
            parameterRamp.stop();
        else
            parameterRamp.requestStop();

        // A whole patch is written: the macros must not rewrite their targets on the way.
        const ScopedPatchWrite patchWrite (parameters);

        // The root's own attributes are never kept (the extras are read from the document below): they
        // are dropped before the copy, which would look each one up among those copied before it.
        auto document = juce::ValueTree::fromXml (*xml);
        document.removeAllProperties (nullptr);
        juce::ValueTree restored (parameters.state.getType());
        restored.copyPropertiesAndChildrenFrom (document, nullptr);
        HostState::removeExtras (restored);
        HostState::keepOnlyParameterEntries (restored);
        // Entries of parameters this program does not have are not saved again (their ids may hold
        // any text).
        for (int i = restored.getNumChildren(); --i >= 0;)
            if (parameters.getParameter (restored.getChild (i)["id"].toString()) == nullptr)
                restored.removeChild (i, nullptr);
        HostState::removeUnreadableValues (restored);
        // The parameter state writes each parameter's value back into the tree it adopts (after the
        // normalised round trip): the saved values are read from a copy.
        const auto saved = restored.createCopy();
        parameters.replaceState (restored);

        // Give back exactly the stored values. The tree replacement skips a parameter whose plain value
        // already reads the same, which leaves a switch that a host set to 0.33 at 0.33 rather than
        // the 0 it was saved as; and the normalised round trip can move a value by a float step.
        for (auto* p : getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            {
                const auto child = saved.getChildWithProperty ("id", ranged->paramID);
                if (! child.isValid() || ! child.hasProperty ("value"))
                    continue;

                const float value = (float) child["value"];
                if (! std::isfinite (value))
                    continue;

                if (const float normalised = ranged->convertTo0to1 (value); ranged->getValue() != normalised)
                    ranged->setValueNotifyingHost (normalised);
                ParameterValues::pinRawValue (parameters, *ranged, value);
            }

        // The restored sound wins over a program request that the host made around the restore.
        hostPrograms.stateRestored (HostState::readProgram (*xml, HostProgramList::numPrograms));
    }

    // A document of another kind leaves the parameters alone but still replaces bindings and prompt.
    midiLearn.replaceBindings (HostState::readBindings (*xml));
    lastPrompt = xml->getStringAttribute (HostState::lastPromptAttribute);
}

//==============================================================================
void TonvikAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Whole-patch writes (undo, redo, presets, the ramp, state restore) set every value themselves.
    if (ScopedPatchWrite::isActive (parameters))
        return;

    MacroEngine::apply (parameters, parameterID, newValue);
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

//==============================================================================
void TonvikAudioProcessor::handleCreditsStatus (const QX1AccountClient::CreditsStatusResult& result)
{
    // A failed request changes nothing: the account keeps its last known figures.
    applyCreditsStatus (accountState, result);
}

std::function<void (QX1AccountClient::CreditsStatusResult)> TonvikAudioProcessor::makeCreditsStatusHandler()
{
    return [weak = juce::WeakReference<TonvikAudioProcessor> (this)] (QX1AccountClient::CreditsStatusResult result)
    {
        if (auto* processor = weak.get())
            processor->handleCreditsStatus (result);
    };
}
