#include "Oscillator.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr int tableMask = WavetableBank::tableSize - 1;

/** Clamps into 0..1, reading NaN as 0. */
float clampUnit (float v) noexcept
{
    return v >= 0.0f ? std::min (v, 1.0f) : 0.0f;
}

float readLevel (const float* level, int i0, int i1, float r) noexcept
{
    return level[i0] + (level[i1] - level[i0]) * r;
}

} // namespace

inline float Oscillator::WavetableRead::sample (double p, float f) const noexcept
{
    return sampleAtLevel (p, mipLevelAt (f, bandLimit));
}

inline float Oscillator::WavetableRead::sampleAtLevel (double p, int mip) const noexcept
{
    if (warpOn)
        return symmetryOn ? shapedSample<true, true> (p, mip) : shapedSample<true, false> (p, mip);
    return symmetryOn ? shapedSample<false, true> (p, mip) : shapedSample<false, false> (p, mip);
}

template <bool warped, bool skewed>
inline float Oscillator::WavetableRead::shapedSample (double p, int mip) const noexcept
{
    if constexpr (warped)
    {
        // x stays within -0.12..1.12, so one step brings it back into 0..1 (as x - floor(x) would)
        const auto x = p + fastmath::sinTurns (p) * warpDepth * 0.15;
        p = x < 0.0 ? x + 1.0 : (x >= 1.0 ? x - 1.0 : x);
    }

    if constexpr (skewed)
        p = p < centre ? p * 0.5 / centre : (p - centre) * 0.5 / (1.0 - centre) + 0.5;

    const auto levelOffset = mip * WavetableBank::tableSize;

    // p is within 0..1, so truncation is the floor
    const auto y = p * (double) WavetableBank::tableSize;
    const auto whole = (int) y;
    const auto i0 = whole & tableMask;
    const auto i1 = (i0 + 1) & tableMask;
    const auto r = (float) (y - (double) whole);

    const auto a = readLevel (frameA + levelOffset, i0, i1, r);
    const auto b = readLevel (frameB + levelOffset, i0, i1, r);
    return a + (b - a) * blend;
}

// Kept out of line: the copies' loops only branch to it.
#if defined (__GNUC__)
__attribute__ ((noinline, cold))
#endif
double Oscillator::repairPhase (double p) noexcept
{
    if (! std::isfinite (p))
        return 0.0;

    p -= std::floor (p);
    return p < 1.0 ? p : 0.0;
}

Oscillator::Oscillator()
    : bank (&WavetableBank::get())
{
    random.seed = juce::Random().nextInt64();   // seeded from the clock, as juce::Random seeds itself
}

Oscillator::Oscillator (juce::int64 driftSeed)
    : bank (&WavetableBank::get())
{
    random.seed = driftSeed;
}

void Oscillator::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void Oscillator::reset() noexcept
{
    for (size_t i = 0; i < phase.size(); ++i)
        phase[i] = 0.01 * (double) i;

    triangleState.fill (0.0f);
    driftState = 0.0f;
}

void Oscillator::updateDetuneRatios (int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const auto offset = count == 1 ? 0.0f : 2.0f * (float) k / (float) (count - 1) - 1.0f;
        detuneRatio[(size_t) k] = std::exp2 ((double) offset * (double) detune / 1200.0);
    }

    ratioCount = count;
    ratioDetune = detune;
}

float Oscillator::process() noexcept
{
    advanceDrift();

    const auto driftCents = (double) driftAmount * (double) driftState * 15.0;
    const auto base = (double) frequency * (driftCents == 0.0 ? 1.0 : fastmath::exp2Small (driftCents / 1200.0));

    const auto n = std::clamp (unisonCount, 1, maxUnison);

    if (n != ratioCount || detune != ratioDetune)
        updateDetuneRatios (n);

    switch (wave)
    {
        case saw:       return renderCopies<saw> (base, n);
        case pulse:     return renderCopies<pulse> (base, n);
        case triangle:  return renderCopies<triangle> (base, n);
        case wavetable:
        {
            // The read's shaping is decided once for all copies of the sample.
            const auto& read = currentWavetableRead();
            if (read.warpOn)
                return read.symmetryOn ? renderCopies<wavetable, true, true> (base, n) : renderCopies<wavetable, true, false> (base, n);
            return read.symmetryOn ? renderCopies<wavetable, false, true> (base, n) : renderCopies<wavetable, false, false> (base, n);
        }
        default:        return renderCopies<-1> (base, n);   // silence, the phases still run
    }
}

template <int waveShape, bool warped, bool skewed>
inline float Oscillator::renderCopies (double base, int n) noexcept
{
    // One pass over the copies: each one's sample, then its phase step. The sum runs in copy order.
    [[maybe_unused]] const WavetableRead* read = nullptr;
    [[maybe_unused]] int sharedLevel = -1;

    if constexpr (waveShape == wavetable)
    {
        read = &cachedRead;   // brought up to date by process()

        // The copies' frequencies are in order from the first to the last and the level is monotone
        // in the frequency: when the outermost two read the same level, every copy does.
        const auto lowest = mipLevelAt ((float) (base * detuneRatio[0]), read->bandLimit);
        if (mipLevelAt ((float) (base * detuneRatio[(size_t) n - 1]), read->bandLimit) == lowest)
            sharedLevel = lowest;
    }

    // The pulse's mean (2w - 1) is taken out before integrating the triangle: otherwise a width away
    // from 0.5 leaves the integrator with a DC offset of thousands of times the increment (-15 at
    // 440 Hz and width 0.3), and width modulation swings it. At width 0.5 nothing changes.
    [[maybe_unused]] const float pulseMean = 2.0f * pulseWidth - 1.0f;

    float sum = 0.0f;

    for (size_t k = 0; k < (size_t) n; ++k)
    {
        const auto copyFrequency = base * detuneRatio[k];
        const auto increment = copyFrequency / sampleRate;
        const auto p = phase[k];
        float out = 0.0f;

        if constexpr (waveShape == saw)
        {
            out = (float) (2.0 * p - 1.0) - polyBlep (p, increment);
        }
        else if constexpr (waveShape == pulse)
        {
            out = pulseSample (p, increment);
        }
        else if constexpr (waveShape == triangle)
        {
            out = (pulseSample (p, increment) - pulseMean) * (float) (4.0 * increment) + 0.999f * triangleState[k];
            triangleState[k] = out;
        }
        else if constexpr (waveShape == wavetable)
        {
            const auto level = sharedLevel >= 0 ? sharedLevel : mipLevelAt ((float) copyFrequency, read->bandLimit);
            out = read->shapedSample<warped, skewed> (p, level);
        }

        sum += out;

        auto next = p + increment;

        if (next >= 1.0)
            next -= 1.0;

        if (! (next >= 0.0 && next < 1.0))
            next = repairPhase (next);

        phase[k] = next;
    }

    return sum / std::sqrt ((float) n);
}

float Oscillator::polyBlep (double t, double dt) noexcept
{
    if (t < dt)
    {
        const auto x = t / dt;
        return (float) (2.0 * x - x * x - 1.0);
    }

    if (t > 1.0 - dt)
    {
        const auto x = (t - 1.0) / dt;
        return (float) (x * x + 2.0 * x + 1.0);
    }

    return 0.0f;
}

float Oscillator::pulseSample (double p, double dt) const noexcept
{
    const auto naive = p < (double) pulseWidth ? 1.0f : -1.0f;
    auto secondEdge = 1.0 - (double) pulseWidth + p;

    if (secondEdge >= 1.0)
        secondEdge -= 1.0;

    return polyBlep (p, dt) + naive - polyBlep (secondEdge, dt);
}

float Oscillator::wavetableSample (double p, float f) const noexcept
{
    return prepareWavetableRead().sample (p, f);
}

const Oscillator::WavetableRead& Oscillator::currentWavetableRead() noexcept
{
    if (wavetableIndex != cachedTable || wavetablePosition != cachedPosition || warp != cachedWarp
        || symmetry != cachedSymmetry || sampleRate != cachedRate)
    {
        cachedRead = prepareWavetableRead();
        cachedTable = wavetableIndex;
        cachedPosition = wavetablePosition;
        cachedWarp = warp;
        cachedSymmetry = symmetry;
        cachedRate = sampleRate;
    }

    return cachedRead;
}

Oscillator::WavetableRead Oscillator::prepareWavetableRead() const noexcept
{
    const auto table = std::clamp (wavetableIndex, 0, WavetableBank::numTables - 1);
    const auto q = 3.0f * clampUnit (wavetablePosition);
    const auto frameA = std::clamp ((int) q, 0, WavetableBank::numFrames - 1);
    const auto frameB = std::min (frameA + 1, WavetableBank::numFrames - 1);
    const auto w = warp - 0.5f;

    return { bank->getLevel (table, frameA, 0), bank->getLevel (table, frameB, 0), q - (float) frameA,
             std::abs (w) > 0.001f, std::abs (symmetry - 0.5f) > 0.001f,
             (double) w * 0.8, (double) std::clamp (symmetry, 0.05f, 0.95f), 0.45 * sampleRate };
}
