#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** One kind of sound the Random button can ask for, with its example prompts. */
struct SurprisePromptCategory
{
    juce::String name;
    juce::StringArray prompts;
};

namespace SurprisePrompts
{
constexpr int numCategories = 10;
/** Draws allowed for a category before the last one is taken even when it repeats. */
constexpr int maxCategoryDraws = 4;

/** The ten categories of five prompts each, built once and kept for the process's life. */
const std::array<SurprisePromptCategory, numCategories>& table();

struct Choice
{
    int category = 0;
    int promptIndex = 0;
    juce::String prompt;
};

/**
    Draws a category (nextInt (10)), drawing again while it equals lastCategory, at most four draws in
    all, then a prompt of that category (nextInt with the category's prompt count).
*/
Choice draw (juce::Random& random, int lastCategory);
} // namespace SurprisePrompts
