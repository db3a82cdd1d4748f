#pragma once

// The engine as it was before its sample loop was restructured, unchanged but for the namespace: the
// identity tests render the same note sequences through both and require every sample to be equal.

#include "parameters/ParameterPointers.h"

#include <array>

namespace previous
{

/**
    The "Additive" engine of a voice: sixteen sine partials whose amplitudes come from one of twelve
    spectral recipes, shaped by brightness, even/odd balance, low cut, inharmonicity, partial spread,
    slow drift and a 0.6 Hz shimmer on the upper partials.

    The voice drives it like this:
      - prepare (sampleRate) while processing is stopped; reset() for the DSP reset;
      - updateParameters (table) once per block;
      - every sample: setFrequency (f1), then process() when "Additive" is the selected engine.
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
};
} // namespace previous
