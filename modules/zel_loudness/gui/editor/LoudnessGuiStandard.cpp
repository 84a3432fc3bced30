#include "gui/editor/LoudnessGuiStandard.h"

#include "engine/LoudnessInterfaceManager.h"

LoudnessGuiStandard::LoudnessGuiStandard (LoudnessAudioProcessor& processorToUse) : processor (processorToUse)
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
