// A target's stage and stored parameter states: what Freeze, later edits and a failed load make
// of them, what the processor's mark refreshes and tells the host, and how two clips of one
// modification follow each other's settings.
#include "AraTestHost.h"
#include "AraTestLoading.h"

#include "ara/ARAParameterStatesMatch.h"
#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace
{
// Reads the live value from the target's own engine, so a committed tree that differs from the
// live settings does not show here. The same value is stored in parameter trees as "outputGainV2".
float gainOf (LoudnessARATarget& target)
{
    return target.getLoudness().getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2);
}

// Changes the live engine and leaves the committed tree alone. A pending commit shows at once,
// while the effects that travel by async update, such as the time of the last state change, are
// checked after handleUpdateNowIfNeeded.
void setGain (LoudnessARATarget& target, float gain)
{
    target.getLoudness().setFloatCompared (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, nullptr, gain);
}

// Flips the flag instead of setting it, so the value differs from the committed one whatever the
// default is.
void toggleDark (LoudnessARATarget& target)
{
    auto& engine = target.getLoudness();
    engine.setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, ! engine.getBool (PLUGIN_PARAM_BOOL_PREFER_DARK), false);
}

// One source, its modification and a track with two clips of it.
struct StageScene
{
    // Builds from the source upwards, because each create call takes the refs made before it. The
    // scene neither grants samples access nor prepares a renderer, so a test that needs loaded
    // samples or a load sets that up itself.
    StageScene()
    {
        sourceRef = host.createSource ("Source", 48000, 48000.0, 2, "source");
        modificationRef = host.createModification (sourceRef, "edit");
        trackRef = host.createTrack ("Track");
        clipRefs = { host.createClip (modificationRef, trackRef, "first", 0.0, 0.25),
                     host.createClip (modificationRef, trackRef, "second", 0.5, 0.25) };
    }

    LoudnessARAAudioSource& source() { return *AraTestHost::target<LoudnessARAAudioSource> (sourceRef); }
    LoudnessARAAudioModification& modification()
    {
        return *AraTestHost::target<LoudnessARAAudioModification> (modificationRef);
    }
    // The index is 0 or 1, in the order the constructor made the clips, and is not checked.
    LoudnessARAPlaybackRegion& clip (int i) { return *AraTestHost::target<LoudnessARAPlaybackRegion> (clipRefs[i]); }

    AraTestHost host;
    ARA::ARAAudioSourceRef sourceRef {};
    ARA::ARAAudioModificationRef modificationRef {};
    ARA::ARARegionSequenceRef trackRef {};
    std::vector<ARA::ARAPlaybackRegionRef> clipRefs;
};

// A bare target whose readiness and dependencies a test sets.
class ChainTarget : public LoudnessARATarget
{
public:
    // Called here, while the two members still exist and virtual calls still reach this class. By
    // the time the base destructor runs, the overrides below are no longer in effect.
    ~ChainTarget() override { prepareForDestruction(); }

    bool isReady() const override { return ready; }
    // Lists direct dependencies as plain pointers that the target does not own, so each listed
    // target has to outlive its use here.
    std::vector<LoudnessARATarget*> getDependencies() const override { return dependencies; }

    // Sets the tree and the stage together through a snapshot, which keeps the current parameters
    // and works in both directions. The committed tree equals the live one; an invalid tree with
    // stage NONE takes the commit back.
    void setCommitted (bool committed)
    {
        auto states = snapshotParameterStates();
        states.committed = committed ? makeParameterTree() : juce::ValueTree();
        states.stage = committed ? ARA_TARGET_STAGE_COMMITTED : ARA_TARGET_STAGE_NONE;
        applyParameterStates (states);
    }

    bool ready = true;
    std::vector<LoudnessARATarget*> dependencies;
};

// Keeps the details of each change the processor announces, in order, so a test can count
// announcements and look at their flags.
struct HostDisplayChanges : juce::AudioProcessorListener
{
    // Pure virtual in JUCE, so it needs a body; parameter moves are not recorded.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { changes.push_back (details); }
    std::vector<ChangeDetails> changes;
};
} // namespace

// Runs each action on a fresh source with loaded samples, then compares the stage, the pending
// flag, the frozen display and the snapshot with the row's expectations.
TEST (LoudnessARATargetStage, FreezeLaterEditsAndWhatTheSnapshotHolds)
{
    struct Case
    {
        const char* name;
        std::function<void (LoudnessARATarget&)> act;
        ARATargetStage stage;
        bool commitPending;
        bool shownFrozen;
        // Whether the snapshot carries a separate committed tree. In this table that holds for one
        // row, where the live settings differ from the frozen ones; when both agree, the current
        // tree says it all.
        bool snapshotCommitted;
    };

    const Case cases[] = {
        { "a fresh target", [] (LoudnessARATarget&) {}, ARA_TARGET_STAGE_NONE, true, false, false },
        { "started", [] (LoudnessARATarget& t) { t.markARATargetStarted(); }, ARA_TARGET_STAGE_STARTED, true, false, false },
        { "frozen", [] (LoudnessARATarget& t) { t.commitParameters(); }, ARA_TARGET_STAGE_COMMITTED, false, true, false },
        { "frozen, then a display setting changed",
          [] (LoudnessARATarget& t)
          {
              // The dark preference does not count as a change to commit: the commit stays not
              // pending, while a changed gain in the next case makes it pending.
              t.commitParameters();
              toggleDark (t);
          },
          ARA_TARGET_STAGE_COMMITTED, false, true, false },
        { "frozen, then a setting changed",
          [] (LoudnessARATarget& t)
          {
              t.commitParameters();
              setGain (t, -4.0f);
          },
          ARA_TARGET_STAGE_COMMITTED, true, false, true },
        { "frozen, changed and changed back",
          [] (LoudnessARATarget& t)
          {
              // Read before the freeze, so that the very same value can be put back after the edit
              // to -4.
              const float gain = gainOf (t);
              t.commitParameters();
              setGain (t, -4.0f);
              setGain (t, gain);
          },
          // Pending until the next Freeze, yet shown frozen while its result is not loaded.
          ARA_TARGET_STAGE_COMMITTED, true, true, false },
        { "frozen again after a change",
          [] (LoudnessARATarget& t)
          {
              t.commitParameters();
              setGain (t, -4.0f);
              // The second freeze takes -4 as the committed value. Live and committed settings
              // agree again, so nothing is pending and the snapshot needs no second tree.
              t.commitParameters();
          },
          ARA_TARGET_STAGE_COMMITTED, false, true, false },
        { "the frozen state cleared",
          [] (LoudnessARATarget& t)
          {
              // Clearing leads to stage NONE, not back to STARTED, so the target no longer counts
              // as started either.
              t.commitParameters();
              t.clearCommittedState();
          },
          ARA_TARGET_STAGE_NONE, true, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new scene for each row, since the actions leave their stage and settings behind in the
        // target.
        StageScene scene;
        auto& target = scene.source();
        // A target with loaded samples, as after its load.
        target.getAudioFile().samples.setSize (2, 512);
        target.getAudioFile().publishSampleCount();
        target.getAudioFile().markLoaded();

        c.act (target);
        EXPECT_EQ (target.getARATargetStage(), c.stage);
        EXPECT_EQ (target.isCommitPending(), c.commitPending);
        EXPECT_EQ (target.isShownFrozen(), c.shownFrozen);
        // The engine is not optimised in these rows, so being started follows from the stage
        // alone; the block after the loop covers the other way.
        EXPECT_EQ (target.isARATargetStarted(), c.stage != ARA_TARGET_STAGE_NONE);

        const auto snapshot = target.snapshotParameterStates();
        EXPECT_EQ (snapshot.stage, c.stage);
        // The current tree follows the live parameters at each stage, also when they have moved
        // away from the frozen ones.
        EXPECT_TRUE (parameterStatesMatch (snapshot.current, target.makeParameterTree()));
        EXPECT_EQ (snapshot.committed.isValid(), c.snapshotCommitted);
    }

    // Started also by an optimised engine alone.
    StageScene scene;
    // Touches the engine and not the target's stage, which stays NONE. Started and stage are
    // therefore two questions, and one cannot stand in for the other.
    scene.source().getLoudness().setOptimizationState (5);
    EXPECT_TRUE (scene.source().isARATargetStarted());
    EXPECT_EQ (scene.source().getARATargetStage(), ARA_TARGET_STAGE_NONE);
}

TEST (LoudnessARATargetStage, ACommittedTargetWhoseLoadFailsFallsBackToItsLiveParameters)
{
    for (const bool source : { true, false })
    {
        SCOPED_TRACE (source ? "audio source" : "audio modification");
        StageScene scene;
        // The cast gives both branches the common base type; without it the conditional would have
        // two unrelated class types and not compile.
        LoudnessARATarget& target = source ? static_cast<LoudnessARATarget&> (scene.source()) : scene.modification();
        target.commitParameters();
        setGain (target, -6.0f);

        {
            // The inner block gives the lock back before the wait below, since a load's thread
            // takes the loading lock itself.
            auto lock = target.tryLockLoadingResources();
            ASSERT_TRUE (lock.owns());
            // The callback's false is the load's failure. The commit is then dropped, and the edit
            // to -6 made after it survives as the live setting.
            target.startLoadingThread (lock, nullptr, {}, [] { return false; });
        }
        ASSERT_TRUE (waitWhileLoading (target));

        EXPECT_EQ (target.getARATargetStage(), ARA_TARGET_STAGE_NONE);
        EXPECT_FALSE (target.snapshotParameterStates().committed.isValid());
        EXPECT_FLOAT_EQ (gainOf (target), -6.0f);
    }
}

TEST (LoudnessARATargetStage, AppliedStatesBecomeTheBaselineAndTheStage)
{
    StageScene scene;
    auto& target = scene.source();

    auto states = target.snapshotParameterStates();
    // Only the current tree gets -3. The committed tree on the next line is made from the target
    // before anything is applied, so it still holds the old gain and the two differ.
    states.current.setProperty ("outputGainV2", -3.0, nullptr);
    states.committed = target.makeParameterTree();
    states.stage = ARA_TARGET_STAGE_COMMITTED;
    target.applyParameterStates (states);

    EXPECT_FLOAT_EQ (gainOf (target), -3.0f);
    EXPECT_EQ (target.getARATargetStage(), ARA_TARGET_STAGE_COMMITTED);
    // The committed tree is not the live one, so the commit is pending.
    EXPECT_TRUE (target.hasUncommittedChanges());
    EXPECT_TRUE (target.snapshotParameterStates().committed.isValid());

    // What was applied is the baseline: the check finds no change, so the host hears of none.
    const auto before = target.getLastStateChange();
    // Runs an update that is pending at once, on this thread, instead of waiting for the message
    // loop; with none pending it does nothing.
    target.handleUpdateNowIfNeeded();
    EXPECT_EQ (target.getLastStateChange(), before);

    // -8 differs from the applied baseline of -3, so this time the check finds a change and the
    // time of the last state change moves on.
    setGain (target, -8.0f);
    target.handleUpdateNowIfNeeded();
    EXPECT_GT (target.getLastStateChange(), before);
}

// The clip's own readiness is required in any case, while a target below it has to be ready only
// if it is committed. In the first row neither the source nor the edit is ready, yet the result is
// true because neither is committed.
TEST (LoudnessARATargetStage, ATaskWaitsForEveryCommittedTargetBelowItToHoldItsResult)
{
    // A clip builds on its edit, the edit on its source.
    ChainTarget source, modification, clip;
    // The clip does not list the source itself. The row with a frozen source without a result is
    // false only because the walk passes through the uncommitted edit to reach it.
    modification.dependencies = { &source };
    clip.dependencies = { &modification };

    struct Case
    {
        const char* what;
        bool sourceCommitted, sourceReady, modificationCommitted, modificationReady, clipReady, expected;
    };
    const Case cases[] = {
        { "nothing committed, nothing loaded", false, false, false, false, true, true },
        { "the frozen source holds its result", true, true, false, true, true, true },
        { "the frozen source has no result loaded", true, false, false, true, true, false },
        { "the frozen edit has no result loaded", false, true, true, false, true, false },
        { "the clip itself is not ready", false, true, false, true, false, false },
    };

    for (const auto& c : cases)
    {
        // The three targets are shared by all rows, so each row sets every flag again, and a false
        // here removes the commit of the row before.
        source.setCommitted (c.sourceCommitted);
        modification.setCommitted (c.modificationCommitted);
        source.ready = c.sourceReady;
        modification.ready = c.modificationReady;
        clip.ready = c.clipReady;
        EXPECT_EQ (clip.collectDependencies(), c.expected) << c.what;
    }
}

// A bare target's engine has the declared ranges a processor's engine has, so an archived state
// with values beyond them is clamped on the way in.
TEST (LoudnessARATargetStage, AppliedStatesBeyondTheDeclaredRangesAreClampedIntoThem)
{
    LoudnessARATarget target;
    auto& engine = target.getLoudness();
    float floatMin = 0.0f, floatMax = 0.0f, step = 0.0f;
    int intMin = 0, intMax = 0;
    // The limits come from the engine, so the expectations follow the declared ranges. The step is
    // read because the call returns it, and is not used.
    ASSERT_TRUE (engine.getFloatRange (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, floatMin, floatMax, step));
    ASSERT_TRUE (engine.getIntRange (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, intMin, intMax));

    auto tree = target.makeParameterTree();
    // One value lies above its range and the next below its own, so both ends are covered. Landing
    // exactly on floatMax and intMin shows that the values were clamped, not ignored.
    tree.setProperty ("blockSize", 2e9, nullptr);
    tree.setProperty ("lookaheadModeV2", intMin - 1000, nullptr);
    target.applyParameterStates ({ tree, {}, ARA_TARGET_STAGE_NONE });

    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), floatMax);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2), intMin);
}

TEST (LoudnessARATargetStage, TheProcessorsMarkRefreshesWhatTheArchiveWritesAndTellsTheHost)
{
    StageScene scene;
    LoudnessAudioProcessor processor ("ZELTest");
    HostDisplayChanges listener;
    processor.addListener (&listener);

    // A modification needs no refresh: its stored state stays as it was.
    scene.modification().commitParameters();
    processor.markARATargetStateChanged (&scene.modification());
    // Stops the test here if the count is wrong, because the lines below index the first entry.
    ASSERT_EQ (listener.changes.size(), 1u);
    EXPECT_TRUE (listener.changes[0].nonParameterStateChanged);
    EXPECT_FALSE (listener.changes[0].latencyChanged);
    EXPECT_FALSE (listener.changes[0].parameterInfoChanged);
    EXPECT_FALSE (listener.changes[0].programChanged);
    // The commit changed the modification's live stage, while its stored state is a separate
    // record that the mark leaves alone.
    EXPECT_EQ (scene.modification().getPersistentState().stage, ARA_TARGET_STAGE_NONE);
    EXPECT_FALSE (scene.modification().hasPersistentResult());

    // A frozen clip's settings become the modification's stored state and reach the other clip.
    auto& first = scene.clip (0);
    setGain (first, -5.0f);
    first.commitParameters();
    // The work is done within the call: the stored record, the modification's live settings and
    // the second clip are all checked below without running an update.
    processor.markARATargetStateChanged (&first);
    EXPECT_EQ (listener.changes.size(), 2u);

    const auto stored = scene.modification().getPersistentState();
    EXPECT_EQ (stored.stage, ARA_TARGET_STAGE_COMMITTED);
    EXPECT_FLOAT_EQ (static_cast<float> (stored.currentParameters.getProperty ("outputGainV2")), -5.0f);
    EXPECT_TRUE (stored.analysis.isEmpty()) << "the clip's engine was never optimised";
    EXPECT_TRUE (scene.modification().hasPersistentResult());
    EXPECT_EQ (scene.modification().getARATargetStage(), ARA_TARGET_STAGE_COMMITTED);
    EXPECT_FLOAT_EQ (gainOf (scene.modification()), -5.0f);
    EXPECT_EQ (scene.clip (1).getARATargetStage(), ARA_TARGET_STAGE_COMMITTED);
    EXPECT_FLOAT_EQ (gainOf (scene.clip (1)), -5.0f);

    // A null target is accepted and announces nothing, so the count stays at two.
    processor.markARATargetStateChanged (nullptr);
    EXPECT_EQ (listener.changes.size(), 2u);
    // The listener is declared after the processor and so destroyed before it; removing it keeps
    // the processor from holding a dangling pointer.
    processor.removeListener (&listener);
}

TEST (LoudnessARATargetStage, TwoClipsOfOneModificationFollowEachOthersSettings)
{
    for (const bool secondBusy : { false, true })
    {
        SCOPED_TRACE (secondBusy ? "the second clip runs a task meanwhile" : "both clips idle");
        StageScene scene;
        auto& first = scene.clip (0);
        auto& second = scene.clip (1);
        const float untouched = gainOf (second);

        // Started and updated ahead of the gain change, so that the change below is the one thing
        // left for the second clip to follow.
        first.markARATargetStarted();
        first.handleUpdateNowIfNeeded();

        {
            // Held by pointer so that the task exists only in the busy run; it ends with this
            // block.
            std::unique_ptr<LoudnessARATarget::ScopedTask> task;
            if (secondBusy)
                task = std::make_unique<LoudnessARATarget::ScopedTask> (second);

            setGain (first, -7.0f);
            first.handleUpdateNowIfNeeded();
            // The first clip's update passes the new gain on. An idle second clip has -7 by now,
            // while a busy one keeps its old gain until its task is over.
            second.handleUpdateNowIfNeeded();
            EXPECT_FLOAT_EQ (gainOf (second), secondBusy ? untouched : -7.0f);
        }

        // The adoption deferred during the task runs with the update that collects the task.
        second.triggerAsyncUpdate();
        // This would do nothing without a pending update, which is why one is triggered just
        // before.
        second.handleUpdateNowIfNeeded();
        EXPECT_FLOAT_EQ (gainOf (second), -7.0f);
        // Live settings only: the stage stays.
        EXPECT_EQ (second.getARATargetStage(), ARA_TARGET_STAGE_NONE);
        EXPECT_EQ (first.getARATargetStage(), ARA_TARGET_STAGE_STARTED);

        // Nothing of either clip is started by the source: the clip plays its own settings.
        EXPECT_EQ (first.getPlayingARATargetMode(), ARA_TARGET_MODE_PLAYBACK_REGION);
        // The second clip took over the gain but was not started, so it has no playing target of
        // its own; the COUNT value stands for none.
        EXPECT_EQ (second.getPlayingARATargetMode(), ARA_TARGET_MODE_COUNT);
    }
}

TEST (LoudnessARATargetStage, AClipPlaysTheResultOfTheLowestLevelWithSettingsOfItsOwn)
{
    struct Case
    {
        const char* name;
        std::function<void (StageScene&)> prepare;
        int mode;
    };

    const Case cases[] = {
        { "nothing started", [] (StageScene&) {}, ARA_TARGET_MODE_COUNT },
        { "the source started", [] (StageScene& s) { s.source().markARATargetStarted(); }, ARA_TARGET_MODE_AUDIO_SOURCE },
        { "the clip started over a started source",
          [] (StageScene& s)
          {
              // Both levels are started and the clip's own settings win over the source's.
              s.source().markARATargetStarted();
              s.clip (0).markARATargetStarted();
          },
          ARA_TARGET_MODE_PLAYBACK_REGION },
        { "the modification holds a result",
          [] (StageScene& s)
          {
              // The clip itself is untouched here. A stored result in its modification is enough
              // for it to play as a playback region, since the modification's record is where a
              // clip's settings are kept.
              LoudnessARAAudioModification::PersistentState record;
              record.stage = ARA_TARGET_STAGE_COMMITTED;
              s.modification().setPersistentState (record);
          },
          ARA_TARGET_MODE_PLAYBACK_REGION },
        { "the track keeps a stored state of its own",
          [] (StageScene& s)
          {
              auto& track = *AraTestHost::target<LoudnessARARegionSequence> (s.trackRef);
              track.markARATargetStarted();
              // Captured while the track is started and before its live stage is cleared. What
              // remains is the stored state, and it outranks the clip started afterwards.
              track.captureState();
              track.clearCommittedState();
              s.clip (0).markARATargetStarted();
          },
          ARA_TARGET_MODE_REGION_SEQUENCE },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StageScene scene;
        c.prepare (scene);
        EXPECT_EQ (scene.clip (0).getPlayingARATargetMode(), c.mode);
    }
}
