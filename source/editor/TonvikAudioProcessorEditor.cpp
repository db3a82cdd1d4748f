#include "TonvikAudioProcessorEditor.h"

#include "engine/TonvikAudioProcessor.h"

TonvikAudioProcessorEditor::TonvikAudioProcessorEditor (TonvikAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p)
{
    setResizable (false, false);
    setSize (defaultWidth, defaultHeight);
}

TonvikAudioProcessorEditor::~TonvikAudioProcessorEditor() = default;

void TonvikAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1c1f25));
    g.setColour (juce::Colour (0xffe4ebf2));
    g.drawText ("VE-1", getLocalBounds(), juce::Justification::centred);
}
