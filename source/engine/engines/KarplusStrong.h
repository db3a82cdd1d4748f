#pragma once

#include "parameters/ParameterPointers.h"

#include <juce_core/juce_core.h>

#include <limits>
#include <vector>

/**
    The "KarplusStrong" engine of a voice: a plucked, bowed or noise-excited string. A delay line
    closed through a damping low-pass, a brightness mix, a tension all-pass and a decay gain, with a
    300 Hz body resonator mixed into the output.

    The voice drives it like this:
      - prepare (sampleRate) while processing is stopped (sizes the line); reset() for the DSP reset;
      - updateParameters (table) once per block;
      - every sample: setFrequency (f1), then process() when "KarplusStrong" is the selected engine;
        or, for a run of samples between events, process (f1 of each sample, out, n), which gives the same;
      - noteOn() at a retriggering note-on (excites the string from the last rendered delay and
        starts bowing), noteOff() when the last key goes up (stops bowing under "Bow").
*/
class KarplusStrong
{
public:
    enum Excitation { noise = 0, pluck = 1, bow = 2 };

    KarplusStrong();
    ~KarplusStrong();

    /** Sizes and zeroes the line for the rate (ceil (rate / 20) + 8 samples), clears the states and
        reseeds the random from the clock. */
    void prepare (double newSampleRate);

    /** Zeroes the line, the write position and the filter states; bowing off. */
    void reset() noexcept;

    /** Once per block: excitation, decay, damping, brightness, body mix, tension and harmonics.
        A slot that is not bound keeps the value it had. */
    void updateParameters (const ParameterPointers& table) noexcept;

    /** Every sample: delay = clamp (rate / clamp (f1, 20, 8000), 2, length - 2) samples. */
    void setFrequency (float f1) noexcept
    {
        if (f1 != frequency)   // a NaN is never equal: it always passes
        {
            frequency = f1;
            updateDelay();
        }
    }

    /** Excites the string and switches bowing on. */
    void noteOn() noexcept;

    /** Switches bowing off when the excitation is "Bow". */
    void noteOff() noexcept;

    /** One engine sample; 0 before the first prepare. */
    float process() noexcept;

    /** numSamples engine samples, sample i at frequencies[i] Hz: the same as setFrequency and
        process() for each in turn. */
    void process (const float* frequencies, float* out, int numSamples) noexcept;

    /** Fills the most recent span of the line with the excitation burst. */
    void excite() noexcept;

    /** True once the string has died away: for a whole line length nothing louder than
        silenceThreshold was written into it, its filter and body states are below it too, and no bow
        is feeding it. */
    bool isQuiet() const noexcept;

    /** Clears a quiet string's remains (line and states), where they would be heading anyway. */
    void silence() noexcept;

    /** Below this a string counts as silent (-100 dB, the envelopes' own end of release). */
    static constexpr float silenceThreshold = 1.0e-5f;

    void setRandomSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

    //==============================================================================
    int getLength() const noexcept { return length; }
    float getDelay() const noexcept { return delay; }
    bool isBowing() const noexcept { return bowing; }
    const std::vector<float>& getLine() const noexcept { return line; }
    int getWriteIndex() const noexcept { return writeIndex; }

private:
    void updateDelay() noexcept;

    /** The string's running state (the members of the same names), copied out for a run. */
    struct StringState
    {
        float dampingState, b1, b2, x1, y1;
        int writeIndex, quietSamples;
    };

    StringState takeState() const noexcept;
    void keepState (const StringState& st) noexcept;

    /** One sample of the string, with or without the tension all-pass and the bow's noise: the
        argument of the output curve. */
    template <bool allPass, bool bowed>
    float step (StringState& st) noexcept;

    /** The output curve tanh (x) / 0.85 over a run of step() values, in place. */
    static void applyOutputCurve (float* out, int numSamples) noexcept;

    /** The sample loop for one combination of all-pass and bow. */
    template <bool allPass, bool bowed>
    void render (const float* frequencies, float* out, int numSamples) noexcept;

    using Render = void (KarplusStrong::*) (const float*, float*, int) noexcept;
    Render renderForSettings() const noexcept;
    void updateCoefficients() noexcept;

    float sampleRate = 48000.0f;
    std::vector<float> line;
    int length = 0;
    int writeIndex = 0;
    float frequency = std::numeric_limits<float>::quiet_NaN();   // the f1 the delay was set from (none yet)
    float delay = 200.0f;
    int excitation = pluck;
    float decay = 0.85f;
    float damping = 0.35f;
    float brightness = 0.5f;
    float bodyMix = 0.3f;
    float tension = 0.0f;
    float harmonics = 0.0f;
    float dampingState = 0.0f;
    float b1 = 0.0f, b2 = 0.0f;
    float x1 = 0.0f, y1 = 0.0f;
    bool bowing = false;
    int quietSamples = 0;   // samples since one louder than silenceThreshold was written (capped at length)
    juce::Random random;
    float bodyCosine = 0.0f;   // cos (2 pi 300 / rate), fixed per sample rate

    // From the settings above, once per block.
    float dampingCoefficient = 0.0f, loopGain = 0.0f, bodyFeedback = 0.0f, bodyGain = 0.0f;
    bool allPassOn = false;
};
