/*
 * Keeps the lists of the plug-in's targets, tells listeners about changes, and holds back a
 * target's destruction while other threads still use it. An add or remove edits a kind list under
 * listsMutex; for tracks, clips and sources it then rebuilds the mode lists and notifies the
 * listeners with that mutex released. Readers take a TargetReadHold, copy a list and walk the
 * copy, and a destruction waits until only its own thread's holds are left. Engines that a reader
 * keeps beyond its hold are recorded by address, so that the reader can later ask whether one has
 * retired.
 */
#include "ara/LoudnessARADocument.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"

#include <algorithm>
#include <mutex>

namespace
{
// Takes out one entry at most; an entry that is not listed changes nothing.
template <typename Entry>
void eraseFirst (std::vector<Entry*>& list, Entry* entry)
{
    const auto found = std::find (list.begin(), list.end(), entry);
    if (found != list.end())
        list.erase (found);
}

// The hold this thread took last that counts itself; a hold of the same document taken again
// inside it takes nothing.
thread_local LoudnessARADocument::TargetReadHold* innerHold = nullptr;

// Null entries are carried over so that positions match the kind list. Each pointer is converted
// on its own because a target base within an object with several bases can have another address
// than the object.
template <typename Entry>
void assignTargets (LoudnessARADocument::TargetList& targets, const std::vector<Entry*>& entries)
{
    targets.clear();
    targets.reserve (entries.size());
    for (auto* entry : entries)
        targets.push_back (entry != nullptr ? static_cast<LoudnessARATarget*> (entry) : nullptr);
}
} // namespace

LoudnessARADocument::LoudnessARADocument (ARA::PlugIn::DocumentController* documentController)
    : juce::ARADocument (documentController)
{
    // The framework's list ignores a second registration of the same listener.
    addListener (this);
}

LoudnessARADocument::~LoudnessARADocument()
{
    // A reader may still hold the targets through a processor's pointer it read before the
    // processor heard that the document goes.
    whileNoOtherTargetReader ([] {});
    removeListener (this);
}

// Looks at the innermost hold only. A thread that holds document A, then B, then A again therefore
// counts twice for A.
bool LoudnessARADocument::isHeldOnThisThread (const LoudnessARADocument* document) noexcept
{
    return document != nullptr && innerHold != nullptr && innerHold->document == document;
}

LoudnessARADocument::TargetReadHold::TargetReadHold (const LoudnessARADocument& holding)
{
    // The document member stays null here, which tells the destructor that this hold was never
    // counted and has nothing to give back.
    if (isHeldOnThisThread (&holding))
        return;

    {
        const std::lock_guard<std::mutex> lock (holding.readersMutex);
        ++holding.targetReaders;
    }

    document = &holding;
    outer = innerHold;
    innerHold = this;
}

LoudnessARADocument::TargetReadHold::~TargetReadHold()
{
    if (document == nullptr)
        return;

    // Restoring the outer hold this way needs the holds of a thread to end in the reverse order of
    // their taking, as scoped objects do.
    innerHold = outer;

    // Told under the mutex: the destruction that wakes may free the document once it has it.
    const std::lock_guard<std::mutex> lock (document->readersMutex);
    --document->targetReaders;
    document->readersChanged.notify_all();
}

template <typename Alone>
void LoudnessARADocument::whileNoOtherTargetReader (Alone&& alone)
{
    // This thread's own holds would keep the count from falling to nothing: they are not waited
    // for. Only the host's model thread destroys, so nothing they kept goes meanwhile.
    int own = 0;
    // Walks the whole chain, since holds of another document may lie between two of this one. With
    // A, B, A held, own is 2 for A, and the wait ends once targetReaders is down to 2.
    for (const auto* hold = innerHold; hold != nullptr; hold = hold->outer)
        own += hold->document == this ? 1 : 0;

    std::unique_lock<std::mutex> lock (readersMutex);
    readersChanged.wait (lock, [this, own] { return targetReaders <= own; });
    // Runs with readersMutex held, so it must not take a hold that would count itself: that would
    // lock the same mutex again.
    alone();
}

void LoudnessARADocument::waitForTargetReaders (const Loudness& leaving)
{
    // Recorded while no reader holds the targets: a reader that takes the hold later finds it.
    whileNoOtherTargetReader ([this, &leaving]
                              {
                                  const std::lock_guard<std::mutex> lock (listsMutex);
                                  // An engine nobody keeps needs no record, because no pointer to
                                  // it is left to be asked about. The search keeps each address to
                                  // one entry.
                                  if (isKeptEngine (&leaving)
                                      && std::find (retiredEngines.begin(), retiredEngines.end(), &leaving) == retiredEngines.end())
                                      retiredEngines.push_back (&leaving);
                              });
}

bool LoudnessARADocument::isRetiredEngine (const Loudness* engine) const
{
    const std::lock_guard<std::mutex> lock (listsMutex);
    return std::find (retiredEngines.begin(), retiredEngines.end(), engine) != retiredEngines.end();
}

// Each keeper has one entry at most: a new engine replaces the old one, null erases the entry, and
// null from an unknown keeper does nothing.
void LoudnessARADocument::keepEngine (const void* keeper, const Loudness* engine)
{
    const std::lock_guard<std::mutex> lock (listsMutex);
    const auto found = std::find_if (engineKeepers.begin(), engineKeepers.end(),
                                     [keeper] (const auto& entry) { return entry.first == keeper; });
    const Loudness* kept = nullptr;
    if (found != engineKeepers.end())
    {
        kept = found->second;
        if (engine != nullptr)
            found->second = engine;
        else
            engineKeepers.erase (found);
    }
    else if (engine != nullptr)
    {
        engineKeepers.emplace_back (keeper, engine);
    }

    // Checked after the entry has changed, or the keeper's own old entry would still count. If two
    // keepers hold a retired engine and one moves on, the record stays; when the second does, it
    // goes.
    if (kept != nullptr && kept != engine && ! isKeptEngine (kept))
        eraseFirst (retiredEngines, kept);
}

std::size_t LoudnessARADocument::getRetiredEngineCount() const
{
    const std::lock_guard<std::mutex> lock (listsMutex);
    return retiredEngines.size();
}

// Takes no lock because its callers already hold listsMutex, which is not recursive. The same goes
// for forgetRetiredEngine.
bool LoudnessARADocument::isKeptEngine (const Loudness* engine) const
{
    return std::any_of (engineKeepers.begin(), engineKeepers.end(), [engine] (const auto& entry) { return entry.second == engine; });
}

void LoudnessARADocument::forgetRetiredEngine (const Loudness& joining)
{
    eraseFirst (retiredEngines, static_cast<const Loudness*> (&joining));
}

LoudnessARADocument::TargetList LoudnessARADocument::getTargets (ARATargetMode mode) const
{
    if (mode < 0 || mode >= ARA_TARGET_MODE_COUNT)
        return {};

    return copyOf (targetsByMode[static_cast<std::size_t> (mode)]);
}

// The returned vector is built before the lock is released, so the copy is complete. Callers must
// not hold listsMutex already.
template <typename Entry>
std::vector<Entry*> LoudnessARADocument::copyOf (const std::vector<Entry*>& list) const
{
    const std::lock_guard<std::mutex> lock (listsMutex);
    return list;
}

std::vector<LoudnessARARegionSequence*> LoudnessARADocument::getRegionSequenceTargets() const { return copyOf (regionSequences); }
std::vector<LoudnessARAPlaybackRegion*> LoudnessARADocument::getPlaybackRegionTargets() const { return copyOf (playbackRegions); }
std::vector<LoudnessARAAudioSource*> LoudnessARADocument::getAudioSourceTargets() const { return copyOf (audioSources); }
std::vector<LoudnessARAAudioModification*> LoudnessARADocument::getAudioModificationTargets() const
{
    return copyOf (audioModifications);
}

void LoudnessARADocument::rebuildTargetsByMode()
{
    {
        const std::lock_guard<std::mutex> lock (listsMutex);
        assignTargets (targetsByMode[ARA_TARGET_MODE_REGION_SEQUENCE], regionSequences);
        assignTargets (targetsByMode[ARA_TARGET_MODE_PLAYBACK_REGION], playbackRegions);
        assignTargets (targetsByMode[ARA_TARGET_MODE_AUDIO_SOURCE], audioSources);
    }

    // Sent after listsMutex is released, so that a listener can fetch the new lists from within
    // its notice without blocking on its own thread.
    notifyListeners ([] (LoudnessARADocumentListener& listener) { listener.araTargetsChanged(); });
}

void LoudnessARADocument::addRegionSequence (LoudnessARARegionSequence* sequence)
{
    {
        const std::lock_guard<std::mutex> lock (listsMutex);
        regionSequences.push_back (sequence);
        // Done under the same lock as the append, so no reader can find the track listed while its
        // engine's address still counts as retired.
        forgetRetiredEngine (sequence->getLoudness());
    }
    rebuildTargetsByMode();
}

void LoudnessARADocument::removeRegionSequence (LoudnessARARegionSequence* sequence)
{
    {
        const std::lock_guard<std::mutex> lock (listsMutex);
        eraseFirst (regionSequences, sequence);
    }
    // Needs the block above closed, because the rebuild locks listsMutex itself. Until it has run,
    // the mode list still holds the removed track.
    rebuildTargetsByMode();
}

void LoudnessARADocument::addPlaybackRegion (LoudnessARAPlaybackRegion* clip)
{
    {
        const std::lock_guard<std::mutex> lock (listsMutex);
        playbackRegions.push_back (clip);
        forgetRetiredEngine (clip->getLoudness());
    }
    rebuildTargetsByMode();
}

void LoudnessARADocument::removePlaybackRegion (LoudnessARAPlaybackRegion* clip)
{
    {
        const std::lock_guard<std::mutex> lock (listsMutex);
        eraseFirst (playbackRegions, clip);
    }
    rebuildTargetsByMode();
}

void LoudnessARADocument::addAudioSource (LoudnessARAAudioSource* source)
{
    {
        const std::lock_guard<std::mutex> lock (listsMutex);
        audioSources.push_back (source);
        forgetRetiredEngine (source->getLoudness());
    }
    rebuildTargetsByMode();
}

void LoudnessARADocument::removeAudioSource (LoudnessARAAudioSource* source)
{
    {
        const std::lock_guard<std::mutex> lock (listsMutex);
        eraseFirst (audioSources, source);
    }
    rebuildTargetsByMode();
}

// With no mode list to rebuild, one lock covers the whole change and no listener is told.
void LoudnessARADocument::addAudioModification (LoudnessARAAudioModification* modification)
{
    const std::lock_guard<std::mutex> lock (listsMutex);
    audioModifications.push_back (modification);
    forgetRetiredEngine (modification->getLoudness());
}

void LoudnessARADocument::removeAudioModification (LoudnessARAAudioModification* modification)
{
    const std::lock_guard<std::mutex> lock (listsMutex);
    eraseFirst (audioModifications, modification);
}

LoudnessARAAudioSource* LoudnessARADocument::findAudioSource (const juce::ARAAudioSource* source) const
{
    const std::lock_guard<std::mutex> lock (listsMutex);
    // Compares addresses of the framework base, the type the caller passes. A null argument
    // matches nothing, as null candidates are skipped.
    for (auto* candidate : audioSources)
        if (candidate != nullptr && static_cast<const juce::ARAAudioSource*> (candidate) == source)
            return candidate;

    return nullptr;
}

LoudnessARAAudioModification* LoudnessARADocument::findAudioModification (const juce::ARAAudioModification* modification) const
{
    const std::lock_guard<std::mutex> lock (listsMutex);
    for (auto* candidate : audioModifications)
        if (candidate != nullptr && static_cast<const juce::ARAAudioModification*> (candidate) == modification)
            return candidate;

    return nullptr;
}

void LoudnessARADocument::addDocumentListener (LoudnessARADocumentListener* listener)
{
    const std::unique_lock<std::shared_mutex> lock (listenersLock);
    // Duplicates are not filtered: a listener added twice hears each notice twice until it is
    // removed. It must not be null, since notices dereference it.
    listeners.push_back (listener);
}

void LoudnessARADocument::removeDocumentListener (LoudnessARADocumentListener* listener)
{
    const std::unique_lock<std::shared_mutex> lock (listenersLock);
    listeners.remove (listener);
}

std::size_t LoudnessARADocument::getDocumentListenerCount() const
{
    const std::shared_lock<std::shared_mutex> lock (listenersLock);
    return listeners.size();
}

template <typename Call>
void LoudnessARADocument::notifyListeners (Call&& call)
{
    const std::shared_lock<std::shared_mutex> lock (listenersLock);
    for (auto* listener : listeners)
        call (*listener);
}

void LoudnessARADocument::notifyPlaybackRegionWillBeDestroyed (LoudnessARAPlaybackRegion* clip)
{
    notifyListeners ([clip] (LoudnessARADocumentListener& listener) { listener.araPlaybackRegionWillBeDestroyed (clip); });
}

void LoudnessARADocument::willDestroyDocument (juce::ARADocument*)
{
    notifyListeners ([] (LoudnessARADocumentListener& listener) { listener.araDocumentWillBeDestroyed(); });
}

void LoudnessARADocument::willNotifyModelUpdates (juce::ARADocument*)
{
    const auto send = [] (const auto& targets)
    {
        for (auto* target : targets)
            if (target != nullptr)
                target->sendContentNotice();
    };

    // Sources go first, then the modifications, clips and tracks that build on them. The walks use
    // copies, so listsMutex is free while a target sends. No hold is taken, because targets are
    // destroyed on this same thread.
    send (getAudioSourceTargets());
    send (getAudioModificationTargets());
    send (getPlaybackRegionTargets());
    send (getRegionSequenceTargets());
}

bool LoudnessARADocument::isAnyTargetTaskRunning() const
{
    // Taken before the first copy and kept to the last use, so no target found in a list can go
    // while its task is read. ARA_TARGET_TASK_COUNT stands for no task; modifications are not
    // asked, being in no mode list.
    const TargetReadHold hold (*this);
    for (int mode = 0; mode < ARA_TARGET_MODE_COUNT; ++mode)
        for (auto* target : getTargets (static_cast<ARATargetMode> (mode)))
            if (target != nullptr && target->getCurrentTask() != ARA_TARGET_TASK_COUNT)
                return true;

    return false;
}
