/*
 * Turns the paths a render is given into open audio readers, sample blocks, output formats and
 * plugin state. Each input problem is reported through fail() with a message naming the file. The
 * code after a failed check relies on fail() not returning: openAudio, for one, goes on to
 * dereference the reader it has just tested for null.
 */
#include "AudioFiles.h"

#include "TempFile.h"
#include "Text.h"

#include <filesystem>

namespace tolvo::render
{
// An absolute path comes back unchanged, since getChildFile only joins relative ones to the
// working directory.
juce::File resolve (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path pa (a.getFullPathName().toStdString()), pb (b.getFullPathName().toStdString());

    // When both exist the file system decides, so two links to one file count as the same.
    // Otherwise, as with an output not yet written, the normalised paths are compared.
    if (fs::exists (pa, ec) && fs::exists (pb, ec))
        return fs::equivalent (pa, pb, ec);

    return fs::weakly_canonical (pa, ec) == fs::weakly_canonical (pb, ec);
}

std::unique_ptr<juce::AudioFormatReader> openAudio (juce::AudioFormatManager& formats, const juce::File& file, const char* what)
{
    const auto name = quoted (file.getFullPathName());
    // A folder also fails existsAsFile(), so it is tested first to get its own message.
    if (file.isDirectory())
        fail ("cannot read " + juce::String (what) + " " + name + ": it is a folder");
    if (! file.existsAsFile())
        fail ("cannot read " + juce::String (what) + " " + name + ": no such file");
    if (! file.hasReadAccess())
        fail ("cannot read " + juce::String (what) + " " + name + ": permission denied");

    // By content: a voice saved with an odd extension still reads.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file.createInputStream()));
    if (reader == nullptr)
        fail ("cannot read " + juce::String (what) + " " + name + ": not a WAV, AIFF or FLAC file");

    if (reader->numChannels < 1 || reader->numChannels > 2)
        fail (juce::String (what) + " " + name + " has " + juce::String ((int) reader->numChannels)
              + " channels; only mono and stereo files can be rendered");

    if (reader->sampleRate <= 0.0)
        fail ("cannot read " + juce::String (what) + " " + name + ": it has no sample rate");

    return reader;
}

void readInput (juce::AudioFormatReader& reader, const juce::File& file, juce::AudioBuffer<float>& into, int numSamples, juce::int64 position)
{
    if (! reader.read (&into, 0, numSamples, position, true, true))
        fail ("cannot read the input " + quoted (file.getFullPathName()) + ": the file is damaged");
}

// The match is exact; the manager keeps ownership of the format, and an unknown name gives null.
juce::AudioFormat* formatNamed (juce::AudioFormatManager& formats, const juce::String& name)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (formats.getKnownFormat (i)->getFormatName() == name)
            return formats.getKnownFormat (i);
    return nullptr;
}

int chooseBitDepth (juce::AudioFormat& format, int wanted)
{
    auto depths = format.getPossibleBitDepths();
    if (depths.contains (wanted))
        return wanted;

    // The loop keeps the last depth below the wanted one, which is the nearest only in ascending
    // order. With 16 and 24 on offer, 20 gives 16, while 8 finds nothing lower and gets the
    // smallest, 16.
    depths.sort();
    int best = 0;
    for (auto d : depths)
        if (d < wanted)
            best = d;

    return best > 0 ? best : (depths.isEmpty() ? wanted : depths.getFirst());
}

juce::MemoryBlock loadState (const juce::File& file)
{
    const auto name = quoted (file.getFullPathName());
    juce::MemoryBlock chunk;
    if (! file.existsAsFile() || ! file.loadFileAsData (chunk))
        fail ("cannot read the state " + name + ": no such file");

    // The XML is parsed only to check the root tag; the caller gets the original binary chunk.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    if (xml == nullptr || ! xml->hasTagName ("STATE"))
        fail (name + " is not a state saved by TW Tolvo");

    return chunk;
}
} // namespace tolvo::render
