#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The font and text-width operations the editor uses, in one place. JUCE 7 has neither
    juce::FontOptions nor GlyphArrangement::getStringWidth; on JUCE 8 only this file changes.
*/
namespace FontCompat
{
/** A font of the given typeface at the given height (the point height stays unset). A null
    typeface gives the framework's default face at that height. */
inline juce::Font makeFont (const juce::Typeface::Ptr& typeface, float height)
{
    if (typeface == nullptr)
        return juce::Font (height);

    return juce::Font (typeface).withHeight (height);
}

/** Width of the text laid out on one line: the width of its glyphs' bounding box. */
inline float getStringWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

/** The height a font is drawn at. */
inline float getHeight (const juce::Font& font) { return font.getHeight(); }
} // namespace FontCompat
