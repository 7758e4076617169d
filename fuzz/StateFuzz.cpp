// Feeds arbitrary bytes to the saved-state reader of one processor, as a host
// restoring a damaged or foreign project would.
#include "plugin/PluginProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
TolvoAudioProcessor* processor = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never read or write the real user's preference files.
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvo-fuzz-home-XXXXXX").string();
    if (mkdtemp (pattern.data()) != nullptr)
        setenv ("HOME", pattern.c_str(), 1);

    // Neither JUCE nor the processor is ever shut down: libFuzzer leaves through
    // exit(), and tearing JUCE down from there would race its static objects.
    juce::initialiseJuce_GUI();
    processor = new TolvoAudioProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    processor->setStateInformation (data, (int) size);

    // Whatever was accepted must leave every parameter a usable number.
    for (auto* parameter : processor->getParameters())
        if (! std::isfinite (parameter->getValue()))
            std::abort();

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    return 0;
}
