/*
 * Supplies the two colour sets that FamilyLookAndFeel::setDark chooses between. Values are matched
 * by position alone, so adding or moving one means the same change in both lists.
 */
#include "family/ui/FamilyPalette.h"

FamilyPalette FamilyPalette::light()
{
    using C = juce::Colour;
    // Colours are alpha first: 0x00000000 is fully transparent, while the dark set's 0x0fffffff is
    // white at 15 / 255, about 6 percent.
    return { C (0xfff8f4ec), C (0xffeee9df), C (0xfffdfbf6), C (0x00000000), C (0xff26231e),
             C (0xff6c675f), C (0xff827e77), C (0xffef7d2d), C (0xffd8444f), C (0xffffffff),
             C (0xffffffff), C (0xffede8de), C (0xffffffff), C (0xff5f9a48), C (0xff403c37), C (0xffb04c06), 1.0f };
}

FamilyPalette FamilyPalette::dark()
{
    using C = juce::Colour;
    return { C (0xff1f1d1a), C (0xff151412), C (0xff2a2724), C (0x0fffffff), C (0xffefece6),
             C (0xff958e83), C (0xff746f65), C (0xffff9447), C (0xffff6b7a), C (0xff1f1005),
             C (0xfff2f3f5), C (0xff1b1a17), C (0xff403c36), C (0xff86c065), C (0xffbab3a7), C (0xffff9447), 3.2f };
}
