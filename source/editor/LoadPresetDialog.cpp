/*
 * A movable preset browser. On construction it scans the presets, makes one toggle button per
 * distinct first tag, and fills filteredRows with indices into allPresets that pass the search
 * text, the chosen tags and the favourites toggle. Every list-model method reads presets through
 * presetForRow, which returns null for a stale row. Within a row, a click in the star column flips
 * the favourite through onFavouriteToggled and rescans, a click at the right edge offers deletion,
 * and a double click or Return calls onPresetChosen. The dialog also listens to mouse presses
 * across the whole desktop: a press outside it closes it through onClose, and a press on its title
 * strip starts a drag.
 */
#include "editor/LoadPresetDialog.h"

#include "editor/QX1LookAndFeel.h"

#include <cmath>

namespace
{
const juce::Colour textColour (0xffe4ebf2);
const juce::Colour greyText (0xff8e97a3);
const juce::Colour accent (0xff5db9ff);

constexpr int margin = 14;
constexpr int rowGap = 28;       // tag rows are 24 high with 4 between them
// Only two rows of tag buttons are laid out; resized hides any that do not fit.
constexpr int maxTagRows = 2;

// Text width at 10 points, rounded up, plus 28 of padding: a text 31.2 wide gives 32 + 28 = 60.
int tagButtonWidth (const juce::String& text)
{
    return (int) std::ceil (makeRegularFont (10.0f).getStringWidthFloat (text)) + 28;
}

// Tags are compared ignoring letter case, both when building the buttons and when filtering.
bool containsIgnoringCase (const juce::StringArray& tags, const juce::String& tag)
{
    for (const auto& t : tags)
        if (t.equalsIgnoreCase (tag))
            return true;
    return false;
}
} // namespace

LoadPresetDialog::LoadPresetDialog()
{
    setOpaque (false);
    // The presets are scanned here and again in reloadPresets, and never otherwise.
    allPresets = PresetStore::scanPresets();

    searchBox.setTextToShowWhenEmpty ("Search name / prompt / tag...", greyText);
    searchBox.setFont (makeRegularFont (14.0f));
    searchBox.addListener (this);
    addAndMakeVisible (searchBox);

    listBox.setModel (this);
    listBox.setRowHeight (rowHeight);
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff0b0d11));
    addAndMakeVisible (listBox);

    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    favouritesOnlyToggle.setClickingTogglesState (true);
    favouritesOnlyToggle.setColour (juce::ToggleButton::textColourId, textColour);
    favouritesOnlyToggle.setToggleState (false, juce::dontSendNotification);
    // Toggling the favourites filter refilters while keeping the highlighted preset by its file.
    favouritesOnlyToggle.onClick = [this] { applyFilter(); };
    addAndMakeVisible (favouritesOnlyToggle);

    // The tag buttons must exist before applyFilter reads their toggle states.
    rebuildTagButtons();
    applyFilter();

    // Presses anywhere in the process are watched from the next message on, so the press that
    // opened the browser does not close it again.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<LoadPresetDialog> (this)]
    {
        // Checked through the SafePointer, so a dialog deleted before this message runs is never
        // added as a listener.
        if (auto* dialog = safeThis.getComponent())
            juce::Desktop::getInstance().addGlobalMouseListener (dialog);
    });
}

LoadPresetDialog::~LoadPresetDialog()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    searchBox.removeListener (this);
    // The list stops using this dialog as its model before the dialog's members are destroyed.
    listBox.setModel (nullptr);
    tagButtons.clear();
}

//==============================================================================
void LoadPresetDialog::rebuildTagButtons()
{
    // The old buttons are taken off as children before the array is cleared.
    for (auto* b : tagButtons)
        removeChildComponent (b);
    tagButtons.clear();

    juce::StringArray tags;
    // Only each preset's first tag becomes a button, and the first spelling seen wins: "Bass"
    // followed by "bass" gives a single "Bass" button.
    for (const auto& p : allPresets)
        if (! p.tags.isEmpty() && ! containsIgnoringCase (tags, p.tags[0]))
            tags.add (p.tags[0]);

    for (const auto& tag : tags)
    {
        auto* b = tagButtons.add (new juce::TextButton (tag));
        b->setClickingTogglesState (true);
        b->setToggleState (false, juce::dontSendNotification);
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x8c5db9ff));
        // Turning a tag on turns every other one off without notification, so clicks leave at most
        // one tag chosen; turning it off leaves none chosen.
        b->onClick = [this, b]
        {
            if (b->getToggleState())
                for (auto* other : tagButtons)
                    if (other != b)
                        other->setToggleState (false, juce::dontSendNotification);
            applyFilter();
        };
        addAndMakeVisible (b);
    }
}

void LoadPresetDialog::applyFilter()
{
    applyFilterKeeping (getSelectedPresetFile());
}

juce::File LoadPresetDialog::getSelectedPresetFile() const
{
    // With no selection the row is -1, presetForRow returns null, and the result is an empty File.
    const auto* preset = presetForRow (listBox.getSelectedRow());
    return preset != nullptr ? preset->file : juce::File();
}

void LoadPresetDialog::applyFilterKeeping (const juce::File& selectedFile)
{
    // The query is trimmed and lowercased, and each field is lowercased before the test, so
    // matching ignores case.
    const auto query = searchBox.getText().trim().toLowerCase();

    juce::StringArray chosenTags;
    for (auto* b : tagButtons)
        if (b->getToggleState())
            chosenTags.add (b->getButtonText());

    const bool favouritesOnly = favouritesOnlyToggle.getToggleState();

    // clearQuick empties the array without freeing its storage.
    filteredRows.clearQuick();
    for (int i = 0; i < allPresets.size(); ++i)
    {
        const auto& p = allPresets.getReference (i);

        if (favouritesOnly && ! p.favorite)
            continue;

        // A preset must carry every chosen tag, anywhere among its tags and not only first,
        // ignoring case.
        bool tagsMatch = true;
        for (const auto& tag : chosenTags)
            tagsMatch = tagsMatch && containsIgnoringCase (p.tags, tag);
        if (! tagsMatch)
            continue;

        // A non-empty query must appear in the name, the prompt or the comma-joined tags; "warm"
        // matches a preset tagged "Warm".
        if (query.isNotEmpty()
            && ! p.name.toLowerCase().contains (query)
            && ! p.prompt.toLowerCase().contains (query)
            && ! p.tags.joinIntoString (",").toLowerCase().contains (query))
            continue;

        // Rows store indices into allPresets, not copies of the presets.
        filteredRows.add (i);
    }

    // The list is told its rows changed before a row is selected in it.
    listBox.updateContent();

    // The list keeps a highlight by row number; rows move when the filter or the order changes.
    int selectedRow = -1;
    // An empty File means nothing was selected; otherwise the first row holding that file is
    // found.
    if (selectedFile != juce::File())
        for (int row = 0; row < filteredRows.size() && selectedRow < 0; ++row)
            if (const auto* preset = presetForRow (row); preset != nullptr && preset->file == selectedFile)
                selectedRow = row;

    // If the selected preset is now filtered out, the highlight is cleared rather than moved to
    // another row.
    if (selectedRow >= 0)
        listBox.selectRow (selectedRow);
    else
        listBox.deselectAllRows();

    listBox.repaint();
}

void LoadPresetDialog::reloadPresets()
{
    // A new favourite flag re-sorts the list: the highlight follows its preset.
    const auto selectedFile = getSelectedPresetFile();
    // A rescan can change the set of tags, so the buttons are rebuilt and laid out again (the tag
    // block may change height) before refiltering.
    allPresets = PresetStore::scanPresets();
    rebuildTagButtons();
    resized();
    applyFilterKeeping (selectedFile);
}

const PresetInfo* LoadPresetDialog::presetForRow (int row) const
{
    // Rejects -1 and any row past the filtered list; the second check rejects an index past
    // allPresets.
    if (! juce::isPositiveAndBelow (row, filteredRows.size()))
        return nullptr;

    const int index = filteredRows[row];
    return juce::isPositiveAndBelow (index, allPresets.size()) ? &allPresets.getReference (index) : nullptr;
}

bool LoadPresetDialog::isListed (const juce::File& file) const
{
    // Only files present in the last scan count as listed.
    for (const auto& p : allPresets)
        if (p.file == file)
            return true;
    return false;
}

//==============================================================================
juce::PopupMenu LoadPresetDialog::createDeleteMenu (int row)
{
    juce::PopupMenu menu;
    const auto* preset = presetForRow (row);
    if (preset == nullptr)
        return menu;

    // The file is copied into the entry, so the entry still works after a rescan replaces
    // allPresets.
    const auto file = preset->file;
    menu.addItem ("Delete \"" + preset->name + "\"",
                  [safeThis = juce::Component::SafePointer<LoadPresetDialog> (this), file]
                  {
                      if (auto* dialog = safeThis.getComponent())
                          dialog->deletePreset (file);
                  });
    // Cancel does nothing; choosing it simply closes the menu.
    menu.addItem ("Cancel", [] {});
    return menu;
}

void LoadPresetDialog::deletePreset (const juce::File& file)
{
    // Only a file this list came from, and only a plain file: never a folder or anything else.
    if (isListed (file) && file.existsAsFile())
        file.deleteFile();

    // The list is rescanned even when nothing was deleted.
    reloadPresets();
}

//==============================================================================
int LoadPresetDialog::getNumRows()
{
    return filteredRows.size();
}

void LoadPresetDialog::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto* preset = presetForRow (row);
    if (preset == nullptr)
        return;

    g.fillAll (selected ? juce::Colour (0x991f4e7a) : juce::Colours::transparentBlack);

    // ch is the row's content height, with 4 pixels above and below.
    const int ch = height - 8;

    // The favourite star: ten points alternating between radius 7 and 3.15, first point up.
    const float cx = 19.0f;
    // This works out to exactly half the row height: for a 44-pixel row, ch = 36 and cy = 4 + 11 +
    // 7 = 22.
    const float cy = 4.0f + (float) (ch - 14) / 2.0f + 7.0f;
    juce::Path star;
    for (int i = 0; i < 10; ++i)
    {
        // The points are 36 degrees apart, starting at -90 degrees, which points up on screen
        // because y grows downward.
        const float angle = (float) i * juce::MathConstants<float>::twoPi / 10.0f - juce::MathConstants<float>::halfPi;
        const float radius = (i % 2 == 0) ? 7.0f : 3.15f;
        const juce::Point<float> p (cx + radius * std::cos (angle), cy + radius * std::sin (angle));
        if (i == 0)
            star.startNewSubPath (p);
        else
            star.lineTo (p);
    }
    star.closeSubPath();
    g.setColour (preset->favorite ? juce::Colour (0xffe6a04c) : juce::Colour (0x738e97a3));
    g.fillPath (star);

    // Text runs from x 36 to width - 38, clear of the star column on the left and the delete
    // column on the right.
    const int textWidth = juce::jmax (0, width - 74);

    g.setColour (textColour);
    g.setFont (makeBoldFont (13.0f));
    g.drawFittedText (preset->name, 36, 4, textWidth, 18, juce::Justification::centredLeft, 1);

    // Tags joined by " / ", then "  -  " and the prompt: tags Pad and Warm with prompt "soft
    // strings" read "Pad / Warm  -  soft strings".
    auto second = preset->tags.joinIntoString (" / ");
    if (preset->prompt.isNotEmpty())
    {
        if (second.isNotEmpty())
            second << "  -  ";
        second << preset->prompt;
    }
    g.setColour (greyText);
    g.setFont (makeRegularFont (10.5f));
    g.drawFittedText (second, 36, 22, textWidth, juce::jmax (0, ch - 18), juce::Justification::centredLeft, 1);

    g.setColour (selected ? greyText : juce::Colour (0x668e97a3));
    g.setFont (makeRegularFont (12.0f));
    // The "x" is drawn in the last 28 pixels; the click test in listBoxItemClicked covers the last
    // 38.
    g.drawText ("x", width - 28, 0, 28, height, juce::Justification::centred);
}

void LoadPresetDialog::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    const auto* preset = presetForRow (row);
    if (preset == nullptr)
        return;

    const int x = e.getPosition().x;

    if (x >= listBox.getWidth() - 38)
    {
        // While the menu is open, presses on it count as outside the dialog; this flag stops
        // mouseDown from closing the dialog because of them.
        deleteMenuOpen = true;
        createDeleteMenu (row).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&listBox),
                                              [safeThis = juce::Component::SafePointer<LoadPresetDialog> (this)] (int)
                                              {
                                                  if (auto* dialog = safeThis.getComponent())
                                                      dialog->deleteMenuOpen = false;
                                              });
        return;
    }

    // The star column is x below 26. The file and the new flag are copied before the callback,
    // because reloadPresets replaces allPresets.
    if (x < 26 && onFavouriteToggled)
    {
        const auto file = preset->file;
        const bool newFlag = ! preset->favorite;
        onFavouriteToggled (file, newFlag);
        // The rescan shows the new flag and re-sorts; applyFilterKeeping keeps the highlight on
        // the same preset.
        reloadPresets();
    }
}

void LoadPresetDialog::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    choose (row);
}

void LoadPresetDialog::returnKeyPressed (int row)
{
    choose (row);
}

void LoadPresetDialog::choose (int row)
{
    if (const auto* preset = presetForRow (row))
        if (onPresetChosen)
        {
            const auto file = preset->file; // the list may be rebuilt by what the call does
            onPresetChosen (file);
        }
}

void LoadPresetDialog::textEditorTextChanged (juce::TextEditor&)
{
    // Each edit of the search text refilters at once.
    applyFilter();
}

//==============================================================================
void LoadPresetDialog::mouseDown (const juce::MouseEvent& e)
{
    auto* source = e.eventComponent;

    if (source == this)
    {
        const auto pos = e.getPosition();
        // A press in the title strip starts a drag; dragOffset is the press point relative to the
        // dialog's top-left, in screen coordinates.
        if (pos.x >= 0 && pos.x < getWidth() && pos.y >= 0 && pos.y < titleStripHeight)
        {
            dragging = true;
            dragOffset = e.getScreenPosition() - getScreenPosition();
        }
        // A press on the dialog itself never closes it, whether or not it starts a drag.
        return;
    }

    // The global listener also hears presses on the dialog's children (search box, list, buttons);
    // those, and any press while the delete menu is open, are ignored.
    if (source == nullptr || isParentOf (source) || deleteMenuOpen)
        return;

    // A press outside: close from a later message, never inside this event's handling.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<LoadPresetDialog> (this)]
    {
        if (auto* dialog = safeThis.getComponent())
            if (auto close = dialog->onClose)
                close();
    });
}

void LoadPresetDialog::mouseDrag (const juce::MouseEvent& e)
{
    // Moves the dialog so the grabbed point stays under the pointer.
    if (dragging && e.eventComponent == this)
        setTopLeftPosition (e.getScreenPosition() - dragOffset);
}

void LoadPresetDialog::mouseUp (const juce::MouseEvent&)
{
    // Any release ends a drag.
    dragging = false;
}

void LoadPresetDialog::mouseMove (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;

    const auto pos = e.getPosition();
    // The same strip test as in mouseDown, so the dragging cursor shows exactly where a press
    // would start a drag.
    const bool inStrip = pos.x >= 0 && pos.x < getWidth() && pos.y >= 0 && pos.y < titleStripHeight;
    setMouseCursor (inStrip ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

//==============================================================================
void LoadPresetDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1c1f25));

    g.setColour (accent);
    // Inset by half a pixel, with a 1.5-pixel stroke and 8-pixel corners, so the border stays
    // inside the bounds.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f, 8.0f, 1.5f);

    g.setColour (textColour);
    g.setFont (makeBoldFont (16.0f));
    // The title sits in the top 32 pixels, or the whole height if the dialog is shorter.
    g.drawText ("Load Preset", margin, 0, juce::jmax (0, getWidth() - 2 * margin), juce::jmin (getHeight(), 32),
                juce::Justification::centredLeft, true);
}

void LoadPresetDialog::resized()
{
    // From the top: 30 pixels for the title, a 30-pixel search box and a 6-pixel gap; at the
    // bottom a 30-pixel row; the tag block comes next and the list takes whatever is left.
    auto area = getLocalBounds().reduced (margin);
    const int w = area.getWidth();

    area.removeFromTop (30);
    searchBox.setBounds (area.removeFromTop (30));
    area.removeFromTop (6);

    auto bottom = area.removeFromBottom (30);
    closeButton.setBounds (bottom.removeFromRight (80));
    // The favourites toggle gets up to 160 pixels but never more than w - 80, and never a negative
    // width.
    favouritesOnlyToggle.setBounds (bottom.removeFromLeft (juce::jmax (0, juce::jmin (160, w - 80))));
    area.removeFromBottom (6);

    if (! tagButtons.isEmpty())
    {
        // The first pass only counts the rows needed, up to maxTagRows. With w = 300 and three
        // buttons 100 wide: 0 to 104, then 208, then 308 exceeds 300, so a second row starts and
        // rows = 2.
        int rows = 1, x = 0;
        for (auto* b : tagButtons)
        {
            const int bw = tagButtonWidth (b->getButtonText());
            if (x + bw > w)
            {
                if (rows == maxTagRows)
                    break;
                ++rows;
                x = 0;
            }
            x += bw + 4;
        }

        // One row gives a block 24 high, two rows give 52.
        const auto block = area.removeFromTop (rows * rowGap - 4);
        area.removeFromTop (6);

        // The second pass works in dialog coordinates, so x starts at margin and the right limit
        // is w + margin.
        int bx = margin, row = 0;
        for (auto* b : tagButtons)
        {
            const int bw = tagButtonWidth (b->getButtonText());
            int placeRow = row, placeX = bx;
            if (placeX + bw > w + margin)
            {
                placeRow = row + 1;
                placeX = margin;
            }

            // A button that would need a third row is hidden, not removed.
            if (placeRow >= maxTagRows)
            {
                b->setVisible (false);
                continue;
            }

            row = placeRow;
            b->setBounds (placeX, block.getY() + row * rowGap, bw, 24);
            b->setVisible (true);
            // Buttons are placed 4 pixels apart, matching the first pass.
            bx = placeX + bw + 4;
        }
    }

    // The list fills what remains between the tag block and the bottom row.
    listBox.setBounds (area);
}
