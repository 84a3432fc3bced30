// What a modification hands on of its clips' shared settings: a clip's change that the other clips
// took over is what a clone of the modification starts from and what its archive record holds; a
// clone of a frozen modification plays and stores the frozen settings; the parameter state a
// modification stands for.
#include "AraTaskHost.h"
#include "AraTestHost.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
float gainIn (const juce::ValueTree& parameters)
{
    return static_cast<float> (parameters.getProperty ("outputGainV2"));
}

const juce::Identifier targetMinID (floatParameterId (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS));

float targetMinIn (const juce::ValueTree& parameters)
{
    return static_cast<float> (parameters.getProperty (targetMinID));
}

ARA::ARAAudioModificationRef cloneOf (AraTestHost& host, ARA::ARAAudioModificationRef original)
{
    ARA::ARAAudioModificationRef cloneRef {};
    const ARA::ARAAudioModificationProperties properties { sizeof (properties), nullptr, "clone" };
    host.edit ([&] { cloneRef = host.getHost().cloneAudioModification (original, nullptr, &properties); });
    host.adoptModification (cloneRef);
    return cloneRef;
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

    auto* clone = AraTestHost::target<LoudnessARAAudioModification> (cloneOf (scene.host, scene.modificationRef));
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

// The clip's Freeze at a target minimum of -33 gives the modification its frozen state; the
// processor that later plays the clone stays at its own -30.
TEST (LoudnessARASharedClipStates, ACloneOfAFrozenModificationPlaysAndStoresTheFrozenSettings)
{
    AraTaskHost h;
    ASSERT_TRUE (h.prepare (*h.clip));
    ASSERT_TRUE (h.processor.dispatchARATargetTask (h.clip, ARA_TARGET_TASK_ANALYZE));
    h.clip->getLoudness().setFloatCompared (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, nullptr, -33.0f);
    ASSERT_TRUE (h.processor.dispatchARATargetTask (h.clip, ARA_TARGET_TASK_OPTIMIZE));
    ASSERT_TRUE (h.processor.dispatchARATargetTask (h.clip, ARA_TARGET_TASK_COMMIT));
    const auto frozen = h.modification->getPersistentState();
    ASSERT_EQ (frozen.stage, ARA_TARGET_STAGE_COMMITTED);
    ASSERT_FLOAT_EQ (targetMinIn (frozen.currentParameters), -33.0f);
    ASSERT_NE (h.processor.getLoudness()->getFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS), -33.0f);

    auto* clone = AraTestHost::target<LoudnessARAAudioModification> (cloneOf (h.host, h.modificationRef));
    ASSERT_NE (clone, nullptr);
    EXPECT_FLOAT_EQ (clone->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS), -33.0f) << "before its load";
    EXPECT_EQ (clone->getARATargetStage(), ARA_TARGET_STAGE_COMMITTED);

    ASSERT_TRUE (h.prepare (*clone));
    ASSERT_TRUE (clone->isReady());
    EXPECT_FLOAT_EQ (clone->getLoudness().getFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS), -33.0f) << "after its load";
    EXPECT_EQ (clone->getARATargetStage(), ARA_TARGET_STAGE_COMMITTED);
    EXPECT_FALSE (clone->hasUncommittedChanges());
    EXPECT_FLOAT_EQ (targetMinIn (clone->getArchiveEntry().states.current), -33.0f) << "what the next store writes";
    EXPECT_FLOAT_EQ (targetMinIn (clone->createPersistentParameterState()), -33.0f);
}

// The state a modification stands for: its stored tree (a copy), else its source's, which is the
// source's committed tree while the source is frozen and its live parameters otherwise.
TEST (LoudnessARASharedClipStates, AModificationStandsForItsStoredStateElseItsSources)
{
    AraTaskHost h;
    auto& source = *h.source;
    auto& modification = *h.modification;
    ASSERT_FALSE (modification.getPersistentState().currentParameters.isValid());

    source.getLoudness().setFloatCompared (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, nullptr, -35.0f);
    EXPECT_FLOAT_EQ (targetMinIn (modification.createPersistentParameterState()), -35.0f) << "the source's live parameters";

    source.commitParameters();
    source.getLoudness().setFloatCompared (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, nullptr, -36.0f);
    EXPECT_FLOAT_EQ (targetMinIn (source.createPersistentParameterState()), -35.0f) << "a frozen source: its committed tree";
    EXPECT_FLOAT_EQ (targetMinIn (modification.createPersistentParameterState()), -35.0f);

    LoudnessARAAudioModification::PersistentState record;
    record.currentParameters = source.makeParameterTree();
    record.currentParameters.setProperty (targetMinID, -40.0, nullptr);
    modification.setPersistentState (record);
    auto state = modification.createPersistentParameterState();
    EXPECT_FLOAT_EQ (targetMinIn (state), -40.0f) << "its stored tree";
    state.setProperty (targetMinID, -50.0, nullptr);
    EXPECT_FLOAT_EQ (targetMinIn (modification.getPersistentState().currentParameters), -40.0f)
        << "a change of the copy leaves the stored tree";
}
