#pragma once

// Owns one current interface set and pushes every new set to its registered observers. The
// processor and the editor are managers; every object that shows engine data observes one.
//
// Replacing the set (setInterfaces) runs the manager's own interfacesChanging, stores the new
// pointers and runs interfacesChanged, which here tells every observer in registration order:
// its interfacesChanging, a copy of the manager's pointers, its interfacesChanged, with the engine
// the manager was told is gone (LoudnessInterfaces.h). A manager that overrides
// interfacesChanged (the processor does, to follow its engine) replaces that walk.
//
// The observer list is an RwListenerList: no lock is held while observers are told. The same
// observer may be added twice and is then told twice; one removal takes out every entry.
// Adding or removing an observer from inside interfacesChanging or interfacesChanged of the
// same manager fails with std::system_error (resource_deadlock_would_occur); managerAttached and
// managerDetached run outside the notification and may do so.
//
// The manager lives on the message thread. Observers still registered when it is destroyed are
// not told; they merely forget it, so that their own destruction does not reach back into it.

#include "engine/LoudnessInterfaceObserver.h"
#include "util/RwListenerList.h"

#include <cstddef>
#include <functional>

class LoudnessInterfaceManager : public LoudnessInterfaces<true, true, true, false>
{
public:
    // Starts with the given set and no observers.
    explicit LoudnessInterfaceManager (const Pointers& initial = {});
    ~LoudnessInterfaceManager() override;

    LoudnessInterfaceManager (const LoudnessInterfaceManager&) = delete;
    LoudnessInterfaceManager& operator= (const LoudnessInterfaceManager&) = delete;

    void interfacesChanged() override { notifyObservers(); }

    // Called after an observer has entered the list / before it leaves.
    virtual void observerAdded (LoudnessInterfaceObserver* /*observer*/) {}
    virtual void observerRemoved (LoudnessInterfaceObserver* /*observer*/) {}

    // Hands the current set to every observer, in registration order, and the gone engine while
    // the manager's own set is being replaced.
    void notifyObservers();

    // Hands the observer the current set before it enters the list, so that it has built its
    // state before any later notification; then managerAttached on the observer and the
    // manager's observerAdded.
    void addObserver (LoudnessInterfaceObserver* observer);

    // The manager's observerRemoved and the observer's managerDetached, then every entry of the
    // observer leaves the list. The observer keeps its copy of the set.
    void removeObserver (LoudnessInterfaceObserver* observer);

    // Entries in the list, duplicates counted.
    std::size_t getNumObservers() const { return observers.size(); }

    // Runs act on shown, an observer's copy of this manager's engine, when the engine may be acted
    // on now, and answers whether act ran. A manager whose owner follows a binding made on
    // another thread only with its next message (the editor) overrides it: until it follows, its
    // observers' copies may name an engine its owner no longer drives, or one the host destroyed,
    // and act waits for nothing; the follow refreshes them. This one acts on any engine but none.
    // Message thread.
    virtual bool actOnEngine (Loudness* shown, const std::function<void (Loudness&)>& act);

private:
    RwListenerList<LoudnessInterfaceObserver> observers;
};
