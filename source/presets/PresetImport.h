#pragma once

#include <juce_core/juce_core.h>

/**
    Copies a single preset file (".qx1preset" or ".json") byte for byte into the presets folder as
    "<sanitised preset name>.json", replacing a preset of that name. The name is the file's "name"
    member, or its file name without the extension when it has none. Returns the copy, or an empty
    File when nothing was imported: no such file, too large, not a JSON object, a name that
    sanitises to nothing, no presets folder, or a failed write (which leaves a preset already there
    as it was). A file that already lies in the folder under its own name is returned as it is.
    Message thread.
*/
juce::File importPresetFile (const juce::File& source);
