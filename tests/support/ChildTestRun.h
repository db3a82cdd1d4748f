#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <map>

/**
    One test of this executable run in a child process, for inputs that may crash the process or make
    it hang: the child's end, its output and the figures it reports come back to the parent, and a
    child that runs past its time is killed, so neither can take the test run down.

    The child test is a DISABLED_ test written for it. It shares the parent's temporary home
    (VE1_TEST_SHARED_HOME), reads its input from the file named by VE1_TEST_CHILD_INPUT (childInput())
    and reports figures through a file beside it (reportToParent): the child's own output goes
    nowhere, since reading a pipe would wait on a child that hangs.
*/
namespace testing_support
{
struct ChildTestRun
{
    bool started = false;
    bool finished = false;         // false: killed when its time was up
    bool exitedNormally = false;   // ended by itself with exit code 0; a child killed by a signal
                                   // can read as that too, so the child should report a last figure
    double seconds = 0.0;          // from its start to its end (or its kill)
    std::map<juce::String, juce::String> figures;

    double figure (const juce::String& key, double missing = -1.0) const;

    /** Success when the child ended by itself and reported its last figure; otherwise says which of
        the two it did not do (it was killed when its time was up, or it crashed or failed first). */
    ::testing::AssertionResult ranToItsLastFigure (const juce::String& lastFigure) const;
};

/** Runs the test named (as "Suite.DISABLED_Name") with the input file, and kills it after timeoutMs. */
ChildTestRun runChildTest (const juce::String& testName, const juce::File& input, int timeoutMs);

/** In the child: the input file its parent gave (empty when the test was not started as a child). */
juce::File childInput();

/** In the child: one figure for the parent. */
void reportToParent (const juce::String& key, const juce::String& value);
} // namespace testing_support
