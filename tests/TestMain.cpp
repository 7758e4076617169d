// Every test process runs with HOME in a fresh temporary folder, so no test ever
// reads or writes the real user's preference files.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main (int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvo-home-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        return 2;

    setenv ("HOME", pattern.c_str(), 1);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    std::error_code ignored;
    std::filesystem::remove_all (pattern, ignored);
    return result;
}
