// The additive engine: recipe spectra, the partial gains after brightness, balance and low cut,
// the heard spectrum, the silence below 10 Hz and phase wrapping.

#include "engine/engines/AdditiveEngine.h"
#include "EngineTestSupport.h"
#include "parameters/ChoiceLists.h"

#include <gtest/gtest.h>

using namespace engine_tests;

namespace
{
class AdditiveEngineTest : public ::testing::Test
{
protected:
    Parameters params;
    AdditiveEngine additive;

    void SetUp() override
    {
        additive.prepare (sampleRate);
        params.set ("addDriftAmount", 0.0f);
        params.set ("addBrightness", 0.625f);   // exponent 1 - 1.6 x 0.625 = 0: recipe amplitudes as they are
    }

    void useRecipe (int recipe)
    {
        params.set ("addPreset", (float) recipe);
        additive.updateParameters (params.table());
    }
};
} // namespace

TEST_F (AdditiveEngineTest, RecipeAmplitudes)
{
    const auto gaussian = [] (float i, float centre, float width) { return std::exp (-std::pow ((100.0f * i - centre) / width, 2.0f)); };

    struct Case { int recipe, partial; float expected; };
    const Case cases[] = {
        { 0, 1, 1.0f },             { 0, 5, 0.2f },                        // "Saw"
        { 1, 3, 1.0f / 3.0f },      { 1, 4, 0.0f },                        // "Square"
        { 2, 1, 1.0f },             { 2, 4, 0.15f },                       // "Bell"
        { 3, 8, 0.125f },           { 3, 3, 0.2f / 3.0f },                 // "Organ"
        { 4, 7, 1.0f / 7.0f },      { 4, 4, gaussian (4, 700, 300) / 4 },  // "Formant Ah"
        { 5, 1, 1.0f },             { 5, 6, 0.1f },     { 5, 5, 0.02f },   // "Hollow"
        { 6, 4, 0.375f },           { 6, 5, 0.2f },                        // "Brass"
        { 7, 5, 1.0f / 6.5f + 0.3f }, { 7, 2, 1.0f / 2.6f },               // "Glass"
        { 8, 4, 0.175f },           { 8, 9, 1.0f / 27.0f },                // "Pad Wash"
        { 9, 6, (0.7f * gaussian (6, 1700, 350) + 1.0f + 0.4f * gaussian (6, 2700, 400)) / 6.0f },   // "Vox Choir"
        { 10, 5, 0.25f },           { 10, 2, 0.0f },   { 10, 9, 0.0f },    // "Sine Stack"
        { 11, 4, 0.25f },           { 11, 5, 0.08f },  { 11, 6, 0.08f / 6.0f },   // "Detuned Organ"
    };

    for (const auto& c : cases)
    {
        useRecipe (c.recipe);
        EXPECT_EQ (additive.getRecipe(), c.recipe);
        EXPECT_NEAR (additive.getPartialAmplitude (c.partial), c.expected, 1.0e-6f)
            << addPresetNames[c.recipe].toStdString() << ", partial " << c.partial;
    }
}

TEST_F (AdditiveEngineTest, PartialGainsAfterBrightnessBalanceAndLowCut)
{
    const auto smooth = [] (float x) { return (3.0f - 2.0f * x) * x * x; };

    struct Case { const char* name; int recipe; float brightness, balance, lowCut; int partial; float expected; };
    const Case cases[] = {   // recipe 0 "Saw" is 1/i; recipe 7 "Glass" partial 10 is 1/13 + 0.3
        { "exponent 0 keeps the recipe", 0, 0.625f, 0.0f, 0.0f, 3, 1.0f / 3.0f },
        { "brightness 0 tilts down", 0, 0.0f, 0.0f, 0.0f, 4, 1.0f / 16.0f },
        { "brightness 1 tilts up", 0, 1.0f, 0.0f, 0.0f, 16, std::pow (16.0f, -0.4f) },
        { "balance 1 lifts even partials", 0, 0.625f, 1.0f, 0.0f, 2, 1.6f / 2.0f },
        { "balance 1 lowers odd partials", 0, 0.625f, 1.0f, 0.0f, 3, 0.4f / 3.0f },
        { "gains are clamped at 2", 7, 1.0f, 1.0f, 0.0f, 10, 2.0f },
        { "low cut 1 fades partial 1 in", 0, 0.625f, 0.0f, 1.0f, 1, smooth (1.0f / 8.0f) },
        { "low cut 1 fades partial 7 in", 0, 0.625f, 0.0f, 1.0f, 7, smooth (7.0f / 8.0f) / 7.0f },
        { "low cut 1 leaves partial 8", 0, 0.625f, 0.0f, 1.0f, 8, 1.0f / 8.0f },
        { "low cut 0.5 leaves partial 4", 0, 0.625f, 0.0f, 0.5f, 4, 0.25f },
        { "low cut 0.5 fades partial 3 in", 0, 0.625f, 0.0f, 0.5f, 3, smooth (3.0f / 4.0f) / 3.0f },
    };

    for (const auto& c : cases)
    {
        params.set ("addBrightness", c.brightness);
        params.set ("addEvenOddMix", c.balance);
        params.set ("addLowCut", c.lowCut);
        useRecipe (c.recipe);
        EXPECT_NEAR (additive.getPartialGain (c.partial), c.expected, 1.0e-5f) << c.name;
    }
}

TEST_F (AdditiveEngineTest, SineStackSoundsPartialsOneThreeFiveSeven)
{
    useRecipe (10);
    for (int i = 1; i <= AdditiveEngine::numPartials; ++i)
        EXPECT_EQ (additive.getPartialGain (i), i == 1 ? 1.0f : i == 3 ? 0.5f : i == 5 ? 0.25f : i == 7 ? 0.125f : 0.0f) << i;

    const auto out = render (additive, 14400, 400.0f);
    const double fundamental = magnitudeAt (out, 400.0);
    EXPECT_NEAR (fundamental, 0.18, 0.01);   // tanh (0.162 x) / 0.9 is about 0.18 x at these levels

    for (int i = 2; i <= 10; ++i)
    {
        const double expected = i == 3 ? 0.5 : i == 5 ? 0.25 : i == 7 ? 0.125 : 0.0;
        EXPECT_NEAR (magnitudeAt (out, 400.0 * i) / fundamental, expected, 0.02) << "partial " << i;
    }
}

TEST_F (AdditiveEngineTest, HeldNoteSoundsAndNoPitchMeansSilence)
{
    Parameters defaults;   // "Saw", brightness 0.7, drift 0.1
    additive.updateParameters (defaults.table());

    const auto held = render (additive, 48000, 220.0f);
    EXPECT_TRUE (allFinite (held));
    EXPECT_LE (peak (held), 1.0f / 0.9f);
    EXPECT_GT (rms (held), 0.1f);

    // No gate of its own: the voice's amplitude envelope ends the note, and a voice without a
    // pitch (after a reset its frequency is 0) or below 10 Hz gets exact silence.
    for (const float frequency : { 9.9f, 0.0f })
        EXPECT_EQ (peak (render (additive, 4800, frequency)), 0.0f) << frequency;
    EXPECT_GT (peak (render (additive, 4800, 10.0f)), 0.0f);
}

TEST_F (AdditiveEngineTest, PhasesStayBoundedWhenPartialsPassTheSampleRate)
{
    params.set ("addInharmonicity", 1.0f);   // partial 16 at 21.12 times the note
    additive.updateParameters (params.table());

    const auto out = render (additive, 48000, 20000.0f);
    EXPECT_TRUE (allFinite (out));
    for (int i = 1; i <= AdditiveEngine::numPartials; ++i)
    {
        EXPECT_GE (additive.getPartialPhase (i), 0.0f) << i;
        EXPECT_LE (additive.getPartialPhase (i), 25.132742f + 1.0e-3f) << i;
    }
}

TEST_F (AdditiveEngineTest, OutputIsTheSaturatedSumOfThePartialSines)
{
    // Every sample is tanh (0.162 x sum of gain x sin (phase)) / 0.9 over the sixteen partials, from the
    // lowest note to partials far above the sample rate, with the phases spread over all four turns.
    params.set ("addInharmonicity", 0.37f);
    params.set ("addPartialSpread", 1.0f);
    useRecipe (0);

    for (const float frequency : { 27.5f, 440.0f, 4186.0f, 20000.0f })
    {
        float worst = 0.0f;
        for (int n = 0; n < 4800; ++n)
        {
            additive.setFrequency (frequency);
            const float out = additive.process();

            double sum = 0.0;
            for (int i = 1; i <= AdditiveEngine::numPartials; ++i)
                sum += (double) additive.getPartialGain (i) * std::sin ((double) additive.getPartialPhase (i));
            worst = std::max (worst, std::abs (out - (float) (std::tanh (0.162 * sum) / 0.9)));
        }
        EXPECT_LT (worst, 5.0e-7f) << frequency << " Hz";
    }
}

TEST_F (AdditiveEngineTest, PartialFrequenciesFollowInharmonicityAndSpread)
{
    // Partial i sounds at (i + 0.02 inharmonicity i^2) x f, an even one further times 2^(0.005 spread):
    // measured at the output, where the partial must stand and not at the plain harmonic.
    struct Case { const char* name; float inharmonicity, spread; int partial; };
    const Case cases[] = {
        { "harmonic without either", 0.0f, 0.0f, 3 },
        { "inharmonicity stretches partial 2", 1.0f, 0.0f, 2 },
        { "inharmonicity stretches partial 4", 0.5f, 0.0f, 4 },
        { "spread lifts an even partial", 0.0f, 1.0f, 2 },
        { "spread leaves an odd partial", 0.0f, 1.0f, 3 },
        { "both on an even partial", 1.0f, 1.0f, 4 },
    };

    const float f = 1000.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        params.set ("addInharmonicity", c.inharmonicity);
        params.set ("addPartialSpread", c.spread);
        useRecipe (0);   // "Saw": every partial at 1 / i

        const int i = c.partial;
        double expected = (i + 0.02 * c.inharmonicity * i * i) * f;
        if (i % 2 == 0)
            expected *= std::pow (2.0, 0.005 * c.spread);

        const auto out = render (additive, 48000, f);
        const double at = magnitudeAt (out, expected);
        EXPECT_GT (at, 0.3 * 0.162 / 0.9 / i) << "partial " << i << " at " << expected << " Hz";

        // Away from the plain harmonic by more than the window's main lobe: nothing is left there.
        if (std::abs (expected - i * f) > 5.0)
        {
            EXPECT_LT (magnitudeAt (out, i * f), 0.05 * at);
        }
    }
}
