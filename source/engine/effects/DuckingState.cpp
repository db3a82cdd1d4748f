#include "engine/effects/DuckingState.h"

#include "engine/effects/EffectMath.h"
#include "parameters/ChoiceLists.h"

#include <algorithm>
#include <cmath>

void DuckingState::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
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
    const auto beats = std::clamp (effect_math::noteValueBeats[choiceIndex (rateChoice, 6)], 0.0625, 4.0);
    period = effect_math::effectSecondsPerBeat (tempo) * (float) beats;
    depth = effect_math::clampTo (newDepth, 0.0f, 1.0f);

    if (sampleRate >= 8000.0)
    {
        const auto sr = (float) sampleRate;
        recoveryCoefficient = 1.0f - std::exp (-1.0f / (period * 0.8f * sr));
        duckCoefficient = 1.0f - std::exp (-1.0f / (sr * 0.005f));
    }
}
