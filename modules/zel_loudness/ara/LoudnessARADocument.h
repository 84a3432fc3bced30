#pragma once

// The plug-in's object for the host's ARA document. Besides being the framework's document it
// keeps the registry of the plug-in's targets, one list per kind of model object in the order the
// host made them (clips in the order they joined a track) and, derived from those, one list per
// target mode, which processors and editor pages read. It is also where the ARA model tells its
// observers (LoudnessARADocumentListener) what changed.
//
// The lists are changed only on the host's model thread, by the model objects themselves, while a
// track's loading thread and the message thread read them: every change and every read holds
// listsMutex for the list operation alone, and a reader gets a copy to walk, never the list. The
// audio thread reads none of them (a clip knows its modification, a modification its source). The
// listener list has a lock of its own: held alone to register and remove, shared while the
// listeners are told, on the host's model thread (a listener neither registers nor removes
// itself from within a notice). No call of the document runs on the audio thread.
//
// The host's model thread also destroys the targets, and the SDK frees them, while a reader on
// another thread may still use one from its copy. Such a reader holds a TargetReadHold from its
// copy to its last use of the targets in it, and so does a reader of a processor's bound target,
// from before its read of the binding. Each target, once it is out of every list and no processor
// is bound to it (they let go of it as they hear the lists change), and before anything of it
// goes, waits until no other thread holds the targets (waitForTargetReaders), so that no reader
// finds it half destroyed or freed. A hold taken again on a thread that holds one of the same
// document takes nothing. A destruction on a thread that holds a hold itself waits for the other
// threads' holds all the same, not for its own (only the host's model thread destroys, so
// nothing goes meanwhile that its own hold kept). The document's own destruction waits for the
// holds the same way, first of all: a reader that took the hold through a processor's document
// pointer (LoudnessARAAudioProcessor::readARADocument) still uses the document until it lets go.
//
// A hold is a count of the document's readers, not a lock kept while it lasts: readersMutex is
// held only to count a hold in or out and while a destruction, once the count has fallen to its
// own thread's holds, records what it must under it. So the host's model thread may hold the
// targets across its edits, which take the controller's document lock and this document's
// listener lock, without ordering those locks after the hold; a new hold waits only for that
// short record, which takes nothing but listsMutex, never for a destruction still waiting for
// readers (it could be the reader the destruction waits for).
//
// A reader that keeps an engine pointer past its hold (an editor, until it follows a binding made
// on another thread) names the engine it keeps under the hold it read it under (keepEngine). A
// target whose engine such a reader keeps records it as retired in its wait for the readers
// (isRetiredEngine), for as long as a reader keeps it; no other engine is recorded, so the record
// never holds more than one engine per keeping reader. The audio thread takes no hold: it reads
// no list.
//
// Lock order: a processor's document pointer lock (LoudnessARAAudioProcessor) is shared only for
// the read of the pointer and the taking of the hold, so it comes before readersMutex;
// readersMutex before listsMutex; listenersLock, shared while the listeners are told, before
// both and before a processor's pointer lock, which the processor's notice of the document's end
// takes alone, and before a processor's own listener lock, shared while the processor passes a
// notice on to its editor's pages.

#include "ara/ARATargetMode.h"
#include "ara/LoudnessARADocumentListener.h"
#include "util/PluginTrace.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <condition_variable>
#include <list>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

class Loudness;
class LoudnessARATarget;
class LoudnessARAAudioSource;
class LoudnessARAAudioModification;
class LoudnessARAPlaybackRegion;
class LoudnessARARegionSequence;

class LoudnessARADocument : public PluginTrace<LoudnessARADocument>,
                            public juce::ARADocument,
                            public juce::ARADocumentListener
{
public:
    using TargetList = std::vector<LoudnessARATarget*>;

    explicit LoudnessARADocument (ARA::PlugIn::DocumentController* documentController);
    ~LoudnessARADocument() override;

    // Entry i of mode m is entry i of that mode's kind list; rebuilt after every change of a
    // kind list, after which every listener hears araTargetsChanged.
    TargetList getTargets (ARATargetMode mode) const;
    void rebuildTargetsByMode();

    std::vector<LoudnessARARegionSequence*> getRegionSequenceTargets() const;
    std::vector<LoudnessARAPlaybackRegion*> getPlaybackRegionTargets() const;
    std::vector<LoudnessARAAudioSource*> getAudioSourceTargets() const;
    std::vector<LoudnessARAAudioModification*> getAudioModificationTargets() const;

    // Appending and erasing (the first equal entry) a kind list, each followed by the rebuild;
    // the modifications belong to no mode and change without one.
    void addRegionSequence (LoudnessARARegionSequence* sequence);
    void removeRegionSequence (LoudnessARARegionSequence* sequence);
    void addPlaybackRegion (LoudnessARAPlaybackRegion* clip);
    void removePlaybackRegion (LoudnessARAPlaybackRegion* clip);
    void addAudioSource (LoudnessARAAudioSource* source);
    void removeAudioSource (LoudnessARAAudioSource* source);
    void addAudioModification (LoudnessARAAudioModification* modification);
    void removeAudioModification (LoudnessARAAudioModification* modification);

    // A reader's hold on the targets it copied from the lists (see the top of this file).
    class TargetReadHold
    {
    public:
        explicit TargetReadHold (const LoudnessARADocument& document);
        ~TargetReadHold();
        TargetReadHold (const TargetReadHold&) = delete;
        TargetReadHold& operator= (const TargetReadHold&) = delete;

    private:
        friend class LoudnessARADocument;

        // Of a hold that counts itself among the readers: its document, and the thread's hold it
        // took over from.
        const LoudnessARADocument* document = nullptr;
        TargetReadHold* outer = nullptr;
    };

    // Whether the calling thread's last hold that counted itself is one of document, so that a
    // hold of it taken again here takes nothing and the document stays until that hold goes.
    // Compares, never reads, document.
    static bool isHeldOnThisThread (const LoudnessARADocument* document) noexcept;

    // The host's model thread, from a target's destruction: returns once no other thread holds a
    // TargetReadHold, with the target's engine retired (below) before any reader holds one again.
    void waitForTargetReaders (const Loudness& leaving);

    // Under the caller's TargetReadHold: whether engine is that of a target whose destruction has
    // passed its wait for the readers while a reader kept it (keepEngine), so that it is gone or
    // going with nobody left to wait for. Only the pointer is compared. An engine not retired
    // stays while the hold does. A target that joins a list takes its engine's address out of the
    // record, so a new engine at the address of a destroyed one is not taken for it.
    bool isRetiredEngine (const Loudness* engine) const;

    // Under the caller's TargetReadHold: keeper (a reader that keeps an engine pointer past its
    // hold) keeps engine from now on, in place of what it kept before; engine was read under
    // that hold, or is null for none. A retired engine that no keeper keeps any more leaves the
    // record. A keeper that goes keeps null first.
    void keepEngine (const void* keeper, const Loudness* engine);

    // The number of engines the record holds as retired.
    std::size_t getRetiredEngineCount() const;

    // Whether a target of the three mode lists has an editor task running or waiting to be
    // collected: only one runs per document.
    bool isAnyTargetTaskRunning() const;

    // The plug-in's object for a framework object; null when the document knows none.
    LoudnessARAAudioSource* findAudioSource (const juce::ARAAudioSource* source) const;
    LoudnessARAAudioModification* findAudioModification (const juce::ARAAudioModification* modification) const;

    // Listeners, in registration order; removal takes out every entry of the listener.
    void addDocumentListener (LoudnessARADocumentListener* listener);
    void removeDocumentListener (LoudnessARADocumentListener* listener);
    std::size_t getDocumentListenerCount() const;

    void notifyPlaybackRegionWillBeDestroyed (LoudnessARAPlaybackRegion* clip);

    // The document's own listener: its destruction is told to every document listener.
    void willDestroyDocument (juce::ARADocument* document) override;
    // The targets' waiting content notices go to the document controller here, on the host's
    // model thread, just before the host's update call sends what the controller holds.
    void willNotifyModelUpdates (juce::ARADocument* document) override;

private:
    template <typename Call>
    void notifyListeners (Call&& call);

    template <typename Entry>
    std::vector<Entry*> copyOf (const std::vector<Entry*>& list) const;

    // Waits until no other thread holds a TargetReadHold and runs alone then, under
    // readersMutex, while no reader can take one.
    template <typename Alone>
    void whileNoOtherTargetReader (Alone&& alone);

    // Under listsMutex.
    void forgetRetiredEngine (const Loudness& joining);
    bool isKeptEngine (const Loudness* engine) const;

    mutable std::mutex listsMutex;
    std::array<TargetList, ARA_TARGET_MODE_COUNT> targetsByMode;
    std::vector<LoudnessARARegionSequence*> regionSequences;
    std::vector<LoudnessARAPlaybackRegion*> playbackRegions;
    std::vector<LoudnessARAAudioSource*> audioSources;
    std::vector<LoudnessARAAudioModification*> audioModifications;
    // The engines of the destroyed targets that a keeper kept (isRetiredEngine), one entry per
    // address until no keeper keeps it or a target whose engine takes that address joins a list;
    // with the engine each keeper keeps (keepEngine). Under listsMutex; an engine is added while
    // no other thread holds the targets, under readersMutex.
    std::vector<const Loudness*> retiredEngines;
    std::vector<std::pair<const void*, const Loudness*>> engineKeepers;
    // The holds that count themselves, and the wait of a destruction for them to go.
    mutable std::mutex readersMutex;
    mutable std::condition_variable readersChanged;
    mutable int targetReaders = 0;
    mutable std::shared_mutex listenersLock;
    std::list<LoudnessARADocumentListener*> listeners;
};
