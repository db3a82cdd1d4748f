#pragma once

#include "AdsrEnvelope.h"
#include "DriveStage.h"
#include "Lfo.h"
#include "ModulationMatrix.h"
#include "NoiseSource.h"
#include "Oscillator.h"
#include "SvfFilter.h"
#include "engine/engines/AdditiveEngine.h"
#include "engine/engines/FmOperators.h"
#include "engine/engines/GranularEngine.h"
#include "engine/engines/KarplusStrong.h"
#include "parameters/ParameterPointers.h"

#include "engine/FastMath.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdint>

/**
    One voice: two oscillators with sub and noise, or one of the four other engines, through the
    filter, wavefolder and drive, shaped by its envelopes, LFOs and modulation matrix.
    Parameters are copied from the pointer table once per block: host automation and the steps of
    the parameter ramp reach the voice at the next block. The 27 that the sample loop uses are read
    again when a learned MIDI controller moves a parameter inside the block, so a controller takes
    effect at the sample of its message.

    A voice rests (renders nothing, takes no per-block update) only once nothing in it would still
    change while it is silent: both envelopes idle, the glide arrived, the drive settled and the
    selected engine at rest (operator envelopes idle, no grain sounding, the string died away).
    On its next note it takes the parameters and moves its free-running LFOs on by the samples it
    rested, so it resumes where a voice rendered throughout would be.
*/
class SynthVoice
{
public:
    SynthVoice();
    ~SynthVoice();

    void prepare (double sampleRate);
    /** Returns the voice to silence (the processor's DSP reset): sample rate and tables stay. */
    void resetState();

    void noteOn (int note, float velocity, bool legato);
    void noteOff (int note);
    /** Releases everything and forgets the held keys. */
    void reset();
    /** Stops at once: envelopes idle at level 0, keys and pedal state cleared (controller 120). */
    void stopImmediately();
    /** Releases the envelopes after the sustain pedal went up, when a release is pending and no key is held. */
    void releaseIfPending();

    void updateParameters (const ParameterPointers& table);
    /** Re-reads the sample loop's parameters now (a parameter moved inside the block). */
    void refreshSampleParameters() noexcept;
    float renderSample() noexcept;
    /** n samples of renderSample() into out, or added to out. */
    void renderSamples (float* out, int n) noexcept;
    void addSamples (float* out, int n) noexcept;

    bool isAmpEnvelopeIdle() const noexcept;
    /** True while the voice rests: its output is exactly zero until the next note-on. */
    bool isAsleep() const noexcept { return asleep; }
    /** With resting off the voice renders every sample (the reference that resting must match). */
    void setRestingEnabled (bool enabled) noexcept { restingEnabled = enabled; }
    int heldKeyCount() const noexcept { return numHeldKeys; }
    int getNote() const noexcept { return note; }
    float getCurrentFrequency() const noexcept { return currentFrequency; }
    float getTargetFrequency() const noexcept { return targetFrequency; }
    float getRandomValue() const noexcept { return randomValue; }
    /** The voice filter, with the cutoff and resonance of the last rendered sample. */
    const SvfFilter& getFilter() const noexcept { return filter; }

    /** Seeds every random source of the voice (oscillator drift, LFOs, noise, engines), for reproducible renders. */
    void setRandomSeed (int64_t seed);

    void setDriveType (int type) noexcept;
    void setDriftAmount (float amount) noexcept;

    // Written by block rendering.
    float pitchBend = 0.0f;      // semitones
    float modWheel = 0.0f;       // 0..1
    float pressure = 0.0f;       // 0..1
    float timbre = 0.5f;         // 0..1, 0.5 neutral
    bool sustainHeld = false;
    bool releasePending = false;
    float lfo1SyncedRate = 0.0f; // Hz, 0 when not synced
    float lfo2SyncedRate = 0.0f;

    // The pool's fields.
    int poolNote = -1;
    uint64_t poolOrder = 0;
    float poolVelocity = 0.0f;
    int poolChannel = -1;

    static constexpr int keyStackCapacity = 128;

private:
    friend class VoiceLanes;   // renders four voices at once with their own states

    /** The sample loop's parameters as read from the table, with the parts that only they decide. */
    struct SampleParameters
    {
        int lfo1Dest = 0, lfo2Dest = 0, engine = 0;
        float lfo1Amount = 0.0f;
        float lfo2Amount = 0.0f;                    // clamped to 0..1
        float osc1Cents = 0.0f, osc2Cents = 0.0f;   // tune x 100 + fine (+ detune for osc 2)
        float osc1Pw = 0.5f, osc2Pw = 0.5f, osc1WtPos = 0.0f, osc2WtPos = 0.0f;
        float mixOsc1 = 1.0f, mixOsc2 = 0.0f;
        bool subOn = true, noiseOn = true;
        float subLevel = 0.0f, noiseLevel = 0.0f, ringMix = 0.0f;
        float keyTrack = 0.0f, envAmount = 0.0f, cutoff = 1000.0f, resonance = 0.0f;
        float fold = 0.0f, driveAmount = 0.0f;
    };

    /** What a run of samples shares: everything the sample loop needs that no per-sample modulator
        moves (MIDI controllers, switches, velocity terms, limits), worked out once per run. */
    struct RunPlan
    {
        bool matrixActive = false, lfo1Listens = false, lfo2Listens = false;
        float lfo1Amount = 0.0f;           // the LFO amount with the mod wheel, clamped to 0..1
        float bendCents = 0.0f;
        float nyquistLimit = 0.0f, filterLimit = 0.0f;
        float envelopeSemitones = 0.0f;    // filter envelope amount x velocity term x 60
        float pressureSemitones = 0.0f, timbreSemitones = 0.0f;
        float velocityGain = 1.0f;
        double subDivisor = 2.0;
        bool ringOn = false, foldOn = false;
        int folds = 1;
        float foldThreshold = 0.5f;
    };

    RunPlan makeRunPlan() const noexcept;
    template <bool withMatrix> float renderPlanned (const RunPlan& plan) noexcept;
    template <bool add> void renderRun (float* out, int n) noexcept;

    void readSampleParameters (const ParameterPointers& table) noexcept;
    void updateEngineParameters (int engine, const ParameterPointers& table) noexcept;
    void applyParameters (const ParameterPointers& table);
    void wake();
    /** True when rendering on would change nothing but free-running phases (see the class comment). */
    bool hasSettled() const noexcept;
    void releaseEnvelopes() noexcept;
    void pushKey (int key) noexcept;
    void removeKey (int key) noexcept;

    // Key stack with a fixed capacity: when full, the oldest key is dropped.
    std::array<int, keyStackCapacity> heldKeys {};
    int numHeldKeys = 0;

    int note = 60;
    float currentFrequency = 0.0f;
    float targetFrequency = 0.0f;
    float glideCoefficient = 1.0f;
    float velocity = 1.0f;
    float randomValue = 0.0f;

    const ParameterPointers* table = nullptr;
    SampleParameters sp;

    // A settled voice renders exact zeros until its next note-on: it then sleeps (nothing ticks,
    // nothing is updated) and is woken by the note, or by a change of engine.
    bool asleep = false;
    bool parametersStale = false;
    int64_t samplesAsleep = 0;
    bool restingEnabled = true;

    double sampleRate = 48000.0;
    Oscillator osc1, osc2;
    double subPhase = 0.0;
    int subOctave = 1;
    NoiseSource noise;
    AdsrEnvelope filterEnv, ampEnv;
    Lfo lfo1, lfo2;
    SvfFilter filter;
    DriveStage drive;
    FmOperators fm;
    KarplusStrong karplusStrong;
    GranularEngine granular;
    AdditiveEngine additive;
    ModulationMatrix modMatrix;
    juce::Random random;

    /** 2^x as a float for an exponent that mostly repeats from one sample to the next. */
    struct CachedPowerOfTwo
    {
        float of (double exponent) noexcept
        {
            if (exponent != lastExponent)
            {
                lastExponent = exponent;
                value = (float) fastmath::exp2 (exponent);
            }
            return value;
        }

        double lastExponent = 0.0;
        float value = 1.0f;
    };

    CachedPowerOfTwo pitchRatio1, pitchRatio2;
    float keyTrackFrequency = -1.0f, keyTrackSemitones = 0.0f;

    float pitchEnvLevel = 0.0f;
    float pitchEnvCoefficient = 0.999f;
    float pitchEnvAmount = 0.0f;
};
