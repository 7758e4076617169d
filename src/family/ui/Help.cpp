#include "family/ui/Help.h"

#include "family/Preferences.h"

namespace family
{
namespace
{
    bool cachedHelp = true;
    juce::uint32 lastRead = 0; // 0: never read
} // namespace

bool helpOn()
{
    const auto now = juce::Time::getMillisecondCounter();
    if (lastRead != 0 && now - lastRead <= 500)
        return cachedHelp;

    juce::PropertiesFile file (helpSettingsOptions());
    cachedHelp = file.getBoolValue ("help", true);
    lastRead = now;
    return cachedHelp;
}

void setHelpOn (bool on)
{
    juce::PropertiesFile file (helpSettingsOptions());
    file.setValue ("help", on);
    file.saveIfNeeded();
    cachedHelp = on;
}
} // namespace family
