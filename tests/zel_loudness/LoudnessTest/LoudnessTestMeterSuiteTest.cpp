/*
 * Runs the bodies of the loudness and meter suites directly and checks both outcomes: an empty
 * failure text on sound input, and a text naming the broken condition when a faulty filter, layout
 * or recording is passed in. The cases on an InSelfTestRun fixture are started through the last
 * test, which hands their names to a child run and expects "ok". Bodies that read recordings by a
 * relative path need an InRecordingsFolder alive for the whole call.
 */
#include "LoudnessTest/LoudnessTest.h"
#include "LoudnessTest/LoudnessTestRecordings.h"
#include "SuiteFailure.h"
#include "SuiteRecordings.h"

#include "dsp/LoudnessContourIIR.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using Recordings = LoudnessTestRecordings;

bool contains (const std::string& text, const std::string& part)
{
    return text.find (part) != std::string::npos;
}

// A weighting filter whose reset leaves its state as it was.
class ForgetfulResetFilter
{
public:
    ForgetfulResetFilter() { filter.designAWeighting (1, 48000.0); }

    double getMagnitude (double frequency) const noexcept { return filter.getMagnitude (frequency); }
    void processChannel (int channel, const double* in, double* out, int count, double scale) noexcept
    {
        filter.processChannel (channel, in, out, count, scale);
    }
    // Samples filtered before this call still shape the output after it, so the first output and
    // the output after a reset differ.
    void reset() noexcept {}

private:
    LoudnessContourIIR filter;
};

// The framework's layout with the LFE taken for a channel that is measured.
juce::AudioChannelSet lfeMeasured (const juce::AudioChannelSet& layout)
{
    juce::AudioChannelSet measured;

    // A channel set holds each type once, so the channel count is kept only for a layout without a
    // leftCentre of its own: 5.1 still has six channels.
    for (const auto type : layout.getChannelTypes())
        measured.addChannel (type == juce::AudioChannelSet::LFE ? juce::AudioChannelSet::leftCentre : type);

    return measured;
}
using LoudnessEburSuiteInSelfTestRun = InSelfTestRun<>;
using LoudnessMeterSuiteInSelfTestRun = InSelfTestRun<>;
} // namespace

TEST_F (LoudnessEburSuiteInSelfTestRun, PassesAndFailsAtAFilterThatKeepsItsStateOverAReset)
{
    // Must exist before the body runs; without it the reader comes back null, as the next test
    // shows.
    const InRecordingsFolder inRecordings;
    LoudnessTest fixture (1);
    EXPECT_EQ (failureOf ([&] { fixture.runEburTest(); }), "");

    ForgetfulResetFilter forgetful;
    const auto failure = failureOf ([&] { fixture.checkWeightingFilter (forgetful); });
    EXPECT_TRUE (contains (failure, "Test failure: firstOutput == resetOutput")) << failure;

    // The same check passes on the plain filter, so the failure above comes from the skipped reset
    // and not from the check.
    LoudnessContourIIR sound;
    sound.designAWeighting (1, 48000.0);
    EXPECT_EQ (failureOf ([&] { fixture.checkWeightingFilter (sound); }), "");
}

TEST (LoudnessEburSuite, FailsBeforeStreamingWithoutThePinkNoise)
{
    // The working directory of the test program holds no "test/" recordings.
    LoudnessTest fixture (1);
    const auto failure = failureOf ([&] { fixture.runEburTest(); });
    EXPECT_TRUE (contains (failure, "Test failure: m_reader != nullptr")) << failure;
    EXPECT_TRUE (contains (failure, "Func: runEburTest")) << failure;
}

TEST (LoudnessMeterSuite, ChannelLayoutTestPassesAndFailsWhenTheLfeIsMeasured)
{
    LoudnessTest fixture (2);
    EXPECT_EQ (failureOf ([&] { fixture.runLoudnessChannelLayoutTest(); }), "");

    const auto failure = failureOf ([&] { fixture.runLoudnessChannelLayoutTest (lfeMeasured); });
    // The body demands an infinite reading for the LFE split; once the LFE counts as leftCentre
    // the reading is finite.
    EXPECT_TRUE (contains (failure, "Test failure: std::isinf(lfeSplit)")) << failure;
    EXPECT_TRUE (contains (failure, "Func: runLoudnessChannelLayoutTest")) << failure;
}

TEST_F (LoudnessMeterSuiteInSelfTestRun, MeterTestPassesOnTheDrumLoopAndFailsOnOneHitFewer)
{
    EXPECT_EQ (failureOf ([] { LoudnessTest (2).runLoudnessMeterTest (recording (Recordings::drumLoopStereoName).c_str()); }), "");

    const ScopedTempFolder folder ("zel-meter-suite");
    const auto fewer = folder.file ("drums-one-hit-fewer.wav");
    // Stops here if the write fails, since the body would otherwise fail for a missing file
    // instead of a missing hit.
    ASSERT_TRUE (Recordings::writeDrumLoop (fewer, 2, Recordings::drumHitCount - 1).wasOk());
    const auto failure = failureOf ([&] { LoudnessTest (2).runLoudnessMeterTest (fewer.getFullPathName().toRawUTF8()); });
    // The body expects an exact count, so a single missing hit is enough to break it.
    EXPECT_TRUE (contains (failure, "Test failure: flipCount[2] == 31")) << failure;

    const auto missing = failureOf ([&] { LoudnessTest (2).runLoudnessMeterTest (folder.file ("none.wav").getFullPathName().toRawUTF8()); });
    EXPECT_TRUE (contains (missing, "Test failure: m_reader != nullptr && m_reader->numChannels == InputChannelCount")) << missing;

    // The same condition as for the missing file, reached by its second half: this file opens, but
    // with one channel.
    const auto mono = failureOf ([] { LoudnessTest (2).runLoudnessMeterTest (recording (Recordings::drumLoopMonoName).c_str()); });
    EXPECT_TRUE (contains (mono, "m_reader->numChannels == InputChannelCount")) << mono;
}

TEST (LoudnessMeterSuite, PeakRatioTestPassesOutsideEverySuite)
{
    LoudnessTest fixture (2);
    EXPECT_EQ (failureOf ([&] { fixture.runMeterPeakRatioTest(); }), "");
}

// The cases above that the self-test mode runs, started in one child run in that mode.
TEST (LoudnessMeterSuite, RunsItsCasesInTheSelfTestMode)
{
    // A colon separates the patterns of the filter; a new self-test fixture in this file has to be
    // added here to be started.
    EXPECT_EQ (runInSelfTestRun ("LoudnessEburSuiteInSelfTestRun.*:LoudnessMeterSuiteInSelfTestRun.*"), "ok");
}
