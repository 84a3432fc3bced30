// The built bundle under the framework's ARA hosting follows the host's clip selection: the host
// binds the instance through the VST3 component's ARA entry (the framework's own binding offers
// no editor view), selects one clip and then the other, and each clip keeps the parameter value
// set while it was selected, starting from the values the instance had when it was prepared
// (its renderers bind, and so seed, every clip then). Runs as a child process, so that a fault on the way out shows as the
// child's exit status.
#include "AraBundleHost.h"
#include "ChildTestRun.h"

#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr const char* reportVariable = "ZEL_ARA_SELECTION_REPORT";
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The plug-in's parameter value as a host saving its project gets it: the framework keeps the
// component's state as text in its own state, and the plug-in's part of that is its state tree.
double savedValue (juce::AudioPluginInstance& instance, const char* id)
{
    juce::MemoryBlock saved;
    instance.getStateInformation (saved);
    const auto host = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    const auto* component = host != nullptr ? host->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock own;
    if (component == nullptr || ! own.fromBase64Encoding (component->getAllSubText()))
        return std::nan ("");

    const auto state = juce::AudioProcessor::getXmlFromBinary (own.getData(), static_cast<int> (own.getSize()));
    if (state == nullptr)
        return std::nan ("");
    if (state->hasAttribute (id))
        return state->getDoubleAttribute (id);
    for (auto* element : state->getChildIterator())
        if (element->hasAttribute (id))
            return element->getDoubleAttribute (id);
    return std::nan ("");
}

void followTheHostsSelection()
{
    auto instance = loadPlugin (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);
    const auto factory = araFactoryOf (*instance);
    ASSERT_NE (factory.get(), nullptr);

    auto controller = juce::ARAHostDocumentController::create (factory, "Selection document", std::make_unique<NoAudio>(),
                                                               std::make_unique<NoArchive>());
    ASSERT_NE (controller, nullptr);
    auto& dc = controller->getDocumentController();

    std::unique_ptr<juce::ARAHostModel::MusicalContext> context;
    std::unique_ptr<juce::ARAHostModel::RegionSequence> track;
    std::unique_ptr<juce::ARAHostModel::AudioSource> source;
    std::unique_ptr<juce::ARAHostModel::AudioModification> modification;
    std::unique_ptr<juce::ARAHostModel::PlaybackRegion> clips[2];
    {
        const juce::ARAEditGuard guard (dc);
        context = makeContext (dc);
        track = makeTrack (dc, 10, "Track", 0, *context);

        auto sourceProperties = juce::ARAHostModel::AudioSource::getEmptyProperties();
        sourceProperties.name = "Source";
        sourceProperties.persistentID = "selection-source";
        sourceProperties.sampleCount = 3 * 48000;
        sourceProperties.sampleRate = sampleRate;
        sourceProperties.channelCount = 2;
        source = std::make_unique<juce::ARAHostModel::AudioSource> (hostRef<ARA::ARAAudioSourceHostRef> (20), dc, sourceProperties);

        auto modificationProperties = juce::ARAHostModel::AudioModification::getEmptyProperties();
        modificationProperties.persistentID = "selection-source-edit";
        modification = std::make_unique<juce::ARAHostModel::AudioModification> (hostRef<ARA::ARAAudioModificationHostRef> (30), dc,
                                                                                 *source, modificationProperties);

        for (int i = 0; i < 2; ++i)
            clips[i] = std::make_unique<juce::ARAHostModel::PlaybackRegion> (
                hostRef<ARA::ARAPlaybackRegionHostRef> (40 + i), dc, *modification,
                rowClipProperties (*context, *track, i, i == 0 ? "Clip 1" : "Clip 2"));
    }

    const auto* extension = bindWithEditorView (*instance, dc);
    ASSERT_NE (extension, nullptr);
    ASSERT_NE (extension->editorViewInterface, nullptr);
    ARA::Host::EditorView view (extension);

    const auto select = [&] (int clip)
    {
        const auto ref = clips[clip]->getPluginRef();
        const ARA::ARAViewSelection selection { ARA_IMPLEMENTED_STRUCT_SIZE (ARAViewSelection, timeRange), 1, &ref, 0,
                                                nullptr, nullptr };
        view.notifySelection (&selection);
    };

    auto* gain = hostedParameter (*instance, floatParameterInfo (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2).name);
    ASSERT_NE (gain, nullptr);

    // What the plug-in tells the host while processing reaches it with the blocks.
    instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto settle = [&]
    {
        for (int block = 0; block < 2; ++block)
        {
            buffer.clear();
            instance->processBlock (buffer, midi);
        }
    };

    // The framework's hosting keeps the values it last set or was told through an edit; what the
    // plug-in reports while it processes reaches only its state, so that is where the host looks.
    const auto* id = floatParameterInfo (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2).id;
    const double unbound = savedValue (*instance, id);
    ASSERT_FALSE (std::isnan (unbound));

    select (0);
    settle();
    gain->setValueNotifyingHost (0.25f);
    settle();
    const double first = savedValue (*instance, id);
    EXPECT_NE (first, unbound);

    select (1);
    settle();
    EXPECT_EQ (savedValue (*instance, id), unbound)
        << "the renderers' prepare bound and seeded every clip: the second starts from the values of then";
    gain->setValueNotifyingHost (0.75f);
    settle();
    const double second = savedValue (*instance, id);
    EXPECT_GT (std::abs (second - first), 1.0);

    select (0);
    settle();
    EXPECT_EQ (savedValue (*instance, id), first) << "the first clip kept its value";
    select (1);
    settle();
    EXPECT_EQ (savedValue (*instance, id), second) << "and the second its own";

    instance->releaseResources();

    {
        const juce::ARAEditGuard guard (dc);
        clips[1].reset();
        clips[0].reset();
        modification.reset();
        source.reset();
        track.reset();
        context.reset();
    }
    controller.reset();
    instance.reset();
}
} // namespace

TEST (AraSelectionBundleChild, FollowsTheHostsSelection)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of AraSelectionBundle";
    followTheHostsSelection();
    if (! testing::Test::HasFailure())
        juce::File (juce::String (childReportPath (reportVariable))).replaceWithText ("ok");
}

TEST (AraSelectionBundle, EachSelectedClipKeepsTheParameterValuesSetWhileItWasSelected)
{
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
    EXPECT_EQ (runChildTest ("AraSelectionBundleChild.FollowsTheHostsSelection", {}, reportVariable), "ok");
}
