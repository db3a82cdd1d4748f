/*
 * Runs one synthesizer voice: held-key tracking and glide, two LFOs, filter and amp envelopes, the
 * modulation matrix, and either the two-oscillator path with sub and noise (engine 0 or any
 * unmatched index) or the fm, karplusStrong, granular or additive engine (1 to 4), followed by
 * filter, folder and drive. updateParameters() must hand it a parameter table before it sounds:
 * applyParameters() writes the block settings, and readSampleParameters() fills sp, which may be
 * refreshed between runs. Each sample is rendered from a RunPlan of values fixed for the run. A
 * voice whose output has settled to exact zeros sleeps, counting skipped samples so its LFOs can
 * catch up on wake.
 */
#include "SynthVoice.h"

#include "engine/DspMath.h"
#include "parameters/ChoiceLists.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace
{
float read (const ParameterPointers::Slot slot) noexcept { return readSlot (slot); }

int truncIndex (const ParameterPointers::Slot slot, int numEntries) noexcept
{
    return choiceIndex (readSlot (slot), numEntries);
}

// The output scale 10^(-10/20), that is -10 dB.
constexpr float minus10dB = 0.31622776f;
} // namespace

SynthVoice::SynthVoice() = default;
SynthVoice::~SynthVoice() = default;

// Each part takes its own offset of the seed, so their sequences differ yet repeat exactly for the
// same seed.
void SynthVoice::setRandomSeed (int64_t seed)
{
    random.setSeed (seed);
    osc1.setSeed (seed + 1);
    osc2.setSeed (seed + 2);
    lfo1.setSeed (seed + 3);
    lfo2.setSeed (seed + 4);
    noise.reset (seed + 5);
    karplusStrong.setRandomSeed (seed + 6);
    granular.setRandomSeed (seed + 7);
}

void SynthVoice::prepare (double newSampleRate)
{
    // A non-positive rate falls back to 48 kHz, so the divisions here and in the parts stay
    // finite.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    osc1.prepare (sampleRate);
    osc2.prepare (sampleRate);
    subPhase = 0.0;
    noise.prepare (sampleRate);
    filterEnv.prepare (sampleRate);
    ampEnv.prepare (sampleRate);
    lfo1.prepare (sampleRate);
    lfo2.prepare (sampleRate);
    filter.prepare (sampleRate);
    drive.prepare (sampleRate);
    fm.prepare (sampleRate);
    karplusStrong.prepare (sampleRate);
    granular.prepare (sampleRate);
    additive.prepare (sampleRate);
    modMatrix.clear();
    asleep = false;
    samplesAsleep = 0;

    // Starts with an empty key stack and no pending release. currentFrequency 0 makes the next
    // note start at its own pitch without a glide.
    numHeldKeys = 0;
    releasePending = false;
    currentFrequency = targetFrequency = 0.0f;
    glideCoefficient = 1.0f;
    poolNote = -1;
    poolOrder = 0;
    poolVelocity = 0.0f;
    poolChannel = -1;
}

void SynthVoice::resetState()
{
    osc1.reset();
    osc2.reset();
    subPhase = 0.0;
    lfo1.reset();
    lfo2.reset();
    filterEnv.reset();
    ampEnv.reset();
    filter.clearState();
    drive.reset();
    fm.reset();
    karplusStrong.reset();
    granular.reset();
    additive.reset();
    noise.reset();
    modMatrix.clear();
    samplesAsleep = 0;   // the LFOs restarted: a resting voice resumes them from here
    // A fresh bipolar value for the matrix's random source; a new one is also drawn at each
    // note-on.
    randomValue = 2.0f * random.nextFloat() - 1.0f;

    numHeldKeys = 0;
    releasePending = false;
    currentFrequency = targetFrequency = 0.0f;
    note = 60;
    pitchEnvLevel = 0.0f;
    poolNote = -1;
    poolOrder = 0;
    poolVelocity = 0.0f;
    poolChannel = -1;
}

//==============================================================================
void SynthVoice::pushKey (int key) noexcept
{
    // The stack keeps press order, newest last, and a key pressed twice takes two slots.
    if (numHeldKeys == keyStackCapacity)
    {
        // Full: the oldest key makes room.
        for (int i = 1; i < numHeldKeys; ++i)
            heldKeys[(size_t) i - 1] = heldKeys[(size_t) i];
        --numHeldKeys;
    }
    heldKeys[(size_t) numHeldKeys++] = key;
}

// Removes only the oldest occurrence of the key; a key that is not held is ignored.
void SynthVoice::removeKey (int key) noexcept
{
    for (int i = 0; i < numHeldKeys; ++i)
        if (heldKeys[(size_t) i] == key)
        {
            for (int j = i + 1; j < numHeldKeys; ++j)
                heldKeys[(size_t) j - 1] = heldKeys[(size_t) j];
            --numHeldKeys;
            return;
        }
}

void SynthVoice::wake()
{
    if (! asleep)
        return;

    // Settings that arrived while asleep are applied now, before the note starts.
    if (parametersStale && table != nullptr)
        applyParameters (*table);
    parametersStale = false;
    asleep = false;

    // The LFOs run freely: they resume where they would be had they ticked all along.
    lfo1.skip (samplesAsleep);
    lfo2.skip (samplesAsleep);
    samplesAsleep = 0;
}

// Reports whether nothing but the amp envelope and drive could still change the output; the
// renderer checks those two itself before letting the voice rest.
bool SynthVoice::hasSettled() const noexcept
{
    if (! filterEnv.isIdle())
        return false;

    // The glide has arrived when its next step would not move the frequency.
    if (currentFrequency + (targetFrequency - currentFrequency) * glideCoefficient != currentFrequency)
        return false;

    // Only the selected engine ticks, so only its state can still change.
    switch (sp.engine)
    {
        case 1:  return fm.isSilent();
        case 2:  return karplusStrong.isQuiet();
        case 3:  return granular.isIdle();
        // Engines 0 and 4 fall to the default and count as settled at once.
        default: return true;
    }
}

void SynthVoice::noteOn (int newNote, float newVelocity, bool legato)
{
    // Wakes first, so stale settings are applied before the envelopes start.
    wake();

    pushKey (newNote);
    note = newNote;
    // Equal temperament from A4: note 69 gives 440 Hz, and note 60 about 261.6 Hz.
    targetFrequency = (float) (440.0 * std::pow (2.0, (newNote - 69) / 12.0));
    velocity = clampf (newVelocity, 0.01f, 1.0f);

    // With no previous pitch (after prepare or resetState), the voice starts at the target instead
    // of gliding up from 0 Hz.
    if (currentFrequency <= 0.0f)
        currentFrequency = targetFrequency;

    // Legato with a key already held only moves the glide target; envelopes and engines keep
    // running without a retrigger.
    if (legato && numHeldKeys > 1)
        return;

    // The engines that are not selected start their note too (a later switch of engine lets it run
    // on): they take the current settings first, which they skip while not selected.
    if (table != nullptr)
        for (int engine = 1; engine < engineNames.size(); ++engine)
            if (engine != sp.engine)
                updateEngineParameters (engine, *table);

    ampEnv.noteOn();
    filterEnv.noteOn();
    fm.noteOn();
    karplusStrong.noteOn();
    granular.noteOn();
    randomValue = 2.0f * random.nextFloat() - 1.0f;
    // The pitch envelope restarts at full level and decays by pitchEnvCoefficient per sample.
    pitchEnvLevel = 1.0f;
}

void SynthVoice::releaseEnvelopes() noexcept
{
    ampEnv.noteOff();
    filterEnv.noteOff();
    fm.releaseAll();
    karplusStrong.noteOff();
    granular.noteOff();
}

void SynthVoice::noteOff (int offNote)
{
    removeKey (offNote);

    // With the sustain held, the release waits for releaseIfPending(), and the pitch stays on the
    // last note.
    if (sustainHeld && numHeldKeys == 0)
    {
        releasePending = true;
        return;
    }

    if (numHeldKeys == 0)
    {
        releaseEnvelopes();
        return;
    }

    // Other keys are still held, so the target falls back to the newest one, which the glide then
    // approaches without a retrigger.
    note = heldKeys[(size_t) numHeldKeys - 1];
    targetFrequency = (float) (440.0 * std::pow (2.0, (note - 69) / 12.0));
}

// Releases the envelopes normally and forgets all held keys, whereas stopImmediately() resets the
// envelopes.
void SynthVoice::reset()
{
    numHeldKeys = 0;
    releasePending = false;
    releaseEnvelopes();
}

void SynthVoice::stopImmediately()
{
    numHeldKeys = 0;
    sustainHeld = false;
    releasePending = false;
    ampEnv.reset();
    filterEnv.reset();
    fm.releaseAll();
    karplusStrong.noteOff();
    granular.noteOff();
    poolNote = -1;
}

void SynthVoice::releaseIfPending()
{
    // Releases the amp and filter envelopes and the FM operators once a deferred release is
    // pending and no key is held.
    if (releasePending && numHeldKeys == 0)
    {
        ampEnv.noteOff();
        filterEnv.noteOff();
        fm.releaseAll();
        releasePending = false;
    }
}

bool SynthVoice::isAmpEnvelopeIdle() const noexcept
{
    return ampEnv.isIdle();
}

void SynthVoice::setDriveType (int type) noexcept
{
    drive.setType (type);
}

void SynthVoice::setDriftAmount (float amount) noexcept
{
    osc1.driftAmount = amount;
    osc2.driftAmount = amount;
}

//==============================================================================
void SynthVoice::updateParameters (const ParameterPointers& t)
{
    // Kept so that wake() and refreshSampleParameters() can reread it later, so it must outlive
    // its use by the voice.
    table = &t;

    // A sleeping voice takes its parameters when a note wakes it, unless the engine changed: the
    // newly selected engine's state (a releasing operator envelope, a grain, a ringing string) then
    // runs on from where it was left, as it would in a voice that never rested.
    if (asleep)
    {
        parametersStale = true;
        // If the engine slot is missing or the engine is unchanged, the voice stays asleep and
        // applies everything on wake.
        if (t.engine == nullptr || truncIndex (t.engine, engineNames.size()) == sp.engine)
            return;
        wake();
        return;
    }

    applyParameters (t);
}

void SynthVoice::applyParameters (const ParameterPointers& t)
{
    // The four unison choices map to 1, 3, 5 or 7 copies.
    static constexpr int unisonCounts[] = { 1, 3, 5, 7 };

    auto setOscillator = [] (Oscillator& o, const ParameterPointers::Slot wave, const ParameterPointers::Slot pw,
                             const ParameterPointers::Slot unison, const ParameterPointers::Slot spread,
                             const ParameterPointers::Slot tableIndex, const ParameterPointers::Slot position,
                             const ParameterPointers::Slot warp, const ParameterPointers::Slot symmetry)
    {
        o.wave = truncIndex (wave, 4);
        o.pulseWidth = clampf (read (pw), 0.05f, 0.95f);
        o.unisonCount = unisonCounts[truncIndex (unison, 4)];
        o.detune = clampf (read (spread), 0.0f, 30.0f);
        o.wavetableIndex = truncIndex (tableIndex, 12);
        o.wavetablePosition = clampf (read (position), 0.0f, 1.0f);
        o.warp = clampf (read (warp), 0.0f, 1.0f);
        o.symmetry = clampf (read (symmetry), 0.0f, 1.0f);
    };

    setOscillator (osc1, t.osc1Wave, t.osc1Pw, t.osc1Unison, t.osc1Spread, t.osc1Table, t.osc1WtPos, t.osc1Warp, t.osc1Symmetry);
    setOscillator (osc2, t.osc2Wave, t.osc2Pw, t.osc2Unison, t.osc2Spread, t.osc2Table, t.osc2WtPos, t.osc2Warp, t.osc2Symmetry);

    // Sub octave 1 or 2, which makeRunPlan turns into a frequency divisor of 2 or 4.
    subOctave = truncIndex (t.subOctave, 2) + 1;
    noise.setColour (truncIndex (t.noiseColor, 2) != 0 ? NoiseSource::pink : NoiseSource::white);
    filter.setType (truncIndex (t.filterType, 7));

    filterEnv.setParameters (read (t.fEnvA), read (t.fEnvD), read (t.fEnvS), read (t.fEnvR));
    ampEnv.setParameters (read (t.aEnvA), read (t.aEnvD), read (t.aEnvS), read (t.aEnvR));

    // A positive synced rate takes precedence over the parameter's rate.
    lfo1.setRate (lfo1SyncedRate > 0.0f ? lfo1SyncedRate : read (t.lfoRate));
    lfo1.setShape (truncIndex (t.lfoShape, 4));
    lfo2.setRate (lfo2SyncedRate > 0.0f ? lfo2SyncedRate : read (t.lfo2Rate));
    lfo2.setShape (truncIndex (t.lfo2Shape, 4));

    setDriveAmount (drive, read (t.driveAmount));
    drive.setTone (clampf (read (t.driveTone), 0.0f, 1.0f));

    pitchEnvAmount = read (t.pitchEnvAmt);
    // Per-sample decay factor for a time constant of decay ms (at least 1 ms): 100 ms at 48 kHz
    // gives exp(-1/4800), about 0.99979.
    pitchEnvCoefficient = std::exp (-1.0f / (std::max (read (t.pitchEnvDecay), 1.0f) * 0.001f * (float) sampleRate));

    // Only the selected engine renders, so only it takes the block's settings (a controller that
    // selects another engine inside the block updates that one then; see readSampleParameters).
    updateEngineParameters (t.engine != nullptr ? truncIndex (t.engine, engineNames.size()) : 0, t);
    modMatrix.updateRouting (t);

    const float g = std::max (read (t.glideTime), 0.0f);
    // Below 0.5 ms the glide is instant (coefficient 1). Otherwise it is a one-pole step: 100 ms
    // at 48 kHz covers about 0.000208 of the remaining distance per sample.
    glideCoefficient = g < 0.5f ? 1.0f : 1.0f - std::exp (-1.0f / std::max (g * 0.001f * (float) sampleRate, 1.0f));

    // Runs last, so sp reflects this table before the next render.
    readSampleParameters (t);
}

void SynthVoice::updateEngineParameters (int engine, const ParameterPointers& t) noexcept
{
    switch (engine)
    {
        case 1:  fm.updateParameters (t); break;
        case 2:  karplusStrong.updateParameters (t); break;
        case 3:  granular.updateParameters (t); break;
        case 4:  additive.updateParameters (t); break;
        default: break;
    }
}

void SynthVoice::refreshSampleParameters() noexcept
{
    if (table == nullptr)
        return;

    // A sleeping voice rereads the table on wake instead.
    if (asleep)
        parametersStale = true;
    else
        readSampleParameters (*table);
}

void SynthVoice::readSampleParameters (const ParameterPointers& t) noexcept
{
    sp.lfo1Dest = truncIndex (t.lfoDest, 4);
    sp.lfo2Dest = truncIndex (t.lfo2Dest, 4);
    const int engine = t.engine != nullptr ? truncIndex (t.engine, engineNames.size()) : 0;
    // A switch of engine gives the newly selected one this table's settings before it renders its
    // first sample.
    if (engine != sp.engine)
        updateEngineParameters (engine, t);
    sp.engine = engine;
    sp.lfo1Amount = read (t.lfoAmount);
    sp.lfo2Amount = clampf (read (t.lfo2Amount), 0.0f, 1.0f);
    sp.osc1Cents = read (t.osc1Tune) * 100.0f + read (t.osc1Fine);
    sp.osc2Cents = read (t.osc2Tune) * 100.0f + read (t.osc2Fine) + read (t.osc2Detune);
    // A table without the enable slot leaves the sub or noise on.
    sp.subOn = t.subOscEn == nullptr || read (t.subOscEn) > 0.5f;
    sp.noiseOn = t.noiseOscEn == nullptr || read (t.noiseOscEn) > 0.5f;

    // The values taken as they are.
    using S = SampleParameters;
    using P = ParameterPointers;
    // Each pair maps a SampleParameters field to the ParameterPointers slot it is copied from
    // unchanged, so a new plain value needs only one entry here.
    static constexpr std::pair<float S::*, P::Slot P::*> plainValues[] = {
        { &S::osc1Pw, &P::osc1Pw },         { &S::osc2Pw, &P::osc2Pw },
        { &S::osc1WtPos, &P::osc1WtPos },   { &S::osc2WtPos, &P::osc2WtPos },
        { &S::mixOsc1, &P::mixOsc1 },       { &S::mixOsc2, &P::mixOsc2 },
        { &S::subLevel, &P::subLevel },     { &S::noiseLevel, &P::noiseLevel },
        { &S::ringMix, &P::oscRingMix },    { &S::keyTrack, &P::filterKeyTrk },
        { &S::envAmount, &P::filterEnvAmt }, { &S::cutoff, &P::filterCutoff },
        { &S::resonance, &P::filterReso },  { &S::fold, &P::oscFoldAmount },
        { &S::driveAmount, &P::driveAmount },
    };

    for (const auto& [field, slot] : plainValues)
        sp.*field = read (t.*slot);
}

//==============================================================================
SynthVoice::RunPlan SynthVoice::makeRunPlan() const noexcept
{
    using MM = ModulationMatrix;

    RunPlan plan;
    plan.matrixActive = modMatrix.isActive();
    // An LFO listens when it has a direct destination or the matrix routes it.
    plan.lfo1Listens = sp.lfo1Dest != 0 || modMatrix.usesSource (MM::srcLfo);
    plan.lfo2Listens = sp.lfo2Dest != 0 || modMatrix.usesSource (MM::srcLfo2);
    // The mod wheel adds up to half scale to LFO 1's amount.
    plan.lfo1Amount = clampf (sp.lfo1Amount + 0.5f * modWheel, 0.0f, 1.0f);
    plan.bendCents = pitchBend * 100.0f;
    plan.nyquistLimit = 0.45f * (float) sampleRate;
    plan.filterLimit = 0.45f * (float) filter.getSampleRate();
    // Full envelope amount at velocity 1 sweeps 60 semitones, and velocity near 0 about halves
    // that to 30.
    plan.envelopeSemitones = sp.envAmount * (0.5f * velocity + 0.5f) * 60.0f;
    plan.pressureSemitones = pressure * 12.0f;
    // Timbre 0.5 is neutral; 0 and 1 give -12 and +12 semitones.
    plan.timbreSemitones = (timbre - 0.5f) * 24.0f;
    // Velocity scales the output from about 0.4 up to 1.
    plan.velocityGain = 0.6f * velocity + 0.4f;
    plan.subDivisor = subOctave == 1 ? 2.0 : 4.0;
    plan.ringOn = sp.ringMix > 0.001f;
    plan.foldOn = sp.fold > 0.01f;
    // Fold 0.5 gives 2 reflection passes at threshold 0.7, and fold 1 gives 3 passes at 0.9.
    plan.folds = 1 + (int) (2.0f * sp.fold);
    plan.foldThreshold = 0.4f * sp.fold + 0.5f;
    return plan;
}

template <bool withMatrix>
inline float SynthVoice::renderPlanned (const RunPlan& plan) noexcept
{
    using MM = ModulationMatrix;

    // Without an active slot every destination sum is 0: the compiler drops those terms.
    const auto D = [this] (MM::Destination d) noexcept { return withMatrix ? modMatrix[d] : 0.0f; };

    // One-pole glide toward the target; a coefficient of 1 jumps there at once.
    currentFrequency += (targetFrequency - currentFrequency) * glideCoefficient;

    // An LFO always runs; its output is computed only when something listens to it.
    const int lfo1Dest = sp.lfo1Dest;
    // Advanced every sample even when unheard, so its phase stays where a listening LFO's would
    // be.
    lfo1.advance();
    const float lfo1Value = plan.lfo1Listens ? lfo1.value() : 0.0f;
    const float a1 = plan.lfo1Amount;
    const int lfo2Dest = sp.lfo2Dest;
    lfo2.advance();
    const float lfo2Value = plan.lfo2Listens ? lfo2.value() : 0.0f;
    const float a2 = sp.lfo2Amount;

    const float fEnv = filterEnv.process();
    const float aEnv = ampEnv.process();

    if constexpr (withMatrix)
        modMatrix.process ({ lfo1Value, lfo2Value, fEnv, aEnv, velocity, pressure, modWheel, randomValue, note });

    pitchEnvLevel *= pitchEnvCoefficient;
    // pitchEnvAmount is in semitones at the envelope's start and decays with its level.
    const float pitchEnvCents = pitchEnvAmount * 100.0f * pitchEnvLevel;

    float c1 = sp.osc1Cents + D (MM::dstPitch) * 2400.0f + D (MM::dstOsc1Pitch) * 1200.0f + pitchEnvCents;
    float c2 = sp.osc2Cents + D (MM::dstPitch) * 2400.0f + D (MM::dstOsc2Pitch) * 1200.0f + pitchEnvCents;

    float cutoffMod = 0.0f, widthMod = 0.0f;
    auto applyLfo = [&] (int dest, float amount, float value)
    {
        // Destination 1 bends osc1, and every other engine since they play f1, by up to 200 cents.
        // Destination 2 moves the cutoff, and destination 3 moves the pulse widths.
        if (dest == 1)      c1 += amount * value * 200.0f;
        else if (dest == 2) cutoffMod += amount * value;
        else if (dest == 3) widthMod += amount * value * 0.4f;
    };
    applyLfo (lfo1Dest, withMatrix ? clampf (a1 + D (MM::dstLfoAmt), 0.0f, 1.0f) : a1, lfo1Value);
    applyLfo (lfo2Dest, a2, lfo2Value);

    const float bendCents = plan.bendCents;
    const float f1 = currentFrequency * pitchRatio1.of ((bendCents + c1) / 1200.0);
    const float f2 = currentFrequency * pitchRatio2.of ((bendCents + c2) / 1200.0);
    const float nyquistLimit = plan.nyquistLimit;

    float x = 0.0f;
    switch (sp.engine)
    {
        case 1:
            fm.setFeedbackModulation (D (MM::dstFmFbk));
            fm.setFrequency (f1);
            x = fm.process();
            break;

        case 2:
            karplusStrong.setFrequency (f1);
            x = karplusStrong.process();
            break;

        case 3:
            granular.setFrequency (f1);
            x = granular.process();
            break;

        case 4:
            additive.setFrequency (f1);
            x = additive.process();
            break;

        default:
        {
            // Oscillator frequencies are kept between 0.01 Hz and 0.45 times the sample rate.
            osc1.frequency = f1 < 0.01f ? 0.01f : std::min (f1, nyquistLimit);
            osc2.frequency = f2 < 0.01f ? 0.01f : std::min (f2, nyquistLimit);
            osc1.pulseWidth = clampf (sp.osc1Pw + widthMod, 0.05f, 0.95f);
            osc2.pulseWidth = clampf (sp.osc2Pw + widthMod, 0.05f, 0.95f);
            osc1.wavetablePosition = clampf (sp.osc1WtPos + D (MM::dstWt1Pos), 0.0f, 1.0f);
            osc2.wavetablePosition = clampf (sp.osc2WtPos + D (MM::dstWt2Pos), 0.0f, 1.0f);

            // The matrix's osc-mix destination crossfades, lowering osc1 as it raises osc2.
            const float m1 = clampf (sp.mixOsc1 - D (MM::dstOscMix), 0.0f, 1.0f);
            const float m2 = clampf (sp.mixOsc2 + D (MM::dstOscMix), 0.0f, 1.0f);
            const float subLevel = sp.subOn ? clampf (sp.subLevel + D (MM::dstSubLvl), 0.0f, 1.0f) : 0.0f;
            const float noiseLevel = sp.noiseOn ? clampf (sp.noiseLevel + D (MM::dstNoiseLvl), 0.0f, 1.0f) : 0.0f;

            const float o1 = osc1.process();
            const float o2 = osc2.process();
            const float ring = plan.ringOn ? o2 * o1 * sp.ringMix * 2.0f : 0.0f;

            // A square sub at half or a quarter of osc1's frequency, with its own phase.
            subPhase += ((double) f1 / plan.subDivisor) / sampleRate;
            if (subPhase >= 1.0)
                subPhase -= std::floor (subPhase);
            const float sub = subPhase < 0.5 ? 1.0f : -1.0f;

            // Silent noise is not generated (its samples would be multiplied by 0).
            const float n = noiseLevel > 0.0f ? noise.process() * noiseLevel : 0.0f;
            x = o2 * m2 + o1 * m1 + ring + sub * subLevel + n;
            break;
        }
    }

    // Filter: key tracking above 110 Hz, envelope, pressure and timbre in semitones; LFO and matrix in octaves.
    if (currentFrequency != keyTrackFrequency)
    {
        keyTrackFrequency = currentFrequency;
        // Cached per frequency to spare a log2 on each sample. 440 Hz gives 24 semitones, and
        // anything at or below 110 Hz gives 0.
        keyTrackSemitones = std::max (12.0f * std::log2 (std::max (currentFrequency, 20.0f) / 110.0f), 0.0f);
    }
    const float keyTrack = keyTrackSemitones * sp.keyTrack;
    const float semitones = keyTrack + plan.envelopeSemitones * fEnv + plan.pressureSemitones + plan.timbreSemitones;
    // Example: a 1000 Hz cutoff with full key tracking at 440 Hz and no other offset gives an
    // exponent of 2 octaves, so 4000 Hz before clamping.
    const float rawCutoff = fastmath::exp2Float (semitones / 12.0f + 2.0f * cutoffMod + 4.0f * D (MM::dstCutoff)) * sp.cutoff;
    // Clamped to 20 Hz and to 0.45 times the filter's own sample rate.
    const float cutoff = std::max (20.0f, std::min (rawCutoff, plan.filterLimit));
    // The unclamped cutoff's share of the oscillator limit. Near the limit the resonance shrinks,
    // down to half at or above it (0.8 becomes 0.4), and the result stays within 0 to 0.98.
    const float r = clampf (rawCutoff / nyquistLimit, 0.0f, 1.0f);
    const float d = clampf ((1.0f - 0.5f * r * r) * (sp.resonance + D (MM::dstResonance)), 0.0f, 0.98f);
    filter.setCutoffAndResonance (cutoff, d);
    // The mix enters the filter at half level.
    float y = filter.process (0.5f * x);

    if (plan.foldOn)
    {
        const float threshold = plan.foldThreshold;
        // Each pass reflects a peak above the threshold back under it: 0.9 at threshold 0.7
        // becomes 0.5.
        for (int i = 0; i < plan.folds; ++i)
            if (std::abs (y) > threshold)
                y = (y >= 0.0f ? 1.0f : -1.0f) * std::abs (2.0f * threshold - std::abs (y));
    }

    // Only a nonzero matrix drive offset re-sets the drive amount here.
    if (withMatrix && D (MM::dstDriveAmt) != 0.0f)
        setDriveAmount (drive, clampf (sp.driveAmount + D (MM::dstDriveAmt), 0.0f, 1.0f));

    // Velocity and the amp envelope scale the signal before the drive's input gain, so they set
    // how hard the drive is pushed.
    const float z = plan.velocityGain * (y * aEnv) * drive.getInputGain();
    const float shaped = drive.process (z);
    // The matrix volume offset scales the output between 0 and 2 times.
    const float out = withMatrix ? shaped * drive.getOutputGain() * clampf (1.0f + D (MM::dstVol), 0.0f, 2.0f) * minus10dB
                                 : shaped * drive.getOutputGain() * minus10dB;

    // From here on every sample would be exactly zero until a note-on (the amplitude envelope stays
    // idle, the drive's tone state has settled at 0) and nothing else would move: the voice rests.
    if (ampEnv.isIdle() && drive.isAtRest() && restingEnabled && hasSettled())
    {
        // The string engine is silenced before the voice sleeps.
        if (sp.engine == 2)
            karplusStrong.silence();
        asleep = true;
        samplesAsleep = 0;
    }

    return out;
}

float SynthVoice::renderSample() noexcept
{
    // With no parameter table yet, the voice returns silence without counting sleep time.
    if (table == nullptr)
        return 0.0f;

    if (asleep)
    {
        ++samplesAsleep;
        return 0.0f;
    }

    // The sample-by-sample form: each sample plans for itself (the reference the runs must match).
    const auto plan = makeRunPlan();
    // Without an active slot the matrix still takes an empty step, so its destinations read 0.
    if (! plan.matrixActive)
        modMatrix.process ({});
    return plan.matrixActive ? renderPlanned<true> (plan) : renderPlanned<false> (plan);
}

template <bool add>
void SynthVoice::renderRun (float* out, int n) noexcept
{
    // Nothing that the plan reads changes inside a run: runs end at every MIDI event and at every
    // learned controller, which are the only writers between samples.
    const auto plan = makeRunPlan();
    if (! plan.matrixActive)
        modMatrix.process ({});   // every destination reads 0

    auto loop = [&] (auto withMatrix)
    {
        for (int k = 0; k < n; ++k)
        {
            const float v = renderPlanned<decltype (withMatrix)::value> (plan);
            if constexpr (add) out[k] += v; else out[k] = v;

            if (asleep)
            {
                // The voice rests from the next sample on: exact zeros until a note-on.
                samplesAsleep += n - k - 1;
                // In add mode the rest of the buffer is left as it is, since adding zeros changes
                // nothing.
                if constexpr (! add)
                    std::fill (out + k + 1, out + n, 0.0f);
                return;
            }
        }
    };

    if (plan.matrixActive)
        loop (std::true_type {});
    else
        loop (std::false_type {});
}

void SynthVoice::renderSamples (float* out, int n) noexcept
{
    // With no table, or while asleep, the per-sample path writes the zeros and counts the sleeping
    // samples.
    if (table == nullptr || asleep)
    {
        for (int k = 0; k < n; ++k)
            out[k] = renderSample();
        return;
    }

    renderRun<false> (out, n);
}

void SynthVoice::addSamples (float* out, int n) noexcept
{
    // A sleeping voice adds exact zeros until a note-on, which never falls inside a run.
    if (table == nullptr)
        return;

    if (asleep)
    {
        samplesAsleep += n;
        return;
    }

    renderRun<true> (out, n);
}
