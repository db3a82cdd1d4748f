#include "engine/effects/ReverbEngine.h"

#include <algorithm>

namespace
{
constexpr int combTunings[ReverbEngine::numCombs] { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };   // at 44.1 kHz
constexpr int allPassTunings[ReverbEngine::numAllPasses] { 556, 441, 341, 225 };
constexpr int stereoSpread = 23;   // samples the right channel's filters are longer by, at 44.1 kHz
constexpr double smoothingSeconds = 0.01;

bool isFrozen (float freezeMode) noexcept { return freezeMode >= 0.5f; }

/** A tuning at 44.1 kHz scaled to the sample rate (truncated), at least one sample. */
int scaledLength (int intSampleRate, int tuning) noexcept
{
    return std::max (1, (intSampleRate * tuning) / 44100);
}

/** The next n values of a smoothed value. */
void fillSmoothed (juce::SmoothedValue<float>& value, float* out, int n) noexcept
{
    int i = 0;
    for (; i < n && value.isSmoothing(); ++i)
        out[i] = value.getNextValue();

    std::fill (out + i, out + n, value.getTargetValue());
}
} // namespace

void ReverbEngine::DelayLine::setSize (int newSize)
{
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
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void ReverbEngine::setParameters (const Parameters& newParameters) noexcept
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;

    const float wet = newParameters.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParameters.dryLevel * dryScaleFactor);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParameters.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParameters.width));

    gain = isFrozen (newParameters.freezeMode) ? 0.0f : 0.015f;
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
        feedback.setTargetValue (parameters.roomSize * roomScaleFactor + roomOffset);
    }
}

void ReverbEngine::setSampleRate (double sampleRate)
{
    jassert (sampleRate > 0);
    const int intSampleRate = (int) sampleRate;

    for (int i = 0; i < numCombs; ++i)
    {
        combs[0][(size_t) i].line.setSize (scaledLength (intSampleRate, combTunings[i]));
        combs[1][(size_t) i].line.setSize (scaledLength (intSampleRate, combTunings[i] + stereoSpread));
    }

    for (int i = 0; i < numAllPasses; ++i)
    {
        allPasses[0][(size_t) i].setSize (scaledLength (intSampleRate, allPassTunings[i]));
        allPasses[1][(size_t) i].setSize (scaledLength (intSampleRate, allPassTunings[i] + stereoSpread));
    }

    reset();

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

    for (int start = 0; start < numSamples; start += stretchLength)
        processStretch (left + start, right + start, std::min (stretchLength, numSamples - start));
}

void ReverbEngine::processStretch (float* left, float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        input[(size_t) i] = (left[i] + right[i]) * gain;

    fillSmoothed (damping, damp.data(), n);
    fillSmoothed (feedback, feedbackLevel.data(), n);

    for (int i = 0; i < n; ++i)
        undamp[(size_t) i] = 1.0f - damp[(size_t) i];

    // Each channel's sum starts from 0 and takes the combs' outputs in order 0..7.
    std::fill (sumLeft.begin(), sumLeft.begin() + n, 0.0f);
    std::fill (sumRight.begin(), sumRight.begin() + n, 0.0f);

    for (int j = 0; j < numCombs; j += 2)
        runCombQuad (j, n);

    for (int j = 0; j < numAllPasses; ++j)
    {
        runAllPass (allPasses[0][(size_t) j], sumLeft.data(), n);
        runAllPass (allPasses[1][(size_t) j], sumRight.data(), n);
    }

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

void ReverbEngine::runCombQuad (int j, int n) noexcept
{
    // Four independent filters in one loop: each one's feedback path is a chain of dependent operations,
    // so running them side by side keeps the processor busy.
    CombFilter* const filters[4] { &combs[0][(size_t) j], &combs[0][(size_t) j + 1],
                                   &combs[1][(size_t) j], &combs[1][(size_t) j + 1] };

    float* const bufA = filters[0]->line.buffer.data();
    float* const bufB = filters[1]->line.buffer.data();
    float* const bufC = filters[2]->line.buffer.data();
    float* const bufD = filters[3]->line.buffer.data();
    const int sizeA = filters[0]->line.size(), sizeB = filters[1]->line.size();
    const int sizeC = filters[2]->line.size(), sizeD = filters[3]->line.size();
    int indexA = filters[0]->line.index, indexB = filters[1]->line.index;
    int indexC = filters[2]->line.index, indexD = filters[3]->line.index;
    float lastA = filters[0]->last, lastB = filters[1]->last, lastC = filters[2]->last, lastD = filters[3]->last;

    const float* const in = input.data();
    const float* const dm = damp.data();
    const float* const udm = undamp.data();
    const float* const fb = feedbackLevel.data();
    float* const sumL = sumLeft.data();
    float* const sumR = sumRight.data();

    for (int i = 0; i < n;)
    {
        // Up to where the first of the four buffers wraps, or the end of the stretch.
        const int run = std::min ({ n - i, sizeA - indexA, sizeB - indexB, sizeC - indexC, sizeD - indexD });
        float* const a = bufA + indexA;
        float* const b = bufB + indexB;
        float* const c = bufC + indexC;
        float* const d = bufD + indexD;

        for (int k = 0; k < run; ++k, ++i)
        {
            const float x = in[i], damping1 = udm[i], damping0 = dm[i], level = fb[i];

            const float outA = a[k];
            lastA = (outA * damping1) + (lastA * damping0);
            JUCE_UNDENORMALISE (lastA);
            float tempA = x + (lastA * level);
            JUCE_UNDENORMALISE (tempA);
            a[k] = tempA;

            const float outB = b[k];
            lastB = (outB * damping1) + (lastB * damping0);
            JUCE_UNDENORMALISE (lastB);
            float tempB = x + (lastB * level);
            JUCE_UNDENORMALISE (tempB);
            b[k] = tempB;

            const float outC = c[k];
            lastC = (outC * damping1) + (lastC * damping0);
            JUCE_UNDENORMALISE (lastC);
            float tempC = x + (lastC * level);
            JUCE_UNDENORMALISE (tempC);
            c[k] = tempC;

            const float outD = d[k];
            lastD = (outD * damping1) + (lastD * damping0);
            JUCE_UNDENORMALISE (lastD);
            float tempD = x + (lastD * level);
            JUCE_UNDENORMALISE (tempD);
            d[k] = tempD;

            float sL = sumL[i];
            sL += outA;
            sL += outB;
            sumL[i] = sL;

            float sR = sumR[i];
            sR += outC;
            sR += outD;
            sumR[i] = sR;
        }

        indexA += run;
        indexB += run;
        indexC += run;
        indexD += run;
        if (indexA == sizeA) indexA = 0;
        if (indexB == sizeB) indexB = 0;
        if (indexC == sizeC) indexC = 0;
        if (indexD == sizeD) indexD = 0;
    }

    filters[0]->line.index = indexA;
    filters[1]->line.index = indexB;
    filters[2]->line.index = indexC;
    filters[3]->line.index = indexD;
    filters[0]->last = lastA;
    filters[1]->last = lastB;
    filters[2]->last = lastC;
    filters[3]->last = lastD;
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

    allPass.index = index;
}
