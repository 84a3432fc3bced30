// What a modification hands on of its clips' shared settings: a clip's change that the other clips
// took over is what a clone of the modification starts from and what its archive record holds.
#include "AraTestHost.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
float gainIn (const juce::ValueTree& parameters)
{
    return static_cast<float> (parameters.getProperty ("outputGainV2"));
}

// A started clip of one modification, its state adopted by the modification, whose output gain
// then moved to -7, the change checked.
struct ChangedClipScene
{
    ChangedClipScene()
    {
        const auto sourceRef = host.createSource ("Source", 48000, 48000.0, 2, "source");
        modificationRef = host.createModification (sourceRef, "edit");
        const auto trackRef = host.createTrack ("Track");
        clipRef = host.createClip (modificationRef, trackRef, "first", 0.0, 0.25);

        auto& clip = *AraTestHost::target<LoudnessARAPlaybackRegion> (clipRef);
        clip.markARATargetStarted();
        clip.handleUpdateNowIfNeeded();
        processor.markARATargetStateChanged (&clip);
        clip.getLoudness().setFloatCompared (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, nullptr, -7.0f);
        clip.handleUpdateNowIfNeeded();
    }

    LoudnessARAAudioModification& modification() { return *AraTestHost::target<LoudnessARAAudioModification> (modificationRef); }

    AraTestHost host;
    LoudnessAudioProcessor processor { "ZELTest" };
    ARA::ARAAudioModificationRef modificationRef {};
    ARA::ARAPlaybackRegionRef clipRef {};
};
} // namespace

TEST (LoudnessARASharedClipStates, ACloneStartsFromTheSettingsTheModificationsClipsPlay)
{
    ChangedClipScene scene;
    ASSERT_NE (gainIn (scene.modification().getPersistentState().currentParameters), -7.0f) << "adopted before the change";

    ARA::ARAAudioModificationRef cloneRef {};
    const ARA::ARAAudioModificationProperties properties { sizeof (properties), nullptr, "clone" };
    scene.host.edit ([&] { cloneRef = scene.host.getHost().cloneAudioModification (scene.modificationRef, nullptr, &properties); });
    scene.host.adoptModification (cloneRef);
    auto* clone = AraTestHost::target<LoudnessARAAudioModification> (cloneRef);
    ASSERT_NE (clone, nullptr);

    const auto stored = clone->getPersistentState();
    ASSERT_TRUE (stored.currentParameters.isValid());
    EXPECT_FLOAT_EQ (gainIn (stored.currentParameters), -7.0f);
    EXPECT_EQ (stored.stage, ARA_TARGET_STAGE_STARTED);
}

TEST (LoudnessARASharedClipStates, TheArchiveRecordHoldsTheChangeTheClipsTookOver)
{
    ChangedClipScene scene;
    const auto entry = scene.modification().getArchiveEntry();
    ASSERT_TRUE (entry.states.current.isValid());
    EXPECT_FLOAT_EQ (gainIn (entry.states.current), -7.0f);
}
