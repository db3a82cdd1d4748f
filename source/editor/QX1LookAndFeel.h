#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>

//==============================================================================
// The embedded typefaces and textures. Each is made once, on first use (thread-safe), and shared
// by every editor of the process until the module unloads.

/** The embedded Inter Regular; null only when the font data cannot be made into a typeface. */
juce::Typeface::Ptr getRegularTypeface();
/** The embedded Inter Bold; null only when the font data cannot be made into a typeface. */
juce::Typeface::Ptr getBoldTypeface();

/** A font of the embedded regular face at the given height (the framework's face when the
    embedded one is missing). */
juce::Font makeRegularFont (float height);
/** A font of the embedded bold face at the given height. */
juce::Font makeBoldFont (float height);

/** The 256 x 256 dark texture tiled behind the whole window. */
const juce::Image& getBackgroundTexture();
/** The 1024 x 1024 grey brushed texture of the prompt and advanced panels. */
const juce::Image& getPanelTexture();
/** The 512 x 512 very dark texture on the cap of every rotary knob. */
const juce::Image& getKnobCapTexture();
/** The 1024 x 256 texture of the header strip. */
const juce::Image& getHeaderTexture();
/** The 256 x 96 texture the header falls back to when its own one is not valid. */
const juce::Image& getHeaderFallbackTexture();
/** The 128 x 128 texture of the preset-name field. */
const juce::Image& getNameFieldTexture();

/** Decodes PNG bytes without copying them. Missing or undecodable data gives a new 128 x 128
    ARGB image cleared to transparent, so drawing with it still works. */
juce::Image loadPngFromMemory (const void* data, size_t sizeInBytes);

//==============================================================================
/**
    The editor's dark theme: the colour table, the embedded regular face as the default sans-serif
    face, and its own drawing of text buttons, switches (tick boxes) and rotary knobs.
*/
class QX1LookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** A button carrying a colour under this ID (on the button itself) is drawn around that accent. */
    static constexpr int accentColourId = 0x20b51001;

    QX1LookAndFeel();

    /** Makes the embedded regular face the default sans-serif face of the framework's default look
        and feel, through which default-named fonts (menus, tooltips, text editors) are resolved.
        Cheap to call again: it changes nothing when the face is already set. */
    static void installDefaultTypeface();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;

    juce::Font getComboBoxFont (juce::ComboBox&) override;

    juce::Font getLabelFont (juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QX1LookAndFeel)
};
