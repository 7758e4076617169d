#include "render/HeaderParts.h"

namespace tolvo::render::header
{
namespace
{
    /** An 80-bit IEEE extended number, as AIFF stores its rate. */
    double extendedToDouble (const uint8* b)
    {
        const int exponent = be16 (b) & 0x7fff;
        const auto mantissa = (juce::uint64) be32 (b + 2) << 32 | be32 (b + 6);
        const double value = std::ldexp ((double) mantissa, exponent - 16383 - 63);
        return (b[0] & 0x80) != 0 ? -value : value;
    }

    /** The same number in whole Hz, rounded down, for a rate in range. */
    double wholeHz (const uint8* b)
    {
        const int shift = 16383 + 63 - (be16 (b) & 0x7fff);
        const auto mantissa = (juce::uint64) be32 (b + 2) << 32 | be32 (b + 6);
        return shift >= 64 ? 0.0 : (double) (shift <= 0 ? mantissa : mantissa >> shift);
    }
} // namespace

HeaderCheck checkAiff (juce::InputStream& in, int64 fileEnd, uint32 formSize)
{
    HeaderCheck c;
    const int64 containerEnd = 8 + (int64) formSize;

    const auto w = walkChunks (
        in, 12, fileEnd, containerEnd, "COMM", "SSND", [] (const uint8* b)
        { return (int64) be32 (b); },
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

    countFrames (c, w, channels * bits / 8);
    c.samples = { w.dataStart, channels, bits, isFloat, isId (m + 18, "sowt"), false };
    // Read in whole Hz: a fraction in the header is dropped.
    c.sampleRate = wholeHz (m + 8);

    // COMM counts frames too: the smaller of the two claims is the header's.
    // The sound chunk holds what it holds: a count below it is a damaged
    // header, and the note says so, as for a WAV cut off.
    if (commFrames != 0 && commFrames != max32)
        c.claimedFrames = c.claimedFrames < 0 ? commFrames : std::min (c.claimedFrames, commFrames);
    return c;
}
} // namespace tolvo::render::header
