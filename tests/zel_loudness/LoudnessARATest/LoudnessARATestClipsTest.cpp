// The ARA fixture's clip documents on the generated drum loops, the test WAV files it writes, and
// the engine set-up tables the ARA suites start from.
#include "LoudnessARATest/LoudnessARATest.h"

#include "../LoudnessTest/SuiteFailure.h"
#include "../LoudnessTest/SuiteRecordings.h"
#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "params/PluginParameterIndex.h"

#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

namespace
{
// Opens clip documents on a drum loop through the ARA fixture, then checks the bindings, sizes and
// engine settings they end up with, and tests the fixture's WAV and engine helpers on their own. A
// session is first named, then a clip document is opened in it, and closing it makes the processor
// let go of the plug-in's targets while the objects can still be queried. Failures inside the
// fixture are caught as text by failureOf, so a test can expect a particular one. The cases that
// open the loop belong to self-test suites, which the last test starts in a child run by name. The
// WAV tests share a helper that makes numbered samples, so a shifted, swapped or lost sample
// shows.
juce::AudioBuffer<float> numberedSamples (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    // Dividing by one more than the length keeps values strictly between 0 and 1 in size: 1500
    // samples run from 1/1501 to 1500/1501. None is zero, so silence cannot pass for audio, and
    // the second channel's sign exposes swapped channels.
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (channel, i, (channel == 0 ? 1.0f : -1.0f) * static_cast<float> (i + 1) / static_cast<float> (samples + 1));
    return buffer;
}

std::unique_ptr<juce::AudioFormatReader> readerFor (juce::AudioFormatManager& formats, const juce::File& file)
{
    // The format manager hands over a reader the caller must delete, or null when no registered
    // format can read the file, so callers assert on the result first.
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

void expectSameSamples (const juce::AudioBuffer<float>& actual, int actualStart, const juce::AudioBuffer<float>& expected)
{
    // A fatal assertion in a helper leaves the helper and not the calling test. It also ends the
    // comparison at the first wrong sample instead of printing one failure per sample.
    ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels());
    for (int channel = 0; channel < expected.getNumChannels(); ++channel)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (channel, actualStart + i), expected.getSample (channel, i))
                << "channel " << channel << ", sample " << actualStart + i;
}

using LoudnessARATestClipsInSelfTestRun = InSelfTestRun<>;

TEST (LoudnessARATestClips, ASessionIsNamedAfterItsNameAndIdAndOpensNothing)
{
    // The name is used for display and the id for the persistent IDs. The controller already
    // exists at this point, but the source, its target and its reader stay null until a clip
    // document is opened.
    auto clip = LoudnessARATest::openARATestSession ("Mono Source", "mono-source");
    EXPECT_EQ (clip.name, "ARA Mono Source");
    EXPECT_EQ (clip.sourcePersistentID, "zel-ara-mono-source-source");
    EXPECT_EQ (clip.modificationPersistentID, "zel-ara-mono-source-modification");
    EXPECT_NE (clip.document.documentControllerRef, nullptr);
    EXPECT_EQ (clip.document.audioSourceRef, nullptr);
    EXPECT_EQ (clip.audioSourceTarget, nullptr);
    EXPECT_EQ (clip.audioSourceHost.reader, nullptr);
}

// The source's channel count and the bus's channel count vary separately, since a mono source can
// also play on a stereo bus.
struct ClipCase
{
    bool monoSource;
    bool monoBus;
    int blockSize;
};

class LoudnessARATestClipDocumentsInSelfTestRun : public InSelfTestRun<testing::TestWithParam<ClipCase>>
{
};

TEST_P (LoudnessARATestClipDocumentsInSelfTestRun, OpensTheDrumLoopWithItsFourTargetsBoundAndTheSourceReady)
{
    const auto param = GetParam();
    const InRecordingsFolder inRecordings;
    LoudnessARATest fixture;
    std::int32_t readersMade = 0;
    {
        auto clip = LoudnessARATest::openARATestSession ("Clip", "clip");
        // Opening reports trouble by failing, so the failure is taken as text and compared with
        // the empty string. The assertion keeps the test from going on with a half-opened clip.
        ASSERT_EQ (failureOf ([&] { EXPECT_TRUE (fixture.openARAClipDocument (clip, 4, param.blockSize, param.monoSource, param.monoBus)); }),
                   "");

        EXPECT_EQ (clip.audioSourceHost.channelCount, param.monoSource ? 1 : 2);
        EXPECT_EQ (clip.layoutChannelCount, param.monoBus ? 1 : 2);
        EXPECT_EQ (clip.sampleCount, clip.audioSourceHost.sampleCount);
        // Together these three checks say the padded length is the smallest multiple of the block
        // size that holds the clip. For example, 100000 samples in blocks of 1024 would need 98
        // blocks, or 100352 samples.
        EXPECT_EQ (clip.paddedSampleCount % param.blockSize, 0);
        EXPECT_GE (clip.paddedSampleCount, clip.sampleCount);
        EXPECT_LT (clip.paddedSampleCount - clip.sampleCount, param.blockSize);
        EXPECT_EQ (clip.sampleRate, 44100.0);

        ASSERT_NE (clip.audioSourceTarget, nullptr);
        ASSERT_NE (clip.audioModificationTarget, nullptr);
        ASSERT_NE (clip.playbackRegionTarget, nullptr);
        ASSERT_NE (clip.regionSequenceTarget, nullptr);
        EXPECT_TRUE (clip.audioSourceTarget->isReady());
        // The array holds source, region and sequence in that order. The modification has a
        // pointer of its own and no place in the array, which is why the ownership loop below adds
        // it by hand and the engine loop leaves it out.
        EXPECT_EQ (clip.targets[0], clip.audioSourceTarget);
        EXPECT_EQ (clip.targets[1], clip.playbackRegionTarget);
        EXPECT_EQ (clip.targets[2], clip.regionSequenceTarget);
        EXPECT_EQ (clip.playbackRegionTarget->getRegionSequence(), clip.regionSequenceTarget);

        // Every level is bound to the clip's processor and configured for the timing mode.
        for (auto* target : { clip.targets[0], clip.targets[1], clip.targets[2],
                              static_cast<LoudnessARATarget*> (clip.audioModificationTarget) })
            EXPECT_TRUE (target->isLastPlaybackOwner (&clip.processor, nullptr));
        for (auto* target : clip.targets)
        {
            auto& engine = target->getLoudness();
            EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_TIMING_MODE_V3), 4);
            EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), static_cast<float> (param.blockSize));
            EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS), -38.0f);
            EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS), -18.0f);
        }

        // The filters name the clip's own source and modification, so a save holds one of each.
        EXPECT_EQ (clip.storeFilter.audioSourceRefs[0], clip.document.audioSourceRef);
        EXPECT_EQ (std::string (clip.restoreFilter.audioModificationArchiveIDs[0]), clip.modificationPersistentID);
        LoudnessARATestArchive archive;
        // The save must come first, since reopening restores from the bytes it put in this
        // archive.
        EXPECT_TRUE (clip.save (archive));
        EXPECT_TRUE (clip.reopen (archive));

        // Closing ends the processor's ownership without destroying the targets, so the pointers
        // can still be asked about it. They go when the clip does.
        LoudnessARATest::closeARATestSession (clip);
        for (auto* target : clip.targets)
            EXPECT_FALSE (target->isLastPlaybackOwner (&clip.processor, nullptr));
        // The count is copied out because it belongs to the clip, which ends with this block.
        readersMade = clip.audioSourceHost.readerCreateCount.load();
    }
    EXPECT_GT (readersMade, 0) << "the source was loaded through the host's readers";
}

// Covers a stereo source on a stereo bus, a mono source on a stereo bus, and mono throughout with
// a smaller block. The prefix Layouts is part of the filter in the last test of the file, so
// renaming it here alone would stop these cases from being started there.
INSTANTIATE_TEST_SUITE_P (Layouts, LoudnessARATestClipDocumentsInSelfTestRun,
                          testing::Values (ClipCase { false, false, 1024 }, ClipCase { true, false, 1024 },
                                           ClipCase { true, true, 512 }));

TEST_F (LoudnessARATestClipsInSelfTestRun, ACloseAfterDeletingTheClipReleasesTheOtherLevelsAndTheDocumentTearsDown)
{
    const InRecordingsFolder inRecordings;
    LoudnessARATest fixture;
    auto clip = LoudnessARATest::openARATestSession ("Delete", "delete");
    ASSERT_EQ (failureOf ([&] { fixture.openARAClipDocument (clip, 4, 1024, false, false); }), "");

    // Deleting the clip clears the region in three places: the document's reference, the typed
    // pointer and slot 1 of the targets. The close that follows has to step over that empty slot
    // and still release the source and the sequence.
    clip.deleteClip();
    EXPECT_EQ (clip.document.playbackRegionRef, nullptr);
    EXPECT_EQ (clip.playbackRegionTarget, nullptr);
    EXPECT_EQ (clip.targets[1], nullptr);
    LoudnessARATest::closeARATestSession (clip);
    EXPECT_FALSE (clip.audioSourceTarget->isLastPlaybackOwner (&clip.processor, nullptr));
    EXPECT_FALSE (clip.regionSequenceTarget->isLastPlaybackOwner (&clip.processor, nullptr));
}

TEST_F (LoudnessARATestClipsInSelfTestRun, AJoinedClipPlaysTheSecondHalfOnTheClipsTrackAndLoadsForItsProcessor)
{
    const InRecordingsFolder inRecordings;
    LoudnessARATest fixture;
    auto clip = LoudnessARATest::openARATestSession ("Join", "join");
    ASSERT_EQ (failureOf ([&] { fixture.openARAClipDocument (clip, 4, 1024, false, false); }), "");

    LoudnessARATestDocument::HostToken token;
    auto* joined = LoudnessARATest::joinARAClip (clip, clip.document.audioModificationRef, token);
    ASSERT_NE (joined, nullptr);
    // The joined region is kept in the document's list, apart from the single reference that holds
    // the clip's first region.
    EXPECT_EQ (clip.document.playbackRegionRefs.size(), 1u);
    EXPECT_EQ (joined->getRegionSequence(), clip.regionSequenceTarget);
    EXPECT_STREQ (static_cast<const char*> (joined->getName()), "ARA Join Joined Playback Region");
    // Integer division drops a remainder, so the joined clip ends at twice the half and not at the
    // sample count. With 101 samples it would run from 50 to 100 and leave the last one out.
    const auto half = clip.sampleCount / 2;
    EXPECT_EQ (joined->getStartInAudioModificationSamples(), half);
    EXPECT_EQ (joined->getEndInAudioModificationSamples(), 2 * half);
    EXPECT_TRUE (joined->isLastPlaybackOwner (&clip.processor, nullptr));
    // The document's teardown takes the joined clip back; the processor lets go of it first.
    joined->releaseRenderer (&clip.processor, nullptr);
}

TEST_F (LoudnessARATestClipsInSelfTestRun, AMissingTestFileOrOneOfTwelveBlocksEndsTheOpenWithItsCondition)
{
    LoudnessARATest fixture;
    {
        const ScopedTempFolder empty ("ara-clip-no-recordings");
        const auto previous = juce::File::getCurrentWorkingDirectory();
        // The test file is looked up from the working directory, so an empty folder is enough to
        // make it missing.
        empty.get().setAsCurrentWorkingDirectory();
        auto clip = LoudnessARATest::openARATestSession ("Missing", "missing");
        const auto failure = failureOf ([&] { fixture.openARAClipDocument (clip, 4, 1024, false, false); });
        // The directory is put back before the checks and before the temporary folder is removed,
        // so neither the removal nor the second half of the test runs from inside it. The failure
        // was taken as text, so this line is reached even though the open failed.
        previous.setAsCurrentWorkingDirectory();
        EXPECT_NE (failure.find ("opened"), std::string::npos) << failure;
    }

    const InRecordingsFolder inRecordings;
    auto clip = LoudnessARATest::openARATestSession ("Short", "short");
    // The loop is shorter than 12 blocks of 16384 samples.
    const auto failure = failureOf ([&] { fixture.openARAClipDocument (clip, 4, 16384, false, false); });
    EXPECT_NE (failure.find ("clip.sampleCount > blockSize * 12"), std::string::npos) << failure;
    // The length is checked before any model object is made, so a refused open leaves no source to
    // take down.
    EXPECT_EQ (clip.document.audioSourceRef, nullptr) << "nothing was made in the document";
}

TEST (LoudnessARATestClips, ATestWavFileIsFloatingPointAndReadsBackSampleForSample)
{
    const ScopedTempFolder folder ("ara-test-wav");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const auto file = folder.file ("written.wav");
    // JUCE's file output stream appends to an existing file by default. Without removing the old
    // file first, this text would stand ahead of the WAV header and the file could not be read
    // back.
    ASSERT_TRUE (file.replaceWithText ("an older file in the way"));
    const auto samples = numberedSamples (2, 1500);
    ASSERT_EQ (failureOf ([&] { LoudnessARATest::writeARATestWavFile (file, samples, juce::AudioChannelSet::stereo(), 48000.0); }), "");

    const auto reader = readerFor (formats, file);
    ASSERT_NE (reader, nullptr);
    // A 32-bit WAV can hold integers too, so the float flag is checked as well. Samples stored as
    // floats come back unchanged, which allows the exact comparison below.
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    ASSERT_EQ (reader->lengthInSamples, 1500);
    juce::AudioBuffer<float> read (2, 1500);
    ASSERT_TRUE (reader->read (&read, 0, 1500, 0, true, true));
    expectSameSamples (read, 0, samples);

    // The parent folder is never created, so the output stream cannot open and the writer has to
    // fail there.
    const auto unwritable = folder.file ("no-such-folder").getChildFile ("written.wav");
    const auto failure = failureOf ([&] { LoudnessARATest::writeARATestWavFile (unwritable, samples, juce::AudioChannelSet::stereo(), 48000.0); });
    EXPECT_NE (failure.find ("fileOutputStream->openedOk()"), std::string::npos) << failure;
}

TEST (LoudnessARATestClips, ARepeatedSourceFileHoldsTheReadersAudioBackToBackAndGoesWithItsOwner)
{
    const ScopedTempFolder folder ("ara-test-repeat");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto samples = numberedSamples (2, 1000);
    const auto original = folder.file ("original.wav");
    ASSERT_EQ (failureOf ([&] { LoudnessARATest::writeARATestWavFile (original, samples, juce::AudioChannelSet::stereo(), 44100.0); }), "");

    // Declared outside the block because the path is needed after the temporary file's owner is
    // gone.
    juce::File repeatedFile;
    {
        const auto reader = readerFor (formats, original);
        ASSERT_NE (reader, nullptr);
        std::unique_ptr<juce::TemporaryFile> repeated;
        ASSERT_EQ (failureOf ([&] { repeated = LoudnessARATest::createRepeatedARASourceFile (*reader, 3); }), "");
        ASSERT_NE (repeated, nullptr);
        repeatedFile = repeated->getFile();
        EXPECT_EQ (repeatedFile.getFileExtension(), ".wav");

        // Declared after the owner and so destroyed before it, which closes the file before the
        // owner deletes it. Some platforms refuse to delete a file that is still open.
        const auto readBack = readerFor (formats, repeatedFile);
        ASSERT_NE (readBack, nullptr);
        EXPECT_TRUE (readBack->usesFloatingPointData);
        EXPECT_EQ (readBack->sampleRate, 44100.0);
        ASSERT_EQ (readBack->lengthInSamples, 3000);
        juce::AudioBuffer<float> read (2, 3000);
        ASSERT_TRUE (readBack->read (&read, 0, 3000, 0, true, true));
        // The copies start at 0, 1000 and 2000, so a gap, an overlap or a partial copy would move
        // or change samples.
        for (int copy = 0; copy < 3; ++copy)
            expectSameSamples (read, copy * 1000, samples);
    }
    EXPECT_FALSE (repeatedFile.exists());
}

// One row of inputs and expected settings. The budget is 50 ms in samples whatever the timing
// mode: 44100 * 0.05 = 2205 and 48000 * 0.05 = 2400. It stays at that size even where the expected
// lookahead is 0.
struct TestEngineCase
{
    double sampleRate;
    int timingMode;
    int loudnessType;
    float budget;
    int lookaheadMode;
    float lookaheadMs;
    int thresholdIndex;
};

class LoudnessARATestEngineSetUp : public testing::TestWithParam<TestEngineCase>
{
};

TEST_P (LoudnessARATestEngineSetUp, SetsTheTimingLookaheadAndBudgetRows)
{
    const auto param = GetParam();
    Loudness engine;
    // The loudness type has to be set before the configuring call, which picks the threshold to
    // write according to it.
    engine.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, param.loudnessType, false);
    const auto otherThreshold = param.thresholdIndex == PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS ? PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS
                                                                                          : PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS;
    // Read after the type change and before configuring, so a later difference can be laid to the
    // configuring call alone.
    const auto untouched = engine.getFloat (otherThreshold);

    LoudnessARATest::configureTestEngine (engine, param.timingMode, 512, param.sampleRate);

    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE), 512.0f);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS), 0);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_TIMING_MODE_V3), param.timingMode);
    EXPECT_FALSE (engine.getBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK));
    EXPECT_EQ (engine.getFloat (param.thresholdIndex), -36.0f);
    EXPECT_EQ (engine.getFloat (otherThreshold), untouched);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_RATIO_COMPRESS), 4.0f);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_LIMITER_MODE), 0);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2), param.lookaheadMode);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2), param.lookaheadMs);
    // The percent setting receives the same number as the milliseconds one: 50 in both for timing
    // mode 3, and 0 in both for mode 4.
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT), param.lookaheadMs);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS), 0);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET), param.budget);
}

// Timing mode 3 expects lookahead mode 3 at 50, and mode 4 expects none. The last row keeps mode 4
// and changes the loudness type to 3, which moves the -36 to the dBFS threshold.
INSTANTIATE_TEST_SUITE_P (
    Modes, LoudnessARATestEngineSetUp,
    testing::Values (TestEngineCase { 44100.0, 3, 0, 2205.0f, 3, 50.0f, PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS },
                     TestEngineCase { 48000.0, 4, 0, 2400.0f, 0, 0.0f, PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS },
                     TestEngineCase { 44100.0, 4, 3, 2205.0f, 0, 0.0f, PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS }));

TEST (LoudnessARATestClips, ParameterRangesCopyOnlyTheEnabledOverridesAndLeaveValues)
{
    Loudness source;
    Loudness destination;
    source.setFloatRange (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, -30.0f, -10.0f, 0.5f);
    source.setIntRange (PLUGIN_PARAM_INT_LIMITER_MODE, 0, 1);
    // Both ends are true so that the copied minimum differs from the false the test starts its
    // variables with.
    source.setBoolRange (PLUGIN_PARAM_BOOL_CHANNEL_LINK, true, true);
    source.setFloatCompared (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, nullptr, -6.0f);
    const auto gain = destination.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2);

    // A null destination must be accepted and do nothing. The range query after it also shows that
    // the destination has no override of its own before the real copy.
    LoudnessARATest::copyEngineParameterRanges (nullptr, &source);
    float min = 0.0f, max = 0.0f, step = 0.0f;
    EXPECT_FALSE (destination.getFloatRange (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, min, max, step));

    LoudnessARATest::copyEngineParameterRanges (&destination, &source);
    ASSERT_TRUE (destination.getFloatRange (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, min, max, step));
    EXPECT_EQ (min, -30.0f);
    EXPECT_EQ (max, -10.0f);
    EXPECT_EQ (step, 0.5f);
    int intMin = -1, intMax = -1;
    ASSERT_TRUE (destination.getIntRange (PLUGIN_PARAM_INT_LIMITER_MODE, intMin, intMax));
    EXPECT_EQ (intMax, 1);
    bool boolMin = false, boolMax = false;
    ASSERT_TRUE (destination.getBoolRange (PLUGIN_PARAM_BOOL_CHANNEL_LINK, boolMin, boolMax));
    EXPECT_TRUE (boolMin);
    // The source never had a range set for this parameter, so the copy must not switch one on in
    // the destination.
    EXPECT_FALSE (destination.getFloatRange (PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, min, max, step));
    EXPECT_EQ (destination.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2), gain) << "values are not ranges";
}
// The cases above that the self-test mode runs, started in one child run in that mode.
TEST (LoudnessARATestClips, RunTheirCasesInTheSelfTestMode)
{
    // Colons separate the filter's patterns, and a parameterised suite is matched with its
    // instantiation prefix. A new self-test suite in this file has to be added here to be started
    // by this test.
    EXPECT_EQ (runInSelfTestRun ("LoudnessARATestClipsInSelfTestRun.*:Layouts/LoudnessARATestClipDocumentsInSelfTestRun.*"),
               "ok");
}
} // namespace
