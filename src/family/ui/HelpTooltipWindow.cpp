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

//==============================================================================
HelpTips::HelpTips (juce::Component& p)
    : parent (p)
{
    auditor.audited = &parent;
    if (std::getenv ("TW_TIPS") != nullptr)
        auditor.startTimer (120);

    parent.addComponentListener (this);
    watchWindow();
}

HelpTips::~HelpTips()
{
    cancelPendingUpdate();
    parent.removeComponentListener (this);
    if (auto* w = watched.getComponent())
        w->removeMouseListener (this);
}

// The panel is built before the window that holds it (beside the meters and
// the strip, whose tips show too): follow it into whatever holds it.
void HelpTips::componentParentHierarchyChanged (juce::Component&)
{
    watchWindow();
}

void HelpTips::watchWindow()
{
    auto* top = parent.getTopLevelComponent();
    if (top == watched.getComponent())
        return;

    if (auto* w = watched.getComponent())
        w->removeMouseListener (this);
    watched = top;
    top->addMouseListener (this, true);
}

void HelpTips::mouseEnter (const juce::MouseEvent&)
{
    if (tips == nullptr)
        tips = std::make_unique<HelpTooltipWindow> (&parent);
}

// The pointer leaves one child for the next as often as it leaves the window:
// whether it is gone is asked once the events have settled, and the window is
// never deleted while one of its own events is being delivered.
void HelpTips::mouseExit (const juce::MouseEvent&)
{
    triggerAsyncUpdate();
}

void HelpTips::handleAsyncUpdate()
{
    auto* w = watched.getComponent();
    if (tips != nullptr && (w == nullptr || ! w->isMouseOverOrDragging (true)))
        tips.reset();
}

HelpTips::Auditor::~Auditor() = default;

void HelpTips::Auditor::timerCallback()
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
