#pragma once

// An object that works on the current interface set of an interface manager: GUI pages, meters,
// the histograms, the distribution model, the settings part of the engine, the update checker.
// The manager hands it every new set (interfacesChanging with the old set still in place, the
// new pointers, interfacesChanged); an observer typically leaves the old engine's listener lists
// in the first hook, unless it was told that engine is gone (isGoneEngine), and joins the new
// engine's in the second.
//
// Engine members that observe their own engine are not registered with a manager; they are
// bound to the engine once with bind.
//
// Observers live on the message thread and remove themselves from their managers before they
// go. One that is destroyed while still registered leaves those managers in its destructor, so
// no manager keeps a dangling entry; a manager that goes first forgets the observer likewise.
// Destroying a registered observer from inside one of that manager's notifications cannot
// leave the list the notification holds and ends the process with the deadlock error.

#include "engine/LoudnessInterfaces.h"

#include <functional>
#include <vector>

class LoudnessInterfaceManager;

class LoudnessInterfaceObserver : public LoudnessInterfaces<true, true, true, false>
{
public:
    // name is a fixed text naming the observer, such as "LoudnessHistograms"; it is not copied.
    explicit LoudnessInterfaceObserver (const char* name) noexcept;
    ~LoudnessInterfaceObserver() override;

    LoudnessInterfaceObserver (const LoudnessInterfaceObserver&) = delete;
    LoudnessInterfaceObserver& operator= (const LoudnessInterfaceObserver&) = delete;

    // The observer has entered / is leaving a manager's list. Both run outside the manager's
    // observer lock, so they may add or remove further observers of that manager.
    virtual void managerAttached (LoudnessInterfaceManager* /*manager*/) {}
    virtual void managerDetached (LoudnessInterfaceManager* /*manager*/) {}

    // The set of an engine member: the engine and its look-and-feel manager, every other
    // pointer none, and the observer's name. No hook is called.
    void bind (Loudness* engineToObserve, PluginLookAndFeelManager* engineLookAndFeel, const char* newName) noexcept;

    const char* getName() const noexcept { return name; }

    // Whether manager's list holds this observer.
    bool isAttachedTo (const LoudnessInterfaceManager* manager) const noexcept;

    // What the user's edits and a running job's notices do to the engine of the set: act runs on
    // that engine only where the manager that handed it over lets it (its actOnEngine, the first
    // manager's when there are several), and on the engine alone for an observer that no manager
    // holds. Nothing without an engine. True when act ran. Message thread.
    bool actOnEngine (const std::function<void (Loudness&)>& act);

private:
    friend class LoudnessInterfaceManager;

    const char* name;
    // The managers whose lists hold this observer, each once.
    std::vector<LoudnessInterfaceManager*> managers;
};
