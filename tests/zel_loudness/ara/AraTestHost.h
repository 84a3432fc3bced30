#pragma once

// An in-process ARA host for the tests: it drives the plug-in's ARA factory through the SDK's
// host dispatch, as a host does through the VST3 module, with archiving that collects what a store
// writes. Every model call goes through the host's document controller
// interface, edit cycles included.
//
// Its archive restores the bytes a test hands it.
//
// Its audio readers serve a ramp: channel c's sample at position p is p + c / 4 (exact below
// 2^21), or a signal the caller generates, silence outside the source. It counts the readers it creates and destroys and notes any
// created or destroyed off the model thread or outside the calls where the host allows it (the
// source's management calls and endEditing).

#include "ara/LoudnessARADocument.h"
#include "ara/LoudnessARADocumentController.h"
#include "ara/LoudnessARAFactoryConfig.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AraTestHost : private ARA::Host::AudioAccessControllerInterface,
                    private ARA::Host::ArchivingControllerInterface,
                    private ARA::Host::ModelUpdateControllerInterface
{
public:
    explicit AraTestHost (const char* documentName = "Test document")
        : factory (LoudnessARAFactoryConfig::getFactory())
    {
        // One process is one host to the factory: it is initialised once for all documents alive
        // together and uninitialised after the last is gone, as the API requires.
        if (liveHosts()++ == 0)
        {
            const ARA::ARAInterfaceConfiguration configuration { sizeof (ARA::ARAInterfaceConfiguration),
                                                                 ARA::kARAAPIGeneration_2_0_Final, nullptr };
            factory->initializeARAWithConfiguration (&configuration);
        }

        const ARA::ARADocumentProperties properties { sizeof (ARA::ARADocumentProperties), documentName };
        instance = factory->createDocumentControllerWithDocument (&hostInstance, &properties);
        host = std::make_unique<ARA::Host::DocumentController> (instance);

        edit ([this] { context = host->createMusicalContext (nullptr, &contextProperties); });
    }

    ~AraTestHost() override
    {
        destroyController();
        if (--liveHosts() == 0)
            factory->uninitializeARA();
    }

    // Hosts are made and destroyed on the test's thread, so a plain count is enough.
    static int& liveHosts()
    {
        static int count = 0;
        return count;
    }

    AraTestHost (const AraTestHost&) = delete;
    AraTestHost& operator= (const AraTestHost&) = delete;

    const ARA::ARAFactory* getFactory() const noexcept { return factory; }
    ARA::Host::DocumentController& getHost() { return *host; }
    ARA::ARADocumentControllerRef getRef() const { return instance->documentControllerRef; }
    bool isAlive() const noexcept { return host != nullptr; }

    LoudnessARADocumentController* getController() const
    {
        return LoudnessARADocumentController::of (
            ARA::PlugIn::fromRef<ARA::PlugIn::DocumentController> (instance->documentControllerRef));
    }

    LoudnessARADocument* getDocument() const { return getController()->getLoudnessDocument(); }

    // Destroys what is left of the model, children first (as a host must before it lets the
    // document go), then the document controller.
    void destroyController()
    {
        if (host == nullptr)
            return;

        edit ([this]
              {
                  for (auto* clip : clips)
                      host->destroyPlaybackRegion (clip);
                  for (auto* track : tracks)
                      host->destroyRegionSequence (track);
                  for (auto* modification : modifications)
                      host->destroyAudioModification (modification);
                  const AllowedCall allowed (*this);
                  for (auto* source : sources)
                      host->destroyAudioSource (source);
                  host->destroyMusicalContext (context);
              });
        clips.clear();
        tracks.clear();
        modifications.clear();
        sources.clear();

        host->destroyDocumentController();
        host.reset();
    }

    // Destroying single objects, each in an edit cycle of its own (or inside one with edit).
    void destroyClip (ARA::ARAPlaybackRegionRef clip) { forget (clips, clip); host->destroyPlaybackRegion (clip); }
    void destroyTrack (ARA::ARARegionSequenceRef track) { forget (tracks, track); host->destroyRegionSequence (track); }
    void destroyModification (ARA::ARAAudioModificationRef modification)
    {
        forget (modifications, modification);
        host->destroyAudioModification (modification);
    }
    void destroySource (ARA::ARAAudioSourceRef source)
    {
        forget (sources, source);
        const AllowedCall allowed (*this);
        host->destroyAudioSource (source);
    }

    template <typename Edit>
    void edit (Edit&& change)
    {
        host->beginEditing();
        change();
        const AllowedCall allowed (*this);
        host->endEditing();
    }

    // Samples access, given or withdrawn outside an edit cycle as hosts do.
    void enableAccess (ARA::ARAAudioSourceRef source, bool enable)
    {
        const AllowedCall allowed (*this);
        host->enableAudioSourceSamplesAccess (source, enable);
    }

    static float rampSample (int channel, ARA::ARASamplePosition position)
    {
        return static_cast<float> (position) + 0.25f * static_cast<float> (channel);
    }

    // Reads fail (with silence) while set.
    void setReadsFail (bool fail) { readsFail = fail; }

    // Fills out with count samples of channel from source position on, in place of the ramp, for
    // every source; the position is never negative and the span never passes the source's end.
    using Signal = std::function<void (int channel, ARA::ARASamplePosition position, ARA::ARASampleCount count, float* out)>;
    void setSignal (Signal fill)
    {
        const std::lock_guard<std::mutex> lock (readerMutex);
        signal = std::move (fill);
    }

    // Called at the start of every host read, on the reading thread (sleep there, not throw).
    void setReadHook (std::function<void()> hook)
    {
        const std::lock_guard<std::mutex> lock (readerMutex);
        readHook = std::move (hook);
    }

    // Every read the host served: the source position and count.
    struct HostRead
    {
        ARA::ARASamplePosition position = 0;
        ARA::ARASampleCount count = 0;
    };

    std::vector<HostRead> getReads() const
    {
        const std::lock_guard<std::mutex> lock (readerMutex);
        return reads;
    }

    // The analysis progress the plug-in reported for a source, as the host heard it in its model
    // updates.
    struct ProgressReport
    {
        ARA::ARAAnalysisProgressState state = ARA::kARAAnalysisProgressStarted;
        float value = 0.0f;
    };

    // The host's model-update call, as a host makes it between blocks (on the model thread,
    // outside an edit cycle).
    void notifyModelUpdates() { host->notifyModelUpdates(); }

    std::vector<ProgressReport> getProgress (ARA::ARAAudioSourceRef source) const
    {
        const std::lock_guard<std::mutex> lock (readerMutex);
        const auto found = sourceHostRefs.find (source);
        if (found == sourceHostRefs.end())
            return {};
        const auto reports = progressReports.find (found->second);
        return reports != progressReports.end() ? reports->second : std::vector<ProgressReport> {};
    }

    // How often the plug-in told the host in its model updates that a modification's content
    // changed.
    int getModificationContentChanges() const { return modificationContentChanges.load(); }

    int getReadersCreated() const { return readersCreated.load(); }
    int getReadersDestroyed() const { return readersDestroyed.load(); }
    int getLiveReaders() const
    {
        const std::lock_guard<std::mutex> lock (readerMutex);
        return static_cast<int> (readerSources.size());
    }
    // Readers created or destroyed off the model thread or outside an allowed call.
    int getMisplacedReaderCalls() const { return misplacedReaderCalls.load(); }

    //==============================================================================================
    // Model calls, each inside an edit cycle of its own.

    ARA::ARAAudioSourceRef createSource (const char* name, ARA::ARASampleCount samples = 48000 * 3,
                                         double rate = 48000.0, int channels = 2, const char* persistentID = "source")
    {
        ARA::ARAAudioSourceRef source {};
        const auto hostRef = nextHostRef<ARA::ARAAudioSourceHostRef>();
        {
            const std::lock_guard<std::mutex> lock (readerMutex);
            sourceChannels[hostRef] = { channels, samples };
        }
        edit ([&] { const AllowedCall allowed (*this);
                    source = host->createAudioSource (hostRef, &sourceProperties (name, samples, rate, channels, persistentID)); });
        sources.push_back (source);
        sourceHostRefs[source] = hostRef;
        return source;
    }

    void updateSource (ARA::ARAAudioSourceRef source, const char* name, ARA::ARASampleCount samples, double rate, int channels)
    {
        {
            const std::lock_guard<std::mutex> lock (readerMutex);
            sourceChannels[sourceHostRefs[source]] = { channels, samples };
        }
        edit ([&] { const AllowedCall allowed (*this);
                    host->updateAudioSourceProperties (source, &sourceProperties (name, samples, rate, channels)); });
    }

    // The host tells the plug-in that the source's samples changed.
    void updateSourceContent (ARA::ARAAudioSourceRef source)
    {
        edit ([&] { host->updateAudioSourceContent (source, nullptr, ARA::kARAContentUpdateEverythingChanged); });
    }

    ARA::ARAAudioModificationRef createModification (ARA::ARAAudioSourceRef source,
                                                     const char* persistentID = "modification")
    {
        ARA::ARAAudioModificationRef modification {};
        const ARA::ARAAudioModificationProperties properties { sizeof (ARA::ARAAudioModificationProperties), nullptr,
                                                               persistentID };
        edit ([&] { modification = host->createAudioModification (source, nextHostRef<ARA::ARAAudioModificationHostRef>(),
                                                                  &properties); });
        modifications.push_back (modification);
        return modification;
    }

    ARA::ARARegionSequenceRef createTrack (const char* name, int order = 0)
    {
        ARA::ARARegionSequenceRef track {};
        edit ([&] { track = host->createRegionSequence (nextHostRef<ARA::ARARegionSequenceHostRef>(),
                                                        &trackProperties (name, order)); });
        tracks.push_back (track);
        return track;
    }

    void renameTrack (ARA::ARARegionSequenceRef track, const char* name, int order = 0)
    {
        edit ([&] { host->updateRegionSequenceProperties (track, &trackProperties (name, order)); });
    }

    ARA::ARAPlaybackRegionRef createClip (ARA::ARAAudioModificationRef modification, ARA::ARARegionSequenceRef track,
                                          const char* name, double start = 0.0, double duration = 1.0)
    {
        ARA::ARAPlaybackRegionRef clip {};
        edit ([&] { clip = host->createPlaybackRegion (modification, nextHostRef<ARA::ARAPlaybackRegionHostRef>(),
                                                       &clipProperties (track, name, start, duration)); });
        clips.push_back (clip);
        return clip;
    }

    // A clip whose span in the source and on the timeline differ (times in seconds).
    ARA::ARAPlaybackRegionRef createPlacedClip (ARA::ARAAudioModificationRef modification, ARA::ARARegionSequenceRef track,
                                                const char* name, double sourceStart, double sourceDuration,
                                                double playbackStart, double playbackDuration)
    {
        ARA::ARAPlaybackRegionRef clip {};
        auto properties = clipProperties (track, name, sourceStart, sourceDuration);
        properties.startInPlaybackTime = playbackStart;
        properties.durationInPlaybackTime = playbackDuration;
        edit ([&] { clip = host->createPlaybackRegion (modification, nextHostRef<ARA::ARAPlaybackRegionHostRef>(),
                                                       &properties); });
        clips.push_back (clip);
        return clip;
    }

    void updateClip (ARA::ARAPlaybackRegionRef clip, ARA::ARARegionSequenceRef track, const char* name,
                     double start = 0.0, double duration = 1.0)
    {
        edit ([&] { host->updatePlaybackRegionProperties (clip, &clipProperties (track, name, start, duration)); });
    }

    // Moves or trims a clip whose span in the source and on the timeline differ (times in seconds).
    void updatePlacedClip (ARA::ARAPlaybackRegionRef clip, ARA::ARARegionSequenceRef track, const char* name,
                           double sourceStart, double sourceDuration, double playbackStart, double playbackDuration)
    {
        auto properties = clipProperties (track, name, sourceStart, sourceDuration);
        properties.startInPlaybackTime = playbackStart;
        properties.durationInPlaybackTime = playbackDuration;
        edit ([&] { host->updatePlaybackRegionProperties (clip, &properties); });
    }

    //==============================================================================================
    // Archiving: the bytes of one store of the named objects, and what the store answered.

    struct StoredArchive
    {
        bool stored = false;
        std::vector<char> bytes;
    };

    StoredArchive store (const std::vector<ARA::ARAAudioSourceRef>& sourcesToStore,
                         const std::vector<ARA::ARAAudioModificationRef>& modificationsToStore)
    {
        const ARA::ARAStoreObjectsFilter filter { sizeof (ARA::ARAStoreObjectsFilter), ARA::kARATrue,
                                                  sourcesToStore.size(), sourcesToStore.data(),
                                                  modificationsToStore.size(), modificationsToStore.data() };
        archive.clear();
        StoredArchive result;
        result.stored = host->storeObjectsToArchive (nextHostRef<ARA::ARAArchiveWriterHostRef>(), &filter);
        result.bytes = archive;
        return result;
    }

    StoredArchive storeAll() { return store (sources, modifications); }

    // The host's restore of bytes, inside the caller's edit cycle (a host restores only there).
    // mappedSources and mappedModifications map archived persistent IDs onto current ones, as a
    // host does that imports from another project; without any the SDK maps every ID to itself.
    using IDMap = std::vector<std::pair<const char*, const char*>>;
    bool restoreObjects (std::vector<char> bytes, const IDMap& mappedSources = {}, const IDMap& mappedModifications = {})
    {
        restoreArchive = std::move (bytes);
        std::vector<ARA::ARAPersistentID> sourceFrom, sourceTo, modificationFrom, modificationTo;
        for (const auto& [from, to] : mappedSources)
        {
            sourceFrom.push_back (from);
            sourceTo.push_back (to);
        }
        for (const auto& [from, to] : mappedModifications)
        {
            modificationFrom.push_back (from);
            modificationTo.push_back (to);
        }

        const ARA::ARARestoreObjectsFilter filter { sizeof (ARA::ARARestoreObjectsFilter), ARA::kARATrue,
                                                    sourceFrom.size(), sourceFrom.data(), sourceTo.data(),
                                                    modificationFrom.size(), modificationFrom.data(),
                                                    modificationTo.data() };
        const bool mapped = ! mappedSources.empty() || ! mappedModifications.empty();
        return host->restoreObjectsFromArchive (nextHostRef<ARA::ARAArchiveReaderHostRef>(), mapped ? &filter : nullptr);
    }

    // restoreObjects in an edit cycle of its own.
    bool restore (std::vector<char> bytes, const IDMap& mappedSources = {}, const IDMap& mappedModifications = {})
    {
        bool restored = false;
        edit ([&] { restored = restoreObjects (std::move (bytes), mappedSources, mappedModifications); });
        return restored;
    }

    // From the next write on, the host's archive refuses bytes, as a full disk does.
    void refuseArchiveWritesAfter (std::size_t bytes) { archiveLimit = bytes; }

    //==============================================================================================
    // The plug-in's objects behind the host's references.

    template <typename Target, typename Ref>
    static Target* target (Ref ref)
    {
        return dynamic_cast<Target*> (ARA::PlugIn::fromRef (ref));
    }

private:
    template <typename Ref>
    Ref nextHostRef()
    {
        return reinterpret_cast<Ref> (static_cast<std::uintptr_t> (++hostRefs));
    }

    const ARA::ARAAudioSourceProperties& sourceProperties (const char* name, ARA::ARASampleCount samples, double rate,
                                                           int channels, const char* persistentID = "source")
    {
        sourceProps = {};
        sourceProps.structSize = sizeof (ARA::ARAAudioSourceProperties);
        sourceProps.name = name;
        sourceProps.persistentID = persistentID;
        sourceProps.sampleCount = samples;
        sourceProps.sampleRate = rate;
        sourceProps.channelCount = channels;
        sourceProps.merits64BitSamples = ARA::kARAFalse;
        sourceProps.channelArrangementDataType = ARA::kARAChannelArrangementUndefined;
        sourceProps.channelArrangement = nullptr;
        return sourceProps;
    }

    const ARA::ARARegionSequenceProperties& trackProperties (const char* name, int order)
    {
        trackProps = { sizeof (ARA::ARARegionSequenceProperties), name, order, context, nullptr };
        return trackProps;
    }

    const ARA::ARAPlaybackRegionProperties& clipProperties (ARA::ARARegionSequenceRef sequence, const char* name,
                                                            double start, double duration)
    {
        clipProps = {};
        clipProps.structSize = sizeof (ARA::ARAPlaybackRegionProperties);
        clipProps.transformationFlags = ARA::kARAPlaybackTransformationNoChanges;
        clipProps.startInModificationTime = start;
        clipProps.durationInModificationTime = duration;
        clipProps.startInPlaybackTime = start;
        clipProps.durationInPlaybackTime = duration;
        clipProps.musicalContextRef = context;
        clipProps.regionSequenceRef = sequence;
        clipProps.name = name;
        clipProps.color = nullptr;
        return clipProps;
    }

    // A clone made through the host's own call is the caller's to record.
public:
    void adoptModification (ARA::ARAAudioModificationRef modification) { modifications.push_back (modification); }

private:
    template <typename Ref>
    static void forget (std::vector<Ref>& list, Ref ref)
    {
        list.erase (std::remove (list.begin(), list.end(), ref), list.end());
    }

    // Audio access.
    struct AllowedCall
    {
        explicit AllowedCall (AraTestHost& owner) : host (owner) { ++host.allowedDepth; }
        ~AllowedCall() { --host.allowedDepth; }
        AraTestHost& host;
    };

    struct SourceFormat
    {
        int channels = 0;
        ARA::ARASampleCount samples = 0;
    };

    void checkReaderCallPlace()
    {
        if (allowedDepth.load() <= 0 || std::this_thread::get_id() != modelThread)
            ++misplacedReaderCalls;
    }

    ARA::ARAAudioReaderHostRef createAudioReaderForSource (ARA::ARAAudioSourceHostRef source, bool) noexcept override
    {
        checkReaderCallPlace();
        ++readersCreated;
        const std::lock_guard<std::mutex> lock (readerMutex);
        const auto reader = reinterpret_cast<ARA::ARAAudioReaderHostRef> (static_cast<std::uintptr_t> (++readerRefs));
        readerSources[reader] = source;
        return reader;
    }

    bool readAudioSamples (ARA::ARAAudioReaderHostRef reader, ARA::ARASamplePosition position,
                           ARA::ARASampleCount samples, void* const buffers[]) noexcept override
    {
        SourceFormat format;
        std::function<void()> hook;
        Signal fill;
        {
            const std::lock_guard<std::mutex> lock (readerMutex);
            const auto found = readerSources.find (reader);
            if (found == readerSources.end())
                return false;
            format = sourceChannels[found->second];
            hook = readHook;
            fill = signal;
            reads.push_back ({ position, samples });
        }

        if (hook != nullptr)
            hook();

        for (int channel = 0; channel < format.channels; ++channel)
        {
            auto* out = static_cast<float*> (buffers[channel]);
            for (ARA::ARASampleCount i = 0; i < samples; ++i)
            {
                const auto at = position + i;
                out[i] = (readsFail || fill != nullptr || at < 0 || at >= format.samples) ? 0.0f : rampSample (channel, at);
            }

            const auto first = std::max<ARA::ARASamplePosition> (position, 0);
            const auto end = std::min<ARA::ARASamplePosition> (position + samples, format.samples);
            if (fill != nullptr && ! readsFail && first < end)
                fill (channel, first, end - first, out + (first - position));
        }

        return ! readsFail;
    }

    void destroyAudioReader (ARA::ARAAudioReaderHostRef reader) noexcept override
    {
        checkReaderCallPlace();
        ++readersDestroyed;
        const std::lock_guard<std::mutex> lock (readerMutex);
        readerSources.erase (reader);
    }

    // Model updates: only the analysis progress is recorded.
    void notifyAudioSourceAnalysisProgress (ARA::ARAAudioSourceHostRef source, ARA::ARAAnalysisProgressState state,
                                            float value) noexcept override
    {
        const std::lock_guard<std::mutex> lock (readerMutex);
        progressReports[source].push_back ({ state, value });
    }
    void notifyAudioSourceContentChanged (ARA::ARAAudioSourceHostRef, const ARA::ARAContentTimeRange*,
                                          ARA::ContentUpdateScopes) noexcept override {}
    void notifyAudioModificationContentChanged (ARA::ARAAudioModificationHostRef, const ARA::ARAContentTimeRange*,
                                                ARA::ContentUpdateScopes) noexcept override
    {
        ++modificationContentChanges;
    }
    void notifyPlaybackRegionContentChanged (ARA::ARAPlaybackRegionHostRef, const ARA::ARAContentTimeRange*,
                                             ARA::ContentUpdateScopes) noexcept override {}

    // Archiving: writes land in one byte vector (at their positions, as a host's archive file
    // takes them); a restore reads the bytes it was given.
    ARA::ARASize getArchiveSize (ARA::ARAArchiveReaderHostRef) noexcept override { return restoreArchive.size(); }
    bool readBytesFromArchive (ARA::ARAArchiveReaderHostRef, ARA::ARASize position, ARA::ARASize length,
                               ARA::ARAByte buffer[]) noexcept override
    {
        if (position > restoreArchive.size() || length > restoreArchive.size() - position)
            return false;
        std::memcpy (buffer, restoreArchive.data() + position, length);
        return true;
    }
    bool writeBytesToArchive (ARA::ARAArchiveWriterHostRef, ARA::ARASize position, ARA::ARASize length,
                              const ARA::ARAByte buffer[]) noexcept override
    {
        if (position + length > archiveLimit)
            return false;
        if (archive.size() < position + length)
            archive.resize (position + length);
        std::memcpy (archive.data() + position, buffer, length);
        return true;
    }
    void notifyDocumentArchivingProgress (float) noexcept override {}
    void notifyDocumentUnarchivingProgress (float) noexcept override {}
    // Archives restored here are the plug-in's own.
    ARA::ARAPersistentID getDocumentArchiveID (ARA::ARAArchiveReaderHostRef) noexcept override
    {
        return factory->documentArchiveID;
    }

    const ARA::ARAFactory* factory;
    ARA::Host::DocumentControllerHostInstance hostInstance { this, this, nullptr, this };
    const ARA::ARADocumentControllerInstance* instance = nullptr;
    std::unique_ptr<ARA::Host::DocumentController> host;
    ARA::ARAMusicalContextRef context {};
    ARA::ARAMusicalContextProperties contextProperties { sizeof (ARA::ARAMusicalContextProperties), "context", 0, nullptr };
    ARA::ARAAudioSourceProperties sourceProps {};
    ARA::ARARegionSequenceProperties trackProps {};
    ARA::ARAPlaybackRegionProperties clipProps {};
    std::uintptr_t hostRefs = 0;
    std::vector<char> archive;
    std::vector<char> restoreArchive;
    std::size_t archiveLimit = SIZE_MAX;
    std::map<ARA::ARAAudioSourceRef, ARA::ARAAudioSourceHostRef> sourceHostRefs;
    const std::thread::id modelThread = std::this_thread::get_id();
    std::atomic<int> allowedDepth { 0 };
    std::atomic<int> modificationContentChanges { 0 };
    std::atomic<int> readersCreated { 0 };
    std::atomic<int> readersDestroyed { 0 };
    std::atomic<int> misplacedReaderCalls { 0 };
    std::atomic<bool> readsFail { false };
    mutable std::mutex readerMutex;
    std::uintptr_t readerRefs = 0;
    std::map<ARA::ARAAudioReaderHostRef, ARA::ARAAudioSourceHostRef> readerSources;
    std::function<void()> readHook;
    Signal signal;
    std::vector<HostRead> reads;
    std::map<ARA::ARAAudioSourceHostRef, std::vector<ProgressReport>> progressReports;
    std::map<ARA::ARAAudioSourceHostRef, SourceFormat> sourceChannels;
    std::vector<ARA::ARAAudioSourceRef> sources;
    std::vector<ARA::ARAAudioModificationRef> modifications;
    std::vector<ARA::ARARegionSequenceRef> tracks;
    std::vector<ARA::ARAPlaybackRegionRef> clips;
};
