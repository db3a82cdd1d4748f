/*
 * Hosts the advanced panel in a viewport that scrolls only vertically, and keeps the panel sized
 * to the content of its current tab. Every tab change reaches resized through the panel's
 * callback. resized then recomputes the height from the control counts of that tab's cards.
 */
#include "editor/AdvancedDrawer.h"

AdvancedDrawer::AdvancedDrawer (juce::AudioProcessorValueTreeState& s, LevelSource limiterReduction,
                                LevelSource compressorReduction)
    : state (s), panel (s, std::move (limiterReduction), std::move (compressorReduction))
{
    viewport.setViewedComponent (&panel, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    // A tab taller than the one the drawer was sized for would otherwise be cut off unreachably.
    panel.onTabChanged = [this] { resized(); };
}

AdvancedDrawer::~AdvancedDrawer()
{
    panel.onTabChanged = nullptr;
    viewport.setViewedComponent (nullptr, false);
}

int AdvancedDrawer::contentHeightFor (const std::vector<int>& controlCounts)
{
    // Cards sit in rows of five, and each row adds 26 plus 32 per control of its tallest card to a
    // base of 50. Counts {6,7,4,4,2,4} give 50 + 250 + 154 = 454.
    int height = 50;
    for (size_t rowStart = 0; rowStart < controlCounts.size(); rowStart += 5)
    {
        int largest = 0;
        for (size_t k = rowStart; k < juce::jmin (controlCounts.size(), rowStart + 5); ++k)
            largest = juce::jmax (largest, controlCounts[k]);
        height += 26 + 32 * largest;
    }
    return height;
}

int AdvancedDrawer::currentContentHeight() const
{
    std::vector<int> counts;
    for (const auto& section : panel.sections)
        if (section.tab == panel.currentTab)
            counts.push_back ((int) section.controls.size());
    return contentHeightFor (counts);
}

void AdvancedDrawer::resized()
{
    viewport.setBounds (2, 0, juce::jmax (0, getWidth() - 4), juce::jmax (0, getHeight()));
    const int cw = juce::jmax (200, viewport.getWidth() - viewport.getScrollBarThickness());
    // The throwaway height forces a size change, so the panel lays itself out again even when its
    // final size is unchanged.
    panel.setSize (cw, 100);
    panel.setSize (cw, juce::jmax (viewport.getHeight(), currentContentHeight()));
}
