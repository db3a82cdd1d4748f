// The editor's theme: embedded faces, colour table, font rules, drawing of buttons, switches and
// knobs, and the texture loader.

#include "editor/QX1LookAndFeel.h"
#include "support/EditorHarness.h"

#include <gtest/gtest.h>

using testing_support::colourDistance;
using testing_support::isFullyTransparent;

namespace
{
juce::Colour pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }

/** Does the face have a real glyph (not .notdef) for every character of the text? */
bool hasGlyphsFor (juce::Typeface& face, const juce::String& text)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.getGlyphPositions (text, glyphs, offsets);
    // If the glyph count differs from the character count, the text did not map one glyph to each
    // character, and the check fails.
    if (glyphs.size() != text.length())
        return false;
    // Glyph numbers of zero or below count as missing, so one such character fails the whole
    // string.
    for (auto g : glyphs)
        if (g <= 0)
            return false;
    return true;
}

// Each test gets its own QX1LookAndFeel. The typeface, font and texture getters are free functions
// used alongside it.
struct LookAndFeelTest : public ::testing::Test
{
    QX1LookAndFeel lnf;
};
} // namespace

TEST_F (LookAndFeelTest, TypefacesAreTheGeneratedInterFacesMadeOnce)
{
    auto regular = getRegularTypeface();
    auto bold = getBoldTypeface();
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);

    // Equal raw pointers across two calls show that each getter hands back one shared face rather
    // than building a new one per call.
    EXPECT_EQ (regular.get(), getRegularTypeface().get());
    EXPECT_EQ (bold.get(), getBoldTypeface().get());
    EXPECT_NE (regular.get(), bold.get());

    EXPECT_EQ (regular->getName(), "Inter");
    EXPECT_EQ (regular->getStyle(), "Regular");
    EXPECT_EQ (bold->getName(), "Inter");
    EXPECT_EQ (bold->getStyle(), "Bold");
}

TEST_F (LookAndFeelTest, EveryCharacterTheEditorDrawsHasAGlyphInBothFaces)
{
    juce::String ascii;
    // Covers printable ASCII from 0x21 to 0x7e, which leaves out the space and the control
    // characters.
    for (juce::juce_wchar c = 0x21; c < 0x7f; ++c)
        ascii += juce::String::charToString (c);

    const auto specials = juce::String::fromUTF8 ("\xc3\x97\xc2\xb1\xc2\xa2\xe2\x80\xa6\xe2\x96\xbe\xe2\x96\xb4"); // × ± ¢ … ▾ ▴
    const auto advanced = juce::String::fromUTF8 ("Advanced \xe2\x96\xbe");

    for (auto face : { getRegularTypeface(), getBoldTypeface() })
    {
        EXPECT_TRUE (hasGlyphsFor (*face, ascii));
        EXPECT_TRUE (hasGlyphsFor (*face, specials));
        // The space is dropped, as in the ASCII range, so only the visible characters of the label
        // are checked.
        EXPECT_TRUE (hasGlyphsFor (*face, advanced.removeCharacters (" ")));
    }

    // The added triangles are real outlines about half an em wide, not empty boxes.
    for (const char* utf8 : { "\xe2\x96\xbe", "\xe2\x96\xb4" })
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        getRegularTypeface()->getGlyphPositions (juce::String::fromUTF8 (utf8), glyphs, offsets);
        ASSERT_EQ (glyphs.size(), 1);

        juce::Path outline;
        getRegularTypeface()->getOutlineForGlyph (glyphs[0], outline);
        ASSERT_FALSE (outline.isEmpty());
        const auto box = outline.getBounds(); // in units of the font height
        EXPECT_GT (box.getWidth(), 0.2f);
        EXPECT_LT (box.getWidth(), 0.6f);
        // getGlyphPositions gives one more offset than glyphs, so offsets[1] − offsets[0] is the
        // advance. It must exceed the ink width, which leaves space beside the triangle.
        EXPECT_GT (offsets[1] - offsets[0], box.getWidth());
    }
}

TEST_F (LookAndFeelTest, DefaultNamedFontsResolveToTheEmbeddedRegularFace)
{
    // Both routes, the default look and feel and a plain Font's own typeface, must land on the
    // embedded regular face for fonts built without a name.
    EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (juce::Font (14.0f)).get(),
               getRegularTypeface().get());
    EXPECT_EQ (juce::Font (13.0f).getTypefacePtr().get(), getRegularTypeface().get());
    // A bold request through getTypefaceForFont still gets the regular face; bold text comes from
    // makeBoldFont, as FontHeightRules checks.
    EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (14.0f, juce::Font::bold)).get(), getRegularTypeface().get());
}

TEST_F (LookAndFeelTest, ColourTable)
{
    // Each row pairs a standard JUCE colour id with the exact ARGB the theme sets. The name only
    // labels a failure.
    const struct { int id; juce::uint32 argb; const char* name; } rows[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff16181c, "window background" },
        { juce::Slider::textBoxTextColourId, 0xffe4ebf2, "slider text" },
        { juce::Slider::textBoxOutlineColourId, 0x00000000, "slider text box outline" },
        { juce::Slider::textBoxBackgroundColourId, 0x00000000, "slider text box background" },
        { juce::Slider::trackColourId, 0xd95db9ff, "slider track" },
        { juce::Slider::backgroundColourId, 0xff1c2026, "slider background" },
        { juce::Slider::thumbColourId, 0xff87cbff, "slider thumb" },
        { juce::Label::textColourId, 0xffe4ebf2, "label text" },
        { juce::TextEditor::backgroundColourId, 0xff0b0d11, "text editor background" },
        { juce::TextEditor::textColourId, 0xffe4ebf2, "text editor text" },
        { juce::TextEditor::outlineColourId, 0x14ffffff, "text editor outline" },
        { juce::TextEditor::focusedOutlineColourId, 0xff5db9ff, "text editor focus" },
        { juce::TextEditor::highlightColourId, 0x595db9ff, "text editor highlight" },
        { juce::TextButton::buttonColourId, 0xff1c1f25, "button" },
        { juce::TextButton::textColourOnId, 0xffe4ebf2, "button text on" },
        { juce::TextButton::textColourOffId, 0xffe4ebf2, "button text off" },
        { juce::ComboBox::backgroundColourId, 0xff0b0d11, "combo background" },
        { juce::ComboBox::textColourId, 0xffe4ebf2, "combo text" },
        { juce::ComboBox::outlineColourId, 0x14ffffff, "combo outline" },
        { juce::ComboBox::arrowColourId, 0xff9cdaff, "combo arrow" },
        { juce::PopupMenu::backgroundColourId, 0xff1c1f25, "menu background" },
        { juce::PopupMenu::textColourId, 0xffe4ebf2, "menu text" },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff1f4e7a, "menu highlight" },
        { juce::PopupMenu::highlightedTextColourId, 0xffe4ebf2, "menu highlighted text" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (lnf.findColour (row.id).getARGB(), row.argb) << row.name;

    // The accent id's numeric value is pinned exactly, because components store their accent
    // colour under this number.
    EXPECT_EQ (QX1LookAndFeel::accentColourId, 0x20b51001);
}

TEST_F (LookAndFeelTest, FontHeightRules)
{
    juce::TextButton button;
    // Button heights 22 and 40 both give 16, so the font height is capped at 16, while an 18-pixel
    // button gets 12. Every size uses the bold face.
    const struct { int buttonHeight; float fontHeight; } buttonCases[] = { { 22, 16.0f }, { 18, 12.0f }, { 40, 16.0f } };
    for (const auto& c : buttonCases)
    {
        const auto font = lnf.getTextButtonFont (button, c.buttonHeight);
        EXPECT_FLOAT_EQ (font.getHeight(), c.fontHeight) << c.buttonHeight;
        EXPECT_EQ (font.getTypefacePtr().get(), getBoldTypeface().get());
    }

    juce::ComboBox combo;
    // A default combo box gets a 13-pixel font in the regular face.
    const auto comboFont = lnf.getComboBoxFont (combo);
    EXPECT_FLOAT_EQ (comboFont.getHeight(), 13.0f);
    EXPECT_EQ (comboFont.getTypefacePtr().get(), getRegularTypeface().get());

    // A label set in bold is drawn in the regular face at that font's height.
    juce::Label label;
    label.setFont (makeBoldFont (9.0f));
    const auto labelFont = lnf.getLabelFont (label);
    EXPECT_FLOAT_EQ (labelFont.getHeight(), 9.0f);
    EXPECT_EQ (labelFont.getTypefacePtr().get(), getRegularTypeface().get());

    // makeRegularFont and makeBoldFont keep the requested height and pick the matching embedded
    // face.
    EXPECT_FLOAT_EQ (makeRegularFont (11.0f).getHeight(), 11.0f);
    EXPECT_EQ (makeBoldFont (20.0f).getTypefacePtr().get(), getBoldTypeface().get());
}

TEST_F (LookAndFeelTest, ButtonBackgroundPixels)
{
    // The body's gradient at the middle row lies halfway between its top and bottom colours.
    auto middleOf = [] (juce::Colour c)
    {
        // The top of the gradient is brighter(0.14) and the bottom is darker(0.18). Row 11 of a
        // 22-pixel button is taken as the blend at 0.5.
        return c.brighter (0.14f).interpolatedWith (c.darker (0.18f), 0.5f);
    };
    const auto accent = juce::Colour (0xff5db9ff);

    // An untoggled accent body is the accent with its saturation cut to 85 % and then darkened by
    // 0.35. When toggled, the accent itself fills the body. A plain toggled button gets the same
    // value as the menu highlight in the colour table.
    const struct { const char* name; bool hasAccent; bool toggled; juce::Colour base; } cases[] = {
        { "plain", false, false, juce::Colour (0xff1c1f25) },
        { "plain toggled", false, true, juce::Colour (0xff1f4e7a) },
        { "accent", true, false, accent.withMultipliedSaturation (0.85f).darker (0.35f) },
        { "accent toggled", true, true, accent },
    };

    for (const auto& c : cases)
    {
        juce::TextButton button;
        button.setSize (96, 22);
        if (c.hasAccent)
            button.setColour (QX1LookAndFeel::accentColourId, accent);
        button.setToggleState (c.toggled, juce::dontSendNotification);

        juce::Image image (juce::Image::ARGB, 96, 22, true);
        {
            juce::Graphics g (image);
            // The red passed as the background colour does not show; each expected body colour
            // follows only from the button's toggle state and accent.
            lnf.drawButtonBackground (g, button, juce::Colours::red, false, false);
        }
        testing_support::saveSnapshot (image, std::string ("button-") + c.name);

        EXPECT_LE (colourDistance (pixel (image, 48, 11), middleOf (c.base)), 3) << c.name;

        // The inner outline of an untoggled button: blue with an accent, a faint white without.
        const auto edge = pixel (image, 1, 11);
        // Toggled cases skip the edge check; only the two untoggled kinds are tested.
        if (! c.toggled && c.hasAccent)
            EXPECT_GT ((int) edge.getBlue() - (int) edge.getRed(), 40) << c.name;
        if (! c.toggled && ! c.hasAccent)
            EXPECT_LE (std::abs ((int) edge.getBlue() - (int) edge.getRed()), 20) << c.name;
    }

    // Pressed: the top bevel is dark, no bottom line.
    juce::TextButton button;
    button.setSize (96, 22);
    juce::Image normal (juce::Image::ARGB, 96, 22, true), pressed (juce::Image::ARGB, 96, 22, true);
    {
        juce::Graphics g (normal);
        lnf.drawButtonBackground (g, button, {}, false, false);
    }
    {
        juce::Graphics g (pressed);
        lnf.drawButtonBackground (g, button, {}, false, true);
    }
    // Row 1 is the top bevel and row 20 the bottom line. A pressed button must be darker at the
    // top and, within 0.001, at least as bright at the bottom.
    EXPECT_LT (pixel (pressed, 48, 1).getBrightness(), pixel (normal, 48, 1).getBrightness());
    EXPECT_GT (pixel (pressed, 48, 20).getBrightness(), pixel (normal, 48, 20).getBrightness() - 0.001f);
}

TEST_F (LookAndFeelTest, SwitchPixels)
{
    juce::ToggleButton toggle;
    // A 40 x 40 box: track 42 x 24.8 centred, thumb 21.8 across.
    const float trackLeft = -1.0f, trackTop = 7.6f;
    // (40 − 42) / 2 = −1 and (40 − 24.8) / 2 = 7.6 centre the track, so 7.6 + 12.4 = 20 is its
    // middle row.
    const int probeY = (int) (trackTop + 12.4f);

    // Each track probe sits where the thumb is not. When ticked, the thumb is at the right, so the
    // probe is near the left end at x 4; when unticked, it is at x 36. Disabled rows keep the RGB
    // of the enabled ones with a lower alpha.
    const struct { const char* name; bool ticked; bool enabled; juce::uint32 track; int probeX; } cases[] = {
        { "ticked", true, true, 0xd95db9ff, (int) trackLeft + 5 },
        { "ticked disabled", true, false, 0x4c5db9ff, (int) trackLeft + 5 },
        { "unticked", false, true, 0xff262a30, 36 },
        { "unticked disabled", false, false, 0x73262a30, 36 },
    };

    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        {
            juce::Graphics g (image);
            lnf.drawTickBox (g, toggle, 0.0f, 0.0f, 40.0f, 40.0f, c.ticked, c.enabled, false, false);
        }
        testing_support::saveSnapshot (image, std::string ("switch-") + c.name);
        EXPECT_LE (colourDistance (pixel (image, c.probeX, probeY), juce::Colour (c.track)), 4) << c.name;

        // The thumb sits at the right when ticked, at the left when not.
        const int thumbX = c.ticked ? 26 : 12;
        // Thumb over its shadow over the track.
        const auto thumb = pixel (image, thumbX, (int) (trackTop + 1.5f + 10.0f));
        // The thumb probe row is (int) (7.6 + 1.5 + 10) = 19, at x 26 or 12, which lie right and
        // left of the track's middle at 20. Disabled thumbs keep their RGB and lose alpha.
        const auto thumbColour = c.ticked ? (c.enabled ? 0xf2ffffffu : 0x8cffffffu) : (c.enabled ? 0xffb4b8bcu : 0x80b4b8bcu);
        // The expected pixel is composited in paint order: the track, then a black shadow at 0.55
        // alpha (0.25 when disabled), then the thumb colour.
        const auto expected = juce::Colour (c.track)
                                  .overlaidWith (juce::Colours::black.withAlpha (c.enabled ? 0.55f : 0.25f))
                                  .overlaidWith (juce::Colour (thumbColour));
        EXPECT_LE (colourDistance (thumb, expected), 6) << c.name;
    }
}

TEST_F (LookAndFeelTest, KnobBelowTwelvePixelsDrawsNothingAndTheCapTextureStartsAtRadiusSixteen)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    const auto start = juce::MathConstants<float>::pi * 1.25f;
    const auto end = juce::MathConstants<float>::pi * 2.75f;

    auto draw = [&] (int w, int h, float position)
    {
        // jmax keeps the image at least one pixel each way, while the drawing call still receives
        // the given w and h.
        juce::Image image (juce::Image::ARGB, juce::jmax (w, 1), juce::jmax (h, 1), true);
        juce::Graphics g (image);
        lnf.drawRotarySlider (g, 0, 0, w, h, position, start, end, slider);
        return image;
    };

    // A side under 12 pixels in either direction draws nothing, while 12 x 12 already draws.
    EXPECT_TRUE (isFullyTransparent (draw (11, 40, 0.5f)));
    EXPECT_TRUE (isFullyTransparent (draw (40, 11, 0.5f)));
    EXPECT_FALSE (isFullyTransparent (draw (12, 12, 0.5f)));

    // The cap's centre shows its own grey without the texture and is darkened by the very dark
    // texture at opacity 0.55 with it. 39 px gives R = 15.5, 40 px gives R = 16.
    const auto small = draw (39, 39, 0.0f);
    // Both radii equal half the side less 4: 39 / 2 − 4 = 15.5 and 40 / 2 − 4 = 16.
    const auto large = draw (40, 40, 0.0f);
    testing_support::saveSnapshot (large, "knob-40");
    EXPECT_LE (colourDistance (pixel (small, 19, 19), juce::Colour (0xff45484e)), 4);
    // The textured cap's centre red must be more than 15 below the plain cap's 0x45.
    EXPECT_LT (pixel (large, 19, 19).getRed(), 0x45 - 15);

    // At position 0 no value arc: the track's lower-left end stays the dark track colour.
    const auto big = draw (120, 120, 0.0f);
    const auto lit = draw (120, 120, 1.0f);
    testing_support::saveSnapshot (lit, "knob-120-full");
    // The probe is 0.3 radians past the start angle, on a radius of 52 around the centre (60, 60).
    // Angles run clockwise from twelve o'clock, hence sin for x and minus cos for y.
    const int ax = 60 + (int) (52.0f * std::sin (start + 0.3f)), ay = 60 - (int) (52.0f * std::cos (start + 0.3f));
    EXPECT_LT (pixel (big, ax, ay).getBlue(), 0x40);
    // At position 1 the value arc covers the whole range, so the same point's blue channel rises
    // above 0xa0.
    EXPECT_GT (pixel (lit, ax, ay).getBlue(), 0xa0);
}

TEST (TextureLoading, MissingOrGarbageDataGivesATransparentSquare)
{
    const char garbage[] = "certainly not a PNG file";
    const unsigned char pngHeaderOnly[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R' };

    // A null pointer with or without a size, an empty buffer, plain text and the header-only bytes
    // must all give the same fallback, so callers always receive a valid image.
    for (const auto& image : { loadPngFromMemory (nullptr, 0), loadPngFromMemory (nullptr, 100),
                               loadPngFromMemory (garbage, sizeof (garbage)), loadPngFromMemory (garbage, 0),
                               loadPngFromMemory (pngHeaderOnly, sizeof (pngHeaderOnly)) })
    {
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 128);
        EXPECT_EQ (image.getHeight(), 128);
        EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
        EXPECT_TRUE (isFullyTransparent (image));
    }
}

TEST (TextureLoading, EmbeddedTexturesDecodeAtTheirSizes)
{
    // The getters return references, and the address check below shows that repeated calls give
    // the same image object.
    const struct { const juce::Image& image; int w, h; const char* name; } cases[] = {
        { getBackgroundTexture(), 256, 256, "background" },
        { getPanelTexture(), 1024, 1024, "panel" },
        { getKnobCapTexture(), 512, 512, "knob cap" },
        { getHeaderTexture(), 1024, 256, "header" },
        { getHeaderFallbackTexture(), 256, 96, "header fallback" },
        { getNameFieldTexture(), 128, 128, "name field" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.image.getWidth(), c.w) << c.name;
        EXPECT_EQ (c.image.getHeight(), c.h) << c.name;
        // No alpha channel means each embedded texture decodes as an opaque image.
        EXPECT_FALSE (c.image.hasAlphaChannel()) << c.name;
    }

    EXPECT_EQ (&getBackgroundTexture(), &getBackgroundTexture());

    // The background is dark blue-grey and the knob cap very dark.
    const auto bg = getBackgroundTexture().getPixelAt (100, 100);
    EXPECT_LT (bg.getBrightness(), 0.25f);
    EXPECT_GE (bg.getBlue(), bg.getRed());
    EXPECT_LT (getKnobCapTexture().getPixelAt (256, 256).getBrightness(), 0.15f);
}
