/*
 * Puts a process-wide reader/writer lock around the plug-in's document controller calls.
 * sharedLocked copies the plug-in's table and swaps its entries for forwarders, which reach the
 * real functions through plugInFunctions. Ordinary calls take the lock shared, while create and
 * destroyAlone take it exclusively and so wait until no other thread is inside a call or an edit.
 * A count per thread lets calls nest within an edit without locking again. Neither create nor
 * destroyAlone may run on a thread that still holds a share, for instance between beginEditing and
 * endEditing.
 */
#include "LoudnessARATest/ARATestControllerTable.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace
{
std::shared_mutex& controllerLock()
{
    static std::shared_mutex lock;
    return lock;
}

// Set by sharedLocked before it hands out its table, so a forwarder called through that table
// finds it filled.
std::atomic<const ARA::ARADocumentControllerInterface*> plugInFunctions { nullptr };

// This thread's shares of the lock. A host edit keeps its share from beginEditing to the end of
// endEditing: the plug-in holds a lock of its own over the edit, and the calls made inside it take
// no second share, so the two locks are always taken in one order.
thread_local int sharesHeld = 0;

// Only the outermost share locks. An edit takes the count from 0 to 1 and locks; a call inside it
// goes to 2 and back to 1 without touching the lock; endEditing returns it to 0 and unlocks.
void takeShare()
{
    if (sharesHeld++ == 0)
        controllerLock().lock_shared();
}

// Each drop must pair with a take on the same thread, because the count is thread-local and a
// shared_mutex is released by the thread that locked it.
void dropShare()
{
    if (--sharesHeld == 0)
        controllerLock().unlock_shared();
}

struct Share
{
    Share() { takeShare(); }
    ~Share() { dropShare(); }
    // A copy would drop a share that was never taken.
    Share (const Share&) = delete;
    Share& operator= (const Share&) = delete;
};

// A table entry that forwards to the plug-in's own entry with a share of the lock.
template <auto entry>
struct SharedLocked;

// Matching on the member pointer's type recovers the entry's result and argument types, so call
// has the exact signature the table slot needs. The entry itself is a template argument, so every
// slot gets a plain function of its own and needs no context pointer.
template <typename Result, typename... Arguments, Result (ARA_CALL* ARA::ARADocumentControllerInterface::*entry) (Arguments...)>
struct SharedLocked<entry>
{
    static Result ARA_CALL call (Arguments... arguments)
    {
        const Share share;
        // The share is released only after the plug-in's function has returned, so the lock covers
        // the whole call.
        return (plugInFunctions.load()->*entry) (arguments...);
    }
};

void ARA_CALL beginEditing (ARA::ARADocumentControllerRef controller)
{
    takeShare();
    plugInFunctions.load()->beginEditing (controller);
}

void ARA_CALL endEditing (ARA::ARADocumentControllerRef controller)
{
    plugInFunctions.load()->endEditing (controller);
    // Dropped last, so the plug-in finishes the edit and whatever it does at its end still under
    // the share.
    dropShare();
}

void ARA_CALL destroyAlone (ARA::ARADocumentControllerRef controller)
{
    const std::unique_lock<std::shared_mutex> lock (controllerLock());
    plugInFunctions.load()->destroyDocumentController (controller);
}

// Every entry but getFactory, which reads nothing of the controller, the edit's bounds
// (beginEditing, endEditing) and destroyDocumentController (destroyAlone).
#define ZEL_ARA_TEST_SHARED_ENTRIES \
    X (notifyModelUpdates) \
    X (beginRestoringDocumentFromArchive) \
    X (endRestoringDocumentFromArchive) \
    X (storeDocumentToArchive) \
    X (updateDocumentProperties) \
    X (createMusicalContext) \
    X (updateMusicalContextProperties) \
    X (updateMusicalContextContent) \
    X (destroyMusicalContext) \
    X (createAudioSource) \
    X (updateAudioSourceProperties) \
    X (updateAudioSourceContent) \
    X (enableAudioSourceSamplesAccess) \
    X (deactivateAudioSourceForUndoHistory) \
    X (destroyAudioSource) \
    X (createAudioModification) \
    X (cloneAudioModification) \
    X (updateAudioModificationProperties) \
    X (deactivateAudioModificationForUndoHistory) \
    X (destroyAudioModification) \
    X (createPlaybackRegion) \
    X (updatePlaybackRegionProperties) \
    X (destroyPlaybackRegion) \
    X (isAudioSourceContentAvailable) \
    X (isAudioSourceContentAnalysisIncomplete) \
    X (requestAudioSourceContentAnalysis) \
    X (getAudioSourceContentGrade) \
    X (createAudioSourceContentReader) \
    X (isAudioModificationContentAvailable) \
    X (getAudioModificationContentGrade) \
    X (createAudioModificationContentReader) \
    X (isPlaybackRegionContentAvailable) \
    X (getPlaybackRegionContentGrade) \
    X (createPlaybackRegionContentReader) \
    X (getContentReaderEventCount) \
    X (getContentReaderDataForEvent) \
    X (destroyContentReader) \
    X (createRegionSequence) \
    X (updateRegionSequenceProperties) \
    X (destroyRegionSequence) \
    X (getPlaybackRegionHeadAndTailTime) \
    X (restoreObjectsFromArchive) \
    X (storeObjectsToArchive) \
    X (getProcessingAlgorithmsCount) \
    X (getProcessingAlgorithmProperties) \
    X (getProcessingAlgorithmForAudioSource) \
    X (requestProcessingAlgorithmForAudioSource) \
    X (isLicensedForCapabilities) \
    X (storeAudioSourceToAudioFileChunk) \
    X (isAudioModificationPreservingAudioSourceSignal) \

ARA::ARADocumentControllerInterface makeSharedLockedTable (const ARA::ARADocumentControllerInterface& plugInTable)
{
    // Starting from a copy keeps whatever is not replaced below, such as getFactory and the struct
    // size, as the plug-in set it.
    auto table = plugInTable;
// A null entry stays null, so a caller that tests for an optional function still sees it as
// absent.
#define X(name) \
    if (table.name != nullptr) \
        table.name = &SharedLocked<&ARA::ARADocumentControllerInterface::name>::call;
    ZEL_ARA_TEST_SHARED_ENTRIES
#undef X
    table.beginEditing = &beginEditing;
    table.endEditing = &endEditing;
    table.destroyDocumentController = &destroyAlone;
    return table;
}
} // namespace

const ARA::ARADocumentControllerInterface* ARATestControllerTable::sharedLocked (const ARA::ARADocumentControllerInterface* plugInTable)
{
    if (plugInTable == nullptr)
        return nullptr;

    // The first caller registers its table. A later call with the same table fails the exchange
    // but finds expected equal to it and goes on; a different table gets null, since all
    // forwarders share one pointer.
    const ARA::ARADocumentControllerInterface* expected = nullptr;
    if (! plugInFunctions.compare_exchange_strong (expected, plugInTable) && expected != plugInTable)
        return nullptr;

    // Built once, on the first successful call, and kept for the life of the process, so the
    // returned address stays valid and is the same for every caller.
    static const auto table = makeSharedLockedTable (*plugInTable);
    return &table;
}

const ARA::ARADocumentControllerInstance* ARATestControllerTable::create (const ARA::ARAFactory& factory,
                                                                          const ARA::ARADocumentControllerHostInstance& host,
                                                                          const ARA::ARADocumentProperties& properties)
{
    const std::unique_lock<std::shared_mutex> lock (controllerLock());
    return factory.createDocumentControllerWithDocument (&host, &properties);
}
