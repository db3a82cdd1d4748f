/*
 * Declares the builder of the full host parameter layout and the helpers it relies on: makers for
 * float, choice and bool parameters, a logarithmic range, and two functions that fill a
 * ParameterList (which owns its parameters through unique pointers) with one FM operator's six
 * parameters or one mod slot's three.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

using ParameterList = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

/** The 264 host parameters in layout order. Stateless: every call gives the same parameters. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/* The label defaults to an empty string, and the range is taken by value. */
std::unique_ptr<juce::AudioParameterFloat> makeFloatParam (const juce::ParameterID& id, const juce::String& name,
                                                           juce::NormalisableRange<float> range, float defaultValue,
                                                           const juce::String& label = {});
/* defaultIndex picks the default entry by its position in choices. */
std::unique_ptr<juce::AudioParameterChoice> makeChoiceParam (const juce::ParameterID& id, const juce::String& name,
                                                             const juce::StringArray& choices, int defaultIndex);
std::unique_ptr<juce::AudioParameterBool> makeBoolParam (const juce::ParameterID& id, const juce::String& name, bool defaultValue);

/** A continuous range whose half travel sits at the geometric mean of start and end. Needs 0 < start < end. */
juce::NormalisableRange<float> makeLogRange (float start, float end);

/* Each operator takes six identifiers: ratio, level and four envelope stages. The two defaults
   apply only to ratio and level. */
void addFmOperatorParameters (ParameterList& list,
                              const juce::ParameterID& idRatio, const juce::ParameterID& idLevel,
                              const juce::ParameterID& idAttack, const juce::ParameterID& idDecay,
                              const juce::ParameterID& idSustain, const juce::ParameterID& idRelease,
                              const juce::String& namePrefix, float defaultRatio, float defaultLevel);

void addModSlotParameters (ParameterList& list, const juce::ParameterID& idSrc, const juce::ParameterID& idDst,
                           const juce::ParameterID& idAmt, int slotNumber);
