/*
 * Opens an audio stream in two stages: checkHeader picks the format from the first bytes and
 * collects what the header claims, then openAudioStream builds a reader and sets the claim against
 * what is there. The HeaderCheck carries the findings from one stage to the next. Refusals travel
 * back as text in problem, and a length that differs only adds a note.
 */
#include "render/AudioHeader.h"

#include "render/HeaderParts.h"

#include <utility>

namespace tolvo::render
{
using namespace header;

namespace
{
    // The rate is a divisor, so callers pass one that has already been found positive.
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
    // Twelve bytes hold the container's id, its size and its form type, all that is needed to
    // choose a branch.
    if (fileEnd < 12 || ! readAt (in, 0, h, 12))
    {
        HeaderCheck c;
        c.problem = fileEnd == 0 ? "the file is empty" : "not a WAV, AIFF or FLAC file";
        return c;
    }

    // The name is set on refused headers as well, whatever the check found.
    const auto named = [] (HeaderCheck c, const char* format)
    {
        c.formatName = format;
        return c;
    };
    // WAV sizes are little-endian and AIFF sizes big-endian, hence le32 here and be32 below.
    if ((isId (h, "RIFF") || isId (h, "RF64")) && isId (h + 8, "WAVE"))
        return named (checkWav (in, fileEnd, isId (h, "RF64"), le32 (h + 4)), "WAV file");
    if (isId (h, "FORM") && (isId (h + 8, "AIFF") || isId (h + 8, "AIFC")))
        return named (checkAiff (in, fileEnd, be32 (h + 4)), "AIFF file");
    // There is no test for FLAC here: whatever is neither WAV nor AIFF is left for checkFlac to
    // accept or refuse.
    return named (checkFlac (in, fileEnd), "FLAC file");
}

OpenedAudio openAudioStream (std::unique_ptr<juce::InputStream> in)
{
    OpenedAudio o;
    if (in == nullptr)
        return OpenedAudio { nullptr, "it cannot be opened", {} };

    auto check = checkHeader (*in);
    if (check.problem.isNotEmpty())
        return OpenedAudio { nullptr, check.problem, {} };

    in->setPosition (0);
    if (check.formatName == "FLAC file") // only decoding tells what it holds
        if (auto p = checkFlacFrames (*in, check); p.isNotEmpty())
            return OpenedAudio { nullptr, p, {} };

    // Decoding the frames moved the stream, so it is rewound again before the reader takes it
    // over.
    in->setPosition (0);
    if (check.formatName == "FLAC file")
        o.reader = createFlacReader (std::move (in), check);
    else
        o.reader = createPcmReader (std::move (in), check);
    if (o.reader == nullptr || o.reader->sampleRate <= 0.0 || o.reader->numChannels == 0)
    {
        o.reader.reset();
        return OpenedAudio { nullptr, "its header is damaged beyond reading", {} };
    }

    // What the reader made of the whole header (a FLAC may carry a second,
    // different stream information block) is held to the same limits.
    if (auto p = rateProblem (o.reader->sampleRate); p.isNotEmpty())
        return OpenedAudio { nullptr, p, {} };

    // A count still at -1 leaves the length the reader worked out itself.
    if (check.foundFrames >= 0)
        o.reader->lengthInSamples = check.foundFrames;
    const int64 found = o.reader->lengthInSamples;
    const double rate = o.reader->sampleRate;
    if (found < 0)
        return OpenedAudio { nullptr, "its header is damaged beyond reading", {} };

    // A claim of 48000 frames at 48 kHz with 24000 found reads "48000 frames (1.00 s)" against
    // "24000 frames (0.50 s)", and is called cut off. Finding more than claimed gives the same
    // note without that ending.
    if (check.claimedFrames < 0)
        o.note = "the header gives no length (a streamed or unfinished recording); the file holds " + framesAndSeconds (found, rate);
    else if (check.claimedFrames != found)
        o.note = "the header claims " + framesAndSeconds (check.claimedFrames, rate) + " but the file holds "
                 + framesAndSeconds (found, rate) + (found < check.claimedFrames ? "; it was cut off" : "");
    if (check.damage.isNotEmpty())
        o.note = o.note.isEmpty() ? check.damage : check.damage + "; " + o.note;
    return o;
}
} // namespace tolvo::render
