/*
 * Builds, shares and plays the granular engine's sources. prepare fetches one table set per sample
 * rate from a locked cache of weak pointers, so every engine at that rate shares a single set.
 * updateParameters clamps the block's settings and recomputes the spawn increment only when
 * density or texture moved. A spawn accumulator decides when spawnGrain claims a free slot, and
 * grainsInUse bounds every grain loop. The per-sample process picks a template for window shape
 * and direction; the block process picks the matching render, which cuts the run into stretches
 * between spawns and adds grain by grain. Both scale the sum by 0.45 and then apply tanh (x) /
 * 0.9.
 */
#include "GranularEngine.h"

#include "engine/FastMath.h"
#include "parameters/ChoiceLists.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace
{
/** The grain window of a shape at envelope phase e (clamped to 0..1). */
inline float windowAt (int shape, float e) noexcept
{
    constexpr float pi = juce::MathConstants<float>::pi;
    // The clamp means a phase at or past 1 reads the window's end value, which is 0 for all three
    // shapes.
    e = juce::jlimit (0.0f, 1.0f, e);

    switch (shape)
    {
        case GranularEngine::tukey:
            // Tukey: cosine ramps over the first and last quarter and a flat 1 between them; e = 0
            // gives (cos (-pi) + 1) / 2 = 0, and e = 0.25 gives 1.
            if (e < 0.25f)
                return (fastmath::cos ((4.0f * e - 1.0f) * pi) + 1.0f) * 0.5f;
            if (e > 0.75f)
                return (fastmath::cos ((4.0f * (e - 1.0f) + 1.0f) * pi) + 1.0f) * 0.5f;
            return 1.0f;

        case GranularEngine::triangle:
            return 1.0f - std::abs (2.0f * e - 1.0f);

        default:
            // Hann, also used for any shape value other than tukey and triangle.
            return (1.0f - fastmath::cos (2.0f * pi * e)) * 0.5f;
    }
}
} // namespace

//==============================================================================
std::shared_ptr<const GranularSourceTables> GranularSourceTables::build (double rate)
{
    auto set = std::make_shared<GranularSourceTables>();
    set->sampleRate = rate;

    const float sr = (float) rate;
    // Two seconds of samples per table; at 48000 Hz that is 96000.
    const int length = (int) (2.0f * sr);
    juce::Random random (12345);   // fixed seed: every build gives the same "Noise Tone" and "Wind"
    float wind = 0.0f;

    for (int i = 0; i < numSources; ++i)
    {
        auto& table = set->sources[(size_t) i];
        // At least one element, so a rate too small for a single sample still leaves a zero-filled
        // table.
        table.resize ((size_t) std::max (length, 1));

        // Angular frequency of 110 Hz raised by i semitones; i = 2 gives about 123.47 Hz.
        const double v = juce::MathConstants<double>::twoPi * 110.0 * std::pow (2.0, i / 12.0);

        for (int j = 0; j < length; ++j)
        {
            const double t = j / (double) sr;
            const double vt = v * t;
            double x = 0.0;

            switch (i)
            {
                case 0: x = 0.6 * std::sin (vt) + 0.3 * std::sin (2.01 * vt) + 0.15 * std::sin (3.02 * vt); break;
                case 1: x = std::sin (vt) * std::exp (-2.0 * t) + 0.3 * std::sin (2.76 * vt) * std::exp (-2.5 * t); break;
                // The draws come from the single seeded generator in source order, so this noise
                // and the wind below always come out the same.
                case 2: x = 0.5 * std::sin (vt) + 0.3 * (2.0 * random.nextFloat() - 1.0); break;
                case 3: x = 0.4 * std::sin (vt) + 0.3 * std::sin (5026.5483 * t) + 0.2 * std::sin (7539.8228 * t); break;
                case 4: x = 0.4 * std::sin (2.83 * vt) + 0.5 * std::sin (1.17 * vt) + 0.3 * std::sin (4.41 * vt); break;
                case 5: x = std::sin (vt) * std::exp (-t); break;
                case 6:
                    // One-pole smoothing of white noise with coefficient 0.05.
                    wind += ((2.0f * random.nextFloat() - 1.0f) * 0.4f - wind) * 0.05f;
                    x = wind;
                    break;
                case 7: x = 0.35 * std::sin (vt) + 0.5 * std::sin (0.5 * vt) + 0.25 * std::sin (1.5 * vt); break;
                case 8: x = 0.45 * std::sin (vt) + 0.35 * std::sin (4398.23 * t) + 0.3 * std::sin (9424.778 * t)
                            + 0.18 * std::sin (15707.964 * t); break;
                default: x = (0.35 * std::sin (2.41 * vt) + 0.4 * std::sin (vt) + 0.3 * std::sin (4.18 * vt)
                              + 0.2 * std::sin (7.32 * vt)) * std::exp (-0.3 * t); break;
            }

            table[(size_t) j] = (float) x * 0.7f;
        }
    }

    return set;
}

std::shared_ptr<const GranularSourceTables> GranularSourceTables::forSampleRate (double rate)
{
    static std::mutex lock;
    static std::map<double, std::weak_ptr<const GranularSourceTables>> cache;

    const std::lock_guard<std::mutex> guard (lock);

    // operator[] inserts an empty weak pointer for a new rate, whose lock gives null.
    if (auto existing = cache[rate].lock())
        return existing;

    // Drops every expired entry, including an empty one just made for this rate; the assignment
    // below re-adds it.
    for (auto it = cache.begin(); it != cache.end();)
        it = it->second.expired() ? cache.erase (it) : std::next (it);

    auto made = build (rate);
    cache[rate] = made;
    return made;
}

//==============================================================================
void GranularEngine::prepare (double newSampleRate)
{
    // The sample rate has to be set before updateSpawnIncrement divides by it; reset runs last,
    // leaving the settings as they were.
    sampleRate = (float) newSampleRate;
    tables = GranularSourceTables::forSampleRate (newSampleRate);
    updateSpawnIncrement();
    reset();
}

void GranularEngine::reset() noexcept
{
    for (auto& g : grains)
        g.active = false;
    grainsInUse = 0;
    spawnAccumulator = 0.0f;
    gate = false;
}

// Each continuous setting is clamped to its range, e.g. grain size to 5..500 ms and density to
// 1..80 grains per second.
void GranularEngine::updateParameters (const ParameterPointers& table) noexcept
{
    if (table.grSource != nullptr)
        source = choiceIndex (readSlot (table.grSource), GranularSourceTables::numSources);
    position = juce::jlimit (0.0f, 1.0f, readSlot (table.grPosition, position));
    positionJitter = juce::jlimit (0.0f, 1.0f, readSlot (table.grPositionJitter, positionJitter));
    grainSize = juce::jlimit (5.0f, 500.0f, readSlot (table.grSize, grainSize));
    density = juce::jlimit (1.0f, 80.0f, readSlot (table.grDensity, density));
    pitchSpread = juce::jlimit (0.0f, 1200.0f, readSlot (table.grPitchSpread, pitchSpread));
    if (table.grEnvShape != nullptr)
        envelopeShape = choiceIndex (readSlot (table.grEnvShape), 3);
    if (table.grReverse != nullptr)
        reverse = readSlot (table.grReverse) > 0.5f;
    texture = juce::jlimit (0.0f, 1.0f, readSlot (table.grTexture, texture));

    // The spawn rate only follows these two (most blocks leave them as they were).
    if (density != spawnDensity || texture != spawnTexture)
        updateSpawnIncrement();
}

void GranularEngine::updateSpawnIncrement() noexcept
{
    // The texture trades density against grain length: away from its middle it scales the density.
    float d = density;
    // Texture 0.5 leaves density as is; texture 1 multiplies it by 2^1.2 (20 becomes about 45.9),
    // texture 0 by 2^-1.2 (about 8.7), then clamped to 1..80.
    if (std::abs (texture - 0.5f) >= 0.001f)
        d = juce::jlimit (1.0f, 80.0f, density * std::pow (2.0f, 2.4f * (texture - 0.5f)));

    // Grains per sample: 20 grains per second at 48000 Hz gives about 0.000417.
    spawnIncrement = d / sampleRate;
    spawnDensity = density;
    spawnTexture = texture;
}

void GranularEngine::noteOn() noexcept
{
    gate = true;
    // With the accumulator at 0, the first grain comes once the additions reach 1: 2400 samples at
    // 20 grains per second and 48000 Hz.
    spawnAccumulator = 0.0f;
}

int GranularEngine::getActiveGrainCount() const noexcept
{
    int n = 0;
    for (const auto& g : grains)
        n += g.active ? 1 : 0;
    return n;
}

// Examples with length 100: 250 gives 50, -30 gives 70, -350 goes through fmod to -50 and then 50;
// a NaN fails every comparison and comes out as 0.
float GranularEngine::wrapReadPosition (float r, float length) noexcept
{
    // Within one length of 0 the remainder is r itself; from one to four lengths up, subtracting
    // two lengths and then one gives it exactly (each difference is within a factor of two of the
    // length subtracted); elsewhere fmod, which is exact too.
    if (r >= length && r < 4.0f * length)
    {
        if (r >= 2.0f * length)
            r -= 2.0f * length;
        if (r >= length)
            r -= length;
    }
    else if (! (r > -length && r < length))
    {
        r = std::fmod (r, length);   // negative for a negative r
    }

    if (r < 0.0f)
        r += length;
    return r < length ? r : 0.0f;   // -tiny + length can round up to length
}

float GranularEngine::window (int shape, float e) noexcept
{
    return windowAt (shape, e);
}

void GranularEngine::spawnGrain() noexcept
{
    Grain* grain = nullptr;
    // The first free slot wins, so active grains cluster at low indices and grainsInUse stays
    // small.
    for (auto& g : grains)
        if (! g.active)
        {
            grain = &g;
            break;
        }

    if (grain == nullptr)
        return;   // all sixteen busy: this grain is dropped

    grainsInUse = std::max (grainsInUse, (int) (grain - grains.data()) + 1);

    const auto& table = tables->sources[(size_t) source];
    const float length = (float) table.size();
    const float u = random.nextFloat();
    const float u2 = random.nextFloat();

    grain->active = true;
    grain->samples = table.data();
    grain->length = (int) table.size();
    // The added length keeps the fmod argument non-negative; length 96000, position 0.5, jitter
    // 0.05 and u = 0 give 139200, wrapped to 43200.
    grain->position = std::fmod ((2.0f * u - 1.0f) * positionJitter * length + length * position + length, length);
    // 220 Hz plays the source at its recorded speed and 440 Hz at double; the spread adds up to
    // plus or minus pitchSpread cents, and the frequency is floored at 20 Hz.
    grain->rate = (float) std::pow (2.0, (2.0 * u2 - 1.0) * pitchSpread / 1200.0) * std::max (frequency, 20.0f) / 220.0f;

    float size = grainSize;
    // Texture moves size the opposite way to density: texture 1 turns 80 ms into about 34.8 ms.
    if (std::abs (texture - 0.5f) >= 0.001f)
        size = juce::jlimit (5.0f, 500.0f, size * std::pow (2.0f, -2.4f * (texture - 0.5f)));

    grain->envelopePhase = 0.0f;
    // One over the grain's length in samples, at least 4 samples; 80 ms at 48000 Hz gives 1/3840.
    grain->envelopeIncrement = 1.0f / std::max (size * 0.001f * sampleRate, 4.0f);
}

namespace
{
/** One sample of a grain: its windowed, interpolated source sample, then its read position and
    envelope phase advance. */
template <int shape, bool reversed>
inline float grainSample (const float* samples, int length, float& position, float rate, float& envelopePhase, float envelopeIncrement) noexcept
{
    const float w = windowAt (shape, envelopePhase);

    // Reversal mirrors the read index while position itself always grows by rate.
    const float start = reversed ? (float) length - 1.0f - position : position;
    // Adding one length keeps small negative starts in the wrap's fast path.
    const float r = GranularEngine::wrapReadPosition (start + (float) length, (float) length);
    const int i0 = (int) r;
    // At the last sample the interpolation partner wraps to sample 0, so reading crosses the loop
    // seam smoothly.
    const int i1 = i0 + 1 < length ? i0 + 1 : 0;
    const float f = r - (float) i0;
    const float sample = (1.0f - f) * samples[i0] + f * samples[i1];

    position += rate;
    envelopePhase += envelopeIncrement;
    return sample * w;
}
} // namespace

template <int shape, bool reversed>
inline float GranularEngine::sumOfGrains() noexcept
{
    float sum = 0.0f;
    int inUse = 0;

    for (int i = 0; i < grainsInUse; ++i)
    {
        auto& g = grains[(size_t) i];
        if (! g.active)
            continue;

        const float contribution = grainSample<shape, reversed> (g.samples, g.length, g.position, g.rate, g.envelopePhase, g.envelopeIncrement);
        // A grain whose window ends here still contributes this sample, then frees its slot.
        if (g.envelopePhase >= 1.0f)
            g.active = false;
        else
            inUse = i + 1;

        sum += contribution;
    }

    // Shrinks the bound to one past the highest grain still active.
    grainsInUse = inUse;
    return sum;
}

inline void GranularEngine::spawnDueGrains() noexcept
{
    if (gate)
    {
        spawnAccumulator += spawnIncrement;
        // The loop keeps the fractional remainder, so spawn timing carries over between samples.
        while (spawnAccumulator >= 1.0f)
        {
            spawnGrain();
            spawnAccumulator -= 1.0f;
        }
    }
}

template <int shape, bool reversed>
inline float GranularEngine::nextSample() noexcept
{
    spawnDueGrains();
    return 0.45f * sumOfGrains<shape, reversed>();
}

template <int shape, bool reversed>
void GranularEngine::render (const float* frequencies, float* out, int numSamples) noexcept
{
    // Between two spawns the grains only sound and end, each on its own: the run goes grain by grain
    // over each stretch, every grain adding into the samples' sums in the grains' order, so that each
    // sum is added up exactly as sample by sample.
    for (int from = 0; from < numSamples;)
    {
        frequency = frequencies[from];   // a grain spawned now takes its rate from it
        spawnDueGrains();

        // The stretch runs on up to the next sample that spawns.
        int to = from + 1;
        // Mirrors spawnDueGrains one sample ahead and stops before the sample whose addition would
        // reach 1, which then opens the next stretch; with increment 0.25 from 0, the stretch runs
        // three samples.
        while (to < numSamples && ! (gate && spawnAccumulator + spawnIncrement >= 1.0f))
        {
            if (gate)
                spawnAccumulator += spawnIncrement;
            ++to;
        }

        std::fill (out + from, out + to, 0.0f);
        int inUse = 0;

        for (int i = 0; i < grainsInUse; ++i)
        {
            auto& g = grains[(size_t) i];
            if (! g.active)
                continue;

            // Local copies for the inner loop, written back once the grain's share of the stretch
            // is done.
            float position = g.position, envelopePhase = g.envelopePhase;
            for (int s = from; s < to; ++s)
            {
                out[s] += grainSample<shape, reversed> (g.samples, g.length, position, g.rate, envelopePhase, g.envelopeIncrement);
                // Stops this grain after the sample that ends its window, as sumOfGrains does.
                if (envelopePhase >= 1.0f)
                {
                    g.active = false;
                    break;
                }
            }

            g.position = position;
            g.envelopePhase = envelopePhase;
            if (g.active)
                inUse = i + 1;
        }

        grainsInUse = inUse;

        for (int s = from; s < to; ++s)
            out[s] *= 0.45f;

        from = to;
    }

    // Leaves the last frequency set, as calling setFrequency sample by sample would.
    frequency = frequencies[numSamples - 1];

    // The output curve tanh (x) / 0.9 over the whole run.
    fastmath::tanhRun (out, out, numSamples);
    for (int i = 0; i < numSamples; ++i)
        out[i] /= 0.9f;
}

GranularEngine::Render GranularEngine::renderForSettings() const noexcept
{
    // The window shape and the direction hold for the block: one sample loop for each pair.
    static constexpr Render loops[3][2] = {
        { &GranularEngine::render<hann, false>, &GranularEngine::render<hann, true> },
        { &GranularEngine::render<tukey, false>, &GranularEngine::render<tukey, true> },
        { &GranularEngine::render<triangle, false>, &GranularEngine::render<triangle, true> },
    };

    // Any other shape index falls back to hann, as in the per-sample switch.
    const int shape = envelopeShape == tukey || envelopeShape == triangle ? envelopeShape : hann;
    return loops[shape][reverse ? 1 : 0];
}

float GranularEngine::process() noexcept
{
    // Before the first prepare there are no tables to read, so the engine is silent and spawns
    // nothing.
    if (tables == nullptr)
        return 0.0f;

    float x = 0.0f;
    switch (envelopeShape)
    {
        case tukey:    x = reverse ? nextSample<tukey, true>() : nextSample<tukey, false>(); break;
        case triangle: x = reverse ? nextSample<triangle, true>() : nextSample<triangle, false>(); break;
        default:       x = reverse ? nextSample<hann, true>() : nextSample<hann, false>(); break;
    }

    return fastmath::tanh (x) / 0.9f;
}

void GranularEngine::process (const float* frequencies, float* out, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    if (tables == nullptr)
    {
        std::fill (out, out + numSamples, 0.0f);
        // Even when silent, the last frequency is kept so a later spawn takes its rate from it.
        frequency = frequencies[numSamples - 1];
        return;
    }

    (this->*renderForSettings()) (frequencies, out, numSamples);
}
