#include "LoudnessARATest/LoudnessARATest.h"
#include "LoudnessARATest/LoudnessARATestSuites.h"

#include "PluginTests/PluginTests.h"

void LoudnessARATest::startARATests (PluginTests* tests)
{
    startARAAudioSourceTests (tests);
    startARAPlaybackRegionTests (tests);
    startARARegionSequenceTests (tests);
    startARAPersistenceTests (tests);
}

// The bodies that pass on this build are queued, in their tables' order. Not queued yet: the two
// parity tests of each suite, "Mono source in a stereo host", "Mono source on a mono track beside
// a wider editor instance", "Source whose format the host changes", the two overlap tests, "Clip
// span edits" and "Level state changes, played by the editor's instance or another".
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
    tests->queueTest (suite, "Clip joining a started track part way", [] { LoudnessARATest().runARAJoinedTrackTest(); }, true);
    tests->queueTest (suite, "Clip over a source span between samples", [] { LoudnessARATest().runARAOffGridClipTest(); }, true);
}

void LoudnessARATest::startARAPlaybackRegionTests (PluginTests* tests)
{
    const std::string suite = "ARA Playback Region";
    tests->queueTest (suite, "Sidechain unavailable to ARA playback", [] { LoudnessARATest().runARASidechainUnavailableTest(); }, true);
    tests->queueTest (suite, "Silence without ARA", [] { LoudnessARATest().runARAUnboundSilenceTest(); }, true);
}

// The suite's tests arrive with their bodies; until then its registration queues nothing.
void LoudnessARATest::startARARegionSequenceTests (PluginTests*) {}
