#include "render/HeaderParts.h"

#include <FLAC/stream_decoder.h>

#include <memory>
#include <vector>

namespace tolvo::render::header
{
HeaderCheck checkFlac (juce::InputStream& in, int64 fileEnd)
{
    HeaderCheck c;
    int64 pos = 0;

    // An ID3v2 tag may come first: ten bytes, then a 28-bit size in 7-bit bytes.
    uint8 id3[10];
    if (readAt (in, 0, id3, 10) && std::memcmp (id3, "ID3", 3) == 0)
        pos = 10 + ((id3[6] & 0x7f) << 21 | (id3[7] & 0x7f) << 14 | (id3[8] & 0x7f) << 7 | (id3[9] & 0x7f)) + ((id3[5] & 0x10) != 0 ? 10 : 0);

    uint8 h[42];
    if (pos + 42 > fileEnd || ! readAt (in, pos, h, 42) || ! isId (h, "fLaC"))
        return refused ("not a WAV, AIFF or FLAC file");
    if ((h[4] & 0x7f) != 0 || (h[5] << 16 | h[6] << 8 | h[7]) != 34)
        return refused ("its header is damaged: it does not begin with the stream information");

    const uint8* si = h + 8;
    c.sampleRate = (double) (si[10] << 12 | si[11] << 4 | si[12] >> 4);
    const int bits = ((si[12] & 1) << 4 | si[13] >> 4) + 1;
    const int64 total = (int64) (si[13] & 0x0f) << 32 | be32 (si + 14);

    if (bits < 4)
        return refused (bitsProblem (bits, "4 to 32-bit FLAC can be read"));
    if (auto p = rateProblem (c.sampleRate); p.isNotEmpty())
        return refused (p);

    // The length is counted by decoding: a claim of 0 makes the reader do so.
    c.claimedFrames = total > 0 ? total : -1;
    c.flacTotalAt = pos + 8 + 13;
    return c;
}

namespace
{
    /** libFLAC over a juce::InputStream, with every decoded frame placed on
        the stream's timeline by the sample number in its header. A frame that
        fails its check is dropped by libFLAC (a damaged header) or handed on
        as silence (a damaged body, its CRC wrong); either way the frames after
        it keep their time: a missing frame leaves a gap that reads as silence. */
    class FlacDecoder
    {
    public:
        FlacDecoder (juce::InputStream& s, const HeaderCheck& check) : in (s), claimed (check.claimedFrames), totalAt (check.flacTotalAt) {}

        ~FlacDecoder()
        {
            if (decoder != nullptr)
                FLAC__stream_decoder_delete (decoder);
        }

        /** Starts (again) at the first frame. False when the metadata never ends. */
        bool start()
        {
            if (decoder == nullptr)
            {
                decoder = FLAC__stream_decoder_new();
                if (decoder == nullptr
                    || FLAC__stream_decoder_init_stream (decoder, read, seek, tell, length, eof, write, metadata, error, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
                    return false;
            }
            else
            {
                in.setPosition (0);
                if (! FLAC__stream_decoder_reset (decoder))
                    return false;
            }
            timelineEnd = 0;
            origin = -1;
            frameReady = false;
            damagedSpans.clear();
            droppedFrames = 0;
            errorsUnplaced = 0;

            // Metadata that never ends (a block past the end of the file, one the
            // decoder gives up on) leaves nothing the reader could sync to.
            FLAC__stream_decoder_process_until_end_of_metadata (decoder);
            return FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC;
        }

        /** Decodes up to the next frame placed on the timeline. False at the end. */
        bool nextFrame()
        {
            frameReady = false;
            while (! frameReady)
            {
                const auto state = FLAC__stream_decoder_get_state (decoder);
                if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED || problem.isNotEmpty())
                    return false;
                if (! FLAC__stream_decoder_process_single (decoder))
                    return false;
            }
            return true;
        }

        bool finishedCleanly() const { return FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM && problem.isEmpty(); }

        FLAC__StreamMetadata_StreamInfo info {};
        juce::String problem; // a frame the framework could not hold to the stream information

        // The frame decoded last: where it lies and its samples, as 32-bit
        // integers scaled as the framework's own FLAC reader scales them.
        int64 frameStart = 0;
        int frameLength = 0;
        juce::HeapBlock<int> frameSamples;
        int frameCapacity = 0;

        int64 timelineEnd = 0;
        std::vector<std::pair<int64, int64>> damagedSpans; // start and length of the silence put in
        int droppedFrames = 0; // decoded, but with a sample number that cannot be right

    private:
        juce::InputStream& in;
        int64 claimed;
        int64 totalAt; // the stream information's 36-bit sample count, shown to libFLAC as 0
        FLAC__StreamDecoder* decoder = nullptr;
        int64 origin = -1;
        bool frameReady = false;
        int errorsUnplaced = 0; // errors reported and not yet matched with a damaged frame

        /** Where a frame starting at `number` lies, or -1 when its number cannot be right. */
        int64 place (int64 number, int64 frames)
        {
            // A stream recorded from the middle may not start at sample 0.
            if (origin < 0)
                origin = claimed < 0 ? number : 0;
            const int64 at = number - origin;
            const auto maxGap = (int64) info.sample_rate * 60;
            if (at < timelineEnd || (claimed >= 0 ? at + frames > claimed : at - timelineEnd > maxGap))
                return -1;
            return at;
        }

        static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte* buffer, size_t* bytes, void* d)
        {
            auto& self = *static_cast<FlacDecoder*> (d);
            const int64 from = self.in.getPosition();
            *bytes = (size_t) self.in.read (buffer, (int) *bytes);
            for (int64 i = 0; i < 5; ++i)
                if (const int64 at = self.totalAt + i - from; self.totalAt >= 0 && at >= 0 && at < (int64) *bytes)
                    buffer[at] = i == 0 ? (FLAC__byte) (buffer[at] & 0xf0) : (FLAC__byte) 0;
            return *bytes > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }
        static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 to, void* d)
        {
            return static_cast<FlacDecoder*> (d)->in.setPosition ((int64) to) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        }
        static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* at, void* d)
        {
            *at = (FLAC__uint64) static_cast<FlacDecoder*> (d)->in.getPosition();
            return FLAC__STREAM_DECODER_TELL_STATUS_OK;
        }
        static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* size, void* d)
        {
            *size = (FLAC__uint64) static_cast<FlacDecoder*> (d)->in.getTotalLength();
            return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
        }
        static FLAC__bool eof (const FLAC__StreamDecoder*, void* d) { return static_cast<FlacDecoder*> (d)->in.isExhausted(); }

        static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* d)
        {
            if (m->type == FLAC__METADATA_TYPE_STREAMINFO)
                static_cast<FlacDecoder*> (d)->info = m->data.stream_info;
        }

        static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* d)
        {
            // libFLAC hands on a frame whose body fails its CRC as silence, and
            // a frame it lost as silence where the next frame tells how long
            // it was; one it cannot tell about leaves a gap here.
            ++static_cast<FlacDecoder*> (d)->errorsUnplaced;
        }

        static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const* buffer, void* d)
        {
            auto& self = *static_cast<FlacDecoder*> (d);
            const auto& f = frame->header;
            const auto& i = self.info;
            if (f.channels != i.channels || f.bits_per_sample != i.bits_per_sample || f.sample_rate != i.sample_rate || f.blocksize > i.max_blocksize)
            {
                // The reader this check stands for sizes its buffers from the
                // stream information, so such a frame refuses the file.
                const auto describe = [] (unsigned channels, unsigned bits, unsigned rate, const juce::String& frames)
                { return juce::String (channels) + (channels == 1 ? " channel, " : " channels, ") + juce::String (bits) + "-bit, " + juce::String (rate) + " Hz, " + frames + " samples"; };
                self.problem = "its audio is damaged: the frame at sample " + juce::String (self.timelineEnd) + " holds "
                               + describe (f.channels, f.bits_per_sample, f.sample_rate, juce::String (f.blocksize))
                               + " but the stream information says " + describe (i.channels, i.bits_per_sample, i.sample_rate, "at most " + juce::String (i.max_blocksize));
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }

            const int64 number = f.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER ? (int64) f.number.sample_number
                                                                                        : (int64) f.number.frame_number * (int64) i.min_blocksize;
            const int64 at = self.place (number, f.blocksize);
            if (at < 0)
            {
                ++self.droppedFrames;
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            }

            if (at > self.timelineEnd)
            {
                self.damagedSpans.push_back ({ self.timelineEnd, at - self.timelineEnd });
                self.errorsUnplaced = std::max (0, self.errorsUnplaced - (int) ((at - self.timelineEnd + f.blocksize - 1) / std::max (1u, f.blocksize)));
            }

            // After an error the silent frames libFLAC put in are the damage;
            // the first frame with sound ends it.
            if (self.errorsUnplaced > 0)
            {
                bool silent = true;
                for (unsigned c = 0; c < i.channels && silent; ++c)
                    for (unsigned k = 0; k < f.blocksize && silent; ++k)
                        silent = buffer[c][k] == 0;
                if (silent)
                {
                    --self.errorsUnplaced;
                    if (! self.damagedSpans.empty() && self.damagedSpans.back().first + self.damagedSpans.back().second == at)
                        self.damagedSpans.back().second += f.blocksize;
                    else
                        self.damagedSpans.push_back ({ at, (int64) f.blocksize });
                }
                else
                {
                    self.errorsUnplaced = 0;
                }
            }

            const int channels = (int) i.channels;
            if ((int) f.blocksize * channels > self.frameCapacity)
            {
                self.frameCapacity = (int) f.blocksize * channels;
                self.frameSamples.malloc ((size_t) self.frameCapacity);
            }
            const int shift = 32 - (int) i.bits_per_sample;
            for (int c = 0; c < channels; ++c)
                for (unsigned k = 0; k < f.blocksize; ++k)
                    self.frameSamples[(size_t) c * f.blocksize + k] = (int) ((juce::uint32) buffer[c][k] << shift);

            self.frameStart = at;
            self.frameLength = (int) f.blocksize;
            self.timelineEnd = at + f.blocksize;
            self.frameReady = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
    };

    /** Reads a FLAC from its timeline: the gaps damage left read as silence. */
    class FlacTimelineReader : public juce::AudioFormatReader
    {
    public:
        FlacTimelineReader (std::unique_ptr<juce::InputStream> stream, const HeaderCheck& check)
            : juce::AudioFormatReader (stream.release(), "FLAC file"), decoder (*input, check)
        {
            if (! decoder.start())
                return;
            sampleRate = decoder.info.sample_rate;
            bitsPerSample = decoder.info.bits_per_sample;
            numChannels = decoder.info.channels;
            lengthInSamples = check.foundFrames;
            usesFloatingPointData = false;
        }

        bool readSamples (int* const* dest, int numDestChannels, int offset, int64 start, int numSamples) override
        {
            // The renderer reads each pass from the start in order; going back means decoding again.
            if (start < cursor)
            {
                if (! decoder.start())
                    return false;
                cursor = 0;
                haveFrame = false;
            }

            int done = 0;
            while (done < numSamples)
            {
                const int64 at = start + done;
                if (haveFrame && at >= decoder.frameStart && at < decoder.frameStart + decoder.frameLength)
                {
                    const int from = (int) (at - decoder.frameStart);
                    const int n = std::min (numSamples - done, decoder.frameLength - from);
                    for (int c = 0; c < numDestChannels; ++c)
                        if (dest[c] != nullptr)
                        {
                            const int source = std::min (c, (int) numChannels - 1);
                            std::memcpy (dest[c] + offset + done, decoder.frameSamples.get() + (size_t) source * (size_t) decoder.frameLength + (size_t) from, sizeof (int) * (size_t) n);
                        }
                    done += n;
                    continue;
                }

                if (haveFrame && at < decoder.frameStart)
                {
                    // A gap before the frame decoded last: silence.
                    const int n = (int) std::min ((int64) (numSamples - done), decoder.frameStart - at);
                    for (int c = 0; c < numDestChannels; ++c)
                        if (dest[c] != nullptr)
                            juce::zeromem (dest[c] + offset + done, sizeof (int) * (size_t) n);
                    done += n;
                    continue;
                }

                if (! (haveFrame = decoder.nextFrame()))
                {
                    for (int c = 0; c < numDestChannels; ++c)
                        if (dest[c] != nullptr)
                            juce::zeromem (dest[c] + offset + done, sizeof (int) * (size_t) (numSamples - done));
                    break;
                }
            }
            cursor = start + numSamples;
            return true;
        }

    private:
        FlacDecoder decoder;
        int64 cursor = 0;
        bool haveFrame = false;
    };

    juce::String secondsText (double seconds)
    {
        const int minutes = (int) (seconds / 60.0);
        return minutes > 0 ? juce::String (minutes) + ":" + juce::String (seconds - minutes * 60.0, 2).paddedLeft ('0', 5) : juce::String (seconds, 2) + " s";
    }
} // namespace

juce::String checkFlacFrames (juce::InputStream& in, HeaderCheck& c)
{
    FlacDecoder scan (in, c);
    if (! scan.start())
        return "its header is damaged beyond reading";
    if (auto p = rateProblem (scan.info.sample_rate); p.isNotEmpty())
        return p;
    if (scan.info.bits_per_sample < 4)
        return bitsProblem ((int) scan.info.bits_per_sample, "4 to 32-bit FLAC can be read");

    while (scan.nextFrame())
    {
    }
    if (scan.problem.isNotEmpty())
        return scan.problem;
    if (! scan.finishedCleanly())
        return "its header is damaged beyond reading";
    c.foundFrames = scan.timelineEnd;

    // One line for all the damage: how many frames, how long, and where.
    if (! scan.damagedSpans.empty() || scan.droppedFrames > 0)
    {
        const double rate = scan.info.sample_rate;
        const auto block = std::max<int64> (1, (int64) scan.info.max_blocksize);
        int64 frames = scan.droppedFrames, samples = 0;
        juce::StringArray at;
        for (const auto& [start, length] : scan.damagedSpans)
        {
            frames += (length + block - 1) / block;
            samples += length;
            if (at.size() < 5)
                at.add (secondsText ((double) start / rate));
        }
        if ((int) scan.damagedSpans.size() > at.size())
            at.add ("...");
        c.damage = juce::String (frames) + (frames == 1 ? " damaged frame" : " damaged frames")
                   + (samples > 0 ? " (" + juce::String ((double) samples / rate, 2) + " s) read as silence, at " + at.joinIntoString (", ")
                                  : juce::String (" left out"))
                   + (frames == 1 ? "; the audio after it keeps its time" : "; the audio after them keeps its time");
    }
    return {};
}

std::unique_ptr<juce::AudioFormatReader> createFlacReader (std::unique_ptr<juce::InputStream> in, const HeaderCheck& check)
{
    auto reader = std::make_unique<FlacTimelineReader> (std::move (in), check);
    return reader->sampleRate > 0.0 ? std::move (reader) : nullptr;
}
} // namespace tolvo::render::header
