#include "gui/editor/LoudnessGuiStandard.h"

#include "engine/LoudnessInterfaceManager.h"

// Until the pages place them, the parameter controls have no parent.
LoudnessGuiStandard::LoudnessGuiStandard (LoudnessAudioProcessor& processorToUse)
    : processor (processorToUse), components (processorToUse, nullptr)
{
}

LoudnessGuiStandard::~LoudnessGuiStandard() = default;

void LoudnessGuiStandard::managerAttached (LoudnessInterfaceManager* manager)
{
    if (manager != nullptr && ! components.isAttachedTo (manager))
        manager->addObserver (&components);
}

void LoudnessGuiStandard::updateHeaderActions()
{
    ++headerRefreshes;
}

void LoudnessGuiStandard::updatePages()
{
    ++pageRefreshes;
    updateHeaderActions();
}
