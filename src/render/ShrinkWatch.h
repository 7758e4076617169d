#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** An input that another program cuts short while the render reads it (a
    recorder rewriting it, a sync tool, a full disk) would read as silence
    from there on: the format readers fill what a read does not deliver with
    zeros. Watched, the render stops instead, with one line that says so. */
namespace tolvo::render
{
class ShrinkWatch
{
public:
    explicit ShrinkWatch (const juce::File& file);

    /** The file, opened for reading with its size now remembered; null when
        it cannot be opened. A read that comes back short before that size
        marks the file as shrunk. */
    std::unique_ptr<juce::InputStream> openStream();

    /** `reader` (reading what openStream() gave, however wrapped), made to
        fail every read once the file has shrunk. */
    std::unique_ptr<juce::AudioFormatReader> watchReader (std::unique_ptr<juce::AudioFormatReader> reader) const;

    struct Sizes;

private:
    juce::File file;
    std::shared_ptr<Sizes> sizes;
};

/** For a reader from ShrinkWatch::watchReader() whose file shrank: "it
    shrank from N to M bytes while it was read". Empty otherwise. */
juce::String shrinkProblem (const juce::AudioFormatReader& reader);
} // namespace tolvo::render
