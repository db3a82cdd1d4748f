#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace effects_tests
{
/** The same bits, or both NaN (a NaN's sign and payload carry nothing: the run form's arithmetic may
    produce a NaN of the other sign). */
inline bool sameSample (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof a) == 0 || (a != a && b != b);
}

/** Feeds the same n stereo samples (each drawn by draw()) to one effect's run form and to a second,
    identically set effect one sample at a time, and expects the two outputs equal bit for bit. */
template <typename Effect, typename Draw>
void expectRunMatchesSamples (Effect& byRun, Effect& bySample, int n, Draw&& draw, const std::string& what)
{
    std::vector<float> runLeft ((size_t) n), runRight ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        runLeft[(size_t) i] = draw();
        runRight[(size_t) i] = draw();
    }
    auto sampleLeft = runLeft, sampleRight = runRight;

    byRun.process (runLeft.data(), runRight.data(), n);
    for (int i = 0; i < n; ++i)
        bySample.process (sampleLeft[(size_t) i], sampleRight[(size_t) i]);

    for (int i = 0; i < n; ++i)
    {
        if (! sameSample (runLeft[(size_t) i], sampleLeft[(size_t) i]) || ! sameSample (runRight[(size_t) i], sampleRight[(size_t) i]))
        {
            ADD_FAILURE() << what << ": sample " << i << " is " << runLeft[(size_t) i] << ", " << runRight[(size_t) i]
                          << " in the run form, " << sampleLeft[(size_t) i] << ", " << sampleRight[(size_t) i] << " step by step";
            return;
        }
    }
}
} // namespace effects_tests
