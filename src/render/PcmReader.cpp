/*
 * Streams raw PCM frames from an input, using the position and sample layout that a finished
 * header check reports. createPcmReader builds the reader. Each readSamples call seeks once, then
 * loops over the span, filling the shared block from the stream and handing it to convert, which
 * picks the conversion by bit depth and byte order. The check must come first, because nothing
 * here looks at the header again.
 */
#include "render/HeaderParts.h"

#include <vector>

namespace tolvo::render::header
{
namespace
{
    using juce::AudioData;

    /** Interleaved integer or float samples from where the header check found
        them, converted as the framework converts them: integers to 32-bit
        integers, which the base class scales to float. What a short read
        does not deliver reads as silence. */
    class PcmReader : public juce::AudioFormatReader
    {
    public:
        // The base class takes over the released stream and deletes it with the reader.
        PcmReader (std::unique_ptr<juce::InputStream> in, const HeaderCheck& check)
            : juce::AudioFormatReader (in.release(), check.formatName), layout (check.samples)
        {
            sampleRate = check.sampleRate;
            bitsPerSample = (unsigned int) layout.bits;
            numChannels = (unsigned int) layout.channels;
            usesFloatingPointData = layout.isFloat;
            lengthInSamples = check.foundFrames;
            bytesPerFrame = layout.channels * layout.bits / 8;
            // At least one whole frame must fit, or readSamples would work out zero frames and
            // loop for ever. At 24-bit stereo a frame is 6 bytes, so the 5760 bytes hold 960
            // frames.
            block.resize ((size_t) std::max (bytesPerFrame, blockBytes));
        }

        bool readSamples (int* const* dest, int numDest, int offset, int64 start, int numSamples) override
        {
            // Zeroes the destination past the end and cuts numSamples, which is passed by
            // reference: with 1000 frames, a read of 256 from 900 keeps 100. A start past the end
            // leaves it negative, hence the test below.
            clearSamplesBeyondAvailableLength (dest, numDest, offset, start, numSamples, lengthInSamples);
            if (numSamples <= 0)
                return true;

            // One seek serves the whole call, as the later blocks follow on in the stream.
            input->setPosition (layout.start + start * bytesPerFrame);
            while (numSamples > 0)
            {
                const int frames = std::min ((int) block.size() / bytesPerFrame, numSamples);
                const int wanted = frames * bytesPerFrame;
                // A failed read may return a negative count, which would start the fill below
                // before the block.
                const int got = std::max (0, input->read (block.data(), wanted));
                std::fill (block.begin() + got, block.begin() + wanted, (char) 0);
                if (layout.littleEndian)
                    convert<AudioData::LittleEndian> (dest, numDest, offset, frames);
                else
                    convert<AudioData::BigEndian> (dest, numDest, offset, frames);
                offset += frames;
                numSamples -= frames;
            }
            return true;
        }

    private:
        static constexpr int blockBytes = 480 * 3 * 4;
        const HeaderCheck::Samples layout;
        int bytesPerFrame = 0;
        // Scratch space shared by successive reads, so two threads must not read through one
        // reader at once.
        std::vector<char> block;

        template <typename Order>
        void convert (int* const* dest, int numDest, int offset, int frames) const
        {
            const auto* source = block.data();
            const int channels = layout.channels;
            switch (layout.bits)
            {
                case 8:
                    if (layout.offsetBinary)
                        ReadHelper<AudioData::Int32, AudioData::UInt8, Order>::read (dest, offset, numDest, source, channels, frames);
                    else
                        ReadHelper<AudioData::Int32, AudioData::Int8, Order>::read (dest, offset, numDest, source, channels, frames);
                    break;
                case 16: ReadHelper<AudioData::Int32, AudioData::Int16, Order>::read (dest, offset, numDest, source, channels, frames); break;
                case 24: ReadHelper<AudioData::Int32, AudioData::Int24, Order>::read (dest, offset, numDest, source, channels, frames); break;
                case 32:
                    // Float samples go into the int buffers bit for bit; usesFloatingPointData
                    // tells the base class not to scale them as integers.
                    if (layout.isFloat)
                        ReadHelper<AudioData::Float32, AudioData::Float32, Order>::read (dest, offset, numDest, source, channels, frames);
                    else
                        ReadHelper<AudioData::Int32, AudioData::Int32, Order>::read (dest, offset, numDest, source, channels, frames);
                    break;
                default: break; // the check lets no other depth through
            }
        }
    };
} // namespace

std::unique_ptr<juce::AudioFormatReader> createPcmReader (std::unique_ptr<juce::InputStream> in, const HeaderCheck& check)
{
    return std::make_unique<PcmReader> (std::move (in), check);
}
} // namespace tolvo::render::header
