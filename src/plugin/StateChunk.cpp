#include "plugin/StateChunk.h"

#include "family/ShallowXml.h"

#include <algorithm>

namespace tolvo
{
namespace
{
    constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!"

    // A state is a root with one flat element per parameter; the slack leaves
    // room for a later version's sub-tree without ever testing the stack.
    constexpr int deepestState = 8;
} // namespace

std::unique_ptr<juce::XmlElement> stateFromChunk (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return nullptr;

    const juce::uint32 storedLength = juce::ByteOrder::littleEndianInt (bytes + 4);
    if (storedLength == 0)
        return nullptr;

    const auto available = (juce::uint32) (sizeInBytes - 8);
    const auto length = (size_t) std::min (storedLength, available);
    auto xml = family::parseShallowXml (bytes + 8, length, deepestState);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType))
        return nullptr;

    return xml;
}
} // namespace tolvo
