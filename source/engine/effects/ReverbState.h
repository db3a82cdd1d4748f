#pragma once

#include "engine/effects/EffectsCommon.h"
#include "engine/effects/ReverbEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/**
    Freeverb-style stereo reverb (ReverbEngine, the framework's juce::Reverb laid out for speed) with a pre-delay of up to 200 ms on the
    signal entering it, and a shimmer: the reverb's wet signal, read back an octave up, is fed into its
    input again.

    The engine runs wet-only at unit level; the wet gain (3 x mix) and the dry gain (2 - mix) are applied
    here with the engine's own 10 ms smoothing, so the dry signal is neither pre-delayed nor part of the
    shimmer loop. What the shimmer loop writes back is scaled and bounded so that its gain stays below 1
    at every setting.
*/
class ReverbState
{
public:
    ReverbState();

    void prepare (double newSampleRate);
    void reset() noexcept;

    /** Once per block: size, mix, damping, width, shimmer 0..1, freeze, pre-delay ms (0..200). */
    void update (float newSize, float newMix, float newDamping, float newWidth, bool newFreeze,
                 float newShimmer, float newPreDelayMs) noexcept;

    /** Hands the mapped parameters to the engine and retargets the dry and wet gains. */
    void applyParameters() noexcept;

    /** The two-head octave-up read of one shimmer ring, crossfaded with Hann weights. */
    float readShimmer (const std::vector<float>& ring) const noexcept;

    void process (float& left, float& right) noexcept;
    /** process() at every sample of a run, in place. */
    void process (float* left, float* right, int numSamples) noexcept;

    const juce::Reverb::Parameters& getEngineParameters() const noexcept { return engine.getParameters(); }
    std::size_t shimmerRingLength() const noexcept  { return shimmerLeft.size(); }
    std::size_t preDelayRingLength() const noexcept { return preDelayLeft.size(); }
    float getPreDelaySamples() const noexcept       { return preDelay; }

    static constexpr double shimmerSeconds = 0.18;
    static constexpr double preDelaySeconds = 0.25;

    /**
        Scale of the wet signal written into the shimmer rings. The engine's gain is largest at low
        frequencies (about 3.2 at the largest size with no damping), so with the feed of shimmer x 0.6
        the loop's gain stays at or below about 0.76, and a tail dies away at every setting.
    */
    static constexpr float shimmerReturnGain = 0.4f;
    /** Largest magnitude written into the shimmer rings. */
    static constexpr float shimmerBound = 1.0f;

private:
    static float boundShimmer (float x) noexcept;
    /** The signal entering the engine: the input through the pre-delay, a non-finite value as 0. */
    void preDelayInput (float& left, float& right) noexcept;
    bool shimmerRunning() const noexcept { return shimmer > 0.001f && shimmerLeft.size() > 0; }
    void resetShimmerAndPreDelay() noexcept;

    ReverbEngine engine;
    double sampleRate = 44100.0;
    float size = 0.55f;
    float mix = 0.15f;
    float damping = 0.5f;
    float width = 1.0f;
    bool freeze = false;
    float shimmer = 0.0f;

    std::vector<float> shimmerLeft, shimmerRight;
    int shimmerWriteIndex = 0;
    double headA = 0.0, headB = 0.0;

    std::vector<float> preDelayLeft, preDelayRight;
    int preDelayWriteIndex = 0;
    float preDelayMs = 0.0f;
    float preDelay = 0.0f;

    juce::SmoothedValue<float> dryGain, wetGain;

    // The engine's signal of one stretch of a run, when the shimmer is off.
    static constexpr int stretchLength = 256;
    std::array<float, stretchLength> engineLeft {}, engineRight {};
};
