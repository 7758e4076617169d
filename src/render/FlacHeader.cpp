#include "render/HeaderParts.h"

#include <FLAC/stream_decoder.h>

#include <memory>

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
    c.patches.push_back ({ pos + 8 + 13, { (uint8) (si[13] & 0xf0), 0, 0, 0, 0 } });
    return c;
}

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
    const auto eof = [] (const FLAC__StreamDecoder*, void* s) -> FLAC__bool
    { return static_cast<Scan*> (s)->in.isExhausted(); };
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
} // namespace tolvo::render::header
