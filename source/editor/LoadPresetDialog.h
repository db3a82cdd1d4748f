#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "presets/PresetStore.h"

#include <functional>

/**
    The preset browser: a frameless 720 x 580 window listing the presets folder (favourites first,
    then newest first), narrowed by a search text, a "Favourites only" switch and one tag button.
    A double-click or Return on a row asks for that preset to be loaded; a click on a row's star
    asks for its favourite flag to be flipped; a click on its "x" offers to delete it. It closes
    through its Close button, or when the mouse is pressed on any other component of the process.
    It knows nothing of the processor: the editor fills the three function objects.
*/
class LoadPresetDialog : public juce::Component,
                         public juce::ListBoxModel,
                         public juce::TextEditor::Listener
{
public:
    LoadPresetDialog();
    ~LoadPresetDialog() override;

    std::function<void (const juce::File&)> onPresetChosen;
    std::function<void (const juce::File&, bool)> onFavouriteToggled;
    std::function<void()> onClose;

    static constexpr int defaultWidth = 720;
    static constexpr int defaultHeight = 580;
    static constexpr int titleStripHeight = 32;
    static constexpr int rowHeight = 38;

    /** Replaces the tag buttons from the first tag of every listed preset. */
    void rebuildTagButtons();
    /** Recomputes the visible rows from the search text, the switch and the chosen tag. */
    void applyFilter();
    /** Reads the folder again and rebuilds the tag buttons (all off) and the list. */
    void reloadPresets();

    /** The two entries of a row's delete menu: 'Delete "name"' and "Cancel". Empty for a row
        outside the list. */
    juce::PopupMenu createDeleteMenu (int row);
    /** Deletes a listed preset file and reloads the list. */
    void deletePreset (const juce::File& file);

    const juce::Array<PresetInfo>& getAllPresets() const noexcept { return allPresets; }
    const juce::Array<int>& getFilteredRows() const noexcept { return filteredRows; }
    /** The entry a visible row shows; null outside the list. */
    const PresetInfo* presetForRow (int row) const;

    juce::TextEditor& getSearchBox() noexcept { return searchBox; }
    juce::ListBox& getListBox() noexcept { return listBox; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::ToggleButton& getFavouritesOnlyToggle() noexcept { return favouritesOnlyToggle; }
    juce::OwnedArray<juce::TextButton>& getTagButtons() noexcept { return tagButtons; }

    // juce::Component
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // juce::ListBoxModel
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;
    void returnKeyPressed (int row) override;

    // juce::TextEditor::Listener
    void textEditorTextChanged (juce::TextEditor&) override;

private:
    void choose (int row);
    bool isListed (const juce::File& file) const;

    /** The file of the highlighted row, or none. */
    juce::File getSelectedPresetFile() const;
    /** applyFilter, then the highlight goes to the row of that preset wherever it now is (or away,
        when it is no longer listed): it never lands on another preset. */
    void applyFilterKeeping (const juce::File& selectedFile);

    juce::Array<PresetInfo> allPresets;
    juce::Array<int> filteredRows;
    juce::TextEditor searchBox;
    juce::ListBox listBox;
    juce::TextButton closeButton { "Close" };
    juce::ToggleButton favouritesOnlyToggle { "Favourites only" };
    juce::OwnedArray<juce::TextButton> tagButtons;
    bool dragging = false;
    juce::Point<int> dragOffset;
    bool deleteMenuOpen = false;   // presses inside the open delete menu are not presses outside

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadPresetDialog)
};
