#include "editor/KeyboardFocusKeeper.h"

#include <utility>

KeyboardFocusKeeper::KeyboardFocusKeeper()
{
    auto& desktop = juce::Desktop::getInstance();
    desktop.addGlobalMouseListener (this);
    desktop.addFocusChangeListener (this);
}

KeyboardFocusKeeper::~KeyboardFocusKeeper()
{
    release();
    auto& desktop = juce::Desktop::getInstance();
    desktop.removeFocusChangeListener (this);
    desktop.removeGlobalMouseListener (this);
}

void KeyboardFocusKeeper::focusWhenShown (juce::TextEditor& newBox)
{
    keep (newBox, true);
    giveFocusBack(); // at once when its window can already take the X focus
}

juce::TextEditor* KeyboardFocusKeeper::textBoxFocusedBy (const juce::MouseEvent& e)
{
    auto* focused = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
    auto* clicked = e.eventComponent;
    if (focused == nullptr || clicked == nullptr)
        return nullptr;

    return (focused == clicked || focused->isParentOf (clicked) || clicked->isParentOf (focused)) ? focused : nullptr;
}

void KeyboardFocusKeeper::mouseDown (const juce::MouseEvent& e)
{
    // Global listeners hear a press after the framework has given the focus for it.
    if (auto* clickedBox = textBoxFocusedBy (e))
        keep (*clickedBox, false);
    else
        release(); // the user put the focus elsewhere
}

void KeyboardFocusKeeper::mouseUp (const juce::MouseEvent& e)
{
    // The box has seen the whole click now, so its caret is where the click put it.
    if (std::exchange (restoreOnRelease, false))
        if (auto* b = box.getComponent(); b != nullptr && ! b->hasKeyboardFocus (false))
            giveFocusBack();

    // A label shows its text box (and focuses it) when the button is released.
    if (auto* clickedBox = textBoxFocusedBy (e); clickedBox != nullptr && clickedBox != box.getComponent())
        keep (*clickedBox, false);
}

void KeyboardFocusKeeper::keep (juce::TextEditor& newBox, bool waitingForWindow)
{
    if (box.getComponent() != &newBox)
    {
        release();
        newBox.addKeyListener (this);
        box = &newBox;
    }

    keptAt = juce::Time::getMillisecondCounter();

    if (waitingForWindow && ! waiting && ! newBox.hasKeyboardFocus (false))
    {
        waiting = true;
        if (auto* top = newBox.getTopLevelComponent(); top != &newBox)
        {
            window = top;
            top->addKeyListener (this);
        }
    }
}

void KeyboardFocusKeeper::release()
{
    if (auto* b = box.getComponent())
        b->removeKeyListener (this);
    if (auto* w = window.getComponent())
        w->removeKeyListener (this);

    box = nullptr;
    window = nullptr;
    waiting = false;
    restoreOnRelease = false;
    waitingKeys.clear();
}

void KeyboardFocusKeeper::globalFocusChanged (juce::Component* focused)
{
    auto* b = box.getComponent();
    if (b == nullptr)
    {
        release();
        return;
    }

    if (focused == b)
    {
        if (waiting)
            typeWaitingKeys();
        return;
    }

    if (juce::Time::getMillisecondCounter() - keptAt > (waiting ? windowWaitMs : keepMs))
    {
        release();
        return;
    }

    // No component has the focus while the window is without the X focus: it comes back to the box.
    if (focused == nullptr)
        return;

    if (focused->getTopLevelComponent() != b->getTopLevelComponent())
    {
        // Another window: a box still waiting for its window keeps waiting; a clicked one lets go.
        if (! waiting)
            release();
        return;
    }

    // Taken back during the click, the box would treat the release as a click into a focused box
    // and move its caret there, spoiling the selection a first click makes: wait for the release.
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
    {
        restoreOnRelease = true;
        return;
    }

    giveFocusBack();
}

void KeyboardFocusKeeper::giveFocusBack()
{
    auto* b = box.getComponent();
    if (b == nullptr)
        return;

    if (! b->isShowing() || ! b->getWantsKeyboardFocus())
    {
        if (! waiting)
            release(); // a dialog's box may still be on its way to the screen
        return;
    }

    // The framework's hand-back never told the box it lost the focus: its caret and selection are
    // still the ones the click made. Taking the focus again may select the whole text (a box that
    // selects all when focused does), so they are put back. A box that never had the focus is
    // focused as usual.
    const bool hadFocus = ! waiting;
    const auto selection = b->getHighlightedRegion();
    const int caret = b->getCaretPosition();

    b->grabKeyboardFocus();

    b = box.getComponent();
    if (b == nullptr || ! b->hasKeyboardFocus (false))
        return; // its window does not have the X input focus yet

    if (hadFocus)
    {
        if (selection.isEmpty())
            b->setCaretPosition (caret);
        else
            b->setHighlightedRegion (selection);
    }
    else
    {
        typeWaitingKeys();
    }
}

void KeyboardFocusKeeper::typeWaitingKeys()
{
    const juce::Component::SafePointer<juce::Component> keyWindow (window.getComponent());
    if (auto* w = keyWindow.getComponent())
        w->removeKeyListener (this);
    window = nullptr;
    waiting = false;
    keptAt = juce::Time::getMillisecondCounter(); // kept from now on, as a clicked box is

    const auto keys = std::exchange (waitingKeys, {});

    // A key the box does not use (Return or Escape in a dialog) goes to its window, as it would have.
    for (const auto& key : keys)
    {
        auto* b = box.getComponent();
        if (b == nullptr)
            break;

        if (! b->keyPressed (key))
            if (auto* w = keyWindow.getComponent())
                w->keyPressed (key);
    }
}

bool KeyboardFocusKeeper::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    auto* b = box.getComponent();
    if (b == nullptr)
        return false;

    if (origin == b)
    {
        // Tab and Shift+Tab move the focus on from the box: that is the user's move.
        if (key.isKeyCode (juce::KeyPress::tabKey))
            release();
        return false;
    }

    if (! waiting || origin != window.getComponent())
        return false;

    // A key typed at an opening dialog while its box waits for the focus: kept for the box, in order.
    giveFocusBack();
    if (waiting)
    {
        waitingKeys.push_back (key);
        return true;
    }

    b = box.getComponent();
    return b != nullptr && b->keyPressed (key);
}
