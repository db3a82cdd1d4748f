/*
 * Paints the header strip and turns clicks on it into the two callbacks. Each paint recomputes the
 * logo, maker and credits rectangles from the current width, and mouseMove and mouseUp hit-test
 * against those stored rectangles, so clicks follow the layout of the last paint. The badge's text
 * and colour come from the static balanceText and tierColour applied to creditBalance, which paint
 * reads directly.
 */
#include "HeaderComponent.h"

#include "editor/FontCompat.h"
#include "editor/QX1LookAndFeel.h"

#include <cmath>

namespace
{
/** Draws one line of text with a dark drop below and a faint light edge above. */
void drawTextWithShadow (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                         juce::Justification justification, juce::Colour colour)
{
    // Shadow one pixel down, then highlight one pixel up, then the text itself last, so the text
    // covers the middle of both and only their edges show.
    g.setColour (juce::Colour (0xa6000000));
    g.drawFittedText (text, area.translated (0, 1), justification, 1);
    g.setColour (juce::Colour (0x0fffffff));
    g.drawFittedText (text, area.translated (0, -1), justification, 1);
    g.setColour (colour);
    g.drawFittedText (text, area, justification, 1);
}

const char* const productName = "VE-1";
const char* const makerName = "VORN AUDIO";
} // namespace

HeaderComponent::HeaderComponent() = default;
HeaderComponent::~HeaderComponent() = default;

// Integer division truncates: 12345 gives 12345 / 1000 = 12, so "12k", and 10999 reads "10k"; 9999
// is still shown in full.
juce::String HeaderComponent::balanceText (int balance)
{
    if (balance < 0)
        return "-";
    if (balance < 10000)
        return juce::String (balance);
    return juce::String (balance / 1000) + "k";
}

// Four tiers: negative (unknown), 0 to 5, 6 to 50, and above 50. A balance of 5 takes the second
// colour, 6 the third.
juce::Colour HeaderComponent::tierColour (int balance)
{
    if (balance < 0)
        return juce::Colour (0xff8e97a3);
    if (balance <= 5)
        return juce::Colour (0xffe63946);
    if (balance <= 50)
        return juce::Colour (0xffe6a04c);
    return juce::Colour (0xff5db9ff);
}

void HeaderComponent::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    const auto& texture = getHeaderTexture();
    // An invalid header texture falls back to the other texture, so the strip is never left
    // unfilled.
    g.setTiledImageFill (texture.isValid() ? texture : getHeaderFallbackTexture(), 0, 0, 1.0f);
    g.fillAll();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x4016181c), 0.0f, 0.0f,
                                             juce::Colour (0x261f4e7a), (float) w, (float) h, false));
    g.fillAll();

    // Two one-pixel rows at the bottom edge, a dark one at h - 2 and a faint light one at h - 1.
    if (w > 0)
    {
        g.setColour (juce::Colour (0xc0000000));
        g.fillRect (0, h - 2, w, 1);
        g.setColour (juce::Colour (0x0dffffff));
        g.fillRect (0, h - 1, w, 1);
    }

    // Logo.
    logoArea = { juce::jmin (14, w - 130), 0, juce::jmin (48, juce::jmax (0, w - 144)), 28 };
    // The logo area just set sits at x 14, 48 wide, on a wide strip; at w = 170 it is min(14, 40)
    // = 14 and min(48, 26) = 26 wide, and at w = 100 it is empty.
    g.setFont (makeBoldFont (22.0f));
    drawTextWithShadow (g, productName, logoArea, juce::Justification::bottomLeft, juce::Colour (0xffe4ebf2));

    // Maker name, as wide as its text and never wider than the room beside the logo.
    const auto makerFont = makeBoldFont (13.0f);
    // The logo is never wider than max(0, w - 144), so room is never negative; at w = 600 it is
    // 456 - 48 = 408.
    const int room = juce::jmax (0, w - 144) - logoArea.getWidth();
    const int makerWidth = juce::jmin ((int) std::ceil (FontCompat::getStringWidth (makerFont, makerName)) + 2, room);
    makerArea = { logoArea.getRight(), 0, makerWidth, 26 };
    g.setFont (makerFont);
    drawTextWithShadow (g, makerName, makerArea, juce::Justification::bottomLeft, juce::Colour (0xff9cdaff));

    // Credits badge.
    const int x = w - 120;
    // The badge is 110 wide at w - 120, leaving 10 pixels on the right; at w = 600 it spans 480 to
    // 590.
    const auto fx = (float) x;
    const auto tier = tierColour (creditBalance);
    creditsArea = { x, 4, 110, 24 };

    g.setColour (juce::Colour (0xff0a0b0f));
    g.fillRoundedRectangle (creditsArea.toFloat(), 3.0f);
    g.setColour (tier.withAlpha ((juce::uint8) 0x8c));
    // Inset by half a pixel so the 1-pixel outline falls on whole pixels inside the 110 x 24 fill.
    g.drawRoundedRectangle (fx + 0.5f, 4.5f, 109.0f, 23.0f, 3.0f, 1.0f);
    g.setColour (juce::Colour (0x8c000000));
    g.drawLine (fx + 3.0f, 5.0f, fx + 107.0f, 5.0f, 1.0f);

    g.setColour (juce::Colour (0xff8e97a3));
    g.setFont (makeBoldFont (9.0f));
    // The label takes x + 6 to x + 54 and the balance x + 64 to x + 106, both inside the badge.
    g.drawFittedText ("CREDITS:", { x + 6, 4, 48, 24 }, juce::Justification::centredLeft, 1);

    g.setColour (tier);
    g.setFont (makeRegularFont (13.0f));
    g.drawFittedText (balanceText (creditBalance), { x + 64, 4, 42, 24 }, juce::Justification::centred, 1);
}

void HeaderComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const bool overClickable = creditsArea.contains (p) || logoArea.contains (p) || makerArea.contains (p);
    setMouseCursor (overClickable ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void HeaderComponent::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();

    // The badge is tested first and returns, so a release triggers at most one callback. The
    // function object is copied before it runs, so a callback that replaces onAccountClicked
    // cannot destroy the one running.
    if (creditsArea.contains (p) && onAccountClicked)
    {
        auto action = onAccountClicked;
        action();
        return;
    }

    // The logo and the maker name both open the feedback callback, again through a copy.
    if ((logoArea.contains (p) || makerArea.contains (p)) && onFeedbackClicked)
    {
        auto action = onFeedbackClicked;
        action();
    }
}
