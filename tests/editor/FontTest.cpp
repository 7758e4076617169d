// Runs in its own process: JUCE looks the system's fonts up once per process,
// so the machine must look font-less before anything touches a font.
#include "family/ui/Caption.h"
#include "family/ui/FamilyFont.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
int inkIn (const juce::Image& image, juce::Rectangle<int> box)
{
    int ink = 0;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() < 0.9f)
                ++ink;
    return ink;
}
} // namespace

TEST (HouseFont, CaptionInksItsBoxOnAMachineWithNoFonts)
{
    // An empty font folder and an empty fontconfig configuration.
    const auto nowhere = juce::File::createTempFile ("no-fonts");
    ASSERT_TRUE (nowhere.createDirectory());
    const auto emptyConfig = nowhere.getChildFile ("fonts.conf");
    ASSERT_TRUE (emptyConfig.replaceWithText ("<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n"));
    setenv ("JUCE_FONT_PATH", nowhere.getFullPathName().toRawUTF8(), 1);
    setenv ("FONTCONFIG_FILE", emptyConfig.getFullPathName().toRawUTF8(), 1);

    ASSERT_TRUE (juce::Font::findAllTypefaceNames().isEmpty()) << "system fonts are still reachable";

    const juce::Rectangle<int> box (0, 0, 160, 14);
    FamilyLookAndFeel lf;
    juce::Image caption (juce::Image::RGB, 160, 30, true);
    {
        juce::Graphics g (caption);
        g.fillAll (juce::Colours::white);
        family::drawCaption (g, lf, "level", { 0, 0, 160, 30 });
    }
    EXPECT_GT (inkIn (caption, box), 40);
    EXPECT_EQ (inkIn (caption, { 0, 14, 160, 16 }), 0) << "the caption is one 14-pixel line";

    // Small text is set in Medium, so its stems reach their colour.
    const struct
    {
        float height;
        bool light;
        const char* style;
    } weights[] = { { 21.0f, true, "Light" }, { 14.0f, false, "Regular" }, { 13.9f, true, "Medium" }, { 12.0f, false, "Medium" }, { 9.5f, false, "Medium" } };
    for (const auto& w : weights)
    {
        const auto font = familyFont (w.height, w.light);
        EXPECT_EQ (font.getTypefaceName(), "Inter");
        EXPECT_EQ (font.getTypefaceStyle(), w.style) << w.height;
        EXPECT_FLOAT_EQ (font.getHeight(), w.height);
    }

    nowhere.deleteRecursively();
}
