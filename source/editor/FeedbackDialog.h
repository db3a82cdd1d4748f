#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The small feedback window: a category, a text of at most 4000 characters, "Send" and "Cancel".
    It is a window of its own on the desktop without title bar or frame, dragged by its top 32 px and
    closed by a press anywhere else in the plug-in's windows (it listens to every mouse press of the
    application once watchClicksOutside's posted message has run). The editor owns it.
*/
class FeedbackDialog : public juce::Component
{
public:
    FeedbackDialog();
    ~FeedbackDialog() override;

    /** Set by the editor: sends the category key and the trimmed text. */
    std::function<void (const juce::String& category, const juce::String& message)> onSend;

    /** Set by the editor: closes (deletes) the dialog. */
    std::function<void()> onClose;

    static constexpr int dialogWidth = 440;
    static constexpr int dialogHeight = 360;
    static constexpr int maxMessageLength = 4000;
    static constexpr int dragStripHeight = 32;

    /** The key sent for a category item ID: 1 "feature", 2 "bug", anything else "other". */
    static juce::String categoryKeyFor (int itemId);

    /** Adds the dialog to the desktop without any window decoration, as a window of the given window's
        top-level window (kept above it), centred on that window, visible. */
    void showCentredOn (juce::Component& window);

    /**
        Posts a message that, if the dialog still exists when it runs, registers it for every mouse event
        of the application, so that a press outside closes it.
    */
    void watchClicksOutside();

    /** The "Send" click: the category key and the trimmed text go to onSend, unless the text is blank. */
    void sendClicked();

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Label& getCategoryLabel() noexcept { return categoryLabel; }
    juce::ComboBox& getCategoryBox() noexcept { return categoryBox; }
    juce::TextEditor& getMessageEditor() noexcept { return messageEditor; }
    juce::TextButton& getSendButton() noexcept { return sendButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    juce::Rectangle<int> getNoteArea() const noexcept { return noteArea; }
    bool isDragging() const noexcept { return dragging; }

    static const char* const title;
    static const char* const note;

private:
    void messageChanged();
    void requestClose();
    bool isInDragStrip (juce::Point<int> p) const noexcept;

    juce::Label categoryLabel;
    juce::ComboBox categoryBox;
    juce::TextEditor messageEditor;
    juce::TextButton sendButton;
    juce::TextButton cancelButton;
    juce::Rectangle<int> noteArea;
    bool dragging = false;
    juce::Point<int> dragOffset;
    juce::Time lastDragEventTime;   // a drag event arrives twice: as the dialog's own and as a global one

    JUCE_DECLARE_WEAK_REFERENCEABLE (FeedbackDialog)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackDialog)
};
