#pragma once

#include <juce_core/juce_core.h>

namespace family
{
/** One preference file as JUCE's PropertiesFile writes it in XML: a root
    "PROPERTIES" with one "VALUE" element per key. These functions read and
    write it without trusting it: it is a file in the user's home that other
    programs, other plug-ins and other processes write too. */
struct PreferenceFileContents
{
    enum class Kind
    {
        missing,  // nothing there yet (or a symlink to nothing)
        ours,     // a regular file that reads as preferences (an empty one too)
        damaged,  // a regular file that cannot be read or is not preferences
        notAFile  // a folder, FIFO, device or link loop: never read, never replaced
    };

    Kind kind = Kind::missing;
    juce::StringPairArray values { false };
};

/** Larger than any preference file the family writes by orders of magnitude. */
constexpr juce::int64 maxPreferenceFileSize = 1024 * 1024;

/** Reads `file` (following symlinks) only when it is a regular file of at most
    maxPreferenceFileSize bytes whose text is shallow XML with the root
    "PROPERTIES"; it never blocks on a FIFO or parses anything else. Keys and
    values come out as PropertiesFile would read them. */
PreferenceFileContents readPreferenceFile (const juce::File& file);

/** Sets one key of `file` and saves it, safe against other processes doing the
    same: under a lock shared between processes ("NAME.lock" beside `file`)
    it reads the file again, changes only `key` and replaces the file at once
    by renaming a complete, synced copy over it, so the last write of each key
    wins and no key is ever lost. A symlink is written through to its target.
    A damaged file is first kept aside as "NAME.unreadable" (or
    "NAME.unreadable-2", ...); what is not a file is never replaced. `values`
    receives the keys as they are now, with `key` set even when nothing could
    be saved. Returns whether the file holds the value. */
bool writePreferenceKey (const juce::File& file, const juce::String& key, const juce::String& value, juce::StringPairArray& values);
} // namespace family
