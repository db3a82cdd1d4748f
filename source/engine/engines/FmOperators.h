#pragma once

#include "parameters/ParameterPointers.h"

#include <array>
#include <cstdint>
#include <limits>

/**
    The "FM" engine of a voice: six sine operators, each with its own ratio, level and ADSR envelope,
    wired by one of eight fixed algorithms, with self-feedback on operators 1 and 2.

    The voice drives it like this:
      - prepare (sampleRate) while processing is stopped; reset() for the DSP reset;
      - updateParameters (table) once per block;
      - every sample: setFrequency (f1), setFeedbackModulation (sum of "FM Fbk"), then process()
        when "FM" is the selected engine; or, for a run of samples between events,
        process (f1 of each sample, "FM Fbk" sum of each sample, out, n), which gives the same;
      - noteOn() at a retriggering note-on, releaseAll() when the last key goes up.
*/
class FmOperators
{
public:
    static constexpr int numOperators = 6;
    static constexpr int numAlgorithms = 8;

    /** Routing table, one row per algorithm. Bytes 0..5 are the modulator masks of operators 1..6
        (bit j set: operator j + 1 modulates this operator); bytes 6..11 are the carrier flags. */
    static constexpr std::uint8_t fmAlgorithms[numAlgorithms][12] = {
        { 0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 1, 0, 0, 0, 0, 0 },   // "1: Stack"
        { 0x00, 0x01, 0x02, 0x00, 0x08, 0x10, 1, 0, 0, 1, 0, 0 },   // "2: Dual Stack"
        { 0x00, 0x01, 0x00, 0x04, 0x00, 0x10, 1, 0, 1, 0, 1, 0 },   // "3: 3x2-op"
        { 0x02, 0x02, 0x04, 0x08, 0x10, 0x00, 1, 1, 0, 0, 0, 0 },   // "4: Heavy Mod"
        { 0x00, 0x01, 0x02, 0x20, 0x20, 0x00, 1, 0, 0, 0, 0, 0 },   // "5: Y Split"
        { 0x1E, 0x20, 0x20, 0x20, 0x20, 0x00, 1, 0, 0, 0, 0, 0 },   // "6: Fork"
        { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 1, 1, 1, 1, 1, 1 },   // "7: All Parallel"
        { 0x00, 0x04, 0x00, 0x00, 0x08, 0x10, 1, 1, 0, 1, 0, 0 },   // "8: Twin+Solo"
    };

    FmOperators() noexcept;

    /** Sets every sample rate and resets the engine. */
    void prepare (double newSampleRate);

    /** Phases, last outputs, envelope stages and levels and the outputs go to 0. */
    void reset() noexcept;

    /** Once per block: algorithm, feedback and the six operators' ratio, level and envelope.
        A slot that is not bound keeps the value it had. */
    void updateParameters (const ParameterPointers& table) noexcept;

    /** Recomputes the operator feedbacks from the feedback and its modulation offset. */
    void updateFeedback() noexcept;

    /** Every sample, the voice's "FM Fbk" modulation sum. A non-zero sum becomes the feedback offset;
        a sum of 0 clears an offset left by an earlier routing. */
    void setFeedbackModulation (float sum) noexcept
    {
        // The feedbacks only change with the offset (a NaN is never equal, so it always passes).
        if (sum != feedbackOffset)
        {
            feedbackOffset = sum;
            updateFeedback();
        }
    }

    /** Every sample, the voice's main frequency in Hz: the base frequency of all six operators. */
    void setFrequency (float newBaseFrequency) noexcept
    {
        if (newBaseFrequency != baseFrequency)
        {
            baseFrequency = newBaseFrequency;
            updateIncrements();
        }
    }

    /** Every operator envelope enters its attack from its present level. */
    void noteOn() noexcept;

    /** Every operator envelope that is not idle enters release. */
    void releaseAll() noexcept;

    /** One engine sample. */
    float process() noexcept;

    /** numSamples engine samples: for each, setFeedbackModulation (feedbackModulations[i]) (0 for
        a null array), setFrequency (frequencies[i]) and process(). */
    void process (const float* frequencies, const float* feedbackModulations, float* out, int numSamples) noexcept;

    //==============================================================================
    int getAlgorithm() const noexcept { return algorithm; }
    double getOperatorPhase (int index) const noexcept { return phases[(size_t) index]; }
    float getOperatorFeedback (int index) const noexcept { return operators[(size_t) index].feedback; }
    float getFeedbackOffset() const noexcept { return feedbackOffset; }
    bool isSilent() const noexcept;

    static bool isCarrier (int algorithmIndex, int operatorIndex) noexcept
    {
        return fmAlgorithms[algorithmIndex][6 + operatorIndex] != 0;
    }

private:
    /** The envelopes run in eight lanes (six operators and two idle ones) so that their per-sample
        step works four at a time. */
    static constexpr size_t lanes = 8;

    /** An operator's settings, read once per block, and its envelope stage (0 idle, 1 attack,
        2 decay, 3 sustain, 4 release). */
    struct Operator
    {
        float ratio = 1.0f;
        float level = 1.0f;
        float feedback = 0.0f;
        float attackCoefficient = 0.01f, decayCoefficient = 0.01f, sustainLevel = 0.7f, releaseCoefficient = 0.01f;
        // The attack, decay and release times the coefficients were worked out for (NaN: none yet).
        std::array<float, 3> stageSeconds { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                                            std::numeric_limits<float>::quiet_NaN() };
        int stage = 0;
    };

    /** Every envelope steps as level += (target - level) * coefficient; its stage ends when the level
        reaches `upper`, falls below `lower` (a NaN limit never compares true) or comes within `width`
        of `centre`. Each lane's values follow its stage and its operator's settings. */
    struct EnvelopeLanes
    {
        std::array<float, lanes> level {}, target {}, coefficient {}, upper {}, lower {}, centre {}, width {};
    };

    /** Every slot updateParameters reads: algorithm, feedback, then the six operators' ratios,
        levels, attacks, decays, sustains and releases (NaN for an unbound slot). */
    using SlotValues = std::array<float, 2 + 6 * numOperators>;
    static SlotValues readSlotValues (const ParameterPointers& table) noexcept;

    /** One engine sample before the output curve (its argument); the body of the two below. */
    float sampleBeforeCurve() noexcept;
    /** sampleBeforeCurve in a function of its own, for the x86-64 baseline and for AVX2 (the same
        baseline build where AVX2 cannot be chosen). */
    float nextSample() noexcept;
    float nextSampleWide() noexcept;

    float coefficientFor (float seconds) const noexcept;
    void enterStage (size_t index, int stage) noexcept;
    void endStages() noexcept;
    void updateSoundingOperators() noexcept;
    void updateIncrements() noexcept;
    void advancePhases() noexcept;

    double sampleRate = 48000.0;
    float baseFrequency = 110.0f;
    std::array<Operator, numOperators> operators {};
    EnvelopeLanes envelopes;
    std::array<double, numOperators> phases {};
    std::array<double, numOperators> increments {};   // turns per sample: ratio * base frequency / sample rate
    bool incrementsBelowHalf = true;                   // every increment in [0, 0.5): a phase wraps by one turn at most
    bool holdSustainLevels = false;                    // the sustain levels changed since the last sample
    bool levelsChanged = true;                         // an operator may have fallen silent since the last sample
    bool envelopesMoving = false;                      // some envelope is in its attack, decay or release
    std::array<std::uint8_t, numOperators> soundingOperators {};   // operators at a level other than 0, highest first
    int numSounding = 0;
    std::array<float, numOperators> outputs {};       // each operator's latest output
    int algorithm = 6;
    float feedback = 0.0f;
    float feedbackOffset = 0.0f;
    SlotValues appliedSlotValues {};   // the slot values the settings above were last read from
    bool slotValuesApplied = false;
};
