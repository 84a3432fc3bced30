#pragma once

// The document controller the framework's ARA glue makes once per host document. It creates every
// object of the plug-in's ARA model (the document, the four kinds of target, the two renderers),
// holds the document lock that keeps rendering out of host edits, and reacts to the end of every
// edit cycle.
//
// The document lock is the framework's re-entrant reader-writer lock: the host's model thread
// holds it for writing from willBeginEditing to didEndEditing, the playback renderer reads under
// it while it renders, so that a render never meets a half-edited model.

#include "util/PluginTrace.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "ara/ARAAudioModificationRecord.h"
#include "ara/ARAAudioSourceRecord.h"
#include "ara/ARARegionSequenceRecord.h"

#include <atomic>
#include <shared_mutex>
#include <thread>
#include <vector>

class ARAArchiveReader;
class ARAArchiveWriter;
class LoudnessARAAudioModification;
class LoudnessARAAudioSource;
class LoudnessARADocument;
class LoudnessARARegionSequence;

class LoudnessARADocumentController : public PluginTrace<LoudnessARADocumentController>,
                                      public juce::ARADocumentControllerSpecialisation
{
public:
    LoudnessARADocumentController (const ARA::PlugIn::PlugInEntry* entry,
                                   const ARA::ARADocumentControllerHostInstance* instance);
    ~LoudnessARADocumentController() override;

    // The controller that owns a framework document controller (the one every ARA object and
    // renderer knows); null for null.
    static LoudnessARADocumentController* of (ARA::PlugIn::DocumentController* controller) noexcept;

    // Null until the framework has built its document.
    LoudnessARADocument* getLoudnessDocument();

    // The host's edit cycle holds the document for writing; a render reads under a share of it,
    // waited for (wait) or only tried. Unowned when it is busy, or when this thread is the one in
    // the edit cycle, which holds the document already (isEditingOnThisThread).
    std::shared_lock<std::shared_mutex> readDocument (bool wait);
    bool isEditingOnThisThread() const noexcept { return editingThread.load() == std::this_thread::get_id(); }

    // One sized record each of the document archive; false when a field could not be written or
    // the object's state cannot be described.
    static bool storeAudioSourceRecord (ARAArchiveWriter& writer, LoudnessARAAudioSource& source);
    static bool storeAudioModificationRecord (ARAArchiveWriter& writer, LoudnessARAAudioModification& modification);
    static bool storeRegionSequenceRecord (ARAArchiveWriter& writer, const LoudnessARARegionSequence& sequence);

    // One record's fields each, inside its open sized block; false when a field is missing or
    // impossible (or, with the reader's newerRecord set, from a newer writer).
    static bool readAudioSourceRecord (ARAArchiveReader& reader, ARAAudioSourceRecord& record);
    static bool readAudioModificationRecord (ARAArchiveReader& reader, ARAAudioModificationRecord& record);

    // The sources the filter names for the records, when they still have the records' audio.
    void applyRestoredAudioSources (const std::vector<ARAAudioSourceRecord>& records,
                                    const juce::ARARestoreObjectsFilter* filter);

    // At the end of an edit cycle: the restored track records go to the tracks whose clips they
    // fit best and unambiguously; the rest are dropped. The pending list is empty afterwards.
    void applyPendingRegionSequenceRecords();
    const std::vector<ARARegionSequenceRecord>& getPendingRegionSequenceRecords() const noexcept
    {
        return pendingRegionSequenceRecords;
    }

protected:
    juce::ARAPlaybackRenderer* doCreatePlaybackRenderer() override;
    juce::ARAEditorRenderer* doCreateEditorRenderer() override;
    juce::ARAEditorView* doCreateEditorView() override;
    bool doRestoreObjectsFromStream (juce::ARAInputStream& input, const juce::ARARestoreObjectsFilter* filter) override;
    bool doStoreObjectsToStream (juce::ARAOutputStream& output, const juce::ARAStoreObjectsFilter* filter) override;
    juce::ARADocument* doCreateDocument() override;
    juce::ARARegionSequence* doCreateRegionSequence (juce::ARADocument* document, ARA::ARARegionSequenceHostRef hostRef) override;
    juce::ARAAudioSource* doCreateAudioSource (juce::ARADocument* document, ARA::ARAAudioSourceHostRef hostRef) override;
    juce::ARAAudioModification* doCreateAudioModification (juce::ARAAudioSource* audioSource,
                                                           ARA::ARAAudioModificationHostRef hostRef,
                                                           const juce::ARAAudioModification* modificationToClone) override;
    juce::ARAPlaybackRegion* doCreatePlaybackRegion (juce::ARAAudioModification* modification,
                                                     ARA::ARAPlaybackRegionHostRef hostRef) override;
    void willBeginEditing (juce::ARADocument* document) override;
    void didEndEditing (juce::ARADocument* document) override;

private:
    // The archive: the header, the chosen sources and modifications the document knows and that
    // have a persistent ID, then the tracks whose stored state still fits their clips.
    bool storeArchive (juce::ARAOutputStream& output, const juce::ARAStoreObjectsFilter* filter);

    // The steps after every edit cycle that ended with a document: each audio modification
    // brings its stored source range up to its clips, each region sequence re-checks its clips'
    // layout against the one it stored.
    void runPostEditSteps (LoudnessARADocument& document);

    // The archive parsed whole, then applied; false for every defect of a non-empty archive
    // (nothing is applied then), true for an empty one and for records skipped as newer.
    bool restoreArchive (juce::ARAInputStream& input, const juce::ARARestoreObjectsFilter* filter);

    std::shared_mutex documentLock;
    std::atomic<std::thread::id> editingThread {};
    // Track records restored in this edit cycle, matched when it ends.
    std::vector<ARARegionSequenceRecord> pendingRegionSequenceRecords;
};
