#pragma once

/** Clamps v into lo..hi; a NaN passes through (the callers flush non-finite results themselves). */
inline float clampf (float v, float lo, float hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}
