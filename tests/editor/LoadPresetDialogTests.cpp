// The preset browser: filtering, tag buttons, favourites written back in place, delete after
// confirmation, a highlight that follows its preset, loading by double-click or Return, closing by an
// outside press, layout and pictures.

#include "editor/WidgetTestSupport.h"
#include "presets/PresetTestSupport.h"
#include "support/DesktopWindowsLock.h"
#include "support/EditorHarness.h"
#include "support/TestHelpers.h"

#include "editor/LoadPresetDialog.h"

#include <gtest/gtest.h>

/** Tests that put windows of their own on the desktop. */
#define VE1_NEEDS_DESKTOP_WINDOWS() VE1_REQUIRE_DESKTOP_WINDOWS()

using Access = EditorTestAccess;
using testing_support::EditorHarness;

namespace
{
class PresetBrowser : public preset_tests::PresetFolderTest
{
protected:
    static juce::File writePreset (const juce::String& name, const juce::String& createdAt, bool favourite,
                                   const juce::StringArray& tags, const juce::String& prompt = {})
    {
        juce::Array<juce::var> tagVars;
        for (const auto& t : tags)
            tagVars.add (t);

        juce::String text;
        text << "{\"name\":" << juce::JSON::toString (name) << ",\"prompt\":" << juce::JSON::toString (prompt)
             << ",\"createdAt\":\"" << createdAt << "\",\"favorite\":" << (favourite ? "true" : "false")
             << ",\"tags\":" << juce::JSON::toString (juce::var (tagVars), true)
             << ",\"parameters\":{\"filterCutoff\":800}}";
        return writeFile (presetsFolder().getChildFile (name + ".json"), text);
    }

    /** The listing below, in store order: Deep Bass (favourite), Sub Drop, Glass Pad, Warm Keys, Airy Bell. */
    void writeLibrary()
    {
        writePreset ("Deep Bass", "2026-01-01T00:00:00Z", true, { "Bass", "dark" }, "sub heavy");
        writePreset ("Sub Drop", "2026-04-01T00:00:00Z", false, { "BASS" });
        writePreset ("Glass Pad", "2026-03-01T00:00:00Z", false, { "pad", "airy" }, "shimmer");
        writePreset ("Warm Keys", "2026-02-01T00:00:00Z", false, { "keys", "Dark" });
        writePreset ("Airy Bell", "2025-12-01T00:00:00Z", false, { "airy" });
    }

    /** An editor whose processor has finished its start-up job (the factory presets), over an
        emptied folder, so that the test's own presets are the whole list. */
    std::unique_ptr<EditorHarness> openEditor()
    {
        auto h = std::make_unique<EditorHarness>();
        testing_support::pumpMessages (50);
        clearFolders();
        EXPECT_TRUE (presetsFolder().createDirectory().wasOk());
        writeLibrary();
        return h;
    }

    static juce::StringArray shownNames (LoadPresetDialog& d)
    {
        juce::StringArray names;
        for (int row = 0; row < d.getNumRows(); ++row)
            names.add (d.presetForRow (row)->name);
        return names;
    }

    static juce::StringArray tagTexts (LoadPresetDialog& d)
    {
        juce::StringArray texts;
        for (auto* b : d.getTagButtons())
            texts.add (b->getButtonText());
        return texts;
    }

    static int rowOf (LoadPresetDialog& d, const juce::String& name)
    {
        for (int row = 0; row < d.getNumRows(); ++row)
            if (d.presetForRow (row)->name == name)
                return row;
        return -1;
    }

    static void clickRowAt (LoadPresetDialog& d, int row, int x)
    {
        d.listBoxItemClicked (row, widget_test::mouseEventAt (d.getListBox(), { x, row * LoadPresetDialog::rowHeight + 10 }));
    }

    /** A left click on a row as the list receives it: press and release on the list's own row
        component (the list's selection and its call of listBoxItemClicked). */
    static void pressRowAt (LoadPresetDialog& d, int row, int x)
    {
        auto& list = d.getListBox();
        const juce::Point<int> at (x, row * LoadPresetDialog::rowHeight + LoadPresetDialog::rowHeight / 2);
        auto* rowComponent = list.getComponentAt (at);
        ASSERT_NE (rowComponent, nullptr) << row;
        ASSERT_NE (rowComponent, &list) << row;
        const auto local = rowComponent->getLocalPoint (&list, at);
        rowComponent->mouseDown (widget_test::mouseEventAt (*rowComponent, local));
        rowComponent->mouseUp (widget_test::mouseEventAt (*rowComponent, local, {}));
    }

    static juce::String highlighted (LoadPresetDialog& d)
    {
        const auto* preset = d.presetForRow (d.getListBox().getSelectedRow());
        return preset != nullptr ? preset->name : juce::String ("(none)");
    }
};
} // namespace

TEST_F (PresetBrowser, FilterTable)
{
    writeLibrary();
    LoadPresetDialog d;
    d.setSize (LoadPresetDialog::defaultWidth, LoadPresetDialog::defaultHeight);

    struct Row { const char* search; bool favouritesOnly; const char* tag; std::vector<const char*> expected; };
    const Row rows[] = {
        { "", false, "", { "Deep Bass", "Sub Drop", "Glass Pad", "Warm Keys", "Airy Bell" } },
        { "   ", false, "", { "Deep Bass", "Sub Drop", "Glass Pad", "Warm Keys", "Airy Bell" } },
        { "BASS", false, "", { "Deep Bass", "Sub Drop" } },        // name, and a tag in other case
        { "  shimmer ", false, "", { "Glass Pad" } },              // prompt, trimmed
        { "keys,dark", false, "", { "Warm Keys" } },               // tags joined with ","
        { "deep bass", false, "", { "Deep Bass" } },
        { "bass deep", false, "", {} },                            // one piece, not words
        { "", true, "", { "Deep Bass" } },
        { "", false, "airy", { "Glass Pad", "Airy Bell" } },       // a second tag counts for the filter
        { "", false, "Bass", { "Deep Bass", "Sub Drop" } },
        { "sub", false, "Bass", { "Deep Bass", "Sub Drop" } },     // prompt of one, name of the other
        { "drop", true, "Bass", {} },
        { "", true, "pad", {} },
        { "zzz", false, "", {} },
    };

    for (const auto& row : rows)
    {
        d.getSearchBox().setText (row.search, false);
        d.getFavouritesOnlyToggle().setToggleState (row.favouritesOnly, juce::dontSendNotification);
        for (auto* b : d.getTagButtons())
            b->setToggleState (b->getButtonText() == row.tag, juce::dontSendNotification);
        d.applyFilter();

        juce::StringArray expected;
        for (auto* n : row.expected)
            expected.add (n);
        EXPECT_EQ (shownNames (d), expected) << "'" << row.search << "' fav " << row.favouritesOnly << " tag " << row.tag;
    }

    // Typing filters by itself (the text editor reports its change from a later message).
    d.getSearchBox().setText ({}, false);
    d.applyFilter();
    d.getSearchBox().setText ("glass", true);
    testing_support::pumpMessages (20);
    EXPECT_EQ (shownNames (d), juce::StringArray ({ "Glass Pad" }));
}

TEST_F (PresetBrowser, TagButtonsFromFirstTagsAtMostOneOn)
{
    writeLibrary();
    LoadPresetDialog d;
    d.setSize (LoadPresetDialog::defaultWidth, LoadPresetDialog::defaultHeight);

    // First tags only, duplicates ignoring case spelled as in the earlier preset of the list.
    EXPECT_EQ (tagTexts (d), juce::StringArray ({ "Bass", "pad", "keys", "airy" }));

    auto& tags = d.getTagButtons();
    EditorHarness::click (*tags[0]);
    EXPECT_EQ (shownNames (d), juce::StringArray ({ "Deep Bass", "Sub Drop" }));
    EditorHarness::click (*tags[1]);
    EXPECT_FALSE (tags[0]->getToggleState());
    EXPECT_EQ (shownNames (d), juce::StringArray ({ "Glass Pad" }));
    EditorHarness::click (*tags[1]);
    EXPECT_EQ (d.getNumRows(), 5);

    EditorHarness::click (d.getFavouritesOnlyToggle());
    EXPECT_EQ (shownNames (d), juce::StringArray ({ "Deep Bass" }));
}

TEST_F (PresetBrowser, StarWritesTheFavouriteBackInPlace)
{
    writeLibrary();
    // Odd member order and a member the store doesn't know: both must survive the rewrite.
    const auto custom = writeFile (presetsFolder().getChildFile ("Glass Pad.json"),
                                   R"({"parameters":{"filterCutoff":800},"name":"Glass Pad","favorite":false,"x-extra":[1,2],"createdAt":"2026-03-01T00:00:00Z","tags":["pad","airy"]})");
    const auto noFlag = writeFile (presetsFolder().getChildFile ("Warm Keys.json"),
                                   R"({"name":"Warm Keys","createdAt":"2026-02-01T00:00:00Z","parameters":{"filterCutoff":800}})");

    LoadPresetDialog d;
    d.setSize (LoadPresetDialog::defaultWidth, LoadPresetDialog::defaultHeight);
    d.onFavouriteToggled = [] (const juce::File& f, bool b) { TonvikAudioProcessorEditor::writePresetFavourite (f, b); };

    clickRowAt (d, rowOf (d, "Glass Pad"), 10);
    EXPECT_EQ (shownNames (d), juce::StringArray ({ "Glass Pad", "Deep Bass", "Sub Drop", "Warm Keys", "Airy Bell" }));

    auto keysOf = [] (const juce::File& f)
    {
        juce::StringArray keys;
        const auto root = juce::JSON::parse (f.loadFileAsString());
        if (auto* obj = root.getDynamicObject())
            for (const auto& p : obj->getProperties())
                keys.add (p.name.toString());
        return keys;
    };
    EXPECT_EQ (keysOf (custom), juce::StringArray ({ "parameters", "name", "favorite", "x-extra", "createdAt", "tags" }));
    EXPECT_TRUE ((bool) juce::JSON::parse (custom.loadFileAsString())["favorite"]);
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (custom.loadFileAsString())["x-extra"], true), "[1, 2]");
    EXPECT_TRUE (bytesOf (custom).find ("\r\n") != std::string::npos);

    clickRowAt (d, rowOf (d, "Warm Keys"), 3);
    EXPECT_EQ (keysOf (noFlag), juce::StringArray ({ "name", "createdAt", "parameters", "favorite" }));
    EXPECT_EQ (shownNames (d), juce::StringArray ({ "Glass Pad", "Warm Keys", "Deep Bass", "Sub Drop", "Airy Bell" }));

    clickRowAt (d, rowOf (d, "Glass Pad"), 10);
    EXPECT_FALSE ((bool) juce::JSON::parse (custom.loadFileAsString())["favorite"]);
    EXPECT_EQ (shownNames (d), juce::StringArray ({ "Warm Keys", "Deep Bass", "Sub Drop", "Glass Pad", "Airy Bell" }));

    // A click in the middle of a row only selects it.
    const auto before = bytesOf (noFlag);
    clickRowAt (d, rowOf (d, "Warm Keys"), 200);
    EXPECT_EQ (bytesOf (noFlag), before);

    // The editor's handler writes only files the store lists.
    const auto outside = writeFile (scratchFolder().getChildFile ("elsewhere.json"), R"({"name":"E","favorite":false})");
    TonvikAudioProcessorEditor::writePresetFavourite (outside, true);
    EXPECT_EQ (bytesOf (outside), R"({"name":"E","favorite":false})");
}

TEST_F (PresetBrowser, TheHighlightStaysOnItsPresetWhenTheListReorders)
{
    writeLibrary();
    LoadPresetDialog d;
    d.setSize (LoadPresetDialog::defaultWidth, LoadPresetDialog::defaultHeight);
    d.onFavouriteToggled = [] (const juce::File& f, bool b) { TonvikAudioProcessorEditor::writePresetFavourite (f, b); };

    // Each press on a star highlights its row and moves it: the highlight goes with it.
    struct Step { const char* star; std::vector<const char*> order; };
    const Step steps[] = {
        { "Glass Pad", { "Glass Pad", "Deep Bass", "Sub Drop", "Warm Keys", "Airy Bell" } },   // made a favourite
        { "Airy Bell", { "Glass Pad", "Deep Bass", "Airy Bell", "Sub Drop", "Warm Keys" } },
        { "Glass Pad", { "Deep Bass", "Airy Bell", "Sub Drop", "Glass Pad", "Warm Keys" } },   // no longer one
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.star);
        pressRowAt (d, rowOf (d, step.star), 10);
        juce::StringArray order;
        for (auto* n : step.order)
            order.add (n);
        ASSERT_EQ (shownNames (d), order);
        EXPECT_EQ (highlighted (d), juce::String (step.star));
        EXPECT_EQ (d.getListBox().getNumSelectedRows(), 1);
    }

    // A filter that keeps the highlighted preset keeps the highlight on it; one that drops it leaves
    // no highlight rather than another preset's.
    pressRowAt (d, rowOf (d, "Sub Drop"), 200);
    EXPECT_EQ (highlighted (d), "Sub Drop");
    d.getSearchBox().setText ("b", false);
    d.applyFilter();
    EXPECT_EQ (shownNames (d), juce::StringArray ({ "Deep Bass", "Airy Bell", "Sub Drop" }));
    EXPECT_EQ (highlighted (d), "Sub Drop");

    EditorHarness::click (d.getFavouritesOnlyToggle());
    EXPECT_EQ (highlighted (d), "(none)");

    // Taking the star from the highlighted favourite while only favourites show: it leaves the list.
    EditorHarness::click (d.getFavouritesOnlyToggle());
    d.getSearchBox().setText ({}, false);
    d.applyFilter();
    EditorHarness::click (d.getFavouritesOnlyToggle());
    pressRowAt (d, rowOf (d, "Airy Bell"), 10);
    EXPECT_EQ (shownNames (d), juce::StringArray ({ "Deep Bass" }));
    EXPECT_EQ (highlighted (d), "(none)");
}

TEST_F (PresetBrowser, DeleteOnlyAfterConfirmation)
{
    writeLibrary();
    LoadPresetDialog d;
    d.setSize (LoadPresetDialog::defaultWidth, LoadPresetDialog::defaultHeight);
    d.getSearchBox().setText ("a", false);
    d.applyFilter();

    const int row = rowOf (d, "Glass Pad");
    const auto file = d.presetForRow (row)->file;

    // The click on the "x" only opens the menu (a window of its own).
    if (testing_support::desktopWindowsAllowed())
    {
        const testing_support::DesktopWindowsLock desktop;
        clickRowAt (d, row, d.getListBox().getWidth() - 20);
        testing_support::pumpMessages (20);
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
        testing_support::pumpMessages (20);
        EXPECT_TRUE (file.existsAsFile());
    }

    auto menu = d.createDeleteMenu (row);
    std::vector<juce::PopupMenu::Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back (it.getItem());
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0].text, "Delete \"Glass Pad\"");
    EXPECT_EQ (items[1].text, "Cancel");

    items[1].action();
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (d.getAllPresets().size(), 5);

    EditorHarness::click (*d.getTagButtons()[1]); // "pad": the delete builds the buttons anew, all off
    items[0].action();
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (d.getAllPresets().size(), 4);
    EXPECT_EQ (d.getSearchBox().getText(), "a");
    EXPECT_EQ (shownNames (d), juce::StringArray ({ "Deep Bass", "Sub Drop", "Warm Keys", "Airy Bell" }));
    EXPECT_EQ (tagTexts (d), juce::StringArray ({ "Bass", "keys", "airy" }));
    for (auto* b : d.getTagButtons())
        EXPECT_FALSE (b->getToggleState());

    // Nothing outside the listing, and no folder, is ever deleted.
    const auto outside = writeFile (scratchFolder().getChildFile ("x.json"), "{}");
    d.deletePreset (outside);
    d.deletePreset (presetsFolder());
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (presetsFolder().isDirectory());
    EXPECT_TRUE (d.createDeleteMenu (99).getNumItems() == 0);
}

TEST_F (PresetBrowser, DoubleClickAndReturnAskForTheRowsFile)
{
    writeLibrary();
    LoadPresetDialog d;
    juce::Array<juce::File> chosen;
    d.onPresetChosen = [&] (const juce::File& f) { chosen.add (f); };

    d.listBoxItemDoubleClicked (1, widget_test::mouseEventAt (d.getListBox(), { 100, 40 }));
    d.returnKeyPressed (2);
    d.returnKeyPressed (7);
    d.returnKeyPressed (-1);

    ASSERT_EQ (chosen.size(), 2);
    EXPECT_EQ (chosen[0], presetsFolder().getChildFile ("Sub Drop.json"));
    EXPECT_EQ (chosen[1], presetsFolder().getChildFile ("Glass Pad.json"));
}

TEST_F (PresetBrowser, LayoutWithOneAndWithTooManyTagRows)
{
    writeLibrary();
    {
        LoadPresetDialog d;
        d.setSize (LoadPresetDialog::defaultWidth, LoadPresetDialog::defaultHeight);
        EXPECT_EQ (d.getSearchBox().getBounds(), juce::Rectangle<int> (14, 44, 692, 30));
        for (auto* b : d.getTagButtons())
        {
            EXPECT_EQ (b->getY(), 80);
            EXPECT_EQ (b->getHeight(), 24);
        }
        EXPECT_EQ (d.getTagButtons()[0]->getX(), 14);
        EXPECT_EQ (d.getListBox().getBounds(), juce::Rectangle<int> (14, 110, 692, 420));
        EXPECT_EQ (d.getCloseButton().getBounds(), juce::Rectangle<int> (626, 536, 80, 30));
        EXPECT_EQ (d.getFavouritesOnlyToggle().getBounds(), juce::Rectangle<int> (14, 536, 160, 30));
        EXPECT_EQ (d.getListBox().getRowHeight(), 38);
    }

    // Many wide first tags: two rows, the rest hidden, and a narrow late one still fills row two.
    for (int i = 0; i < 14; ++i)
        writePreset ("Wide " + juce::String (i), "2024-01-" + juce::String (10 + i).paddedLeft ('0', 2) + "T00:00:00Z",
                     false, { "averyveryverylongtagname" + juce::String (i) });
    writePreset ("Narrow", "2023-01-01T00:00:00Z", false, { "n" });

    LoadPresetDialog d;
    d.setSize (LoadPresetDialog::defaultWidth, LoadPresetDialog::defaultHeight);
    int visible = 0, maxBottom = 0;
    for (auto* b : d.getTagButtons())
        if (b->isVisible())
        {
            ++visible;
            maxBottom = juce::jmax (maxBottom, b->getBottom());
            EXPECT_LE (b->getRight(), 706);
        }
    EXPECT_LT (visible, d.getTagButtons().size());
    EXPECT_EQ (maxBottom, 80 + 28 + 24);
    EXPECT_TRUE (d.getTagButtons().getLast()->isVisible()); // "n", fitted into row two
    EXPECT_EQ (d.getListBox().getY(), 80 + 52 + 6);
}

TEST_F (PresetBrowser, PaintsRowsAndWindow)
{
    writeLibrary();
    LoadPresetDialog d;
    d.setSize (LoadPresetDialog::defaultWidth, LoadPresetDialog::defaultHeight);
    testing_support::saveSnapshot (testing_support::paintToImage (d), "preset-browser");

    juce::Image rows (juce::Image::ARGB, 692, 38 * 2, true);
    {
        juce::Graphics g (rows);
        g.reduceClipRegion (0, 0, 692, 38);
        d.paintListBoxItem (0, g, 692, 38, true); // Deep Bass: favourite, selected
    }
    {
        juce::Graphics g (rows);
        g.reduceClipRegion (0, 38, 692, 38);
        g.setOrigin (0, 38);
        d.paintListBoxItem (1, g, 692, 38, false);
    }
    testing_support::saveSnapshot (rows, "preset-browser-rows");

    EXPECT_TRUE (widget_test::closeTo (rows.getPixelAt (19, 19), juce::Colour (0xffe6a04c)));
    EXPECT_TRUE (widget_test::closeTo (rows.getPixelAt (19, 38 + 19), juce::Colour (0x738e97a3), 6));
    EXPECT_TRUE (widget_test::closeTo (rows.getPixelAt (300, 2), juce::Colour (0x991f4e7a), 6));
    EXPECT_EQ (rows.getPixelAt (300, 38 + 2).getAlpha(), 0);

    const auto window = testing_support::paintComponentOnly (d);
    EXPECT_TRUE (widget_test::closeTo (window.getPixelAt (360, 300), juce::Colour (0xff1c1f25)));
    EXPECT_TRUE (widget_test::closeTo (window.getPixelAt (360, 0), juce::Colour (0xff5db9ff), 40));
}

TEST_F (PresetBrowser, EditorOpensLoadsAndClosesIt)
{
    VE1_NEEDS_DESKTOP_WINDOWS();
    auto harness = openEditor();
    auto& h = *harness;
    auto& e = h.editor();

    // Centred over the editor (checked before a window manager may move the new window).
    e.showPresetBrowser();
    auto* browser = Access::presetBrowser (e);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getScreenBounds().getCentre(), e.getTopLevelComponent()->getScreenBounds().getCentre());
    EXPECT_EQ (browser->getParentComponent(), nullptr); // a window of its own
    EXPECT_TRUE (browser->isOnDesktop());
    EXPECT_TRUE (browser->isVisible());
    EXPECT_EQ (browser->getWidth(), 720);
    EXPECT_EQ (browser->getHeight(), 580);

    // The header's Load button while it is open changes nothing.
    EditorHarness::click (Access::transport (e).loadButton);
    EXPECT_EQ (Access::presetBrowser (e), browser);

    e.showPresetBrowser();
    EXPECT_EQ (Access::presetBrowser (e), browser);

    // The editor's favourite handler is connected.
    clickRowAt (*browser, rowOf (*browser, "Sub Drop"), 10);
    EXPECT_TRUE (PresetStore::loadPresetFile (presetsFolder().getChildFile ("Sub Drop.json")).favorite);
    EXPECT_EQ (shownNames (*browser)[0], "Sub Drop");

    browser->listBoxItemDoubleClicked (rowOf (*browser, "Glass Pad"), widget_test::mouseEventAt (browser->getListBox(), { 100, 10 }));
    testing_support::pumpMessages (20);
    EXPECT_EQ (Access::presetBrowser (e), nullptr);
    EXPECT_EQ (Access::transport (e).getPresetName(), "Glass Pad");
    EXPECT_EQ (Access::currentPresetFile (e), presetsFolder().getChildFile ("Glass Pad.json"));

    // A failed load closes it all the same, and the banner tells.
    e.showPresetBrowser();
    browser = Access::presetBrowser (e);
    ASSERT_NE (browser, nullptr);
    writeFile (presetsFolder().getChildFile ("Sub Drop.json"), "broken");
    browser->returnKeyPressed (rowOf (*browser, "Sub Drop"));
    testing_support::pumpMessages (20);
    EXPECT_EQ (Access::presetBrowser (e), nullptr);
    EXPECT_EQ (Access::statusBanner (e).getMessage(), "Preset file is empty or corrupt.");
    EXPECT_EQ (Access::transport (e).getPresetName(), "Glass Pad");

    // The Close button.
    e.showPresetBrowser();
    EditorHarness::click (Access::presetBrowser (e)->getCloseButton());
    testing_support::pumpMessages (20);
    EXPECT_EQ (Access::presetBrowser (e), nullptr);
}

TEST_F (PresetBrowser, OutsidePressClosesInsidePressAndTitleDragDoNot)
{
    VE1_NEEDS_DESKTOP_WINDOWS();
    auto harness = openEditor();
    auto& h = *harness;
    auto& e = h.editor();
    e.showPresetBrowser();
    testing_support::pumpMessages (20); // the press watch starts from a posted message
    auto* browser = Access::presetBrowser (e);
    ASSERT_NE (browser, nullptr);

    // Inside: on a child, and on the title strip, which starts a drag.
    browser->mouseDown (widget_test::mouseEventAt (browser->getSearchBox(), { 5, 5 }));
    const auto start = browser->getScreenPosition();
    browser->mouseDown (widget_test::mouseEventAt (*browser, { 100, 10 }));
    browser->mouseDrag (widget_test::mouseEventAt (*browser, { 150, 40 }));
    browser->mouseUp (widget_test::mouseEventAt (*browser, { 150, 40 }));
    testing_support::pumpMessages (20);
    ASSERT_EQ (Access::presetBrowser (e), browser);
    EXPECT_EQ (browser->getScreenPosition(), start + juce::Point<int> (50, 30));
    EXPECT_EQ (browser->getWidth(), 720);

    // A press below the strip moves nothing.
    browser->mouseDown (widget_test::mouseEventAt (*browser, { 100, 200 }));
    browser->mouseDrag (widget_test::mouseEventAt (*browser, { 300, 300 }));
    browser->mouseUp (widget_test::mouseEventAt (*browser, { 300, 300 }));
    EXPECT_EQ (browser->getScreenPosition(), start + juce::Point<int> (50, 30));

    // Outside: a press on the editor.
    browser->mouseDown (widget_test::mouseEventAt (Access::knobGrid (e), { 5, 5 }));
    EXPECT_EQ (Access::presetBrowser (e), browser); // not inside its own event handling
    testing_support::pumpMessages (20);
    EXPECT_EQ (Access::presetBrowser (e), nullptr);
}

TEST_F (PresetBrowser, EditorClosedWhileItIsOpen)
{
    VE1_NEEDS_DESKTOP_WINDOWS();
    writeLibrary();
    {
        EditorHarness h;
        h.editor().showPresetBrowser();
        h.closeEditor(); // before its deferred set-up ran
        testing_support::pumpMessages (30);
    }
    {
        auto harness = openEditor();
        auto& h = *harness;
        h.editor().showPresetBrowser();
        testing_support::pumpMessages (20);
        auto* browser = Access::presetBrowser (h.editor());
        ASSERT_NE (browser, nullptr);
        // An outside press posts the close; the editor goes before it runs.
        browser->mouseDown (widget_test::mouseEventAt (Access::knobGrid (h.editor()), { 5, 5 }));
        h.closeEditor();
        testing_support::pumpMessages (30);
    }
    SUCCEED();
}

TEST_F (PresetBrowser, RealPressOnTheEditorWindowClosesIt)
{
    VE1_NEEDS_DESKTOP_WINDOWS();

    auto harness = openEditor();
    auto& e = harness->editor();
    e.setTopLeftPosition (0, 600);
    e.addToDesktop (0);
    e.setVisible (true);
    testing_support::pumpMessages (50);
    ASSERT_NE (e.getPeer(), nullptr);

    e.showPresetBrowser();
    ASSERT_NE (Access::presetBrowser (e), nullptr);
    Access::presetBrowser (e)->setTopLeftPosition (300, 0); // apart from the editor, so presses reach each
    testing_support::pumpMessages (50); // the press watch starts from a posted message

    // A point of the editor that the browser does not cover.
    ASSERT_FALSE (Access::presetBrowser (e)->getScreenBounds().contains (e.localPointToGlobal (juce::Point<int> (60, 200))));

    auto time = juce::Time::currentTimeMillis();
    auto send = [&] (juce::Component& window, juce::Point<float> at, juce::ModifierKeys mods)
    {
        time += 20;
        window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                            juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation, time);
        testing_support::pumpMessages (30);
    };

    // A press inside the browser, on its list, keeps it open.
    auto* browser = Access::presetBrowser (e);
    ASSERT_NE (browser->getPeer(), nullptr);
    send (*browser, { 360.0f, 300.0f }, widget_test::leftButton());
    send (*browser, { 360.0f, 300.0f }, {});
    EXPECT_EQ (Access::presetBrowser (e), browser);

    send (e, { 60.0f, 200.0f }, widget_test::leftButton());
    send (e, { 60.0f, 200.0f }, {});

    EXPECT_EQ (Access::presetBrowser (e), nullptr);
    e.removeFromDesktop();
}
