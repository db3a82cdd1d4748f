#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** The help texts of the parameters, keyed by parameter identifier (every parameter but `engine`).
    Built once on first use and kept for the life of the process; afterwards it is only read. */
const std::map<juce::String, juce::String>& getParamHelpTable();

/** The help text of a parameter identifier (exact, case-sensitive match), or a fallback text when
    there is none. Never empty. */
juce::String getParamHelpText (const juce::String& parameterId);
