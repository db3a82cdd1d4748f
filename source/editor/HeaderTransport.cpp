/*
 * Draws the curved undo and redo arrows and lays out, paints and wires the preset transport. Every
 * button's onClick goes through call to its function object. Save and Load are also heard by the
 * transport as a mouse listener, so a right press on them reaches mouseDown, which shows the menu
 * from createFileMenuFor. popupPressedButton links mouseDown, the Save and Load click handlers,
 * mouseUp and the menu's close callback: it is set by a right press, swallows that press's click,
 * and is cleared on release or when the menu closes. resized sets nameArea, which paint draws into
 * and mouseDown and mouseMove hit-test.
 */
#include "HeaderTransport.h"

#include "editor/QX1LookAndFeel.h"

//==============================================================================
void QX1HeaderInternal::CurvedArrowButton::paintButton (juce::Graphics& g, bool isMouseOverButton, bool isButtonDown)
{
    // The base class paints the button background first; the arrow is drawn over it.
    juce::TextButton::paintButton (g, isMouseOverButton, isButtonDown);

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // Sizes follow the smaller side: a 38 x 24 button gives s = 24, r = 6.24 and a stroke of
    // max(1.5, 2.4) = 2.4.
    const auto s = juce::jmin (w, h);
    const auto r = 0.26f * s;
    const auto cx = w * 0.5f;
    const auto cy = h * 0.5f + 0.02f * r;
    const auto thickness = juce::jmax (1.5f, 0.1f * s);
    constexpr auto pi = juce::MathConstants<float>::pi;

    g.setColour (isEnabled() ? juce::Colour (0xffffffff) : juce::Colour (0x60ffffff));

    juce::Path arc;
    // Angles run clockwise from twelve o'clock, so the arc passes over the top and its two ends
    // sit low at either side, about 0.54 r below the centre.
    arc.addCentredArc (cx, cy, r, r, 0.0f, -0.68f * pi, 0.68f * pi, true);
    g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The head is a downward triangle at cx - r for undo or cx + r for redo, 1.2 r wide at its
    // base just below the centre, with its tip 0.9675 r below it, beside the arc's lower end.
    const auto hx = direction == undo ? cx - r : cx + r;
    juce::Path head;
    head.addTriangle (hx, cy + 0.9675f * r,
                      hx - 0.6f * r, cy + 0.105f * r,
                      hx + 0.6f * r, cy + 0.105f * r);
    g.fillPath (head);
}

//==============================================================================
HeaderTransport::HeaderTransport()
{
    // Each button calls its function object through call, which skips an empty one.
    previousButton.onClick = [this] { call (onPrevious); };
    nextButton.onClick = [this] { call (onNext); };
    undoButton.onClick = [this] { call (onUndo); };
    redoButton.onClick = [this] { call (onRedo); };
    // A right press on Save or Load opens its file menu; its release must not also click the button.
    saveButton.onClick = [this] { if (popupPressedButton != &saveButton) call (onSave); };
    loadButton.onClick = [this] { if (popupPressedButton != &loadButton) call (onLoad); };

    saveButton.setTooltip ("Click: save preset  |  Right-click: Export to file");
    loadButton.setTooltip ("Click: load preset  |  Right-click: Import from file");
    undoButton.setTooltip ("Undo  (Ctrl+Z)");
    redoButton.setTooltip ("Redo  (Ctrl+Y / Ctrl+Shift+Z)");

    // Both arrows start disabled, which makes paintButton draw them faint.
    undoButton.setEnabled (false);
    redoButton.setEnabled (false);

    for (auto* b : { static_cast<juce::Button*> (&previousButton), static_cast<juce::Button*> (&nextButton),
                     static_cast<juce::Button*> (&undoButton), static_cast<juce::Button*> (&redoButton),
                     static_cast<juce::Button*> (&saveButton), static_cast<juce::Button*> (&loadButton) })
        addAndMakeVisible (b);

    // Right presses on Save and Load open their file menus.
    saveButton.addMouseListener (this, false);
    // With these listeners the transport receives the buttons' own mouse events in mouseDown and
    // mouseUp, where e.eventComponent is the button.
    loadButton.addMouseListener (this, false);
}

HeaderTransport::~HeaderTransport()
{
    // Undoes the listener registrations made in the constructor.
    saveButton.removeMouseListener (this);
    loadButton.removeMouseListener (this);
}

void HeaderTransport::call (const std::function<void()>& action)
{
    // A copy, so an action that replaces the function objects cannot destroy the one running.
    if (auto copy = action)
        copy();
}

void HeaderTransport::setPresetName (const juce::String& name)
{
    presetName = name;
    repaint();
}

juce::String HeaderTransport::getDisplayedName() const
{
    // An empty preset name is shown as "(init patch)".
    return presetName.isEmpty() ? juce::String ("(init patch)") : presetName;
}

void HeaderTransport::resized()
{
    // Fixed widths left to right after a 4-pixel inset, 5 pixels apart: 462 pixels in all, so 470
    // wide fits everything; on a narrower transport the later buttons are squeezed to zero width.
    auto area = getLocalBounds().reduced (4);

    previousButton.setBounds (area.removeFromLeft (28));
    area.removeFromLeft (5);
    // The name field is not a component: only this rectangle, used by paint and the mouse
    // handlers.
    nameArea = area.removeFromLeft (180);
    area.removeFromLeft (5);
    nextButton.setBounds (area.removeFromLeft (28));
    area.removeFromLeft (5);
    undoButton.setBounds (area.removeFromLeft (38));
    area.removeFromLeft (5);
    redoButton.setBounds (area.removeFromLeft (38));
    area.removeFromLeft (5);
    saveButton.setBounds (area.removeFromLeft (60));
    area.removeFromLeft (5);
    loadButton.setBounds (area.removeFromLeft (60));
}

void HeaderTransport::paint (juce::Graphics& g)
{
    const auto r = nameArea.toFloat();
    const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    constexpr float corner = 3.0f;

    g.setColour (juce::Colour (0xff0b0d11));
    g.fillRoundedRectangle (r, corner);

    {
        // The saved state ends the clip and the tiled fill with this block, so the lines, outline
        // and text below are drawn normally.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path field;
        field.addRoundedRectangle (r, corner);
        g.reduceClipRegion (field);
        // The texture is drawn at opacity 0.08 inside the rounded shape.
        g.setTiledImageFill (getNameFieldTexture(), 0, 0, 0.08f);
        g.fillRoundedRectangle (r, corner);
    }

    // Two dark lines at the top and a faint light one at the bottom give the field an inset look;
    // they stop 2 pixels short of each side to stay inside the rounded corners.
    const auto lineLeft = x + 2.0f, lineRight = x + w - 2.0f;
    g.setColour (juce::Colour (0xb2000000));
    g.drawLine (lineLeft, y + 1.0f, lineRight, y + 1.0f, 1.0f);
    g.setColour (juce::Colour (0x59000000));
    g.drawLine (lineLeft, y + 2.0f, lineRight, y + 2.0f, 1.0f);
    g.setColour (juce::Colour (0x0fffffff));
    g.drawLine (lineLeft, y + h - 1.0f, lineRight, y + h - 1.0f, 1.0f);

    g.setColour (juce::Colour (0xc0000000));
    // The jmax guards keep the size from going negative while nameArea is still empty before the
    // first resized.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), corner, 1.0f);

    g.setColour (juce::Colour (0xff5db9ff));
    g.setFont (makeRegularFont (12.0f));
    // The name is inset 6 pixels on each side and 2 above and below, and fitted onto one line.
    g.drawFittedText (getDisplayedName(),
                      juce::Rectangle<int> (nameArea.getX() + 6, nameArea.getY() + 2,
                                            juce::jmax (0, nameArea.getWidth() - 12),
                                            juce::jmax (0, nameArea.getHeight() - 4)),
                      juce::Justification::centredLeft, 1);
}

juce::PopupMenu HeaderTransport::createFileMenuFor (const juce::Component& pressedButton)
{
    juce::PopupMenu menu;
    juce::Component::SafePointer<HeaderTransport> safeThis (this);

    // The entry runs after the menu has closed: the transport may have gone by then.
    if (&pressedButton == &saveButton && onExport)
        menu.addItem ("Export preset to file...", [safeThis] { if (safeThis != nullptr) call (safeThis->onExport); });
    else if (&pressedButton == &loadButton && onImport)
        menu.addItem ("Import preset from file...", [safeThis] { if (safeThis != nullptr) call (safeThis->onImport); });

    // The menu is empty for any other component, or when the matching function object is unset.
    return menu;
}

void HeaderTransport::mouseDown (const juce::MouseEvent& e)
{
    // A popup-menu press is handled entirely here; only Save and Load react to it.
    if (e.mods.isPopupMenu())
    {
        auto* pressed = e.eventComponent;
        if (pressed != &saveButton && pressed != &loadButton)
            return;

        // Set even if the menu turns out empty, so this press's release still neither saves nor
        // loads: the button's onClick sees the flag before mouseUp clears it.
        popupPressedButton = pressed;

        auto menu = createFileMenuFor (*pressed);
        // When the menu closes, its callback clears the flag as well, through a SafePointer
        // because the transport may be gone by then.
        if (menu.getNumItems() > 0)
        {
            juce::Component::SafePointer<HeaderTransport> safeThis (this);
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (pressed),
                                [safeThis] (int)
                                {
                                    if (safeThis != nullptr)
                                        safeThis->popupPressedButton = nullptr;
                                });
        }
        return;
    }

    // An ordinary press on Save or Load clears any leftover flag, so its click goes through.
    if (e.eventComponent == &saveButton || e.eventComponent == &loadButton)
        popupPressedButton = nullptr;

    // Presses on the buttons reach here too; only the transport's own press on the name field counts.
    if (e.eventComponent == this && nameArea.contains (e.getPosition()))
        call (onLoad);
}

// Cleared only after the button has had the release, so a click raised by that release is still
// suppressed.
void HeaderTransport::mouseUp (const juce::MouseEvent& e)
{
    // Listeners hear the release after the button has handled it (and perhaps clicked).
    if (e.eventComponent == popupPressedButton)
        popupPressedButton = nullptr;
}

void HeaderTransport::mouseMove (const juce::MouseEvent& e)
{
    // Only the transport's own moves change the cursor; moves heard from Save and Load are
    // ignored.
    if (e.eventComponent != this)
        return;

    setMouseCursor (nameArea.contains (e.getPosition()) ? juce::MouseCursor::PointingHandCursor
                                                        : juce::MouseCursor::NormalCursor);
}
