#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/**
    One band of one channel: the framework's transposed direct-form II biquad (float coefficients
    normalised to a0 = 1, a spin lock for handing them over, an active flag), with its two history values
    and its arithmetic in double precision.

    In single precision a 20 Hz high-pass at 48 kHz adds rounding noise at about -74 dB of the signal:
    its poles sit so close to z = 1 that every rounding of the history is amplified several thousand
    times. In double precision that noise is far below the output's own float resolution.
*/
class EqualiserBiquad
{
public:
    /** Takes the lock, copies the coefficients and marks the filter active. */
    void setCoefficients (const juce::IIRCoefficients& newCoefficients) noexcept
    {
        const juce::SpinLock::ScopedLockType lock (processLock);
        coefficients = newCoefficients;
        active = true;
    }

    juce::IIRCoefficients getCoefficients() const noexcept { return coefficients; }
    bool isActive() const noexcept { return active; }

    /** Takes the lock and clears the history. */
    void reset() noexcept
    {
        const juce::SpinLock::ScopedLockType lock (processLock);
        v1 = v2 = 0.0;
    }

    /** One step without locking. Outputs within 1e-8 of zero (and a NaN) are snapped to 0, as the
        framework's filter does; the history keeps whatever the input brought. */
    float processSingleSampleRaw (float input) noexcept
    {
        const auto* c = coefficients.coefficients;
        const double in = input;
        double out = (double) c[0] * in + v1;

        if (! (out < -1.0e-8 || out > 1.0e-8))
            out = 0.0;

        v1 = (double) c[1] * in - (double) c[3] * out + v2;
        v2 = (double) c[2] * in - (double) c[4] * out;
        return (float) out;
    }

    /** processSingleSampleRaw over a run of both channels, in place: leftFilter steps left[], rightFilter
        right[], both with leftFilter's coefficients (the equaliser always hands a band's two filters the
        same ones). Every sample goes through the same operations in the same order as the single step,
        so the results are the same bits; the two channels share one pair of double lanes where the
        processor has them. */
    static void processStereoRunRaw (EqualiserBiquad& leftFilter, EqualiserBiquad& rightFilter,
                                     float* left, float* right, int numSamples) noexcept;

private:
    juce::SpinLock processLock;
    juce::IIRCoefficients coefficients;
    double v1 = 0.0, v2 = 0.0;
    bool active = false;
};

/**
    Four bands in series: a resonant high-pass (band 1), two peak filters (bands 2 and 3) and a resonant
    low-pass (band 4). The outer pair and the inner pair have their own switches. Each band and channel is
    one EqualiserBiquad; new coefficients are handed over under the filter's own lock once per block, and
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
    /** process() at every sample of a run, in place (band by band over the whole run: the same results). */
    void process (float* left, float* right, int numSamples) noexcept;

    /** True after a non-finite sample went in or came out, until the next update clears the histories. */
    bool isHistoryCorrupted() const noexcept { return historyCorrupted; }

    juce::IIRCoefficients getBandCoefficients (int band) const noexcept { return leftFilters[(size_t) band].getCoefficients(); }

private:
    double sampleRate = 44100.0;
    float band1Frequency = 20.0f, band1Q = 0.707f;
    float band2Frequency = 500.0f, band2Gain = 0.0f, band2Q = 1.0f;
    float band3Frequency = 3000.0f, band3Gain = 0.0f, band3Q = 1.0f;
    float band4Frequency = 18000.0f, band4Q = 0.707f;
    std::array<EqualiserBiquad, numBands> leftFilters, rightFilters;
    std::array<bool, numBands> bandOn { true, true, true, true };

    bool historyCorrupted = false;   // set by a non-finite sample, cleared at the next update
};

inline void EqualiserState::process (float& left, float& right) noexcept
{
    // A band snaps a NaN output to 0 but keeps it in its history, which would silence the band for good:
    // watch the input as well as the output.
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
