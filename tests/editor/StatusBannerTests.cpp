// The status banner: kinds and tints, buttons and their layout, the same-kind auto-hide rule and
// click-through.

#include "editor/StatusBanner.h"
#include "editor/QX1LookAndFeel.h"
#include "support/TestHelpers.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using Kind = StatusBanner::Kind;

namespace
{
/** A banner at the size the editor gives it, drawn with the editor's look and feel. */
struct BannerFixture : public ::testing::Test
{
    BannerFixture()
    {
        banner.setLookAndFeel (&lookAndFeel);
        banner.setBounds (20, 122, 700, 18);
    }

    ~BannerFixture() override { banner.setLookAndFeel (nullptr); }

    QX1LookAndFeel lookAndFeel;
    StatusBanner banner;
};

const std::function<void()> noAction;
} // namespace

TEST_F (BannerFixture, StartsHiddenWithNothingToShow)
{
    EXPECT_FALSE (banner.isVisible());
    EXPECT_EQ (banner.getKind(), Kind::none);
    EXPECT_TRUE (banner.getMessage().isEmpty());
    EXPECT_FALSE (banner.getDismissButton().isVisible());
    EXPECT_EQ (banner.getDismissButton().getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xc3\x97")));
    EXPECT_EQ (banner.getDismissButton().getTooltip(), "Dismiss");

    bool selfClicks = true, childClicks = false;
    banner.getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_FALSE (selfClicks);
    EXPECT_TRUE (childClicks);
}

TEST_F (BannerFixture, TintAndDismissButtonFollowTheKind)
{
    struct Case { int kind; juce::uint32 tintRgb; bool dismissShown; };
    const Case cases[] = {
        { 1, 0x5db9ff, false },   // info
        { 2, 0xe6a04c, true },    // warning
        { 3, 0xe63946, true },    // error
        { 7, 0x8e97a3, true },    // a kind without a name
        { -2, 0x8e97a3, true },
    };

    const auto ground = juce::Colour (0xff000000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        banner.show ((Kind) c.kind, {});   // no text, so the probe reads the plain fill
        EXPECT_TRUE (banner.isVisible());
        EXPECT_EQ (banner.getDismissButton().isVisible(), c.dismissShown);

        const auto tint = juce::Colour (0xff000000 | c.tintRgb);
        const auto image = widget_test::snapshotOver (banner, ground);
        // Inside: the tint at alpha 0x2e; on the outline: at alpha 0x8c over that fill.
        const auto fill = ground.overlaidWith (tint.withAlpha ((juce::uint8) 0x2e));
        EXPECT_TRUE (widget_test::closeTo (image.getPixelAt (300, 9), fill)) << image.getPixelAt (300, 9).toDisplayString (true);
        const auto edge = fill.overlaidWith (tint.withAlpha ((juce::uint8) 0x8c));
        EXPECT_TRUE (widget_test::closeTo (image.getPixelAt (300, 0), edge, 6)) << image.getPixelAt (300, 0).toDisplayString (true);
    }
}

TEST_F (BannerFixture, AfterHideNothingIsPaintedAndTheMessageIsGone)
{
    bool ran = false;
    banner.show (Kind::error, "Preset could not be saved", "Retry", [&] { ran = true; }, 0);
    banner.hide();

    EXPECT_FALSE (banner.isVisible());
    EXPECT_EQ (banner.getKind(), Kind::none);
    EXPECT_TRUE (banner.getMessage().isEmpty());

    banner.setVisible (true);   // even if it were shown, kind none paints nothing
    const auto image = testing_support::paintToImage (banner);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < 470; ++x)   // left of where buttons would be
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
    EXPECT_FALSE (ran);
}

TEST_F (BannerFixture, ButtonLayoutAt700By18)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        const char* name;
        Kind kind;
        const char* label1; bool action1;
        const char* label2; bool action2;
        bool dismiss; R dismissBounds;
        bool shows1; R bounds1;
        bool shows2; R bounds2;
        R textArea;
    };

    const Case cases[] = {
        { "info, no actions",        Kind::info,    "", false, "", false, false, {},               false, {}, false, {}, { 8, 0, 684, 18 } },
        { "error, no actions",       Kind::error,   "", false, "", false, true, { 682, 2, 14, 14 }, false, {}, false, {}, { 8, 0, 666, 18 } },
        { "error, label w/o action", Kind::error,   "Retry", false, "", false, true, { 682, 2, 14, 14 }, false, {}, false, {}, { 8, 0, 666, 18 } },
        { "error, one action",       Kind::error,   "Retry", true, "", false, true, { 682, 2, 14, 14 }, true, { 582, 2, 96, 14 }, false, {}, { 8, 0, 564, 18 } },
        { "warning, two actions",    Kind::warning, "Retry", true, "Send log", true, true, { 682, 2, 14, 14 },
          true, { 482, 2, 96, 14 }, true, { 582, 2, 96, 14 }, { 8, 0, 462, 18 } },
        { "info, two actions",       Kind::info,    "Sign in", true, "Plans", true, false, {},
          true, { 496, 2, 96, 14 }, true, { 596, 2, 96, 14 }, { 8, 0, 480, 18 } },
        { "action w/o label",        Kind::error,   "", true, "", false, true, { 682, 2, 14, 14 }, false, {}, false, {}, { 8, 0, 666, 18 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::function<void()> a1, a2;
        if (c.action1) a1 = [] {};
        if (c.action2) a2 = [] {};

        banner.show (c.kind, "Message", c.label1, a1, 0, c.label2, a2);

        EXPECT_EQ (banner.getDismissButton().isVisible(), c.dismiss);
        EXPECT_EQ (banner.getAction1Button().isVisible(), c.shows1);
        EXPECT_EQ (banner.getAction2Button().isVisible(), c.shows2);
        if (c.dismiss)
        {
            EXPECT_EQ (banner.getDismissButton().getBounds(), c.dismissBounds);
        }
        if (c.shows1)
        {
            EXPECT_EQ (banner.getAction1Button().getBounds(), c.bounds1);
            EXPECT_EQ (banner.getAction1Button().getButtonText(), c.label1);
        }
        if (c.shows2)
        {
            EXPECT_EQ (banner.getAction2Button().getBounds(), c.bounds2);
            EXPECT_EQ (banner.getAction2Button().getButtonText(), c.label2);
        }
        EXPECT_EQ (banner.getTextArea(), c.textArea);
    }
}

TEST_F (BannerFixture, ActionsRunTheirCallbackAndLeaveTheBannerUp)
{
    int first = 0, second = 0;
    banner.show (Kind::error, "Out of credits", "Top up", [&] { ++first; }, 0, "Sign in", [&] { ++second; });

    banner.getAction1Button().triggerClick();
    testing_support::pumpMessages (30);
    EXPECT_EQ (first, 1);
    EXPECT_EQ (second, 0);

    banner.getAction2Button().triggerClick();
    testing_support::pumpMessages (30);
    EXPECT_EQ (second, 1);

    EXPECT_TRUE (banner.isVisible());
    EXPECT_EQ (banner.getMessage(), "Out of credits");
    EXPECT_TRUE (banner.getAction1Button().isVisible());
    EXPECT_TRUE (banner.getAction2Button().isVisible());
}

TEST_F (BannerFixture, AnActionMayReplaceTheMessageWhileItRuns)
{
    int chained = 0;
    banner.show (Kind::error, "First", "Again", [&]
    {
        // Replaces the very function object that is running.
        banner.show (Kind::warning, "Second", "Again", [&] { ++chained; }, 0);
    }, 0);

    banner.getAction1Button().triggerClick();
    testing_support::pumpMessages (30);
    EXPECT_EQ (banner.getKind(), Kind::warning);
    EXPECT_EQ (banner.getMessage(), "Second");

    banner.getAction1Button().triggerClick();
    testing_support::pumpMessages (30);
    EXPECT_EQ (chained, 1);
}

TEST_F (BannerFixture, DismissHidesAndEmptiesTheActions)
{
    int ran = 0;
    banner.show (Kind::warning, "Feedback send failed: timeout", "Retry", [&] { ++ran; }, 0);
    banner.getDismissButton().triggerClick();
    testing_support::pumpMessages (30);

    EXPECT_FALSE (banner.isVisible());
    EXPECT_EQ (banner.getKind(), Kind::none);
    EXPECT_TRUE (banner.getMessage().isEmpty());
    EXPECT_EQ (ran, 0);
}

/** The banner's private timer, reached from the tests. */
struct StatusBannerTestAccess
{
    static bool timerRunning (const StatusBanner& b) { return b.isTimerRunning(); }
    static int timerInterval (const StatusBanner& b) { return b.getTimerInterval(); }
    static void timerFires (StatusBanner& b) { b.timerCallback(); }
};

namespace
{
/**
    A clock of the test's own for the banner's deadlines, started shortly before the millisecond
    counter wraps. Moving it on runs the banner's own timer callback at every millisecond on the
    way while its timer is running: a timer that wakes early or often must not hide anything early.
*/
struct TestClock
{
    static constexpr juce::uint32 start = 0xffffffffu - 4000u;

    explicit TestClock (StatusBanner& b) : banner (b)
    {
        banner.setClock ([this] { return start + (juce::uint32) elapsed; });
    }

    void advanceTo (int ms)
    {
        while (elapsed < ms)
        {
            ++elapsed;
            if (StatusBannerTestAccess::timerRunning (banner))
                StatusBannerTestAccess::timerFires (banner);
        }
    }

    StatusBanner& banner;
    int elapsed = 0;
};
} // namespace

TEST (StatusBannerAutoHide, OnlyADeadlineOfTheKindShownHidesTheBanner)
{
    struct Shown { int atMs; Kind kind; int delayMs; };
    struct Case
    {
        const char* name;
        std::vector<Shown> messages;
        int hiddenAtMs;   // -1: still shown at 25 s
    };

    const Case cases[] = {
        // Two errors 3 s apart, 7 s each: the second goes 4 s after it was shown, at the first one's deadline.
        { "same kind", { { 0, Kind::error, 7000 }, { 3000, Kind::error, 7000 } }, 7000 },
        // An info with 8 s, an error 1 s later with 7 s: the info's deadline leaves the error its full time.
        { "info, then error", { { 0, Kind::info, 8000 }, { 1000, Kind::error, 7000 } }, 8000 },
        // An error's deadline (7 s) must not hide a warning shown after it for 10 s.
        { "error, then longer warning", { { 0, Kind::error, 7000 }, { 1000, Kind::warning, 10000 } }, 11000 },
        { "short info over a warning", { { 0, Kind::info, 300 }, { 0, Kind::warning, 800 } }, 800 },
        { "same kind without a delay", { { 0, Kind::error, 7000 }, { 1000, Kind::error, 0 } }, 7000 },
        { "another kind without a delay", { { 0, Kind::error, 7000 }, { 1000, Kind::warning, 0 } }, -1 },
        { "a kind without a name", { { 0, (Kind) 7, 500 }, { 100, Kind::error, 0 }, { 200, (Kind) 7, 0 } }, 500 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StatusBanner banner;
        TestClock clock (banner);

        for (const auto& m : c.messages)
        {
            clock.advanceTo (m.atMs);
            banner.show (m.kind, c.name, {}, {}, m.delayMs);
            if (m.delayMs > 0) // the timer wakes at the soonest deadline
            {
                int soonest = m.delayMs;
                for (const auto& earlier : c.messages)
                    if (&earlier != &m && earlier.atMs <= m.atMs && earlier.delayMs > 0
                        && earlier.atMs + earlier.delayMs > m.atMs)
                        soonest = juce::jmin (soonest, earlier.atMs + earlier.delayMs - m.atMs);
                EXPECT_EQ (StatusBannerTestAccess::timerInterval (banner), soonest);
            }
        }

        const auto last = c.messages.back().kind;
        const int end = c.hiddenAtMs < 0 ? 25000 : c.hiddenAtMs;
        clock.advanceTo (end - 1);
        EXPECT_TRUE (banner.isVisible());
        EXPECT_EQ (banner.getKind(), last);
        clock.advanceTo (end);
        EXPECT_EQ (banner.isVisible(), c.hiddenAtMs < 0);
        EXPECT_EQ (banner.getKind(), c.hiddenAtMs < 0 ? last : Kind::none);

        // Every deadline has passed by now: the timer has stopped and nothing is left to hide.
        clock.advanceTo (25000);
        EXPECT_FALSE (StatusBannerTestAccess::timerRunning (banner));
    }
}

TEST (StatusBannerAutoHide, TheSystemTimerHidesTheMessageNotBeforeItsKindsDeadline)
{
    // On the system clock, scaled down: an info for 150 ms, then a warning for 400 ms. The info's
    // deadline must leave the warning alone; the warning goes at its own, not before.
    StatusBanner banner;
    banner.show (Kind::info, "Move a controller to bind it", {}, {}, 150);
    banner.show (Kind::warning, "Feedback send failed: timeout", {}, {}, 400);
    const auto shownAt = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (banner.isVisible());

    while (banner.isVisible() && juce::Time::getMillisecondCounter() - shownAt < 5000)
        testing_support::pumpMessages (5);

    const auto hiddenAfter = juce::Time::getMillisecondCounter() - shownAt;
    EXPECT_FALSE (banner.isVisible());
    EXPECT_GE (hiddenAfter, 400u);
}

TEST (StatusBannerAutoHide, ZeroDelayKeepsTheMessage)
{
    StatusBanner banner;
    banner.show (Kind::warning, "stays", {}, {}, 0);
    banner.show (Kind::warning, "stays too", {}, {}, -5);
    testing_support::pumpMessages (150);
    EXPECT_TRUE (banner.isVisible());
    EXPECT_EQ (banner.getMessage(), "stays too");
}

TEST (StatusBannerAutoHide, APendingHideOutlivingTheBannerDoesNothing)
{
    // A deleted banner: under AddressSanitizer a hide still reaching it is reported.
    auto banner = std::make_unique<StatusBanner>();
    banner->show (Kind::error, "gone soon", {}, {}, 50);
    banner.reset();
    testing_support::pumpMessages (200);

    // A new banner in the very memory of a destroyed one, showing the same kind without a delay:
    // a hide left behind by the old one would reach it.
    auto storage = std::make_unique<unsigned char[]> (sizeof (StatusBanner));
    auto* old = new (storage.get()) StatusBanner();
    old->show (Kind::error, "old", {}, {}, 50);
    old->~StatusBanner();

    auto* fresh = new (storage.get()) StatusBanner();
    fresh->show (Kind::error, "fresh", {}, {}, 0);
    testing_support::pumpMessages (250);
    EXPECT_TRUE (fresh->isVisible());
    EXPECT_EQ (fresh->getMessage(), "fresh");
    fresh->~StatusBanner();
}

TEST (StatusBannerClicks, EmptyAreaLetsClicksThroughButtonsTakeThem)
{
    juce::Component parent, below;
    StatusBanner banner;
    parent.setBounds (0, 0, 740, 160);
    parent.setVisible (true);
    below.setBounds (parent.getLocalBounds());
    parent.addAndMakeVisible (below);
    parent.addChildComponent (banner);
    banner.setBounds (20, 122, 700, 18);

    bool acted = false;
    banner.show (Kind::error, "Something failed", "Retry", [&] { acted = true; }, 0);

    bool selfClicks = true, childClicks = false;
    banner.getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_FALSE (selfClicks);
    EXPECT_TRUE (childClicks);

    // The text area: the click lands on what lies below.
    EXPECT_EQ (parent.getComponentAt (juce::Point<int> (120, 130)), &below);
    // The buttons take their own clicks.
    EXPECT_EQ (parent.getComponentAt (juce::Point<int> (20 + 600, 130)), &banner.getAction1Button());
    EXPECT_EQ (parent.getComponentAt (juce::Point<int> (20 + 688, 130)), &banner.getDismissButton());

    // Hidden, where the buttons were is the component below.
    banner.hide();
    EXPECT_EQ (parent.getComponentAt (juce::Point<int> (20 + 600, 130)), &below);
    EXPECT_FALSE (acted);
}

TEST (StatusBannerInEditor, LiesOverThePromptPanelAndLetsItsClicksThrough)
{
    testing_support::EditorHarness h;
    auto& e = h.editor();
    auto& banner = EditorTestAccess::statusBanner (e);
    auto& prompt = EditorTestAccess::promptPanel (e);
    e.setVisible (true);

    banner.show (Kind::error, "Couldn't reach the VE-1 service. Check your connection.", "Retry", [] {}, 0);
    testing_support::saveSnapshot (testing_support::paintToImage (e), "editor-with-error-banner");

    // Over the text: the prompt panel beneath takes the click; over the buttons, the banner's buttons.
    const auto textPoint = banner.getBounds().getTopLeft() + juce::Point<int> (100, 9);
    EXPECT_EQ (e.getComponentAt (textPoint), &prompt);
    const auto dismissPoint = banner.getBounds().getTopLeft() + banner.getDismissButton().getBounds().getCentre();
    EXPECT_EQ (e.getComponentAt (dismissPoint), &banner.getDismissButton());

    // The banner is above the prompt panel in the z-order.
    EXPECT_GT (e.getIndexOfChildComponent (&banner), e.getIndexOfChildComponent (&prompt));
}
