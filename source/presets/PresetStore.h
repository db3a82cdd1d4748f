#pragma once

#include <juce_core/juce_core.h>

namespace PresetStore
{
/** The presets folder, "VORN AUDIO/VE-1/Presets" in the per-user application-data folder, whether or
    not it exists. When the system folder can't be had this is an empty File, which every caller
    treats as "no presets folder" (never a folder at the filesystem root). */
juce::File getPresetsDirectory();
} // namespace PresetStore
