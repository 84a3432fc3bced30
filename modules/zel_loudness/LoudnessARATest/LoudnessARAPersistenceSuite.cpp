/*
 * Registers the ARA persistence tests with the plugin's test runner; no test body runs during
 * registration. Most entries name a member function of LoudnessARATest that takes no argument, and
 * onFreshFixture turns it into a closure that builds its own fixture when the job runs. Members of
 * one fixture therefore never carry over into another test. The body that takes a timing mode
 * cannot go through that helper, so a loop queues it once per mode with a closure of its own.
 */
#include "LoudnessARATest/LoudnessARATestSuites.h"

#include "PluginTests/PluginTests.h"

namespace
{
// A fresh fixture for every run of a body.
template <typename Body>
auto onFreshFixture (Body body)
{
    // The member pointer is captured by value because the closure is called after this function
    // has returned and its parameter is gone.
    return [body]
    {
        LoudnessARATest fixture;
        (fixture.*body)();
    };
}
} // namespace

// The group's tests in their order. Jobs are pooled: a body waits for the message thread, which a
// synchronous job would hold.
void LoudnessARATest::startARAPersistenceTests (PluginTests* tests)
{
    const std::string suite = "ARA Persistence";
    const auto queue = [&] (const char* name, void (LoudnessARATest::*body)()) { tests->queueTest (suite, name, onFreshFixture (body), true); };

    queue ("Target multi-renderer playback ownership", &LoudnessARATest::runARATargetPlaybackOwnerTest);
    queue ("AudioSource archive identity+parameter safe-drop", &LoudnessARATest::runARAAudioSourcePersistenceArchiveTest);
    queue ("Archive record trailing bytes and analysis", &LoudnessARATest::runARAArchiveRecordTest);
    queue ("Saved settings with and without a processor", &LoudnessARATest::runARAParameterScopeTest);
    queue ("AudioModification committed restore+clone", &LoudnessARATest::runARAAudioModificationPersistenceTest);
    // Each timing mode becomes a test with its own name, so a failure shows which mode it belongs
    // to. The mode is captured by value, since the loop variable has ended by the time a pooled
    // job runs.
    for (const int mode : araTestTimingModes)
        tests->queueTest (
            suite, withTimingMode ("Pending change save and reopen", mode),
            [mode]
            {
                LoudnessARATest fixture;
                fixture.runARAPendingChangePersistenceTest (mode);
            },
            true);
    queue ("Settings change notifies the host", &LoudnessARATest::runARASettingsChangeNotificationTest);
    queue ("Track restore matching", &LoudnessARATest::runARATrackRestoreMatchingTest);
    queue ("Settings Apply and preset reset save and reopen", &LoudnessARATest::runARASettingsApplyTest);
    queue ("Idle and stopped targets release their engines", &LoudnessARATest::runARAEngineReleaseTest);
    queue ("Host parameters reach a clip with no editor open", &LoudnessARATest::runARAHostParametersWithoutEditorTest);
    queue ("Offline render loads a change itself", &LoudnessARATest::runARAOfflineChangeLoadTest);
    queue ("Offline render and host edits", &LoudnessARATest::runARAOfflineRenderEditTest);
    queue ("Offline render right after a reopen", &LoudnessARATest::runARAOfflineRenderAfterReopenTest);
    queue ("Frozen clip result held once", &LoudnessARATest::runARAFrozenResultMemoryTest);
    queue ("Frozen clip playback during a save", &LoudnessARATest::runARASaveDuringPlaybackTest);
    queue ("Frozen clip whose load starts as its modification takes the result", &LoudnessARATest::runARAFreezeBesideClipLoadTest);
    queue ("AudioSource Optimizer analysis restore", &LoudnessARATest::runARAAudioSourceAnalysisPersistenceTest);
    queue ("Undo optimization and Close analysis save and reopen", &LoudnessARATest::runARAUndoPersistenceTest);
    queue ("Optimization changed without Freeze save and reopen", &LoudnessARATest::runARAOptimizedChangePersistenceTest);
    queue ("Optimizer analysis corruption safe-drop", &LoudnessARATest::runARAOptimizerAnalysisCorruptionTest);
    queue ("Optimizer persistence 5/30/120 minute scale", &LoudnessARATest::runARAOptimizerPersistencePerformanceTest);
}
