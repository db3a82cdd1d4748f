#pragma once

#include <cmath>

/** Small helpers shared by the dynamics, distortion, exciter, bitcrusher and equaliser units. */
namespace effect_math
{
/** Lengths in beats of the six sync note values "1/16", "1/8", "1/8D", "1/4", "1/4D" and "1/2". */
inline constexpr double noteValueBeats[6] { 0.25, 0.5, 0.75, 1.0, 1.5, 2.0 };

/** Seconds per beat for the tempo-synced effects; a tempo of 20 BPM or less (or none at all) counts as 120. */
inline float effectSecondsPerBeat (double tempo) noexcept
{
    auto bpm = (float) tempo;

    if (! (bpm > 20.0f))
        bpm = 120.0f;

    return 60.0f / bpm;
}

/** 10^(dB / 20); 0 when dB is not above -100. */
inline float decibelsToGain (float decibels) noexcept
{
    return decibels > -100.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
}

/** Limits value to lo..hi (a NaN becomes lo). */
inline float clampTo (float value, float lo, float hi) noexcept
{
    return value > lo ? (value < hi ? value : hi) : lo;
}
} // namespace effect_math
