// Feeds arbitrary bytes, as a saved LV2 state string, to the check in front of
// JUCE's decoder: whatever passes decodes to no more bytes than it holds, and
// every string JUCE's encoder writes passes.
#include "plugin/Lv2StateString.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);

    if (tolvo::isSoundLv2StateString (text, size))
    {
        // What JUCE's wrapper does with it: a string of the host's size, decoded.
        juce::MemoryBlock decoded;
        decoded.fromBase64Encoding (juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + size)));

        if (decoded.getSize() > size)
            std::abort();
    }

    const auto written = juce::MemoryBlock (data, size).toBase64Encoding();
    if (! tolvo::isSoundLv2StateString (written.toRawUTF8(), written.getNumBytesAsUTF8() + 1))
        std::abort();

    return 0;
}
