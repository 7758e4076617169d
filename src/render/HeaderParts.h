#pragma once

#include "render/AudioHeader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

/** What the WAV, AIFF and FLAC header checks share: byte order, chunk walks
    and the texts of their refusals. Only the checks include this. */
namespace tolvo::render::header
{
using juce::int64;
using juce::uint32;
using juce::uint8;

inline constexpr int64 max32 = 0xffffffffLL;

inline bool readAt (juce::InputStream& in, int64 position, void* dest, int size)
{
    return in.setPosition (position) && in.read (dest, size) == size;
}

inline bool isId (const uint8* bytes, const char* id) { return std::memcmp (bytes, id, 4) == 0; }

inline juce::String idText (const uint8* bytes)
{
    juce::String s;
    for (int i = 0; i < 4; ++i)
        s += juce::juce_wchar (bytes[i] >= 32 && bytes[i] < 127 ? bytes[i] : '?');
    return "'" + s + "'";
}

inline uint32 le32 (const uint8* b) { return juce::ByteOrder::littleEndianInt (b); }
inline uint32 be32 (const uint8* b) { return juce::ByteOrder::bigEndianInt (b); }
inline int le16 (const uint8* b) { return juce::ByteOrder::littleEndianShort (b); }
inline int be16 (const uint8* b) { return juce::ByteOrder::bigEndianShort (b); }

inline juce::String rateProblem (double rate)
{
    if (std::isfinite (rate) && rate >= minInputRate && rate <= maxInputRate)
        return {};
    const auto hz = [] (double r)
    { return std::abs (r) < 1.0e15 ? juce::String ((juce::int64) std::llround (r)) : juce::String (r); };
    return "its sample rate of " + (std::isfinite (rate) ? hz (rate) : juce::String ("(no number)"))
           + " Hz is outside " + hz (minInputRate) + " to " + hz (maxInputRate) + " Hz";
}

inline juce::String bitsProblem (int bits, const char* supported)
{
    return "its " + juce::String (bits) + "-bit samples are not supported (" + supported + ")";
}

inline HeaderCheck refused (const juce::String& why)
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
    size_t others = 0; // chunks that hold neither format nor samples
    bool emptyFormatAgain = false; // a second format chunk with nothing in it
};

// Real files carry a handful of chunks; a header of thousands is made to waste time.
inline constexpr size_t maxChunks = 1000;

inline juce::String damaged (const Walk& w, const char* missing)
{
    if (w.broken.isNotEmpty())
        return "its header is damaged: " + w.broken;
    return juce::String ("its header is damaged: it has no ") + missing + " chunk";
}

// RIFF and IFF share the walk; they differ in byte order and in where the
// samples start within their chunk (SSND has an offset and a block size first).
template <typename ReadSize, typename DataClaim>
Walk walkChunks (juce::InputStream& in, int64 start, int64 fileEnd, int64 containerEnd, const char* formatId, const char* dataId, ReadSize readSize, DataClaim dataClaim)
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
            if (w.others >= maxChunks)
            {
                w.broken = "it has more than " + juce::String ((int) maxChunks) + " chunks";
                break;
            }
            ++w.others;
            w.emptyFormatAgain = w.emptyFormatAgain || (isId (h, formatId) && size == 0);
        }

        w.lastGood = next;
        pos = next;
        if (w.format >= 0 && w.data >= 0 && pos >= containerEnd)
            break;
    }
    return w;
}

inline void countFrames (HeaderCheck& c, const Walk& w, int bytesPerFrame)
{
    c.foundFrames = w.dataBytes / bytesPerFrame;
    c.claimedFrames = w.claimedBytes >= 0 ? w.claimedBytes / bytesPerFrame : -1;
}

HeaderCheck checkWav (juce::InputStream& in, int64 fileEnd, bool rf64, uint32 riffSize);
HeaderCheck checkAiff (juce::InputStream& in, int64 fileEnd, uint32 formSize);
HeaderCheck checkFlac (juce::InputStream& in, int64 fileEnd);

/** Decodes the whole FLAC, holds every frame to its stream information and
    places it on the timeline by its sample number. The reason to refuse it,
    or empty with c.foundFrames counted and c.damage told. */
juce::String checkFlacFrames (juce::InputStream& in, HeaderCheck& c);

/** A reader of the WAV or AIFF samples where the check found them. */
std::unique_ptr<juce::AudioFormatReader> createPcmReader (std::unique_ptr<juce::InputStream> in, const HeaderCheck& check);

/** A reader that decodes as the check did: damaged frames read as silence of
    their length, so every later sample keeps its time. Null if it cannot start. */
std::unique_ptr<juce::AudioFormatReader> createFlacReader (std::unique_ptr<juce::InputStream> in, const HeaderCheck& check);
} // namespace tolvo::render::header
