#include "engine/Loudness.h"

#include "engine/LoudnessEngineTime.h"
#include "engine/LoudnessOptimizationJob.h"
#include "params/PluginParameterIndex.h"

namespace
{
constexpr int resetKindBool = 2;
} // namespace

//==================================================================================================
// Construction and teardown

Loudness::Loudness()
    : Loudness (std::chrono::steady_clock::now())
{
}

Loudness::Loudness (LoudnessNotice::TimePoint constructedAt)
    : LoudnessGlobals (this),
      LoudnessPresets<PRESET_TYPE_PRESET> (this),
      LoudnessPresets<PRESET_TYPE_THEME> (this),
      ui (makeLoudnessEngineUi()),
      activity (LoudnessEngineTime::nowMs (processedSamples.load(), getSampleRate()), constructedAt),
      lookAndFeel (&ui->getLookAndFeelManager()),
      distribution (this, lookAndFeel)
{
    // Nobody listens yet, so the defaults arrive unannounced.
    PluginParams::reset (true, true, true);

    // The settings part was bound before the engine had a look-and-feel manager.
    LoudnessGlobals::bind (this, lookAndFeel, "LoudnessGlobals");

    {
        const std::lock_guard<std::shared_mutex> streamLock (defaultStream.mutex);
        defaultStream.blockState.raiseGeneration();
    }

    synchroniseMode2();
    PluginParams::addListener (*this);
}

Loudness::~Loudness()
{
    // No deferred reaction may start on the message thread once the engine is going.
    deferredReactions.stop();
    distributionCheck.reset();

    // An engine whose state says optimising without a job to wait for has nothing to join; the
    // join would throw out of the destructor.
    if (getOptimizationState() == OPTIMIZATION_STATE_OPTIMIZING && hasOptimizationJob())
        waitForOptimization();

    setOptimizationState (OPTIMIZATION_STATE_ANALYZED);
    PluginParams::removeListener (*this);
    saveIfChanged();
}

//==================================================================================================
// Reset

void Loudness::reset (bool all, bool includeBlockSize, bool internal)
{
    reset (all, includeBlockSize, internal, nullptr);
}

void Loudness::reset (bool all, bool includeBlockSize, bool internal, ResetInterceptor interceptor)
{
    waitForPendingUse();

    struct EndResetOnExit
    {
        Loudness& engine;
        ~EndResetOnExit() { engine.endReset(); }
    } const endResetOnExit { *this };

    listeners.call ([&] (LoudnessListener& l) { l.aboutToReset (all, includeBlockSize, internal); });

    resetMeters();
    PluginParams::resetToDefaults (all, includeBlockSize, internal, interceptor);

    if (all)
    {
        markActivity (0, -1);

        if (interceptor == nullptr || ! interceptor (resetKindBool, PLUGIN_PARAM_BOOL_RANGE_AUTO))
            setManualVisualRange (false);
    }

    listeners.call ([&] (LoudnessListener& l) { l.resetDone (all, includeBlockSize, internal); });
}

void Loudness::waitForPendingUse()
{
    if (resetDepth.fetch_add (1) != 0)
        return;

    try
    {
        // The block processing holds the stream mutex for a whole block: having had it twice,
        // the block that was running has ended.
        for (int pass = 0; pass < 2; ++pass)
            const std::lock_guard<std::shared_mutex> barrier (defaultStream.mutex);
    }
    catch (...)
    {
        endReset();
        throw;
    }
}

void Loudness::endReset() noexcept
{
    if (resetDepth.fetch_sub (1) <= 0)
        resetDepth.store (0);
}

//==================================================================================================
// Optimisation and playback state

void Loudness::setOptimizationState (int value)
{
    listeners.setOptimizationState (*this, value);
}

void Loudness::setOptimizationState (int value, const Loudness* source)
{
    listeners.setOptimizationState (*this, value, source);
}

void Loudness::setPlaybackState (int value)
{
    listeners.setPlaybackState (*this, value);
}

void Loudness::setPlaybackState (int value, const Loudness* source)
{
    listeners.setPlaybackState (*this, value, source);
}

void Loudness::resetMeters()
{
    results.clear();
    LoudnessOptimizationState::resetMeters();
}

void Loudness::startOptimizing()
{
    startOptimizing (false, true);
}

bool Loudness::startOptimizing (bool wait, bool parallel, std::function<bool (float)> callback)
{
    return LoudnessOptimizationJob::start (*this, optimizationJob, wait, parallel, std::move (callback));
}

namespace
{
// Joins a running job; the engine is analysed afterwards. An optimising state without a job to
// wait for has nothing left to rank.
bool finishRunningJob (Loudness& engine)
{
    try
    {
        engine.waitForOptimization();
        return true;
    }
    catch (const std::future_error&)
    {
        return false;
    }
}
} // namespace

bool Loudness::runOptimizationPass()
{
    const int state = getOptimizationState();
    if (state != OPTIMIZATION_STATE_OPTIMIZING && state != OPTIMIZATION_STATE_OPTIMIZED)
        return false;

    if (state == OPTIMIZATION_STATE_OPTIMIZING && ! finishRunningJob (*this))
        return false;

    // A job that succeeds has made the engine optimised itself.
    if (startOptimizing (true, true))
        return true;

    // A job that could not finish leaves the engine optimising; joining it makes it analysed.
    if (getOptimizationState() == OPTIMIZATION_STATE_OPTIMIZING)
        finishRunningJob (*this);
    return false;
}

void Loudness::joinOptimization()
{
    // The job takes the timeline mutex as it starts, so it is waited for outside the mutex.
    std::shared_future<void> job;
    {
        const std::lock_guard<std::shared_mutex> timelineLock (timelineMutex);
        job = optimizationJob;
    }

    if (! job.valid())
        throw std::future_error (std::future_errc::no_state);

    job.wait();
}

bool Loudness::hasOptimizationJob()
{
    const std::lock_guard<std::shared_mutex> timelineLock (timelineMutex);
    return optimizationJob.valid();
}

void Loudness::discardAnalysis()
{
    const std::lock_guard<std::shared_mutex> timelineLock (timelineMutex);
    const std::lock_guard<LoudnessHistogramMutex> histogramLock (histogramMutex);

    // The next analysis grows the table block by block on the audio thread, which never
    // allocates: the table keeps the room a preparation gives it.
    const auto channels = timeline.getChannelCount (LOUDNESS_TYPE_MOMENTARY);
    timeline.clearStorage();
    timeline.resizeBlocks (channels);
    history.getAnalysisSet().resetType (LOUDNESS_TYPE_AUTO, 1);
    history.getAlternateSet().resetType (LOUDNESS_TYPE_AUTO, 1);
}

//==================================================================================================
// Clock and activity marker

double Loudness::nowMs() const
{
    return LoudnessEngineTime::nowMs (processedSamples.load(), getSampleRate());
}

std::int64_t Loudness::clockMs() const
{
    return LoudnessEngineTime::toClockMs (nowMs());
}

void Loudness::markActivity (int kind, int index)
{
    activity.mark (kind, index, nowMs());
}

int Loudness::activeNoticeValue()
{
    return activity.activeValue (3, nowMs());
}

int Loudness::activeNoticeValueAndTime (double& timeMs)
{
    timeMs = nowMs();
    return activity.activeValue (1, timeMs);
}
