/*
 * Moves a set of parameters from the values they hold at start to clamped targets over totalSteps
 * timer ticks, writing an interpolated plain value on each tick. start records a start and a
 * target for each parameter and opens its gesture. stop, replacement and release close those
 * gestures. stepLock keeps a step's writes and requestStop from overlapping, and the stop request
 * is acted on at the next tick on the message thread.
 */
#include "ParameterRamp.h"

#include "parameters/ParameterValues.h"

#include <cmath>

ParameterRamp::ParameterRamp (juce::AudioProcessorValueTreeState& s) : state (s)
{
}

ParameterRamp::~ParameterRamp()
{
    stopTimer();
}

void ParameterRamp::start (const PatchSnapshot& target)
{
    if (target.values.empty())
        return;

    // A ramp that is replaced closes its gestures, so the host sees one begin and one end per ramp.
    endGesturesAndClear();

    for (const auto& [id, value] : target.values)
    {
        auto* parameter = state.getParameter (id);
        if (parameter == nullptr || ! std::isfinite (value))
            continue;

        // The exact last-written value is used, so a parameter that is already at its target does
        // not jump at step one.
        startValues[id] = currentPlainValue (state, *parameter);
        targetValues[id] = clampToRange (*parameter, value);
        parameter->beginChangeGesture();
    }

    totalSteps = numSteps;
    currentStep = 0;

    {
        const juce::ScopedLock sl (stepLock);
        // Clears a request that was made against the previous ramp.
        stopRequested = false;
    }

    // If every identifier was skipped, no gesture was opened and there is nothing to run.
    if (targetValues.empty())
        stopTimer();
    else
        startTimer (stepIntervalMs);
}

void ParameterRamp::stop()
{
    endGesturesAndClear();
    stopTimer();
}

void ParameterRamp::release (const juce::String& parameterId)
{
    const auto target = targetValues.find (parameterId);
    if (target == targetValues.end())
        return;

    if (auto* parameter = state.getParameter (parameterId))
        parameter->endChangeGesture();

    targetValues.erase (target);
    startValues.erase (parameterId);
}

void ParameterRamp::requestStop()
{
    const juce::ScopedLock sl (stepLock);
    stopRequested = true;
}

void ParameterRamp::timerCallback()
{
    const juce::ScopedLock sl (stepLock);

    if (stopRequested)
    {
        stopRequested = false;
        // stop does not take stepLock itself, and the lock is reentrant, so calling it here while
        // the lock is held is allowed.
        stop();
        return;
    }

    ++currentStep;
    const float t = std::min ((float) currentStep / (float) totalSteps, 1.0f);
    // At t = 0 this gives w = 0, at 0.5 it gives 0.5 and at 1 it gives 1, so motion starts and
    // ends slowly. Step 1 of 15 gives t ≈ 0.067 and w ≈ 0.011.
    const float w = 0.5f - 0.5f * std::cos (t * 3.1415927f);
    const bool lastStep = currentStep >= totalSteps;

    {
        // Marks these writes as a whole-patch write, so listeners leave the interpolated values
        // alone.
        const ScopedPatchWrite patchWrite (state);

        for (const auto& [id, target] : targetValues)
        {
            auto* parameter = state.getParameter (id);
            const auto startIt = startValues.find (id);
            if (parameter == nullptr || startIt == startValues.end())
                continue;

            // The last step lands on the target itself: start + (target - start) can miss it by a float step.
            const float start = startIt->second;
            const float v = lastStep ? target : start + (target - start) * w;
            ParameterValues::setPlainValueNotifyingHost (state, *parameter, v);
        }
    }

    if (lastStep)
    {
        stop();
        // Counted only here, after the last step, so a stopped or replaced ramp never counts.
        ++finishedRamps;
    }
}

void ParameterRamp::endGesturesAndClear()
{
    for (const auto& entry : targetValues)
        if (auto* parameter = state.getParameter (entry.first))
            parameter->endChangeGesture();

    startValues.clear();
    targetValues.clear();
}
