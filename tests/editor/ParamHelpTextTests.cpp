// The parameter help texts: one text for every parameter of the product's parameter list but the
// engine selector, the texts that the product's documentation quotes word for word, and the lookup.

#include "editor/ParamHelpText.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <set>

using namespace testing_support;

namespace
{
const juce::String fallbackText = "No description available for this parameter yet.";

// Reads the bytes as UTF-8, so a multi-byte character in an expected text becomes one character
// before it is compared with the table's text.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
} // namespace

TEST (ParamHelpText, TableHoldsExactlyEveryParameterButEngine)
{
    // Takes the identifiers from column 1 of the layout table and skips "engine". The set drops
    // duplicates and sorts, so the comparison below does not depend on row order.
    std::set<juce::String> expected;
    for (const auto& row : readTable ("parameter_layout.tsv"))
        if (row.at (1) != "engine")
            expected.insert (juce::String (row.at (1)));
    // Pins the layout's count so that a truncated or edited layout file fails here, rather than
    // quietly shrinking the set the help table is checked against.
    ASSERT_EQ (expected.size(), 263u);

    std::set<juce::String> actual;
    // Only the keys are used; an identifier repeated in the help table would collapse to one entry
    // here.
    for (const auto& [id, text] : getParamHelpTable())
        actual.insert (id);

    // Set equality fails both ways: an identifier without help text, or help text for an
    // identifier the layout does not have.
    EXPECT_EQ (actual, expected);
}

TEST (ParamHelpText, EveryTextIsOneLineOfReadableLength)
{
    for (const auto& [id, text] : getParamHelpTable())
    {
        SCOPED_TRACE (id.toStdString());
        // The bounds are inclusive, so a text of exactly 14 or exactly 224 characters passes.
        EXPECT_GE (text.length(), 14);
        EXPECT_LE (text.length(), 224);
        // Any carriage return, newline or tab would break the one-line rule, wherever it appears
        // in the text.
        EXPECT_FALSE (text.containsAnyOf ("\r\n\t"));
        EXPECT_EQ (text, text.trim());
        // An entry that equals the fallback would hide a missing description from the lookup test
        // below.
        EXPECT_NE (text, fallbackText);
    }
}

TEST (ParamHelpText, QuotedTextsAreExact)
{
    // These are compared character for character, so a wording change in the help table must be
    // made here as well.
    const std::pair<const char*, const char*> cases[] = {
        { "osc1Wave", "Waveform of Oscillator 1. Saw = rich / bright. Pulse = hollow (tweak PW). Triangle = smooth and warm." },
        { "filterCutoff", "Filter cutoff frequency (Hz). Lower = darker, higher = brighter." },
        { "filterReso", "Filter resonance. Near 1.0 = self-oscillation whistle." },
        { "pitchEnvDecay", "How fast the pitch envelope decays back to the played pitch. 5-20 ms = sharp snap. 30-80 ms = looser slide. Has no audible effect when Amt is 0." },
        { "osc1Table", "OSC1 Wavetable bank (12). 0: Analog Saw, 1: Analog Square, 2: Sine Stack, 3: Triangle+, 4: Bell, 5: Formant Ah, 6: Formant Oo, 7: Spectral, 8: Vocal Eh, 9: Vocal Ee, 10: Detuned Saw, 11: Wavefolded." },
        { "grSource", "Built-in texture source (10): Pad, Bell, Noise Tone, Choir, Metallic, Wood, Wind, Drone, Vocal Pad, Glass Resonator." },
        { "addPreset", "Harmonic pattern preset (12): Saw / Square / Bell / Organ / Formant Ah / Hollow / Brass / Glass / Pad Wash / Vox Choir / Sine Stack / Detuned Organ." },
        { "seqEnabled", "Enable the step sequencer. When ON, held notes are arpeggiated through the programmed pitch sequence. Cannot be active simultaneously with the arpeggiator." },
        { "fxDistAsymmetry", "Symmetry of the saturation curve (-1 to +1). 0 = symmetric (default). Negative emphasises odd harmonics (solid-state / fuzz feel); positive emphasises even harmonics (tube warmth). Keep small (\xc2\xb1" "0.2..0.5) to avoid DC offset." },
        { "macroBrightness", "Macro: high-frequency shelf boost/cut at 3.5 kHz. Brightens or darkens the overall tone." },
        { "fxWahRange", "Sweep range above min. envelope=1 -> cutoff = min + range." },
        { "mod2Src", "MOD slot 2 source." },
    };

    for (const auto& [id, text] : cases)
    {
        SCOPED_TRACE (id);
        // Both sides go through UTF-8 decoding, so a non-ASCII character counts as one character
        // on each side.
        EXPECT_EQ (getParamHelpText (id), utf8 (text));
    }
}

TEST (ParamHelpText, PlusMinusSignIsOneCharacter)
{
    const auto text = getParamHelpText ("fxDistAsymmetry");
    EXPECT_TRUE (text.endsWith (utf8 ("Keep small (\xc2\xb1" "0.2..0.5) to avoid DC offset.")));
    // The sign must decode to the single character 0x00b1. If it were left as separate bytes, this
    // index or the neighbours checked below would not match.
    const auto sign = text.indexOfChar ((juce::juce_wchar) 0x00b1);
    ASSERT_GE (sign, 0);
    // The characters on each side of the sign are '(' and '0', which shows the sign takes exactly
    // one position in the string.
    EXPECT_EQ (text[sign + 1], '0');
    EXPECT_EQ (text[sign - 1], '(');
}

TEST (ParamHelpText, LookupIsExactAndFallsBackToAFixedText)
{
    // Each miss carries a reason, which is used as the trace text. Together they show the lookup
    // is case-sensitive, does no trimming and does no prefix matching.
    const std::pair<const char*, const char*> misses[] = {
        { "engine", "the engine selector has no help text" },
        { "FilterCutoff", "first letter in upper case" },
        { "filtercutoff", "all lower case" },
        { "", "empty identifier" },
        { "filterCut", "prefix of an identifier" },
        { "filterCutoff ", "trailing blank" },
    };
    for (const auto& [id, why] : misses)
    {
        SCOPED_TRACE (why);
        // Every miss, including the empty identifier, returns the same fixed fallback text.
        EXPECT_EQ (getParamHelpText (id), fallbackText);
    }
}

TEST (ParamHelpText, TableIsBuiltOnce)
{
    const auto* first = &getParamHelpTable();
    // The same address on a second call shows the function returns a reference to one table
    // object, not a rebuilt copy.
    EXPECT_EQ (first, &getParamHelpTable());
    EXPECT_EQ (getParamHelpText ("filterCutoff"), getParamHelpText ("filterCutoff"));
}
