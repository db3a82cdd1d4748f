/*
 * Runs a table of inputs through sanitizeState in place. NaN, infinity and magnitudes below 1e-20
 * (denormals included) must be flushed to zero, while the threshold itself and all larger finite
 * values pass through unchanged.
 */
#include "engine/SanitizeState.h"

#include <gtest/gtest.h>

#include <limits>

TEST (SanitizeState, FlushesNonFiniteAndTinyValuesOnly)
{
    using Limits = std::numeric_limits<float>;

    struct Case
    {
        float in;
        float out;
    };

    const Case cases[] = {
        { Limits::quiet_NaN(), 0.0f },
        { -Limits::quiet_NaN(), 0.0f },
        { Limits::infinity(), 0.0f },
        { -Limits::infinity(), 0.0f },
        { 9.0e-21f, 0.0f },
        { -9.0e-21f, 0.0f },
        { Limits::denorm_min(), 0.0f },
        { -0.0f, 0.0f },
        { 1.0e-20f, 1.0e-20f },     // the threshold itself stays
        { -1.1e-20f, -1.1e-20f },
        { 0.5f, 0.5f },
        { -1.0e30f, -1.0e30f },     // huge but finite values are left for the filter to decay
        { Limits::max(), Limits::max() },
    };

    for (const auto& c : cases)
    {
        float value = c.in;
        // Works on a copy, because sanitizeState changes its argument.
        sanitizeState (value);
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so this check cannot tell the sign of a zero
        // result.
        EXPECT_EQ (value, c.out) << "input " << c.in;
    }
}
