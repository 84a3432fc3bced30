#pragma once

// What the bundle tests share as an ARA host of the built VST3 bundle: the bundle, an instance of
// its plug-in through the framework's VST3 hosting, that instance's ARA factory, host references
// made from small numbers and an archive controller that stores nothing.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

inline juce::File bundle()
{
    return juce::File (juce::String (ZEL_VST3_BUNDLE)).getLinkedTarget();
}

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

template <typename Handle>
Handle hostRef (int value)
{
    return reinterpret_cast<Handle> (static_cast<std::uintptr_t> (value));
}

// A musical context and one track named "Track" in it; the caller holds an edit guard.
inline void createContextAndTrack (ARA::Host::DocumentController& dc,
                                   std::unique_ptr<juce::ARAHostModel::MusicalContext>& context,
                                   std::unique_ptr<juce::ARAHostModel::RegionSequence>& track)
{
    auto contextProperties = juce::ARAHostModel::MusicalContext::getEmptyProperties();
    context = std::make_unique<juce::ARAHostModel::MusicalContext> (hostRef<ARA::ARAMusicalContextHostRef> (1), dc, contextProperties);

    auto trackProperties = juce::ARAHostModel::RegionSequence::getEmptyProperties();
    trackProperties.name = "Track";
    trackProperties.musicalContextRef = context->getPluginRef();
    track = std::make_unique<juce::ARAHostModel::RegionSequence> (hostRef<ARA::ARARegionSequenceHostRef> (10), dc, trackProperties);
}

// Clip i of a row of one-second clips on track, 1.5 s apart, each playing its modification's
// first second unchanged.
inline ARA::ARAPlaybackRegionProperties rowClipProperties (const juce::ARAHostModel::MusicalContext& context,
                                                           const juce::ARAHostModel::RegionSequence& track, int i,
                                                           const char* name)
{
    auto properties = juce::ARAHostModel::PlaybackRegion::getEmptyProperties();
    properties.transformationFlags = ARA::kARAPlaybackTransformationNoChanges;
    properties.startInModificationTime = 0.0;
    properties.durationInModificationTime = 1.0;
    properties.startInPlaybackTime = 1.5 * i;
    properties.durationInPlaybackTime = 1.0;
    properties.musicalContextRef = context.getPluginRef();
    properties.regionSequenceRef = track.getPluginRef();
    properties.name = name;
    return properties;
}

inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate, int blockSize)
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

inline juce::ARAFactoryWrapper araFactoryOf (juce::AudioPluginInstance& instance)
{
    juce::ARAFactoryWrapper factory;
    juce::createARAFactoryAsync (instance, [&factory] (juce::ARAFactoryWrapper created) { factory = std::move (created); });
    return factory;
}
