// The check a saved LV2 state string passes before JUCE's decoder sees it.
#include "plugin/Lv2StateString.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
bool sound (const std::string& text) { return tolvo::isSoundLv2StateString (text.c_str(), text.size() + 1); }
} // namespace

// Every string JUCE's encoder writes passes, with or without the terminating
// null in the host's size, and decodes to the bytes it was made from.
TEST (Lv2StateString, EveryStringJuceWritesPasses)
{
    juce::Random random (36);
    for (int size = 0; size < 300; ++size)
    {
        juce::MemoryBlock bytes ((size_t) size);
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        const auto text = bytes.toBase64Encoding().toStdString();
        ASSERT_TRUE (sound (text)) << text;
        ASSERT_TRUE (tolvo::isSoundLv2StateString (text.data(), text.size())) << text;

        juce::MemoryBlock decoded;
        decoded.fromBase64Encoding (text);
        ASSERT_EQ (decoded, bytes);
    }
}

// A size that is no count of bytes, or more bytes than the characters carry.
TEST (Lv2StateString, SizesJucesDecoderWouldAllocateAreRefused)
{
    for (const auto* text : { "-1.AAAA", "4294967295.AAAA", "3000000000.AAAA", "2147483648.AAAA", "2147483647.AAAA",
                              "99999999999999999999999.AAAA", "+3.AAAA", " 3.AAAA", "3 .AAAA", "0x3.AAAA",
                              "4.AAAAA", // 4 bytes take 6 characters
                              "", ".", ".AAAA", "3", "3AAAA", "no size" })
        EXPECT_FALSE (sound (text)) << text;

    for (const auto* text : { "0.", "3.AAAA", "4.AAAAAA", "0003.AAAA" })
        EXPECT_TRUE (sound (text)) << text;
}

// The host's size bounds the string, whether or not a null comes first.
TEST (Lv2StateString, ReadsNoFurtherThanTheHostsSize)
{
    const char text[] = "3.AAAA";
    EXPECT_TRUE (tolvo::isSoundLv2StateString (text, 6));
    EXPECT_FALSE (tolvo::isSoundLv2StateString (text, 5));
    EXPECT_FALSE (tolvo::isSoundLv2StateString (text, 2));
    EXPECT_FALSE (tolvo::isSoundLv2StateString (text, 0));
    EXPECT_FALSE (tolvo::isSoundLv2StateString (nullptr, 6));

    const char early[] = "3.AA\0AA";
    EXPECT_FALSE (tolvo::isSoundLv2StateString (early, sizeof (early)));
}
