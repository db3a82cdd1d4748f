#pragma once

#include <utility>
#include <vector>

/**
    One factory preset: constant texts and the patch as (parameter identifier, plain value) pairs in
    the order written. Values are on each parameter's own scale: a choice is its entry index, a
    switch 0 or 1. The first tag is the preset's category and the first pair is always `engine`.
*/
struct FactoryPreset
{
    const char* name;
    const char* description;
    std::vector<const char*> tags;
    std::vector<std::pair<const char*, double>> params;
};

/** The 105 factory presets in their fixed order: seven categories of fifteen ("lead", "pad", "bass",
    "pluck", "keys", "arp", "texture"). Built on the first call; every call returns the same table. */
const std::vector<FactoryPreset>& getFactoryPresets();
