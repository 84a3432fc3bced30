// A processor bound to a document drives the engine of the target the host's clip selection
// names: the first binding seeds the target from the engine the processor drove before, later
// ones only show the target's values to the host, and a target that goes leaves the processor
// on its own engine.
#include "AraTestHost.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr ARA::ARAPlugInInstanceRoleFlags allRoles =
    ARA::kARAPlaybackRendererRole | ARA::kARAEditorRendererRole | ARA::kARAEditorViewRole;

constexpr int gain = PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2;

// A document with a source, its modification and one track holding two clips of it.
struct SelectionHost
{
    SelectionHost()
    {
        source = host.createSource ("source");
        modification = host.createModification (source);
        track = host.createTrack ("track");
        clips[0] = host.createClip (modification, track, "first", 0.0);
        clips[1] = host.createClip (modification, track, "second", 1.5);

        extension = processor.bindToARA (host.getRef(), allRoles, allRoles);
        if (extension != nullptr)
            view = std::make_unique<ARA::Host::EditorView> (extension);
    }

    ~SelectionHost()
    {
        view.reset();
        host.destroyController();
    }

    void select (std::vector<ARA::ARAPlaybackRegionRef> selected)
    {
        const ARA::ARAViewSelection selection { ARA_IMPLEMENTED_STRUCT_SIZE (ARAViewSelection, timeRange),
                                                selected.size(), selected.data(), 0, nullptr, nullptr };
        view->notifySelection (&selection);
    }

    LoudnessARAPlaybackRegion* clip (int i) const { return AraTestHost::target<LoudnessARAPlaybackRegion> (clips[i]); }

    void setHostGain (float value)
    {
        auto* parameter = processor.getHostFloatParameter (gain);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float hostGain() const { return processor.getHostFloatParameter (gain)->get(); }

    AraTestHost host;
    ARA::ARAAudioSourceRef source {};
    ARA::ARAAudioModificationRef modification {};
    ARA::ARARegionSequenceRef track {};
    ARA::ARAPlaybackRegionRef clips[2] {};
    LoudnessAudioProcessor processor { "ZELTest" };
    const ARA::ARAPlugInExtensionInstance* extension = nullptr;
    std::unique_ptr<ARA::Host::EditorView> view;
};
} // namespace

TEST (LoudnessARASelectionBinding, TheProcessorDrivesTheTargetOfASingleSelectedClipAtItsLevel)
{
    SelectionHost h;
    ASSERT_NE (h.view, nullptr);
    auto& processor = h.processor;
    auto* source = AraTestHost::target<LoudnessARAAudioSource> (h.source);
    auto* track = AraTestHost::target<LoudnessARARegionSequence> (h.track);

    struct Step
    {
        const char* what;
        std::vector<int> selected;
        int mode;
        LoudnessARATarget* expected;
    };

    const Step steps[] = {
        { "the first clip", { 0 }, ARA_TARGET_MODE_PLAYBACK_REGION, h.clip (0) },
        { "the second clip", { 1 }, ARA_TARGET_MODE_PLAYBACK_REGION, h.clip (1) },
        { "two clips name none", { 0, 1 }, ARA_TARGET_MODE_PLAYBACK_REGION, nullptr },
        { "the first clip again", { 0 }, ARA_TARGET_MODE_PLAYBACK_REGION, h.clip (0) },
        { "nothing", {}, ARA_TARGET_MODE_PLAYBACK_REGION, nullptr },
        { "the clip's source", { 1 }, ARA_TARGET_MODE_AUDIO_SOURCE, source },
        { "the clip's track", { 1 }, ARA_TARGET_MODE_REGION_SEQUENCE, track },
    };

    for (const auto& step : steps)
    {
        processor.setARATargetMode (step.mode);
        std::vector<ARA::ARAPlaybackRegionRef> refs;
        for (const int i : step.selected)
            refs.push_back (h.clips[i]);
        h.select (refs);

        EXPECT_EQ (processor.getARATargetAttached(), step.expected) << step.what;
        EXPECT_EQ (processor.getLoudness(),
                   step.expected != nullptr ? &step.expected->getLoudness() : &processor.getLoudnessDefault())
            << step.what;
        if (step.expected != nullptr)
        {
            EXPECT_EQ (processor.getAudioFile(), &step.expected->getAudioFile()) << step.what;
            EXPECT_EQ (step.expected->getLoudness().getProcessor(), &processor) << step.what;
        }
    }

    // A suspended binding stays where it is; the first update after the suspension catches up.
    processor.suspendARABinding();
    processor.setARATargetMode (ARA_TARGET_MODE_PLAYBACK_REGION);
    h.select ({ h.clips[0] });
    EXPECT_EQ (processor.getARATargetAttached(), track);
    processor.resumeARABinding();
    h.select ({ h.clips[0] });
    EXPECT_EQ (processor.getARATargetAttached(), h.clip (0));

    // The bound clip goes: the processor is back on its own engine and file.
    h.host.edit ([&] { h.host.destroyClip (h.clips[0]); });
    EXPECT_EQ (processor.getARATargetAttached(), nullptr);
    EXPECT_EQ (processor.getLoudness(), &processor.getLoudnessDefault());
}

TEST (LoudnessARASelectionBinding, AClipNamesItsTargetsAtEachLevelToAnyProcessor)
{
    SelectionHost h;
    auto* source = AraTestHost::target<LoudnessARAAudioSource> (h.source);
    auto* track = AraTestHost::target<LoudnessARARegionSequence> (h.track);
    // The lookup follows the clip's own links: a processor bound to no document answers as the
    // bound one does.
    LoudnessAudioProcessor unbound ("ZELTest");

    for (auto* processor : { &h.processor, &unbound })
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ (processor->getARATargetForPlaybackRegion (h.clip (i), ARA_TARGET_MODE_PLAYBACK_REGION), h.clip (i)) << i;
            EXPECT_EQ (processor->getARATargetForPlaybackRegion (h.clip (i), ARA_TARGET_MODE_AUDIO_SOURCE), source) << i;
            EXPECT_EQ (processor->getARATargetForPlaybackRegion (h.clip (i), ARA_TARGET_MODE_REGION_SEQUENCE), track) << i;
            EXPECT_EQ (processor->getARATargetForPlaybackRegion (h.clip (i), ARA_TARGET_MODE_COUNT), nullptr) << i;
        }
    EXPECT_EQ (unbound.getARATargetForPlaybackRegion (nullptr, ARA_TARGET_MODE_PLAYBACK_REGION), nullptr);
}

TEST (LoudnessARASelectionBinding, EachClipKeepsItsOwnValuesAndTheHostShowsTheSelectedOnes)
{
    SelectionHost h;
    ASSERT_NE (h.view, nullptr);
    auto& processor = h.processor;

    h.setHostGain (-2.0f);
    EXPECT_FLOAT_EQ (processor.getLoudnessDefault().getFloat (gain), -2.0f);

    // The first binding seeds the clip from the engine the processor drove before.
    h.select ({ h.clips[0] });
    EXPECT_FLOAT_EQ (h.clip (0)->getLoudness().getFloat (gain), -2.0f);
    h.setHostGain (-3.0f);
    EXPECT_FLOAT_EQ (h.clip (0)->getLoudness().getFloat (gain), -3.0f);
    EXPECT_FLOAT_EQ (processor.getLoudnessDefault().getFloat (gain), -2.0f);

    h.select ({ h.clips[1] });
    EXPECT_FLOAT_EQ (h.clip (1)->getLoudness().getFloat (gain), -3.0f) << "seeded from the first clip";
    h.setHostGain (-9.0f);
    EXPECT_FLOAT_EQ (h.clip (1)->getLoudness().getFloat (gain), -9.0f);

    // Bound before, the first clip is not seeded again: it keeps its value and the host shows it.
    h.select ({ h.clips[0] });
    EXPECT_FLOAT_EQ (h.clip (0)->getLoudness().getFloat (gain), -3.0f);
    EXPECT_FLOAT_EQ (h.hostGain(), -3.0f);
    EXPECT_FLOAT_EQ (h.clip (1)->getLoudness().getFloat (gain), -9.0f);

    // Back on its own engine the host shows the processor's own value again.
    h.select ({});
    EXPECT_FLOAT_EQ (h.hostGain(), -2.0f);
    EXPECT_FLOAT_EQ (h.clip (0)->getLoudness().getFloat (gain), -3.0f);
}

TEST (LoudnessARASelectionBinding, AProcessorThatGoesLeavesNoTargetHoldingIt)
{
    SelectionHost h;
    ASSERT_NE (h.view, nullptr);
    auto* clip = h.clip (0);
    auto* modification = AraTestHost::target<LoudnessARAAudioModification> (h.modification);

    LoudnessAudioProcessor* gone = nullptr;
    {
        LoudnessAudioProcessor going ("ZELTest");
        gone = &going;
        ASSERT_NE (going.bindToARA (h.host.getRef(), allRoles, allRoles), nullptr);
        clip->prepareRenderer (&h.processor, nullptr, 48000.0);
        clip->prepareRenderer (&going, nullptr, 44100.0);
        modification->markForEngineSync (&going, clip);
        ASSERT_NE (clip->findPlaybackState (&going), nullptr);
        ASSERT_EQ (clip->getLoudness().getProcessor(), &going);
        ASSERT_NE (modification->findPlaybackState (&going), nullptr);
    }

    EXPECT_NE (clip->findPlaybackState (&h.processor), nullptr) << "the staying processor keeps its state";
    EXPECT_EQ (clip->getLoudness().getProcessor(), &h.processor);
    EXPECT_EQ (modification->findPlaybackState (gone), nullptr);
    EXPECT_EQ (clip->findPlaybackState (gone), nullptr);
}
