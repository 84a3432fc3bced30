#pragma once

// Host-side pieces the bundle tests build their documents and archives from: an archive
// controller over byte vectors, a cursor that takes an archive apart, a play head the test moves,
// a document of one clip, and a host of the plug-in with such a document.

#include "AraBundleHost.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Collects what the plug-in writes into one byte vector, at the positions it names, and serves
// the vector given to restoreFrom to the plug-in's reads, under the plug-in's archive identifier.
class CollectingArchive : public NoArchive
{
public:
    explicit CollectingArchive (std::vector<char>& destination) : bytes (destination) {}

    void restoreFrom (std::vector<char> archive) { readable = std::move (archive); }

    ARA::ARASize getArchiveSize (ARA::ARAArchiveReaderHostRef) noexcept override { return readable.size(); }

    bool readBytesFromArchive (ARA::ARAArchiveReaderHostRef, ARA::ARASize position, ARA::ARASize length,
                               ARA::ARAByte buffer[]) noexcept override
    {
        if (position > readable.size() || length > readable.size() - position)
            return false;
        std::copy (readable.begin() + static_cast<std::ptrdiff_t> (position),
                   readable.begin() + static_cast<std::ptrdiff_t> (position + length), buffer);
        return true;
    }

    ARA::ARAPersistentID getDocumentArchiveID (ARA::ARAArchiveReaderHostRef) noexcept override
    {
        return "com.ZELSoftware.ZELVantorin.aradocumentarchive.1";
    }

    bool writeBytesToArchive (ARA::ARAArchiveWriterHostRef, ARA::ARASize position, ARA::ARASize length,
                              const ARA::ARAByte buffer[]) noexcept override
    {
        if (bytes.size() < position + length)
            bytes.resize (position + length);
        std::copy (buffer, buffer + length, bytes.begin() + static_cast<std::ptrdiff_t> (position));
        return true;
    }

private:
    std::vector<char>& bytes;
    std::vector<char> readable;
};

// Takes an archive apart field by field, little-endian; every read past the end clears ok.
class ArchiveCursor
{
public:
    explicit ArchiveCursor (const std::vector<char>& archive) : bytes (archive) {}

    template <typename Value>
    Value read()
    {
        Value value {};
        if (! take (&value, sizeof (value)))
            return {};
        return value;
    }

    std::string string()
    {
        const auto length = read<std::int32_t>();
        std::string text (static_cast<std::size_t> (std::max (length, 0)), '\0');
        if (length < 0 || ! take (text.data(), text.size()))
            return {};
        return text;
    }

    std::vector<char> block()
    {
        const auto length = read<std::int64_t>();
        if (length < 0 || static_cast<std::uint64_t> (length) > bytes.size() - position)
        {
            ok = false;
            return {};
        }
        std::vector<char> payload (static_cast<std::size_t> (length));
        take (payload.data(), payload.size());
        return payload;
    }

    std::string tag() { return peekTag() ? string4() : std::string(); }
    bool peekTag() const { return position + 4 <= bytes.size(); }
    std::size_t getPosition() const { return position; }
    bool atEnd() const { return position == bytes.size(); }

    bool ok = true;

private:
    std::string string4()
    {
        std::string text (4, '\0');
        take (text.data(), 4);
        return text;
    }

    bool take (void* destination, std::size_t count)
    {
        if (! ok || count > bytes.size() - position)
            return ok = false;
        std::copy (bytes.begin() + static_cast<std::ptrdiff_t> (position),
                   bytes.begin() + static_cast<std::ptrdiff_t> (position + count), static_cast<char*> (destination));
        position += count;
        return true;
    }

    const std::vector<char>& bytes;
    std::size_t position = 0;
};

// Plays from the start (or from where it was moved), advancing one block per call of advance;
// stopped, it reports the transport as not playing.
class PlayingHead : public juce::AudioPlayHead
{
public:
    explicit PlayingHead (double rate = 48000.0) : sampleRate (rate) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (samples);
        info.setTimeInSeconds (static_cast<double> (samples) / sampleRate);
        info.setBpm (120.0);
        return info;
    }

    void advance (int count) { samples += count; }
    void moveTo (juce::int64 position) { samples = position; }
    void setPlaying (bool shouldPlay) { playing = shouldPlay; }

private:
    double sampleRate;
    juce::int64 samples = 0;
    bool playing = true;
};

// A document of one track whose one clip plays an edit of one stereo source. It is made in one
// edit cycle and goes in two: the clip before the instance (the framework's renderer interface
// must hold no clip when it goes), the rest after it.
struct OneClipDocument
{
    using ClipProperties = std::function<ARA::ARAPlaybackRegionProperties (const juce::ARAHostModel::MusicalContext&,
                                                                           const juce::ARAHostModel::RegionSequence&)>;

    void build (ARA::Host::DocumentController& dc, const char* sourceName, const char* sourceID, ARA::ARASampleCount samples,
                const char* editID, const ClipProperties& clipProperties, double sampleRate = 48000.0)
    {
        const juce::ARAEditGuard guard (dc);
        context = makeContext (dc);
        track = makeTrack (dc, 10, "Track", 0, *context);
        source = makeSource (dc, 20, sourceName, sourceID, samples, sampleRate);
        modification = makeModification (dc, 30, *source, editID);
        clip = std::make_unique<juce::ARAHostModel::PlaybackRegion> (hostRef<ARA::ARAPlaybackRegionHostRef> (40), dc,
                                                                      *modification, clipProperties (*context, *track));
    }

    void removeClip (ARA::Host::DocumentController& dc)
    {
        const juce::ARAEditGuard guard (dc);
        clip.reset();
    }

    void removeRest (ARA::Host::DocumentController& dc)
    {
        const juce::ARAEditGuard guard (dc);
        modification.reset();
        source.reset();
        track.reset();
        context.reset();
    }

    std::unique_ptr<juce::ARAHostModel::MusicalContext> context;
    std::unique_ptr<juce::ARAHostModel::RegionSequence> track;
    std::unique_ptr<juce::ARAHostModel::AudioSource> source;
    std::unique_ptr<juce::ARAHostModel::AudioModification> modification;
    std::unique_ptr<juce::ARAHostModel::PlaybackRegion> clip;
};

// The host's audio of a stereo source, sample by sample from a function of the channel and the
// source sample (which answers silence outside the source), at whichever sample size the plug-in
// asks for.
class StereoSourceAudio : public ARA::Host::AudioAccessControllerInterface
{
public:
    using Samples = float (*) (int channel, juce::int64 at);

    explicit StereoSourceAudio (Samples samplesToRead) : samples (samplesToRead) {}

    ARA::ARAAudioReaderHostRef createAudioReaderForSource (ARA::ARAAudioSourceHostRef, bool use64Bit) noexcept override
    {
        return hostRef<ARA::ARAAudioReaderHostRef> (use64Bit ? 2 : 1);
    }

    bool readAudioSamples (ARA::ARAAudioReaderHostRef reader, ARA::ARASamplePosition position, ARA::ARASampleCount count,
                           void* const buffers[]) noexcept override
    {
        const bool use64Bit = reader == hostRef<ARA::ARAAudioReaderHostRef> (2);
        for (int channel = 0; channel < 2; ++channel)
            for (ARA::ARASampleCount i = 0; i < count; ++i)
            {
                const auto value = samples (channel, position + i);
                if (use64Bit)
                    static_cast<double*> (buffers[channel])[i] = value;
                else
                    static_cast<float*> (buffers[channel])[i] = value;
            }
        return true;
    }

    void destroyAudioReader (ARA::ARAAudioReaderHostRef) noexcept override {}

private:
    Samples samples;
};

// One host with the plug-in: an instance, a document controller over the host's audio and an
// archive over byte vectors, and the document of one clip, which the caller builds (and may add
// to: what it adds it removes first, in its own edit cycles).
class BundleDocumentSession
{
public:
    BundleDocumentSession (std::unique_ptr<ARA::Host::AudioAccessControllerInterface> audio, const char* name, double sampleRate,
                           int blockSize)
        : rate (sampleRate), size (blockSize), head (sampleRate)
    {
        instance = loadPlugin (sampleRate, blockSize);
        if (instance == nullptr)
            return;
        const auto factory = araFactoryOf (*instance);
        auto archiving = std::make_unique<CollectingArchive> (written);
        archive = archiving.get();
        controller = juce::ARAHostDocumentController::create (factory, name, std::move (audio), std::move (archiving));
    }

    virtual ~BundleDocumentSession()
    {
        if (controller == nullptr)
            return;
        if (instance != nullptr)
            instance->releaseResources();
        document.removeClip (dc());
        playback.reset();
        instance.reset();
        document.removeRest (dc());
        controller.reset();
    }

    BundleDocumentSession (const BundleDocumentSession&) = delete;
    BundleDocumentSession& operator= (const BundleDocumentSession&) = delete;

    bool isValid() const { return instance != nullptr && controller != nullptr; }
    ARA::Host::DocumentController& dc() { return controller->getDocumentController(); }

    // The host's program of that name, chosen as a user would before playing.
    bool selectProgram (const juce::String& name)
    {
        for (int i = 0; i < instance->getNumPrograms(); ++i)
            if (instance->getProgramName (i) == name)
            {
                instance->setCurrentProgram (i);
                return true;
            }
        return false;
    }

    // Restores an archive into the document as a host reopening its project does.
    bool restore (std::vector<char> bytes)
    {
        archive->restoreFrom (std::move (bytes));
        const juce::ARAEditGuard guard (dc());
        return dc().restoreObjectsFromArchive (hostRef<ARA::ARAArchiveReaderHostRef> (60), nullptr);
    }

    std::vector<char> store()
    {
        written.clear();
        EXPECT_TRUE (dc().storeObjectsToArchive (hostRef<ARA::ARAArchiveWriterHostRef> (50), nullptr));
        return written;
    }

    // Samples access, the binding as playback renderer of the document's clip and of the other
    // clips given, and the play head.
    void bind (std::initializer_list<juce::ARAHostModel::PlaybackRegion*> otherClips = {})
    {
        dc().enableAudioSourceSamplesAccess (document.source->getPluginRef(), true);
        constexpr auto roles = ARA::kARAPlaybackRendererRole | ARA::kARAEditorRendererRole;
        auto extension = controller->bindDocumentToPluginInstance (*instance, roles, roles);
        ASSERT_TRUE (extension.isValid());
        playback = std::make_unique<juce::ARAHostModel::PlaybackRendererInterface> (extension.getPlaybackRendererInterface());
        playback->add (*document.clip);
        for (auto* clip : otherClips)
            if (clip != nullptr)
                playback->add (*clip);
        instance->setPlayHead (&head);
    }

    // The host's preparation, offline (a bounce) or in real time.
    void prepare (bool offline)
    {
        instance->releaseResources();
        instance->setNonRealtime (offline);
        instance->prepareToPlay (rate, size);
    }

    // What the host's buffers hold: every channel of the input buses (the side chain's among
    // them) and of the output bus, the main output first.
    int channels() const { return std::max (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()); }

    // One host block at the play head, which then moves on; the output lands in block.
    void playBlock (juce::AudioBuffer<float>& block)
    {
        juce::MidiBuffer midi;
        block.clear();
        instance->processBlock (block, midi);
        head.advance (block.getNumSamples());
    }

    // The host's stereo output of blocks from host sample start on, collected.
    juce::AudioBuffer<float> bounce (juce::int64 start, int length)
    {
        juce::AudioBuffer<float> result (2, length), block (channels(), size);
        head.moveTo (start);
        for (int done = 0; done < length; done += size)
        {
            playBlock (block);
            for (int channel = 0; channel < 2; ++channel)
                result.copyFrom (channel, done, block, channel, 0, std::min (size, length - done));
        }
        return result;
    }

    const double rate;
    const int size;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::ARAHostDocumentController> controller;
    CollectingArchive* archive = nullptr;
    std::vector<char> written;
    OneClipDocument document;
    std::unique_ptr<juce::ARAHostModel::PlaybackRendererInterface> playback;
    PlayingHead head;
};

// Where a source record's fields lie in an archive of one source (whose persistent ID is sourceID):
// the header, then the record.
struct SourceRecordView
{
    std::size_t stageOffset = 0;
    std::optional<std::vector<char>> analysis;
};

inline SourceRecordView viewSourceRecord (const std::vector<char>& archive, const std::string& sourceID)
{
    SourceRecordView view;
    ArchiveCursor cursor (archive);
    EXPECT_EQ (cursor.tag(), "LARA");
    EXPECT_EQ (cursor.read<std::int32_t>(), 1);
    EXPECT_EQ (cursor.read<std::int32_t>(), 1) << "one source";
    cursor.read<std::int32_t>();
    const auto length = cursor.read<std::int64_t>();
    const auto start = cursor.getPosition();
    EXPECT_EQ (cursor.string(), sourceID);
    cursor.read<double>();
    cursor.read<std::int64_t>();
    cursor.read<std::int32_t>();
    view.stageOffset = cursor.getPosition();
    cursor.read<std::int32_t>();
    EXPECT_EQ (cursor.tag(), "APRM");
    cursor.block();
    while (cursor.ok && cursor.getPosition() < start + static_cast<std::size_t> (length))
    {
        const auto tag = cursor.tag();
        auto payload = cursor.block();
        if (tag == "LANA")
            view.analysis = payload;
    }
    EXPECT_TRUE (cursor.ok);
    return view;
}
