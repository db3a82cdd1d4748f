#pragma once

#include <cfloat>
#include <cmath>

/**
    Flushes a filter or feedback state after its update: NaN, infinity and magnitudes below 1e-20
    become 0, so a blown-up state recovers on the next sample and denormals never build up.
    The comparisons are written so that NaN fails both and lands on 0.
*/
inline void sanitizeState (float& value) noexcept
{
    const float magnitude = std::abs (value);
    value = (magnitude >= 1.0e-20f && magnitude <= FLT_MAX) ? value : 0.0f;
}
