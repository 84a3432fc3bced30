/*
 * Plays the host's part towards the plug-in's ARA factory. The constructor fills the host
 * instance, takes a share in the process-wide ARA initialisation and asks for a controller; the
 * creation steps then build context, sequence, source, modification and region, each from the ref
 * before it. The destructor walks the same chain backwards and gives up its share last. Teardown
 * knows objects only by the refs held in the members and vectors, so an object whose ref is
 * overwritten is no longer reached. The static helpers fill ARA structs that borrow their callers'
 * strings and arrays.
 */
#include "LoudnessARATest/LoudnessARATestDocument.h"

#include "LoudnessARATest/ARATestAudioSourceHost.h"
#include "LoudnessARATest/ARATestControllerTable.h"
#include "LoudnessARATest/ARATestFaults.h"
#include "LoudnessARATest/ARATestHost.h"
#include "PluginTests/PluginTest.h"
#include "PluginTests/PluginTests.h"
#include "ara/LoudnessARAFactoryConfig.h"

#include <mutex>

namespace
{
// ARA is initialised once per process for every document alive together, and only when no host
// of the process has done so itself; the last of those documents uninitialises it.
struct ProcessARAInitialisation
{
    // Held across the factory calls too, so a second document waits until the first has finished
    // initialising instead of counting on a half-made state.
    std::mutex mutex;
    // Counts only the documents for which initialiseARAForDocument returned true.
    int documents = 0;
};

// A function-local static is built on first use, and C++ makes that first use thread-safe, so
// documents made on different threads share one count and one mutex.
ProcessARAInitialisation& processInitialisation()
{
    static ProcessARAInitialisation initialisation;
    return initialisation;
}

// Returns whether this document holds a share that it must give back. With three documents alive
// the count goes 1, 2, 3 and only the first calls the factory. When another host has initialised
// ARA, the count stays 0 and the result is false, so the next document asks again.
bool initialiseARAForDocument (const ARA::ARAFactory& factory)
{
    auto& shared = processInitialisation();
    const std::lock_guard<std::mutex> lock (shared.mutex);
    if (shared.documents == 0)
    {
        // A used API generation other than 0 means ARA is already initialised. This is asked only
        // at count 0, because later documents would see the generation set by the first one and
        // wrongly take it for another host's.
        if (ARA::PlugIn::PlugInEntry::getPlugInEntry<LoudnessARAFactoryConfig>()->getUsedApiGeneration() != 0)
            return false;

        // The size macro names the last member the struct carries. The null is the assert function
        // address: this host supplies no assert handler.
        const ARA::ARAInterfaceConfiguration configuration { ARA_IMPLEMENTED_STRUCT_SIZE (ARAInterfaceConfiguration, assertFunctionAddress),
                                                             ARA::kARAAPIGeneration_2_0_Final, nullptr };
        factory.initializeARAWithConfiguration (&configuration);
    }
    ++shared.documents;
    return true;
}

// To be called once for each true result of initialiseARAForDocument, and not otherwise: an extra
// call would bring the count to 0 while another document still uses ARA. From 2 documents the
// first release leaves 1 and does nothing more; the second reaches 0 and uninitialises.
void releaseARAForDocument (const ARA::ARAFactory& factory)
{
    auto& shared = processInitialisation();
    const std::lock_guard<std::mutex> lock (shared.mutex);
    if (--shared.documents == 0)
        factory.uninitializeARA();
}

// An empty vector and one holding only null refs both give false.
template <typename Ref>
bool anySet (const std::vector<Ref>& refs)
{
    for (auto ref : refs)
        if (ref != nullptr)
            return true;
    return false;
}

// Last entry first, as the host would take back what it made in order.
template <typename Ref, typename Destroy>
void destroyEach (const std::vector<Ref>& refs, Destroy destroy)
{
    for (auto it = refs.rbegin(); it != refs.rend(); ++it)
        if (*it != nullptr)
            destroy (*it);
}
} // namespace

LoudnessARATestDocument::LoudnessARATestDocument (const char* name)
{
    // The size reaches up to the playback controller, but the content access and playback pointers
    // keep their null from the member's initialiser; in ARA that tells the plug-in that the host
    // offers neither.
    hostInstance.structSize = ARA_IMPLEMENTED_STRUCT_SIZE (ARADocumentControllerHostInstance, playbackControllerInterface);
    // The document's own address serves as host ref here and for the two interfaces below, so
    // callbacks can find their way back to this object. It must therefore stay at one address
    // while the controller lives.
    hostInstance.audioAccessControllerHostRef = reinterpret_cast<ARA::ARAAudioAccessControllerHostRef> (this);
    hostInstance.audioAccessControllerInterface = &ARATestHost::audioAccessInterface();
    hostInstance.archivingControllerHostRef = reinterpret_cast<ARA::ARAArchivingControllerHostRef> (this);
    hostInstance.archivingControllerInterface = &ARATestHost::archivingInterface();
    hostInstance.modelUpdateControllerHostRef = reinterpret_cast<ARA::ARAModelUpdateControllerHostRef> (this);
    hostInstance.modelUpdateControllerInterface = &ARATestHost::modelUpdateInterface();

    // The factory hosts are handed, built once per process.
    const auto* factory = createARAFactory();
    if (factory == nullptr)
        return;
    // Must come before the controller is requested, since an ARA factory has to be initialised
    // first. The result is kept for the destructor.
    initialisedARA = initialiseARAForDocument (*factory);

    // Returns after the initialisation, so a document with this fault still gives back its share
    // in the destructor though it has no controller.
    if (ARATestFaults::isActive (ARATestFaults::REFUSED_DOCUMENT_CONTROLLER))
        return;

    const ARA::ARADocumentProperties properties { ARA_IMPLEMENTED_STRUCT_SIZE (ARADocumentProperties, name), name };
    // hostInstance is a member rather than a local, so the struct handed over here lives on after
    // the constructor. A null result leaves both controller members null, which is what
    // hasController tests.
    if (const auto* instance = ARATestControllerTable::create (*factory, hostInstance, properties))
    {
        interfaceStruct = ARATestControllerTable::sharedLocked (instance->documentControllerInterface);
        documentControllerRef = instance->documentControllerRef;
    }
}

// The order matters: posted work first, then samples access, model objects, controller, and the
// ARA share at the end, because the controller must be gone before ARA may be uninitialised.
LoudnessARATestDocument::~LoudnessARATestDocument()
{
    if (hasController())
    {
        // What the plug-in posted to the message thread before runs before its objects go.
        PluginTests::runOnMessageThread ([] {});

        // Withdrawn while the source still exists. The flag concerns audioSourceRef alone; sources
        // in audioSourceRefs are not touched here.
        if (audioSourceRef != nullptr && samplesAccessEnabled)
            interfaceStruct->enableAudioSourceSamplesAccess (documentControllerRef, audioSourceRef, ARA::kARAFalse);

        // A document that made nothing skips the edit cycle altogether.
        if (holdsModelObjects())
            destroyModelObjects();

        interfaceStruct->destroyDocumentController (documentControllerRef);
    }

    // Stands outside the controller check, because a refused controller may follow a successful
    // initialisation. initialisedARA can be true only if the constructor got a factory.
    if (initialisedARA)
        releaseARAForDocument (*createARAFactory());
}

// Must list the same refs that destroyModelObjects handles: a kind of object missing here would
// stay undestroyed whenever it is the only one left.
bool LoudnessARATestDocument::holdsModelObjects() const
{
    return musicalContextRef != nullptr || regionSequenceRef != nullptr || audioSourceRef != nullptr
           || audioModificationRef != nullptr || clonedAudioModificationRef != nullptr || playbackRegionRef != nullptr
           || anySet (regionSequenceRefs) || anySet (audioSourceRefs) || anySet (audioModificationRefs)
           || anySet (playbackRegionRefs);
}

// Goes from the referring objects to those they refer to: regions, modifications, sources,
// sequences, context. A region refers to both its modification and its sequence, so it goes before
// either. The members keep their old values afterwards, so this runs once, just before the
// controller is destroyed.
void LoudnessARATestDocument::destroyModelObjects()
{
    auto* dc = documentControllerRef;
    const auto* api = interfaceStruct;
    // ARA allows changes to the model graph only between beginEditing and endEditing, so one cycle
    // spans all the destruction.
    api->beginEditing (dc);

    destroyEach (playbackRegionRefs, [api, dc] (auto ref) { api->destroyPlaybackRegion (dc, ref); });
    if (playbackRegionRef != nullptr)
        api->destroyPlaybackRegion (dc, playbackRegionRef);

    if (clonedAudioModificationRef != nullptr)
        api->destroyAudioModification (dc, clonedAudioModificationRef);
    destroyEach (audioModificationRefs, [api, dc] (auto ref) { api->destroyAudioModification (dc, ref); });
    if (audioModificationRef != nullptr)
        api->destroyAudioModification (dc, audioModificationRef);

    destroyEach (audioSourceRefs, [api, dc] (auto ref) { api->destroyAudioSource (dc, ref); });
    if (audioSourceRef != nullptr)
        api->destroyAudioSource (dc, audioSourceRef);

    destroyEach (regionSequenceRefs, [api, dc] (auto ref) { api->destroyRegionSequence (dc, ref); });
    if (regionSequenceRef != nullptr)
        api->destroyRegionSequence (dc, regionSequenceRef);

    if (musicalContextRef != nullptr)
        api->destroyMusicalContext (dc, musicalContextRef);

    api->endEditing (dc);
}

void LoudnessARATestDocument::expectController (const char* operation) const
{
    // A refused controller fails the test here instead of crashing the run on a null table.
    PluginTest::expect (hasController(),
                        std::string (operation) + " needs a controller: interfaceStruct != nullptr && documentControllerRef != nullptr",
                        __FILE__, __LINE__, __func__);
}

void LoudnessARATestDocument::edit (const std::function<void()>& body)
{
    expectController ("edit");
    interfaceStruct->beginEditing (documentControllerRef);
    body();
    interfaceStruct->endEditing (documentControllerRef);
}

// Opens its own edit cycle through edit, so call it from outside one. The archive's address
// travels as the reader host ref, by which the host's archiving callbacks are told which archive
// to read.
bool LoudnessARATestDocument::restore (LoudnessARATestArchive& archive, const ARA::ARARestoreObjectsFilter& filter)
{
    expectController ("restore");
    bool restored = false;
    edit ([&]
          {
              restored = interfaceStruct->restoreObjectsFromArchive (documentControllerRef,
                                                                     reinterpret_cast<ARA::ARAArchiveReaderHostRef> (&archive), &filter)
                         != ARA::kARAFalse;
          });
    return restored;
}

// Opens no edit cycle, unlike restore, because storing reads the model without changing it.
bool LoudnessARATestDocument::store (LoudnessARATestArchive& archive, const ARA::ARAStoreObjectsFilter& filter)
{
    expectController ("store");
    return interfaceStruct->storeObjectsToArchive (documentControllerRef, reinterpret_cast<ARA::ARAArchiveWriterHostRef> (&archive),
                                                   &filter)
           != ARA::kARAFalse;
}

LoudnessARATestDocument::ContentChanges LoudnessARATestDocument::notifyModelUpdates()
{
    if (hasController())
        interfaceStruct->notifyModelUpdates (documentControllerRef);

    // Copied before the reset, so each change is reported once: if two source changes arrive, this
    // call returns audioSource 2 and the next returns 0 unless more came. Without a controller
    // nothing new is delivered.
    const ContentChanges changes { audioSourceContentChanges, audioModificationContentChanges, playbackRegionContentChanges };
    audioSourceContentChanges = 0;
    audioModificationContentChanges = 0;
    playbackRegionContentChanges = 0;
    return changes;
}

// When the context is refused, regionSequenceRef is left as it was, so a caller has to look at
// musicalContextRef as well to know whether the sequence is a new one.
void LoudnessARATestDocument::createSequence (const char* contextName, const char* sequenceName)
{
    ARA::ARAMusicalContextProperties context {};
    // ARA structs are versioned by size: the plug-in reads only what structSize covers. The {}
    // above zeroes the members not set here, such as the optional color.
    context.structSize = ARA_IMPLEMENTED_STRUCT_SIZE (ARAMusicalContextProperties, color);
    context.name = contextName;
    musicalContextRef = interfaceStruct->createMusicalContext (
        documentControllerRef, reinterpret_cast<ARA::ARAMusicalContextHostRef> (&musicalContextToken), &context);
    if (musicalContextRef == nullptr)
        return;

    ARA::ARARegionSequenceProperties sequence {};
    sequence.structSize = ARA_IMPLEMENTED_STRUCT_SIZE (ARARegionSequenceProperties, color);
    sequence.name = sequenceName;
    sequence.musicalContextRef = musicalContextRef;
    regionSequenceRef = interfaceStruct->createRegionSequence (
        documentControllerRef, reinterpret_cast<ARA::ARARegionSequenceHostRef> (&regionSequenceToken), &sequence);
}

// Each call makes a fresh context and sequence before the source. If the context is refused but an
// earlier sequence is held, the source is still made; if the sequence itself is refused,
// audioSourceRef stays unchanged.
void LoudnessARATestDocument::createAudioSource (const char* contextName, const char* sequenceName,
                                                 ARA::ARAAudioSourceHostRef source, const ARA::ARAAudioSourceProperties& properties)
{
    // A context the plug-in refuses leaves the sequence held before, if any.
    const auto heldSequence = regionSequenceRef;
    createSequence (contextName, sequenceName);
    if (musicalContextRef == nullptr)
        regionSequenceRef = heldSequence;

    if (regionSequenceRef != nullptr)
        audioSourceRef = interfaceStruct->createAudioSource (documentControllerRef, source, &properties);
}

// For name "A" and 2.0 seconds, the modification has name and ID "A", and the region plays 0.0 to
// 2.0 of it at 0.0 to 2.0 of the playback time. Without a source it does nothing.
void LoudnessARATestDocument::createClip (const char* name, double durationSeconds)
{
    if (audioSourceRef == nullptr)
        return;

    if (regionSequenceRef == nullptr)
    {
        createSequence (name, name);
        if (musicalContextRef == nullptr || regionSequenceRef == nullptr)
            return;
    }

    // Not const, because the overload called next writes the sequence into it.
    auto region = makePlaybackRegionProperties (name, 0.0, durationSeconds, 0.0);
    createClip (makeModificationProperties (name, name), region, audioModificationToken, playbackRegionToken);
}

void LoudnessARATestDocument::createClip (const ARA::ARAAudioModificationProperties& modification,
                                          ARA::ARAPlaybackRegionProperties& region, HostToken& modificationToken,
                                          HostToken& regionToken)
{
    if (audioSourceRef == nullptr || regionSequenceRef == nullptr)
        return;

    // The token's address becomes the host ref, so the token must outlive the object made here;
    // the contents are irrelevant.
    audioModificationRef = interfaceStruct->createAudioModification (
        documentControllerRef, audioSourceRef, reinterpret_cast<ARA::ARAAudioModificationHostRef> (&modificationToken), &modification);
    if (audioModificationRef == nullptr)
        return;

    region.regionSequenceRef = regionSequenceRef;
    playbackRegionRef = interfaceStruct->createPlaybackRegion (
        documentControllerRef, audioModificationRef, reinterpret_cast<ARA::ARAPlaybackRegionHostRef> (&regionToken), &region);
}

// The filter borrows the vectors' storage. Both vectors must stay alive and unchanged until the
// filter has been used, so don't pass temporaries when the result is kept beyond the same
// expression. Empty vectors give counts of 0.
ARA::ARAStoreObjectsFilter LoudnessARATestDocument::makeStoreFilter (const std::vector<ARA::ARAAudioSourceRef>& sources,
                                                                     const std::vector<ARA::ARAAudioModificationRef>& modifications)
{
    ARA::ARAStoreObjectsFilter filter {};
    filter.structSize = ARA_IMPLEMENTED_STRUCT_SIZE (ARAStoreObjectsFilter, audioModificationRefs);
    filter.documentData = ARA::kARATrue;
    filter.audioSourceRefsCount = sources.size();
    filter.audioSourceRefs = sources.data();
    filter.audioModificationRefsCount = modifications.size();
    filter.audioModificationRefs = modifications.data();
    return filter;
}

// Borrows the vectors' storage as makeStoreFilter does. The size covers the current-ID arrays
// although they stay null, and that null is what tells ARA to use the archived IDs unchanged.
ARA::ARARestoreObjectsFilter LoudnessARATestDocument::makeRestoreFilter (const std::vector<ARA::ARAPersistentID>& sourceIDs,
                                                                         const std::vector<ARA::ARAPersistentID>& modificationIDs)
{
    ARA::ARARestoreObjectsFilter filter {};
    filter.structSize = ARA_IMPLEMENTED_STRUCT_SIZE (ARARestoreObjectsFilter, audioModificationCurrentIDs);
    filter.documentData = ARA::kARATrue;
    filter.audioSourceIDsCount = sourceIDs.size();
    filter.audioSourceArchiveIDs = sourceIDs.data();
    filter.audioModificationIDsCount = modificationIDs.size();
    filter.audioModificationArchiveIDs = modificationIDs.data();
    return filter;
}

// Keeps the two string pointers without copying the text. The sample figures come from the same
// host object that is meant to serve the samples, so the two agree.
ARA::ARAAudioSourceProperties LoudnessARATestDocument::makeAudioSourceProperties (const char* name, const char* persistentID,
                                                                                  const ARATestAudioSourceHost& host)
{
    ARA::ARAAudioSourceProperties properties {};
    properties.structSize = ARA_IMPLEMENTED_STRUCT_SIZE (ARAAudioSourceProperties, merits64BitSamples);
    properties.name = name;
    properties.persistentID = persistentID;
    properties.sampleCount = host.sampleCount;
    properties.sampleRate = host.sampleRate;
    properties.channelCount = host.channelCount;
    properties.merits64BitSamples = ARA::kARAFalse;
    return properties;
}

ARA::ARAAudioModificationProperties LoudnessARATestDocument::makeModificationProperties (const char* name, const char* persistentID)
{
    ARA::ARAAudioModificationProperties properties {};
    properties.structSize = ARA_IMPLEMENTED_STRUCT_SIZE (ARAAudioModificationProperties, persistentID);
    properties.name = name;
    properties.persistentID = persistentID;
    return properties;
}

// One duration fills both time ranges, so nothing is stretched. With modificationStart 1.0,
// duration 2.0 and playbackStart 5.0, seconds 1.0 to 3.0 of the modification play at 5.0 to 7.0.
ARA::ARAPlaybackRegionProperties LoudnessARATestDocument::makePlaybackRegionProperties (const char* name, double modificationStart,
                                                                                        double duration, double playbackStart)
{
    ARA::ARAPlaybackRegionProperties properties {};
    properties.structSize = ARA_IMPLEMENTED_STRUCT_SIZE (ARAPlaybackRegionProperties, color);
    properties.transformationFlags = ARA::kARAPlaybackTransformationNoChanges;
    properties.startInModificationTime = modificationStart;
    properties.durationInModificationTime = duration;
    properties.startInPlaybackTime = playbackStart;
    properties.durationInPlaybackTime = duration;
    properties.name = name;
    return properties;
}

// Needs a controller and a source, neither of which is checked here. The flag is what the
// destructor reads, so access switched directly through interfaceStruct would go unnoticed at
// teardown.
void LoudnessARATestDocument::setSamplesAccess (bool enabled)
{
    interfaceStruct->enableAudioSourceSamplesAccess (documentControllerRef, audioSourceRef, enabled ? ARA::kARATrue : ARA::kARAFalse);
    samplesAccessEnabled = enabled;
}
