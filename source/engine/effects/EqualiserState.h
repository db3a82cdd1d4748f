#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/**
    Four bands in series: a resonant high-pass (band 1), two peak filters (bands 2 and 3) and a resonant
    low-pass (band 4). The outer pair and the inner pair have their own switches. Each band and channel is
    one juce::IIRFilter; new coefficients are handed over under the filter's own lock once per block, and
    the per-sample step takes no lock.

    Corner and centre frequencies are designed at no more than 0.45 x the sample rate, so every band stays
    stable at low sample rates (an 18 kHz low-pass at 32 kHz, say).
*/
class EqualiserState
{
public:
    static constexpr int numBands = 4;
    static constexpr double maxDesignFrequencyRatio = 0.45;

    void prepare (double newSampleRate);

    /** Clears the history of all eight filters. */
    void reset() noexcept;

    /** Once per block, whatever the switches. paraEqOn switches bands 2 and 3, hpLpOn bands 1 and 4;
        the stage runs when either is on. */
    void update (bool paraEqOn, bool hpLpOn,
                 float band1Frequency, float band1Q,
                 float band2Frequency, float band2GainDb, float band2Q,
                 float band3Frequency, float band3GainDb, float band3Q,
                 float band4Frequency, float band4Q) noexcept;

    void setBand2 (float frequency, float gainDb, float q) noexcept;
    void setBand3 (float frequency, float gainDb, float q) noexcept;
    void setBand4 (float frequency, float q) noexcept;

    /** Designs band 0..3 from the stored settings and hands the coefficients to its left and right filter. */
    void updateBand (int band) noexcept;

    void process (float& left, float& right) noexcept;

    juce::IIRCoefficients getBandCoefficients (int band) const noexcept { return leftFilters[(size_t) band].getCoefficients(); }

private:
    double sampleRate = 44100.0;
    float band1Frequency = 20.0f, band1Q = 0.707f;
    float band2Frequency = 500.0f, band2Gain = 0.0f, band2Q = 1.0f;
    float band3Frequency = 3000.0f, band3Gain = 0.0f, band3Q = 1.0f;
    float band4Frequency = 18000.0f, band4Q = 0.707f;
    std::array<juce::IIRFilter, numBands> leftFilters, rightFilters;
    std::array<bool, numBands> bandOn { true, true, true, true };

    bool historyCorrupted = false;   // set by a non-finite sample, cleared at the next update
};

inline void EqualiserState::process (float& left, float& right) noexcept
{
    // The framework's biquad snaps a NaN output to 0 but keeps it in its history, which would silence the
    // band for good: watch the input as well as the output.
    if (! (std::isfinite (left) && std::isfinite (right)))
        historyCorrupted = true;

    for (size_t band = 0; band < (size_t) numBands; ++band)
    {
        if (bandOn[band])
        {
            left = leftFilters[band].processSingleSampleRaw (left);
            right = rightFilters[band].processSingleSampleRaw (right);
        }
    }

    if (! (std::isfinite (left) && std::isfinite (right)))
        historyCorrupted = true;
}
