// The loads of the levels above the audio source, on the in-process host whose readers serve a
// ramp: a modification loads its stored committed result over the whole source and keeps only
// the render; a clip nobody started, or one outside its source, never loads, and one that plays
// the committed state takes the modification's analysis without reading; a track loads its
// stored state only while the stored layout fits its clips, and a stopped frozen track does not
// load its frozen record again; a modification takes over a frozen clip's loaded result instead
// of loading again; and an archived source analysis survives the host's first content update
// after the restore.
#include "AraTestHost.h"
#include "AraTestLoading.h"
#include "AraTestNames.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
// One rate serves the host's source, the processor and the renderers, so a sample count in a test
// means the same on every side, and 48000 samples are one second.
constexpr double rate = 48000.0;

// The host places clips in seconds while the tests count in samples: 12000 samples become 0.25 s.
// The division is in double, so no fraction is lost.
double seconds (int samples) { return samples / rate; }

// One two-channel source of 48000 samples with one modification and one empty track; each test
// adds the clips it needs. The three target pointers are borrowed from the host's model and are
// valid until the destructor closes the controller.
struct LevelFixture
{
    LevelFixture()
    {
        processor.setRateAndBufferSizeDetails (rate, 512);
        sourceRef = host.createSource ("ramp", 48000, rate, 2);
        // Under ARA a plug-in may read a source's samples once the host has enabled access, so
        // this comes before any target is prepared.
        host.enableAccess (sourceRef, true);
        modificationRef = host.createModification (sourceRef);
        trackRef = host.createTrack ("track");
        source = AraTestHost::target<LoudnessARAAudioSource> (sourceRef);
        modification = AraTestHost::target<LoudnessARAAudioModification> (modificationRef);
        track = AraTestHost::target<LoudnessARARegionSequence> (trackRef);
    }

    // The body runs before any member is destroyed, so the controller closes while the host and
    // the processor the targets were prepared with still exist.
    ~LevelFixture() { host.destroyController(); }

    // Takes samples and passes sourceLength as both the source and the playback duration, so the
    // clip is not stretched: its sample i is source sample sourceStart + i.
    LoudnessARAPlaybackRegion* clip (int sourceStart, int sourceLength, int playbackStart)
    {
        const auto ref = host.createPlacedClip (modificationRef, trackRef, "clip", seconds (sourceStart),
                                                seconds (sourceLength), seconds (playbackStart), seconds (sourceLength));
        return AraTestHost::target<LoudnessARAPlaybackRegion> (ref);
    }

    // Starts whatever load the target's state asks for and waits for it. True means the wait ended
    // well, not that something was loaded: the tests of targets that must stay closed assert it
    // too, then look at the file state.
    bool prepare (LoudnessARATarget& target)
    {
        target.prepareRenderer (&processor, nullptr, rate);
        return waitWhileLoading (target);
    }

    // A stored record of the modification in stage, over the whole source.
    void storeModificationState (ARATargetStage stage)
    {
        // The record's range is left at its defaults, whose equal ends stand for the whole source.
        // Storing the record does not replace applyStoredState, which the tests of a committed
        // state call next.
        LoudnessARAAudioModification::PersistentState record;
        record.currentParameters = modification->makeParameterTree();
        record.stage = stage;
        modification->setPersistentState (record);
    }

    // Declared before the host, so it is destroyed after it.
    LoudnessAudioProcessor processor { "ZELTest" };
    AraTestHost host;
    ARA::ARAAudioSourceRef sourceRef {};
    ARA::ARAAudioModificationRef modificationRef {};
    ARA::ARARegionSequenceRef trackRef {};
    LoudnessARAAudioSource* source = nullptr;
    LoudnessARAAudioModification* modification = nullptr;
    LoudnessARARegionSequence* track = nullptr;
};
} // namespace

TEST (LoudnessARALevelLoading, ACommittedModificationLoadsTheWholeSourceAndKeepsOnlyItsRender)
{
    LevelFixture fixture;
    fixture.storeModificationState (ARA_TARGET_STAGE_COMMITTED);
    fixture.modification->applyStoredState();

    ASSERT_TRUE (fixture.prepare (*fixture.modification));

    ASSERT_TRUE (fixture.modification->isReady());
    auto& file = fixture.modification->getAudioFile();
    EXPECT_EQ (file.lengthInSamples, 48000) << "equal ends of the stored range mean the whole source";
    EXPECT_EQ (file.samples.getNumSamples(), 0) << "the source samples go once the render holds the result";
    // A lower bound, since the render may be longer than the source but must cover all of it.
    EXPECT_GE (file.renderedSamples.getNumSamples(), 48000);
    EXPECT_TRUE (fixture.modification->isCommitCurrent());
    // Exactly one on a fresh fixture, so a load that counted its result twice would fail here.
    EXPECT_EQ (fixture.modification->getResultGeneration(), 1);
    EXPECT_GT (fixture.modification->getPersistentAnalysisStateSize(), 0u);
}

TEST (LoudnessARALevelLoading, AModificationWithoutAStoredResultDoesNotLoad)
{
    LevelFixture fixture;
    // The record does carry parameters; the stage alone says that there is no result to load.
    fixture.storeModificationState (ARA_TARGET_STAGE_NONE);

    ASSERT_TRUE (fixture.prepare (*fixture.modification));

    EXPECT_FALSE (fixture.modification->isReady());
    EXPECT_EQ (fixture.modification->getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED);
}

struct ClipSpan
{
    const char* what;
    int sourceStart;
    int sourceLength;
    // The expected outcome, which the test compares with the file state and with the engine's
    // analysis.
    bool loads;
};

class LoudnessARAClipLoading : public testing::TestWithParam<ClipSpan>
{
};

// The source has 48000 samples. A span from 12000 of length 24000 ends at 36000 and fits; one from
// -4800 starts too early; one from 40000 of length 9600 ends at 49600, 1600 samples too late.
TEST_P (LoudnessARAClipLoading, LoadsOnlyASpanInsideItsSource)
{
    const auto& c = GetParam();
    LevelFixture fixture;
    auto* clip = fixture.clip (c.sourceStart, c.sourceLength, 0);
    // An unstarted clip loads nothing whatever its span, so without this the two refused spans
    // would pass for the wrong reason.
    clip->markARATargetStarted();

    ASSERT_TRUE (fixture.prepare (*clip));

    EXPECT_EQ (clip->getAudioFile().getState() != AUDIO_FILE_STATE_CLOSED, c.loads);
    EXPECT_EQ (clip->getLoudness().isOptimized(), c.loads);
    if (c.loads)
    {
        EXPECT_EQ (clip->getAudioFile().lengthInSamples, c.sourceLength);
        // The buffer begins at the clip's start, not the source's: its sample 0 is source sample
        // 12000 in the case that loads.
        EXPECT_EQ (clip->getAudioFile().samples.getSample (0, 0), AraTestHost::rampSample (0, c.sourceStart));
    }
}

INSTANTIATE_TEST_SUITE_P (Spans, LoudnessARAClipLoading,
                          testing::Values (ClipSpan { "inside the source", 12000, 24000, true },
                                           ClipSpan { "starting before the source", -4800, 9600, false },
                                           ClipSpan { "ending beyond the source", 40000, 9600, false }),
                          NameFromDescription());

// Whether a clip loads: a clip that was never started, or was stopped again, plays its source and
// loads nothing, so its engine holds no channels; a started one, or one whose modification took
// its started state, loads and analyses its span.
struct ClipStart
{
    const char* what;
    // Runs on the fresh clip before the test's own prepare and brings it into the state that what
    // describes.
    void (*before) (LevelFixture&, LoudnessARAPlaybackRegion&);
    bool started;
};

class LoudnessARAClipStartLoading : public testing::TestWithParam<ClipStart>
{
};

TEST_P (LoudnessARAClipStartLoading, OnlyAStartedClipLoads)
{
    const auto& c = GetParam();
    LevelFixture fixture;
    auto* clip = fixture.clip (0, 24000, 0);
    c.before (fixture, *clip);

    ASSERT_TRUE (fixture.prepare (*clip));

    auto& file = clip->getAudioFile();
    EXPECT_EQ (clip->isARATargetStarted(), c.started);
    EXPECT_EQ (file.getState() == AUDIO_FILE_STATE_LOADED, c.started);
    EXPECT_EQ (clip->getLoudness().isOptimized(), c.started);
    EXPECT_EQ (clip->getLoudness().getSrcChannelCount() > 0, c.started) << "an unstarted clip holds no engine";
    if (c.started)
    {
        EXPECT_EQ (file.samples.getSample (1, 100), AraTestHost::rampSample (1, 100));
    }
}

// An ASSERT that fails inside one of these lambdas leaves the lambda alone; the test body then
// goes on, with the failure already recorded.
INSTANTIATE_TEST_SUITE_P (
    Starts, LoudnessARAClipStartLoading,
    testing::Values (ClipStart { "never started", [] (LevelFixture&, LoudnessARAPlaybackRegion&) {}, false },
                     ClipStart { "started", [] (LevelFixture&, LoudnessARAPlaybackRegion& clip) { clip.markARATargetStarted(); }, true },
                     ClipStart { "whose modification took its started state",
                                 [] (LevelFixture& fixture, LoudnessARAPlaybackRegion& clip)
                                 {
                                     clip.markARATargetStarted();
                                     ASSERT_TRUE (fixture.prepare (clip));
                                     clip.clearCommittedState();
                                     fixture.modification->adoptRegionState (clip);
                                     ASSERT_TRUE (fixture.modification->hasPersistentResult());
                                     // Drops what the clip loaded during the setup, so the loaded
                                     // file the test finds comes from its own prepare.
                                     clip.unloadTarget();
                                 },
                                 true },
                     ClipStart { "stopped after a start",
                                 [] (LevelFixture& fixture, LoudnessARAPlaybackRegion& clip)
                                 {
                                     clip.markARATargetStarted();
                                     ASSERT_TRUE (fixture.prepare (clip));
                                     ASSERT_TRUE (clip.getLoudness().isOptimized());
                                     // By now the modification holds the clip's state as well, so
                                     // the stop below has to clear the result there too, not just
                                     // on the clip.
                                     fixture.modification->adoptRegionState (clip);
                                     ASSERT_TRUE (fixture.modification->hasPersistentResult());
                                     fixture.processor.applySettingsToARATarget (&clip);
                                     ASSERT_FALSE (fixture.modification->hasPersistentResult());
                                 },
                                 false }),
    NameFromDescription());

TEST (LoudnessARALevelLoading, ATrackLoadsItsStoredStateOnlyWhileTheStoredLayoutFits)
{
    for (const bool layoutFits : { true, false })
    {
        LevelFixture fixture;
        fixture.clip (0, 24000, 0);
        fixture.clip (0, 24000, 12000);
        fixture.track->markARATargetStarted();
        // Records the layout as it stands, so it follows the placing of both clips.
        fixture.track->captureState();
        ASSERT_TRUE (fixture.track->hasPersistentResult());

        if (! layoutFits)
        {
            auto record = fixture.track->getStoredRecord();
            // Moves the first clip's recorded start by one second while the clips stay where they
            // are, so the record no longer describes the track.
            record.layout.entries[0].startInPlaybackTime += 1.0;
            fixture.track->setStoredRecord (record);
        }

        ASSERT_TRUE (fixture.prepare (*fixture.track));

        auto& file = fixture.track->getAudioFile();
        EXPECT_EQ (fixture.track->isReady(), layoutFits);
        EXPECT_EQ (file.getState() != AUDIO_FILE_STATE_CLOSED, layoutFits);
        if (layoutFits)
        {
            // The clips play at 0 to 24000 and 12000 to 36000, so the mix is 36000 samples long
            // and they overlap from 12000 to 24000.
            EXPECT_EQ (file.lengthInSamples, 36000);
            ASSERT_EQ (file.parts.segments.size(), 1u) << "the overlap";
            // At track sample 12000 the first clip is at its source sample 12000 and the second,
            // starting there, at its source sample 0; the mix is their sum.
            EXPECT_EQ (file.samples.getSample (0, 12000), AraTestHost::rampSample (0, 12000) + AraTestHost::rampSample (0, 0))
                << "both clips mixed";
            EXPECT_FALSE (fixture.track->getStoredRecord().analysis.isEmpty()) << "the load stores its analysis";
        }
    }
}

TEST (LoudnessARALevelLoading, AStoppedFrozenTrackStaysStoppedOnceItsReloadEnds)
{
    LevelFixture fixture;
    fixture.clip (0, 24000, 0);
    fixture.track->commitParameters();
    // Captured after the commit, so the stored record is a frozen one.
    fixture.track->captureState();
    ASSERT_TRUE (fixture.prepare (*fixture.track));
    ASSERT_TRUE (fixture.track->isCommitted());

    fixture.processor.applySettingsToARATarget (fixture.track);
    // The stage is checked after any reload has ended, because the end of a load is where a frozen
    // record could be applied again.
    ASSERT_TRUE (waitWhileLoading (*fixture.track));

    EXPECT_EQ (fixture.track->getARATargetStage(), ARA_TARGET_STAGE_NONE) << "a reload of the frozen record froze it again";
    EXPECT_FALSE (fixture.track->hasPersistentResult());
}

TEST (LoudnessARALevelLoading, AModificationTakesOverAFrozenClipsResultInsteadOfLoading)
{
    LevelFixture fixture;
    auto* clip = fixture.clip (0, 48000, 0);
    // Nothing is stored yet, so this loads nothing; it prepares the modification before it adopts
    // the clip's state.
    ASSERT_TRUE (fixture.prepare (*fixture.modification));

    // The clip loads, then freezes: its render and committed parameters hold the result.
    clip->markARATargetStarted();
    ASSERT_TRUE (fixture.prepare (*clip));
    ASSERT_TRUE (clip->getLoudness().isOptimized());
    auto* state = clip->findPlaybackState (&fixture.processor);
    ASSERT_NE (state, nullptr);
    ASSERT_TRUE (clip->getAudioFile().performARARender (*state, {}));
    clip->commitParameters();
    // The clip spans the whole source, so its committed range covers all that the modification
    // needs.
    ASSERT_TRUE (clip->holdsCommittedRange (0, 48000));

    fixture.modification->adoptRegionState (*clip);

    // Checked straight after the adoption with no wait in between, so a load started by it would
    // not go unnoticed.
    EXPECT_FALSE (fixture.modification->isLoading()) << "no load was needed";
    EXPECT_TRUE (fixture.modification->isReady());
    EXPECT_TRUE (fixture.modification->isCommitCurrent());
    EXPECT_TRUE (fixture.modification->getLoudness().isOptimized());
    auto& file = fixture.modification->getAudioFile();
    ASSERT_EQ (file.renderedSamples.getNumSamples(), clip->getAudioFile().renderedSamples.getNumSamples());
    EXPECT_EQ (file.renderedSamples.getSample (1, 20000), clip->getAudioFile().renderedSamples.getSample (1, 20000));
    EXPECT_EQ (file.samples.getNumSamples(), 0) << "a frozen result needs no input, as after a load of its own";
}

TEST (LoudnessARALevelLoading, AModificationLoadsWhenTheClipHoldsNoFrozenResult)
{
    LevelFixture fixture;
    auto* clip = fixture.clip (0, 48000, 0);
    ASSERT_TRUE (fixture.prepare (*fixture.modification));
    // Committed without being started or rendered: the clip has parameters to hand over but no
    // render, so the modification has to load for itself.
    clip->commitParameters();

    fixture.modification->adoptRegionState (*clip);
    ASSERT_TRUE (waitWhileLoading (*fixture.modification));

    EXPECT_TRUE (fixture.modification->isReady()) << "it loaded its stored committed state";
    EXPECT_TRUE (fixture.modification->isCommitCurrent());
}

// A clip's file format and analysis are its load's while it runs: a modification that adopts the
// clip's state meanwhile (the message thread, after the clip's Freeze) takes its states alone,
// and its analysis only while no load of the clip holds the clip's loading lock.
TEST (LoudnessARALevelLoading, AModificationTakesAClipsAnalysisOnlyWhileNoLoadOfTheClipRuns)
{
    for (const bool clipLoading : { false, true })
    {
        LevelFixture fixture;
        auto* clip = fixture.clip (0, 48000, 0);
        clip->markARATargetStarted();
        ASSERT_TRUE (fixture.prepare (*clip));
        ASSERT_TRUE (clip->getLoudness().isOptimized());

        {
            // Held as the clip's loading thread holds it while it attaches its reader.
            auto load = clip->tryHoldLoadingResources();
            ASSERT_TRUE (load.owns());
            // Frees the lock before the adoption in one round; in the other, load keeps it until
            // the block ends, after the adoption.
            if (! clipLoading)
                load.unlock();

            fixture.modification->adoptRegionState (*clip);
        }

        const auto stored = fixture.modification->getPersistentState();
        EXPECT_EQ (stored.stage, clip->getARATargetStage()) << "the states are taken either way";
        EXPECT_EQ (stored.analysis.getSize() > 0, ! clipLoading) << (clipLoading ? "during the clip's load" : "after it");
    }
}

TEST (LoudnessARALevelLoading, AnArchivedSourceAnalysisSurvivesTheFirstContentUpdate)
{
    // Outlives the first fixture, so these bytes are all that passes from one document to the
    // next.
    juce::MemoryBlock archived;
    {
        LevelFixture made;
        made.source->commitParameters();
        ASSERT_TRUE (made.prepare (*made.source));
        ASSERT_TRUE (made.source->getAnalysisCache().findPayload (made.source->getAudioShape(), archived));
    }

    LevelFixture fixture;
    // The second fixture's source has the same length, rate and channels as the first, so the
    // archived analysis fits its shape.
    fixture.source->restoreArchivedState ({ fixture.source->makeParameterTree(), {}, ARA_TARGET_STAGE_NONE }, archived);
    fixture.host.updateSourceContent (fixture.sourceRef);
    EXPECT_TRUE (fixture.source->getAnalysisCache().holdsArchived()) << "the update after the restore keeps it";

    ASSERT_TRUE (fixture.prepare (*fixture.source));
    EXPECT_TRUE (fixture.source->isReady());
    EXPECT_TRUE (fixture.source->getLoudness().isOptimized());
    EXPECT_FALSE (fixture.source->getAnalysisCache().holdsArchived()) << "the load applied it";
}

TEST (LoudnessARALevelLoading, AClipPlayingTheCommittedStateTakesItsModificationsAnalysisWithoutSamples)
{
    LevelFixture fixture;
    fixture.storeModificationState (ARA_TARGET_STAGE_COMMITTED);
    fixture.modification->applyStoredState();
    ASSERT_TRUE (fixture.prepare (*fixture.modification));
    ASSERT_GT (fixture.modification->getPersistentAnalysisStateSize(), 0u);

    // Created after the modification's committed state was applied, because the clip takes that
    // state as it joins.
    auto* clip = fixture.clip (0, 48000, 0);
    ASSERT_TRUE (clip->isCommittedWithoutChange()) << "the joining clip took the stored committed state";
    // Counted after the modification's own load, so any further read would be the clip's.
    const auto readsBefore = fixture.host.getReads().size();

    ASSERT_TRUE (fixture.prepare (*clip));

    EXPECT_TRUE (clip->getLoudness().isOptimized()) << "the modification's analysis";
    EXPECT_EQ (clip->getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED) << "it plays the modification's render";
    EXPECT_EQ (clip->getAudioFile().samples.getNumSamples(), 0);
    EXPECT_EQ (fixture.host.getReads().size(), readsBefore) << "nothing was read";
    // The range is reported although the clip's own file stays closed.
    EXPECT_EQ (clip->getLoadedRange(), LoudnessARATarget::SourceRange (0, 48000));
}
