#include "family/ui/FamilyFont.h"

#include <TolvoFonts.h>

namespace
{
// Loaded once per JUCE lifetime and shared by every font; released with JUCE's
// other shutdown objects, before the leak detectors report.
class HouseFaces : public juce::DeletedAtShutdown
{
public:
    HouseFaces() = default;
    ~HouseFaces() override { clearSingletonInstance(); }

    // Looking the system font up once keeps font scans out of painting.
    const bool systemHasHelvetica = juce::Font::findAllTypefaceNames().contains ("Helvetica Neue");
    const juce::Typeface::Ptr light = juce::Typeface::createSystemTypefaceFor (TolvoFonts::InterLight_otf,
                                                                              (size_t) TolvoFonts::InterLight_otfSize);
    const juce::Typeface::Ptr regular = juce::Typeface::createSystemTypefaceFor (TolvoFonts::InterRegular_otf,
                                                                                (size_t) TolvoFonts::InterRegular_otfSize);
    const juce::Typeface::Ptr medium = juce::Typeface::createSystemTypefaceFor (TolvoFonts::InterMedium_otf,
                                                                               (size_t) TolvoFonts::InterMedium_otfSize);

    JUCE_DECLARE_SINGLETON (HouseFaces, false)
    JUCE_DECLARE_NON_COPYABLE (HouseFaces)
};

JUCE_IMPLEMENT_SINGLETON (HouseFaces)
} // namespace

juce::Font familyFont (float height, bool light)
{
    const auto& faces = *HouseFaces::getInstance();

    // Under about 14 pixels the thin stems of Light and Regular fall between
    // the screen's pixels and never reach their colour: small text is set in
    // Medium, so it reads at the window's own scale and below.
    const int weight = height < heavierBelow ? 2 : light ? 0 : 1;

    if (faces.systemHasHelvetica)
        return { "Helvetica Neue", weight == 0 ? "Light" : weight == 1 ? "Regular" : "Medium", height };

    return juce::Font (weight == 0 ? faces.light : weight == 1 ? faces.regular : faces.medium).withHeight (height);
}
