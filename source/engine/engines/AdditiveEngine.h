#pragma once

#include "parameters/ParameterPointers.h"

#include <array>

// On x86-64 with GCC or Clang the partial loop also exists in an AVX2 build, chosen at run time.
#if (defined (__GNUC__) || defined (__clang__)) && defined (__x86_64__)
 #define VE1_ADDITIVE_WIDE_VECTORS 1
 #define VE1_ADDITIVE_ALWAYS_INLINE __attribute__ ((always_inline)) inline
 #define VE1_ADDITIVE_NOINLINE __attribute__ ((noinline))
#else
 #define VE1_ADDITIVE_WIDE_VECTORS 0
 #define VE1_ADDITIVE_ALWAYS_INLINE inline
 #define VE1_ADDITIVE_NOINLINE
#endif

/**
    The "Additive" engine of a voice: sixteen sine partials whose amplitudes come from one of twelve
    spectral recipes, shaped by brightness, even/odd balance, low cut, inharmonicity, partial spread,
    slow drift and a 0.6 Hz shimmer on the upper partials.

    The voice drives it like this:
      - prepare (sampleRate) while processing is stopped; reset() for the DSP reset;
      - updateParameters (table) once per block;
      - every sample: setFrequency (f1), then process() when "Additive" is the selected engine;
        or, for a run of samples, process (f1 of each sample, out, n), which gives the same samples.
    It has no gate of its own: the partials run freely across notes and the voice's amplitude
    envelope starts and ends the sound. Below 10 Hz it outputs 0.
*/
class AdditiveEngine
{
public:
    static constexpr int numPartials = 16;
    static constexpr int numRecipes = 12;

    /** Sets the rate, zeroes the partial phases and builds the spectrum of the stored recipe. */
    void prepare (double newSampleRate);

    /** Zeroes the partial phases. */
    void reset() noexcept;

    /** Once per block: recipe (rebuilds the spectrum when it changes), brightness, inharmonicity,
        even/odd balance, drift, partial spread, low cut and shimmer. A slot that is not bound keeps
        the value it had. */
    void updateParameters (const ParameterPointers& table) noexcept;

    /** Fills the sixteen partial amplitudes from the recipe (an index outside 0..11 leaves them). */
    void buildSpectrum() noexcept;

    /** Every sample, the voice's main frequency in Hz. */
    void setFrequency (float f1) noexcept { frequency = f1; }

    /** One engine sample. */
    float process() noexcept;

    /** numSamples engine samples, sample i at frequencies[i] Hz: the same as setFrequency and
        process() for each in turn (the last frequency stays set). */
    void process (const float* frequencies, float* out, int numSamples) noexcept;

    /** Whether the partials run four at a time where the processor has AVX2 (the default) or two at a
        time on the x86-64 baseline; the samples are the same either way. */
    void useWideVectors (bool use) noexcept;
    static bool machineHasWideVectors() noexcept;

    //==============================================================================
    int getRecipe() const noexcept { return recipe; }
    /** Amplitude of partial 1..16 from the recipe alone. */
    float getPartialAmplitude (int partial) const noexcept { return amplitudes[(size_t) partial - 1]; }
    /** Gain of partial 1..16 after brightness, balance and low cut, as used by process(). */
    float getPartialGain (int partial) const noexcept { return gains[(size_t) partial - 1]; }
    /** Phase of partial 1..16 in radians. */
    float getPartialPhase (int partial) const noexcept { return phases[(size_t) partial - 1]; }

private:
    /** Recomputes the per-partial gains and frequency multiples that are constant within a block. */
    void updatePartialShape() noexcept;
    /** One sample at frequency f before the output curve (the body of both sample functions below). */
    float nextSample (float f) noexcept;
    float processSample (float f) noexcept;
#if VE1_ADDITIVE_WIDE_VECTORS
    float processSampleWide (float f) noexcept;
#endif
    /** Advances the shimmer and returns its phase offset for partials 9 to 16 (0 without shimmer). */
    float shimmerOffset() noexcept;
    /** Brings every partial phase beyond four turns back below them (partials above the sample rate)
        and notes whether all phases now lie within 0 to 4 turns. */
    void wrapFastPartials() noexcept;

    float sampleRate = 48000.0f;
    float frequency = 220.0f;
    int recipe = 0;
    float brightness = 0.7f;
    float inharmonicity = 0.0f;
    float balance = 0.0f;
    float drift = 0.1f;
    float partialSpread = 0.0f;
    float lowCut = 0.0f;
    float shimmer = 0.0f;
    float shimmerPhase = 0.0f;
    float singleWrapLimit = 0.0f;   // Hz; above it a partial can step by more than a turn
    bool phasesInRange = true;      // every phase within 0 to 4 turns (or NaN)
    std::array<float, numPartials> phases {};
    std::array<float, numPartials> amplitudes {};
    std::array<float, numPartials> ramps {};
    std::array<float, numPartials> gains {};
    std::array<float, numPartials> multiples {};
    bool wideVectors = machineHasWideVectors();

    /** Each partial's drift ramp step per sample: partial i climbs by i / 10000. */
    static constexpr std::array<float, numPartials> rampSteps = []
    {
        std::array<float, numPartials> steps {};
        for (size_t k = 0; k < steps.size(); ++k)
            steps[k] = 0.0001f * (float) (int) (k + 1);
        return steps;
    }();
};
