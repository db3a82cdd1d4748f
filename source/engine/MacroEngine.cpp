/*
 * Turns a macro's new value into fixed writes on other parameters. writesFor finds the macro by
 * matching the identifier against macroIds in order and fills at most four writes. apply then
 * carries them out through the two setters, or through the parameter's own conversion for choice
 * indices. Each write runs inside its own change gesture, and a non-finite value writes nothing.
 */
#include "MacroEngine.h"

#include "parameters/ChoiceLists.h"
#include "parameters/ParamIDs.h"
#include "parameters/ParameterValues.h"

#include <cmath>

namespace
{
float clamp01 (float x) noexcept { return juce::jlimit (0.0f, 1.0f, x); }

/** Sets a value inside a change gesture; non-finite values are ignored. */
template <typename SetFn>
void withGesture (juce::RangedAudioParameter& parameter, float value, SetFn&& set)
{
    // Returns before the gesture begins, so a non-finite value neither opens a gesture nor writes.
    if (! std::isfinite (value))
        return;
    parameter.beginChangeGesture();
    set (value);
    parameter.endChangeGesture();
}
} // namespace

const std::array<const juce::ParameterID*, MacroEngine::numMacros>& MacroEngine::macroIds()
{
    // Built once on the first call; the position of each identifier is the macro number that the
    // switch in writesFor selects on.
    static const std::array<const juce::ParameterID*, numMacros> ids {
        &ParamIDs::macroAttack, &ParamIDs::macroRelease, &ParamIDs::macroDrive,
        &ParamIDs::macroMovement, &ParamIDs::macroMix, &ParamIDs::macroBrightness,
        &ParamIDs::macroCharacter, &ParamIDs::macroUnison, &ParamIDs::macroSpace,
    };
    return ids;
}

MacroEngine::TargetWrites MacroEngine::writesFor (const juce::String& parameterID, float v)
{
    using namespace ParamIDs;
    using K = WriteKind;
    // Left with count 0 for a non-finite value, which apply reports as not a macro.
    TargetWrites w;
    if (! std::isfinite (v))
        return w;

    const auto& ids = macroIds();
    // When nothing matches, the search leaves macro at numMacros, which falls to the default case
    // and returns no writes.
    int macro = 0;
    while (macro < numMacros && ids[(size_t) macro]->getParamID() != parameterID)
        ++macro;

    switch (macro)
    {
        case 0: // attack, seconds
        {
            // Quadratic curve: v = 0 gives 0.0005 s, v = 0.5 gives 0.2005 s, and v = 1 gives
            // 0.8005 s.
            const float seconds = 0.8f * v * v + 0.0005f;
            w.add (aEnvA, K::plain, seconds);
            w.add (fEnvA, K::plain, seconds);
            break;
        }
        case 1: // release, seconds
        {
            // v = 0 gives 0.03 s and v = 1 gives 2.03 s.
            const float seconds = 2.0f * std::pow (v, 1.6f) + 0.03f;
            w.add (aEnvR, K::plain, seconds);
            w.add (fEnvR, K::plain, seconds);
            break;
        }
        case 2: // drive
            w.add (driveAmount, K::normalised, v);
            // Tone follows drive from 0.4 up to 0.7.
            w.add (driveTone, K::normalised, 0.3f * v + 0.4f);
            break;
        case 3: // movement
            w.add (lfoAmount, K::normalised, v);
            // Exponential rate: 0.5 Hz at v = 0, about 1.73 Hz at v = 0.5, and 6 Hz at v = 1.
            w.add (lfoRate, K::plain, 0.5f * std::pow (12.0f, v));
            break;
        case 4: // oscillator mix
            // Crossfade: v = 0 gives oscillator 1 at 1 and oscillator 2 at 0.3; v = 1 swaps them.
            w.add (mixOsc1, K::normalised, clamp01 (1.0f - 0.7f * v));
            w.add (mixOsc2, K::normalised, clamp01 (0.7f * v + 0.3f));
            break;
        case 5: // brightness: the third equaliser band, decibels
            // From -6 dB at v = 0 to +12 dB at v = 1.
            w.add (fxPeq3Gain, K::plain, 18.0f * v - 6.0f);
            break;
        case 6: // character
            w.add (oscDrift, K::normalised, v);
            break;
        case 7: // unison: 0.99975 keeps v = 1 on the last entry
        {
            const int n = unisonNames.size();
            // For n entries, v = 1 gives floor(0.99975 n) = n - 1 while n is below 4000. With 8
            // entries, v = 0.5 gives floor(3.999) = 3. The limit also covers v outside 0..1.
            const int index = juce::jlimit (0, n - 1, (int) std::floor ((float) n * v * 0.99975f));
            w.add (osc1Unison, K::choiceIndex, (float) index);
            w.add (osc2Unison, K::choiceIndex, (float) index);
            w.add (osc1Spread, K::plain, 30.0f * v);
            w.add (osc2Spread, K::plain, 30.0f * v);
            break;
        }
        case 8: // space
            w.add (fxReverbMix, K::normalised, clamp01 (v));
            // The delay mix is always 0.6 of the reverb mix.
            w.add (fxDelayMix, K::normalised, clamp01 (0.6f * v));
            break;
        default:
            break;
    }

    return w;
}

bool MacroEngine::apply (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, float v)
{
    const auto writes = writesFor (parameterID, v);
    if (writes.count == 0)
        return false;

    for (const auto& w : writes)
    {
        const auto& id = w.target->getParamID();
        switch (w.kind)
        {
            case WriteKind::normalised:
                setParameterNormalised (state, id, w.value);
                break;
            case WriteKind::plain:
                setParameterPlain (state, id, w.value);
                break;
            case WriteKind::choiceIndex:
                // The index becomes a normalised value through the parameter's own conversion; a
                // target missing from the state is skipped.
                if (auto* p = state.getParameter (id))
                    withGesture (*p, w.value, [p] (float index) { p->setValueNotifyingHost (p->convertTo0to1 (index)); });
                break;
        }
    }

    return true;
}

void MacroEngine::setParameterNormalised (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, float value)
{
    if (auto* p = state.getParameter (parameterID))
        withGesture (*p, value, [p] (float x) { p->setValueNotifyingHost (clamp01 (x)); });
}

void MacroEngine::setParameterPlain (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, float value)
{
    if (auto* p = state.getParameter (parameterID))
    {
        // The range is taken by reference; the lambda runs within this scope, inside withGesture.
        const auto& range = p->getNormalisableRange();
        withGesture (*p, value, [&] (float x)
                     { ParameterValues::setPlainValueNotifyingHost (state, *p, juce::jlimit (range.start, range.end, x)); });
    }
}
