/*
 * Wraps ReverbEngine with a pre-delay on its input, a shimmer feedback loop and its own dry and
 * wet gains. update clamps the controls and calls applyParameters, which gives the engine a fixed
 * unit wet level and no dry; the mix becomes the targets of the two smoothers here. Each sample
 * runs the pre-delay, the optional shimmer feed, a non-finite guard, the engine, the shimmer write
 * and then the gain mix. With the shimmer off, the block path runs the engine over stretches
 * instead. Until prepare sizes the rings, they are empty, and the pre-delay and shimmer stay
 * inactive.
 */
#include "engine/effects/ReverbState.h"

#include <algorithm>
#include <cmath>

namespace
{
// The engine scales its wet level by 3: this level gives its wet signal at unit gain.
constexpr float engineUnitWetLevel = 1.0f / 3.0f;
constexpr double gainSmoothingSeconds = 0.01;

void clear (std::vector<float>& ring) noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
}
} // namespace

ReverbState::ReverbState()
{
    // No sample rate is known yet, so both gains are set straight to their targets instead of
    // ramping.
    applyParameters();
    dryGain.setCurrentAndTargetValue (dryGain.getTargetValue());
    wetGain.setCurrentAndTargetValue (wetGain.getTargetValue());
}

void ReverbState::prepare (double newSampleRate)
{
    engine.setSampleRate (newSampleRate);
    sampleRate = newSampleRate;

    const auto shimmerLength = fx::ringLength (sampleRate, shimmerSeconds);
    shimmerLeft.assign (shimmerLength, 0.0f);
    shimmerRight.assign (shimmerLength, 0.0f);

    const auto preDelayLength = fx::ringLength (sampleRate, preDelaySeconds);
    preDelayLeft.assign (preDelayLength, 0.0f);
    preDelayRight.assign (preDelayLength, 0.0f);

    // Runs after the rings are resized, because headB is placed at half the new shimmer ring's
    // length.
    resetShimmerAndPreDelay();

    // Pre-delay in samples: for example, 20 ms at 48 kHz is 960.
    preDelay = (float) sampleRate * preDelayMs * 0.001f;
    applyParameters();
    // Resetting with the rate also snaps both gains to the targets that applyParameters just set.
    dryGain.reset (sampleRate, gainSmoothingSeconds);
    wetGain.reset (sampleRate, gainSmoothingSeconds);
}

void ReverbState::reset() noexcept
{
    engine.reset();
    clear (shimmerLeft);
    clear (shimmerRight);
    clear (preDelayLeft);
    clear (preDelayRight);
    resetShimmerAndPreDelay();
}

void ReverbState::resetShimmerAndPreDelay() noexcept
{
    shimmerWriteIndex = 0;
    headA = 0.0;
    // The heads start half a ring apart and always advance by the same amount, so they stay half a
    // ring apart.
    headB = (double) shimmerLeft.size() * 0.5;
    preDelayWriteIndex = 0;
}

void ReverbState::update (float newSize, float newMix, float newDamping, float newWidth, bool newFreeze,
                          float newShimmer, float newPreDelayMs) noexcept
{
    size = fx::clampTo (newSize, 0.0f, 1.0f);
    mix = fx::clampTo (newMix, 0.0f, 1.0f);
    damping = fx::clampTo (newDamping, 0.0f, 1.0f);
    freeze = newFreeze;
    width = fx::clampTo (newWidth, 0.0f, 1.0f);
    shimmer = fx::clampTo (newShimmer, 0.0f, 1.0f);
    preDelayMs = fx::clampTo (newPreDelayMs, 0.0f, 200.0f);
    preDelay = (float) sampleRate * preDelayMs * 0.001f;
    applyParameters();
}

void ReverbState::applyParameters() noexcept
{
    juce::Reverb::Parameters p;
    // Size 0..1 becomes a room size of 0.2..0.8; the default 0.55 gives 0.53.
    p.roomSize = size * 0.6f + 0.2f;
    p.damping = damping;
    p.wetLevel = engineUnitWetLevel;
    p.dryLevel = 0.0f;
    p.width = width;
    p.freezeMode = freeze ? 1.0f : 0.0f;
    engine.setParameters (p);

    // The engine's own gains: wet level x 3 and dry level (1 - mix / 2) x 2.
    wetGain.setTargetValue (mix * 3.0f);
    // Example at the default mix 0.15: wet target 0.45, dry target (1 - 0.075) x 2 = 1.85.
    dryGain.setTargetValue ((1.0f - mix * 0.5f) * 2.0f);
}

float ReverbState::readShimmer (const std::vector<float>& ring) const noexcept
{
    const auto m = (int) ring.size();
    // Rings shorter than 4 samples contribute no shimmer.
    if (m < 4)
        return 0.0f;

    auto sum = 0.0f;
    for (const auto head : { headA, headB })
    {
        const auto v = fx::readRingLinear (ring, head);
        auto d = head - (double) shimmerWriteIndex;
        if (d < 0.0)
            d += (double) m;
        // A Hann weight of the head's distance from the write index: 0 where the head meets the
        // write point, 1 half a ring away. With the heads half a ring apart, the two weights are
        // 0.5 - 0.5 cos t and 0.5 + 0.5 cos t, which sum to 1.
        const auto weight = 0.5f - 0.5f * std::cos (6.2831855f * (float) (d / (double) m));
        sum += weight * v;
    }
    return sum;
}

float ReverbState::boundShimmer (float x) noexcept
{
    // Example: an engine output of 3 becomes 1.2 and is then clamped to 1.
    return fx::flush (fx::clampTo (x * shimmerReturnGain, -shimmerBound, shimmerBound));
}

void ReverbState::preDelayInput (float& xLeft, float& xRight) noexcept
{
    // A delay under half a sample passes the input through and leaves the ring unwritten.
    if (preDelay > 0.5f && ! preDelayLeft.empty())
    {
        const auto n = (int) preDelayLeft.size();
        preDelayLeft[(size_t) preDelayWriteIndex] = xLeft;
        preDelayRight[(size_t) preDelayWriteIndex] = xRight;

        // Example: a delay of 12.3 at write index 100 reads position 87.7, giving 0.3 x ring[87] +
        // 0.7 x ring[88]. A negative position wraps by the ring length.
        auto position = (double) preDelayWriteIndex - (double) preDelay;
        if (position < 0.0)
            position += (double) n;
        const auto i = (int) position;
        const auto j = fx::nextIndex (i, n);
        const auto f = (float) (position - (double) i);
        xLeft = (1.0f - f) * preDelayLeft[(size_t) i] + f * preDelayLeft[(size_t) j];
        xRight = (1.0f - f) * preDelayRight[(size_t) i] + f * preDelayRight[(size_t) j];

        preDelayWriteIndex = fx::nextIndex (preDelayWriteIndex, n);
    }
}

void ReverbState::process (float& left, float& right) noexcept
{
    // The dry pair is kept before the pre-delay, so only the engine's signal is delayed.
    const auto dryLeft = left, dryRight = right;
    auto xLeft = left, xRight = right;

    preDelayInput (xLeft, xRight);

    const auto shimmerOn = shimmerRunning();
    if (shimmerOn)
    {
        const auto feed = shimmer * 0.6f;
        xLeft += readShimmer (shimmerLeft) * feed;
        xRight += readShimmer (shimmerRight) * feed;
    }

    // The engine's combs never forget a non-finite value: keep one from entering.
    if (! std::isfinite (xLeft))  xLeft = 0.0f;
    if (! std::isfinite (xRight)) xRight = 0.0f;

    engine.processStereo (&xLeft, &xRight, 1);   // wet only, unit level

    if (shimmerOn)
    {
        const auto m = (int) shimmerLeft.size();
        // This sample's engine output is what the heads read on later samples.
        shimmerLeft[(size_t) shimmerWriteIndex] = boundShimmer (xLeft);
        shimmerRight[(size_t) shimmerWriteIndex] = boundShimmer (xRight);
        shimmerWriteIndex = fx::nextIndex (shimmerWriteIndex, m);

        for (auto* head : { &headA, &headB })
        {
            *head += 2.0;
            if (*head >= (double) m)
                *head -= (double) m;
        }
    }

    const auto wet = wetGain.getNextValue();
    const auto dry = dryGain.getNextValue();
    left = xLeft * wet + dryLeft * dry;
    right = xRight * wet + dryRight * dry;
}

void ReverbState::process (float* left, float* right, int numSamples) noexcept
{
    // The shimmer feeds the engine's output of each sample into its input of the next: sample by sample.
    if (shimmerRunning())
    {
        for (int i = 0; i < numSamples; ++i)
            process (left[i], right[i]);
        return;
    }

    // Otherwise the engine runs over a stretch at a time (the same steps as one sample at a time).
    for (int start = 0; start < numSamples; start += stretchLength)
    {
        const auto n = std::min (stretchLength, numSamples - start);
        auto* l = left + start;
        auto* r = right + start;

        for (int i = 0; i < n; ++i)
        {
            auto xLeft = l[i], xRight = r[i];
            preDelayInput (xLeft, xRight);
            engineLeft[(size_t) i] = std::isfinite (xLeft) ? xLeft : 0.0f;
            engineRight[(size_t) i] = std::isfinite (xRight) ? xRight : 0.0f;
        }

        // One engine call per stretch: with the shimmer off, no engine output feeds a later input.
        engine.processStereo (engineLeft.data(), engineRight.data(), n);   // wet only, unit level

        for (int i = 0; i < n; ++i)
        {
            // The gains still step once per sample, so a mix change glides the same way in both
            // paths.
            const auto wet = wetGain.getNextValue();
            const auto dry = dryGain.getNextValue();
            l[i] = engineLeft[(size_t) i] * wet + l[i] * dry;
            r[i] = engineRight[(size_t) i] * wet + r[i] * dry;
        }
    }
}
