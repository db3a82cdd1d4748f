#pragma once

#include <algorithm>
#include <cmath>

/**
    Tempo-synced volume pump: once per note value the gain dips quickly towards 1 - depth, then
    recovers over 0.8 of the note value. The rhythm starts one note value after the signal begins;
    an input that stays silent for the hold time (20 ms) puts the gain back to 1 and restarts it.
*/
class DuckingState
{
public:
    void prepare (double newSampleRate);
    void reset() noexcept;

    /** Once per block. tempo in BPM (20 or less counts as 120); rateChoice is the raw sync-note index,
        depth 0..1. */
    void update (double tempo, float rateChoice, float newDepth) noexcept;

    void process (float& left, float& right) noexcept;
    /** process() at every sample of a run, in place. */
    void process (float* left, float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            process (left[i], right[i]);
    }

    /** The gain applied to the last processed sample. */
    float getGain() const noexcept { return gain; }

    static constexpr float silenceThreshold = 0.000001f;
    static constexpr double silenceHoldSeconds = 0.02;

private:
    double sampleRate = 44100.0;
    double phase = 0.0;
    float gain = 1.0f;
    float period = 0.5f;
    float depth = 0.4f;
    float recoveryCoefficient = 0.0001f;
    float duckCoefficient = 0.5f;
    bool ducking = false;

    int silentSamples = 0;
    int silenceHoldSamples = 882;
};

inline void DuckingState::process (float& left, float& right) noexcept
{
    const auto peak = std::max (std::abs (left), std::abs (right));

    // Only a silence that lasts the hold time counts: a tone touches zero at every half cycle.
    if (peak < silenceThreshold)
    {
        if (silentSamples < silenceHoldSamples)
            ++silentSamples;

        if (silentSamples >= silenceHoldSamples)
        {
            gain = 1.0f;
            phase = 0.0;
            ducking = false;
            return;
        }
    }
    else
    {
        silentSamples = 0;
    }

    phase += 1.0 / (sampleRate * (double) period);

    if (phase >= 1.0)
    {
        phase -= 1.0;
        ducking = true;
    }

    const auto floor = 1.0f - depth;

    if (ducking)
    {
        gain += (floor - gain) * duckCoefficient;

        if (gain - floor < 0.001f)
            ducking = false;
    }
    else
    {
        gain += (1.0f - gain) * recoveryCoefficient;
    }

    left *= gain;
    right *= gain;
}
