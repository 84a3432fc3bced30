/*
 * Queues the ARA tests with the plug-in's test runner, grouped by suite name. Each entry is a
 * small lambda that builds its own LoudnessARATest when it is called, so no test object is shared
 * between entries. Tests that depend on a timing mode are queued once per entry of
 * araTestTimingModes, with the mode written into the name and captured by value. The order of the
 * calls is the order in the queue, so moving a line moves its test.
 */
#include "LoudnessARATest/LoudnessARATest.h"
#include "LoudnessARATest/LoudnessARATestSuites.h"

#include "PluginTests/PluginTests.h"
#include "params/PluginParameterChoices.h"

#include <sstream>

// The one entry point for the ARA suites: whatever is queued by the four calls lands in the runner
// in this order.
void LoudnessARATest::startARATests (PluginTests* tests)
{
    startARAAudioSourceTests (tests);
    startARAPlaybackRegionTests (tests);
    startARARegionSequenceTests (tests);
    startARAPersistenceTests (tests);
}

// Adds the mode's readable name to a test's name, as in "Clip span edits (timingMode: ...)".
// Without it, the entries queued for different modes would share one name within their suite and
// could not be told apart in a report.
std::string withTimingMode (const char* prefix, int timingMode)
{
    std::ostringstream name;
    name << prefix << " (timingMode: " << ballisticsTypeName (timingMode) << ")";
    return name.str();
}

// The suite's tests in their table's order.
void LoudnessARATest::startARAAudioSourceTests (PluginTests* tests)
{
    // The suite name is passed with each test and is what groups them, so it has to be the same
    // text for each entry of the group.
    const std::string suite = "ARA Audio Source";
    // The lambda captures the mode by value, so an entry keeps its own mode after the loop has
    // moved on.
    for (const int mode : araTestTimingModes)
        tests->queueTest (suite, withTimingMode ("AudioSource parity", mode),
                          [mode] { LoudnessARATest().runARAAudioSourceParityTest (mode); }, true);
    tests->queueTest (suite, "AudioSource Commit compensation versus export",
                      [] { LoudnessARATest().runARAOptimizerCompensationTest(); }, true);
    tests->queueTest (suite, "AudioSource host readers across threads", [] { LoudnessARATest().runARAHostReaderAccessTest(); }, true);
    tests->queueTest (suite, "AudioSource level under a clip starting before its source",
                      [] { LoudnessARATest().runARASourceClipStartTest(); }, true);
    tests->queueTest (suite, "Mono source in a stereo host", [] { LoudnessARATest().runARAMonoSourceTest(); }, true);
    tests->queueTest (suite, "Mono source analyzed by a stereo engine", [] { LoudnessARATest().runARAMonoSourceAnalysisTest(); }, true);
    tests->queueTest (suite, "Mono source on a mono track beside a wider editor instance",
                      [] { LoudnessARATest().runARAMonoTrackTest(); }, true);
    tests->queueTest (suite, "Source started under an editor at another rate", [] { LoudnessARATest().runARASourceRateTest(); }, true);
    tests->queueTest (suite, "Source whose format the host changes", [] { LoudnessARATest().runARASourceFormatChangeTest(); }, true);
    // One test body serves this entry and the next. The flag chooses what the overlapping clips
    // share: false for a started source, true for a started track.
    tests->queueTest (suite, "Clips of one started source playing at once", [] { LoudnessARATest().runARAOverlapTest (false); }, true);
    tests->queueTest (suite, "Clips on one started track playing at once", [] { LoudnessARATest().runARAOverlapTest (true); }, true);
    tests->queueTest (suite, "Clip joining a started track part way", [] { LoudnessARATest().runARAJoinedTrackTest(); }, true);
    tests->queueTest (suite, "Clip over a source span between samples", [] { LoudnessARATest().runARAOffGridClipTest(); }, true);
}

void LoudnessARATest::startARAPlaybackRegionTests (PluginTests* tests)
{
    const std::string suite = "ARA Playback Region";
    // The tests of one timing mode before the next mode.
    for (const int mode : araTestTimingModes)
    {
        // Both tests of a mode are queued inside one pass of the loop. With two loops, the parity
        // tests of all modes would come before the first span edit.
        tests->queueTest (suite, withTimingMode ("PlaybackRegion parity", mode),
                          [mode] { LoudnessARATest().runARAPlaybackRegionParityTest (mode); }, true);
        tests->queueTest (suite, withTimingMode ("Clip span edits", mode),
                          [mode] { LoudnessARATest().runARAClipSpanEditTest (mode); }, true);
    }
    // From here on the tests take no timing mode, so they stand outside the loop and are queued
    // once.
    tests->queueTest (suite, "Sidechain unavailable to ARA playback", [] { LoudnessARATest().runARASidechainUnavailableTest(); }, true);
    tests->queueTest (suite, "Silence without ARA", [] { LoudnessARATest().runARAUnboundSilenceTest(); }, true);
    tests->queueTest (suite, "Level state changes, played by the editor's instance or another",
                      [] { LoudnessARATest().runARAStateChangeTest(); }, true);
}

// One row per test in the suite's order; the tests of one timing mode come before the next mode.
void LoudnessARATest::startARARegionSequenceTests (PluginTests* tests)
{
    const std::string suite = "ARA Region Sequence";
    // Takes a pointer to a test method, which keeps each row below to a name and a method. The
    // inner lambda copies the pointer, because the parameter is gone once this helper returns. The
    // suite and the runner are captured by reference, which holds as the helper is used only
    // within this function.
    const auto queue = [&] (const char* name, void (LoudnessARATest::*body)())
    { tests->queueTest (suite, name, [body] { (LoudnessARATest().*body)(); }, true); };
    // The same for methods that take a timing mode. Its separate parameter type means that a
    // method without a mode cannot be queued here by mistake: the pointer would not convert.
    const auto queueInMode = [&] (const char* prefix, void (LoudnessARATest::*body) (int), int mode)
    { tests->queueTest (suite, withTimingMode (prefix, mode), [body, mode] { (LoudnessARATest().*body) (mode); }, true); };

    for (const int mode : araTestTimingModes)
    {
        // Four rows per mode: with two modes, for example, the loop would queue eight entries, the
        // first four all in the first mode.
        queueInMode ("RegionSequence parity", &LoudnessARATest::runARARegionSequenceParityTest, mode);
        queueInMode ("Commit and live audition", &LoudnessARATest::runARACommitAuditionTest, mode);
        queueInMode ("Two clip stacking", &LoudnessARATest::runARATwoClipStackingTest, mode);
        queueInMode ("Track placement edits", &LoudnessARATest::runARATrackPlacementEditTest, mode);
    }
    // These rows run once whatever the timing modes are. A new test needs a method without
    // parameters and a row at the place where it should run.
    queue ("Start and Freeze with a failed host read", &LoudnessARATest::runARAFailedReadTest);
    queue ("Start and Freeze on threads of their own", &LoudnessARATest::runARATaskThreadTest);
    queue ("Task and load that run out of memory", &LoudnessARATest::runARAOutOfMemoryTest);
    queue ("Frozen source whose load fails, cannot start, or is stopped", &LoudnessARATest::runARAStalledLoadTest);
    queue ("Reference file read on a thread of its own", &LoudnessARATest::runARAReferenceTaskTest);
    queue ("Target selector", &LoudnessARATest::runARATargetSelectorTest);
    queue ("Editor follows the host's selection", &LoudnessARATest::runARAViewSelectionTest);
    queue ("Editor keeps a clip that moves to another track", &LoudnessARATest::runARAMovedClipTest);
    queue ("Document destroyed before its plug-in instance", &LoudnessARATest::runARADocumentDestroyedFirstTest);
    queue ("Clip destroyed while an instance still plays it", &LoudnessARATest::runARAClipDestroyedInRendererTest);
    queue ("Clip destroyed while a block of its instance plays", &LoudnessARATest::runARAClipDestroyedDuringBlockTest);
    queue ("Instance prepared and released from two threads", &LoudnessARATest::runARAAttachDuringHostReleaseTest);
    queue ("Instance prepared as a load ends", &LoudnessARATest::runARAPrepareAsLoadEndsTest);
    queue ("Live pass from any host block start", &LoudnessARATest::runARALivePassHostBlockStartTest);
    queue ("Clip joining a started clip's modification", &LoudnessARATest::runARAJoinedClipSettingsTest);
    queue ("Clip changed beside others sharing its modification", &LoudnessARATest::runARASharedClipChangeTest);
    queue ("Frozen clip reopened under an open editor", &LoudnessARATest::runARAReopenUnderEditorTest);
}
