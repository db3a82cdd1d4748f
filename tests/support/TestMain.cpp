// Test entry point: every test process runs with a fresh temporary HOME and XDG_CONFIG_HOME, so no
// test can read or write the real user folders, with JUCE's message manager in place, and with a
// launcher that opens no browser. A test that starts this executable as a child process hands it its
// own temporary home through VE1_TEST_SHARED_HOME; the child then works in that home and leaves it in place.

#include "cloud/OpenExternalUrl.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#if JUCE_WINDOWS
 #include <stdlib.h>
 static void setEnv (const char* k, const std::string& v) { _putenv_s (k, v.c_str()); }
#else
 static void setEnv (const char* k, const std::string& v) { setenv (k, v.c_str(), 1); }
#endif

int main (int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "ve1-test-home-XXXXXX").string();

    const char* shared = std::getenv ("VE1_TEST_SHARED_HOME");
    const bool ownsHome = shared == nullptr || *shared == 0;

   #if JUCE_WINDOWS
    const auto home = ! ownsHome ? fs::path (shared) : fs::temp_directory_path() / ("ve1-test-home-" + std::to_string (std::rand()));
    fs::create_directories (home);
   #else
    const fs::path home = ! ownsHome ? fs::path (shared) : fs::path (mkdtemp (pattern.data()));
   #endif

    // A child started by a test runs the one test it was started for, whatever shard of a split
    // run its parent belongs to.
    if (! ownsHome)
    {
       #if JUCE_WINDOWS
        _putenv_s ("GTEST_TOTAL_SHARDS", "");
        _putenv_s ("GTEST_SHARD_INDEX", "");
       #else
        unsetenv ("GTEST_TOTAL_SHARDS");
        unsetenv ("GTEST_SHARD_INDEX");
       #endif
    }

    fs::create_directories (home / ".config");
    setEnv ("HOME", home.string());
    setEnv ("XDG_CONFIG_HOME", (home / ".config").string());
    setEnv ("APPDATA", (home / "AppData").string());

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;

        // No test opens a browser: an address that reaches the launcher without a test's own recording
        // launcher in place fails that test.
        ScopedExternalUrlLauncher noBrowser ([] (const juce::String& url)
                                             {
                                                 ADD_FAILURE() << "a browser would have been opened for " << url;
                                                 return false;
                                             });
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    std::error_code ec;
    if (ownsHome)
        fs::remove_all (home, ec);
    return result;
}
