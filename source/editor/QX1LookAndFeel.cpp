/*
 * Supplies the editor's embedded fonts, decoded textures and custom look and feel. The Inter faces
 * are created once from embedded data and kept in function statics. Each texture accessor decodes
 * its PNG through loadPngFromMemory on its first call and returns the same image afterwards.
 * QX1LookAndFeel makes the regular face the default, applies its colour table, and draws buttons,
 * switch-style tick boxes and rotary knobs. Their shading follows per-component state such as the
 * accent colour, toggle state, hover and press.
 */
#include "editor/QX1LookAndFeel.h"

#include "editor/FontCompat.h"

#include <BinaryData.h>

#include <png.h>

#include <cmath>
#include <vector>

namespace
{
/** Alpha byte of a fractional alpha: nearest integer to a x 255, halves to the even one. */
juce::uint8 alphaByte (float alpha)
{
    // Example: 0.12 x 255 = 30.6 gives 31 and 0.55 x 255 = 140.25 gives 140; jlimit keeps alphas
    // outside 0..1 within a byte.
    return (juce::uint8) juce::jlimit (0.0f, 255.0f, std::nearbyint (alpha * 255.0f));
}

juce::Colour withAlphaFraction (juce::Colour c, float alpha) { return c.withAlpha (alphaByte (alpha)); }

juce::Typeface::Ptr makeTypeface (const char* data, int size)
{
    // Missing or empty embedded data yields a null typeface pointer instead of a parse attempt.
    if (data == nullptr || size <= 0)
        return nullptr;

    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

const juce::Image& decodeOnce (const char* data, int size, juce::Image& slot)
{
    // A non-positive size becomes zero, which loadPngFromMemory answers with its blank fallback
    // image.
    slot = loadPngFromMemory (data, size > 0 ? (size_t) size : 0);
    return slot;
}
} // namespace

//==============================================================================
juce::Typeface::Ptr getRegularTypeface()
{
    // The typeface is built on the first call only and shared by every later caller.
    static const juce::Typeface::Ptr face = makeTypeface (BinaryData::InterRegular_ttf, BinaryData::InterRegular_ttfSize);
    return face;
}

juce::Typeface::Ptr getBoldTypeface()
{
    static const juce::Typeface::Ptr face = makeTypeface (BinaryData::InterBold_ttf, BinaryData::InterBold_ttfSize);
    return face;
}

juce::Font makeRegularFont (float height) { return FontCompat::makeFont (getRegularTypeface(), height); }
juce::Font makeBoldFont (float height) { return FontCompat::makeFont (getBoldTypeface(), height); }

// Each expansion defines an accessor whose static reference is initialised by one decodeOnce call.
// The PNG is therefore decoded at most once, and later calls return the same image. The language
// runs that first initialisation once even when first calls are concurrent.
#define VE1_TEXTURE_ACCESSOR(functionName, resource)                                        \
    const juce::Image& functionName()                                                       \
    {                                                                                       \
        static juce::Image image;                                                           \
        static const juce::Image& decoded = decodeOnce (BinaryData::resource,               \
                                                        BinaryData::resource##Size, image); \
        return decoded;                                                                     \
    }

VE1_TEXTURE_ACCESSOR (getBackgroundTexture, tex_brushed_dark_png)
VE1_TEXTURE_ACCESSOR (getPanelTexture, tex_panel_anodized_v2_png)
VE1_TEXTURE_ACCESSOR (getKnobCapTexture, tex_knob_cap_png)
VE1_TEXTURE_ACCESSOR (getHeaderTexture, tex_header_brushed_png)
VE1_TEXTURE_ACCESSOR (getHeaderFallbackTexture, tex_brand_band_png)
VE1_TEXTURE_ACCESSOR (getNameFieldTexture, tex_noise_overlay_png)

#undef VE1_TEXTURE_ACCESSOR

juce::Image loadPngFromMemory (const void* data, size_t sizeInBytes)
{
    // Decoded with libpng's simplified interface, which reports every fault as a failed call.
    // (This JUCE's PNGImageFormat, built against the system libpng, does not return from libpng's
    // error handler: a damaged file crashes it.)
    constexpr png_uint_32 largestSide = 8192;

    // Null or empty input skips decoding and goes straight to the blank fallback.
    if (data != nullptr && sizeInBytes > 0)
    {
        png_image png {};
        png.version = PNG_IMAGE_VERSION;

        // The begin call reads only the header; a nonzero result means width, height and source
        // format are known.
        if (png_image_begin_read_from_memory (&png, data, sizeInBytes) != 0)
        {
            // Read before format is overwritten below, so the choice between ARGB and RGB follows
            // the source file.
            const bool hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;

            // Capping each side at 8192 bounds the RGBA buffer at 8192 x 8192 x 4 bytes, 256 MiB,
            // before it is allocated.
            if (png.width > 0 && png.height > 0 && png.width <= largestSide && png.height <= largestSide)
            {
                // Asks for 8-bit RGBA, so every pixel arrives as four bytes in R, G, B, A order,
                // whatever the file stores.
                png.format = PNG_FORMAT_RGBA;
                std::vector<juce::uint8> pixels (PNG_IMAGE_SIZE (png));

                // A row stride of 0 asks for tightly packed rows, which the y x w x 4 offset below
                // relies on.
                if (png_image_finish_read (&png, nullptr, pixels.data(), 0, nullptr) != 0)
                {
                    const int w = (int) png.width, h = (int) png.height;
                    juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, w, h, false);
                    // The image is not cleared because the loop below writes every pixel.
                    juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

                    for (int y = 0; y < h; ++y)
                    {
                        // Source row y starts at byte y x w x 4; setPixelColour converts each
                        // pixel into the image's own format.
                        const auto* src = pixels.data() + (size_t) y * (size_t) w * 4;
                        for (int x = 0; x < w; ++x, src += 4)
                            bitmap.setPixelColour (x, y, juce::Colour (src[0], src[1], src[2], src[3]));
                    }

                    return image;
                }
            }
        }

        // Reached when a step fails; releases libpng's state for this image before the fallback is
        // returned.
        png_image_free (&png);
    }

    // Fallback for every failure: a 128 x 128 image cleared to transparent, so callers always
    // receive an image of nonzero size.
    return juce::Image (juce::Image::ARGB, 128, 128, true);
}

//==============================================================================
QX1LookAndFeel::QX1LookAndFeel()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getDarkColourScheme())
{
    // The regular face becomes this look and feel's sans-serif default, and installDefaultTypeface
    // applies it to the framework's default look and feel as well.
    setDefaultSansSerifTypeface (getRegularTypeface());
    installDefaultTypeface();

    // Each row is applied with setColour in table order, so a repeated id would end up with the
    // later value.
    struct Row { int id; juce::uint32 argb; };
    static constexpr Row table[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff16181c },
        { juce::Slider::textBoxTextColourId, 0xffe4ebf2 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::Slider::textBoxBackgroundColourId, 0x00000000 },
        { juce::Slider::trackColourId, 0xd95db9ff },
        { juce::Slider::backgroundColourId, 0xff1c2026 },
        { juce::Slider::thumbColourId, 0xff87cbff },
        { juce::Label::textColourId, 0xffe4ebf2 },
        { juce::TextEditor::backgroundColourId, 0xff0b0d11 },
        { juce::TextEditor::textColourId, 0xffe4ebf2 },
        { juce::TextEditor::outlineColourId, 0x14ffffff },
        { juce::TextEditor::focusedOutlineColourId, 0xff5db9ff },
        { juce::TextEditor::highlightColourId, 0x595db9ff },
        { juce::TextButton::buttonColourId, 0xff1c1f25 },
        { juce::TextButton::textColourOnId, 0xffe4ebf2 },
        { juce::TextButton::textColourOffId, 0xffe4ebf2 },
        { juce::ComboBox::backgroundColourId, 0xff0b0d11 },
        { juce::ComboBox::textColourId, 0xffe4ebf2 },
        { juce::ComboBox::outlineColourId, 0x14ffffff },
        { juce::ComboBox::arrowColourId, 0xff9cdaff },
        { juce::PopupMenu::backgroundColourId, 0xff1c1f25 },
        { juce::PopupMenu::textColourId, 0xffe4ebf2 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff1f4e7a },
        { juce::PopupMenu::highlightedTextColourId, 0xffe4ebf2 },
    };

    for (const auto& row : table)
        setColour (row.id, juce::Colour (row.argb));
}

// Sets the face on the framework's current default look and feel, so components drawn without this
// look and feel also get the regular face.
void QX1LookAndFeel::installDefaultTypeface()
{
    // The framework clears its typeface cache only when the face actually changes.
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (getRegularTypeface());
}

//==============================================================================
juce::Font QX1LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Bold text 6 pixels shorter than the button, capped at 16: a 28-pixel button gets 16, a
    // 20-pixel one 14.
    return makeBoldFont ((float) juce::jmin (buttonHeight - 6, 16));
}

juce::Font QX1LookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makeRegularFont (13.0f);
}

juce::Font QX1LookAndFeel::getLabelFont (juce::Label& label)
{
    // Keeps the label's own font height but swaps in the regular face.
    return makeRegularFont (FontCompat::getHeight (label.getFont()));
}

void QX1LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                           bool highlighted, bool pressed)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    // Inset half a pixel so the one-pixel outline falls on pixel centres.
    const juce::Rectangle<float> r (0.5f, 0.5f, w - 1.0f, h - 1.0f);

    // 1. Accent, from the button itself.
    const bool hasAccent = button.isColourSpecified (accentColourId)
                           && button.findColour (accentColourId).getAlpha() != 0;
    // The accent counts only when it is set on the button itself with nonzero alpha; a transparent
    // accent falls back to the neutral colours.
    const auto accent = hasAccent ? button.findColour (accentColourId) : juce::Colour();

    // 2. Base colour.
    juce::Colour base;
    // A toggled-on button uses the accent at full strength. Off, it uses the accent with 15% less
    // saturation and darkened, or neutral colours when there is no accent.
    if (button.getToggleState())
        base = hasAccent ? accent : juce::Colour (0xff1f4e7a);
    else
        base = hasAccent ? accent.withMultipliedSaturation (0.85f).darker (0.35f) : juce::Colour (0xff1c1f25);

    // 3. State colour.
    const auto c = pressed ? base.darker (0.2f) : highlighted ? base.brighter (0.1f) : base;

    // 4. Body gradient.
    const auto top = pressed ? c : c.brighter (0.14f);
    // Pressed drops the top brightening and darkens the bottom less, so the body reads as pushed
    // in.
    const auto bottom = c.darker (pressed ? 0.12f : 0.18f);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, r.getY(), bottom, 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, 4.5f);

    // 5. Bevel lines.
    const float x0 = 4.5f, x1 = w - 4.5f;
    // Each bevel line is one pixel tall, centred on y, and spans the straight part between the
    // corners; buttons 9 pixels wide or less get no lines.
    auto line = [&] (float y, juce::Colour colour)
    {
        if (x1 > x0)
        {
            g.setColour (colour);
            g.fillRect (juce::Rectangle<float> (x0, y - 0.5f, x1 - x0, 1.0f));
        }
    };

    // Pressed draws two dark lines under the top edge as an inner shadow. Otherwise it draws two
    // faint white lines at the top and a dark line at the bottom.
    if (pressed)
    {
        line (1.5f, juce::Colour (0x8c000000));
        line (2.5f, juce::Colour (0x4c000000));
    }
    else
    {
        line (1.5f, withAlphaFraction (juce::Colours::white, highlighted ? 0.22f : 0.12f));
        line (2.5f, withAlphaFraction (juce::Colours::white, highlighted ? 0.1f : 0.05f));
        line (h - 1.5f, juce::Colour (0x8c000000));
    }

    // 6. Outline.
    g.setColour (juce::Colour (0xc0000000));
    g.drawRoundedRectangle (r, 4.5f, 1.0f);

    // 7. Inner outline.
    const auto inner = hasAccent ? withAlphaFraction (accent, highlighted ? 0.85f : 0.55f)
                                 : withAlphaFraction (juce::Colours::white, highlighted ? 0.18f : 0.1f);
    g.setColour (inner);
    // The inner outline sits one pixel inside the outer one with a one-pixel-smaller corner; with
    // an accent it takes the accent's tint.
    g.drawRoundedRectangle (juce::Rectangle<float> (1.5f, 1.5f, w - 3.0f, h - 3.0f), 3.5f, 1.0f);
}

void QX1LookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                  bool ticked, bool enabled, bool, bool)
{
    // Draws a pill-shaped switch rather than a tick. Example with w = h = 20: m = 20, the track is
    // 21 x 12.4 with corner 6.2, and the thumb diameter d is 9.4.
    const auto m = juce::jmin (w, h);
    const auto tw = 1.05f * m;
    const auto th = 0.62f * m;
    const juce::Rectangle<float> track (x + (w - tw) * 0.5f, y + (h - th) * 0.5f, tw, th);
    const auto corner = th * 0.5f;

    g.setColour (ticked ? juce::Colour (enabled ? 0xd95db9ffu : 0x4c5db9ffu)
                        : juce::Colour (enabled ? 0xff262a30u : 0x73262a30u));
    g.fillRoundedRectangle (track, corner);

    g.setColour (juce::Colour (0x73000000));
    // One pixel smaller and shifted half a pixel, so the thin stroke stays inside the track.
    g.drawRoundedRectangle (track.translated (0.5f, 0.5f).withSizeKeepingCentre (juce::jmax (0.0f, tw - 1.0f),
                                                                                  juce::jmax (0.0f, th - 1.0f)),
                            corner, 1.0f);

    const auto d = th - 3.0f;
    // With a track height of 3 pixels or less there is no room for a thumb, so only the track is
    // drawn.
    if (d <= 0.0f)
        return;

    // The thumb sits 1.5 pixels inside the track, at the right end when ticked; in the example a
    // ticked thumb starts 10.9 pixels left of the track's right edge.
    const auto thumbX = ticked ? track.getRight() - d - 1.5f : track.getX() + 1.5f;
    const auto thumbY = track.getY() + 1.5f;

    g.setColour (withAlphaFraction (juce::Colours::black, enabled ? 0.55f : 0.25f));
    // The shadow is the same ellipse moved 0.7 pixels down, drawn before the thumb so it shows
    // only below it.
    g.fillEllipse (thumbX, thumbY + 0.7f, d, d);

    g.setColour (ticked ? juce::Colour (enabled ? 0xf2ffffffu : 0x8cffffffu)
                        : juce::Colour (enabled ? 0xffb4b8bcu : 0x80b4b8bcu));
    g.fillEllipse (thumbX, thumbY, d, d);
}

void QX1LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                       float startAngle, float endAngle, juce::Slider& slider)
{
    // 1. Bounds.
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (4.0f);
    // After a 4-pixel margin on every side, knobs smaller than 4 x 4 are not drawn at all.
    if (bounds.getWidth() < 4.0f || bounds.getHeight() < 4.0f)
        return;

    // 2. Geometry and state.
    const auto R = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f;
    const auto cx = bounds.getCentreX();
    const auto cy = bounds.getCentreY();
    const auto angle = startAngle + position * (endAngle - startAngle);
    const bool pressed = slider.isMouseButtonDown();
    // The true argument also counts the mouse over the slider's child components, such as its text
    // box.
    const bool hover = slider.isMouseOver (true);

    // 3. Radii.
    const auto tw = juce::jmax (0.085f * R, 1.8f);
    // Radii step inward from R: track centre ra, body rb, bezel rz, cap rc, with floors on each
    // gap so small knobs keep visible rings. Example R = 40: tw 3.4, ra 37.8, rb 34.6, rz 32.6, rc
    // 31.2.
    const auto ra = R - tw * 0.5f - 0.5f;
    const auto rb = ra - tw * 0.5f - 1.5f;
    const auto rz = rb - juce::jmax (0.05f * R, 1.2f);
    const auto rc = rz - juce::jmax (0.035f * R, 1.0f);

    auto disc = [cx, cy] (float radius)
    {
        juce::Path p;
        p.addEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
        return p;
    };
    auto arc = [cx, cy] (float radius, float from, float to)
    {
        juce::Path p;
        p.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        return p;
    };

    // 4. Drop shadow of the body.
    const auto body = disc (rb);
    // The shadow falls 4 pixels downward; hovering darkens and widens it.
    juce::DropShadow (withAlphaFraction (juce::Colours::black, hover ? 0.72f : 0.6f), hover ? 16 : 12, { 0, 4 })
        .drawForPath (g, body);

    // 5. Track.
    const juce::PathStrokeType trackStroke (tw, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    g.setColour (juce::Colour (0xff0c0e13));
    // The whole track is stroked from start to end angle, then a thin line just inside it adds an
    // edge.
    g.strokePath (arc (ra, startAngle, endAngle), trackStroke);
    g.setColour (juce::Colour (0x8c000000));
    g.strokePath (arc (ra - 0.55f * tw, startAngle, endAngle), juce::PathStrokeType (1.0f));

    // 6. Value arc.
    if (position > 0.001f)
    {
        // Skipped near the minimum, so no sliver of arc appears. A wide translucent stroke under
        // the solid one forms a glow that grows on hover and more when pressed.
        const auto valueArc = arc (ra, startAngle, angle);
        const auto glowAlpha = pressed ? 0.6f : hover ? 0.36f : 0.18f;
        g.setColour (withAlphaFraction (juce::Colour (0xff9cdaff), glowAlpha));
        g.strokePath (valueArc, juce::PathStrokeType (tw + (pressed ? 5.5f : 3.8f), juce::PathStrokeType::curved,
                                                      juce::PathStrokeType::butt));
        g.setColour (juce::Colour (pressed ? 0xff9cdaffu : 0xff69beffu));
        g.strokePath (valueArc, trackStroke);
    }

    // 7. Body.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a4048), cx, cy - rb,
                                             juce::Colour (0xff05070a), cx, cy + rb, false));
    // The body is filled after the arcs, so it covers the inner part of the glow.
    g.fillPath (body);

    // 8. Bezel.
    if (rz > 0.0f)
    {
        // Bezel and cap are skipped when their radius is not positive, as on very small knobs.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x2effffff), cx, cy - rz,
                                                 juce::Colour (0x8c000000), cx, cy + rz, false));
        g.fillPath (disc (rz));
    }

    if (rc > 0.0f)
    {
        // 9. Cap.
        const auto cap = disc (rc);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff45484e), cx, cy,
                                                 juce::Colour (0xff14161b), cx + rc, cy, true));
        g.fillPath (cap);

        {
            juce::Graphics::ScopedSaveState clip (g);
            // Texture, highlight and shade are clipped to the cap disc, and the saved state
            // restores the clip afterwards.
            g.reduceClipRegion (cap);

            // 10. Cap texture.
            if (R >= 16.0f)
            {
                // Used only when R is at least 16. The texture is scaled so its longer side
                // matches the cap diameter and is placed at the cap's top left; a 256-pixel
                // texture on a 31.2 cap radius scales by 0.24375.
                const auto& texture = getKnobCapTexture();
                const auto longest = (float) juce::jmax (texture.getWidth(), texture.getHeight());

                if (longest > 0.0f)
                {
                    const auto scale = 2.0f * rc / longest;
                    g.setOpacity (0.55f);
                    g.drawImageTransformed (texture, juce::AffineTransform::scale (scale)
                                                         .translated (cx - rc, cy - rc));
                    // Opacity is reset so the following fills draw at full strength.
                    g.setOpacity (1.0f);
                }
            }

            // 11. Highlight.
            g.setGradientFill (juce::ColourGradient (juce::Colour (0x33ffffff), cx, cy - 0.9f * rc,
                                                     juce::Colour (0x00ffffff), cx, cy, false));
            // A disc of 0.9 rc with a vertical fade that ends at the centre lightens only the
            // upper half.
            g.fillPath (disc (0.9f * rc));

            // 12. Shade.
            g.setGradientFill (juce::ColourGradient (juce::Colour (0x00000000), cx, cy,
                                                     juce::Colour (0x8c000000), cx + rc, cy, true));
            g.fillPath (cap);
        }
    }

    // 13. Pointer.
    const auto inner = 0.22f * rc;
    // The pointer runs from 22% of rc to at least 2.5 pixels inside the rim; for R = 40 that is
    // 6.9 to 28.7. Angle zero points straight up and positive angles turn clockwise, since x uses
    // sin and y uses minus cos.
    const auto outer = rc - juce::jmax (0.08f * rc, 2.5f);
    const auto sinA = std::sin (angle), cosA = std::cos (angle);
    const juce::Line<float> pointer (cx + inner * sinA, cy - inner * cosA, cx + outer * sinA, cy - outer * cosA);
    const auto lt = juce::jmax (0.058f * R, 1.8f);

    g.setColour (juce::Colour (0xb2000000));
    // A wider dark line drawn first leaves a 0.7-pixel border on each side of the pointer.
    g.drawLine (pointer, lt + 1.4f);
    g.setColour (juce::Colour (pressed ? 0xff9cdaffu : 0xffe4ebf2u));
    g.drawLine (pointer, lt);
}
