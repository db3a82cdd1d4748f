/*
 * Caches each slot's routing from the parameter table once per block, then each sample maps the
 * raw inputs to -1..1 source values and adds value times amount into each slot's destination. A
 * slot counts only when neither its source nor its destination is Off; anyActive and the
 * sourcesInUse bit mask record this, so process can skip all work when nothing is routed.
 */
#include "ModulationMatrix.h"

#include "engine/DspMath.h"

#include <cmath>

namespace
{
int truncClamp (const ParameterPointers::Slot slot, int maxIndex) noexcept
{
    if (slot == nullptr)
        return 0;
    const float v = slot->load (std::memory_order_relaxed);
    // Written as not greater than zero so that NaN, zero and negatives all map to index 0, which
    // is Off.
    if (! (v > 0.0f))
        return 0;
    const int i = (int) v;
    return i > maxIndex ? maxIndex : i;
}

float bipolar (float unipolar) noexcept { return 2.0f * clampf (unipolar, 0.0f, 1.0f) - 1.0f; }
} // namespace

void ModulationMatrix::updateRouting (const ParameterPointers& t) noexcept
{
    anyActive = false;
    sourcesInUse = 0;
    for (size_t k = 0; k < (size_t) numSlots; ++k)
    {
        slotSource[k] = truncClamp (t.modSrc[k], numSources - 1);
        slotDestination[k] = truncClamp (t.modDst[k], numDestinations - 1);
        slotAmount[k] = t.modAmt[k] != nullptr ? clampf (t.modAmt[k]->load (std::memory_order_relaxed), -1.0f, 1.0f) : 0.0f;
        if (! std::isfinite (slotAmount[k]))
            slotAmount[k] = 0.0f;
        if (slotSource[k] != srcOff && slotDestination[k] != dstOff)
        {
            anyActive = true;
            sourcesInUse |= 1u << slotSource[k];
        }
    }
}

void ModulationMatrix::process (const Inputs& in) noexcept
{
    // Sums are cleared first so an inactive matrix reads 0 at every destination.
    sums.fill (0.0f);
    if (! anyActive)
        return;

    values[srcOff] = 0.0f;
    values[srcLfo] = clampf (in.lfo1, -1.0f, 1.0f);
    values[srcFilterEnv] = bipolar (in.filterEnv);
    values[srcAmpEnv] = bipolar (in.ampEnv);
    values[srcVelocity] = bipolar (in.velocity);
    values[srcAftertouch] = bipolar (in.pressure);
    values[srcModWheel] = bipolar (in.modWheel);
    // Note 108 gives 1 and note 12 gives -1; notes beyond these clamp.
    values[srcKeyTrack] = clampf ((float) (in.note - 60) / 48.0f, -1.0f, 1.0f);
    values[srcRandom] = in.random;
    values[srcLfo2] = clampf (in.lfo2, -1.0f, 1.0f);

    for (size_t k = 0; k < (size_t) numSlots; ++k)
        if (slotSource[k] != srcOff && slotDestination[k] != dstOff)
            sums[(size_t) slotDestination[k]] += values[(size_t) slotSource[k]] * slotAmount[k];
}
