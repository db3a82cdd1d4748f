#include "PresetStore.h"

namespace PresetStore
{
juce::File getPresetsDirectory()
{
    const auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    if (base.getFullPathName().isEmpty() || base == juce::File ("/") || base.getParentDirectory() == base)
        return {};

    return base.getChildFile ("VORN AUDIO").getChildFile ("VE-1").getChildFile ("Presets");
}
} // namespace PresetStore
