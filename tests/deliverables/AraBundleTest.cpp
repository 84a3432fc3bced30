// Loads the built VST3 bundle through the framework's own ARA hosting, as an ARA host does: its
// ARA factory, two host documents with a generated source, a modification, two tracks and a clip,
// the instance bound as playback and editor renderer playing while the host plays, edits after
// release and the teardown in both orders. Each run is a child process of its own, so that a
// fault on the way out shows as the child's exit status.
#include "ChildTestRun.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr const char* reportVariable = "ZEL_ARA_BUNDLE_REPORT";
constexpr double sampleRate = 48000.0;
constexpr ARA::ARASampleCount sourceSamples = 3 * 48000;
constexpr int blockSize = 512;

juce::File bundle()
{
    return juce::File (juce::String (ZEL_VST3_BUNDLE)).getLinkedTarget();
}

// The host's audio: a 3 s stereo tone at 48 kHz, generated as it is read.
class GeneratedAudio : public ARA::Host::AudioAccessControllerInterface
{
public:
    ARA::ARAAudioReaderHostRef createAudioReaderForSource (ARA::ARAAudioSourceHostRef, bool use64Bit) noexcept override
    {
        readers.push_back (std::make_unique<bool> (use64Bit));
        return reinterpret_cast<ARA::ARAAudioReaderHostRef> (readers.back().get());
    }

    bool readAudioSamples (ARA::ARAAudioReaderHostRef reader, ARA::ARASamplePosition position, ARA::ARASampleCount count,
                           void* const buffers[]) noexcept override
    {
        const bool use64Bit = *reinterpret_cast<const bool*> (reader);
        for (int channel = 0; channel < 2; ++channel)
        {
            for (ARA::ARASampleCount i = 0; i < count; ++i)
            {
                const auto at = position + i;
                const double value = at >= 0 && at < sourceSamples
                                         ? 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * static_cast<double> (at) / sampleRate)
                                         : 0.0;
                if (use64Bit)
                    static_cast<double*> (buffers[channel])[i] = value;
                else
                    static_cast<float*> (buffers[channel])[i] = static_cast<float> (value);
            }
        }
        return true;
    }

    void destroyAudioReader (ARA::ARAAudioReaderHostRef reader) noexcept override
    {
        readers.erase (std::remove_if (readers.begin(), readers.end(),
                                       [reader] (const auto& entry)
                                       { return reinterpret_cast<ARA::ARAAudioReaderHostRef> (entry.get()) == reader; }),
                       readers.end());
    }

private:
    std::vector<std::unique_ptr<bool>> readers;
};

class NoArchive : public ARA::Host::ArchivingControllerInterface
{
public:
    ARA::ARASize getArchiveSize (ARA::ARAArchiveReaderHostRef) noexcept override { return 0; }
    bool readBytesFromArchive (ARA::ARAArchiveReaderHostRef, ARA::ARASize, ARA::ARASize, ARA::ARAByte[]) noexcept override
    {
        return false;
    }
    bool writeBytesToArchive (ARA::ARAArchiveWriterHostRef, ARA::ARASize, ARA::ARASize, const ARA::ARAByte[]) noexcept override
    {
        return true;
    }
    void notifyDocumentArchivingProgress (float) noexcept override {}
    void notifyDocumentUnarchivingProgress (float) noexcept override {}
    ARA::ARAPersistentID getDocumentArchiveID (ARA::ARAArchiveReaderHostRef) noexcept override { return nullptr; }
};

// Plays from the start, advancing one block per call of advance.
class PlayingHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (samples);
        info.setTimeInSeconds (static_cast<double> (samples) / sampleRate);
        info.setBpm (120.0);
        return info;
    }

    void advance (int count) { samples += count; }

private:
    juce::int64 samples = 0;
};

template <typename Handle>
auto hostRef (int value)
{
    return reinterpret_cast<Handle> (static_cast<std::uintptr_t> (value));
}

// One host document: a generated source, its modification, two tracks and a clip on the first.
struct HostDocument
{
    explicit HostDocument (juce::ARAFactoryWrapper factory, const char* name)
        : controller (juce::ARAHostDocumentController::create (factory, name, std::make_unique<GeneratedAudio>(),
                                                                std::make_unique<NoArchive>()))
    {
        if (controller == nullptr)
            return;

        auto& dc = controller->getDocumentController();
        const juce::ARAEditGuard guard (dc);

        auto contextProperties = juce::ARAHostModel::MusicalContext::getEmptyProperties();
        context = std::make_unique<juce::ARAHostModel::MusicalContext> (hostRef<ARA::ARAMusicalContextHostRef> (1), dc, contextProperties);

        for (int i = 0; i < 2; ++i)
        {
            auto properties = juce::ARAHostModel::RegionSequence::getEmptyProperties();
            properties.name = i == 0 ? "Track 1" : "Track 2";
            properties.orderIndex = i;
            properties.musicalContextRef = context->getPluginRef();
            tracks[i] = std::make_unique<juce::ARAHostModel::RegionSequence> (hostRef<ARA::ARARegionSequenceHostRef> (10 + i), dc, properties);
        }

        auto sourceProperties = juce::ARAHostModel::AudioSource::getEmptyProperties();
        sourceProperties.name = "Generated tone";
        sourceProperties.persistentID = "generated-tone";
        sourceProperties.sampleCount = sourceSamples;
        sourceProperties.sampleRate = sampleRate;
        sourceProperties.channelCount = 2;
        sourceProperties.merits64BitSamples = ARA::kARAFalse;
        source = std::make_unique<juce::ARAHostModel::AudioSource> (hostRef<ARA::ARAAudioSourceHostRef> (20), dc, sourceProperties);

        auto modificationProperties = juce::ARAHostModel::AudioModification::getEmptyProperties();
        modificationProperties.persistentID = "generated-tone-edit";
        modification = std::make_unique<juce::ARAHostModel::AudioModification> (hostRef<ARA::ARAAudioModificationHostRef> (30), dc,
                                                                                 *source, modificationProperties);

        clip = std::make_unique<juce::ARAHostModel::PlaybackRegion> (hostRef<ARA::ARAPlaybackRegionHostRef> (40), dc, *modification,
                                                                      clipProperties (0, "Clip"));
    }

    ARA::ARAPlaybackRegionProperties clipProperties (int track, const char* name) const
    {
        auto properties = juce::ARAHostModel::PlaybackRegion::getEmptyProperties();
        properties.transformationFlags = ARA::kARAPlaybackTransformationNoChanges;
        properties.startInModificationTime = 0.0;
        properties.durationInModificationTime = 2.0;
        properties.startInPlaybackTime = 0.5;
        properties.durationInPlaybackTime = 2.0;
        properties.musicalContextRef = context->getPluginRef();
        properties.regionSequenceRef = tracks[track]->getPluginRef();
        properties.name = name;
        return properties;
    }

    // Children first, as the host must before its document goes.
    void destroyModel()
    {
        if (controller == nullptr)
            return;

        const juce::ARAEditGuard guard (controller->getDocumentController());
        clip.reset();
        modification.reset();
        source.reset();
        tracks[1].reset();
        tracks[0].reset();
        context.reset();
    }

    std::unique_ptr<juce::ARAHostDocumentController> controller;
    std::unique_ptr<juce::ARAHostModel::MusicalContext> context;
    std::unique_ptr<juce::ARAHostModel::RegionSequence> tracks[2];
    std::unique_ptr<juce::ARAHostModel::AudioSource> source;
    std::unique_ptr<juce::ARAHostModel::AudioModification> modification;
    std::unique_ptr<juce::ARAHostModel::PlaybackRegion> clip;
};

std::unique_ptr<juce::AudioPluginInstance> loadPlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());
    if (found.isEmpty())
        return nullptr;

    EXPECT_TRUE (found[0]->hasARAExtension);
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

juce::ARAFactoryWrapper araFactoryOf (juce::AudioPluginInstance& instance)
{
    juce::ARAFactoryWrapper factory;
    juce::createARAFactoryAsync (instance, [&factory] (juce::ARAFactoryWrapper created) { factory = std::move (created); });
    return factory;
}

// The whole session of a host with the plug-in; the controller goes before or after the instance.
void runHostSession (bool controllerFirst)
{
    auto instance = loadPlugin();
    ASSERT_NE (instance, nullptr);

    const auto factory = araFactoryOf (*instance);
    ASSERT_NE (factory.get(), nullptr);
    const auto& info = *factory.get();
    EXPECT_EQ (info.lowestSupportedApiGeneration, ARA::kARAAPIGeneration_2_0_Draft);
    EXPECT_EQ (info.highestSupportedApiGeneration, ARA::kARAAPIGeneration_2_0_Final);
    EXPECT_STREQ (info.factoryID, "com.ZELSoftware.ZELVantorin.factory");
    EXPECT_STREQ (info.plugInName, "ZEL Vantorin ARA");
    EXPECT_STREQ (info.manufacturerName, "ZEL Software");
    EXPECT_STREQ (info.version, "6.1.6");
    EXPECT_STREQ (info.documentArchiveID, "com.ZELSoftware.ZELVantorin.aradocumentarchive.1");
    EXPECT_EQ (info.compatibleDocumentArchiveIDsCount, 0u);
    EXPECT_EQ (info.analyzeableContentTypesCount, 0u);
    EXPECT_EQ (info.supportedPlaybackTransformationFlags, ARA::kARAPlaybackTransformationNoChanges);

    auto first = std::make_unique<HostDocument> (factory, "First document");
    auto second = std::make_unique<HostDocument> (factory, "Second document");
    ASSERT_NE (first->controller, nullptr);
    ASSERT_NE (second->controller, nullptr);

    constexpr auto roles = ARA::kARAPlaybackRendererRole | ARA::kARAEditorRendererRole;
    auto extension = first->controller->bindDocumentToPluginInstance (*instance, roles, roles);
    ASSERT_TRUE (extension.isValid());
    auto playback = std::make_unique<juce::ARAHostModel::PlaybackRendererInterface> (extension.getPlaybackRendererInterface());
    auto editor = std::make_unique<juce::ARAHostModel::EditorRendererInterface> (extension.getEditorRendererInterface());
    ASSERT_TRUE (playback->isValid());
    ASSERT_TRUE (editor->isValid());
    playback->add (*first->clip);
    editor->add (*first->clip);

    PlayingHead head;
    instance->setPlayHead (&head);
    instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.5f, blockSize);
        instance->processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f) << "block " << block;
        head.advance (blockSize);
    }

    instance->releaseResources();

    // Edits after release: the clip moves to the other track under a new name, then goes while
    // both renderers still have it.
    {
        const juce::ARAEditGuard guard (first->controller->getDocumentController());
        first->clip->update (first->clipProperties (1, "Moved clip"));
    }
    {
        const juce::ARAEditGuard guard (first->controller->getDocumentController());
        first->clip.reset();
    }

    if (controllerFirst)
    {
        first->destroyModel();
        second->destroyModel();
        first.reset();
        second.reset();
        playback.reset();
        editor.reset();
        instance.reset();
    }
    else
    {
        playback.reset();
        editor.reset();
        instance.reset();
        first->destroyModel();
        second->destroyModel();
        first.reset();
        second.reset();
    }
}

void reportOk()
{
    if (! testing::Test::HasFailure())
        juce::File (juce::String (childReportPath (reportVariable))).replaceWithText ("ok");
}
} // namespace

TEST (AraBundleChild, ControllerGoesFirst)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of AraBundle";
    runHostSession (true);
    reportOk();
}

TEST (AraBundleChild, InstanceGoesFirst)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of AraBundle";
    runHostSession (false);
    reportOk();
}

TEST (AraBundle, AHostSessionThroughTheFrameworksARAHostingEndsCleanInEitherTeardownOrder)
{
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
    EXPECT_EQ (runChildTest ("AraBundleChild.ControllerGoesFirst", {}, reportVariable), "ok");
    EXPECT_EQ (runChildTest ("AraBundleChild.InstanceGoesFirst", {}, reportVariable), "ok");
}
