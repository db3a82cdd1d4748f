// Test entry point: every test process runs with a fresh temporary HOME and XDG_CONFIG_HOME, so no
// test can read or write the real user folders, and with JUCE's message manager in place. A test
// that starts this executable as a child process hands it its own temporary home through
// VE1_TEST_SHARED_HOME; the child then works in that home and leaves it in place.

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

    fs::create_directories (home / ".config");
    setEnv ("HOME", home.string());
    setEnv ("XDG_CONFIG_HOME", (home / ".config").string());
    setEnv ("APPDATA", (home / "AppData").string());

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    std::error_code ec;
    if (ownsHome)
        fs::remove_all (home, ec);
    return result;
}
