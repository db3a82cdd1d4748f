/*
 * Holds the entry lists that the choice parameters show, and the conversion from a choice
 * parameter's stored float to an index into its list. Each list is an inline global, so every
 * translation unit shares one object, and the layout table keeps pointers to these objects.
 * choiceIndex always returns an index inside the list, whatever float it is given.
 */
#pragma once

#include <juce_core/juce_core.h>

// The entry lists of the choice parameters. A choice parameter's value is the index of its entry;
// the order of every list is part of stored projects and presets.

inline const juce::StringArray oscWaveNames { "Saw", "Pulse", "Triangle", "Wavetable" };
// Twelve entries, shared by osc1Table and osc2Table, so a given index selects the same table for
// either oscillator.
inline const juce::StringArray wavetableNames { "Analog Saw", "Analog Square", "Sine Stack", "Triangle+", "Bell", "Formant Ah",
                                                "Formant Oo", "Spectral", "Vocal Eh", "Vocal Ee", "Detuned Saw", "Wavefolded" };
inline const juce::StringArray unisonNames { "1", "3", "5", "7" };
inline const juce::StringArray subOctaveNames { "-1 oct", "-2 oct" };
inline const juce::StringArray noiseColorNames { "White", "Pink" };
inline const juce::StringArray filterTypeNames { "LP12", "LP24", "BP", "HP", "Notch", "Steiner", "Diode" };
inline const juce::StringArray lfoShapeNames { "Sine", "Triangle", "Square", "S&H" };
// lfoShapeNames and this list are each shared by LFO and LFO2, so an edit here changes both LFOs.
inline const juce::StringArray lfoDestNames { "Off", "Pitch", "Cutoff", "PW" };
// Shared by six parameters: both LFO sync notes, delay time, duck rate, arpeggiator rate and
// sequencer rate. Changing this list changes all of them.
inline const juce::StringArray syncNoteNames { "1/16", "1/8", "1/8D", "1/4", "1/4D", "1/2" };
inline const juce::StringArray driveTypeNames { "Tape", "Tube", "Transistor", "Fuzz" };
inline const juce::StringArray voiceModeNames { "Mono", "Legato" };
inline const juce::StringArray polyVoicesNames { "1", "4", "8", "16" };
inline const juce::StringArray voiceStealNames { "Oldest", "LowestVel", "HighestNote" };
inline const juce::StringArray engineNames { "Subtractive", "FM", "KarplusStrong", "Granular", "Additive" };
inline const juce::StringArray fmAlgoNames { "1: Stack", "2: Dual Stack", "3: 3x2-op", "4: Heavy Mod",
                                             "5: Y Split", "6: Fork", "7: All Parallel", "8: Twin+Solo" };
inline const juce::StringArray ksExciteNames { "Noise", "Pluck", "Bow" };
inline const juce::StringArray grSourceNames { "Pad", "Bell", "Noise Tone", "Choir", "Metallic",
                                               "Wood", "Wind", "Drone", "Vocal Pad", "Glass Resonator" };
inline const juce::StringArray grEnvShapeNames { "Hann", "Tukey", "Triangle" };
inline const juce::StringArray addPresetNames { "Saw", "Square", "Bell", "Organ", "Formant Ah", "Hollow",
                                                "Brass", "Glass", "Pad Wash", "Vox Choir", "Sine Stack", "Detuned Organ" };
// Entry 0, "Off", is the default source of every modulation slot; the destination list below
// starts with "Off" as well.
inline const juce::StringArray modSourceNames { "Off", "LFO", "FilterEnv", "AmpEnv", "Velocity",
                                                "Aftertouch", "ModWheel", "KeyTrack", "Random", "LFO2" };
inline const juce::StringArray modDestNames { "Off", "Pitch", "Cutoff", "Resonance", "Osc1 Pitch", "Osc2 Pitch",
                                              "Osc Mix", "WT1 Pos", "WT2 Pos", "Drive Amt", "FM Fbk", "LFO Amt",
                                              "Sub Lvl", "Noise Lvl", "Pan", "Vol" };
inline const juce::StringArray arpModeNames { "Up", "Down", "UpDown", "Random" };
inline const juce::StringArray arpOctavesNames { "1", "2", "3", "4" };
// Indices 0..7 stand for lengths 1..8, so the sequencer length default of 7 selects "8".
inline const juce::StringArray seqLengthNames { "1", "2", "3", "4", "5", "6", "7", "8" };
inline const juce::StringArray distortionTypeNames { "Tape", "Tube", "Fuzz", "Bitcrusher" };
inline const juce::StringArray tremShapeNames { "Sine", "Triangle", "Square" };

/** Reads a choice parameter's raw value as an index: truncated toward zero, clamped to 0..numEntries-1. */
inline int choiceIndex (float rawValue, int numEntries) noexcept
{
    if (! (rawValue == rawValue) || numEntries <= 0)  // NaN reads as the first entry
        return 0;
    // Comparing before casting keeps infinity and any value beyond the last index away from the
    // float-to-int conversion, which is undefined when the result doesn't fit an int.
    if (rawValue <= 0.0f)
        return 0;
    if (rawValue >= (float) (numEntries - 1))
        return numEntries - 1;
    // The cast truncates toward zero. With four entries, 2.7 gives 2, and 3.0 or more has already
    // returned 3 above.
    return (int) rawValue;
}
