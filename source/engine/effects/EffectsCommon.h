#pragma once

#include "engine/ForceInline.h"

#include "parameters/ChoiceLists.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>


/** Helpers shared by the effect units: note values and tempo, levels, ring reads and sizes, state flushing,
    the gain-reduction meter. */
namespace fx
{
/** Lengths in beats of the sync note values "1/16", "1/8", "1/8D", "1/4", "1/4D" and "1/2". */
inline constexpr std::array<float, 6> noteValueBeats { 0.25f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f };

/** A note-value choice read from a parameter: truncated toward zero, clamped to 0..5. */
inline int noteValueIndex (float rawChoice) noexcept
{
    return choiceIndex (rawChoice, (int) noteValueBeats.size());
}

/** The tempo the delay and the ducking count with: the block's tempo, or 120 when it is not above 20 BPM. */
inline float effectTempo (double tempo) noexcept
{
    const auto bpm = (float) tempo;
    return bpm > 20.0f ? bpm : 120.0f;
}

/** Seconds of a note value at the effects' tempo. */
inline float noteValueSeconds (double tempo, int noteIndex) noexcept
{
    return 60.0f / effectTempo (tempo) * noteValueBeats[(size_t) noteIndex];
}

/** clamp (x, lo, hi); a NaN becomes lo. */
inline float clampTo (float x, float lo, float hi) noexcept
{
    return x > lo ? (x < hi ? x : hi) : lo;
}

/** 10^(dB / 20); 0 when dB is not above -100. */
inline float decibelsToGain (float decibels) noexcept
{
    return decibels > -100.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
}

/** A state value that is not finite or smaller than 1e-20 in magnitude becomes 0. */
inline float flush (float x) noexcept
{
    return (std::isfinite (x) && std::abs (x) >= 1.0e-20f) ? x : 0.0f;
}

/** Samples per channel of a ring holding the given time: ceil (sampleRate x seconds). */
inline std::size_t ringLength (double sampleRate, double seconds) noexcept
{
    const auto samples = std::ceil (sampleRate * seconds);
    return samples > 0.0 ? (std::size_t) samples : 0;
}

/** The index after i in a ring of n (i < n), without a division. */
template <typename Index>
constexpr Index nextIndex (Index i, Index n) noexcept
{
    return i + 1 < n ? i + 1 : 0;
}

/**
    Linear read of a ring at a fractional position, wrapped into 0..N. Reading at the write index
    gives the oldest sample. An empty ring or a non-finite position reads 0.
*/
template <typename Position>
VE1_FORCE_INLINE float readRingLinear (const float* ring, std::size_t n, Position length, Position position) noexcept
{
    if (n == 0 || ! std::isfinite (position))
        return 0.0f;

    while (position < 0)
        position += length;
    while (position >= length)
        position -= length;

    // position is in 0..n here: the conversions through a signed integer give the same values as
    // direct ones, without the extra steps an unsigned 64-bit conversion takes on x86-64.
    auto i = (std::size_t) (std::int64_t) position;
    if (i >= n)   // rounding at the top edge of a float position
        i = n - 1;

    const auto f = (float) (position - (Position) (std::int64_t) i);
    return (1.0f - f) * ring[i] + f * ring[nextIndex (i, n)];
}

/** The same, with the ring's length given as a Position (a loop over many reads works it out once). */
template <typename Position>
VE1_FORCE_INLINE float readRingLinear (const float* ring, std::size_t n, Position position) noexcept
{
    return readRingLinear (ring, n, (Position) (std::int64_t) n, position);
}

template <typename Position>
VE1_FORCE_INLINE float readRingLinear (const std::vector<float>& ring, Position position) noexcept
{
    return readRingLinear (ring.data(), ring.size(), position);
}

/** The gain-reduction meter law: rises to a larger reduction at once, falls by 1/1000 of the difference per sample. */
inline float gainReductionMeterStep (float shownDb, float reductionDb) noexcept
{
    return reductionDb > shownDb ? reductionDb : shownDb + (reductionDb - shownDb) * 0.001f;
}
} // namespace fx
