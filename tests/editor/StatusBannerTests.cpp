// The status banner: kinds and tints, buttons and their layout, the same-kind auto-hide rule and
// click-through.

#include "editor/StatusBanner.h"
#include "editor/QX1LookAndFeel.h"
#include "support/TestHelpers.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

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

TEST (StatusBannerAutoHide, ASecondMessageOfTheSameKindGoesAtTheFirstDeadline)
{
    // Two errors shown 3 s apart, each with 7 s: the second is hidden 4 s after it was shown.
    // Scaled to 1/5 of the time.
    StatusBanner banner;
    const auto start = juce::Time::getMillisecondCounter();

    banner.show (Kind::error, "first", {}, {}, 1400);
    testing_support::pumpMessages (600);
    banner.show (Kind::error, "second", {}, {}, 1400);

    // Still up shortly before the first deadline.
    testing_support::pumpMessages ((int) (1150 - (juce::Time::getMillisecondCounter() - start)));
    EXPECT_TRUE (banner.isVisible());
    EXPECT_EQ (banner.getMessage(), "second");

    // Gone shortly after the first deadline, well before its own (2000 ms).
    testing_support::pumpMessages ((int) (1700 - (juce::Time::getMillisecondCounter() - start)));
    const auto elapsed = juce::Time::getMillisecondCounter() - start;
    EXPECT_FALSE (banner.isVisible()) << "elapsed " << elapsed;
    EXPECT_EQ (banner.getKind(), Kind::none);
}

TEST (StatusBannerAutoHide, AMessageOfAnotherKindStaysItsFullTime)
{
    // An info with 8 s, then 1 s later an error with 7 s; scaled so the two deadlines differ.
    StatusBanner banner;
    const auto start = juce::Time::getMillisecondCounter();

    banner.show (Kind::info, "Move a controller to bind it", {}, {}, 800);
    testing_support::pumpMessages (300);
    banner.show (Kind::error, "Request failed", {}, {}, 1000);   // its deadline: 1300

    testing_support::pumpMessages ((int) (1050 - (juce::Time::getMillisecondCounter() - start)));
    EXPECT_TRUE (banner.isVisible()) << "the info's deadline must not hide the error";
    EXPECT_EQ (banner.getKind(), Kind::error);

    testing_support::pumpMessages ((int) (1700 - (juce::Time::getMillisecondCounter() - start)));
    EXPECT_FALSE (banner.isVisible());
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
    auto banner = std::make_unique<StatusBanner>();
    banner->show (Kind::error, "gone soon", {}, {}, 50);
    banner.reset();
    testing_support::pumpMessages (200);   // the delayed call fires into a deleted banner
    SUCCEED();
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
