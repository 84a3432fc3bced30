// The fault seams of the ARA fixture: each, switched on, breaks the piece it names so that a check
// built on that piece fails with its condition; switched off, the same check passes. A run names
// its seam with "--test-fault"; a name that names none switches nothing.
#include "LoudnessARATest/ARATestFaults.h"
#include "LoudnessARATest/ARAArchiveProbes.h"
#include "LoudnessARATest/LoudnessARATest.h"

#include "../LoudnessTest/SuiteFailure.h"
#include "../LoudnessTest/SuiteRecordings.h"
#include "ara/ARAArchiveReader.h"
#include "ara/LoudnessARAAudioSource.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <string>

namespace
{
// Holds a seam switched on for one scope. The choice is shared by the whole program, so the
// destructor clears it even when a check throws; it goes back to NONE, not to an earlier choice,
// so these objects must not be nested.
class ChosenFault
{
public:
    explicit ChosenFault (ARATestFaults::Seam seam) { ARATestFaults::choose (seam); }
    ~ChosenFault() { ARATestFaults::choose (ARATestFaults::NONE); }
};

TEST (ARATestFaults, EachNameSwitchesItsOwnSeamAndAnyOtherNone)
{
    const std::pair<const char*, ARATestFaults::Seam> names[] = {
        { "silent-host-reads", ARATestFaults::SILENT_HOST_READS },
        { "lost-archive-writes", ARATestFaults::LOST_ARCHIVE_WRITES },
        { "dropped-render-blocks", ARATestFaults::DROPPED_RENDER_BLOCKS },
        { "late-host-reads", ARATestFaults::LATE_HOST_READS },
        { "loud-export-reference", ARATestFaults::LOUD_EXPORT_REFERENCE },
        { "nonnegative-region-start", ARATestFaults::NONNEGATIVE_REGION_START },
        { "uncounted-reader-destruction", ARATestFaults::UNCOUNTED_READER_DESTRUCTION },
        { "stale-format-update", ARATestFaults::STALE_FORMAT_UPDATE },
        { "dropped-channel-render", ARATestFaults::DROPPED_CHANNEL_RENDER },
        { "half-level-stereo-copy", ARATestFaults::HALF_LEVEL_STEREO_COPY },
        { "inert-target-stop", ARATestFaults::INERT_TARGET_STOP },
        { "late-committed-render", ARATestFaults::LATE_COMMITTED_RENDER },
        { "late-second-renderer", ARATestFaults::LATE_SECOND_RENDERER },
        { "doubled-host-notices", ARATestFaults::DOUBLED_HOST_NOTICES },
        { "refused-document-controller", ARATestFaults::REFUSED_DOCUMENT_CONTROLLER },
        { "late-second-slice", ARATestFaults::LATE_SECOND_SLICE },
        { "stale-move-edit", ARATestFaults::STALE_MOVE_EDIT },
        { "swapped-store-sources", ARATestFaults::SWAPPED_STORE_SOURCES },
        { "ignored-read-failures", ARATestFaults::IGNORED_READ_FAILURES },
        { "off-grid-block-positions", ARATestFaults::OFF_GRID_BLOCK_POSITIONS },
        { "reversed-view-selection", ARATestFaults::REVERSED_VIEW_SELECTION },
        { "unregistered-document-listener", ARATestFaults::UNREGISTERED_DOCUMENT_LISTENER },
        { "renderer-of-both-clips", ARATestFaults::RENDERER_OF_BOTH_CLIPS },
        { "zero-level-adjustment", ARATestFaults::ZERO_LEVEL_ADJUSTMENT },
    };
    // A new seam needs a row of its own here, as the loop sees only the names listed.
    for (const auto& [name, seam] : names)
        EXPECT_EQ (ARATestFaults::fromName (name), seam) << name;
    // Names match exactly: neither another case nor a trailing space is forgiven, and "none" is no
    // seam name but falls through like any unknown one.
    for (const char* other : { "", "Silent-Host-Reads", "silent-host-reads ", "none" })
        EXPECT_EQ (ARATestFaults::fromName (other), ARATestFaults::NONE) << '"' << other << '"';
    EXPECT_EQ (ARATestFaults::fromName (nullptr), ARATestFaults::NONE);
    // This program has no such option.
    EXPECT_EQ (ARATestFaults::current(), ARATestFaults::NONE);
}

// A fixture check that passes on a sound fixture; its failure text when it does not.
std::string hostReadsCheck()
{
    // Declared first and so destroyed last: the fixture and the clip are gone before this scope
    // ends.
    const InRecordingsFolder inRecordings;
    LoudnessARATest fixture;
    LoudnessARATest::ARAClipDocument clip ("Fault Reads", "fault-reads");
    return failureOf ([&]
                      {
                          fixture.openARAClipDocument (clip, 4, 1024, false, false);
                          juce::AudioBuffer<float> recording (2, clip.paddedSampleCount);
                          // A new AudioBuffer has undefined contents, and the read below asks for
                          // sampleCount samples of a buffer sized for the padded count, so the
                          // rest has to be silenced here.
                          recording.clear();
                          // Takes the reference straight from the host, to be set against what the
                          // clip's target renders.
                          clip.audioSourceHost.readSamples (recording, clip.sampleCount);
                          const auto render = LoudnessARATest::renderARAClipTarget (clip, clip.audioSourceTarget);
                          LoudnessARATest::expectRenderMatches (recording, 0, render, clip.sampleCount, "source level");
                      });
}

std::string archiveCheck()
{
    const InRecordingsFolder inRecordings;
    LoudnessARATest fixture;
    LoudnessARATest::ARAClipDocument clip ("Fault Archive", "fault-archive");
    return failureOf ([&]
                      {
                          fixture.openARAClipDocument (clip, 4, 1024, false, false);
                          LoudnessARATestArchive archive;
                          // Has to hold with the lost-writes seam on as well: the case expects the
                          // failure text of the header read, and a failure here would end the
                          // check with another text.
                          PluginTest::expect (clip.save (archive), "clip.save(archive)", __FILE__, __LINE__, __func__);
                          // The false makes the stream read the archive's bytes in place, so the
                          // archive must outlive it.
                          juce::MemoryInputStream stream (archive.bytes.data(), archive.bytes.size(), false);
                          ARAArchiveReader reader (stream);
                          readARAArchiveHeader (reader);
                      });
}

std::string controllerCheck()
{
    const InRecordingsFolder inRecordings;
    LoudnessARATest fixture;
    LoudnessARATest::ARAClipDocument clip ("Fault Controller", "fault-controller");
    // Opening the document is the whole check: the conditions on the controller's interface and
    // reference are tested on the way.
    return failureOf ([&] { fixture.openARAClipDocument (clip, 4, 1024, false, false); });
}

std::string rendersCheck()
{
    // The silent reference, four blocks of 1024. It is rendered anew on each call, so also while a
    // seam is on.
    const auto expected = LoudnessARATest::renderARABlocks (1, 4096, 1024, [] (auto& block, const auto&) { block.clear(); });
    return failureOf ([&]
                      {
                          const auto render = LoudnessARATest::renderARABlocks (1, 4096, 1024, [] (auto& block, const auto&)
                                                                                { juce::FloatVectorOperations::fill (block.getWritePointer (0), 0.5f, 1024); });
                          // Against silence, a complete render at 0.5 has an rms difference of
                          // 0.5, which just meets the minimum. With two of the four blocks silent
                          // it is sqrt(0.25 / 2) = 0.353553, the figure the seam's case expects.
                          LoudnessARATest::expectRenderDiffers (render, 0, expected, 4096, "every block", 0.5f);
                      });
}

// Ties a seam to the check it must break and to a part of the text that check then returns.
struct SeamCase
{
    ARATestFaults::Seam seam;
    std::function<std::string()> check;
    const char* condition;
};

// The parameter is an index into the table of cases inside the test body.
class ARATestFaultSeamsInSelfTestRun : public InSelfTestRun<testing::TestWithParam<int>>
{
};

TEST_P (ARATestFaultSeamsInSelfTestRun, ASwitchedSeamFailsTheCheckBuiltOnItAndAnInertOnePassesIt)
{
    // The conditions repeat the wording of the checks they come from, so rewording a check means
    // changing its text here too.
    static const SeamCase cases[] = {
        { ARATestFaults::SILENT_HOST_READS, hostReadsCheck, "source level: peakDelta=" },
        { ARATestFaults::LOST_ARCHIVE_WRITES, archiveCheck, "archiveReader.readMagic(magic) && magic == LoudnessARAArchiveFormat::magic" },
        { ARATestFaults::DROPPED_RENDER_BLOCKS, rendersCheck, "every block: rmsDelta=0.353553 (minimum 0.5)" },
        { ARATestFaults::REFUSED_DOCUMENT_CONTROLLER, controllerCheck,
          "documentControllerInterface != nullptr && documentControllerRef != nullptr" },
    };
    const auto& c = cases[GetParam()];

    // Run before the seam is switched on: a check that failed on a sound fixture as well would
    // prove nothing about the seam. An empty string means that it passed.
    EXPECT_EQ (c.check(), "") << "sound fixture";
    // Stays switched on until the test ends, so the second run of the check falls wholly within
    // it.
    const ChosenFault fault (c.seam);
    const auto failure = c.check();
    // Looks for a part of the text only, so measured figures after "peakDelta=" may vary, while a
    // failure for some other reason does not count.
    EXPECT_NE (failure.find (c.condition), std::string::npos) << failure;
}

// The upper bound is exclusive, giving 0 to 3. It must grow with the table, or a new case would
// not run.
INSTANTIATE_TEST_SUITE_P (Seams, ARATestFaultSeamsInSelfTestRun, testing::Range (0, 4));

// The seams above, started in one child run in the self-test mode.
TEST (ARATestFaults, TheSeamsRunInTheSelfTestMode)
{
    // The filter joins the instantiation's prefix and the suite's name, so renaming either one has
    // to be followed here.
    EXPECT_EQ (runInSelfTestRun ("Seams/ARATestFaultSeamsInSelfTestRun.*"), "ok");
}
} // namespace
