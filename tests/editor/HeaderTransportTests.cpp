// The preset transport: layout, tooltips, what each button and press calls, the file menus and
// the arrow buttons' drawing.

#include "editor/HeaderTransport.h"
#include "editor/QX1LookAndFeel.h"
#include "support/DesktopWindowsLock.h"
#include "support/TestHelpers.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
struct TransportFixture : public ::testing::Test
{
    TransportFixture()
    {
        transport.setLookAndFeel (&lookAndFeel);
        transport.setBounds (142, 0, 462, 32);

        const std::pair<std::string, std::function<void()>*> slots[] = {
            { "previous", &transport.onPrevious }, { "next", &transport.onNext }, { "save", &transport.onSave },
            { "load", &transport.onLoad },         { "export", &transport.onExport }, { "import", &transport.onImport },
            { "undo", &transport.onUndo },         { "redo", &transport.onRedo },
        };
        for (auto& [name, slot] : slots)
            *slot = [this, n = name] { ++calls[n]; };
    }

    ~TransportFixture() override { transport.setLookAndFeel (nullptr); }

    int totalCalls() const
    {
        int n = 0;
        for (auto& [name, count] : calls)
            n += count;
        return n;
    }

    QX1LookAndFeel lookAndFeel;
    HeaderTransport transport;
    std::map<std::string, int> calls;
};
} // namespace

TEST_F (TransportFixture, LayoutAt462By32)
{
    using R = juce::Rectangle<int>;
    EXPECT_EQ (transport.previousButton.getBounds(), R (4, 4, 28, 24));
    EXPECT_EQ (transport.getNameArea(), R (37, 4, 180, 24));
    EXPECT_EQ (transport.nextButton.getBounds(), R (222, 4, 28, 24));
    EXPECT_EQ (transport.undoButton.getBounds(), R (255, 4, 38, 24));
    EXPECT_EQ (transport.redoButton.getBounds(), R (298, 4, 38, 24));
    EXPECT_EQ (transport.saveButton.getBounds(), R (341, 4, 60, 24));
    EXPECT_EQ (transport.loadButton.getBounds(), R (406, 4, 52, 24));
}

TEST_F (TransportFixture, NarrowTransportsShortenTheSlicesFromTheRight)
{
    struct Case { int width; int loadWidth; int saveWidth; };
    const Case cases[] = {
        { 470, 60, 60 },   // everything fits
        { 462, 52, 60 },
        { 410, 0, 60 },
        { 380, 0, 35 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        transport.setSize (c.width, 32);
        EXPECT_EQ (transport.loadButton.getWidth(), c.loadWidth);
        EXPECT_EQ (transport.saveButton.getWidth(), c.saveWidth);
        EXPECT_LE (transport.loadButton.getRight(), c.width - 4);
        EXPECT_EQ (transport.saveButton.getX(), 341);
    }
}

TEST_F (TransportFixture, ButtonsTooltipsAndStartingState)
{
    EXPECT_EQ (transport.previousButton.getButtonText(), "<");
    EXPECT_EQ (transport.nextButton.getButtonText(), ">");
    EXPECT_EQ (transport.saveButton.getButtonText(), "Save");
    EXPECT_EQ (transport.loadButton.getButtonText(), "Load");
    EXPECT_TRUE (transport.undoButton.getButtonText().isEmpty());
    EXPECT_EQ (transport.undoButton.direction, 0);
    EXPECT_EQ (transport.redoButton.direction, 1);

    EXPECT_EQ (transport.saveButton.getTooltip(), "Click: save preset  |  Right-click: Export to file");
    EXPECT_EQ (transport.loadButton.getTooltip(), "Click: load preset  |  Right-click: Import from file");
    EXPECT_EQ (transport.undoButton.getTooltip(), "Undo  (Ctrl+Z)");
    EXPECT_EQ (transport.redoButton.getTooltip(), "Redo  (Ctrl+Y / Ctrl+Shift+Z)");

    EXPECT_FALSE (transport.undoButton.isEnabled());
    EXPECT_FALSE (transport.redoButton.isEnabled());
    EXPECT_TRUE (transport.saveButton.isEnabled());

    // Children in the order previous, next, undo, redo, Save, Load, all visible.
    const juce::Component* order[] = { &transport.previousButton, &transport.nextButton, &transport.undoButton,
                                       &transport.redoButton, &transport.saveButton, &transport.loadButton };
    ASSERT_EQ (transport.getNumChildComponents(), 6);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (transport.getChildComponent (i), order[i]);
        EXPECT_TRUE (order[i]->isVisible());
    }
}

TEST_F (TransportFixture, EachButtonCallsOnlyItsOwnAction)
{
    transport.undoButton.setEnabled (true);
    transport.redoButton.setEnabled (true);

    const std::pair<juce::Button*, std::string> cases[] = {
        { &transport.previousButton, "previous" }, { &transport.nextButton, "next" },
        { &transport.undoButton, "undo" },         { &transport.redoButton, "redo" },
        { &transport.saveButton, "save" },         { &transport.loadButton, "load" },
    };

    for (auto& [button, name] : cases)
    {
        SCOPED_TRACE (name);
        calls.clear();
        button->triggerClick();
        testing_support::pumpMessages (30);
        EXPECT_EQ (calls[name], 1);
        EXPECT_EQ (totalCalls(), 1);
    }
}

TEST_F (TransportFixture, DisabledArrowsAndEmptyCallbacksDoNothing)
{
    transport.undoButton.triggerClick();
    transport.redoButton.triggerClick();
    testing_support::pumpMessages (30);
    EXPECT_EQ (totalCalls(), 0);

    HeaderTransport bare;
    bare.setBounds (0, 0, 462, 32);
    bare.undoButton.setEnabled (true);
    for (juce::Button* b : { (juce::Button*) &bare.previousButton, (juce::Button*) &bare.nextButton,
                             (juce::Button*) &bare.undoButton, (juce::Button*) &bare.saveButton,
                             (juce::Button*) &bare.loadButton })
        b->triggerClick();
    testing_support::pumpMessages (30);
    bare.mouseDown (widget_test::mouseEventAt (bare, { 100, 16 }));
    EXPECT_EQ (bare.createFileMenuFor (bare.saveButton).getNumItems(), 0);
    EXPECT_EQ (bare.createFileMenuFor (bare.loadButton).getNumItems(), 0);
}

TEST_F (TransportFixture, PresetNameField)
{
    EXPECT_EQ (transport.getDisplayedName(), "(init patch)");
    transport.setPresetName ("Glass Choir");
    EXPECT_EQ (transport.getDisplayedName(), "Glass Choir");
    transport.setPresetName ({});
    EXPECT_EQ (transport.getDisplayedName(), "(init patch)");

    transport.setPresetName ("Warm Keys");
    testing_support::saveSnapshot (testing_support::paintToImage (transport), "transport");
}

TEST_F (TransportFixture, PressesOnTheNameFieldLoad)
{
    struct Case { const char* what; juce::Point<int> p; juce::ModifierKeys mods; int loads; };
    const Case cases[] = {
        { "left press inside", { 100, 16 }, widget_test::leftButton(), 1 },
        { "left press on the field's top-left corner", { 37, 4 }, widget_test::leftButton(), 1 },
        { "left press right of the field", { 217, 16 }, widget_test::leftButton(), 0 },
        { "right press inside", { 100, 16 }, widget_test::rightButton(), 0 },
        { "middle press inside", { 100, 16 }, juce::ModifierKeys (juce::ModifierKeys::middleButtonModifier), 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        calls.clear();
        transport.mouseDown (widget_test::mouseEventAt (transport, c.p, c.mods));
        EXPECT_EQ (calls["load"], c.loads);
        EXPECT_EQ (totalCalls(), c.loads);
    }

    transport.mouseMove (widget_test::mouseEventAt (transport, { 100, 16 }));
    EXPECT_EQ (transport.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    transport.mouseMove (widget_test::mouseEventAt (transport, { 300, 16 }));
    EXPECT_EQ (transport.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST_F (TransportFixture, APressOnAButtonNeverCountsAsAPressOnTheNameField)
{
    // In the Save button's own coordinates, (40, 10) would lie inside the name field.
    calls.clear();
    transport.mouseDown (widget_test::mouseEventAt (transport.saveButton, { 40, 10 }));
    transport.mouseDown (widget_test::mouseEventAt (transport.loadButton, { 40, 10 }));
    EXPECT_EQ (totalCalls(), 0);
}

TEST_F (TransportFixture, FileMenusOfferTheirEntryOnlyWhileTheCallbackIsSet)
{
    struct Case { juce::Button* button; std::function<void()>* callback; const char* entry; const char* calls; };
    const Case cases[] = {
        { &transport.saveButton, &transport.onExport, "Export preset to file...", "export" },
        { &transport.loadButton, &transport.onImport, "Import preset from file...", "import" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.entry);
        calls.clear();
        auto menu = transport.createFileMenuFor (*c.button);
        ASSERT_EQ (menu.getNumItems(), 1);

        juce::PopupMenu::MenuItemIterator it (menu);
        ASSERT_TRUE (it.next());
        auto& item = it.getItem();
        EXPECT_EQ (item.text, c.entry);
        ASSERT_TRUE (item.action != nullptr);
        item.action();
        EXPECT_EQ (calls[c.calls], 1);
        EXPECT_EQ (totalCalls(), 1);

        const auto saved = *c.callback;
        *c.callback = nullptr;
        EXPECT_EQ (transport.createFileMenuFor (*c.button).getNumItems(), 0);
        *c.callback = saved;
    }

    // Other components get no menu.
    EXPECT_EQ (transport.createFileMenuFor (transport.previousButton).getNumItems(), 0);
}

TEST_F (TransportFixture, AMenuEntryChosenAfterTheTransportHasGoneDoesNothing)
{
    auto other = std::make_unique<HeaderTransport>();
    int exports = 0;
    other->onExport = [&] { ++exports; };
    auto menu = other->createFileMenuFor (other->saveButton);
    other.reset();

    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    it.getItem().action();
    EXPECT_EQ (exports, 0);
}

TEST_F (TransportFixture, DisabledArrowIsDrawnDimmed)
{
    // Top of the arc of a 38 x 24 button: s = 24, r = 6.24, stroke 2.4 wide around y = 12.12 - 6.24.
    const juce::Point<int> onArc (18, 5);

    transport.undoButton.setEnabled (true);
    const auto enabled = testing_support::paintToImage (transport.undoButton).getPixelAt (onArc.x, onArc.y);
    EXPECT_TRUE (widget_test::closeTo (enabled, juce::Colours::white, 6)) << enabled.toDisplayString (true);

    transport.undoButton.setEnabled (false);
    const auto disabled = testing_support::paintToImage (transport.undoButton).getPixelAt (onArc.x, onArc.y);

    // The same spot of an empty button of that size, with the arrow at 0x60 white over it.
    juce::TextButton plain;
    plain.setLookAndFeel (&lookAndFeel);
    plain.setBounds (transport.undoButton.getBounds());
    plain.setEnabled (false);
    const auto ground = testing_support::paintToImage (plain).getPixelAt (onArc.x, onArc.y);
    plain.setLookAndFeel (nullptr);

    const auto expected = ground.overlaidWith (juce::Colour (0x60ffffff));
    EXPECT_TRUE (widget_test::closeTo (disabled, expected, 6)) << disabled.toDisplayString (true) << " vs " << expected.toDisplayString (true);

    testing_support::saveSnapshot (testing_support::paintToImage (transport), "transport-arrows-disabled");
}

namespace
{
/** The transport in a window of its own, with mouse events delivered through the window as the
    operating system would (press and release at a point, by button). */
struct WindowedTransport
{
    testing_support::DesktopWindowsLock desktop;   // no other test's window covers this one

    WindowedTransport()
    {
        transport.setLookAndFeel (&lookAndFeel);
        transport.setBounds (100, 100, 462, 32);
        transport.addToDesktop (0);
        transport.setVisible (true);
        testing_support::pumpMessages (50);
    }

    ~WindowedTransport()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        testing_support::pumpMessages (30);
        transport.removeFromDesktop();
        transport.setLookAndFeel (nullptr);
    }

    bool hasWindow() { return transport.getPeer() != nullptr; }

    void press (juce::Point<int> p, juce::ModifierKeys button)
    {
        // Down and up back to back: between them the desktop's polling of the real pointer (which
        // is elsewhere) could otherwise move the mouse source off the button.
        send (p, button);
        send (p, {});
        testing_support::pumpMessages (30);
    }

    void send (juce::Point<int> p, juce::ModifierKeys mods)
    {
        // Each event needs a later time than the last, or the mouse source takes it for a repeat.
        time += 20;
        transport.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                               juce::MouseInputSource::defaultPressure,
                                               juce::MouseInputSource::defaultOrientation, time);
    }

    QX1LookAndFeel lookAndFeel;
    HeaderTransport transport;
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace

TEST (HeaderTransportWindow, ARightPressOnSaveOpensTheMenuAndDoesNotSave)
{
    // The window holds the desktop lock itself.
    if (! testing_support::desktopWindowsAllowed())
        GTEST_SKIP() << "needs a display with a window manager (scripts/test.sh provides one)";

    WindowedTransport w;
    ASSERT_TRUE (w.hasWindow());

    int saves = 0, exports = 0, loads = 0;
    w.transport.onSave = [&] { ++saves; };
    w.transport.onExport = [&] { ++exports; };
    w.transport.onLoad = [&] { ++loads; };

    const auto saveCentre = w.transport.saveButton.getBounds().getCentre();

    // (Whether the menu stays open is not checked here: JUCE closes menus when another process's
    // window takes the focus, as parallel tests on one display do. Its entry is tested above.) Such
    // a window may take the focus the moment the menu opens: then the press is made once more.
    bool menuOpened = false;
    for (int attempt = 0; attempt < 4 && ! menuOpened; ++attempt)
    {
        // A menu closed before keeps its window a moment longer, over the button.
        for (int i = 0; i < 100 && juce::Desktop::getInstance().getNumComponents() > 1; ++i)
            testing_support::pumpMessages (10);
        w.press (saveCentre, widget_test::rightButton());
        EXPECT_EQ (saves, 0) << "the right press's release must not click Save";
        menuOpened = juce::PopupMenu::dismissAllActiveMenus();
    }
    EXPECT_TRUE (menuOpened) << "the export menu should be open";
    // The dismissed menu's window goes away later; until then it covers the button it opened over.
    for (int i = 0; i < 100 && juce::Desktop::getInstance().getNumComponents() > 1; ++i)
        testing_support::pumpMessages (10);
    testing_support::pumpMessages (30);
    EXPECT_EQ (exports, 0);

    // A left click on Save saves, and opens no menu.
    w.press (saveCentre, widget_test::leftButton());
    EXPECT_EQ (saves, 1);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    // Without an export action a right press opens nothing.
    w.transport.onExport = nullptr;
    w.press (saveCentre, widget_test::rightButton());
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_EQ (saves, 1);

    // A left press on the name field loads; on Load, only Load's own action runs (once).
    w.press (w.transport.getNameArea().getCentre(), widget_test::leftButton());
    EXPECT_EQ (loads, 1);
    w.press (w.transport.loadButton.getBounds().getCentre(), widget_test::leftButton());
    EXPECT_EQ (loads, 2);
}
