#pragma once

// What the bundle tests share as an ARA host of the built VST3 bundle: the bundle, an instance of
// its plug-in through the framework's VST3 hosting, that instance's ARA factory, host references
// made from small numbers, an archive controller that stores nothing and an audio access that
// reads nothing.

#include <juce_audio_processors/juce_audio_processors.h>

#include <ARA_API/ARAVST3.h>
#include <pluginterfaces/vst/ivstcomponent.h>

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

// For a document whose sources are never granted samples access: no reader is ever asked for.
class NoAudio : public ARA::Host::AudioAccessControllerInterface
{
public:
    ARA::ARAAudioReaderHostRef createAudioReaderForSource (ARA::ARAAudioSourceHostRef, bool) noexcept override
    {
        return nullptr;
    }
    bool readAudioSamples (ARA::ARAAudioReaderHostRef, ARA::ARASamplePosition, ARA::ARASampleCount, void* const[]) noexcept override
    {
        return false;
    }
    void destroyAudioReader (ARA::ARAAudioReaderHostRef) noexcept override {}
};

template <typename Handle>
Handle hostRef (int value)
{
    return reinterpret_cast<Handle> (static_cast<std::uintptr_t> (value));
}

// The host's model objects, each made inside the caller's edit cycle.
inline std::unique_ptr<juce::ARAHostModel::MusicalContext> makeContext (ARA::Host::DocumentController& dc)
{
    auto properties = juce::ARAHostModel::MusicalContext::getEmptyProperties();
    return std::make_unique<juce::ARAHostModel::MusicalContext> (hostRef<ARA::ARAMusicalContextHostRef> (1), dc, properties);
}

inline std::unique_ptr<juce::ARAHostModel::RegionSequence> makeTrack (ARA::Host::DocumentController& dc, int ref, const char* name,
                                                               int order, juce::ARAHostModel::MusicalContext& context)
{
    auto properties = juce::ARAHostModel::RegionSequence::getEmptyProperties();
    properties.name = name;
    properties.orderIndex = order;
    properties.musicalContextRef = context.getPluginRef();
    return std::make_unique<juce::ARAHostModel::RegionSequence> (hostRef<ARA::ARARegionSequenceHostRef> (ref), dc, properties);
}

inline std::unique_ptr<juce::ARAHostModel::AudioSource> makeSource (ARA::Host::DocumentController& dc, int ref, const char* name,
                                                             const char* persistentID, ARA::ARASampleCount samples, double rate)
{
    auto properties = juce::ARAHostModel::AudioSource::getEmptyProperties();
    properties.name = name;
    properties.persistentID = persistentID;
    properties.sampleCount = samples;
    properties.sampleRate = rate;
    properties.channelCount = 2;
    properties.merits64BitSamples = ARA::kARAFalse;
    return std::make_unique<juce::ARAHostModel::AudioSource> (hostRef<ARA::ARAAudioSourceHostRef> (ref), dc, properties);
}

inline std::unique_ptr<juce::ARAHostModel::AudioModification> makeModification (ARA::Host::DocumentController& dc, int ref,
                                                                         juce::ARAHostModel::AudioSource& source,
                                                                         const char* persistentID)
{
    auto properties = juce::ARAHostModel::AudioModification::getEmptyProperties();
    properties.persistentID = persistentID;
    return std::make_unique<juce::ARAHostModel::AudioModification> (hostRef<ARA::ARAAudioModificationHostRef> (ref), dc, source,
                                                                    properties);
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

// The hosted instance's parameter of that name, or null.
inline juce::AudioProcessorParameter* hostedParameter (juce::AudioPluginInstance& instance, const char* name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;
    return nullptr;
}

inline juce::ARAFactoryWrapper araFactoryOf (juce::AudioPluginInstance& instance)
{
    juce::ARAFactoryWrapper factory;
    juce::createARAFactoryAsync (instance, [&factory] (juce::ARAFactoryWrapper created) { factory = std::move (created); });
    return factory;
}

// The VST3 component behind a hosted instance.
struct ComponentOf : juce::ExtensionsVisitor
{
    void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    Steinberg::Vst::IComponent* component = nullptr;
};

// The framework's binding hands out no editor view: a host that selects binds through the
// component's ARA entry, with every role. Null when the instance offers no such entry.
inline const ARA::ARAPlugInExtensionInstance* bindWithEditorView (juce::AudioPluginInstance& instance,
                                                                  ARA::Host::DocumentController& dc)
{
    ComponentOf found;
    instance.getExtensions (found);
    if (found.component == nullptr)
        return nullptr;

    ARA::IPlugInEntryPoint2* entry = nullptr;
    if (found.component->queryInterface (ARA::IPlugInEntryPoint2::iid, reinterpret_cast<void**> (&entry)) != Steinberg::kResultOk
        || entry == nullptr)
        return nullptr;

    constexpr auto roles = ARA::kARAPlaybackRendererRole | ARA::kARAEditorRendererRole | ARA::kARAEditorViewRole;
    const auto* extension = entry->bindToDocumentControllerWithRoles (dc.getRef(), roles, roles);
    entry->release();
    return extension;
}
