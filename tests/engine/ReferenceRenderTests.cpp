// The benchmark scenarios rendered now against renders of the plain formulas: an optimisation may
// change a sample by at most 1e-6 of the scenario's peak. The references are recorded by a build
// configured with -DVE1_PLAIN_MATH=ON (`ve1_bench --dump`), in which every fast function of the
// sample path is the maths library's double-precision result rounded to float.
// The references were recorded on Linux x86-64 with glibc's maths library; another platform's
// library rounds transcendental functions differently, so the comparison runs there only.

#include "BenchScenarios.h"

#include <gtest/gtest.h>

TEST (ReferenceRenders, BenchScenariosMatchTheirRecordedRenders)
{
#if ! (defined (__linux__) && defined (__x86_64__))
    GTEST_SKIP() << "references recorded on Linux x86-64";
#endif
    const juce::File folder (VE1_TEST_DATA_DIR "/reference-renders");

    for (size_t i = 0; i < bench::scenarios().size(); ++i)
    {
        const auto& scenario = bench::scenarios()[i];
        const auto render = bench::renderScenario (scenario, 0.25);
        const float difference = bench::differenceFromReference (bench::referenceFile (folder, i), render);
        EXPECT_GE (difference, 0.0f) << scenario.name << ": no reference of this length";
        EXPECT_LE (difference, 1.0e-6f) << scenario.name;
    }
}
