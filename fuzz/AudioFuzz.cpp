// Feeds arbitrary bytes to what the renderer reads: the header check, the
// WAV, AIFF and FLAC readers, and the first blocks of samples.
#include "render/AudioHeader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto opened = tolvo::render::openAudioStream (std::make_unique<juce::MemoryInputStream> (data, size, false));
    if (opened.reader == nullptr)
    {
        // A refusal always says why, in one line.
        if (opened.problem.isEmpty() || opened.problem.containsChar ('\n'))
            std::abort();
        return 0;
    }

    auto& reader = *opened.reader;
    const double rate = reader.sampleRate;
    if (! (rate >= tolvo::render::minInputRate && rate <= tolvo::render::maxInputRate) || reader.lengthInSamples < 0)
        std::abort();

    // Uncompressed samples cannot outnumber the bytes that hold them.
    const bool compressed = reader.getFormatName() == "FLAC file";
    if (! compressed && reader.lengthInSamples * (juce::int64) reader.numChannels > (juce::int64) size)
        std::abort();

    // The renderer reads only mono and stereo.
    if (reader.numChannels < 1 || reader.numChannels > 2)
        return 0;

    constexpr int block = 512;
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, block);
    const auto frames = std::min (reader.lengthInSamples, (juce::int64) (8 * block));
    for (juce::int64 position = 0; position < frames; position += block)
    {
        const int n = (int) std::min ((juce::int64) block, frames - position);
        reader.read (&buffer, 0, n, position, true, true);
    }
    return 0;
}
