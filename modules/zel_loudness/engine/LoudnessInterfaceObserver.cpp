#include "engine/LoudnessInterfaceObserver.h"

#include "engine/LoudnessInterfaceManager.h"

#include <algorithm>

LoudnessInterfaceObserver::LoudnessInterfaceObserver (const char* observerName) noexcept
    : name (observerName)
{
}

LoudnessInterfaceObserver::~LoudnessInterfaceObserver()
{
    // Only reached with managers left when an owner forgot to remove this observer. By now the
    // derived parts are gone, so the manager's removal runs this class's empty managerDetached.
    while (! managers.empty())
        managers.back()->removeObserver (this);
}

void LoudnessInterfaceObserver::bind (Loudness* engineToObserve, PluginLookAndFeelManager* engineLookAndFeel, const char* newName) noexcept
{
    Pointers bound;
    bound.engine = engineToObserve;
    bound.lookAndFeelManager = engineLookAndFeel;
    storeInterfaces (bound);
    name = newName;
}

bool LoudnessInterfaceObserver::isAttachedTo (const LoudnessInterfaceManager* manager) const noexcept
{
    return std::find (managers.begin(), managers.end(), manager) != managers.end();
}

bool LoudnessInterfaceObserver::actOnEngine (const std::function<void (Loudness&)>& act)
{
    if (managers.empty())
    {
        if (engine == nullptr)
            return false;
        act (*engine);
        return true;
    }

    return managers.front()->actOnEngine (engine, act);
}
