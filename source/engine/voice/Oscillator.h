#pragma once

#include "WavetableBank.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

/**
    One tone generator of the Subtractive engine: polyBLEP saw, pulse and triangle, or a read of
    the wavetable bank; a stack of 1 to 7 detuned unison copies; and a slow random pitch drift
    shared by the copies.

    The owning voice writes the public settings directly: wave, widths, unison, detune and the
    wavetable settings once per block, frequency, pulse width and wavetable position every sample.
    One call of process() yields one mono sample. No allocation and no lock on the sample path;
    the wavetable bank is bound (and, the first time in the process, built) by the constructor.
*/
class Oscillator
{
public:
    enum Wave { saw = 0, pulse = 1, triangle = 2, wavetable = 3 };

    static constexpr int maxUnison = 7;

    /** Seeds the drift generator from the clock. */
    Oscillator();

    /** Seeds the drift generator with a fixed value (tests, reproducible renders). */
    explicit Oscillator (juce::int64 driftSeed);

    /** Restarts the drift generator's sequence from a fixed seed. */
    void setSeed (juce::int64 driftSeed) noexcept { random.seed = driftSeed; }

    /** Sets the sample rate and restarts phases and states (see reset). */
    void prepare (double newSampleRate) noexcept;

    /** Copy i restarts at phase 0.01 * i; triangle and drift states return to 0. Settings stay. */
    void reset() noexcept;

    /** Advances every unison copy by one sample and returns their mix divided by sqrt(count). */
    float process() noexcept;

    /** The drift's random walk by one sample (process() does this first). */
    void advanceDrift() noexcept
    {
        if (driftAmount > 0.0f)
        {
            const auto u = random.nextFloat();
            const auto next = (driftState + (2.0f * u - 1.0f) * 0.002f) * 0.9995f;
            driftState = next < -1.0f ? -1.0f : (1.0f < next ? 1.0f : next);
        }
    }

    /** Brings a phase that left 0..1 (only possible with an out-of-range frequency) back into it. */
    static double repairPhase (double p) noexcept;

    /** The polyBLEP residual at phase t for a phase increment dt. */
    static float polyBlep (double t, double dt) noexcept;

    /** Band-limited pulse of the current pulse width at phase p. */
    float pulseSample (double p, double dt) const noexcept;

    /** One copy's wavetable sample at phase p for a copy frequency f (warp, symmetry, morph, mip). */
    float wavetableSample (double p, float f) const noexcept;

    /** The mip level read for frequency f at a sample rate. */
    static int mipLevelFor (float f, double rate) noexcept { return mipLevelAt (f, 0.45 * rate); }

    /** The mip level for frequency f: the whole octaves above 20 Hz, one more when the level's top
        harmonic would pass bandLimit (0.45 x the sample rate), at most 10. */
    static int mipLevelAt (float f, double bandLimit) noexcept
    {
        if (! (f > 20.0f))
            return 0;

        // floor(log2(f / 20)) is the float's exponent, except just below a power of two, where the
        // rounded logarithm can already reach the next integer and decides.
        const auto x = f / 20.0f;
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        const auto exponent = (int) (bits >> 23) - 127;
        int m;

        if ((bits & 0x7fffffu) < 0x7fff00u)
        {
            m = exponent >= 10 ? 10 : exponent;
        }
        else
        {
            const auto octaves = std::log2 (x);
            m = octaves >= 10.0f ? 10 : (int) octaves;
        }

        // 2^(m + 1) f is exact in double, as in the product it stands for
        static constexpr double twiceTwoToThe[] = { 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048 };

        if (twiceTwoToThe[m] * (double) f > bandLimit)
            m = std::min (m + 1, 10);

        return m;
    }


    //==============================================================================
    double sampleRate = 48000.0;
    std::array<double, maxUnison> phase {};          // 0 <= phase < 1 per copy
    std::array<float, maxUnison> triangleState {};   // leaky integrator per copy
    float frequency = 110.0f;                        // Hz
    float pulseWidth = 0.5f;                         // duty cycle of "Pulse" and "Triangle"
    int wave = saw;                                  // any value outside 0..3 renders silence
    int unisonCount = 1;                             // 1..7 (clamped when read)
    float detune = 0.0f;                             // cents from the centre to each outermost copy
    int wavetableIndex = 0;                          // 0..11
    float wavetablePosition = 0.0f;                  // 0..1 across the four frames
    float warp = 0.5f;                               // 0.5 is neutral
    float symmetry = 0.5f;                           // 0.5 is neutral
    float driftAmount = 0.0f;                        // 0..1, up to +-15 cents
    float driftState = 0.0f;                         // random walk in -1..1

private:
    friend class VoiceLanes;   // runs the copies of four voices' oscillators at once

    /** What one sample's wavetable reads share across the unison copies: the two frames of the
        current table and position, the blend between them, and the warp and symmetry settings. */
    struct WavetableRead
    {
        const float* frameA;      // mip level 0 of each frame; level m follows at m * tableSize
        const float* frameB;
        float blend;
        bool warpOn, symmetryOn;
        double warpDepth;         // (warp - 0.5) * 0.8
        double centre;            // symmetry clamped to 0.05..0.95
        double bandLimit;         // 0.45 x the sample rate

        float sample (double p, float f) const noexcept;
        float sampleAtLevel (double p, int mip) const noexcept;
        /** sampleAtLevel with the warp and symmetry switches known in advance. */
        template <bool warped, bool skewed> float shapedSample (double p, int mip) const noexcept;
    };

    WavetableRead prepareWavetableRead() const noexcept;

    /** Every copy's sample of one wave (or silence for waveShape -1), summed and scaled; phases advanced. */
    template <int waveShape, bool warped = false, bool skewed = false> float renderCopies (double base, int n) noexcept;

    /** prepareWavetableRead() for the current settings, worked out again only when one of them moved. */
    const WavetableRead& currentWavetableRead() noexcept;

    WavetableRead cachedRead {};
    int cachedTable = std::numeric_limits<int>::min();   // no table index: the first read sets up
    float cachedPosition = 0.0f, cachedWarp = 0.0f, cachedSymmetry = 0.0f;
    double cachedRate = 0.0;
    void updateDetuneRatios (int count) noexcept;

    /** juce::Random's generator and its nextFloat(), inline on the sample path: the same numbers
        from the same seed, without a call per sample. */
    struct DriftRandom
    {
        juce::int64 seed = 1;

        float nextFloat() noexcept
        {
            seed = (juce::int64) ((((juce::uint64) seed) * 0x5deece66dULL + 11) & 0xffffffffffffULL);
            const auto result = static_cast<float> (static_cast<juce::uint32> (seed >> 16))
                              / (static_cast<float> (std::numeric_limits<juce::uint32>::max()) + 1.0f);
            return result == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : result;
        }
    };

    DriftRandom random;
    const WavetableBank* bank;

    // 2^(offset * detune / 1200) per copy, recomputed only when the count or the detune changes.
    std::array<double, maxUnison> detuneRatio {};
    int ratioCount = 0;
    float ratioDetune = 0.0f;
};
