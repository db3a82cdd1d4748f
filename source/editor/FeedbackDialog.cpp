/*
 * Runs a borderless feedback window with a category box, a multi-line text editor, Send and
 * Cancel. Send stays disabled until the text holds something other than whitespace. The window
 * moves by dragging its top strip. Once watchClicksOutside's posted message has registered it as a
 * global mouse listener, a press outside the window closes it. From then on its mouse handlers
 * receive global events as well as its own, so each handler checks eventComponent. Sending and
 * closing run copies of the editor's callbacks, because those callbacks may delete the dialog.
 */
#include "editor/FeedbackDialog.h"

#include "editor/DialogParenting.h"
#include "editor/QX1LookAndFeel.h"

namespace
{
const juce::Colour windowFill (0xff1c1f25);
const juce::Colour outline (0xff5db9ff);
const juce::Colour titleText (0xffe4ebf2);
const juce::Colour secondaryText (0xff8e97a3);
} // namespace

const char* const FeedbackDialog::title = "Send feedback to VORN AUDIO";
const char* const FeedbackDialog::note = "Plugin version, OS name, and DAW name are sent together with your message.";

FeedbackDialog::FeedbackDialog()
{
    setOpaque (false);

    categoryLabel.setText ("Category", juce::dontSendNotification);
    categoryLabel.setFont (makeRegularFont (11.0f));
    categoryLabel.setColour (juce::Label::textColourId, secondaryText);
    addAndMakeVisible (categoryLabel);

    // The item IDs 1 to 3 are the numbers categoryKeyFor turns into keys. ComboBox item IDs must
    // be non-zero.
    categoryBox.addItem ("Feature request", 1);
    categoryBox.addItem ("Bug report", 2);
    categoryBox.addItem ("Other", 3);
    categoryBox.setSelectedId (1, juce::dontSendNotification);
    addAndMakeVisible (categoryBox);

    messageEditor.setMultiLine (true, true);
    messageEditor.setReturnKeyStartsNewLine (true);
    messageEditor.setFont (makeRegularFont (13.0f));
    messageEditor.setTextToShowWhenEmpty ("Tell us your feedback or describe a bug (max 4000 chars)", secondaryText);
    // The editor itself refuses input beyond maxMessageLength characters.
    messageEditor.setInputRestrictions (maxMessageLength);
    messageEditor.onTextChange = [this] { messageChanged(); };
    addAndMakeVisible (messageEditor);

    sendButton.setButtonText ("Send");
    // messageChanged enables the button as soon as the text is non-blank.
    sendButton.setEnabled (false);
    sendButton.onClick = [this] { sendClicked(); };
    addAndMakeVisible (sendButton);

    cancelButton.setButtonText ("Cancel");
    cancelButton.onClick = [this] { requestClose(); };
    addAndMakeVisible (cancelButton);

    setSize (dialogWidth, dialogHeight);
}

FeedbackDialog::~FeedbackDialog()
{
    // The global listener is removed so the Desktop no longer calls into the object. Clearing
    // masterReference makes every WeakReference held by a posted message read null.
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    masterReference.clear();
}

juce::String FeedbackDialog::categoryKeyFor (int itemId)
{
    // Example: ID 2 gives "bug". Any ID outside 1 and 2, including 0 for no selection, gives
    // "other".
    switch (itemId)
    {
        case 1: return "feature";
        case 2: return "bug";
        default: return "other";
    }
}

void FeedbackDialog::showCentredOn (juce::Component& window)
{
    // The fixed size is set again before positioning, so the centring uses it.
    setSize (dialogWidth, dialogHeight);
    DialogParenting::showOverEditor (*this, window, [this] { setVisible (true); });
}

void FeedbackDialog::watchClicksOutside()
{
    // Registration waits for a posted message, so the event being handled now never reaches the
    // dialog as a global press. The weak reference covers a dialog deleted before the message
    // runs.
    juce::MessageManager::callAsync ([dialog = juce::WeakReference<FeedbackDialog> (this)]
                                     {
                                         if (auto* d = dialog.get())
                                             juce::Desktop::getInstance().addGlobalMouseListener (d);
                                     });
}

void FeedbackDialog::messageChanged()
{
    // Text made only of whitespace trims to empty and keeps Send disabled.
    sendButton.setEnabled (messageEditor.getText().trim().isNotEmpty());
}

void FeedbackDialog::sendClicked()
{
    // Without onSend the click changes nothing, not even the buttons.
    if (onSend == nullptr)
        return;

    const auto category = categoryKeyFor (categoryBox.getSelectedId());
    const auto message = messageEditor.getText().trim();
    // This repeats the blank check because sendClicked is public and can be called while the
    // button is enabled.
    if (message.isEmpty())
        return;

    // After one send, the button stays off until the text changes again.
    sendButton.setEnabled (false);
    cancelButton.setButtonText ("Close");

    // onSend may lead to this dialog's deletion: nothing of it is touched afterwards.
    auto send = onSend;
    send (category, message);
}

void FeedbackDialog::requestClose()
{
    if (onClose != nullptr)
    {
        // The editor deletes the dialog: run a copy, and touch nothing afterwards.
        auto close = onClose;
        close();
    }
}

bool FeedbackDialog::isInDragStrip (juce::Point<int> p) const noexcept
{
    // The strip is tested in local coordinates: the full width and the top dragStripHeight pixels.
    return p.x >= 0 && p.x < getWidth() && p.y >= 0 && p.y < dragStripHeight;
}

//==============================================================================
void FeedbackDialog::mouseMove (const juce::MouseEvent& e)
{
    // Global events for other components are ignored, so only moves over the dialog change its
    // cursor.
    if (e.eventComponent != this)
        return;

    setMouseCursor (isInDragStrip (e.getPosition()) ? juce::MouseCursor::DraggingHandCursor
                                                     : juce::MouseCursor::NormalCursor);
}

void FeedbackDialog::mouseDown (const juce::MouseEvent& e)
{
    // For a global event, eventComponent is the component under the press, which may belong to
    // another window.
    auto* clicked = e.eventComponent;

    if (clicked == this)
    {
        if (isInDragStrip (e.getPosition()))
        {
            dragging = true;
            // The press's offset from the window's top-left corner is kept, so the window does not
            // jump under the pointer while it is dragged.
            dragOffset = e.getScreenPosition() - getScreenPosition();
        }
        return;
    }

    // A press on a child, such as the text editor or a button, counts as inside the dialog.
    if (clicked == nullptr || isParentOf (clicked))
        return;

    // While another component is modal (the category list is open, say) the press belongs to it. A press
    // outside an open list closes the list before it reaches this listener, so the box's own state counts too.
    if (juce::Component::getCurrentlyModalComponent() != nullptr || categoryBox.isPopupActive())
        return;

    // Closed after the current event, so the dialog is never deleted inside its own mouse handler.
    juce::MessageManager::callAsync ([dialog = juce::WeakReference<FeedbackDialog> (this)]
                                     {
                                         if (auto* d = dialog.get())
                                             d->requestClose();
                                     });
}

void FeedbackDialog::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || e.eventComponent != this)
        return;

    // As a listener of every mouse event the dialog gets each of its own drags twice; the second would
    // move it again, since the event's screen position follows the dialog.
    if (e.eventTime == lastDragEventTime)
        return;
    lastDragEventTime = e.eventTime;

    // Screen coordinates are used because the window is a desktop window of its own.
    setTopLeftPosition (e.getScreenPosition() - dragOffset);
}

void FeedbackDialog::mouseUp (const juce::MouseEvent&)
{
    // Any release, from any component, ends the drag.
    dragging = false;
}

//==============================================================================
void FeedbackDialog::paint (juce::Graphics& g)
{
    g.fillAll (windowFill);

    const auto bounds = getLocalBounds().toFloat();
    g.setColour (outline);
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                            juce::jmax (0.0f, bounds.getWidth() - 1.0f), juce::jmax (0.0f, bounds.getHeight() - 1.0f),
                            8.0f, 1.5f);

    g.setColour (titleText);
    g.setFont (makeBoldFont (16.0f));
    // The title is drawn in the top strip, inset 14 px on each side and clipped to the dialog's
    // height.
    g.drawText (title, juce::Rectangle<int> (14, 0, juce::jmax (0, getWidth() - 28), juce::jmin (dragStripHeight, getHeight())),
                juce::Justification::centredLeft, true);

    g.setColour (secondaryText);
    g.setFont (makeRegularFont (10.5f));
    // noteArea comes from resized, and the note is fitted into at most two lines.
    g.drawFittedText (note, noteArea, juce::Justification::centredLeft, 2);
}

void FeedbackDialog::resized()
{
    // Example at 440 by 360: the content spans y 46 to 346. The buttons take y 316 to 346, with
    // Send at x 346 and Cancel at x 258. The note takes y 280 to 308 and the category row y 46 to
    // 74. The text editor gets y 82 to 272, 412 px wide.
    auto area = getLocalBounds().reduced (14);
    area.removeFromTop (dragStripHeight);   // the painted title lies in the window's own top strip

    auto buttonRow = area.removeFromBottom (30);
    sendButton.setBounds (buttonRow.removeFromRight (80));
    buttonRow.removeFromRight (8);
    cancelButton.setBounds (buttonRow.removeFromRight (80));

    area.removeFromBottom (8);
    noteArea = area.removeFromBottom (28);
    area.removeFromBottom (8);

    auto categoryRow = area.removeFromTop (28);
    categoryLabel.setBounds (categoryRow.removeFromLeft (70));
    categoryBox.setBounds (categoryRow);

    area.removeFromTop (8);
    messageEditor.setBounds (area);
}
