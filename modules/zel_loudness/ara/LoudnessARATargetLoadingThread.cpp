// The loading thread of LoudnessARATarget: the loading lock, one load at a time, the wait for
// committed dependencies, the retry of a load that met a busy committed render, and the read of
// a committed render by the loads of the levels above.

#include "ara/LoudnessARATargetLoadingThread.h"

#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARATarget.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>

thread_local bool LoudnessARATargetLoadingThread::onLoadingThread = false;

using LoudnessARATargetLoadingThread::onLoadingThread;

namespace
{
// Set when a read on this loading thread met a committed render whose own load held it: the load
// fails, and is queued again rather than reported as failed.
thread_local bool loadMetBusyRender = false;

// How long a reader of a ready target's committed render waits for its load to let go of the
// loading lock, in polls of 10 ms.
constexpr int readyLoadEndPolls = 50;

// 10 ms, resumed after an interruption.
void sleepPollInterval() noexcept
{
    timespec remaining { 0, 10 * 1000 * 1000 };
    while (nanosleep (&remaining, &remaining) != 0 && errno == EINTR)
    {
    }
}
} // namespace

LoudnessARATarget::LoadingLock LoudnessARATarget::tryLockLoadingResources()
{
    auto lock = m_loadingResources.acquire();

    if (lock.owns())
        return lock;

    // A running load's end decides itself whether it goes again; checked and marked in one step,
    // so that a load ending meanwhile is either still running here or finds the mark.
    auto state = m_loadState.load();
    while ((state & LOAD_RUNNING) == 0 && ! m_loadState.compare_exchange_weak (state, state | LOAD_PENDING))
    {
    }

    if ((state & LOAD_RUNNING) == 0)
        scheduleReload();

    return lock;
}

void LoudnessARATarget::retryPendingLoad()
{
    if ((m_loadState.fetch_and (~LOAD_PENDING) & LOAD_PENDING) != 0)
        restartLoading();
}

void LoudnessARATarget::noteLoadProgress() noexcept
{
    m_loadProgress.fetch_add (1);
    m_loadStalled.store (false);
}

void LoudnessARATarget::markLoadStalled()
{
    if (! m_loadStalled.exchange (true))
        notifyEngineAnalysisChanged();
}

void LoudnessARATarget::startLoadingThread (LoadingLock& lock, LoudnessARATargetProcessor* processor,
                                            std::vector<LoudnessARATarget*> dependencies, std::function<bool()> job)
{
    auto& resources = lock.get();

    // The previous thread has finished (it held this lock to its end); joining it first means a
    // joinable thread is never overwritten.
    if (resources.loadingThread.joinable())
        resources.loadingThread.join();

    m_loadCancelled.store (false);
    // The load that starts is the one a pending mark asked for.
    m_loadState.store (LOAD_RUNNING);
    noteLoadProgress();

    {
        const std::lock_guard<std::mutex> targetLock (m_mutex);
        m_loadingProcessor = processor;
    }

    m_ready.store (false);

    try
    {
        resources.loadingThread = std::thread ([this, deps = std::move (dependencies), work = std::move (job)]() mutable
                                               { runLoad (std::move (deps), std::move (work)); });
    }
    catch (...)
    {
        // No thread, no load: the target must not look as if one ran.
        m_loadState.fetch_and (~LOAD_RUNNING);
        throw;
    }
}

void LoudnessARATarget::runLoad (std::vector<LoudnessARATarget*> dependencies, std::function<bool()> job)
{
    onLoadingThread = true;
    auto lock = m_loadingResources.acquireBlocking();

    if (! dependencies.empty() && ! waitForDependencies (dependencies))
    {
        m_loadState.fetch_and (~LOAD_RUNNING);
        return;
    }

    bool succeeded = false;
    bool unload = false;
    loadMetBusyRender = false;

    try
    {
        if (! job)
            throw std::bad_function_call();

        succeeded = job();
    }
    catch (...)
    {
        // Whatever the job threw (an allocation failure or anything else) must not end the host's
        // process: the load counts as failed and the target is left unloaded.
        unload = true;
    }

    if (unload)
    {
        try
        {
            const RenderExclusion release (*this);
            unloadTargetBase();
        }
        catch (...)
        {
            // Unloading frees storage; should even that fail, the target still ends not ready.
        }

        m_ready.store (false);
    }

    // A load that met a dependency's load keeps what it stands for (a Freeze stays) and is queued
    // again; the next one waits until no dependency's load holds its loading lock.
    const bool retry = ! succeeded && loadMetBusyRender && ! m_loadCancelled.load();
    if (! succeeded && ! retry && ! m_loadCancelled.load())
        loadFailed();

    // A retried load is pending from the moment it stops running. Marked while the lock is still
    // held: a retry that meets the lock meanwhile finds no load running and is marked pending
    // itself, and no later load can have started whose marks this would overwrite.
    auto state = m_loadState.load();
    while (! m_loadState.compare_exchange_weak (state, (state & ~LOAD_RUNNING) | (retry ? LOAD_PENDING : 0u)))
    {
    }

    // A processor prepared at a new rate while the load owned the states left their binding to
    // it: those the load bound at another rate are bound again, or they would play silence.
    rebindPlaybackStatesAtRecordedRates();

    // A job that ended early may have laid the engine out anew and leave the file open until
    // whoever cancelled it unloads it; the renders that reach it meanwhile (the loading lock
    // still keeps them out) find their scratch sized for it.
    if (! succeeded && ! unload)
        reserveRendererScratch (true);

    if (retry)
    {
        // Released first, so that the retry finds the lock free.
        lock.unlock();
        scheduleReload();
    }

    notifyEngineAnalysisChanged();
}

bool LoudnessARATarget::waitForDependencies (const std::vector<LoudnessARATarget*>& dependencies)
{
    while (! m_loadCancelled.load())
    {
        bool waiting = false;

        for (auto* dependency : dependencies)
        {
            // A committed dependency's render is read only while no load of it holds its lock.
            if (dependency != nullptr && dependency->isCommitted()
                && (! dependency->isReady() || ! dependency->tryShareLoadingResources().owns_lock()))
            {
                waiting = true;
                break;
            }
        }

        if (! waiting)
            break;

        sleepPollInterval();
    }

    return ! m_loadCancelled.load();
}

void LoudnessARATarget::cancelLoading()
{
    m_loadCancelled.store (true);

    std::thread taken;
    {
        auto lock = m_loadingResources.acquireBlocking();
        taken = std::move (lock.get().loadingThread);
    }

    if (taken.joinable())
        taken.join();

    m_loadState.fetch_and (~LOAD_RUNNING);
    m_loadStalled.store (false);
}

void LoudnessARATarget::notifyEngineAnalysisChanged()
{
    m_loudness.notifyAnalysisChanged();
}

LoudnessARATarget::CommittedRenderRead LoudnessARATarget::readCommittedRender (float* const* channels, int channelCount,
                                                                              juce::int64 sourceStart, int count)
{
    if (channels == nullptr || channelCount < 1 || count < 1 || getARATargetStage() != ARA_TARGET_STAGE_COMMITTED)
        return COMMITTED_RENDER_NONE;

    // A load of this target replaces the file's length, rate and samples while it holds the
    // loading lock: what it holds meanwhile is no render to lay over a reader's samples. A load
    // that has made the target ready still holds the lock for its last steps, which a reader
    // waits out (a bounded number of polls) rather than fail.
    auto loading = tryShareLoadingResources();
    for (int poll = 0; ! loading.owns_lock() && poll < readyLoadEndPolls && hasReadyMark(); ++poll)
    {
        sleepPollInterval();
        loading = tryShareLoadingResources();
    }

    if (! loading.owns_lock())
    {
        if (onLoadingThread)
            loadMetBusyRender = true;
        return COMMITTED_RENDER_BUSY;
    }

    LoudnessARAAudioSource* source = nullptr;
    SourceRange range;
    if (! findCommittedSourceRange (source, range) || source == nullptr)
        return COMMITTED_RENDER_NONE;

    // The render is used only as it was made: no resampling, no stretching.
    if (static_cast<juce::int64> (m_audioFile.lengthInSamples) != range.getLength()
        || ! (m_audioFile.sampleRate == source->getSampleRate()))
        return COMMITTED_RENDER_NONE;

    const auto requestedEnd = sourceStart > std::numeric_limits<juce::int64>::max() - count ? sourceStart
                                                                                            : sourceStart + count;
    const auto lo = std::max (sourceStart, range.getStart());
    const auto hi = std::min (range.getEnd(), requestedEnd);
    if (lo >= hi)
        return COMMITTED_RENDER_NONE;

    return m_audioFile.readSamples (channels, channelCount, static_cast<int> (lo - sourceStart),
                                    static_cast<int> (lo - range.getStart()), static_cast<int> (hi - lo))
               ? COMMITTED_RENDER_COPIED
               : COMMITTED_RENDER_NONE;
}
