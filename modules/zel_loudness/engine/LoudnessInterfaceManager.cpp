/*
 * Keeps two sides in step: the manager's list of observers and the managers vector in each
 * observer that points back. addObserver and removeObserver change both, and the destructor takes
 * this manager out of the vectors of observers still listed. A notification passes the current set
 * and the gone engine to each observer's setInterfaces.
 */
#include "engine/LoudnessInterfaceManager.h"

#include <algorithm>

LoudnessInterfaceManager::LoudnessInterfaceManager (const Pointers& initial)
{
    storeInterfaces (initial);
}

LoudnessInterfaceManager::~LoudnessInterfaceManager()
{
    observers.call ([this] (LoudnessInterfaceObserver& observer)
                    {
                        auto& managers = observer.managers;
                        managers.erase (std::remove (managers.begin(), managers.end(), this), managers.end());
                    });
}

void LoudnessInterfaceManager::notifyObservers()
{
    observers.call ([this] (LoudnessInterfaceObserver& observer) { observer.setInterfaces (getInterfaces(), getGoneEngine()); });
}

void LoudnessInterfaceManager::addObserver (LoudnessInterfaceObserver* observer)
{
    observer->setInterfaces (getInterfaces());

    // The back link must not fail once the entry is in, or the observer could not leave.
    auto& managers = observer->managers;
    // A second add of the same observer makes a second list entry but no second back link.
    const bool linked = std::find (managers.begin(), managers.end(), this) != managers.end();
    // With room made here, the push_back after the list entry cannot allocate and throw.
    if (! linked)
        managers.reserve (managers.size() + 1);

    observers.add (observer);

    if (! linked)
        managers.push_back (this);

    observer->managerAttached (this);
    observerAdded (observer);
}

void LoudnessInterfaceManager::removeObserver (LoudnessInterfaceObserver* observer)
{
    observerRemoved (observer);
    observer->managerDetached (this);
    observers.remove (observer);

    auto& managers = observer->managers;
    managers.erase (std::remove (managers.begin(), managers.end(), this), managers.end());
}

bool LoudnessInterfaceManager::actOnEngine (Loudness* shown, const std::function<void (Loudness&)>& act)
{
    if (shown == nullptr)
        return false;

    act (*shown);
    return true;
}
