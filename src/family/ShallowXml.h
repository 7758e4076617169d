#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace family
{
/** Whether the first element of `text` (UTF-8, `size` bytes, or up to a zero
    byte) is plain XML as juce::XmlElement writes it, with no element nested
    deeper than `maxDepth` (the root is depth 1). It walks the text once,
    without recursion, so a file built to run JUCE's recursive parser out of
    stack, or to keep it busy for seconds, is refused before it is parsed.
    Plain means: tags and attribute names in ASCII, attribute values quoted,
    only the five named entities and numeric ones, comments, CDATA and, before
    the root only, processing instructions; no DTD (whose entities could expand
    to elements). */
bool isShallowXml (const char* text, std::size_t size, int maxDepth) noexcept;

/** The document element of `text`, or nullptr when it is not shallow plain
    XML as above or does not parse. */
std::unique_ptr<juce::XmlElement> parseShallowXml (const char* text, std::size_t size, int maxDepth);
} // namespace family
