/*
 * Stereo reverb built from eight damped feedback combs per channel, summed and passed through four
 * allpasses in series, with both channels fed by one scaled mono sum of the inputs. setParameters
 * and updateDamping turn the parameters into an input gain and targets for five smoothed values.
 * setSampleRate sizes every delay line from the 44.1 kHz tunings and settles the smoothers.
 * processStereo sends very short calls through processSample and splits longer ones into stretches
 * that fill per-sample arrays before runCombs and runAllPass update the filters in place. Each
 * line's index and each comb's last value carry over between calls.
 */
#include "engine/effects/ReverbEngine.h"

#include <algorithm>

namespace
{
constexpr int combTunings[ReverbEngine::numCombs] { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };   // at 44.1 kHz
constexpr int allPassTunings[ReverbEngine::numAllPasses] { 556, 441, 341, 225 };
constexpr int stereoSpread = 23;   // samples the right channel's filters are longer by, at 44.1 kHz
constexpr double smoothingSeconds = 0.01;
constexpr std::size_t combsPerPass = 8;   // per channel: each pass runs this many combs of both channels
constexpr int shortestStretch = 4;        // calls of fewer samples run sample by sample

// A value of exactly 0.5 already counts as frozen.
bool isFrozen (float freezeMode) noexcept { return freezeMode >= 0.5f; }

/** A tuning at 44.1 kHz scaled to the sample rate (truncated), at least one sample. */
int scaledLength (int intSampleRate, int tuning) noexcept
{
    // Example at 48 kHz: comb 0 gets (48000 x 1116) / 44100 = 1214 samples after truncation. The
    // max keeps a very low rate from giving a line with no slot at all.
    return std::max (1, (intSampleRate * tuning) / 44100);
}

/** The next n values of a smoothed value. */
void fillSmoothed (juce::SmoothedValue<float>& value, float* out, int n) noexcept
{
    // Steps the smoother only while it is still ramping. Once it has reached its target, the rest
    // of the stretch takes the target value.
    int i = 0;
    for (; i < n && value.isSmoothing(); ++i)
        out[i] = value.getNextValue();

    std::fill (out + i, out + n, value.getTargetValue());
}
} // namespace

void ReverbEngine::DelayLine::setSize (int newSize)
{
    // A new size reallocates the buffer and restarts the index from 0. An equal size keeps both
    // the buffer and the index and only clears.
    if (newSize != size())
    {
        buffer.assign ((size_t) newSize, 0.0f);
        index = 0;
    }

    clear();
}

void ReverbEngine::DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}

ReverbEngine::ReverbEngine()
{
    // Parameters come first so that the smoother resets in setSampleRate settle every smoothed
    // value at these targets.
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void ReverbEngine::setParameters (const Parameters& newParameters) noexcept
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;

    // Example: wetLevel 1/3 and width 1 give wet 1, wetGain1 = 0.5 x 1 x 2 = 1 and wetGain2 = 0,
    // so each channel's wet signal stays on its own side. Width 0 gives 0.5 and 0.5, splitting wet
    // equally into both sides.
    const float wet = newParameters.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParameters.dryLevel * dryScaleFactor);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParameters.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParameters.width));

    // While frozen the input gain is 0, so nothing new enters and the combs, at feedback 1 with no
    // damping, keep circulating their contents. The gain switches at once and is not smoothed.
    gain = isFrozen (newParameters.freezeMode) ? 0.0f : 0.015f;
    // Stored before updateDamping, which reads the freeze mode from parameters.
    parameters = newParameters;
    updateDamping();
}

void ReverbEngine::updateDamping() noexcept
{
    const float roomScaleFactor = 0.28f;
    const float roomOffset = 0.7f;
    const float dampScaleFactor = 0.4f;

    if (isFrozen (parameters.freezeMode))
    {
        damping.setTargetValue (0.0f);
        feedback.setTargetValue (1.0f);
    }
    else
    {
        damping.setTargetValue (parameters.damping * dampScaleFactor);
        // Room size 0..1 maps to feedback 0.7..0.98; for example, 0.53 gives 0.53 x 0.28 + 0.7 =
        // 0.8484. Damping 0..1 maps to 0..0.4.
        feedback.setTargetValue (parameters.roomSize * roomScaleFactor + roomOffset);
    }
}

void ReverbEngine::setSampleRate (double sampleRate)
{
    jassert (sampleRate > 0);
    // The rate is truncated before scaling, so 44100.5 Hz sizes the lines exactly as 44100 Hz.
    const int intSampleRate = (int) sampleRate;

    for (int i = 0; i < numCombs; ++i)
    {
        // Index 0 of combs and allPasses is the left channel and index 1 the right, everywhere in
        // this file.
        combs[0][(size_t) i].line.setSize (scaledLength (intSampleRate, combTunings[i]));
        combs[1][(size_t) i].line.setSize (scaledLength (intSampleRate, combTunings[i] + stereoSpread));
    }

    for (int i = 0; i < numAllPasses; ++i)
    {
        allPasses[0][(size_t) i].setSize (scaledLength (intSampleRate, allPassTunings[i]));
        allPasses[1][(size_t) i].setSize (scaledLength (intSampleRate, allPassTunings[i] + stereoSpread));
    }

    // setSize already cleared the buffers; reset additionally zeroes each comb's last value.
    reset();

    // Resetting with the rate sets each 10 ms ramp in samples (441 at 44.1 kHz) and snaps the
    // current value to its target, so a rate change never ramps.
    damping.reset (sampleRate, smoothingSeconds);
    feedback.reset (sampleRate, smoothingSeconds);
    dryGain.reset (sampleRate, smoothingSeconds);
    wetGain1.reset (sampleRate, smoothingSeconds);
    wetGain2.reset (sampleRate, smoothingSeconds);
}

void ReverbEngine::reset() noexcept
{
    for (auto& channel : combs)
    {
        for (auto& comb : channel)
        {
            comb.line.clear();
            comb.last = 0.0f;
        }
    }

    for (auto& channel : allPasses)
        for (auto& allPass : channel)
            allPass.clear();
}

void ReverbEngine::processStereo (float* left, float* right, int numSamples) noexcept
{
    jassert (left != nullptr && right != nullptr);

    // A few samples (the reverb effect hands over one at a time while its shimmer runs) cost less
    // sample by sample than through the stretch's arrays.
    if (numSamples < shortestStretch)
    {
        for (int i = 0; i < numSamples; ++i)
            processSample (left[i], right[i]);
        return;
    }

    // Example: 600 samples run as stretches of 256, 256 and 88. The stretch arrays hold
    // stretchLength values, so no stretch may be longer.
    for (int start = 0; start < numSamples; start += stretchLength)
        processStretch (left + start, right + start, std::min (stretchLength, numSamples - start));
}

void ReverbEngine::processSample (float& left, float& right) noexcept
{
    const float x = (left + right) * gain;
    float outL = 0.0f, outR = 0.0f;

    // damping and feedback advance once per sample here, just as fillSmoothed advances them over a
    // stretch, so both paths step the smoothers alike.
    const float damping0 = damping.getNextValue();
    const float damping1 = 1.0f - damping0;
    const float level = feedback.getNextValue();

    const auto combStep = [x, damping0, damping1, level] (CombFilter& comb) noexcept
    {
        auto& line = comb.line;
        float& slot = line.buffer[(std::size_t) line.index];
        const float output = slot;
        // A one-pole lowpass in the feedback path: damping0 weights the previous filtered value,
        // so damping 0 passes the delayed output straight through.
        comb.last = (output * damping1) + (comb.last * damping0);
        JUCE_UNDENORMALISE (comb.last);
        // The slot just read is overwritten with the input plus the filtered feedback, so the
        // delay equals the line's size.
        float temp = x + (comb.last * level);
        JUCE_UNDENORMALISE (temp);
        slot = temp;
        if (++line.index == line.size())
            line.index = 0;
        return output;
    };

    // Left and right comb j are interleaved, but each channel's sum still adds combs in order
    // 0..7, the same float addition order as runCombs.
    for (std::size_t j = 0; j < (std::size_t) numCombs; ++j)
    {
        outL += combStep (combs[0][j]);
        outR += combStep (combs[1][j]);
    }

    const auto allPassStep = [] (DelayLine& line, float in) noexcept
    {
        float& slot = line.buffer[(std::size_t) line.index];
        const float bufferedValue = slot;
        // Stores the input plus half the delayed value and returns the delayed value minus the
        // input.
        float temp = in + (bufferedValue * 0.5f);
        JUCE_UNDENORMALISE (temp);
        slot = temp;
        if (++line.index == line.size())
            line.index = 0;
        return bufferedValue - in;
    };

    // Per channel the allpasses are in series: each one's output is the next one's input.
    for (std::size_t j = 0; j < (std::size_t) numAllPasses; ++j)
    {
        outL = allPassStep (allPasses[0][j], outL);
        outR = allPassStep (allPasses[1][j], outR);
    }

    const float dryLevel = dryGain.getNextValue();
    const float wetLevel1 = wetGain1.getNextValue();
    const float wetLevel2 = wetGain2.getNextValue();

    // wetGain2 crosses each channel's wet signal into the other side, and dryLevel scales the
    // untouched input.
    left = outL * wetLevel1 + outR * wetLevel2 + left * dryLevel;
    right = outR * wetLevel1 + outL * wetLevel2 + right * dryLevel;
}

void ReverbEngine::processStretch (float* left, float* right, int n) noexcept
{
    // The whole stretch's input is computed before any comb runs, because runCombs reads it for
    // every filter group.
    for (int i = 0; i < n; ++i)
        input[(size_t) i] = (left[i] + right[i]) * gain;

    fillSmoothed (damping, damp.data(), n);
    fillSmoothed (feedback, feedbackLevel.data(), n);

    // undamp holds damping1 per sample, computed once rather than inside every comb.
    for (int i = 0; i < n; ++i)
        undamp[(size_t) i] = 1.0f - damp[(size_t) i];

    // Each channel's sum starts from 0 and takes the combs' outputs in order 0..7.
    std::fill (sumLeft.begin(), sumLeft.begin() + n, 0.0f);
    std::fill (sumRight.begin(), sumRight.begin() + n, 0.0f);

    // With combsPerPass at 8 this is a single call covering combs 0..7 of both channels.
    for (int j = 0; j < numCombs; j += (int) combsPerPass)
        runCombs<combsPerPass> (j, n);

    // Running allpass j over the whole stretch before allpass j + 1 yields the per-sample chain's
    // values, since each allpass depends only on its own state and its input samples in order.
    for (int j = 0; j < numAllPasses; ++j)
    {
        runAllPass (allPasses[0][(size_t) j], sumLeft.data(), n);
        runAllPass (allPasses[1][(size_t) j], sumRight.data(), n);
    }

    // The gains are stepped after the filters, as in processSample.
    fillSmoothed (dryGain, dry.data(), n);
    fillSmoothed (wetGain1, wet1.data(), n);
    fillSmoothed (wetGain2, wet2.data(), n);

    for (int i = 0; i < n; ++i)
    {
        const auto k = (size_t) i;
        const float outL = sumLeft[k], outR = sumRight[k];
        left[i] = outL * wet1[k] + outR * wet2[k] + left[i] * dry[k];
        right[i] = outR * wet1[k] + outL * wet2[k] + right[i] * dry[k];
    }
}

template <std::size_t perChannel>
void ReverbEngine::runCombs (int j, int n) noexcept
{
    // Several independent filters in one loop: each one's feedback path is a chain of dependent operations,
    // so running them side by side keeps the processor busy. Filters 0..perChannel-1 here are combs
    // j.. of the left channel, the rest the same combs of the right.
    constexpr std::size_t count = 2 * perChannel;
    float* buffers[count];
    int sizes[count], indices[count];
    float lasts[count];

    for (std::size_t f = 0; f < count; ++f)
    {
        // f / perChannel is the channel and f % perChannel the comb within the group: with
        // perChannel 8, f = 11 is comb j + 3 of the right channel.
        auto& comb = combs[f / perChannel][(std::size_t) j + f % perChannel];
        buffers[f] = comb.line.buffer.data();
        sizes[f] = comb.line.size();
        indices[f] = comb.line.index;
        lasts[f] = comb.last;
    }

    const float* const in = input.data();
    const float* const dm = damp.data();
    const float* const udm = undamp.data();
    const float* const fb = feedbackLevel.data();
    float* const sums[2] { sumLeft.data(), sumRight.data() };

    for (int i = 0; i < n;)
    {
        // Up to where the first of the buffers wraps, or the end of the stretch.
        int run = n - i;
        float* lines[count];
        for (std::size_t f = 0; f < count; ++f)
        {
            // Example at 44.1 kHz: comb 0 (1116 samples) at index 1100 limits a 256-sample
            // stretch's first run to 16 samples. The next run starts that comb at index 0.
            run = std::min (run, sizes[f] - indices[f]);
            lines[f] = buffers[f] + indices[f];
        }

        // Within a run no index needs wrapping, so lines[f][k] addresses slot index + k directly.
        for (int k = 0; k < run; ++k, ++i)
        {
            const float x = in[i], damping1 = udm[i], damping0 = dm[i], level = fb[i];

            for (std::size_t channel = 0; channel < 2; ++channel)
            {
                float sum = sums[channel][i];

                for (std::size_t c = 0; c < perChannel; ++c)
                {
                    const auto f = channel * perChannel + c;
                    const float output = lines[f][k];
                    float last = (output * damping1) + (lasts[f] * damping0);
                    JUCE_UNDENORMALISE (last);
                    lasts[f] = last;
                    float temp = x + (last * level);
                    JUCE_UNDENORMALISE (temp);
                    lines[f][k] = temp;
                    sum += output;
                }

                // The sum is read from and written back to the stretch array, so any later group
                // of combs adds after this one.
                sums[channel][i] = sum;
            }
        }

        for (std::size_t f = 0; f < count; ++f)
        {
            // Since run never exceeds any buffer's remaining length, an index can reach its size
            // only exactly, never beyond.
            indices[f] += run;
            if (indices[f] == sizes[f])
                indices[f] = 0;
        }
    }

    // Written back so the next stretch continues each comb where this one stopped.
    for (std::size_t f = 0; f < count; ++f)
    {
        auto& comb = combs[f / perChannel][(std::size_t) j + f % perChannel];
        comb.line.index = indices[f];
        comb.last = lasts[f];
    }
}

void ReverbEngine::runAllPass (DelayLine& allPass, float* samples, int n) noexcept
{
    float* const buffer = allPass.buffer.data();
    const int size = allPass.size();
    int index = allPass.index;

    for (int i = 0; i < n;)
    {
        // Up to where the buffer wraps: within a run each buffer slot is read and written once.
        const int run = std::min (n - i, size - index);
        // __restrict asserts the line and the sample array do not overlap.
        float* __restrict const line = buffer + index;
        float* __restrict const x = samples + i;

        for (int k = 0; k < run; ++k)
        {
            const float bufferedValue = line[k];
            const float in = x[k];
            float temp = in + (bufferedValue * 0.5f);
            JUCE_UNDENORMALISE (temp);
            line[k] = temp;
            x[k] = bufferedValue - in;
        }

        i += run;
        index += run;
        if (index == size)
            index = 0;
    }

    // Stored so the next call resumes at the same slot.
    allPass.index = index;
}
