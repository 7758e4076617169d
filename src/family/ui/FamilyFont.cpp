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

    JUCE_DECLARE_SINGLETON (HouseFaces, false)
    JUCE_DECLARE_NON_COPYABLE (HouseFaces)
};

JUCE_IMPLEMENT_SINGLETON (HouseFaces)
} // namespace

juce::Font familyFont (float height, bool light)
{
    const auto& faces = *HouseFaces::getInstance();

    if (faces.systemHasHelvetica)
        return { "Helvetica Neue", light ? "Light" : "Regular", height };

    return juce::Font (light ? faces.light : faces.regular).withHeight (height);
}
