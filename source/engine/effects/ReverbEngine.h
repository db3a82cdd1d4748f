#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/**
    The Freeverb-style stereo reverb of the framework (juce::Reverb: 8 parallel combs and 4 series allpasses
    per channel, the same tunings, stereo spread, freeze mode and 10 ms smoothing of damping, feedback and
    gains), computing exactly the same floats, but laid out for speed.

    The framework's reverb steps all 24 filters through member objects at every sample, with a division
    for each filter's index. This one works a stretch of samples at a time: the input and the smoothed
    values of the stretch first, then each group of comb filters over the whole stretch with its state in
    locals and its index wrapped where the stretch reaches the end of the buffer, then each allpass over
    the stretch in series order, then the output mix. A call of only a few samples (one at a time, as the
    reverb effect runs it while its shimmer feeds the output back) goes sample by sample instead, with no
    division either. Every sample sees the same operations in the same order as in the framework's
    reverb, so the results are identical bit for bit.

    Buffers are allocated in setSampleRate() only; processStereo() neither allocates nor locks.
*/
class ReverbEngine
{
public:
    using Parameters = juce::Reverb::Parameters;

    ReverbEngine();

    const Parameters& getParameters() const noexcept { return parameters; }

    /** Sets new parameters; damping, feedback and the gains glide to them over 10 ms. */
    void setParameters (const Parameters& newParameters) noexcept;

    /** Sizes (and clears) the filters for a sample rate and sets the gains to their targets. Allocates. */
    void setSampleRate (double sampleRate);

    /** Clears the filters. */
    void reset() noexcept;

    /** In place: left and right become the reverb's output (wet and dry mixed). Any numSamples. */
    void processStereo (float* left, float* right, int numSamples) noexcept;

    /** Samples worked through in one pass; longer calls are split into passes of this size. */
    static constexpr int stretchLength = 256;

    static constexpr int numCombs = 8;
    static constexpr int numAllPasses = 4;

private:
    struct DelayLine
    {
        std::vector<float> buffer;
        int index = 0;

        int size() const noexcept { return (int) buffer.size(); }
        /** A new size starts the index from 0; the same size keeps it. Either way the buffer is cleared. */
        void setSize (int newSize);
        void clear() noexcept;
    };

    struct CombFilter
    {
        DelayLine line;
        float last = 0.0f;
    };

    void updateDamping() noexcept;
    void processStretch (float* left, float* right, int n) noexcept;
    void processSample (float& left, float& right) noexcept;
    /** Combs j..j + perChannel - 1 of both channels over the stretch, added to each channel's sum in order. */
    template <std::size_t perChannel>
    void runCombs (int j, int n) noexcept;
    static void runAllPass (DelayLine& allPass, float* samples, int n) noexcept;

    Parameters parameters;
    float gain = 0.015f;

    std::array<std::array<CombFilter, numCombs>, 2> combs;
    std::array<std::array<DelayLine, numAllPasses>, 2> allPasses;

    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;

    // The values of one stretch, sample by sample.
    using Stretch = std::array<float, stretchLength>;
    Stretch input {}, damp {}, undamp {}, feedbackLevel {}, dry {}, wet1 {}, wet2 {}, sumLeft {}, sumRight {};
};
