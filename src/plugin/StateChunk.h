#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace tolvo
{
/** The type of the parameter tree, and the root tag of every saved state. */
inline constexpr const char* stateType = "STATE";

/** The XML document of a saved state: the chunk getStateInformation writes
    (magic "VC2!", the text's length, the text, a zero byte), read the way
    every host, the LV2 restore and the renderer read it. A length field larger
    than the data uses only the bytes present. Anything that is not one of our
    states gives nullptr: a short chunk, another magic, a zero length, text
    nested deeper than a state ever is or not plain XML, text that does not
    parse, or a root other than "STATE" in any letter case. The depth is
    checked before the text is parsed, so a hostile chunk costs one pass over
    its bytes. */
std::unique_ptr<juce::XmlElement> stateFromChunk (const void* data, int sizeInBytes);
} // namespace tolvo
