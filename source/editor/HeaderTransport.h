#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace QX1HeaderInternal
{
/** A text button without text that draws a curved undo or redo arrow over its background. */
class CurvedArrowButton : public juce::TextButton
{
public:
    enum Direction
    {
        undo = 0,   // arrow head on the left
        redo = 1    // arrow head on the right
    };

    explicit CurvedArrowButton (int arrowDirection) : direction (arrowDirection) {}

    void paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown) override;

    const int direction;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurvedArrowButton)
};
} // namespace QX1HeaderInternal

/**
    The preset transport in the middle of the header: the current preset's name between a previous
    and a next button, undo and redo arrows, Save and Load. A right press on Save or Load offers
    export or import of a preset file. Every action leaves through a function object the editor
    fills; a button whose function object is empty does nothing.
*/
class HeaderTransport : public juce::Component
{
public:
    HeaderTransport();
    ~HeaderTransport() override;

    std::function<void()> onPrevious, onNext, onSave, onLoad, onExport, onImport, onUndo, onRedo;

    juce::TextButton previousButton { "<" };
    juce::TextButton nextButton { ">" };
    QX1HeaderInternal::CurvedArrowButton undoButton { QX1HeaderInternal::CurvedArrowButton::undo };
    QX1HeaderInternal::CurvedArrowButton redoButton { QX1HeaderInternal::CurvedArrowButton::redo };
    juce::TextButton saveButton { "Save" };
    juce::TextButton loadButton { "Load" };

    /** Shows a preset's name (an empty one reads "(init patch)") and repaints. */
    void setPresetName (const juce::String& name);
    const juce::String& getPresetName() const noexcept { return presetName; }

    /** The text the name field shows. */
    juce::String getDisplayedName() const;

    juce::Rectangle<int> getNameArea() const noexcept { return nameArea; }

    /** The right-press menu for Save or Load: one entry while its function object is set, else empty. */
    juce::PopupMenu createFileMenuFor (const juce::Component& pressedButton);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    static void call (const std::function<void()>& action);

    juce::Rectangle<int> nameArea;
    juce::String presetName;
    juce::Component* popupPressedButton = nullptr;   // Save or Load while a right press on it lasts

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderTransport)
};
