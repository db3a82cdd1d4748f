/*
 * Runs one test of this executable in a child process and gathers what it reported. The parent
 * passes its input path and home directory through environment variables and starts the child with
 * a gtest filter. It waits up to the time-out, kills the child past that, then reads the key=value
 * lines the child appended to a figures file beside the input. childInput and reportToParent are
 * the child's side of the same variable and file naming.
 */
#include "support/ChildTestRun.h"

#include <cstdlib>

namespace testing_support
{
namespace
{
constexpr const char* inputVariable = "VE1_TEST_CHILD_INPUT";
constexpr const char* homeVariable = "VE1_TEST_SHARED_HOME";

juce::File figuresFileFor (const juce::File& input)
{
    // For input "/tmp/a.bin" the figures file is "/tmp/a.bin.figures".
    return input.getSiblingFile (input.getFileName() + ".figures");
}

void setVariable (const char* name, const juce::String& value)
{
   #if JUCE_WINDOWS
    _putenv_s (name, value.toRawUTF8());
   #else
    // An empty value removes the variable, so once cleared it reads as unset in later children.
    if (value.isEmpty())
        unsetenv (name);
    else
        setenv (name, value.toRawUTF8(), 1);
   #endif
}
} // namespace

double ChildTestRun::figure (const juce::String& key, double missing) const
{
    const auto it = figures.find (key);
    return it == figures.end() ? missing : it->second.getDoubleValue();
}

::testing::AssertionResult ChildTestRun::ranToItsLastFigure (const juce::String& lastFigure) const
{
    // Checked in this order, so a child that never started or was killed is not reported as one
    // that crashed.
    if (! started)
        return ::testing::AssertionFailure() << "the child did not start";
    if (! finished)
        return ::testing::AssertionFailure() << "the child did not end: killed after " << seconds << " s";
    if (figures.count (lastFigure) == 0)
        return ::testing::AssertionFailure() << "the child ended before it reported \"" << lastFigure
                                              << "\": a crash or a failed assertion";
    return ::testing::AssertionSuccess();
}

ChildTestRun runChildTest (const juce::String& testName, const juce::File& input, int timeoutMs)
{
    ChildTestRun run;
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto figuresFile = figuresFileFor (input);
    // Without this, figures left by an earlier run with the same input would be read as this
    // child's.
    figuresFile.deleteFile();

    // The child reads its variables when it starts; they are taken away again at once.
    setVariable (homeVariable, juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName());
    setVariable (inputVariable, input.getFullPathName());
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::ChildProcess child;
    run.started = child.start (juce::StringArray { executable.getFullPathName(), "--gtest_filter=" + testName,
                                                   "--gtest_also_run_disabled_tests" }, 0);
    setVariable (homeVariable, {});
    setVariable (inputVariable, {});

    if (! run.started)
        return run;

    run.finished = child.waitForProcessToFinish (timeoutMs);
    run.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    if (run.finished)
    {
        run.exitedNormally = child.getExitCode() == 0;
    }
    else
    {
        child.kill();
        // Figures are still read below, so those reported before a hang come back.
        child.waitForProcessToFinish (5000);
    }

    for (const auto& line : juce::StringArray::fromLines (figuresFile.loadFileAsString()))
        if (line.containsChar ('='))
            run.figures[line.upToFirstOccurrenceOf ("=", false, false)] = line.fromFirstOccurrenceOf ("=", false, false);

    return run;
}

juce::File childInput()
{
    const char* path = std::getenv (inputVariable);
    // An empty variable counts as unset and gives the empty File that reportToParent checks for.
    return path != nullptr && *path != 0 ? juce::File (path) : juce::File();
}

void reportToParent (const juce::String& key, const juce::String& value)
{
    if (const auto input = childInput(); input != juce::File())
        figuresFileFor (input).appendText (key + "=" + value + "\n");
}
} // namespace testing_support
