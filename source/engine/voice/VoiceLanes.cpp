/*
 * Renders runs of up to maxRun samples for up to four voices at once, one voice per lane of
 * four-wide float and double vectors, computing what each SynthVoice would compute on its own.
 * canRender and canShare decide which voices qualify and which may be grouped, and render
 * dispatches to a baseline, AVX or AVX2 build of renderRun chosen by useBuild. renderRun gathers
 * the voices' states, fills per-sample arrays (glide, LFOs, envelopes, pitch envelope, drift, key
 * tracking, noise or another engine's output) in lanes or voice by voice, then runs stage loops
 * for pitch, oscillators, mix, cutoff, filter, fold and drive. At the end it stores every carried
 * state back into the first count voices, so they resume as if they had rendered the run
 * themselves.
 */
#include "VoiceLanes.h"

#include "SynthVoice.h"
#include "engine/DspMath.h"
#include "engine/FastMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

#if (defined (__GNUC__) || defined (__clang__)) && defined (__x86_64__) && ! VE1_PLAIN_MATH
 // The AVX2 gather and the target attributes are compiled only with GCC or Clang on x86-64 with
 // VE1_PLAIN_MATH off; otherwise the AVX and AVX2 entry points below forward to the baseline
 // build.
 #define VE1_LANES_AVX2_BUILD 1
 #include <immintrin.h>
#else
 #define VE1_LANES_AVX2_BUILD 0
#endif

using namespace lanes;

namespace
{
// Applied to every output sample as the last step of the drive stage.
constexpr float minus10dB = 0.31622776f;   // as the voice's own output scaling

/** base[index] on each lane: four loads, or one gather in the AVX2 build (wide). */
#if VE1_LANES_AVX2_BUILD
__attribute__ ((target ("avx2"))) inline __m128 gatherAvx2 (const float* base, __m128i index) noexcept
{
    // The scale of 4 is the byte size of a float, so each lane's index counts floats from base,
    // exactly as in the four-load path below.
    return _mm_i32gather_ps (base, index, 4);
}
#endif

// wide is a compile-time flag: only the AVX2 build takes the gather; with wide false, or in a
// build without AVX2, the lanes go through memory.
template <bool wide>
VE1_FORCE_INLINE F4 gatherFloats (const float* base, I4 index) noexcept
{
#if VE1_LANES_AVX2_BUILD
    if constexpr (wide)
        return gatherAvx2 (base, index.v);
#endif
    // The indices are stored to an aligned array because a lane's value cannot be used as a memory
    // index directly; each lane then reads base[index] on its own.
    alignas (16) int32_t at[width];
    index.store (at);
    alignas (16) float v[width];
    for (int lane = 0; lane < width; ++lane)
        v[lane] = base[at[lane]];
    return F4::load (v);
}

#if ! VE1_PLAIN_MATH
//==============================================================================
// The fast functions lane by lane. The common path evaluates fastmath's own kernels on the lanes;
// where a lane needs one of the rare branches (an argument outside the polynomial's range), every
// lane takes the scalar function, which is then the same code by definition.

template <typename Vector, typename Scalar>
VE1_FORCE_INLINE Vector eachLane (Vector x, Scalar&& f) noexcept
{
    using Element = std::conditional_t<std::is_same_v<Vector, F4>, float, double>;
    // Element is float for F4 and double otherwise; the lanes go through memory, f runs on each,
    // and the results are loaded back, so every lane gets exactly the scalar function's result.
    alignas (16) Element v[4];
    x.store (v);
    for (auto& e : v)
        e = f (e);
    return Vector::load (v);
}

// Adding and subtracting this constant rounds a double of modest magnitude to the nearest integer
// under round-to-nearest, and the sum keeps that integer in its low mantissa bits.
constexpr double roundingShift = 6755399441055744.0;   // 1.5 x 2^52, as in fastmath

template <typename D4>
VE1_FORCE_INLINE D4 exp2 (D4 x) noexcept
{
    // bits yields one bit per lane, so 0xf means all four lanes pass; a lane beyond 1000 in
    // magnitude, or NaN (which fails the comparison), sends all four lanes through fastmath::exp2.
    if (bits (abs (x) <= D4 (1000.0)) != 0xf)
        return eachLane (x, [] (double e) { return fastmath::exp2 (e); });

    // n is x rounded to the nearest integer: for x = 2.3, n = 2, the kernel takes the fraction
    // 0.3, and its result is scaled by the power of two built from the integer bits left in
    // shifted.
    const D4 shifted = x + D4 (roundingShift);
    const D4 n = shifted - D4 (roundingShift);
    return fastmath::detail::exp2Kernel (x - n) * powerOfTwoFromShifted (shifted);
}

template <typename D4>
VE1_FORCE_INLINE D4 exp2Small (D4 x) noexcept
{
    // 0.015625 is 1/64; a lane beyond it, or NaN, sends all lanes through the scalar exp2Small.
    if (bits (abs (x) <= D4 (0.015625)) != 0xf)
        return eachLane (x, [] (double e) { return fastmath::exp2Small (e); });

    return fastmath::detail::exp2SmallKernel (x);
}

template <typename D4>
VE1_FORCE_INLINE F4 tanh (F4 x) noexcept
{
    // Any lane at or above 9.1 in magnitude, or NaN, makes all four lanes take the scalar
    // fastmath::tanh.
    const F4 magnitude = abs (x);
    if (bits (magnitude < F4 (9.1f)) != 0xf)
        return eachLane (x, [] (float e) { return fastmath::tanh (e); });

    const D4 d = D4::from (x);
    // Lanes below 0.0625 in magnitude use the series; it is evaluated only when at least one lane
    // needs it.
    const int small = bits (magnitude < F4 (0.0625f));
    const D4 series = small != 0 ? fastmath::detail::tanhSeries (d) : D4();
    // With every lane small no exponential is needed.
    if (small == 0xf)
        return toFloat (series);

    // The constant is 2 / ln 2, so exp2 of it times x is e^(2x), and (e^(2x) - 1) / (e^(2x) + 1)
    // is tanh x.
    const D4 e = exp2 (D4 (2.88539008177792681472) * d);   // e^(2x)
    const D4 quotient = (e - D4 (1.0)) / (e + D4 (1.0));
    // Mixed lanes take the series where small and the quotient elsewhere; with no small lane the
    // select is skipped.
    return toFloat (small == 0 ? quotient : select (D4::fromMask (magnitude < F4 (0.0625f)), series, quotient));
}

template <typename D4>
VE1_FORCE_INLINE F4 tan (F4 x) noexcept
{
    // Only arguments within 0..1.5 take the vector path; a negative, larger or NaN lane sends all
    // four lanes to fastmath::tan.
    if (bits ((x >= F4 (0.0f)) & (x <= F4 (1.5f))) != 0xf)
        return eachLane (x, [] (float e) { return fastmath::tan (e); });

    constexpr double quarterPi = 0.78539816339744830962;
    const D4 d = D4::from (x);
    // Above pi/4 the argument is reduced by pi/4 and tan(a + pi/4) = (1 + tan a) / (1 - tan a)
    // gives the result: x = 1.0 gives r ≈ 0.2146, t ≈ 0.2180 and 1.218 / 0.782 ≈ 1.557, which is
    // tan 1.0.
    const D4 above = d > D4 (quarterPi);
    const D4 r = select (above, d - D4 (quarterPi), d);
    const D4 t = fastmath::detail::sinKernel (r) / fastmath::detail::cosKernel (r);
    // The reconstruction select runs only when some lane lies above pi/4.
    return toFloat (any (above) ? select (above, (D4 (1.0) + t) / (D4 (1.0) - t), t) : t);
}
#endif

/** The largest float not above x (finite x). */
inline float largestFloatNotAbove (double x) noexcept
{
    const auto f = (float) x;
    // The cast rounds to the nearest float, which may land above x; one step toward minus infinity
    // then gives the largest float below x, and an exactly representable x comes back unchanged.
    return (double) f > x ? std::nextafter (f, -std::numeric_limits<float>::infinity()) : f;
}

/** Oscillator::mipLevelAt on every lane (in the common case, where no lane lies just below a power of
    two; otherwise the scalar function on every lane). */
VE1_FORCE_INLINE I4 mipLevels (F4 f, double bandLimit, float bandLimitBelow) noexcept
{
    // Frequencies at or below 20 Hz end at level 0 through the final mask.
    const I4 above = asIntegerMask (f > F4 (20.0f));
    // x holds the float bits of f / 20, whose exponent field is floor(log2(f / 20)) for normal
    // values.
    const I4 x = bitsOf (f / F4 (20.0f));
    // Lanes whose mantissa is nearly all ones (f / 20 just below a power of two) send all four
    // lanes to Oscillator::mipLevelAt, as the comment above states.
    if (bits (above & ((x & I4 (0x7fffff)) > I4 (0x7ffeff))) != 0)
    {
        alignas (16) float frequencies[width];
        alignas (16) int32_t levels[width];
        f.store (frequencies);
        for (int lane = 0; lane < width; ++lane)
            levels[lane] = Oscillator::mipLevelAt (frequencies[lane], bandLimit);
        // levels is aligned, but an unaligned load works either way.
        return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (levels));
    }

    // The unbiased exponent of f / 20: f = 440 gives f / 20 = 22 = 1.375 x 2^4, so 4.
    const I4 exponent = shiftRight (x, 23) - I4 (127);
    // The level is capped at 10.
    I4 m = select (exponent < I4 (10), exponent, I4 (10));
    // 2^(m + 1) f > bandLimit: the product is exact in float as in double (a power of two), and a
    // float exceeds the double bandLimit exactly when it exceeds the largest float not above it.
    const F4 power = floatWithBits (shiftLeft (m + I4 (128), 23));
    const I4 over = asIntegerMask (power * f > F4 (bandLimitBelow));
    // Where 2^(m + 1) f exceeds the band limit the level rises by one, unless already 10: 440 Hz
    // at 48 kHz gives m = 4 and 32 x 440 = 14080, below 21600, so it stays 4.
    m = select (over & (m < I4 (10)), m + I4 (1), m);
    // AND with the all-ones or all-zeros mask keeps the level above 20 Hz and zeroes it otherwise.
    return m & above;
}

/** The flush of SanitizeState.h on every lane. */
VE1_FORCE_INLINE F4 sanitized (F4 v) noexcept
{
    const F4 magnitude = abs (v);
    // Magnitudes below 1e-20, infinities and NaN (which fails both comparisons) become zero;
    // everything else passes unchanged.
    return select ((magnitude >= F4 (1.0e-20f)) & (magnitude <= F4 (FLT_MAX)), v, F4 (0.0f));
}

/** Oscillator::polyBlep on every lane. */
template <typename D4>
VE1_FORCE_INLINE F4 polyBlep (D4 t, D4 dt) noexcept
{
    // rising marks phases within one increment after the wrap, falling phases within one increment
    // before it.
    const D4 rising = t < dt;
    const D4 falling = t > D4 (1.0) - dt;

    // Away from the edges on every lane the correction is zero, so the polynomials are skipped.
    if (! any (rising | falling))
        return F4 (0.0f);

    const D4 x1 = t / dt;
    // For t / dt = 0.5 the rising correction is 2 x 0.5 - 0.25 - 1 = -0.25.
    const F4 v1 = toFloat (D4 (2.0) * x1 - x1 * x1 - D4 (1.0));
    const D4 x2 = (t - D4 (1.0)) / dt;
    const F4 v2 = toFloat (x2 * x2 + D4 (2.0) * x2 + D4 (1.0));
    return select (toFloatMask (rising), v1, select (toFloatMask (falling), v2, F4 (0.0f)));
}

/** Oscillator::pulseSample on every lane, for widths w (as doubles). */
template <typename D4>
VE1_FORCE_INLINE F4 pulseSample (D4 p, D4 dt, D4 w) noexcept
{
    // naive is +1 below the width and -1 above it; secondEdge moves the phase so the falling edge
    // at w sits at 0, where its correction is subtracted: w = 0.3 and p = 0.3 give 1.0, wrapped to
    // 0.0.
    const F4 naive = select (toFloatMask (p < w), F4 (1.0f), F4 (-1.0f));
    D4 secondEdge = D4 (1.0) - w + p;
    secondEdge = select (secondEdge >= D4 (1.0), secondEdge - D4 (1.0), secondEdge);
    return polyBlep (p, dt) + naive - polyBlep (secondEdge, dt);
}

} // namespace

/** One oscillator of four voices: the state its copies carry from sample to sample. */
template <typename D4>
struct VoiceLanes::OscillatorLanes
{
    // One phase vector per unison copy, one lane per voice; only the first copies entries are used
    // in a run.
    std::array<D4, Oscillator::maxUnison> phase;
    // The leaky integrator state of the triangle shape, one per copy and lane.
    std::array<F4, Oscillator::maxUnison> triangle;
    // The ratios come from the first voice and are equal on all lanes, which canShare's comparison
    // of unison count and detune backs.
    std::array<D4, Oscillator::maxUnison> ratioLanes {};   // each copy's ratio on every lane
    D4 sampleRateLanes;
    double bandLimit = 0.45 * 48000.0;   // as Oscillator::mipLevelFor
    // Passed to mipLevels with bandLimit so a float product can be compared against the double
    // limit exactly.
    float bandLimitBelow = 21600.0f;
    Oscillator::WavetableRead read {};   // the wavetable and its position are common to the voices
    int wave = Oscillator::saw, copies = 1;
    float driftAmount = 0.0f;
    float copyScale = 1.0f;   // sqrt of the copy count, by which the sum is divided

    // The first voice decides wave, copies, ratios, sample rate and drift amount; only phases and
    // triangle states are read per voice, and lanes past count repeat the last voice. For a
    // wavetable the first voice's position is set and its read is shared by every lane.
    void load (SynthVoice* const* voices, int count, Oscillator SynthVoice::* member, float position) noexcept
    {
        auto& first = voices[0]->*member;
        if (first.wave == Oscillator::wavetable)
        {
            first.wavetablePosition = position;
            read = first.currentWavetableRead();
        }

        copies = std::clamp (first.unisonCount, 1, Oscillator::maxUnison);
        // The detune ratios are recomputed when the copy count or detune differ from the ones they
        // were last made for.
        if (copies != first.ratioCount || first.detune != first.ratioDetune)
            first.updateDetuneRatios (copies);

        for (int k = 0; k < copies; ++k)
            ratioLanes[(size_t) k] = D4 (first.detuneRatio[(size_t) k]);

        wave = first.wave;
        sampleRateLanes = D4 (first.sampleRate);
        // 0.45 of the sample rate: 21600 Hz at 48 kHz.
        bandLimit = 0.45 * first.sampleRate;
        bandLimitBelow = largestFloatNotAbove (bandLimit);
        driftAmount = first.driftAmount;
        // With four copies the sum is divided by 2.
        copyScale = std::sqrt ((float) copies);

        for (int k = 0; k < copies; ++k)
        {
            alignas (16) double p[4];
            alignas (16) float t[4];
            for (int lane = 0; lane < width; ++lane)
            {
                const auto& o = voices[std::min (lane, count - 1)]->*member;
                p[lane] = o.phase[(size_t) k];
                t[lane] = o.triangleState[(size_t) k];
            }
            phase[(size_t) k] = D4::load (p);
            triangle[(size_t) k] = F4::load (t);
        }
    }

    // Writes phases and triangle states to the first count voices only; frequency and pulseWidth
    // take the last sample's clamped values, which renderRun passes in.
    void storeTo (SynthVoice* const* voices, int count, Oscillator SynthVoice::* member, F4 frequency, F4 width) const noexcept
    {
        for (int k = 0; k < copies; ++k)
        {
            alignas (16) double p[4];
            alignas (16) float t[4];
            phase[(size_t) k].store (p);
            triangle[(size_t) k].store (t);
            for (int lane = 0; lane < count; ++lane)
            {
                auto& o = voices[lane]->*member;
                o.phase[(size_t) k] = p[lane];
                o.triangleState[(size_t) k] = t[lane];
            }
        }

        for (int lane = 0; lane < count; ++lane)
        {
            auto& o = voices[lane]->*member;
            o.frequency = frequency[lane];
            o.pulseWidth = width[lane];
        }
    }

    /** Oscillator::process() for four voices at frequencies f (clamped as the voice clamps them),
        widths w and drift states drift (already stepped). */
    template <int waveShape, bool skewed, bool wide>
    VE1_FORCE_INLINE F4 process (F4 f, F4 w, F4 drift) noexcept
    {
        // The drift state (kept within -1..1) times the amount times 15 cents: amount 0.5 and
        // drift 0.2 give 1.5 cents, a factor of 2^(1.5 / 1200).
        const D4 driftCents = D4 ((double) driftAmount) * D4::from (drift) * D4 (15.0);
        D4 base = D4::from (f);
#if ! VE1_PLAIN_MATH
        // Only drifting lanes pay for exp2Small; the others keep a factor of exactly 1.
        const D4 drifting = driftCents != D4 (0.0);
        if (any (drifting))
            base = base * select (drifting, exp2Small (driftCents / D4 (1200.0)), D4 (1.0));
        else
            base = base * D4 (1.0);
#endif

        // The wavetable's mip level per lane: shared by every copy of a voice when its outermost two
        // copies read the same level (the level is monotone in the frequency), else one per copy.
        static_assert (WavetableBank::tableSize == 1 << 11);
        [[maybe_unused]] I4 sharedOffset;
        [[maybe_unused]] bool levelsShared = true;

        if constexpr (waveShape == Oscillator::wavetable)
        {
            const I4 lowest = mipLevels (toFloat (base * ratioLanes[0]), bandLimit, bandLimitBelow);
            const I4 highest = mipLevels (toFloat (base * ratioLanes[(size_t) copies - 1]), bandLimit, bandLimitBelow);
            // Shifting by 11 multiplies the level by tableSize, 2048, the start of that level's
            // frame inside frameA and frameB.
            sharedOffset = shiftLeft (lowest, 11);
            levelsShared = bits (lowest == highest) == 0xf;
        }

        [[maybe_unused]] const D4 widthD = D4::from (w);
        [[maybe_unused]] const F4 pulseMean = F4 (2.0f) * w - F4 (1.0f);
        F4 sum (0.0f);
        // A comparison that always holds gives an all-set mask, then ANDed with each copy's range
        // check.
        D4 phasesValid = D4 (0.0) < D4 (1.0);   // every lane set

        for (size_t k = 0; k < (size_t) copies; ++k)
        {
            // Phase step per sample: 440 Hz at 48 kHz is about 0.00917.
            const D4 increment = base * ratioLanes[k] / sampleRateLanes;
            const D4 p = phase[k];
            F4 out;

            if constexpr (waveShape == Oscillator::saw)
            {
                // The ramp 2p - 1 minus the polyBLEP at the wrap.
                out = toFloat (D4 (2.0) * p - D4 (1.0)) - polyBlep (p, increment);
            }
            else if constexpr (waveShape == Oscillator::pulse)
            {
                out = pulseSample (p, increment, widthD);
            }
            else if constexpr (waveShape == Oscillator::wavetable)
            {
                const I4 offset = levelsShared ? sharedOffset
                                               : shiftLeft (mipLevels (toFloat (base * ratioLanes[k]), bandLimit, bandLimitBelow), 11);
                out = wavetableSample<skewed, wide> (p, offset);
            }
            else
            {
                // The pulse less its mean 2w - 1 is integrated with a leak of 0.999 and scaled by
                // 4 x increment: at w = 0.5 a half period of 1 / (2 x increment) samples moves the
                // state by 2, a swing of about -1..+1.
                out = (pulseSample (p, increment, widthD) - pulseMean) * toFloat (D4 (4.0) * increment)
                    + F4 (0.999f) * triangle[k];
                triangle[k] = out;
            }

            sum = sum + out;

            D4 next = p + increment;
            // One subtraction wraps a phase whose step is below 1; a larger or non-finite step
            // leaves it outside 0..1 and clears phasesValid.
            next = select (next >= D4 (1.0), next - D4 (1.0), next);
            phasesValid = phasesValid & (next >= D4 (0.0)) & (next < D4 (1.0));
            phase[k] = next;
        }

        // A phase out of 0..1 (a non-finite frequency) is repaired before its next use; the repair
        // leaves a phase within the range as it is.
        if (bits (phasesValid) != 0xf)
            for (size_t k = 0; k < (size_t) copies; ++k)
                phase[k] = eachLane (phase[k], [] (double q) { return q >= 0.0 && q < 1.0 ? q : Oscillator::repairPhase (q); });

        return sum / F4 (copyScale);
    }

    /** The wavetable read of Oscillator::WavetableRead::shapedSample (no warp) at phases p, each
        lane from its own mip level (offset into the frames). */
    template <bool skewed, bool wide>
    VE1_FORCE_INLINE F4 wavetableSample (D4 p, I4 offset) const noexcept
    {
        // The skew maps the centre to 0.5: centre 0.25 takes p = 0.125 to 0.25 and p = 0.625 to
        // 0.375 x 0.5 / 0.75 + 0.5 = 0.75.
        if constexpr (skewed)
        {
            const D4 centre (read.centre);
            p = select (p < centre, p * D4 (0.5) / centre, (p - centre) * D4 (0.5) / (D4 (1.0) - centre) + D4 (0.5));
        }

        // p is within 0..1, so truncation is the floor
        const D4 y = p * D4 ((double) WavetableBank::tableSize);
        // y lies within 0..2048; whole is its integer part and r the fraction used for
        // interpolation.
        const I4 whole = truncate (y);
        const F4 r = toFloat (y - D4::from (whole));

        // each lane's frame starts at its own mip level's offset
        const I4 last (WavetableBank::tableSize - 1);
        // Masking with 2047 wraps i1 from the last sample to 0, so interpolation closes the cycle.
        const I4 i0 = whole & last;
        const I4 i1 = (i0 + I4 (1)) & last;
        const I4 at0 = offset + i0, at1 = offset + i1;
        // Each lane reads from its own level offset; the frames are interpolated by r, then
        // blended by the shared read.blend.
        const F4 a0 = gatherFloats<wide> (read.frameA, at0), a1 = gatherFloats<wide> (read.frameA, at1);
        const F4 b0 = gatherFloats<wide> (read.frameB, at0), b1 = gatherFloats<wide> (read.frameB, at1);

        const F4 a = a0 + (a1 - a0) * r;
        const F4 b = b0 + (b1 - b0) * r;
        return a + (b - a) * F4 (read.blend);
    }

    template <bool wide>
    VE1_FORCE_INLINE F4 process (F4 f, F4 w, F4 drift) noexcept
    {
        // The instantiation is chosen per call by the wave of the first voice; any value outside
        // the listed shapes renders a saw.
        switch (wave)
        {
            case Oscillator::pulse:     return process<Oscillator::pulse, false, wide> (f, w, drift);
            case Oscillator::triangle:  return process<Oscillator::triangle, false, wide> (f, w, drift);
            case Oscillator::wavetable: return read.symmetryOn ? process<Oscillator::wavetable, true, wide> (f, w, drift)
                                                               : process<Oscillator::wavetable, false, wide> (f, w, drift);
            default:                    return process<Oscillator::saw, false, wide> (f, w, drift);
        }
    }
};

namespace
{
/** Loads one field of each voice into the lanes, floats (F4) or doubles (D4); unused lanes repeat
    the last voice. */
template <typename Vector = F4, typename Read>
VE1_FORCE_INLINE Vector gather (SynthVoice* const* voices, int count, Read&& read) noexcept
{
    using Element = std::conditional_t<std::is_same_v<Vector, F4>, float, double>;
    // Lanes past count read voice count - 1, so every lane holds a real voice's value.
    alignas (16) Element v[4];
    for (int lane = 0; lane < width; ++lane)
        v[lane] = read (*voices[std::min (lane, count - 1)]);
    return Vector::load (v);
}
} // namespace

//==============================================================================
bool VoiceLanes::canRender (const SynthVoice& v, int n) noexcept
{
#if VE1_PLAIN_MATH
    juce::ignoreUnused (v, n);
    return false;
#else
    // A lane run needs the parameter table, an awake voice, at most maxRun samples and an inactive
    // matrix.
    if (v.table == nullptr || v.asleep || n > maxRun || v.modMatrix.isActive())
        return false;

    // Saw through triangle and an unwarped wavetable, with warp within 0.001 of 0.5, are the
    // shapes the lane oscillator renders.
    const auto waveCovered = [] (const Oscillator& o)
    {
        return (o.wave >= Oscillator::saw && o.wave <= Oscillator::triangle)
            || (o.wave == Oscillator::wavetable && ! (std::abs (o.warp - 0.5f) > 0.001f));   // no warp
    };
    const int filterType = v.filter.getType();
    const int driveType = v.drive.getType();
    // Oscillator shapes matter only for engine 0; the steiner and diode filters and the fuzz drive
    // have no lane code here.
    if ((v.sp.engine == 0 && (! waveCovered (v.osc1) || ! waveCovered (v.osc2))) || filterType == SvfFilter::steiner
        || filterType == SvfFilter::diode || driveType == DriveStage::fuzz)
        return false;

    // A voice may come to rest only once its amplitude envelope is idle, which it reaches only from
    // the release: the run must not hold that moment.
    switch (v.ampEnv.getStage())
    {
        case AdsrEnvelope::attack:
        case AdsrEnvelope::decay:
        case AdsrEnvelope::sustain:
            return true;

        case AdsrEnvelope::release:
        {
            // A copy of the envelope is run n steps ahead; if it would turn idle inside the run,
            // the voice renders on its own so it can come to rest at that sample.
            auto ahead = v.ampEnv;
            for (int i = 0; i < n; ++i)
                ahead.process();
            return ! ahead.isIdle();
        }

        // Idle and any other stage render voice by voice.
        default:
            return false;
    }
#endif
}

// Gives the vector mip level computation to callers; a plain-math build uses the scalar function
// lane by lane.
void VoiceLanes::mipLevelsInLanes (const float* frequencies, double sampleRate, int* levels) noexcept
{
#if VE1_PLAIN_MATH
    for (int lane = 0; lane < width; ++lane)
        levels[lane] = Oscillator::mipLevelFor (frequencies[lane], sampleRate);
#else
    const double bandLimit = 0.45 * sampleRate;
    mipLevels (F4::load (frequencies), bandLimit, largestFloatNotAbove (bandLimit)).store (levels);
#endif
}

// Lanes take wave shapes, ratios, drift, sample rates, filter and drive types, LFO shapes and the
// sample parameters from the first voice, so two voices may share a run only when all of these
// compare exactly equal (a NaN field never does). The first LFO amount and the filter envelope
// amount are not compared: they reach the lanes through each voice's own RunPlan.
bool VoiceLanes::canShare (const SynthVoice& a, const SynthVoice& b) noexcept
{
    const auto sameOscillator = [] (const Oscillator& x, const Oscillator& y)
    {
        return x.wave == y.wave && x.unisonCount == y.unisonCount && x.detune == y.detune
            && x.driftAmount == y.driftAmount && x.sampleRate == y.sampleRate
            && x.wavetableIndex == y.wavetableIndex && x.warp == y.warp && x.symmetry == y.symmetry;
    };

    const auto& p = a.sp;
    const auto& q = b.sp;
    return p.engine == q.engine && sameOscillator (a.osc1, b.osc1) && sameOscillator (a.osc2, b.osc2)
        && p.lfo1Dest == q.lfo1Dest && p.lfo2Dest == q.lfo2Dest && p.lfo2Amount == q.lfo2Amount
        && p.osc1Cents == q.osc1Cents && p.osc2Cents == q.osc2Cents && p.osc1Pw == q.osc1Pw && p.osc2Pw == q.osc2Pw
        && p.mixOsc1 == q.mixOsc1 && p.mixOsc2 == q.mixOsc2 && p.subOn == q.subOn && p.noiseOn == q.noiseOn
        && p.subLevel == q.subLevel && p.noiseLevel == q.noiseLevel && p.ringMix == q.ringMix
        && p.osc1WtPos == q.osc1WtPos && p.osc2WtPos == q.osc2WtPos && p.keyTrack == q.keyTrack && p.cutoff == q.cutoff && p.resonance == q.resonance && p.fold == q.fold
        && a.subOctave == b.subOctave && a.sampleRate == b.sampleRate
        && a.filter.getType() == b.filter.getType() && a.filter.piOverSampleRate == b.filter.piOverSampleRate
        && a.filter.getSampleRate() == b.filter.getSampleRate()
        && a.drive.getType() == b.drive.getType() && a.lfo1.getShape() == b.lfo1.getShape()
        && a.lfo2.getShape() == b.lfo2.getShape();
}

#if ! VE1_PLAIN_MATH
/** One ADSR envelope of four voices: Adsr::process() with the stage of each lane as a number. */
struct VoiceLanes::EnvelopeLanes
{
    // The stage is held as a float so it can be compared and selected with float masks; storeTo
    // converts it back.
    F4 level, stage, attack, decay, sustain, release;

    // Every coefficient is gathered per voice, so voices with different envelope times can share a
    // run.
    void load (SynthVoice* const* voices, int count, AdsrEnvelope SynthVoice::* member) noexcept
    {
        const auto field = [&] (auto read) { return gather (voices, count, [&] (const SynthVoice& v) { return read (v.*member); }); };
        level = field ([] (const AdsrEnvelope& e) { return e.level; });
        stage = field ([] (const AdsrEnvelope& e) { return (float) e.stage; });
        attack = field ([] (const AdsrEnvelope& e) { return e.attackCoefficient; });
        decay = field ([] (const AdsrEnvelope& e) { return e.decayCoefficient; });
        sustain = field ([] (const AdsrEnvelope& e) { return e.sustainLevel; });
        release = field ([] (const AdsrEnvelope& e) { return e.releaseCoefficient; });
    }

    // Only level and stage change in a run, so the coefficients are not written back.
    void storeTo (SynthVoice* const* voices, int count, AdsrEnvelope SynthVoice::* member) const noexcept
    {
        for (int lane = 0; lane < count; ++lane)
        {
            auto& e = voices[lane]->*member;
            e.level = level[lane];
            e.stage = (int) stage[lane];
        }
    }

    VE1_FORCE_INLINE F4 process() noexcept
    {
        const F4 inSustain = stage == F4 ((float) AdsrEnvelope::sustain);
        // With every lane in sustain the level is simply the sustain level.
        if (bits (inSustain) == 0xf)
        {
            level = sustain;
            return level;
        }

        const F4 inAttack = stage == F4 ((float) AdsrEnvelope::attack);
        const F4 inDecay = stage == F4 ((float) AdsrEnvelope::decay);
        const F4 inRelease = stage == F4 ((float) AdsrEnvelope::release);

        // Where every lane is in the same stage, only that stage's step (as the selects below give it).
        if (bits (inDecay) == 0xf)
        {
            const F4 decayed = level + (sustain - level) * decay;
            const F4 decayDone = abs (decayed - sustain) < F4 (0.0001f);
            level = select (decayDone, sustain, decayed);
            stage = select (decayDone, F4 ((float) AdsrEnvelope::sustain), stage);
            return level;
        }
        if (bits (inRelease) == 0xf)
        {
            const F4 released = level + (F4 (0.0f) - level) * release;
            const F4 releaseDone = released < F4 (0.00001f);
            level = select (releaseDone, F4 (0.0f), released);
            stage = select (releaseDone, F4 ((float) AdsrEnvelope::idle), stage);
            return level;
        }

        // The attack approaches 1.2, so it passes 1.0 after finitely many steps: coefficient 0.5
        // from 0 gives 0.6, 0.9, then 1.05, when the level is set to 1 and the stage moves to
        // decay.
        const F4 attacked = level + (F4 (1.2f) - level) * attack;
        const F4 attackDone = attacked >= F4 (1.0f);
        const F4 decayed = level + (sustain - level) * decay;
        const F4 decayDone = abs (decayed - sustain) < F4 (0.0001f);
        const F4 released = level + (F4 (0.0f) - level) * release;
        // A release falling below 1e-5 snaps to 0 and turns idle.
        const F4 releaseDone = released < F4 (0.00001f);

        // An idle lane, or any stage not listed, gets level 0.
        level = select (inAttack, select (attackDone, F4 (1.0f), attacked),
                select (inDecay, select (decayDone, sustain, decayed),
                select (inSustain, sustain,
                select (inRelease, select (releaseDone, F4 (0.0f), released), F4 (0.0f)))));
        // Lanes whose stage did not finish keep their stage.
        stage = select (inAttack & attackDone, F4 ((float) AdsrEnvelope::decay),
                select (inDecay & decayDone, F4 ((float) AdsrEnvelope::sustain),
                select (inRelease & releaseDone, F4 ((float) AdsrEnvelope::idle), stage)));
        return level;
    }
};

/** One LFO of four voices (not sample-and-hold): Lfo::advance() and Lfo::value(). */
template <typename D4>
struct VoiceLanes::LfoLanes
{
    D4 phase, increment;
    int shape = Lfo::sine;

    void load (SynthVoice* const* voices, int count, Lfo SynthVoice::* member) noexcept
    {
        phase = gather<D4> (voices, count, [&] (const SynthVoice& v) { return (v.*member).phase; });
        increment = gather<D4> (voices, count, [&] (const SynthVoice& v) { return (v.*member).increment; });
        // The shape is the first voice's; canShare requires equal shapes.
        shape = (voices[0]->*member).shape;
    }

    // Only the phase moves in a run, so the increment is not written back.
    void storeTo (SynthVoice* const* voices, int count, Lfo SynthVoice::* member) const noexcept
    {
        alignas (16) double p[4];
        phase.store (p);
        for (int lane = 0; lane < count; ++lane)
            (voices[lane]->*member).phase = p[lane];
    }

    VE1_FORCE_INLINE void advance() noexcept
    {
        // Advanced before its value is read, as the voice-by-voice loop does.
        phase = phase + increment;
        phase = select (phase >= D4 (1.0), phase - D4 (1.0), phase);
    }

    VE1_FORCE_INLINE F4 value() const noexcept
    {
        switch (shape)
        {
            case Lfo::sine:
            {
                // fastmath::sinSmall of a float within 0..2 pi: reduced by the nearest multiple k of
                // pi, the sign flipped for odd k
                const D4 x = D4::from (F4 (juce::MathConstants<float>::twoPi) * toFloat (phase));
                // k is x / pi rounded to the nearest integer, and sin x = (-1)^k sin(x - k pi):
                // phase 0.6 gives x ≈ 3.770, k = 1, a reduced 0.628 with sine 0.588, flipped to
                // -0.588.
                const D4 shifted = x * D4 (0.31830988618379067154) + D4 (roundingShift);
                const D4 k = shifted - D4 (roundingShift);
                const D4 s = fastmath::detail::sinHalfTurnKernel (x - k * D4 (3.14159265358979323846));
                return toFloat (select (integerBitSet (shifted, 1), negate (s), s));
            }
            case Lfo::triangle:
                // -1 at phase 0, +1 at 0.5 and -1 again at 1; phase 0.25 gives 0.
                return toFloat (select (phase < D4 (0.5), D4 (4.0) * phase - D4 (1.0), D4 (3.0) - D4 (4.0) * phase));
            case Lfo::square:
                return select (toFloatMask (phase < D4 (0.5)), F4 (1.0f), F4 (-1.0f));
            default:
                // Sample-and-hold and other shapes read 0 here; renderRun steps in lanes only when
                // neither LFO is sample-and-hold.
                return F4 (0.0f);
        }
    }
};

/** One oscillator's drift generator and random walk of four voices: Oscillator::advanceDrift(). */
template <typename U4>
struct VoiceLanes::DriftLanes
{
    // The oscillator's juce::Random seed per lane, stepped by nextLcg48 and written back so each
    // voice's generator continues from where the run left it.
    U4 seed;
    F4 state;

    void load (SynthVoice* const* voices, int count, Oscillator SynthVoice::* member) noexcept
    {
        alignas (16) uint64_t seeds[4];
        for (int lane = 0; lane < width; ++lane)
            seeds[lane] = (uint64_t) (voices[std::min (lane, count - 1)]->*member).random.seed;
        seed = U4::load (seeds);
        state = gather (voices, count, [&] (const SynthVoice& v) { return (v.*member).driftState; });
    }

    void storeTo (SynthVoice* const* voices, int count, Oscillator SynthVoice::* member) const noexcept
    {
        alignas (16) uint64_t seeds[4];
        seed.store (seeds);
        for (int lane = 0; lane < count; ++lane)
        {
            auto& o = voices[lane]->*member;
            o.random.seed = (juce::int64) seeds[lane];
            o.driftState = state[lane];
        }
    }

    VE1_FORCE_INLINE F4 advance() noexcept
    {
        seed = nextLcg48 (seed);
        // Bits 16..47 of the seed as an unsigned 32-bit value divided by 2^32 give u within 0..1.
        F4 u = bits16To47AsFloat (seed) / F4 (static_cast<float> (std::numeric_limits<juce::uint32>::max()) + 1.0f);
        // Rounding to float can make u exactly 1; it is moved to just below 1.
        u = select (u == F4 (1.0f), F4 (1.0f - std::numeric_limits<float>::epsilon()), u);
        // A random step of up to ±0.002, a leak of 0.9995 and a clamp to -1..1: state 0.5 with u =
        // 0.75 becomes 0.501 x 0.9995 ≈ 0.50075.
        const F4 next = (state + (F4 (2.0f) * u - F4 (1.0f)) * F4 (0.002f)) * F4 (0.9995f);
        state = select (next < F4 (-1.0f), F4 (-1.0f), select (F4 (1.0f) < next, F4 (1.0f), next));
        return state;
    }
};

// Fills the run's per-sample arrays for all lanes (glide frequency, key tracking, pitch envelope
// cents, both LFOs, both envelopes and, for engine 0, both drifts), then writes the moved states
// back into the first count voices.
template <typename D4, typename U4>
VE1_FORCE_INLINE void VoiceLanes::stepInLanes (SynthVoice* const* voices, int count, int n, bool lfo1Listens, bool lfo2Listens,
                              bool subtractive) noexcept
{
    F4 current = gather (voices, count, [] (const SynthVoice& v) { return v.currentFrequency; });
    const F4 target = gather (voices, count, [] (const SynthVoice& v) { return v.targetFrequency; });
    const F4 glide = gather (voices, count, [] (const SynthVoice& v) { return v.glideCoefficient; });
    F4 pitchLevel = gather (voices, count, [] (const SynthVoice& v) { return v.pitchEnvLevel; });
    const F4 pitchCoefficient = gather (voices, count, [] (const SynthVoice& v) { return v.pitchEnvCoefficient; });
    const F4 pitchAmount = gather (voices, count, [] (const SynthVoice& v) { return v.pitchEnvAmount; });
    F4 trackedFrequency = gather (voices, count, [] (const SynthVoice& v) { return v.keyTrackFrequency; });
    F4 trackedSemitones = gather (voices, count, [] (const SynthVoice& v) { return v.keyTrackSemitones; });

    LfoLanes<D4> l1, l2;
    l1.load (voices, count, &SynthVoice::lfo1);
    l2.load (voices, count, &SynthVoice::lfo2);
    EnvelopeLanes filterEnv, ampEnv;
    filterEnv.load (voices, count, &SynthVoice::filterEnv);
    ampEnv.load (voices, count, &SynthVoice::ampEnv);
    // Drift is stepped only for engine 0 with a positive amount on the first voice; otherwise the
    // drift arrays repeat each voice's unchanged state.
    const bool drifting = subtractive && voices[0]->osc1.driftAmount > 0.0f;
    DriftLanes<U4> d1, d2;
    if (drifting)
    {
        d1.load (voices, count, &SynthVoice::osc1);
        d2.load (voices, count, &SynthVoice::osc2);
    }
    const F4 state1 = gather (voices, count, [] (const SynthVoice& v) { return v.osc1.driftState; });
    const F4 state2 = gather (voices, count, [] (const SynthVoice& v) { return v.osc2.driftState; });

    // Stage by stage over the run, so that each loop keeps its few states in registers.
    for (int k = 0; k < n; ++k)
    {
        // One-pole glide: 220 Hz gliding to 440 with coefficient 0.01 becomes 222.2 Hz.
        current = current + (target - current) * glide;
        current.store (frequency[(size_t) k].data());

        // The key tracking's logarithm, again only where the frequency moved.
        const F4 moved = current != trackedFrequency;
        if (any (moved))
        {
            alignas (16) float f[4], semitones[4];
            current.store (f);
            trackedSemitones.store (semitones);
            const int movedLanes = bits (moved);
            for (int lane = 0; lane < width; ++lane)
                if ((movedLanes & (1 << lane)) != 0)
                    semitones[lane] = std::max (12.0f * std::log2 (std::max (f[lane], 20.0f) / 110.0f), 0.0f);
            trackedSemitones = F4::load (semitones);
            trackedFrequency = current;
        }
        trackedSemitones.store (keyTrack[(size_t) k].data());

        // The pitch envelope decays before use: amount 12, coefficient 0.999 and level 1 give
        // 1198.8 on the first sample.
        pitchLevel = pitchLevel * pitchCoefficient;
        (pitchAmount * F4 (100.0f) * pitchLevel).store (pitchCents[(size_t) k].data());
    }

    // Each stage runs on a local copy: the stores into the arrays may alias anything reached through
    // a pointer, which would reload the states after every store.
    for (auto [lfoState, listens, values] : { std::tuple { &l1, lfo1Listens, &lfo1 }, std::tuple { &l2, lfo2Listens, &lfo2 } })
    {
        // An LFO that no destination listens to still advances, storing zeros, so its phase stays
        // where the voice's own would be.
        auto lfo = *lfoState;
        auto& out = *values;
        for (int k = 0; k < n; ++k)
        {
            lfo.advance();
            (listens ? lfo.value() : F4 (0.0f)).store (out[(size_t) k].data());
        }
        *lfoState = lfo;
    }

    for (auto [envelopeState, values] : { std::pair { &filterEnv, &filterEnvelope }, std::pair { &ampEnv, &ampEnvelope } })
    {
        auto envelope = *envelopeState;
        auto& out = *values;
        for (int k = 0; k < n; ++k)
            envelope.process().store (out[(size_t) k].data());
        *envelopeState = envelope;
    }

    if (subtractive)
    {
        for (auto [driftState, state, values] : { std::tuple { &d1, state1, &drift1 }, std::tuple { &d2, state2, &drift2 } })
        {
            auto drift = *driftState;
            auto& out = *values;
            for (int k = 0; k < n; ++k)
                (drifting ? drift.advance() : state).store (out[(size_t) k].data());
            *driftState = drift;
        }
    }

    // Only the first count lanes are real voices; the others are dropped.
    for (int lane = 0; lane < count; ++lane)
    {
        auto& v = *voices[lane];
        v.currentFrequency = current[lane];
        v.pitchEnvLevel = pitchLevel[lane];
        v.keyTrackFrequency = trackedFrequency[lane];
        v.keyTrackSemitones = trackedSemitones[lane];
    }

    l1.storeTo (voices, count, &SynthVoice::lfo1);
    l2.storeTo (voices, count, &SynthVoice::lfo2);
    filterEnv.storeTo (voices, count, &SynthVoice::filterEnv);
    ampEnv.storeTo (voices, count, &SynthVoice::ampEnv);
    if (drifting)
    {
        d1.storeTo (voices, count, &SynthVoice::osc1);
        d2.storeTo (voices, count, &SynthVoice::osc2);
    }
}
#endif

// build is set through useBuild, never wider than widestBuild reports.
void VoiceLanes::render (SynthVoice* const* voices, int count, float* const* out, int n) noexcept
{
    switch (build)
    {
        case Build::avx2:       renderAvx2 (voices, count, out, n); break;
        case Build::avx:        renderAvx (voices, count, out, n); break;
        case Build::baseline:   renderBaseline (voices, count, out, n); break;
    }
}

#if defined (__GNUC__) || defined (__clang__)
// Kept out of line so each build is its own function, compiled for its own instruction set.
__attribute__ ((noinline))
#endif
void VoiceLanes::renderBaseline (SynthVoice* const* voices, int count, float* const* out, int n) noexcept
{
    renderRun<false, pairs::D4, pairs::U4> (voices, count, out, n);
}

#if VE1_LANES_AVX2_BUILD
// The target attribute lets only this function use AVX; it is reached only when widestBuild
// reports support.
__attribute__ ((target ("avx"), noinline)) void VoiceLanes::renderAvx (SynthVoice* const* voices, int count, float* const* out, int n) noexcept
{
    renderRun<false, wide::D4, wide::U4> (voices, count, out, n);
}

// AVX2 also enables the gathers in the wavetable reads.
__attribute__ ((target ("avx2"), noinline)) void VoiceLanes::renderAvx2 (SynthVoice* const* voices, int count, float* const* out, int n) noexcept
{
    renderRun<true, wide::D4, wide::U4> (voices, count, out, n);
}

VoiceLanes::Build VoiceLanes::widestBuild() noexcept
{
    // The explicit init makes the query valid even from a static object's constructor.
    static const Build widest = []
    {
        __builtin_cpu_init();
        // A CPU with AVX2 gets avx2, one with AVX only gets avx, any other gets baseline.
        return __builtin_cpu_supports ("avx2") ? Build::avx2 : __builtin_cpu_supports ("avx") ? Build::avx : Build::baseline;
    }();
    return widest;
}
#else
void VoiceLanes::renderAvx (SynthVoice* const* voices, int count, float* const* out, int n) noexcept
{
    renderBaseline (voices, count, out, n);
}

void VoiceLanes::renderAvx2 (SynthVoice* const* voices, int count, float* const* out, int n) noexcept
{
    renderBaseline (voices, count, out, n);
}

VoiceLanes::Build VoiceLanes::widestBuild() noexcept { return Build::baseline; }
#endif

void VoiceLanes::useBuild (Build wanted) noexcept
{
    // A wider build than the CPU supports is lowered to the widest it does support, by the enum's
    // order.
    build = std::min (wanted, widestBuild());
}

template <bool wide, typename D4, typename U4>
VE1_FORCE_INLINE void VoiceLanes::renderRun (SynthVoice* const* voices, int count, float* const* out, int n) noexcept
{
#if VE1_PLAIN_MATH
    juce::ignoreUnused (voices, count, out, n);
#else
    using RunPlan = SynthVoice::RunPlan;
    // Each lane's plan comes from its own voice; lanes past count repeat the last voice's plan.
    std::array<RunPlan, width> plans;
    for (int lane = 0; lane < width; ++lane)
        plans[(size_t) lane] = voices[std::min (lane, count - 1)]->makeRunPlan();

    const SynthVoice& first = *voices[0];
    const auto& sp = first.sp;
    const int engine = sp.engine;
    const bool subtractive = engine == 0;
    // Noise level from the first voice (shared through canShare), clamped to 0..1, and 0 when
    // noise is off.
    const float noiseLevel = sp.noiseOn ? clampf (sp.noiseLevel + 0.0f, 0.0f, 1.0f) : 0.0f;
    const float cents1Start = (sp.osc1Cents + 0.0f) + 0.0f;   // the matrix's pitch terms are 0

    // What each voice steps on its own, for the whole run: four at a time where the LFOs allow
    // (a sample-and-hold draws from each voice's own generator), else voice by voice.
    const bool stepsInLanes = first.lfo1.shape != Lfo::sampleAndHold && first.lfo2.shape != Lfo::sampleAndHold;
    if (stepsInLanes)
        stepInLanes<D4, U4> (voices, count, n, plans[0].lfo1Listens, plans[0].lfo2Listens, subtractive);

    for (int lane = 0; lane < count; ++lane)
    {
        auto& v = *voices[lane];
        const auto& plan = plans[(size_t) lane];
        v.modMatrix.process ({});   // no active slot: every destination reads 0, as in the voice's own runs

        // With the steps done in lanes, a subtractive voice only draws its noise here (when it is heard).
        if (stepsInLanes && subtractive && ! (noiseLevel > 0.0f))
            continue;

        // Per voice and sample: the stepping when it is not done in lanes, the noise when heard,
        // and the first oscillator's frequency for the other engines; a subtractive voice with
        // silent noise and lane stepping skips the loop.
        for (int k = 0; k < n; ++k)
        {
            if (! stepsInLanes)
            {
                // The same formulas and order as stepInLanes, so either path fills the arrays
                // alike.
                v.currentFrequency += (v.targetFrequency - v.currentFrequency) * v.glideCoefficient;
                frequency[(size_t) k][(size_t) lane] = v.currentFrequency;
                v.lfo1.advance();
                lfo1[(size_t) k][(size_t) lane] = plan.lfo1Listens ? v.lfo1.value() : 0.0f;
                v.lfo2.advance();
                lfo2[(size_t) k][(size_t) lane] = plan.lfo2Listens ? v.lfo2.value() : 0.0f;
                filterEnvelope[(size_t) k][(size_t) lane] = v.filterEnv.process();
                ampEnvelope[(size_t) k][(size_t) lane] = v.ampEnv.process();
                v.pitchEnvLevel *= v.pitchEnvCoefficient;
                pitchCents[(size_t) k][(size_t) lane] = v.pitchEnvAmount * 100.0f * v.pitchEnvLevel;

                if (subtractive)
                {
                    v.osc1.advanceDrift();
                    drift1[(size_t) k][(size_t) lane] = v.osc1.driftState;
                    v.osc2.advanceDrift();
                    drift2[(size_t) k][(size_t) lane] = v.osc2.driftState;
                }

                // The logarithm is taken only when the frequency moved, caching it in the voice.
                if (v.currentFrequency != v.keyTrackFrequency)
                {
                    v.keyTrackFrequency = v.currentFrequency;
                    v.keyTrackSemitones = std::max (12.0f * std::log2 (std::max (v.currentFrequency, 20.0f) / 110.0f), 0.0f);
                }
                keyTrack[(size_t) k][(size_t) lane] = v.keyTrackSemitones;
            }

            if (subtractive)
            {
                // Noise is drawn only when heard, so its generator advances only then, as with the
                // skip above.
                noise[(size_t) k][(size_t) lane] = noiseLevel > 0.0f ? v.noise.process() : 0.0f;
            }
            else
            {
                // The other engines take the first oscillator's pitch, worked out here as the voice does.
                float c1 = cents1Start + pitchCents[(size_t) k][(size_t) lane];
                // Destination 1 is pitch: amount 0.5 at LFO value 1 adds 100 cents.
                if (sp.lfo1Dest == 1)
                    c1 += plan.lfo1Amount * lfo1[(size_t) k][(size_t) lane] * 200.0f;
                if (sp.lfo2Dest == 1)
                    c1 += sp.lfo2Amount * lfo2[(size_t) k][(size_t) lane] * 200.0f;
                // engineFrequency holds one voice at a time; the engine call below consumes it
                // before the next lane overwrites it.
                engineFrequency[(size_t) k] = frequency[(size_t) k][(size_t) lane]
                                            * v.pitchRatio1.of ((plan.bendCents + c1) / 1200.0);
            }
        }

        if (! subtractive)
        {
            // The engine renders all n samples in one call; the results become this lane's column
            // of voiceSource.
            std::array<float, maxRun> x;
            switch (engine)
            {
                case 1:  v.fm.process (engineFrequency.data(), nullptr, x.data(), n); break;
                case 2:  v.karplusStrong.process (engineFrequency.data(), x.data(), n); break;
                case 3:  v.granular.process (engineFrequency.data(), x.data(), n); break;
                default: v.additive.process (engineFrequency.data(), x.data(), n); break;
            }

            for (int k = 0; k < n; ++k)
                voiceSource[(size_t) k][(size_t) lane] = x[(size_t) k];
        }
    }

    // Unused lanes repeat the last voice's values; their results are thrown away.
    for (int lane = count; lane < width; ++lane)
        for (auto* a : { &frequency, &lfo1, &lfo2, &filterEnvelope, &ampEnvelope, &pitchCents, &drift1, &drift2, &noise, &keyTrack,
                         &voiceSource })
            for (int k = 0; k < n; ++k)
                (*a)[(size_t) k][(size_t) lane] = (*a)[(size_t) k][(size_t) count - 1];

    // The run's constants, per lane.
    const auto planLane = [&] (float RunPlan::* field)
    {
        // Reads one float field of each lane's plan into a vector.
        alignas (16) float v[4];
        for (int lane = 0; lane < width; ++lane)
            v[lane] = plans[(size_t) lane].*field;
        return F4::load (v);
    };
    const F4 lfo1Amount = planLane (&RunPlan::lfo1Amount);
    const F4 bendCents = planLane (&RunPlan::bendCents);
    const F4 nyquistLimit = planLane (&RunPlan::nyquistLimit);
    const F4 filterLimit = planLane (&RunPlan::filterLimit);
    const F4 envelopeSemitones = planLane (&RunPlan::envelopeSemitones);
    const F4 pressureSemitones = planLane (&RunPlan::pressureSemitones);
    const F4 timbreSemitones = planLane (&RunPlan::timbreSemitones);
    const F4 velocityGain = planLane (&RunPlan::velocityGain);
    const RunPlan& plan = plans[0];   // the switches are common

    const int lfo1Dest = sp.lfo1Dest, lfo2Dest = sp.lfo2Dest;
    const F4 lfo2Amount (sp.lfo2Amount);
    const F4 cents1Base ((sp.osc1Cents + 0.0f) + 0.0f), cents2Base ((sp.osc2Cents + 0.0f) + 0.0f);
    // The mix levels, sub level and oscillator parameters come from the first voice's sp, equal
    // across lanes by canShare.
    const F4 m1 (clampf (sp.mixOsc1 - 0.0f, 0.0f, 1.0f)), m2 (clampf (sp.mixOsc2 + 0.0f, 0.0f, 1.0f));
    const F4 subLevel (sp.subOn ? clampf (sp.subLevel + 0.0f, 0.0f, 1.0f) : 0.0f);
    const F4 noiseGain (noiseLevel);
    const F4 ringGain (sp.ringMix);
    const F4 keyTrackAmount (sp.keyTrack), cutoffBase (sp.cutoff);
    const F4 resonance (sp.resonance + 0.0f);
    const F4 foldThreshold (plan.foldThreshold);
    const D4 subDivisor (plan.subDivisor), sampleRate (first.sampleRate);
    const D4 piOverSampleRate (first.filter.piOverSampleRate);
    const int filterType = first.filter.getType();
    const int driveType = first.drive.getType();

    OscillatorLanes<D4> o1, o2;
    if (subtractive)
    {
        // Wavetable positions are clamped to 0..1 and stored back to every voice at the end.
        o1.load (voices, count, &SynthVoice::osc1, clampf (sp.osc1WtPos + 0.0f, 0.0f, 1.0f));
        o2.load (voices, count, &SynthVoice::osc2, clampf (sp.osc2WtPos + 0.0f, 0.0f, 1.0f));
    }

    // The states carried from sample to sample.
    D4 subPhase = gather<D4> (voices, count, [] (const SynthVoice& v) { return v.subPhase; });
    // The pitch ratio caches are carried in from the voices, so exp2 runs only where the exponent
    // moves, and are stored back at the end.
    D4 exponent1 = gather<D4> (voices, count, [] (const SynthVoice& v) { return v.pitchRatio1.lastExponent; });
    D4 exponent2 = gather<D4> (voices, count, [] (const SynthVoice& v) { return v.pitchRatio2.lastExponent; });
    F4 ratio1 = gather (voices, count, [] (const SynthVoice& v) { return v.pitchRatio1.value; });
    F4 ratio2 = gather (voices, count, [] (const SynthVoice& v) { return v.pitchRatio2.value; });
    F4 lastCutoff = gather (voices, count, [] (const SynthVoice& v) {
        // Invalid coefficients read as NaN, which compares unequal to any cutoff, so g is
        // recomputed on the first sample.
        return v.filter.coefficientsValid ? v.filter.cutoff : std::numeric_limits<float>::quiet_NaN(); });
    F4 g = gather (voices, count, [] (const SynthVoice& v) { return v.filter.g; });
    F4 cutoffMoved (0.0f);
    F4 s1 = gather (voices, count, [] (const SynthVoice& v) { return v.filter.svf1s1; });
    F4 s2 = gather (voices, count, [] (const SynthVoice& v) { return v.filter.svf1s2; });
    F4 t1 = gather (voices, count, [] (const SynthVoice& v) { return v.filter.svf2s1; });
    F4 t2 = gather (voices, count, [] (const SynthVoice& v) { return v.filter.svf2s2; });
    F4 toneState = gather (voices, count, [] (const SynthVoice& v) { return v.drive.toneState; });
    const F4 inputGain = gather (voices, count, [] (const SynthVoice& v) { return v.drive.inputGain; });
    const F4 outputGain = gather (voices, count, [] (const SynthVoice& v) { return v.drive.outputGain; });
    const F4 toneSmoothing = gather (voices, count, [] (const SynthVoice& v) { return v.drive.toneSmoothing; });
    const F4 highGain = gather (voices, count, [] (const SynthVoice& v) { return v.drive.highGain; });
    const F4 lowGain = gather (voices, count, [] (const SynthVoice& v) { return v.drive.lowGain; });
    const F4 tubeBias (drive_detail::tubeBias), tubeOffset (drive_detail::tubeOffset);


    // One trapezoidal state-variable step (as the filter's own) on a lane pair of states.
    const auto svfStep = [] (F4 x, F4 gain, F4 k, F4& b, F4& l, F4& highOut) noexcept
    {
        // One trapezoidal SVF step: hp from input and states, then each state moves by twice its
        // gain step (b + 2g hp, l + 2g bp) and is flushed by sanitized; it returns lowpass and
        // bandpass, with the highpass through highOut.
        const F4 hp = (x - (k + gain) * b - l) / (F4 (1.0f) + k * gain + gain * gain);
        const F4 bp = gain * hp + b;
        b = sanitized (bp + gain * hp);
        const F4 lp = gain * bp + l;
        l = sanitized (lp + gain * bp);
        highOut = hp;
        return std::pair<F4, F4> { lp, bp };
    };

    // Stage by stage over the run (each loop keeps few values live); the arrays between them are
    // the voices' signals at each sample.
    const auto at = [] (std::array<Lane, maxRun>& a, int k) { return a[(size_t) k].data(); };

    for (int k = 0; k < n; ++k)
    {
        // The pitch envelope's cents are added to both oscillators.
        const F4 pitchEnvCents = F4::load (at (pitchCents, k));
        F4 c1 = cents1Base + pitchEnvCents;
        F4 c2 = cents2Base + pitchEnvCents;
        F4 cutoffMod (0.0f), widthMod (0.0f);
        // Destination 1 adds 200 cents per unit, 2 adds octaves to the cutoff through cutoffShift,
        // and 3 adds 0.4 per unit to the pulse widths.
        const auto applyLfo = [&] (int dest, F4 amount, F4 value)
        {
            if (dest == 1)      c1 = c1 + amount * value * F4 (200.0f);
            else if (dest == 2) cutoffMod = cutoffMod + amount * value;
            else if (dest == 3) widthMod = widthMod + amount * value * F4 (0.4f);
        };
        applyLfo (lfo1Dest, lfo1Amount, F4::load (at (lfo1, k)));
        applyLfo (lfo2Dest, lfo2Amount, F4::load (at (lfo2, k)));
        cutoffMod.store (at (cutoffShift, k));

        if (subtractive)
        {
            // 2^(cents / 1200), worked out again only where the exponent moved.
            const D4 e1 = D4::from (bendCents + c1) / D4 (1200.0);
            // A move on any lane recomputes all four lanes' ratios.
            if (any (e1 != exponent1))
            {
                ratio1 = toFloat (exp2 (e1));
                exponent1 = e1;
            }
            const D4 e2 = D4::from (bendCents + c2) / D4 (1200.0);
            if (any (e2 != exponent2))
            {
                ratio2 = toFloat (exp2 (e2));
                exponent2 = e2;
            }

            const F4 currentFrequency = F4::load (at (frequency, k));
            const F4 f1 = currentFrequency * ratio1;
            const F4 f2 = currentFrequency * ratio2;
            // Frequencies are held within 0.01 Hz and the lane's nyquistLimit.
            select (f1 < F4 (0.01f), F4 (0.01f), min (f1, nyquistLimit)).store (at (oscFrequency1, k));
            select (f2 < F4 (0.01f), F4 (0.01f), min (f2, nyquistLimit)).store (at (oscFrequency2, k));
            // Pulse widths stay within 0.05..0.95.
            clamp (F4 (sp.osc1Pw) + widthMod, F4 (0.05f), F4 (0.95f)).store (at (oscWidth1, k));
            clamp (F4 (sp.osc2Pw) + widthMod, F4 (0.05f), F4 (0.95f)).store (at (oscWidth2, k));

            // The sub square runs at f1 / subDivisor: a divisor of 2 puts it an octave below; the
            // floor wrap runs only when some lane reaches 1 and handles steps of any size.
            subPhase = subPhase + D4::from (f1) / subDivisor / sampleRate;
            if (any (subPhase >= D4 (1.0)))
                subPhase = eachLane (subPhase, [] (double p) { return p >= 1.0 ? p - std::floor (p) : p; });
            select (toFloatMask (subPhase < D4 (0.5)), F4 (1.0f), F4 (-1.0f)).store (at (subOutput, k));
        }
    }

    if (subtractive)
    {
        // Each oscillator runs over the whole run before the next, keeping its copies' states in
        // registers.
        for (auto [state, frequencies, widths, drifts, outputs] :
             { std::tuple { &o1, &oscFrequency1, &oscWidth1, &drift1, &oscOutput1 },
               std::tuple { &o2, &oscFrequency2, &oscWidth2, &drift2, &oscOutput2 } })
        {
            auto& osc = *state;
            for (int k = 0; k < n; ++k)
                osc.template process<wide> (F4::load (at (*frequencies, k)), F4::load (at (*widths, k)), F4::load (at (*drifts, k)))
                    .store (at (*outputs, k));
        }

        for (int k = 0; k < n; ++k)
        {
            const F4 osc1Out = F4::load (at (oscOutput1, k));
            const F4 osc2Out = F4::load (at (oscOutput2, k));
            // Ring modulation is osc1 x osc2 x ringMix x 2, and only when the plan turns it on.
            const F4 ring = plan.ringOn ? osc2Out * osc1Out * ringGain * F4 (2.0f) : F4 (0.0f);
            const F4 noiseOut = noiseLevel > 0.0f ? F4::load (at (noise, k)) * noiseGain : F4 (0.0f);
            (osc2Out * m2 + osc1Out * m1 + ring + F4::load (at (subOutput, k)) * subLevel + noiseOut).store (at (voiceSource, k));
        }
    }

    // The cutoff: key tracking, envelope, pressure and timbre in semitones, the LFO in octaves.
    F4 cutoff, damping;
    F4 lastCutoffExponent (std::numeric_limits<float>::quiet_NaN()), cutoffPower;
    for (int k = 0; k < n; ++k)
    {
        // Key tracking 24 semitones at amount 0.5 gives 12 semitones, an exponent of 1 that
        // doubles cutoffBase; the LFO shift counts double, so 0.5 adds one octave.
        const F4 semitones = F4::load (at (keyTrack, k)) * keyTrackAmount + envelopeSemitones * F4::load (at (filterEnvelope, k))
                           + pressureSemitones + timbreSemitones;
        const F4 cutoffExponent = semitones / F4 (12.0f) + F4 (2.0f) * F4::load (at (cutoffShift, k)) + F4 (0.0f);
        // lastCutoffExponent starts as NaN, so the first sample always computes cutoffPower.
        if (any (cutoffExponent != lastCutoffExponent))   // 2^x again only where x moved
        {
            cutoffPower = toFloat (exp2 (D4::from (cutoffExponent)));
            lastCutoffExponent = cutoffExponent;
        }
        const F4 rawCutoff = cutoffPower * cutoffBase;
        // The cutoff is held within 20 Hz and filterLimit; r is the unclamped cutoff over
        // nyquistLimit and lowers the damping toward the top: r = 1 halves the resonance, capped
        // at 0.98.
        cutoff = max (F4 (20.0f), min (rawCutoff, filterLimit));
        const F4 r = clamp (rawCutoff / nyquistLimit, F4 (0.0f), F4 (1.0f));
        damping = clamp ((F4 (1.0f) - F4 (0.5f) * r * r) * resonance, F4 (0.0f), F4 (0.98f));

        const F4 moved = cutoff != lastCutoff;
        if (any (moved))
        {
            // g = tan(pi x cutoff / sample rate): 1 kHz at 48 kHz gives about 0.0655. cutoffMoved
            // collects the lanes whose cutoff ever moved, for the pole flag below.
            g = tan<D4> (toFloat (D4::from (cutoff) * piOverSampleRate));
            lastCutoff = cutoff;
            cutoffMoved = cutoffMoved | moved;
        }

        // The damping term written next is 2 x max(damping, 0.02), since 0.5 x 2 x damping is the
        // damping itself: damping 0 gives 0.04.
        g.store (at (filterGain, k));
        (F4 (2.0f) * max (F4 (0.5f) * (F4 (2.0f) * damping), F4 (0.02f))).store (at (filterDamping, k));
    }

    // The filter.
    for (int k = 0; k < n; ++k)
    {
        const F4 gain = F4::load (at (filterGain, k));
        const F4 kDamping = F4::load (at (filterDamping, k));
        // The source enters the filter at half level.
        const F4 input = F4 (0.5f) * F4::load (at (voiceSource, k));
        F4 y, high;

        // lp24 cascades two stages, the second on the t1 and t2 states; the other types use one
        // stage, with notch as lowpass plus highpass.
        if (filterType == SvfFilter::lp24)
        {
            const auto firstStage = svfStep (input, gain, kDamping, s1, s2, high);
            y = svfStep (firstStage.first, gain, kDamping, t1, t2, high).first;
        }
        else
        {
            const auto [lp, bp] = svfStep (input, gain, kDamping, s1, s2, high);
            switch (filterType)
            {
                case SvfFilter::bandPass:   y = bp; break;
                case SvfFilter::highPass:   y = high; break;
                case SvfFilter::notch:      y = lp + high; break;
                default:                    y = lp; break;
            }
        }

        y.store (at (filtered, k));
    }

    // Fold, amplitude, drive and output.
    for (int k = 0; k < n; ++k)
    {
        F4 y = F4::load (at (filtered, k));

        // Each pass reflects values beyond the threshold back inside: threshold 0.5 takes 0.7 to
        // 0.3, and 1.8 to 0.8 on the first pass and 0.2 on the second.
        if (plan.foldOn)
        {
            for (int i = 0; i < plan.folds; ++i)
            {
                const F4 sign = select (y >= F4 (0.0f), F4 (1.0f), F4 (-1.0f));
                const F4 folded = sign * abs (F4 (2.0f) * foldThreshold - abs (y));
                y = select (abs (y) > foldThreshold, folded, y);
            }
        }

        // Velocity gain, amplitude envelope and the drive's input gain scale the folded signal.
        const F4 z = velocityGain * (y * F4::load (at (ampEnvelope, k))) * inputGain;
        F4 shaped;
        switch (driveType)
        {
            // Tube is tanh with a bias less a fixed offset, transistor is z / sqrt(z² + 1) (z = 1
            // gives 0.707), and any other type is plain tanh.
            case DriveStage::tube:          shaped = tanh<D4> (z + tubeBias) - tubeOffset; break;
            case DriveStage::transistor:    shaped = z / sqrt (z * z + F4 (1.0f)); break;
            default:                        shaped = tanh<D4> (z); break;
        }

        // A one-pole lowpass splits the shaped signal; highGain weights what lies above it and
        // lowGain the lowpass itself.
        toneState = sanitized (toneState + toneSmoothing * (shaped - toneState));
        const F4 driven = highGain * (shaped - toneState) + lowGain * toneState;
        (driven * outputGain * F4 (minus10dB)).store (at (filtered, k));
    }

    // The sample-major array is copied out per voice, only for the count real lanes.
    for (int lane = 0; lane < count; ++lane)
        for (int k = 0; k < n; ++k)
            out[lane][k] = filtered[(size_t) k][(size_t) lane];

    // The last sample's clamped frequencies and widths go back to the oscillators.
    const F4 f1Clamped = subtractive ? F4::load (at (oscFrequency1, n - 1)) : F4();
    const F4 f2Clamped = subtractive ? F4::load (at (oscFrequency2, n - 1)) : F4();
    const F4 width1 = subtractive ? F4::load (at (oscWidth1, n - 1)) : F4();
    const F4 width2 = subtractive ? F4::load (at (oscWidth2, n - 1)) : F4();

    // The states back into the voices.
    if (subtractive)
    {
        o1.storeTo (voices, count, &SynthVoice::osc1, f1Clamped, width1);
        o2.storeTo (voices, count, &SynthVoice::osc2, f2Clamped, width2);
    }

    alignas (16) double sub[4], ex1[4], ex2[4];
    subPhase.store (sub);
    exponent1.store (ex1);
    exponent2.store (ex2);

    for (int lane = 0; lane < count; ++lane)
    {
        auto& v = *voices[lane];
        if (subtractive)
        {
            v.subPhase = sub[lane];
            v.pitchRatio1.lastExponent = ex1[lane];
            v.pitchRatio1.value = ratio1[lane];
            v.pitchRatio2.lastExponent = ex2[lane];
            v.pitchRatio2.value = ratio2[lane];
            // The clamped positions match what load set on the first voice.
            v.osc1.wavetablePosition = clampf (sp.osc1WtPos + 0.0f, 0.0f, 1.0f);
            v.osc2.wavetablePosition = clampf (sp.osc2WtPos + 0.0f, 0.0f, 1.0f);
        }

        auto& filter = v.filter;
        filter.cutoff = cutoff[lane];
        filter.g = g[lane];
        // The coefficients now match the stored cutoff; the pole flag is cleared only for lanes
        // whose cutoff moved.
        filter.coefficientsValid = true;
        if (bits (cutoffMoved) & (1 << lane))
            filter.poleValid = false;
        // resonance holds the damping d, and the derived terms follow from it: d = 0.5 gives twoD
        // 1.0, steiner 1.9 and diode 2.1.
        const float d = damping[lane];
        filter.resonance = d;
        filter.twoD = 2.0f * d;
        filter.steinerFeedback = 3.8f * d;
        filter.diodeFeedback = 4.2f * d;
        filter.svf1s1 = s1[lane];
        filter.svf1s2 = s2[lane];
        filter.svf2s1 = t1[lane];
        filter.svf2s2 = t2[lane];

        // The drive's tone state carries into the voice's next sample.
        v.drive.toneState = toneState[lane];
    }
#endif
}
