/*
 * Sets up and refreshes the tremolo: prepare stores the rate and restarts the LFO, and update
 * clamps each block's settings for process.
 */
#include "engine/effects/TremoloState.h"

#include "parameters/ChoiceLists.h"

void TremoloState::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    lfoPhase = 0.0;
}

void TremoloState::reset() noexcept
{
    lfoPhase = 0.0;
}

void TremoloState::update (float newRate, float newDepth, float newStereo, float rawShape) noexcept
{
    shape = choiceIndex (rawShape, tremShapeNames.size());
    stereo = fx::clampTo (newStereo, 0.0f, 1.0f);
    depth = fx::clampTo (newDepth, 0.0f, 1.0f);
    // A positive floor keeps the LFO advancing.
    rate = fx::clampTo (newRate, 0.05f, 20.0f);
}
