// The render steps every level shares: the prologue of a render entry, the block's window, the
// primary state and the placement of a playback state, and the render of a state's stream
// through the target's audio file and engine.

#include "ara/LoudnessARATarget.h"

#include "ara/LoudnessARATargetProcessor.h"
#include "dsp/LoudnessRealtimeThread.h"

#include <algorithm>
#include <limits>

namespace
{
constexpr juce::uint32 playingWindowMs = 500;
constexpr int smallestTail = 32;

juce::int64 saturatingAdd (juce::int64 a, juce::int64 b) noexcept
{
    if (b > 0 && a > std::numeric_limits<juce::int64>::max() - b)
        return std::numeric_limits<juce::int64>::max();
    if (b < 0 && a < std::numeric_limits<juce::int64>::min() - b)
        return std::numeric_limits<juce::int64>::min();
    return a + b;
}
} // namespace

std::shared_lock<std::shared_mutex> LoudnessARATarget::beginRender (juce::AudioBuffer<float>& output,
                                                                    const juce::AudioPlayHead::PositionInfo& position)
{
    if (position.getIsPlaying())
        markPlayed();

    std::shared_lock<std::shared_mutex> lock (m_engineLock, std::try_to_lock);
    if (! lock.owns_lock() && ! output.hasBeenCleared())
        output.clear();
    return lock;
}

LoudnessARATarget::RenderExclusion::RenderExclusion (LoudnessARATarget& owner) : target (owner)
{
    if (target.m_renderLockOwner.load() == std::this_thread::get_id())
        return;

    target.m_renderLock.lock();
    target.m_renderLockOwner.store (std::this_thread::get_id());
    owns = true;
}

LoudnessARATarget::RenderExclusion::~RenderExclusion()
{
    if (! owns)
        return;

    target.m_renderLockOwner.store (std::thread::id());
    target.m_renderLock.unlock();
}

std::shared_lock<std::shared_mutex> LoudnessARATarget::shareRender()
{
    if (! LoudnessRealtimeThread::isCurrent())
        return std::shared_lock<std::shared_mutex> (m_renderLock);

    std::shared_lock<std::shared_mutex> lock (m_renderLock, std::try_to_lock);
    if (! lock.owns_lock())
        noteRenderFallback();
    return lock;
}

LoudnessAudioFilePlaybackState* LoudnessARATarget::renderState (LoudnessARATargetProcessor* owner, const void* key,
                                                               const RenderLoan& loan)
{
    if (loan.state != nullptr)
        return loan.state;

    // Finding a state takes the target mutex and making one allocates.
    if (LoudnessRealtimeThread::isCurrent() || owner == nullptr)
    {
        noteRenderFallback();
        return nullptr;
    }

    return key != nullptr ? getRendererPlaybackState (owner, key) : createPlaybackState (owner, nullptr);
}

void LoudnessARATarget::RenderScratch::prepare (int maximumChannels, int maximumSamples)
{
    channels = std::max (maximumChannels, 0);
    samples = std::max (maximumSamples, 0);
    fetchSamples = 4 * samples + 4;
    buffer.setSize (channels, samples, false, true, true);
    fetch.setSize (channels, fetchSamples, false, true, true);
}

LoudnessARATarget::RenderScratch* LoudnessARATarget::borrowScratch (const RenderLoan& loan,
                                                                    std::unique_lock<std::mutex>& own)
{
    if (loan.scratch != nullptr)
        return loan.scratch;

    if (LoudnessRealtimeThread::isCurrent())
    {
        noteRenderFallback();
        return nullptr;
    }

    own = std::unique_lock<std::mutex> (m_ownScratchMutex);
    return &m_ownScratch;
}

void LoudnessARATarget::markPlayed() noexcept
{
    markPlayed (juce::Time::getMillisecondCounter());
}

void LoudnessARATarget::markPlayed (juce::uint32 nowMs) noexcept
{
    m_lastPlayed.exchange (std::max<juce::uint32> (nowMs, 1));
}

bool LoudnessARATarget::isPlaying() const noexcept
{
    const auto stamp = m_lastPlayed.load();
    return stamp != 0 && juce::Time::getMillisecondCounter() - stamp < playingWindowMs;
}

double LoudnessARATarget::getPlaybackRate() const noexcept
{
    if (const auto prepared = m_renderSampleRate.load(); prepared > 0.0)
        return prepared;
    return m_audioFile.sampleRate;
}

RenderWindow LoudnessARATarget::blockWindow (const juce::AudioBuffer<float>& output,
                                             const juce::AudioPlayHead::PositionInfo& position) const
{
    if (m_audioFile.getState() <= AUDIO_FILE_STATE_LOADING
        || m_loudness.getOptimizationState() <= LoudnessOptimizationState::OPTIMIZATION_STATE_IDLE
        || ! isARATargetStarted())
        return {};

    RenderWindow window;
    window.fileRate = m_audioFile.sampleRate;
    window.playbackRate = getPlaybackRate();
    if (! (window.fileRate > 0.0 && window.playbackRate > 0.0))
        return {};

    window.blockStart = position.getTimeInSamples().orFallback (0);
    window.blockEnd = saturatingAdd (window.blockStart, output.getNumSamples());
    return window;
}

void LoudnessARATarget::markPrimaryState (PrimaryMark& mark, LoudnessAudioFilePlaybackState& state) noexcept
{
    const auto count = ++mark.renderCount;

    // The primary keeps its mark for as long as it renders at least as often as the others.
    if (mark.lastPrimary.load() != nullptr && mark.lastPrimaryCount.load() >= state.renderCount)
    {
        state.primary = mark.lastPrimary.load() == &state;
        if (state.primary)
            mark.lastPrimaryCount.store (count);
    }
    else
    {
        state.primary = true;
        mark.lastPrimary.store (&state);
        mark.lastPrimaryCount.store (count);
    }

    state.renderCount = count;
}

void LoudnessARATarget::syncPlaybackPosition (LoudnessAudioFilePlaybackState& state, juce::int64 position,
                                              juce::int64 offset, double playbackRate, double fileRate)
{
    const bool compensated = m_audioFile.getState() > AUDIO_FILE_STATE_LOADING && ! isCommitPending();
    const bool unprepared = ! compensated && m_loudness.getSrcChannelCount() <= 0;

    state.araPlayback = true;
    state.liveOwner = state.primary;
    // A start or seek asked for meanwhile forgets the placement; the modes are set again below.
    state.takePlaybackRequest();

    if (state.placementValid && position == state.placementCache[0] && offset == state.placementCache[1]
        && compensated == state.compensatedMode && unprepared == state.unpreparedMode)
        return;

    state.placementValid = true;
    state.compensatedMode = compensated;
    state.unpreparedMode = unprepared;

    // A committed target plays its frozen render as it is; an engine without source channels
    // cannot process, so the source plays as it is; everything else goes through the engine on the
    // state's own stream, led in by the engine's latency so that the output starts on time.
    state.playRendered = compensated && m_audioFile.hasRenderedSamples();
    state.playSourceRaw = (compensated && ! state.playRendered) || unprepared;
    state.ownStream = true;

    const auto seekTo = saturatingAdd (offset, ARARenderRanges::toFilePosition (position, playbackRate, fileRate));
    // The file's read positions are int and never negative.
    const auto clamped = static_cast<int> (std::clamp<juce::int64> (seekTo, 0, std::numeric_limits<int>::max()));

    // The seek repositions the state's converter too, which resets it.
    m_audioFile.seek (state, clamped, false);
    state.leadIn = compensated || unprepared ? 0 : std::max (m_loudness.getLatencySamples(), 0);
}

bool LoudnessARATarget::renderThroughFile (juce::AudioBuffer<float>& output, RenderScratch* scratch,
                                           LoudnessAudioFilePlaybackState& state, juce::int64 d0, juce::int64 d1,
                                           juce::int64 position, double playbackRate, double fileRate,
                                           juce::int64 offset)
{
    std::unique_lock<std::mutex> ownScratch;
    if (scratch == nullptr && (scratch = borrowScratch ({}, ownScratch)) == nullptr)
        return false;

    markPrimaryState (m_primaryMark, state);
    syncPlaybackPosition (state, position, offset, playbackRate, fileRate);

    // The engine runs one block past the end of the file so that its delayed output comes out.
    const auto tail = std::max (m_loudness.getBlockSizeSamples(), smallestTail);
    const auto end = static_cast<juce::int64> (m_audioFile.lengthInSamples) + tail;
    const auto count = ARARenderRanges::renderableLength (position, d1 - d0, offset, end, playbackRate, fileRate);
    if (count < 1 || d0 < 0 || d0 + count > output.getNumSamples())
        return false;

    const auto n = static_cast<int> (count);
    const auto routed = static_cast<int> (state.channelMap.size());
    const auto channels = routed > output.getNumChannels() && ! state.routingEnabled ? routed : output.getNumChannels();

    // A stream whose engine was laid out anew since its scratch was sized (a longer block or
    // latency, until the message thread or a load sizes it again) would grow the scratch here.
    const bool throughEngine = ! state.playRendered && ! state.playSourceRaw;
    if (LoudnessRealtimeThread::isCurrent()
        && (! scratch->fits (channels, n, 0) || (throughEngine && ! state.isReservedForEngine())))
    {
        noteRenderFallback();
        return false;
    }

    auto& buffer = scratch->buffer;
    buffer.setSize (channels, n, false, false, true);
    if (! buffer.hasBeenCleared())
        buffer.clear();

    m_loudness.setPlaybackState (3);
    m_audioFile.renderPlayback (state, buffer, true);

    state.placementCache = { saturatingAdd (position, count), offset };

    const auto fileChannels = m_audioFile.numChannels;
    const bool route = state.routingEnabled || buffer.getNumChannels() > output.getNumChannels();

    for (int i = 0; i < output.getNumChannels(); ++i)
    {
        int lookup = -1;
        if (route)
            lookup = i < fileChannels ? i : (i == 1 && fileChannels == 1 ? 0 : -1);

        auto from = state.lookupRouting (lookup);
        if (from < 0)
            from = i;

        if (from < buffer.getNumChannels())
            output.copyFrom (i, static_cast<int> (d0), buffer, from, 0, n);
        else if (! output.hasBeenCleared())
            output.clear (i, static_cast<int> (d0), n);
    }

    return true;
}
