#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

int main (int argc, char** argv)
{
    // Tests never see the real user's configuration: every folder the product resolves under the
    // application-data location points into a fresh temporary folder.
    char pattern[] = "/tmp/kelvane-tests-XXXXXX";
    if (const char* home = ::mkdtemp (pattern))
    {
        const auto config = std::filesystem::path (home) / "config";
        std::filesystem::create_directories (config);
        ::setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv ("HOME", home, 1);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    std::filesystem::remove_all (pattern, ignored);
    return result;
}
