#pragma once

// The host's side of ARA 2 for the ARA self-tests, emulated in process: a document that asks the
// plug-in's own ARA factory for a document controller, makes and destroys the host's model
// objects through the controller's interface, and answers its calls back for audio samples,
// archive bytes and model updates (ARATestHost). The refs are the plug-in's refs of the objects
// this document made, null until made; their host refs are the document's tokens or, for audio
// sources, the tests' ARATestAudioSourceHost objects. A document is used by one test thread at a
// time and lives as long as the plug-in's controller.

#include "LoudnessARATest/LoudnessARATestArchive.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <vector>

class ARATestAudioSourceHost;

class LoudnessARATestDocument
{
public:
    // An object whose address is a host ref.
    struct HostToken
    {
        char unused = 0;
    };

    struct ContentChanges
    {
        std::int32_t audioSource = 0;
        std::int32_t audioModification = 0;
        std::int32_t playbackRegion = 0;
    };

    // Creates the plug-in's controller for a document of that name; when the factory refuses,
    // interfaceStruct and documentControllerRef stay null and nothing else is set.
    explicit LoudnessARATestDocument (const char* name);
    // Destroys what the document made, children first, then the controller; with no controller,
    // makes no ARA call. Waits for the message thread to handle what was posted before, so it
    // must not run while the message thread waits for this thread.
    ~LoudnessARATestDocument();

    LoudnessARATestDocument (const LoudnessARATestDocument&) = delete;
    LoudnessARATestDocument& operator= (const LoudnessARATestDocument&) = delete;

    // body (never empty) inside one edit cycle. These three fail the test (PluginTest::expect)
    // when the document has no controller.
    void edit (const std::function<void()>& body);
    bool restore (LoudnessARATestArchive& archive, const ARA::ARARestoreObjectsFilter& filter);
    bool store (LoudnessARATestArchive& archive, const ARA::ARAStoreObjectsFilter& filter);

    // The host grants or withdraws samples access of audioSourceRef, and remembers it.
    void setSamplesAccess (bool enabled);

    // Lets the controller deliver its pending content changes, then hands out and clears the
    // counts of those delivered since the last call.
    ContentChanges notifyModelUpdates();

    // The creation steps stop at the first null ref and leave the later ones null. All but the first
    // must run inside edit.
    void createSequence (const char* contextName, const char* sequenceName);
    void createAudioSource (const char* contextName, const char* sequenceName, ARA::ARAAudioSourceHostRef source,
                            const ARA::ARAAudioSourceProperties& properties);
    // A modification of the source, named and identified by name, and one clip playing its first
    // durationSeconds on the document's region sequence (made first, under the same name, when
    // there is none).
    void createClip (const char* name, double durationSeconds);
    // A modification of the source and one clip of it on the document's region sequence, from
    // these properties, their host refs the two tokens. The sequence is filled into region, so
    // that the caller's later updates of the clip keep it there.
    void createClip (const ARA::ARAAudioModificationProperties& modification, ARA::ARAPlaybackRegionProperties& region,
                     HostToken& modificationToken, HostToken& regionToken);

    static ARA::ARAStoreObjectsFilter makeStoreFilter (const std::vector<ARA::ARAAudioSourceRef>& sources,
                                                       const std::vector<ARA::ARAAudioModificationRef>& modifications);
    // Each archived object goes to the object of the same persistent ID.
    static ARA::ARARestoreObjectsFilter makeRestoreFilter (const std::vector<ARA::ARAPersistentID>& sourceIDs,
                                                           const std::vector<ARA::ARAPersistentID>& modificationIDs);
    // The host's sample count, rate and channel count, in 32-bit samples.
    static ARA::ARAAudioSourceProperties makeAudioSourceProperties (const char* name, const char* persistentID,
                                                                    const ARATestAudioSourceHost& host);
    static ARA::ARAAudioModificationProperties makeModificationProperties (const char* name, const char* persistentID);
    // Without musical context and region sequence: the caller fills in the sequence.
    static ARA::ARAPlaybackRegionProperties makePlaybackRegionProperties (const char* name, double modificationStart,
                                                                          double duration, double playbackStart);

    // The controller's functions, called under the process's controller lock (ARATestControllerTable).
    const ARA::ARADocumentControllerInterface* interfaceStruct = nullptr;
    ARA::ARADocumentControllerRef documentControllerRef = nullptr;
    ARA::ARAMusicalContextRef musicalContextRef = nullptr;
    ARA::ARARegionSequenceRef regionSequenceRef = nullptr;
    ARA::ARAAudioSourceRef audioSourceRef = nullptr;
    ARA::ARAAudioModificationRef audioModificationRef = nullptr;
    ARA::ARAAudioModificationRef clonedAudioModificationRef = nullptr;
    ARA::ARAPlaybackRegionRef playbackRegionRef = nullptr;
    // Further objects the tests make; null entries are skipped at teardown.
    std::vector<ARA::ARARegionSequenceRef> regionSequenceRefs;
    std::vector<ARA::ARAAudioSourceRef> audioSourceRefs;
    std::vector<ARA::ARAAudioModificationRef> audioModificationRefs;
    std::vector<ARA::ARAPlaybackRegionRef> playbackRegionRefs;
    ARA::ARADocumentControllerHostInstance hostInstance {};
    // Set when samples access of audioSourceRef was enabled; teardown withdraws it.
    bool samplesAccessEnabled = false;
    // Delivered from within notifyModelUpdates, on the test's thread.
    std::int32_t audioSourceContentChanges = 0;
    std::int32_t audioModificationContentChanges = 0;
    std::int32_t playbackRegionContentChanges = 0;
    HostToken musicalContextToken;
    HostToken regionSequenceToken;
    HostToken audioModificationToken;
    HostToken playbackRegionToken;

private:
    bool hasController() const noexcept { return interfaceStruct != nullptr && documentControllerRef != nullptr; }
    void expectController (const char* operation) const;
    bool holdsModelObjects() const;
    void destroyModelObjects();

    bool initialisedARA = false;
};
