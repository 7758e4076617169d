#pragma once

// JUCE's LV2 wrapper saves the plug-in's state as one string: the number of
// bytes, a dot, then the bytes in JUCE's base64. Its decoder allocates that
// number before it reads a character, so a damaged or foreign session asking
// for gigabytes, or a negative count that wraps around, aborts the host. A
// sound string states plain digits, no more than JUCE's int can hold, and no
// more bytes than the characters after the dot can carry (6 bits each).
// Plain C++ for the LV2 entry point, which has no JUCE of its own.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tolvo
{
inline bool isSoundLv2StateString (const char* text, std::size_t size) noexcept
{
    if (text == nullptr)
        return false;

    // The host's size usually counts the terminating null.
    const auto* terminator = static_cast<const char*> (std::memchr (text, '\0', size));
    const auto length = terminator != nullptr ? (std::size_t) (terminator - text) : size;

    std::size_t digits = 0;
    std::uint64_t bytes = 0;

    for (; digits < length && text[digits] >= '0' && text[digits] <= '9'; ++digits)
    {
        bytes = bytes * 10 + (std::uint64_t) (text[digits] - '0');

        if (bytes > (std::uint64_t) INT_MAX)
            return false;
    }

    if (digits == 0 || digits == length || text[digits] != '.')
        return false;

    // JUCE writes ceil (4 * bytes / 3) characters.
    const auto characters = (std::uint64_t) (length - digits - 1);
    return characters >= (bytes * 4 + 2) / 3;
}
} // namespace tolvo
