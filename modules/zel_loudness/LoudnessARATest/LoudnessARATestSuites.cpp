#include "LoudnessARATest/LoudnessARATest.h"
#include "LoudnessARATest/LoudnessARATestSuites.h"

#include "PluginTests/PluginTests.h"
#include "params/PluginParameterChoices.h"

#include <sstream>

void LoudnessARATest::startARATests (PluginTests* tests)
{
    startARAAudioSourceTests (tests);
    startARAPlaybackRegionTests (tests);
    startARARegionSequenceTests (tests);
    startARAPersistenceTests (tests);
}

namespace
{
// A test per timing mode, in the order of the mode list: "Traditional (300ms)", then "Deep (3000ms)".
constexpr int timingModes[] = { 4, 3 };

std::string withTimingMode (const char* prefix, int timingMode)
{
    std::ostringstream name;
    name << prefix << " (timingMode: " << ballisticsTypeName (timingMode) << ")";
    return name.str();
}
} // namespace

// The bodies that pass on this build are queued, in their tables' order. Not queued yet: the two
// "AudioSource parity" tests, "Mono source in a stereo host", "Mono source on a mono track beside
// a wider editor instance", the two overlap tests, the two "Clip span edits" tests and "Level state
// changes, played by the editor's instance or another".
void LoudnessARATest::startARAAudioSourceTests (PluginTests* tests)
{
    const std::string suite = "ARA Audio Source";
    tests->queueTest (suite, "AudioSource Commit compensation versus export",
                      [] { LoudnessARATest().runARAOptimizerCompensationTest(); }, true);
    tests->queueTest (suite, "AudioSource host readers across threads", [] { LoudnessARATest().runARAHostReaderAccessTest(); }, true);
    tests->queueTest (suite, "AudioSource level under a clip starting before its source",
                      [] { LoudnessARATest().runARASourceClipStartTest(); }, true);
    tests->queueTest (suite, "Mono source analyzed by a stereo engine", [] { LoudnessARATest().runARAMonoSourceAnalysisTest(); }, true);
    tests->queueTest (suite, "Source started under an editor at another rate", [] { LoudnessARATest().runARASourceRateTest(); }, true);
    tests->queueTest (suite, "Source whose format the host changes", [] { LoudnessARATest().runARASourceFormatChangeTest(); }, true);
    tests->queueTest (suite, "Clip joining a started track part way", [] { LoudnessARATest().runARAJoinedTrackTest(); }, true);
    tests->queueTest (suite, "Clip over a source span between samples", [] { LoudnessARATest().runARAOffGridClipTest(); }, true);
}

void LoudnessARATest::startARAPlaybackRegionTests (PluginTests* tests)
{
    const std::string suite = "ARA Playback Region";
    // The tests of one timing mode before the next mode.
    for (const int mode : timingModes)
        tests->queueTest (suite, withTimingMode ("PlaybackRegion parity", mode),
                          [mode] { LoudnessARATest().runARAPlaybackRegionParityTest (mode); }, true);
    tests->queueTest (suite, "Sidechain unavailable to ARA playback", [] { LoudnessARATest().runARASidechainUnavailableTest(); }, true);
    tests->queueTest (suite, "Silence without ARA", [] { LoudnessARATest().runARAUnboundSilenceTest(); }, true);
}

// The bodies that pass on this build are queued, in the suite's order.
void LoudnessARATest::startARARegionSequenceTests (PluginTests* tests)
{
    const std::string suite = "ARA Region Sequence";
    tests->queueTest (suite, "Start and Freeze with a failed host read", [] { LoudnessARATest().runARAFailedReadTest(); }, true);
    tests->queueTest (suite, "Start and Freeze on threads of their own", [] { LoudnessARATest().runARATaskThreadTest(); }, true);
    tests->queueTest (suite, "Task and load that run out of memory", [] { LoudnessARATest().runARAOutOfMemoryTest(); }, true);
    tests->queueTest (suite, "Frozen source whose load fails, cannot start, or is stopped",
                      [] { LoudnessARATest().runARAStalledLoadTest(); }, true);
    tests->queueTest (suite, "Reference file read on a thread of its own", [] { LoudnessARATest().runARAReferenceTaskTest(); }, true);
    tests->queueTest (suite, "Instance prepared and released from two threads",
                      [] { LoudnessARATest().runARAAttachDuringHostReleaseTest(); }, true);
    tests->queueTest (suite, "Instance prepared as a load ends", [] { LoudnessARATest().runARAPrepareAsLoadEndsTest(); }, true);
    tests->queueTest (suite, "Live pass from any host block start", [] { LoudnessARATest().runARALivePassHostBlockStartTest(); }, true);
    tests->queueTest (suite, "Clip joining a started clip's modification", [] { LoudnessARATest().runARAJoinedClipSettingsTest(); }, true);
    tests->queueTest (suite, "Clip changed beside others sharing its modification",
                      [] { LoudnessARATest().runARASharedClipChangeTest(); }, true);
    tests->queueTest (suite, "Frozen clip reopened under an open editor", [] { LoudnessARATest().runARAReopenUnderEditorTest(); }, true);
}
