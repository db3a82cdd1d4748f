#pragma once

#include "parameters/ParameterPointers.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <vector>

/**
    The ten synthesised source recordings the grains read: two seconds each at one sample rate.
    They are identical for every voice, so one read-only set per sample rate is shared by all
    engines of the process.
*/
struct GranularSourceTables
{
    static constexpr int numSources = 10;

    double sampleRate = 0.0;
    std::array<std::vector<float>, numSources> sources;

    /** Synthesises a set for the rate (allocates; never call it on the audio thread). */
    static std::shared_ptr<const GranularSourceTables> build (double sampleRate);

    /** The process-wide shared set for the rate, built on first request and kept while some engine
        holds it. Takes a lock and may allocate: for prepare only. */
    static std::shared_ptr<const GranularSourceTables> forSampleRate (double sampleRate);
};

/**
    The "Granular" engine of a voice: up to sixteen grains over one of the ten source tables, with
    position jitter, pitch spread, three window shapes, reverse playback and a texture control that
    trades density against grain length.

    The voice drives it like this:
      - prepare (sampleRate) while processing is stopped (fetches the shared tables); reset() for the
        DSP reset;
      - updateParameters (table) once per block;
      - every sample: setFrequency (f1), then process() when "Granular" is the selected engine; or,
        for a run of samples between events, process (f1 of each sample, out, n), which gives the same;
      - noteOn() at a retriggering note-on (gate on, spawning restarts), noteOff() when the last key
        goes up (gate off: no new grains, sounding grains finish their windows).
*/
class GranularEngine
{
public:
    static constexpr int maxGrains = 16;
    enum EnvelopeShape { hann = 0, tukey = 1, triangle = 2 };

    /** Takes the shared source tables for the rate; grains inactive, accumulator 0, gate off. */
    void prepare (double newSampleRate);

    /** Every grain inactive, spawn accumulator 0, gate off. Tables and sample rate stay. */
    void reset() noexcept;

    /** Once per block: source, position, jitter, size, density, pitch spread, envelope shape,
        reverse and texture. A slot that is not bound keeps the value it had. */
    void updateParameters (const ParameterPointers& table) noexcept;

    /** Every sample, the voice's main frequency in Hz (playback rate is relative to 220 Hz). */
    void setFrequency (float f1) noexcept { frequency = f1; }

    void noteOn() noexcept;
    void noteOff() noexcept { gate = false; }

    /** One engine sample; 0 before the first prepare. */
    float process() noexcept;

    /** numSamples engine samples, sample i at frequencies[i] Hz: the same as setFrequency and
        process() for each in turn (the last frequency stays set). */
    void process (const float* frequencies, float* out, int numSamples) noexcept;

    void setRandomSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

    //==============================================================================
    int getActiveGrainCount() const noexcept;
    /** True when no grain sounds and none will spawn (the gate is off). */
    bool isIdle() const noexcept { return grainsInUse == 0 && ! gate; }
    bool isGateOn() const noexcept { return gate; }
    const GranularSourceTables* getSourceTables() const noexcept { return tables.get(); }

    /** A read position wrapped into [0, length), whatever its sign. */
    static float wrapReadPosition (float r, float length) noexcept;

    /** The grain window of a shape at envelope phase e (clamped to 0..1). */
    static float window (int shape, float e) noexcept;

private:
    struct Grain
    {
        bool active = false;
        const float* samples = nullptr;   // the source table it reads, of `length` samples
        int length = 0;
        float position = 0.0f;
        float rate = 1.0f;
        float envelopePhase = 0.0f;
        float envelopeIncrement = 0.0f;
    };

    /** The windowed sum of the active grains, each advanced by a sample. */
    template <int shape, bool reversed>
    float sumOfGrains() noexcept;

    /** One sample: spawning, then the grains' sum scaled for the output curve (its argument). */
    template <int shape, bool reversed>
    float nextSample() noexcept;

    /** The sample loop for one window shape and direction. */
    template <int shape, bool reversed>
    void render (const float* frequencies, float* out, int numSamples) noexcept;

    using Render = void (GranularEngine::*) (const float*, float*, int) noexcept;
    Render renderForSettings() const noexcept;

    void spawnGrain() noexcept;
    /** Advances the spawn accumulator by a sample (with the gate on), spawning each grain due. */
    void spawnDueGrains() noexcept;
    void updateSpawnIncrement() noexcept;

    float sampleRate = 48000.0f;
    std::shared_ptr<const GranularSourceTables> tables;
    int source = 0;
    float position = 0.0f;
    float positionJitter = 0.05f;
    float grainSize = 80.0f;
    float density = 20.0f;
    float pitchSpread = 0.0f;
    int envelopeShape = hann;
    bool reverse = false;
    bool gate = false;
    float frequency = 220.0f;
    float texture = 0.5f;
    std::array<Grain, maxGrains> grains {};
    int grainsInUse = 0;                        // one past the highest active grain
    float spawnAccumulator = 0.0f;
    float spawnIncrement = 20.0f / 48000.0f;    // grains per sample at the present density and texture
    float spawnDensity = 20.0f, spawnTexture = 0.5f;   // the density and texture it was worked out for
    juce::Random random;
};
