// Audio files as recorders, pipes and crashes leave them: sizes of 0 or
// 0xFFFFFFFF, recordings cut off mid-file, chunks in unusual order, headers
// that cannot be audio. Each is read for exactly what it holds, or refused with
// one line before anything is written.
#include "render/AudioFiles.h"
#include "render/AudioHeader.h"
#include "RenderHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace render_testing;

namespace
{
using Bytes = juce::MemoryBlock;

// The value depends on the frame index, not the sample rate, so one formula checks files at 44.1,
// 48 and 96 kHz alike. Channel 0 repeats every 37 frames and channel 1 runs at twice that
// frequency, so swapped channels or a start a few bytes off show up as wrong samples. The peak
// stays within 0.5, which leaves the integer conversions clear of clipping.
double wave (juce::int64 i, int c) { return 0.5 * std::sin (juce::MathConstants<double>::twoPi * (double) i * (c + 1) / 37.0); }

// Builds a file image by appending fields. Each call returns the writer itself, so a header reads
// as one chain in file order. The byte order is chosen once, at construction: little-endian for
// WAV, big-endian for AIFF and for the bit fields of FLAC.
struct Writer
{
    explicit Writer (bool bigEndian = false) : big (bigEndian) {}

    bool big;
    Bytes bytes;

    // Takes exactly four characters and no terminator, so a shorter id must be padded with spaces,
    // as in "fmt " and "cue ".
    Writer& id (const char* four) { return raw (four, 4); }
    Writer& raw (const void* data, size_t size) { return bytes.append (data, size), *this; }
    Writer& raw (const Bytes& b) { return raw (b.getData(), b.getSize()); }
    // Writes the low `size` bytes of the value. Negative samples arrive cast to 64 bits unsigned,
    // so their low bytes are already the two's complement form: -2 in 16 bits gives fe ff
    // little-endian and ff fe big-endian.
    Writer& n (juce::uint64 value, int size)
    {
        for (int k = 0; k < size; ++k)
        {
            // Byte k is the k-th lowest in little-endian order and the k-th highest in big-endian
            // order: for four big-endian bytes the shifts are 24, 16, 8, 0.
            const int shift = 8 * (big ? size - 1 - k : k);
            const auto byte = (juce::uint8) (value >> shift);
            raw (&byte, 1);
        }
        return *this;
    }
    Writer& u16 (juce::uint64 v) { return n (v, 2); }
    Writer& u32 (juce::uint64 v) { return n (v, 4); }
};

/** Interleaved frames of the test wave: integer PCM (8-bit unsigned in WAV,
    signed in AIFF) or 32-bit float. */
Bytes samples (juce::int64 frames, int channels, int bits, bool big, bool isFloat = false, bool unsigned8 = true)
{
    Writer w { big };
    for (juce::int64 i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const double v = wave (i, c);
            if (isFloat)
            {
                // The float's bit pattern goes through the integer writer, so it gets the same
                // byte order as every other field.
                const float f = (float) v;
                juce::uint32 u;
                std::memcpy (&u, &f, 4);
                w.u32 (u);
            }
            else if (bits == 8)
                w.n ((juce::uint64) (std::lround (v * 127.0) + (unsigned8 ? 128 : 0)), 1);
            else
                w.n ((juce::uint64) std::llround (v * (double) ((1LL << (bits - 1)) - 1)), bits / 8);
        }
    return w.bytes;
}

/** A chunk: id, the size it claims (its body's unless given), body, pad byte. */
Bytes chunk (bool big, const char* id, const Bytes& body, juce::int64 claimed = -1)
{
    Writer w { big };
    // Zero is a claim in its own right, which streamed files need, so only a negative value means
    // "use the body's real size".
    w.id (id).u32 ((juce::uint64) (claimed >= 0 ? claimed : (juce::int64) body.getSize())).raw (body);
    // Chunks start on even offsets. The pad byte follows the real body and is not counted in the
    // claimed size: a 3-byte LIST claims 3 but takes up 8 + 4 bytes.
    if ((body.getSize() & 1) != 0)
        w.n (0, 1);
    return w.bytes;
}

// The 16-byte WAV format chunk. Byte rate and frame size are derived from the other fields: stereo
// 16-bit at 48000 Hz gives 4 bytes a frame and 192000 bytes a second. Nothing is checked here, so
// cases can ask for 0 channels, 0 or 12 bits, or a tag other than 1, which is integer PCM.
Bytes fmt (int channels, juce::uint32 rate, int bits, int tag = 1)
{
    Writer w;
    w.u16 ((juce::uint64) tag).u16 ((juce::uint64) channels).u32 (rate).u32 ((juce::uint64) rate * (juce::uint64) (channels * bits / 8));
    w.u16 ((juce::uint64) (channels * bits / 8)).u16 ((juce::uint64) bits);
    return chunk (false, "fmt ", w.bytes);
}

// The 40-byte form of the format chunk. Tag 0xfffe says that the real format is in the extension,
// whose 22 bytes are the valid bits (2), the speaker mask (4) and a 16-byte identifier.
// `subFormat` fills the first two bytes of that identifier, 1 for integer PCM or 3 for float, and
// the fixed tail the other 14.
Bytes extensibleFmt (int channels, juce::uint32 rate, int bits, int subFormat)
{
    Writer w;
    w.u16 (0xfffe).u16 ((juce::uint64) channels).u32 (rate).u32 ((juce::uint64) rate * (juce::uint64) (channels * bits / 8));
    w.u16 ((juce::uint64) (channels * bits / 8)).u16 ((juce::uint64) bits).u16 (22).u16 ((juce::uint64) bits).u32 (3);
    const juce::uint8 tail[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    w.u16 ((juce::uint64) subFormat).raw (tail, sizeof (tail));
    return chunk (false, "fmt ", w.bytes);
}

// Joins the chunks in the order given, so a case can put data before fmt. The honest RIFF size
// counts "WAVE" and the chunks but not the eight bytes of "RIFF" and the size itself: the file's
// length minus 8. With a plain fmt chunk first, as in wav16, the samples start at byte 44.
Bytes riff (std::initializer_list<Bytes> chunks, juce::int64 claimed = -1)
{
    Writer body;
    body.id ("WAVE");
    for (const auto& c : chunks)
        body.raw (c);
    Writer w;
    w.id ("RIFF").u32 ((juce::uint64) (claimed >= 0 ? claimed : (juce::int64) body.bytes.getSize())).raw (body.bytes);
    return w.bytes;
}

/** A whole mono or stereo 16-bit WAV whose RIFF and data sizes may lie. */
Bytes wav16 (juce::int64 frames, int channels, juce::int64 riffClaim = -1, juce::int64 dataClaim = -1)
{
    return riff ({ fmt (channels, 48000, 16), chunk (false, "data", samples (frames, channels, 16, false), dataClaim) }, riffClaim);
}

Bytes extended (double rate)
{
    // 80-bit IEEE extended: sign and 15-bit exponent, then a 64-bit mantissa with its leading one.
    int exponent = 0;
    // frexp returns a fraction from 0.5 up to 1, so scaling it by 2^64 sets the top mantissa bit,
    // as the format demands, and the exponent bias becomes 16382 instead of 16383. For 48000 the
    // fraction is 0.732421875 with exponent 16: the exponent field is 16398 and the mantissa
    // begins with bb 80.
    const double m = std::frexp (rate, &exponent);
    Writer w { true };
    w.u16 ((juce::uint64) (16382 + exponent)).n ((juce::uint64) std::ldexp (m, 64), 8);
    return w.bytes;
}

// A big-endian AIFF in which the frame count in COMM, the SSND size and the FORM size can each be
// made to disagree with the samples. Before the samples come 12 bytes of FORM and AIFF, 26 of
// COMM, 8 of SSND header and 8 of offset and block size, 54 in all; the cut-off cases count from
// there.
Bytes aiff (juce::int64 frames, int channels, int bits, double rate, juce::int64 commFrames = -1, juce::int64 ssndClaim = -1, juce::int64 formClaim = -1)
{
    Writer comm { true };
    comm.u16 ((juce::uint64) channels).u32 ((juce::uint64) (commFrames >= 0 ? commFrames : frames)).u16 ((juce::uint64) bits).raw (extended (rate));
    Writer ssnd { true };
    ssnd.u32 (0).u32 (0).raw (samples (frames, channels, bits, true, false, false));
    Writer body { true };
    body.id ("AIFF").raw (chunk (true, "COMM", comm.bytes)).raw (chunk (true, "SSND", ssnd.bytes, ssndClaim));
    Writer w { true };
    w.id ("FORM").u32 ((juce::uint64) (formClaim >= 0 ? formClaim : (juce::int64) body.bytes.getSize())).raw (body.bytes);
    return w.bytes;
}

/** A FLAC of the test wave, written by the framework (4096-sample blocks). */
Bytes flac (juce::int64 frames, int channels)
{
    // The inner scope matters: the encoder holds back its last, incomplete block until the writer
    // is destroyed, so the bytes are complete only after the closing brace.
    Bytes out;
    {
        juce::FlacAudioFormat format;
        auto* stream = new juce::MemoryOutputStream (out, false);
        // The writer takes over the stream and deletes it along with itself.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, 48000.0, (unsigned int) channels, 16, {}, 0));
        juce::AudioBuffer<float> audio (channels, (int) frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < (int) frames; ++i)
                audio.setSample (c, i, (float) (std::lround (wave (i, c) * 32767.0) / 32768.0));
        writer->writeFromAudioSampleBuffer (audio, 0, (int) frames);
    }
    return out;
}

// The stream information body starts at byte 8, after "fLaC" and a four-byte block header. Its
// total sample count is 36 bits long: the low half of byte 21 and bytes 22 to 25. Zero there means
// "unknown". The high half of byte 21 belongs to the sample size and has to survive.
Bytes flacWithoutLength (juce::int64 frames, int channels)
{
    auto b = flac (frames, channels);
    auto* p = static_cast<juce::uint8*> (b.getData());
    p[21] &= 0xf0;
    p[22] = p[23] = p[24] = p[25] = 0;
    return b;
}

/** A FLAC whose stream information comes twice, the second time at 1 Hz. */
Bytes flacWithSecondStreamInfo()
{
    const auto b = flac (1000, 1);
    const auto* p = static_cast<const juce::uint8*> (b.getData());
    Writer w;
    // The first copy gets a new header byte of 0, which is type 0 with the "last block" flag
    // clear, because another metadata block now follows it.
    w.raw (p, 4).n (0, 1).raw (p + 5, 3).raw (p + 8, 34); // "fLaC", stream information, not the last block
    // The sample rate takes 20 bits: bytes 18 and 19 and the high half of byte 20. Two zero bytes
    // and 0x10 make it 1, while the low half of byte 20 keeps the channels and the top bit of the
    // sample size. 10 + 2 + 1 + 21 bytes add up to the 34 that the block header promises.
    w.raw (p + 4, 4).raw (p + 8, 10).n (0, 2).n ((juce::uint64) (0x10 | (p[8 + 12] & 0x0f)), 1).raw (p + 21, 21); // again, at 1 Hz
    w.raw (p + 42, b.getSize() - 42);
    return w.bytes;
}

/** A FLAC whose stream information says stereo over mono frames: the
    framework's reader sizes its buffers by the stream information. */
Bytes flacWithFewerChannelsInItsFrames()
{
    auto b = flac (3 * 4096, 1);
    auto* p = static_cast<juce::uint8*> (b.getData());
    // The mask 0xf1 clears only bits 1 to 3. Bits 4 to 7 belong to the sample rate and bit 0 to
    // the sample size, so both stay as the encoder wrote them. A stored 1 means two channels.
    p[8 + 12] = (juce::uint8) ((p[8 + 12] & 0xf1) | (1 << 1)); // channels - 1, three bits
    return b;
}

/** Inputs the audio fuzzer found that crashed the framework's FLAC reader:
    it seeks into a frame with fewer channels than it sized its buffers for
    and reads channel pointers libFLAC never set. */
Bytes fuzzed (const char* name)
{
    Bytes b;
    juce::File (TOLVO_SOURCE_DIR "/fuzz/corpus/audio/").getChildFile (name).loadFileAsData (b);
    return b;
}

// 1001 chunks of 10 bytes each, one more than the 1000 that the expected message names. The result
// is a bare run of chunks, which riff() takes as if it were a single one.
Bytes manyChunks()
{
    Writer w;
    for (int i = 0; i < 1001; ++i)
        w.raw (chunk (false, "note", Bytes ("ab", 2)));
    return w.bytes;
}

// Works on its own copy, so a shared file such as `flacFull` stays whole. `keep` must not exceed
// the block's size, since a larger value would extend the block instead of cutting it.
Bytes cut (Bytes b, size_t keep)
{
    b.setSize (keep);
    return b;
}

// Overwrites only the rate; the byte rate after it keeps its old value. Byte 24 is right only when
// fmt is the first chunk, as in wav16: 12 bytes of RIFF and WAVE, 8 of chunk header, 2 of tag and
// 2 of channel count come before it.
Bytes withRate (Bytes wavBytes, juce::uint32 rate)
{
    auto* p = static_cast<juce::uint8*> (wavBytes.getData());
    // The fmt chunk follows RIFF/WAVE: its rate is at byte 24.
    for (int k = 0; k < 4; ++k)
        p[24 + k] = (juce::uint8) (rate >> (8 * k));
    return wavBytes;
}

tolvo::render::OpenedAudio open (const Bytes& bytes)
{
    // The bytes outlive the reader here; an empty block can't be copied (JUCE's copy passes null to memcpy).
    return tolvo::render::openAudioStream (std::make_unique<juce::MemoryInputStream> (bytes.getData(), bytes.getSize(), false));
}

// Unsigned on purpose: widened to 64 bits it becomes 4294967295, a real claim, whereas an int of
// -1 would be taken as "use the true size" by the helpers above.
constexpr juce::uint32 noLength = 0xffffffffu;
} // namespace

TEST (DamagedFiles, ReadForExactlyWhatTheyHoldOrRefusedWithOneReason)
{
    // 5760000 bytes, or 2880000 frames. The RIFF claim adds 36 for "WAVE", the fmt chunk and the
    // data chunk's header, so the two sizes agree with each other and only the file's real length
    // contradicts them.
    const auto longClaim = 48000 * 60 * 2; // 60 s of 16-bit mono
    const auto flacFull = flac (20000, 2);

    struct Case
    {
        const char* what;
        Bytes file;
        // -2 marks the cut-off FLAC, whose length is checked against a range because it depends on
        // where the compressed blocks happen to end.
        juce::int64 frames; // -1: refused
        const char* says; // in the note or the problem; empty: no note at all
        int channels = 1;
        // Used only to choose the tolerance when samples are compared, so the rows for refused
        // files can leave it alone.
        int bits = 16;
    };
    // The expected numbers follow from the helpers. Cutting stereo 16-bit at 44 + 400 * 4 + 3
    // leaves 400 whole frames and three bytes of the next, which must not count. For the oversized
    // LIST chunk, 16 bytes of its own body and 24 of fmt are what follows its header, hence 40. A
    // cut at byte 30 falls inside the fmt chunk, which ends at byte 36.
    const std::vector<Case> cases = {
        { "well-formed", wav16 (1000, 1), 1000, "" },
        { "streamed: sizes 0xFFFFFFFF", wav16 (24000, 1, noLength, noLength), 24000, "gives no length" },
        { "unfinished: sizes 0", wav16 (24000, 1, 0, 0), 24000, "gives no length" },
        { "cut off: header says 60 s", wav16 (24000, 1, longClaim + 36, longClaim), 24000, "claims 2880000 frames (60.00 s) but the file holds 24000 frames (0.50 s)" },
        { "cut off mid-frame", cut (wav16 (1000, 2), 44 + 400 * 4 + 3), 400, "claims 1000 frames", 2 },
        { "data chunk before fmt", riff ({ chunk (false, "data", samples (500, 2, 16, false)), fmt (2, 48000, 16) }), 500, "", 2 },
        { "odd chunk sizes, padded", riff ({ chunk (false, "LIST", Bytes ("abc", 3)), fmt (1, 48000, 8), chunk (false, "data", samples (7, 1, 8, false)), chunk (false, "junk", Bytes ("x", 1)) }), 7, "", 1, 8 },
        { "one frame", wav16 (1, 1), 1, "" },
        { "empty and metadata chunks before the samples", riff ({ chunk (false, "LIST", Bytes()), chunk (false, "cue ", Bytes (28)), fmt (1, 48000, 16), chunk (false, "data", samples (50, 1, 16, false)) }), 50, "" },
        { "extensible, 24-bit stereo", riff ({ extensibleFmt (2, 96000, 24, 1), chunk (false, "data", samples (300, 2, 24, false)) }), 300, "", 2, 24 },
        { "extensible, float", riff ({ extensibleFmt (1, 48000, 32, 3), chunk (false, "data", samples (300, 1, 32, false, true)) }), 300, "", 1, 32 },
        { "24-bit AIFF", aiff (600, 2, 24, 44100.0), 600, "", 2, 24 },
        { "streamed AIFF: sizes 0", aiff (600, 1, 16, 44100.0, 0, 0, 0), 600, "gives no length" },
        { "cut off AIFF", cut (aiff (600, 1, 16, 44100.0), 54 + 200 * 2), 200, "claims 600 frames" },
        { "AIFF whose COMM counts 3 of its 600 frames", aiff (600, 1, 16, 44100.0, 3), 600, "the header claims 3 frames (0.00 s) but the file holds 600 frames" },
        { "FLAC with unknown total length", flacWithoutLength (20000, 2), 20000, "gives no length", 2 },
        { "cut off FLAC", cut (flacFull, flacFull.getSize() / 2), -2, "it was cut off", 2 },

        { "15 MHz", withRate (wav16 (100, 1), 15000000), -1, "sample rate of 15000000 Hz is outside 8000 to 768000 Hz" },
        { "1 GHz", withRate (wav16 (100, 1), 1000000000), -1, "is outside 8000 to 768000 Hz" },
        { "rate 0", withRate (wav16 (100, 1), 0), -1, "sample rate of 0 Hz" },
        { "FLAC whose second stream information says 1 Hz", flacWithSecondStreamInfo(), -1, "sample rate of 1 Hz" },
        { "FLAC with mono frames under stereo stream information", flacWithFewerChannelsInItsFrames(), -1, "the frame at sample 0 holds 1 channel, 16-bit, 48000 Hz, 4096 samples but the stream information says 2 channels" },
        // A second stream information block (2 channels, 3-bit) whose metadata runs on into garbage holding mono frames.
        { "fuzzed FLAC: metadata running into garbage", fuzzed ("frames-fewer-channels.flac"), -1, "its header is damaged beyond reading" },
        // A WAV the WAV reader gives up on; the FLAC reader, tried next, found a FLAC stream inside it.
        { "fuzzed WAV with a FLAC stream inside", fuzzed ("wav-hiding-flac.wav"), -1, "its header is damaged beyond reading" },
        { "AIFF at 4 GHz", aiff (10, 1, 16, 4.0e9), -1, "is outside 8000 to 768000 Hz" },
        { "no channels", riff ({ fmt (0, 48000, 16), chunk (false, "data", Bytes (64)) }), -1, "has no channels" },
        { "0-bit samples", riff ({ fmt (1, 48000, 0), chunk (false, "data", Bytes (64)) }), -1, "0-bit samples are not supported" },
        { "12-bit samples", riff ({ fmt (1, 48000, 12), chunk (false, "data", Bytes (64)) }), -1, "12-bit samples are not supported" },
        { "ADPCM", riff ({ fmt (1, 48000, 4, 2), chunk (false, "data", Bytes (64)) }), -1, "compressed" },
        { "a chunk larger than the file", riff ({ chunk (false, "LIST", Bytes (16), 1000000), fmt (1, 48000, 16) }), -1, "its header is damaged: its 'LIST' chunk claims 1000000 bytes but only 40 follow" },
        { "thousands of chunks", riff ({ manyChunks(), fmt (1, 48000, 16), chunk (false, "data", Bytes (64)) }), -1, "more than 1000 chunks" },
        { "no format chunk", riff ({ chunk (false, "data", Bytes (64)) }), -1, "no format ('fmt ') chunk" },
        { "cut off inside the header", cut (wav16 (100, 1), 30), -1, "its header is damaged" },
        { "empty", Bytes(), -1, "the file is empty" },
        { "text", Bytes ("these are not samples at all", 28), -1, "not a WAV, AIFF or FLAC file" },
    };

    for (const auto& c : cases)
    {
        // Declared inside the loop so that the reader is gone before the case whose bytes it
        // reads.
        const auto opened = open (c.file);
        if (c.frames == -1)
        {
            EXPECT_EQ (opened.reader, nullptr) << c.what;
            EXPECT_TRUE (opened.problem.contains (c.says)) << c.what << ": " << opened.problem;
            EXPECT_FALSE (opened.problem.containsChar ('\n')) << c.what;
            continue;
        }

        // An assertion rather than an expectation, because the reader is dereferenced next.
        ASSERT_NE (opened.reader, nullptr) << c.what << ": " << opened.problem;
        auto& reader = *opened.reader;
        EXPECT_EQ ((int) reader.numChannels, c.channels) << c.what;
        if (juce::String (c.says).isEmpty())
            EXPECT_TRUE (opened.note.isEmpty()) << c.what << ": " << opened.note;
        else
            EXPECT_TRUE (opened.note.contains (c.says)) << c.what << ": " << opened.note;

        // A cut-off FLAC holds whole 4096-sample blocks: fewer than claimed, at least half.
        if (c.frames == -2)
        {
            EXPECT_LT (reader.lengthInSamples, 20000) << c.what;
            EXPECT_GE (reader.lengthInSamples, 4096) << c.what;
            // The full 20000 frames are four blocks of 4096 and one of 3616, so a multiple of 4096
            // shows that only whole blocks were counted.
            EXPECT_EQ (reader.lengthInSamples % 4096, 0) << c.what;
        }
        else
        {
            EXPECT_EQ (reader.lengthInSamples, c.frames) << c.what;
        }

        // The samples are the wave, from the first frame: nothing of the header is read as audio.
        juce::AudioBuffer<float> got ((int) reader.numChannels, (int) reader.lengthInSamples);
        ASSERT_TRUE (reader.read (&got, 0, got.getNumSamples(), 0, true, true)) << c.what;
        // Twice the worst error of a correct read. Samples are scaled by 32767 but read back over
        // 32768, which costs up to 0.5/32768 at the wave's peak, and rounding costs another
        // 0.5/32768: together 1/32768. For 8 bits the same sum gives 1/128. The 24-bit and float
        // cases lie well within the 16-bit limit.
        const double step = c.bits == 8 ? 1.0 / 64.0 : 1.0 / 16384.0;
        for (int ch = 0; ch < got.getNumChannels(); ++ch)
            for (int i = 0; i < got.getNumSamples(); ++i)
                ASSERT_NEAR (got.getSample (ch, i), wave (i, ch), step) << c.what << ", frame " << i;
    }
}

// Chunks may come in any order and be empty. An empty chunk the reader does
// not know, before the format or between it and the samples, and a second,
// empty data chunk after the samples leave exactly the first data chunk's
// samples to be read: none refused, none of the header read as audio, no
// silence instead, every sample as written and the length the data's.
TEST (DamagedFiles, EmptyChunksAnywhereLeaveExactlyTheSamplesOfTheData)
{
    // Known 16-bit values, none of them silence: a ramp under a sine.
    constexpr int values = 300;
    std::vector<int> written;
    Writer pcm;
    for (int i = 0; i < values; ++i)
    {
        written.push_back ((int) std::lround (-12000.0 + 80.0 * i + 9000.0 * std::sin (0.3 * i)));
        pcm.u16 ((juce::uint16) (juce::int16) written.back());
    }
    const auto data = chunk (false, "data", pcm.bytes);
    const Bytes empty;

    struct Case
    {
        const char* what;
        Bytes file;
        int channels = 1; // the same data, read as 300 mono or 150 stereo frames
    };
    const Case cases[] = {
        { "an empty 'junk' chunk before the format", riff ({ chunk (false, "junk", empty), fmt (1, 48000, 16), data }) },
        { "an empty 'ABCD' chunk before the format", riff ({ chunk (false, "ABCD", empty), fmt (1, 48000, 16), data }) },
        { "an empty 'junk' chunk between the format and the samples", riff ({ fmt (1, 48000, 16), chunk (false, "junk", empty), data }) },
        { "an empty 'ABCD' chunk between the format and the samples, stereo", riff ({ fmt (2, 48000, 16), chunk (false, "ABCD", empty), data }), 2 },
        { "a second, empty data chunk after the samples", riff ({ fmt (1, 48000, 16), data, chunk (false, "data", empty) }) },
        { "all three", riff ({ chunk (false, "ABCD", empty), fmt (2, 48000, 16), chunk (false, "junk", empty), data, chunk (false, "data", empty) }), 2 },
    };

    for (const auto& c : cases)
    {
        const auto opened = open (c.file);
        ASSERT_NE (opened.reader, nullptr) << c.what << ": " << opened.problem;
        auto& reader = *opened.reader;
        EXPECT_TRUE (opened.note.isEmpty()) << c.what << ": " << opened.note;
        EXPECT_EQ ((int) reader.numChannels, c.channels) << c.what;
        EXPECT_EQ (reader.sampleRate, 48000.0) << c.what;
        EXPECT_EQ (reader.bitsPerSample, 16u) << c.what;
        const int frames = values / c.channels;
        ASSERT_EQ (reader.lengthInSamples, frames) << c.what;

        // As the reader's integers (left-justified in 32 bits), so that every
        // sample is compared exactly, not as a float near it.
        std::vector<std::vector<int>> got ((size_t) c.channels, std::vector<int> ((size_t) frames, 1));
        std::vector<int*> to;
        for (auto& g : got)
            to.push_back (g.data());
        ASSERT_TRUE (reader.read (to.data(), c.channels, 0, frames, false)) << c.what;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ (got[(size_t) ch][(size_t) i], written[(size_t) (i * c.channels + ch)] * 65536) << c.what << ", channel " << ch << ", frame " << i;
    }
}

// A header's channel count is unsigned 16-bit: one of 32768 or more is
// refused with that count, not a negative number.
TEST (DamagedFiles, MoreThanStereoIsRefusedWithTheCountTheHeaderGives)
{
    TestFolder dir;
    const auto file = dir["many.aiff"];
    for (const int channels : { 3, 32767, 32768, 40000, 65535 })
    {
        const auto bytes = aiff (1, channels, 16, 48000.0);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        std::ostringstream notes;
        juce::String problem;
        try
        {
            tolvo::render::openAudio (file, "the input", notes);
        }
        catch (const tolvo::render::Failure& f)
        {
            problem = f.what();
        }
        EXPECT_TRUE (problem.contains (" has " + juce::String (channels) + " channels; only mono and stereo")) << channels << ": " << problem;
    }
}

// Runs the real program on four inputs at once, to show that a refused file does not stop those
// after it: cut.aiff comes after absurd.wav and is still rendered.
TEST (DamagedFiles, BatchRendersWhatIsThereAndSkipsWhatIsNotAudio)
{
    TestFolder dir;
    const auto put = [&dir] (const char* name, const Bytes& b) { dir[name].replaceWithData (b.getData(), b.getSize()); };
    put ("good.wav", wav16 (9600, 1));
    put ("streamed.wav", wav16 (24000, 2, noLength, noLength));
    put ("absurd.wav", withRate (wav16 (24000, 1), 1000000000));
    // Keeps 4800 of the 24000 mono frames behind the 54-byte header.
    put ("cut.aiff", cut (aiff (24000, 1, 16, 48000.0), 54 + 4800 * 2));

    const auto errFile = dir.getFolder().getSiblingFile ("stderr.txt");
    const auto o = renderBinary ({ "--quiet", dir["good.wav"].getFullPathName(), dir["streamed.wav"].getFullPathName(),
                                   dir["absurd.wav"].getFullPathName(), dir["cut.aiff"].getFullPathName(),
                                   "--out-dir", dir["ridden"].getFullPathName() },
                                 errFile);

    // The exit code is 1 even though three of the four inputs are rendered.
    EXPECT_EQ (o.code, 1);
    juce::StringArray lines;
    lines.addLines (o.err);
    lines.removeEmptyStrings();
    // One line for each input with something to report, in the order of the arguments. good.wav
    // adds none.
    ASSERT_EQ (lines.size(), 3) << o.err;
    EXPECT_TRUE (lines[0].startsWith ("tolvo-render: the input") && lines[0].contains ("streamed.wav") && lines[0].contains ("gives no length")) << o.err;
    EXPECT_TRUE (lines[1].startsWith ("tolvo-render: cannot read the input") && lines[1].contains ("absurd.wav") && lines[1].contains ("outside 8000 to 768000 Hz")) << o.err;
    EXPECT_TRUE (lines[2].contains ("cut.aiff") && lines[2].contains ("claims 24000 frames") && lines[2].contains ("holds 4800 frames")) << o.err;

    EXPECT_EQ (readAudio (dir["ridden"].getChildFile ("good.wav")).samples.getNumSamples(), 9600);
    EXPECT_EQ (readAudio (dir["ridden"].getChildFile ("streamed.wav")).samples.getNumSamples(), 24000);
    EXPECT_EQ (readAudio (dir["ridden"].getChildFile ("cut.aiff")).samples.getNumSamples(), 4800);
    EXPECT_FALSE (dir["ridden"].getChildFile ("absurd.wav").exists());
    EXPECT_EQ (dir["ridden"].findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 3); // no temporaries
}

TEST (DamagedFiles, AnAbsurdRateIsOneLineAndNoOutput)
{
    TestFolder dir;
    const auto bytes = withRate (wav16 (24000, 1), 15000000);
    dir["fast.wav"].replaceWithData (bytes.getData(), bytes.getSize());
    // The captured error output goes beside the test folder, not into it, so the listing at the
    // end shows only what the program itself left there.
    const auto o = renderBinary ({ dir["fast.wav"].getFullPathName(), dir["out.wav"].getFullPathName() },
                                 dir.getFolder().getSiblingFile ("stderr.txt"));
    EXPECT_EQ (o.code, 1);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ (o.err.rfind ("tolvo-render: cannot read the input", 0), 0u) << o.err;
    EXPECT_EQ (std::count (o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ (dir.listing(), juce::StringArray ({ "fast.wav" }));
}

// Only frame counts, channels and bits are passed in, so sizes of many gigabytes can be tested
// without writing a file.
TEST (DamagedFiles, OutputsBeyondWhatAFormatHoldsAreRefusedBeforeRendering)
{
    using tolvo::render::outputSizeProblem;
    constexpr juce::int64 fourGB = 1LL << 32;

    struct Case
    {
        const char* format;
        juce::int64 frames;
        int channels, bits;
        const char* says; // empty: written
    };
    // The WAV limit is not a simple maximum. At 8 bytes a frame, 2^29 frames are exactly 4 GB and
    // pass as RF64, one frame fewer is refused, and 13 fewer, 104 bytes below 4 GB, pass again.
    // For AIFF, 536870898 frames of 4 bytes plus 54 of header make 2147483646, one below the
    // 2147483647 limit, and another frame goes over. FLAC counts frames in 36 bits, so 2^36 is the
    // first number that does not fit.
    const Case cases[] = {
        // Six hours of 32-bit float stereo at 96 kHz: 16 GB, which WAV writes as RF64.
        { "WAV file", 96000LL * 3600 * 6, 2, 32, "" },
        { "WAV file", fourGB / 8, 2, 32, "" }, // exactly 4 GB of samples: RF64
        { "WAV file", fourGB / 8 - 1, 2, 32, "just below 4 GB" }, // the RIFF size would wrap
        { "WAV file", fourGB / 8 - 13, 2, 32, "" }, // the last size RIFF holds
        { "AIFF file", (0x7fffffffLL - 54) / 4, 2, 16, "" },
        { "AIFF file", (0x7fffffffLL - 54) / 4 + 1, 2, 16, "AIFF holds at most 2 GB; write WAV (RF64 beyond 4 GB) or FLAC" },
        { "AIFF file", 96000LL * 3600 * 6, 2, 24, "AIFF holds at most 2 GB" },
        { "FLAC file", 96000LL * 3600 * 6, 2, 24, "" },
        { "FLAC file", 1LL << 36, 1, 16, "more frames than FLAC can count" },
    };
    for (const auto& c : cases)
    {
        const auto problem = outputSizeProblem (c.format, c.frames, c.channels, c.bits);
        if (juce::String (c.says).isEmpty())
            EXPECT_TRUE (problem.isEmpty()) << c.format << " " << c.frames << ": " << problem;
        else
            EXPECT_TRUE (problem.contains (c.says)) << c.format << " " << c.frames << ": " << problem;
    }
}
