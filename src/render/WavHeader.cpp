/*
 * Checks the header of a RIFF or RF64 WAV file and works out where its samples lie and how they
 * are stored. The chunk walk finds the format and data chunks first, then the format fields are
 * tested one after another, and the first test that fails ends the check with a reason. Only a
 * header that passes them all gets its frames counted and its sample layout filled in.
 */
#include "render/HeaderParts.h"

namespace tolvo::render::header
{
HeaderCheck checkWav (juce::InputStream& in, int64 fileEnd, bool rf64, uint32 riffSize)
{
    HeaderCheck c;
    // The RIFF size leaves out its own 8 bytes of id and length; the first chunk follows the
    // 12-byte file header.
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
        // 12 bytes of file header and 8 of chunk header, then the body padded to an even length:
        // 28 leads to 48, 29 to 50.
        start = 20 + size + (size & 1);
    }

    const auto w = walkChunks (
        in, start, fileEnd, containerEnd, "fmt ", "data", [] (const uint8* b)
        { return (int64) le32 (b); },
        [&] (juce::InputStream&, int64 pos, int64 size, int64& claimed, int64& dataStart)
        {
            // In RF64 the data size lives in 'ds64'; in RIFF 0 and 0xFFFFFFFF mean no length.
            const int64 said = rf64 ? ds64Data : size;
            // -1 stands for an unknown length, also when a 64-bit size turns negative in the cast.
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

    // Zero-filled, because a plain format chunk may be only 16 bytes long and leaves the rest
    // unread.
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

    // A second, empty format chunk leaves it open which format holds.
    if (w.emptyFormatAgain)
        return refused ("its header is damaged beyond reading");

    // Bytes per frame: 2 channels of 24 bits make 6.
    countFrames (c, w, channels * bits / 8);
    // 8-bit WAV samples are unsigned, wider PCM is signed, hence the last flag.
    c.samples = { w.dataStart, channels, bits, isFloat, true, bits == 8 };
    return c;
}
} // namespace tolvo::render::header
