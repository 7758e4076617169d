#include "AudioHeader.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace tolvo::render
{
namespace
{
    using juce::int64;
    using juce::uint32;
    using juce::uint8;

    constexpr int64 max32 = 0xffffffffLL;

    bool readAt (juce::InputStream& in, int64 position, void* dest, int size)
    {
        return in.setPosition (position) && in.read (dest, size) == size;
    }

    bool isId (const uint8* bytes, const char* id) { return std::memcmp (bytes, id, 4) == 0; }

    juce::String idText (const uint8* bytes)
    {
        juce::String s;
        for (int i = 0; i < 4; ++i)
            s += juce::juce_wchar (bytes[i] >= 32 && bytes[i] < 127 ? bytes[i] : '?');
        return "'" + s + "'";
    }

    uint32 le32 (const uint8* b) { return juce::ByteOrder::littleEndianInt (b); }
    uint32 be32 (const uint8* b) { return juce::ByteOrder::bigEndianInt (b); }
    int le16 (const uint8* b) { return juce::ByteOrder::littleEndianShort (b); }
    int be16 (const uint8* b) { return juce::ByteOrder::bigEndianShort (b); }

    std::vector<uint8> littleEndian (int64 value, int size)
    {
        std::vector<uint8> bytes ((size_t) size);
        for (int i = 0; i < size; ++i)
            bytes[(size_t) i] = (uint8) ((juce::uint64) value >> (8 * i));
        return bytes;
    }

    std::vector<uint8> bigEndian32 (int64 value)
    {
        auto bytes = littleEndian (value, 4);
        std::reverse (bytes.begin(), bytes.end());
        return bytes;
    }

    juce::String rateProblem (double rate)
    {
        if (std::isfinite (rate) && rate >= minInputRate && rate <= maxInputRate)
            return {};
        const auto hz = [] (double r) { return std::abs (r) < 1.0e15 ? juce::String ((juce::int64) std::llround (r)) : juce::String (r); };
        return "its sample rate of " + (std::isfinite (rate) ? hz (rate) : juce::String ("(no number)"))
               + " Hz is outside " + hz (minInputRate) + " to " + hz (maxInputRate) + " Hz";
    }

    juce::String bitsProblem (int bits, const char* supported)
    {
        return "its " + juce::String (bits) + "-bit samples are not supported (" + supported + ")";
    }

    HeaderCheck refused (const juce::String& why)
    {
        HeaderCheck c;
        c.problem = why;
        return c;
    }

    /** Where a chunk walk got to. */
    struct Walk
    {
        int64 format = -1, formatSize = 0; // header position and size of 'fmt ' / COMM
        int64 data = -1; // header position of 'data' / SSND
        int64 dataStart = 0, dataBytes = 0; // the samples as read
        int64 claimedBytes = -1; // what the header says the samples take; -1: no length
        bool openEnded = false; // the samples run to the end of the file
        int64 lastGood = 0; // end of the last whole chunk
        juce::String broken; // a chunk that runs past the end of the file
        std::vector<std::pair<int64, int64>> others; // header position and size of the chunks that hold neither format nor samples
    };

    // Real files carry a handful of chunks; a header of thousands is made to waste time.
    constexpr size_t maxChunks = 1000;

    juce::String damaged (const Walk& w, const char* missing)
    {
        if (w.broken.isNotEmpty())
            return "its header is damaged: " + w.broken;
        return juce::String ("its header is damaged: it has no ") + missing + " chunk";
    }

    // RIFF and IFF share the walk; they differ in byte order and in where the
    // samples start within their chunk (SSND has an offset and a block size first).
    template <typename ReadSize, typename DataClaim>
    Walk walkChunks (juce::InputStream& in, int64 start, int64 fileEnd, int64 containerEnd,
                     const char* formatId, const char* dataId, ReadSize readSize, DataClaim dataClaim)
    {
        Walk w;
        w.lastGood = start;
        int64 pos = start;
        while (pos + 8 <= fileEnd)
        {
            uint8 h[8];
            if (! readAt (in, pos, h, 8))
                break;
            const int64 size = readSize (h + 4);
            const int64 body = pos + 8;
            int64 end = body + size;

            if (isId (h, dataId) && w.data < 0)
            {
                w.data = pos;
                int64 claimed = -1, dataStart = body;
                if (! dataClaim (in, pos, size, claimed, dataStart))
                {
                    w.broken = idText (h) + " chunk ends before its samples begin";
                    break;
                }
                w.dataStart = dataStart;
                w.claimedBytes = claimed;
                if (claimed < 0 || dataStart + claimed > fileEnd)
                {
                    // Until the end of the file.
                    w.openEnded = true;
                    w.dataBytes = fileEnd - dataStart;
                    w.lastGood = fileEnd;
                    break;
                }
                w.dataBytes = claimed;
                end = dataStart + claimed;
            }

            // Chunks keep to even sizes: an odd one is followed by a pad byte.
            int64 next = end + ((end - body) & 1);
            if (next > fileEnd)
            {
                if (end != fileEnd) // only a final pad byte missing is harmless
                {
                    w.broken = "its " + idText (h) + " chunk claims " + juce::String (size) + " bytes but only "
                               + juce::String (std::max ((int64) 0, fileEnd - body)) + " follow";
                    break;
                }
                next = fileEnd;
            }

            if (isId (h, formatId) && w.format < 0)
            {
                w.format = pos;
                w.formatSize = size;
            }
            else if (w.data != pos)
            {
                if (w.others.size() >= maxChunks)
                {
                    w.broken = "it has more than " + juce::String ((int) maxChunks) + " chunks";
                    break;
                }
                w.others.push_back ({ pos, size });
            }

            w.lastGood = next;
            pos = next;
            if (w.format >= 0 && w.data >= 0 && pos >= containerEnd)
                break;
        }
        return w;
    }

    void countFrames (HeaderCheck& c, const Walk& w, int bytesPerFrame)
    {
        c.foundFrames = w.dataBytes / bytesPerFrame;
        c.claimedFrames = w.claimedBytes >= 0 ? w.claimedBytes / bytesPerFrame : -1;
    }

    // The renderer needs no metadata; the framework's parsers of cue lists,
    // notes and the like can take minutes over a few hundred crafted bytes. Such
    // chunks are shown to it under a name it skips. The WAV reader stops at an
    // empty chunk it does not know, and reads nothing from empty ones it knows,
    // so those stay; the AIFF reader reads known chunks whatever their size.
    void hideOthers (HeaderCheck& c, const Walk& w, bool evenEmpty)
    {
        for (const auto& [position, size] : w.others)
            if (size > 0 || evenEmpty)
                c.patches.push_back ({ position, { 'J', 'U', 'N', 'K' } });
    }

    HeaderCheck checkWav (juce::InputStream& in, int64 fileEnd, bool rf64, uint32 riffSize)
    {
        HeaderCheck c;
        int64 start = 12, containerEnd = 8 + (int64) riffSize, ds64Data = 0;

        if (rf64)
        {
            uint8 ds[36];
            if (! readAt (in, 12, ds, 36) || ! isId (ds, "ds64") || le32 (ds + 4) < 28)
            {
                c.problem = "its header is damaged: an RF64 file without its 'ds64' chunk";
                return c;
            }
            const auto size = (int64) le32 (ds + 4);
            containerEnd = 8 + (int64) juce::ByteOrder::littleEndianInt64 (ds + 8);
            ds64Data = (int64) juce::ByteOrder::littleEndianInt64 (ds + 16);
            start = 20 + size + (size & 1);
        }

        const auto w = walkChunks (
            in, start, fileEnd, containerEnd, "fmt ", "data", [] (const uint8* b) { return (int64) le32 (b); },
            [&] (juce::InputStream&, int64 pos, int64 size, int64& claimed, int64& dataStart)
            {
                // In RF64 the data size lives in 'ds64'; in RIFF 0 and 0xFFFFFFFF mean no length.
                const int64 said = rf64 ? ds64Data : size;
                claimed = said <= 0 || (! rf64 && said == max32) ? -1 : said;
                dataStart = pos + 8;
                return true;
            });

        if (w.format < 0)
            return refused (damaged (w, "format ('fmt ')"));
        if (w.data < 0)
            return refused (damaged (w, "audio ('data')"));
        if (w.formatSize < 16)
            return refused ("its header is damaged: its format chunk is too short");

        uint8 f[40] {};
        readAt (in, w.format + 8, f, (int) std::min ((int64) 40, w.formatSize));
        const int tag = le16 (f);
        const int channels = le16 (f + 2);
        const int bits = le16 (f + 14);
        c.sampleRate = (double) le32 (f + 4);

        bool isFloat = tag == 3;
        if (tag == 0xfffe)
        {
            // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID says PCM (1) or float (3).
            static const uint8 guidTail[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
            const auto sub = le16 (f + 24);
            if (w.formatSize < 40 || std::memcmp (f + 26, guidTail, sizeof (guidTail)) != 0 || (sub != 1 && sub != 3))
                return refused ("its samples are in a sub-format that cannot be read (only PCM and float WAV can)");
            isFloat = sub == 3;
        }
        else if (tag != 1 && tag != 3)
        {
            return refused ("its samples are compressed (format " + juce::String::toHexString (tag) + "); only PCM and float WAV can be read");
        }

        if (channels == 0)
            return refused ("it has no channels");
        if (isFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
            return refused (bitsProblem (bits, "8, 16, 24 or 32-bit PCM and 32-bit float WAV can be read"));
        if (auto p = rateProblem (c.sampleRate); p.isNotEmpty())
            return refused (p);

        countFrames (c, w, channels * bits / 8);
        hideOthers (c, w, false);

        // The readers stop at the end the RIFF header gives and read 'data' as
        // long as its header says: both are set to what is there.
        if (w.openEnded)
        {
            if (rf64)
                c.patches.push_back ({ 28, littleEndian (w.dataBytes, 8) });
            else
                c.patches.push_back ({ w.data + 4, littleEndian (std::min (w.dataBytes, max32), 4) });
        }
        const int64 needed = std::max (w.format, w.data) + 8;
        if (containerEnd < needed || containerEnd > w.lastGood)
        {
            if (rf64)
                c.patches.push_back ({ 20, littleEndian (w.lastGood - 8, 8) });
            else
                c.patches.push_back ({ 4, littleEndian (std::min (w.lastGood - 8, max32), 4) });
        }
        return c;
    }

    /** An 80-bit IEEE extended number, as AIFF stores its rate. */
    double extendedToDouble (const uint8* b)
    {
        const int exponent = be16 (b) & 0x7fff;
        const auto mantissa = (juce::uint64) be32 (b + 2) << 32 | be32 (b + 6);
        const double value = std::ldexp ((double) mantissa, exponent - 16383 - 63);
        return (b[0] & 0x80) != 0 ? -value : value;
    }

    HeaderCheck checkAiff (juce::InputStream& in, int64 fileEnd, uint32 formSize)
    {
        HeaderCheck c;
        const int64 containerEnd = 8 + (int64) formSize;

        const auto w = walkChunks (
            in, 12, fileEnd, containerEnd, "COMM", "SSND", [] (const uint8* b) { return (int64) be32 (b); },
            [fileEnd] (juce::InputStream& s, int64 pos, int64 size, int64& claimed, int64& dataStart)
            {
                uint8 o[4];
                if (pos + 16 > fileEnd || ! readAt (s, pos + 8, o, 4))
                    return false;
                const int64 offset = be32 (o);
                dataStart = pos + 16 + offset;
                if (dataStart > fileEnd)
                    return false;
                claimed = size == 0 || size == max32 || size < 8 + offset ? -1 : size - 8 - offset;
                return true;
            });

        if (w.format < 0)
            return refused (damaged (w, "common ('COMM')"));
        if (w.data < 0)
            return refused (damaged (w, "sound ('SSND')"));
        if (w.formatSize < 18)
            return refused ("its header is damaged: its 'COMM' chunk is too short");

        uint8 m[22] {};
        readAt (in, w.format + 8, m, (int) std::min ((int64) 22, w.formatSize));
        const int channels = be16 (m);
        const int64 commFrames = be32 (m + 2);
        const int bits = be16 (m + 6);
        c.sampleRate = extendedToDouble (m + 8);

        bool isFloat = false;
        if (w.formatSize > 18)
        {
            // AIFF-C: only uncompressed kinds.
            if (isId (m + 18, "fl32") || isId (m + 18, "FL32"))
                isFloat = true;
            else if (! isId (m + 18, "NONE") && ! isId (m + 18, "twos") && ! isId (m + 18, "sowt"))
                return refused ("its samples are compressed (" + idText (m + 18) + "); only uncompressed AIFF can be read");
        }

        if (channels == 0)
            return refused ("it has no channels");
        if (isFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
            return refused (bitsProblem (bits, "8, 16, 24 or 32-bit AIFF can be read"));
        if (auto p = rateProblem (c.sampleRate); p.isNotEmpty())
            return refused (p);

        const int bytesPerFrame = channels * bits / 8;
        countFrames (c, w, bytesPerFrame);
        hideOthers (c, w, true);

        // COMM counts frames too: the smaller of the two claims holds, where it fits.
        if (commFrames != 0 && commFrames != max32)
            c.claimedFrames = c.claimedFrames < 0 ? commFrames : std::min (c.claimedFrames, commFrames);
        if (c.claimedFrames >= 0 && c.claimedFrames <= c.foundFrames)
            c.foundFrames = c.claimedFrames;

        if (w.openEnded)
            c.patches.push_back ({ w.data + 4, bigEndian32 (std::min (8 + (w.dataStart - w.data - 16) + w.dataBytes, max32)) });
        // The reader takes the FORM size as a signed number.
        const int64 needed = std::max (w.format, w.data) + 8;
        if (containerEnd < needed || containerEnd > w.lastGood || formSize > 0x7fffffffu)
            c.patches.push_back ({ 4, bigEndian32 (std::min (w.lastGood - 8, (int64) 0x7fffffff)) });
        return c;
    }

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
        c.patches.push_back ({ pos + 8 + 13, { (uint8) (si[13] & 0xf0), 0, 0, 0, 0 } });
        return c;
    }

    class MendedStream : public juce::InputStream
    {
    public:
        MendedStream (std::unique_ptr<juce::InputStream> s, std::vector<HeaderCheck::Patch> p)
            : source (std::move (s)), patches (std::move (p))
        {
        }

        int64 getTotalLength() override { return source->getTotalLength(); }
        bool isExhausted() override { return source->isExhausted(); }
        int64 getPosition() override { return source->getPosition(); }
        bool setPosition (int64 p) override { return source->setPosition (p); }

        int read (void* dest, int size) override
        {
            const int64 start = source->getPosition();
            const int got = source->read (dest, size);
            auto* bytes = static_cast<uint8*> (dest);
            for (const auto& p : patches)
                for (size_t i = 0; i < p.bytes.size(); ++i)
                    if (const int64 at = p.offset + (int64) i - start; at >= 0 && at < got)
                        bytes[at] = p.bytes[i];
            return got;
        }

    private:
        std::unique_ptr<juce::InputStream> source;
        std::vector<HeaderCheck::Patch> patches;
    };

    /** Decodes a FLAC the way the framework's reader will (same callbacks,
        same bytes) and holds every frame to the stream information that reader
        sizes its buffers from: the last one in the file. The reader trusts it;
        a frame with fewer channels, when a seek lands inside it, hands the
        reader channel pointers libFLAC never set. Gives the reason to refuse,
        or counts the frames into c.foundFrames. */
    juce::String checkFlacFrames (juce::InputStream& in, HeaderCheck& c)
    {
        struct Scan
        {
            juce::InputStream& in;
            FLAC__StreamMetadata_StreamInfo info {};
            int64 frames = 0;
            juce::String problem;
        } scan { in, {}, 0, {} };

        const auto read = [] (const FLAC__StreamDecoder*, FLAC__byte* buffer, size_t* bytes, void* s)
        {
            *bytes = (size_t) static_cast<Scan*> (s)->in.read (buffer, (int) *bytes);
            return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        };
        const auto seek = [] (const FLAC__StreamDecoder*, FLAC__uint64 to, void* s)
        {
            return static_cast<Scan*> (s)->in.setPosition ((int64) to) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        };
        const auto tell = [] (const FLAC__StreamDecoder*, FLAC__uint64* at, void* s)
        {
            *at = (FLAC__uint64) static_cast<Scan*> (s)->in.getPosition();
            return FLAC__STREAM_DECODER_TELL_STATUS_OK;
        };
        const auto length = [] (const FLAC__StreamDecoder*, FLAC__uint64* size, void* s)
        {
            *size = (FLAC__uint64) static_cast<Scan*> (s)->in.getTotalLength();
            return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
        };
        const auto eof = [] (const FLAC__StreamDecoder*, void* s) -> FLAC__bool { return static_cast<Scan*> (s)->in.isExhausted(); };
        const auto metadata = [] (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* s)
        {
            if (m->type == FLAC__METADATA_TYPE_STREAMINFO)
                static_cast<Scan*> (s)->info = m->data.stream_info;
        };
        const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* s)
        {
            auto& found = *static_cast<Scan*> (s);
            const auto& f = frame->header;
            const auto& i = found.info;
            if (f.channels == i.channels && f.bits_per_sample == i.bits_per_sample && f.sample_rate == i.sample_rate && f.blocksize <= i.max_blocksize)
            {
                found.frames += f.blocksize;
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            }
            const auto describe = [] (unsigned channels, unsigned bits, unsigned rate, const juce::String& frames)
            { return juce::String (channels) + (channels == 1 ? " channel, " : " channels, ") + juce::String (bits) + "-bit, " + juce::String (rate) + " Hz, " + frames + " samples"; };
            found.problem = "its audio is damaged: the frame at sample " + juce::String (found.frames) + " holds "
                           + describe (f.channels, f.bits_per_sample, f.sample_rate, juce::String (f.blocksize))
                           + " but the stream information says " + describe (i.channels, i.bits_per_sample, i.sample_rate, "at most " + juce::String (i.max_blocksize));
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        };
        const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}; // a cut-off last frame is expected

        const std::unique_ptr<FLAC__StreamDecoder, void (*) (FLAC__StreamDecoder*)> decoder (FLAC__stream_decoder_new(), FLAC__stream_decoder_delete);
        if (decoder == nullptr
            || FLAC__stream_decoder_init_stream (decoder.get(), read, seek, tell, length, eof, write, metadata, error, &scan) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return "not enough memory to decode it";

        // Metadata that never ends (a block past the end of the file, one the
        // decoder gives up on) leaves nothing the reader could sync to.
        FLAC__stream_decoder_process_until_end_of_metadata (decoder.get());
        if (FLAC__stream_decoder_get_state (decoder.get()) != FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC)
            return "its header is damaged beyond reading";
        if (auto p = rateProblem (scan.info.sample_rate); p.isNotEmpty())
            return p;
        if (scan.info.bits_per_sample < 4)
            return bitsProblem ((int) scan.info.bits_per_sample, "4 to 32-bit FLAC can be read");

        FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
        if (scan.problem.isNotEmpty())
            return scan.problem;
        if (FLAC__stream_decoder_get_state (decoder.get()) != FLAC__STREAM_DECODER_END_OF_STREAM)
            return "its header is damaged beyond reading";
        c.foundFrames = scan.frames;
        return {};
    }

    juce::String framesAndSeconds (int64 frames, double rate)
    {
        return juce::String (frames) + " frames (" + juce::String ((double) frames / rate, 2) + " s)";
    }
} // namespace

juce::AudioFormat* formatNamed (juce::AudioFormatManager& formats, const juce::String& name)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (formats.getKnownFormat (i)->getFormatName() == name)
            return formats.getKnownFormat (i);
    return nullptr;
}

HeaderCheck checkHeader (juce::InputStream& in)
{
    const int64 fileEnd = in.getTotalLength();
    uint8 h[12] {};
    if (fileEnd < 12 || ! readAt (in, 0, h, 12))
    {
        HeaderCheck c;
        c.problem = fileEnd == 0 ? "the file is empty" : "not a WAV, AIFF or FLAC file";
        return c;
    }

    const auto named = [] (HeaderCheck c, const char* format)
    {
        c.formatName = format;
        return c;
    };
    if ((isId (h, "RIFF") || isId (h, "RF64")) && isId (h + 8, "WAVE"))
        return named (checkWav (in, fileEnd, isId (h, "RF64"), le32 (h + 4)), "WAV file");
    if (isId (h, "FORM") && (isId (h + 8, "AIFF") || isId (h + 8, "AIFC")))
        return named (checkAiff (in, fileEnd, be32 (h + 4)), "AIFF file");
    return named (checkFlac (in, fileEnd), "FLAC file");
}

std::unique_ptr<juce::InputStream> mendHeader (std::unique_ptr<juce::InputStream> in, const HeaderCheck& check)
{
    if (check.patches.empty())
        return in;
    return std::make_unique<MendedStream> (std::move (in), check.patches);
}

OpenedAudio openAudioStream (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> in)
{
    OpenedAudio o;
    if (in == nullptr)
        return OpenedAudio { nullptr, "it cannot be opened", {} };

    auto check = checkHeader (*in);
    if (check.problem.isNotEmpty())
        return OpenedAudio { nullptr, check.problem, {} };

    auto mended = mendHeader (std::move (in), check);
    mended->setPosition (0);
    if (check.formatName == "FLAC file") // only decoding tells what it holds
        if (auto p = checkFlacFrames (*mended, check); p.isNotEmpty())
            return OpenedAudio { nullptr, p, {} };

    mended->setPosition (0);
    if (auto* format = formatNamed (formats, check.formatName))
        o.reader.reset (format->createReaderFor (mended.release(), true));
    if (o.reader == nullptr || o.reader->sampleRate <= 0.0 || o.reader->numChannels == 0)
    {
        o.reader.reset();
        return OpenedAudio { nullptr, "its header is damaged beyond reading", {} };
    }

    // What the reader made of the whole header (a FLAC may carry a second,
    // different stream information block) is held to the same limits.
    if (auto p = rateProblem (o.reader->sampleRate); p.isNotEmpty())
        return OpenedAudio { nullptr, p, {} };

    if (check.foundFrames >= 0)
        o.reader->lengthInSamples = check.foundFrames;
    const int64 found = o.reader->lengthInSamples;
    const double rate = o.reader->sampleRate;
    if (found < 0)
        return OpenedAudio { nullptr, "its header is damaged beyond reading", {} };

    if (check.claimedFrames < 0)
        o.note = "the header gives no length (a streamed or unfinished recording); the file holds " + framesAndSeconds (found, rate);
    else if (check.claimedFrames != found)
        o.note = "the header claims " + framesAndSeconds (check.claimedFrames, rate) + " but the file holds "
                 + framesAndSeconds (found, rate) + (found < check.claimedFrames ? "; it was cut off" : "");
    return o;
}
} // namespace tolvo::render
