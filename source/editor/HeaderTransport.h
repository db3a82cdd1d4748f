#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The preset transport of the header row (its controls are still to come). */
class HeaderTransport : public juce::Component
{
public:
    HeaderTransport() = default;

    juce::TextButton undoButton { "Undo" };
    juce::TextButton redoButton { "Redo" };

    std::function<void()> onPrevious, onNext, onSave, onLoad, onExport, onImport, onUndo, onRedo;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderTransport)
};
