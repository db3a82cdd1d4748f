/*
 * Sizes the silence hold from the sample rate and turns each block's note value and depth into the
 * period and the two smoothing coefficients that process() uses; prepare() also restarts the pump.
 */
#include "engine/effects/DuckingState.h"

#include "engine/effects/EffectsCommon.h"

#include <algorithm>
#include <cmath>

void DuckingState::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // At 44100 Hz the 0.02 s hold gives 882 samples; the hold is never shorter than one sample.
    silenceHoldSamples = std::max (1, (int) std::ceil (silenceHoldSeconds * sampleRate));
    reset();
}

void DuckingState::reset() noexcept
{
    gain = 1.0f;
    phase = 0.0;
    ducking = false;
    silentSamples = 0;
}

void DuckingState::update (double tempo, float rateChoice, float newDepth) noexcept
{
    // Every note value lies within the 0.0625..4 beats the pump accepts, so the table needs no clamp.
    static_assert (fx::noteValueBeats.front() >= 0.0625f && fx::noteValueBeats.back() <= 4.0f);
    period = fx::noteValueSeconds (tempo, fx::noteValueIndex (rateChoice));
    depth = fx::clampTo (newDepth, 0.0f, 1.0f);

    // Below 8000 Hz both coefficients keep their previous values.
    if (sampleRate >= 8000.0)
    {
        const auto sr = (float) sampleRate;
        // The recovery time constant is 0.8 of the note value and the dip's is 5 ms.
        recoveryCoefficient = 1.0f - std::exp (-1.0f / (period * 0.8f * sr));
        duckCoefficient = 1.0f - std::exp (-1.0f / (sr * 0.005f));
    }
}
