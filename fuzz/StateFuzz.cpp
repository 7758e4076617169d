// Feeds arbitrary bytes to the saved-state reader of one processor, as a host
// restoring a damaged or foreign project would. Start it from fuzz/corpus/state
// (real states) with room for large inputs (make fuzz does both): besides
// libFuzzer's own byte changes it repeats one tag of a state many times over and
// keeps the length field honest, which is how a chunk nested deep enough to run
// the parser out of stack is reached.
#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern "C" size_t LLVMFuzzerMutate (std::uint8_t* data, size_t size, size_t maxSize);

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

namespace
{
// Repeats the tag (a '<' up to the next '<') that starts at a random '<' as
// often as fits, in place.
size_t repeatOneTag (std::uint8_t* data, size_t size, size_t maxSize, std::minstd_rand& rng)
{
    std::vector<size_t> opens;
    for (size_t i = 8; i < size; ++i)
        if (data[i] == '<')
            opens.push_back (i);
    if (opens.empty())
        return size;

    const auto start = opens[rng() % opens.size()];
    const auto* next = static_cast<const std::uint8_t*> (std::memchr (data + start + 1, '<', size - start - 1));
    const auto length = (size_t) ((next != nullptr ? next : data + size) - (data + start));
    if (length == 0 || size + length > maxSize)
        return size;

    const auto copies = std::min<size_t> (1 + rng() % 100000, (maxSize - size) / length);
    const std::vector<std::uint8_t> tag (data + start, data + start + length);
    std::memmove (data + start + length * (copies + 1), data + start + length, size - start - length);
    for (size_t c = 1; c <= copies; ++c)
        std::memcpy (data + start + length * c, tag.data(), length);
    return size + length * copies;
}
} // namespace

extern "C" size_t LLVMFuzzerCustomMutator (std::uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand rng (seed);
    size = rng() % 8 == 0 ? repeatOneTag (data, size, maxSize, rng) : LLVMFuzzerMutate (data, size, maxSize);

    // Mostly a length field that covers the text, as a chunk we wrote has.
    if (size > 8 && std::memcmp (data, "VC2!", 4) == 0 && rng() % 4 != 0)
    {
        const auto length = (std::uint32_t) (size - 9);
        for (int i = 0; i < 4; ++i)
            data[4 + i] = (std::uint8_t) (length >> (8 * i));
    }
    return size;
}
