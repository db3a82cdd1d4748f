// The header strip: credits badge texts and tier colours, the click areas and what a click calls.

#include "editor/HeaderComponent.h"
#include "editor/FontCompat.h"
#include "editor/QX1LookAndFeel.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A 1000 x 32 header whose account and feedback callbacks only count their calls, so each test can
// check which callback a click reached.
struct HeaderFixture : public ::testing::Test
{
    HeaderFixture()
    {
        header.setLookAndFeel (&lookAndFeel);
        header.setBounds (0, 0, 1000, 32);
        header.onAccountClicked = [this] { ++accountCalls; };
        header.onFeedbackClicked = [this] { ++feedbackCalls; };
    }

    // The header lets go of the look and feel before either member is destroyed.
    ~HeaderFixture() override { header.setLookAndFeel (nullptr); }

    // Only a release is sent. In these tests the release alone is what makes the header call its
    // callbacks.
    void clickAt (juce::Point<int> p, juce::ModifierKeys mods = widget_test::leftButton())
    {
        header.mouseUp (widget_test::mouseEventAt (header, p, mods));
    }

    QX1LookAndFeel lookAndFeel;
    HeaderComponent header;
    int accountCalls = 0, feedbackCalls = 0;
};

// The tier colours: grey for negative balances, red for 0 to 5, orange for 6 to 50 and blue from
// 51 up.
constexpr juce::uint32 grey = 0xff8e97a3, red = 0xffe63946, orange = 0xffe6a04c, blue = 0xff5db9ff;
} // namespace

TEST_F (HeaderFixture, CreditsBadgeTextAndTierForEachBalance)
{
    struct Case { int balance; const char* text; juce::uint32 tier; };
    // Balances below 10000 are shown in full. From 10000 up they are shown as whole thousands,
    // rounded down, so 12999 gives "12k" and 1234567 gives "1234k".
    const Case cases[] = {
        { -1, "-", grey },
        { -7, "-", grey },
        { 0, "0", red },
        { 5, "5", red },
        { 6, "6", orange },
        { 50, "50", orange },
        { 51, "51", blue },
        { 9999, "9999", blue },
        { 10000, "10k", blue },
        { 12999, "12k", blue },
        { 1234567, "1234k", blue },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.balance);
        EXPECT_EQ (HeaderComponent::balanceText (c.balance), c.text);
        EXPECT_EQ (HeaderComponent::tierColour (c.balance), juce::Colour (c.tier));

        // The badge outline on its left edge: the tier at alpha 0x8c over the badge's dark fill.
        header.creditBalance = c.balance;
        const auto image = testing_support::paintToImage (header);
        // The tier colour at alpha 0x8c, blended over the dark fill 0xff0a0b0f.
        const auto expected = juce::Colour (0xff0a0b0f).overlaidWith (juce::Colour (c.tier).withAlpha ((juce::uint8) 0x8c));
        // The probe sits at x = 880, the left edge of the credits area (width 1000 minus 120), at
        // half the header's height.
        const auto probe = image.getPixelAt (1000 - 120, 16);
        EXPECT_TRUE (widget_test::closeTo (probe, expected)) << probe.toDisplayString (true);
    }
}

TEST_F (HeaderFixture, ClickAreasAfterPaint)
{
    testing_support::saveSnapshot (testing_support::paintToImage (header), "header");

    // The maker area is as wide as "VORN AUDIO" in a bold 13 pt font, rounded up, plus 2 pixels.
    const auto makerWidth = (int) std::ceil (FontCompat::getStringWidth (makeBoldFont (13.0f), "VORN AUDIO")) + 2;
    EXPECT_EQ (header.getLogoArea(), juce::Rectangle<int> (14, 0, 48, 28));
    EXPECT_EQ (header.getMakerArea(), juce::Rectangle<int> (62, 0, makerWidth, 26));
    // The badge is fixed to the right edge: x = width - 120, 110 wide, which leaves a 10-pixel
    // margin on the right.
    EXPECT_EQ (header.getCreditsArea(), juce::Rectangle<int> (880, 4, 110, 24));
}

TEST_F (HeaderFixture, NarrowHeadersShrinkTheLogoAndMakerAreas)
{
    const auto textW = (int) std::ceil (FontCompat::getStringWidth (makeBoldFont (13.0f), "VORN AUDIO")) + 2;

    struct Case { int width; juce::Rectangle<int> logo; int makerWidth; };
    // At width 200 the logo keeps its full 48 pixels and the maker area is cut to at most 8. At
    // 150 the logo shrinks to 6 and the maker area to 0. At 120 the logo starts at -10 with no
    // width. In every case the maker area begins at the logo's right edge.
    const Case cases[] = {
        { 200, { 14, 0, 48, 28 }, juce::jmin (textW, 8) },
        { 150, { 14, 0, 6, 28 }, 0 },
        { 120, { -10, 0, 0, 28 }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        header.setSize (c.width, 32);
        // The areas are set while painting, so each new size needs a paint before the areas are
        // checked.
        testing_support::paintToImage (header);
        EXPECT_EQ (header.getLogoArea(), c.logo);
        EXPECT_EQ (header.getMakerArea(), juce::Rectangle<int> (c.logo.getRight(), 0, c.makerWidth, 26));
        EXPECT_EQ (header.getCreditsArea(), juce::Rectangle<int> (c.width - 120, 4, 110, 24));
    }
}

// Before the first paint no click area exists, so clicks on the badge and on the logo call
// nothing.
TEST_F (HeaderFixture, AClickBeforeTheFirstPaintDoesNothing)
{
    clickAt ({ 900, 16 });
    clickAt ({ 20, 16 });
    EXPECT_EQ (accountCalls, 0);
    EXPECT_EQ (feedbackCalls, 0);
}

TEST_F (HeaderFixture, BadgeCallsOnlyTheAccountLogoAndMakerOnlyTheFeedback)
{
    testing_support::paintToImage (header);

    struct Case { const char* where; juce::Point<int> p; int account; int feedback; };
    // The areas are half-open. (880, 4) is the badge's first pixel and counts. (990, 16) lies at x
    // = 880 + 110 and (900, 28) at y = 4 + 24, so both fall just outside.
    const Case cases[] = {
        { "badge", { 900, 16 }, 1, 0 },
        { "badge top-left corner", { 880, 4 }, 1, 0 },
        { "right of badge (edge excluded)", { 990, 16 }, 0, 0 },
        { "below badge (edge excluded)", { 900, 28 }, 0, 0 },
        { "logo", { 20, 16 }, 0, 1 },
        { "maker name", { 70, 16 }, 0, 1 },
        { "middle of the strip", { 500, 16 }, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        accountCalls = feedbackCalls = 0;
        clickAt (c.p);
        EXPECT_EQ (accountCalls, c.account);
        EXPECT_EQ (feedbackCalls, c.feedback);
    }

    // Any button counts.
    accountCalls = 0;
    // The badge reacts to a right-button release as well.
    clickAt ({ 900, 16 }, widget_test::rightButton());
    EXPECT_EQ (accountCalls, 1);
}

// With cleared callbacks a click must simply not fail. The feedback counter stays at 0 after the
// badge click.
TEST_F (HeaderFixture, EmptyCallbacksDoNothing)
{
    testing_support::paintToImage (header);
    header.onAccountClicked = nullptr;
    clickAt ({ 900, 16 });
    EXPECT_EQ (feedbackCalls, 0);

    header.onFeedbackClicked = nullptr;
    clickAt ({ 20, 16 });
    // Reaching this point, with no failure in the cleared-callback click, is the whole check.
    SUCCEED();
}

TEST_F (HeaderFixture, PointingHandOverTheClickAreas)
{
    testing_support::paintToImage (header);

    // The pointing hand shows over the badge and over the logo at (30, 10), and the normal cursor
    // shows over the middle of the strip.
    header.mouseMove (widget_test::mouseEventAt (header, { 900, 16 }));
    EXPECT_EQ (header.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    header.mouseMove (widget_test::mouseEventAt (header, { 500, 16 }));
    EXPECT_EQ (header.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    header.mouseMove (widget_test::mouseEventAt (header, { 30, 10 }));
    EXPECT_EQ (header.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST (HeaderInEditor, AFreshWindowShowsNoBalanceAndTheBadgeAsksForTheAccount)
{
    testing_support::EditorHarness h;
    auto& e = h.editor();
    auto& header = EditorTestAccess::header (e);

    // A fresh editor has no balance yet, which the badge shows as a grey "-".
    EXPECT_EQ (header.creditBalance, -1);
    testing_support::paintToImage (e);   // the click areas come from the first paint

    const int before = EditorTestAccess::accountDialogRequests (e);
    // A release at the centre of the badge adds exactly one account dialog request.
    header.mouseUp (widget_test::mouseEventAt (header, header.getCreditsArea().getCentre()));
    EXPECT_EQ (EditorTestAccess::accountDialogRequests (e), before + 1);

    // The logo asks for the feedback form (a window of its own: opened in the feedback dialog's tests,
    // which have a window manager), not for the account.
    EXPECT_TRUE (header.onFeedbackClicked != nullptr);
    // The logo is not clicked here. The count still reflects only the one badge click.
    EXPECT_EQ (EditorTestAccess::accountDialogRequests (e), before + 1);
}
