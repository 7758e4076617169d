/*
 * Supplies a render pass block by block from a single work buffer that holds the voice's channels
 * first and the music's after them. read() fills that buffer through views that own no samples of
 * their own. hostBuffer() then shows the same memory with both sets of channels, so it belongs
 * after the read() of the same block, with the same n.
 */
#include "render/RideSource.h"

#include "render/AudioFiles.h"

namespace tolvo::render
{
RideSource::RideSource (juce::AudioFormatReader& voiceReader, juce::AudioFormatReader* musicReader, const juce::String& name, const juce::String& musicPath, int block)
    : voice (voiceReader), music (musicReader), voiceName (name), musicName (musicPath), mainChannels ((int) voiceReader.numChannels), musicChannels (musicReader != nullptr ? (int) musicReader->numChannels : 0), work (mainChannels + musicChannels, block)
{
}

juce::AudioBuffer<float> RideSource::read (juce::int64 position, int n)
{
    // A view onto work's memory, so n must stay within the block size given to the constructor.
    juce::AudioBuffer<float> mainView (work.getArrayOfWritePointers(), mainChannels, n);

    // Past the voice's end (the latency's tail) the host feeds silence.
    const auto voiceAvailable = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, voice.lengthInSamples - position);
    // With n = 512 and 100 samples left, 100 are read and 412 cleared; at or past the end the
    // limit gives 0 and the whole block is silent.
    if (voiceAvailable < n)
        mainView.clear (voiceAvailable, n - voiceAvailable);
    if (voiceAvailable > 0)
        readInput (voice, voiceName, mainView, voiceAvailable, position);

    if (music != nullptr)
    {
        juce::AudioBuffer<float> musicView (work.getArrayOfWritePointers() + mainChannels, musicChannels, n);
        const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, music->lengthInSamples - position);
        // Cleared in full first, or a short read would leave the previous block's music in the
        // sidechain.
        musicView.clear();
        if (available > 0)
            readInput (*music, musicName, musicView, available, position, "the sidechain");
    }
    return mainView;
}

juce::AudioBuffer<float> RideSource::hostBuffer (int n)
{
    return juce::AudioBuffer<float> (work.getArrayOfWritePointers(), mainChannels + musicChannels, n);
}
} // namespace tolvo::render
