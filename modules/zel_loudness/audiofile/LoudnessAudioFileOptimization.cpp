// The optimisation job of LoudnessAudioFile, the compensated two-pass render that the export
// shares, and the job window every job of the file runs in.

#include "audiofile/LoudnessAudioFile.h"

#include "audiofile/LoudnessAudioFilePlaybackState.h"
#include "audiofile/LoudnessJobWindowLook.h"
#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include <limits>

// The window and the task are captured by reference and live only as long as this call, so the
// task must be over when setTask returns.
bool LoudnessAudioFile::runJob (const juce::String& title, const juce::String& status,
                                const PluginProgressWindow::Receiver* receiver,
                                const std::function<bool (PluginProgressWindow&)>& task)
{
    PluginProgressWindow progress (title, receiver);
    styleWithKeyOne (lookAndFeelManager, progress.getWindowComponent());
    progress.setStatusMessage (status);
    return progress.setTask ([&task, &progress] { return task (progress); });
}

bool LoudnessAudioFile::optimize (LoudnessAudioFilePlaybackState& state)
{
    // Checked before a window opens; performOptimization checks again for callers that come to it
    // directly.
    if (getState() < AUDIO_FILE_STATE_LOADED)
        return false;

    return runJob ("optimizing audio file ...", "optimizing loudness ...", progressReceiver,
                   [this, &state] (PluginProgressWindow& progress)
                   { return performOptimization (state, windowProgress (progress)); });
}

bool LoudnessAudioFile::performOptimization (LoudnessAudioFilePlaybackState& state, const Progress& progress)
{
    if (getState() < AUDIO_FILE_STATE_LOADED)
        return false;

    // With fades enabled, an active state fades out and is waited for here, before the engine
    // starts its work. Clearing the pending seek afterwards drops a position left from the stopped
    // playback.
    stopPlayback (state, false);
    state.pendingSeek = 0;

    setState (AUDIO_FILE_STATE_OPTIMIZING);
    engine->notifyAnalysisChanged();

    // The file is loaded again on every way out, also when the job throws.
    struct LoadedOnExit
    {
        LoudnessAudioFile& file;

        // Runs after the return value is settled, hence also after waitForOptimization. The file
        // is marked loaded before the engine notifies, so that listeners already see the new
        // state. The early return above happens before this guard exists and leaves the file's
        // state alone.
        ~LoadedOnExit()
        {
            file.markLoaded();
            file.engine->updateHistograms (true, false);
            file.engine->notifyAnalysisChanged();
            file.engine->markActivity (1, -1);
        }
    } const loadedOnExit { *this };

    if (engine->isAnalyzed())
        engine->updateSourceRanges (LOUDNESS_TYPE_AUTO, -1, -std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity());

    // An empty progress function answers true, so the job also runs without a window.
    const auto optimized = engine->startOptimizing (true, true, [&progress] (float fraction)
                                                    { return progress == nullptr || progress (fraction); });

    if (optimized)
    {
        engine->advanceOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZING,
                                          LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    }
    else if (engine->getOptimizationState() == LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZING)
    {
        // A cancelled or failed job leaves the engine optimising; joining it makes it analysed.
        engine->waitForOptimization();
    }

    return optimized;
}

// Runs pass once or twice. With compensation off, a single pass (false) is the render. Otherwise
// pass (true) measures first, the gain delta is computed from what the engine then holds, and pass
// (false) renders with it.
bool LoudnessAudioFile::renderCompensated (const RenderPass& pass)
{
    auto& compensation = engine->withOptimizerCompensationFeature();
    // A delta left from an earlier render would otherwise shift the measurement, or a render
    // without compensation.
    compensation.setGainDeltaDb (0.0f);

    if (engine->getInt (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE) == 0)
        return pass (false);

    {
        compensation.setMeasuringPreLimiter (true);

        // The inner block ends before the final pass, so the measuring flag is off by then, also
        // when the measuring pass fails or throws.
        struct ClearOnExit
        {
            LoudnessOptimizerCompensationFeature& feature;
            ~ClearOnExit() { feature.setMeasuringPreLimiter (false); }
        } const clearOnExit { compensation };

        if (! pass (true))
            return false;
    }

    // The mode may have been switched off while the measuring pass ran.
    const auto mode = engine->getInt (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE);
    // If the mode has become 0, the final pass still runs, with a delta of 0, because the first
    // pass was only the measurement.
    compensation.setGainDeltaDb (mode != 0 ? LoudnessOptimizerCompensationFeature::computeGainDeltaDb (*engine, mode)
                                           : 0.0f);

    return pass (false);
}
