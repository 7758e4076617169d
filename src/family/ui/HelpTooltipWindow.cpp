#include "family/ui/HelpTooltipWindow.h"

#include "family/ui/Help.h"
#include "family/ui/TooltipAudit.h"

#include <cstdio>
#include <cstdlib>

namespace family
{
HelpTooltipWindow::HelpTooltipWindow (juce::Component* parent)
    : juce::TooltipWindow (parent)
{
    auditor.audited = parent;

    if (std::getenv ("TW_TIPS") != nullptr)
        auditor.startTimer (120);
}

HelpTooltipWindow::~HelpTooltipWindow() = default;

bool HelpTooltipWindow::tipAllowedFor (juce::Component& component)
{
    return helpOn() || (bool) component.getProperties()[alwaysShowsTip];
}

juce::String HelpTooltipWindow::getTipFor (juce::Component& component)
{
    return tipAllowedFor (component) ? juce::TooltipWindow::getTipFor (component) : juce::String();
}

HelpTooltipWindow::Auditor::~Auditor() = default;

void HelpTooltipWindow::Auditor::timerCallback()
{
    stopTimer();

    auto* component = audited.getComponent();
    if (component == nullptr)
        return;

    std::printf ("--- help text audit of %s (%dx%d)\n", typeNameOf (*component).toRawUTF8(), component->getWidth(), component->getHeight());
    auditTooltips (*component, 0);
    std::fflush (stdout);
}
} // namespace family
