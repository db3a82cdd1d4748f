/*
 * Builds, lays out and paints the prompt panel and its pill button. The constructor styles the
 * editor and wires each button's click to the matching function object. setBusy switches the three
 * request buttons between their captions and a disabled busy caption and starts or stops the
 * timer. Each timer tick advances busyPhase and repaints, and paintOverChildren draws the spinning
 * arc from that phase only while busy. resized lays out the button row under the editor, then
 * places the Random pill from the editor's final bounds.
 */
#include "PromptPanel.h"

#include "editor/QX1LookAndFeel.h"

namespace
{
const char* const generateCaption = "GENERATE";
const char* const refineCaption = "REFINE";
const char* const randomCaption = "Random";
const char* const busyCaption = "...";
} // namespace

//==============================================================================
void QX1PromptInternal::FlatPillButton::paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // Inset by one pixel on every side so the one-pixel outline is not clipped at the edges; jmax
    // keeps the size at zero for a button narrower than two pixels.
    const juce::Rectangle<float> r (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f));
    // Half the height makes both ends semicircular, which gives the pill shape.
    const auto corner = r.getHeight() * 0.5f;
    const bool enabled = isEnabled();   // false when a parent is disabled too

    // Pressed takes precedence over hover; an idle button gets a fully transparent fill, so only
    // the outline and text show.
    g.setColour (isButtonDown ? juce::Colour (0x475db9ff)
                              : isMouseOverButton ? juce::Colour (0x1f5db9ff)
                                                  : juce::Colour (0x00000000));
    g.fillRoundedRectangle (r, corner);

    // Disabled is checked first, so a disabled button under the mouse still draws its dimmed
    // outline.
    g.setColour (! enabled ? juce::Colour (0x4c5db9ff)
                           : (isMouseOverButton || isButtonDown) ? juce::Colour (0xf25db9ff)
                                                                 : juce::Colour (0xa65db9ff));
    g.drawRoundedRectangle (r, corner, 1.0f);

    g.setColour (! enabled ? juce::Colour (0x665db9ff)
                           : (isMouseOverButton || isButtonDown) ? juce::Colour (0xff5db9ff)
                                                                 : juce::Colour (0xe65db9ff));
    g.setFont (makeRegularFont (12.0f));
    // The text uses the whole bounds rather than the inset rectangle, and the final true lets an
    // overlong caption end in an ellipsis.
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
PromptPanel::PromptPanel()
{
    promptEditor.setMultiLine (true, true);
    // Return inserts a line break rather than starting anything; requests start only from the
    // buttons.
    promptEditor.setReturnKeyStartsNewLine (true);
    promptEditor.setScrollbarsShown (true);
    promptEditor.setFont (makeRegularFont (14.0f));
    promptEditor.setTextToShowWhenEmpty ("Describe a new sound, or ask for a tweak like \"make it darker\"...",
                                         juce::Colour (0xff8e97a3));
    promptEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff0b0d11));
    promptEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    promptEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x595db9ff));
    addAndMakeVisible (promptEditor);

    generateButton.setButtonText (generateCaption);
    generateButton.setColour (QX1LookAndFeel::accentColourId, juce::Colour (0xff5db9ff));
    // Each lambda tests its function object at click time, so the editor may install or replace it
    // after construction.
    generateButton.onClick = [this] { if (onGenerate) onGenerate (trimmedPrompt()); };
    addAndMakeVisible (generateButton);

    refineButton.setButtonText (refineCaption);
    refineButton.setColour (QX1LookAndFeel::accentColourId, juce::Colour (0xff1f4e7a));
    refineButton.onClick = [this] { if (onRefine) onRefine (trimmedPrompt()); };
    addAndMakeVisible (refineButton);

    // Added after the prompt editor, so it is drawn on top of it, inside its lower right corner.
    randomButton.setButtonText (randomCaption);
    randomButton.onClick = [this] { if (onSurprise) onSurprise(); };
    addAndMakeVisible (randomButton);

    shuffleButton.setButtonText ("Shuffle");
    shuffleButton.setColour (QX1LookAndFeel::accentColourId, juce::Colour (0xffe6a04c));
    shuffleButton.onClick = [this] { if (onShuffle) onShuffle(); };
    addAndMakeVisible (shuffleButton);

    // The switch keeps the plain framework tick box rather than the editor's switch drawing.
    includeFxToggle.setButtonText ("Include FX");
    includeFxToggle.setColour (juce::ToggleButton::textColourId, juce::Colour (0xffe4ebf2));
    // The private LookAndFeel_V4 replaces whatever look the parent supplies, for this one toggle
    // only.
    includeFxToggle.setLookAndFeel (&toggleLookAndFeel);
    includeFxToggle.setToggleState (true, juce::dontSendNotification);
    addAndMakeVisible (includeFxToggle);
}

PromptPanel::~PromptPanel()
{
    stopTimer();
    // toggleLookAndFeel is declared after the toggle and is therefore destroyed before it;
    // detaching here keeps the toggle from pointing at a destroyed look and feel.
    includeFxToggle.setLookAndFeel (nullptr);
}

juce::String PromptPanel::trimmedPrompt() const
{
    // A prompt of only spaces becomes an empty string and is still passed on.
    return promptEditor.getText().trim();
}

void PromptPanel::setBusy (bool shouldBeBusy)
{
    // Returning on a repeated state keeps the timer from being restarted and the captions from
    // being reset.
    if (busy == shouldBeBusy)
        return;

    busy = shouldBeBusy;

    // Shuffle and the Include FX toggle are left out, so they stay usable during a request.
    for (auto* b : { static_cast<juce::Button*> (&generateButton), static_cast<juce::Button*> (&refineButton),
                     static_cast<juce::Button*> (&randomButton) })
        b->setEnabled (! busy);

    if (busy)
    {
        generateButton.setButtonText (busyCaption);
        refineButton.setButtonText (busyCaption);
        randomButton.setButtonText (busyCaption);
        startTimer (animationIntervalMs);
    }
    else
    {
        generateButton.setButtonText (generateCaption);
        refineButton.setButtonText (refineCaption);
        randomButton.setButtonText (randomCaption);
        stopTimer();
    }

    repaint();
}

void PromptPanel::timerCallback()
{
    // Example: from 0 the phase reaches 18 x 0.35 = 6.3 after 18 ticks, passes two pi and wraps to
    // about 0.017, so one turn takes about 18 x 41 ms, roughly 0.74 s.
    busyPhase += animationStep;
    if (busyPhase > juce::MathConstants<float>::twoPi)
        busyPhase -= juce::MathConstants<float>::twoPi;

    repaint();
}

void PromptPanel::visibilityChanged()
{
    // Only restarts: a panel shown during a request whose timer is not running resumes spinning.
    // Hiding the panel does not stop the timer here.
    if (busy && isVisible() && ! isTimerRunning())
        startTimer (animationIntervalMs);
}

void PromptPanel::resized()
{
    // Example at 600 x 150: the reduced area is 580 x 130 and the row is its bottom 28 pixels.
    auto area = getLocalBounds().reduced (10);
    auto row = area.removeFromBottom (juce::jmin (28, area.getHeight()));

    // Widgets are taken from the right end of the row: toggle 110, gap 4, GENERATE 104, gap 12,
    // REFINE 86, gap 6, Shuffle 86. Whatever is left on the left stays empty; in the example
    // Shuffle starts at x 182.
    includeFxToggle.setBounds (row.removeFromRight (110));
    row.removeFromRight (4);
    generateButton.setBounds (row.removeFromRight (104));
    row.removeFromRight (12);
    refineButton.setBounds (row.removeFromRight (86));
    row.removeFromRight (6);
    shuffleButton.setBounds (row.removeFromRight (86));

    // A gap of up to six pixels separates the editor from the row; in the example the editor gets
    // 580 x 96 at (10, 10).
    area.removeFromBottom (juce::jmin (6, area.getHeight()));
    promptEditor.setBounds (area);

    const auto e = promptEditor.getBounds();
    // Placed 6 pixels in from the editor's right and bottom edges, at (514, 78) in the example.
    randomButton.setBounds (e.getRight() - 76, e.getBottom() - 28, 70, 22);
}

void PromptPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    constexpr float corner = 8.0f;

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff24272d), 0.0f, 0.0f,
                                             juce::Colour (0xff191c22), 0.0f, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, corner);

    {
        // The saved state restores the clip and the tiled fill when this block ends, so the
        // borders below draw unclipped with plain colours.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (0.0f, 0.0f, w, h, corner);
        g.reduceClipRegion (clip);

        const auto& panel = getPanelTexture();
        // Falls back to the background texture when the panel texture is not valid; the tile is
        // blended over the gradient at 0.65 opacity.
        g.setTiledImageFill (panel.isValid() ? panel : getBackgroundTexture(), 0, 0, 0.65f);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, corner);
    }

    g.setColour (juce::Colour (0x595db9ff));
    // Half-pixel offsets put the one-pixel stroke on pixel centres so it stays sharp; the inner
    // outline's corner is one pixel smaller so it runs parallel.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), corner, 1.2f);

    g.setColour (juce::Colour (0x0fffffff));
    g.drawRoundedRectangle (1.8f, 1.8f, juce::jmax (w - 3.6f, 0.0f), juce::jmax (h - 3.6f, 0.0f), 7.0f, 1.0f);

    if (promptEditor.isShowing())
    {
        const auto e = promptEditor.getBounds().toFloat();
        const auto x = e.getX(), y = e.getY(), ew = e.getWidth(), eh = e.getHeight();

        g.setColour (juce::Colour (0xd90b0d11));
        g.drawRoundedRectangle (x - 3.0f, y - 3.0f, juce::jmax (ew + 6.0f, 0.0f), juce::jmax (eh + 6.0f, 0.0f), 4.0f, 2.5f);

        g.setColour (juce::Colour (0xbf000000));
        // Four edge lines, each in its own colour, sit one pixel outside the editor to give its
        // border a bevelled look.
        g.drawLine (x - 1.0f, y - 1.0f, x + ew + 1.0f, y - 1.0f, 1.0f);
        g.setColour (juce::Colour (0x73000000));
        g.drawLine (x - 1.0f, y - 1.0f, x - 1.0f, y + eh + 1.0f, 1.0f);
        g.setColour (juce::Colour (0x1affffff));
        g.drawLine (x - 1.0f, y + eh + 1.0f, x + ew + 1.0f, y + eh + 1.0f, 1.0f);
        g.setColour (juce::Colour (0x0dffffff));
        g.drawLine (x + ew + 1.0f, y - 1.0f, x + ew + 1.0f, y + eh + 1.0f, 1.0f);
    }
}

void PromptPanel::paintOverChildren (juce::Graphics& g)
{
    // Painted after the children, so the arc lies over them; nothing is drawn unless busy.
    if (! busy)
        return;

    const auto cx = (float) getWidth() - 20.0f;
    constexpr float cy = 18.0f, radius = 8.0f;

    juce::Path arc;
    // The arc spans 1.25 pi, 225 degrees, from busyPhase, so advancing the phase rotates an arc of
    // fixed length around the point 20 pixels from the right and 18 from the top.
    arc.addCentredArc (cx, cy, radius, radius, 0.0f,
                       busyPhase, busyPhase + 1.25f * juce::MathConstants<float>::pi, true);

    g.setColour (juce::Colour (0xff9cdaff));
    g.strokePath (arc, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
