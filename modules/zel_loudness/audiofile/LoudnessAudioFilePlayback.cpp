// The playback operations of LoudnessAudioFile: rendering a playback state's blocks (seek, pull
// through the converter or directly, channel map, fade, loop or stop) and the samples of one pull
// (the rendered copy, the source, or the source through the engine with a lead-in that hides the
// engine's delay), with the seek, start, stop and reset operations around them.

#include "audiofile/LoudnessAudioFile.h"
#include "audiofile/LoudnessAudioFilePlaybackState.h"
#include "audiofile/LoudnessPreparedFormat.h"
#include "audiofile/LoudnessStreamEndNotices.h"
#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
constexpr std::int64_t largestPosition = std::numeric_limits<int>::max();

int addPositions (int position, std::int64_t count) noexcept
{
    return static_cast<int> (std::min<std::int64_t> (static_cast<std::int64_t> (position) + count, largestPosition));
}

// The owner's rate and block size as its preparation recorded them: a load thread or the audio
// thread reads them while the host's thread prepares the owner anew.
double preparedRateOf (const juce::AudioProcessor& owner) noexcept
{
    const auto* format = dynamic_cast<const LoudnessPreparedFormat*> (&owner);
    return format != nullptr ? format->getPreparedSampleRate() : owner.getSampleRate();
}

int preparedBlockSizeOf (const juce::AudioProcessor& owner) noexcept
{
    const auto* format = dynamic_cast<const LoudnessPreparedFormat*> (&owner);
    return format != nullptr ? format->getPreparedBlockSize() : owner.getBlockSize();
}

// The engine call on samples [start, start + count) of the pull: the programme and detector
// buffers are seen through views, so that nothing is copied or allocated.
void processPart (Loudness& engine, LoudnessAudioFilePlaybackState& state, juce::AudioBuffer<float>& programme,
                  int channels, int start, int count, std::int64_t position)
{
    juce::AudioBuffer<float> programmeView (programme.getArrayOfWritePointers(), channels, start, count);
    juce::AudioBuffer<float> detectorView (state.engineScratch.getArrayOfWritePointers(), channels, start, count);

    if (state.ownStream)
        engine.processImpl (state.streamContext, state.liveOwner, channels, channels, programmeView, detectorView,
                            programmeView, position);
    else
        engine.processImpl (engine.getDefaultStream(), true, channels, channels, detectorView, detectorView,
                            detectorView, position);
}
} // namespace

//==================================================================================================
void LoudnessAudioFile::renderPlayback (LoudnessAudioFilePlaybackState& state, juce::AudioBuffer<float>& block,
                                        bool render)
{
    if (! render)
    {
        block.clear();
        return;
    }

    state.takePlaybackRequest();

    // A seek waits for the fade-out that announced it.
    if (state.getState() != AUDIO_FADE_STATE_FADING_OUT)
    {
        const auto target = state.pendingSeek.exchange (PluginAudioFilePlaybackState::noSeek);

        // A converter busy elsewhere keeps the seek for the next block.
        if (target != PluginAudioFilePlaybackState::noSeek && ! state.trySeekSource (target))
        {
            auto none = PluginAudioFilePlaybackState::noSeek;
            state.pendingSeek.compare_exchange_strong (none, target);
        }
    }

    // An export reads at the file's own rate, whatever the output rate.
    const auto native = engine->isNativeRateRender();

    // A state prepared for another output rate would play at the wrong speed, and preparing it
    // here would build a converter on the audio thread: it stays silent until it is prepared for
    // the owner's rate (preparePlaybackState, off the audio thread).
    if (! native && preparedRateOf (state.getOwner()) != state.preparedSampleRate)
    {
        block.clear();
        return;
    }

    state.updateStreamEnd (engine->getLatencySamples());

    if (state.readPosition.load (std::memory_order_relaxed) != state.lastPosition)
    {
        if (! state.ownStream || state.liveOwner)
        {
            engine->resetAnalysisTypeAtJump (static_cast<MeasurementType> (engine->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2)));
        }

        // The engine stream starts afresh in the storage its preparation sized. While another
        // thread holds a stream mutex this block stays silent and the next one takes the jump.
        auto* restarted = ! state.ownStream ? &engine->getDefaultStream()
                          : (! state.playRendered && ! state.playSourceRaw ? &state.streamContext : nullptr);

        if (restarted != nullptr && ! engine->tryRestartStreamAtJump (*restarted))
        {
            block.clear();
            return;
        }

        state.primePending = true;
    }

    const auto useConverter = ! native && state.getConverter() != nullptr;
    auto* pulled = &block;

    if (state.directOutput)
    {
        state.pullBlock (juce::AudioSourceChannelInfo (block), useConverter);
    }
    else if (state.channelMap.empty())
    {
        block.clear();
        state.lastPosition = state.readPosition.load (std::memory_order_relaxed);
        return;
    }
    else
    {
        state.mapScratch.setSize (numChannels, block.getNumSamples(), true, false, true);
        state.pullBlock (juce::AudioSourceChannelInfo (state.mapScratch), useConverter);
        pulled = &state.mapScratch;
    }

    if (! state.araPlayback && state.isAtStreamEnd (useConverter) && state.isActive())
    {
        if (engine->getBool (PLUGIN_PARAM_BOOL_PLAYBACK_LOOP))
        {
            seek (state, 0, true);
        }
        else
        {
            // stopPlayback, but its listeners hear of it from the message thread: this may be the
            // audio thread.
            setOwnerPlaying (state, false);
            state.pendingSeek = 0;
            LoudnessStreamEndNotices::note (*engine);
        }
    }

    if (! state.araPlayback && ! engine->isRenderingTail())
        state.applyFade (*pulled, PluginAudioFileFilterState::fadeLength (state.preparedSampleRate),
                         state.getOwner().isNonRealtime());

    if (! state.directOutput)
    {
        const auto& scratch = state.mapScratch;
        const auto n = block.getNumSamples();
        const auto outputs = std::min (block.getNumChannels(), static_cast<int> (state.channelMap.size()));

        for (int i = 0; i < outputs; ++i)
        {
            const auto entry = state.channelMap[static_cast<std::size_t> (i)];

            if (entry == PluginAudioFilePlaybackState::averagedChannels && scratch.getNumChannels() >= 2)
            {
                const auto* left = scratch.getReadPointer (0);
                const auto* right = scratch.getReadPointer (1);
                auto* out = block.getWritePointer (i);

                for (int k = 0; k < n; ++k)
                    out[k] = (left[k] + right[k]) * 0.5f;
            }
            else if (entry >= 0 && entry < scratch.getNumChannels())
            {
                block.copyFrom (i, 0, scratch, entry, 0, n);
            }
            else
            {
                block.clear (i, 0, n);
            }
        }
    }

    state.lastPosition = state.readPosition.load (std::memory_order_relaxed);
}

//==================================================================================================
void LoudnessAudioFile::renderStream (LoudnessAudioFilePlaybackState& state, const juce::AudioSourceChannelInfo& info)
{
    auto* out = info.buffer;
    const auto s = info.startSample;
    const auto n = info.numSamples;

    if (out == nullptr || n <= 0)
        return;

    const int p = state.readPosition.load (std::memory_order_relaxed);
    const auto throughParts = state.ownStream && parts.hasSpans() && ! state.activeRegions.empty();

    if (state.playRendered || state.playSourceRaw)
    {
        const auto rendered = state.playRendered;
        const auto& whole = rendered ? renderedSamples : samples;
        const auto k = std::min ({ n, lengthInSamples - p, whole.getNumSamples() - p });

        out->clear (s, n);

        if (k > 0)
        {
            const auto firstClipRendered = ! parts.segments.empty() && ! parts.segments.front().clips.empty()
                                           && parts.segments.front().clips.front().rendered.getNumSamples() > 0;

            if (rendered && throughParts && (parts.segments.empty() || firstClipRendered))
            {
                parts.renderActive (state.activeRegions, *out, s, p, k, whole, true);
            }
            else
            {
                for (int c = 0; c < std::min (out->getNumChannels(), whole.getNumChannels()); ++c)
                    out->copyFrom (c, s, whole, c, p, k);
            }
        }

        state.readPosition.store (addPositions (p, n), std::memory_order_relaxed);
        return;
    }

    auto& eng = *engine;
    const auto blockSize = eng.getBlockSizeSamples();
    const auto reset = state.primePending;
    state.primePending = false;
    const auto channels = std::min (out->getNumChannels(), samples.getNumChannels());

    out->clear (s, n);

    int remaining = n;
    int pullLength = n;
    int lead = 0;
    int done = 0;

    if (! reset)
    {
        const auto fromFifo = std::min (state.fifoCount, n);

        if (fromFifo > 0)
        {
            auto& fifo = state.outputFifo;
            const auto fifoChannels = std::min (channels, fifo.getNumChannels());

            for (int c = 0; c < fifoChannels; ++c)
                out->copyFrom (c, s, fifo, c, 0, fromFifo);

            const auto kept = state.fifoCount - fromFifo;

            for (int c = 0; c < fifo.getNumChannels() && kept > 0; ++c)
            {
                auto* samplesOfChannel = fifo.getWritePointer (c);
                std::memmove (samplesOfChannel, samplesOfChannel + fromFifo, static_cast<std::size_t> (kept) * sizeof (float));
            }
        }

        state.fifoCount -= fromFifo;

        if (fromFifo == n)
            return;

        remaining = n - fromFifo;
        pullLength = remaining;
        done = fromFifo;
    }
    else
    {
        state.fifoCount = 0;
        lead = state.takeLeadIn (blockSize);
        pullLength = blockSize > remaining && lead > 0 ? blockSize : remaining;
    }

    const auto total = static_cast<int> (std::min<std::int64_t> (static_cast<std::int64_t> (lead) + pullLength,
                                                                 largestPosition));
    const auto available = std::min (lengthInSamples, samples.getNumSamples());

    state.engineScratch.setSize (channels, total, false, false, true);

    for (int c = 0; c < channels; ++c)
    {
        auto* scratch = state.engineScratch.getWritePointer (c);
        const auto first = std::clamp (-p, 0, total);
        const auto last = std::clamp (available - p, first, total);

        std::fill (scratch, scratch + first, 0.0f);

        if (last > first)
            std::memcpy (scratch + first, samples.getReadPointer (c, p + first),
                         static_cast<std::size_t> (last - first) * sizeof (float));

        std::fill (scratch + last, scratch + total, 0.0f);
    }

    state.readPosition.store (addPositions (p, total), std::memory_order_relaxed);

    if (channels <= 0)
        return;

    auto* programme = &state.engineScratch;

    if (throughParts && ! eng.getBool (PLUGIN_PARAM_BOOL_SIDECHAIN))
    {
        state.partsScratch.setSize (channels, total, false, false, true);
        parts.renderActive (state.activeRegions, state.partsScratch, 0, p, total, samples, false);
        programme = &state.partsScratch;
    }

    // In calls of at most one engine block: a converter's source block (or a lead-in) can be
    // longer than the host blocks the engine's rows were sized for, and a longer call would grow
    // them on the audio thread. The rows queue the samples alike either way. A native-rate render
    // (an export, an offline render of a clip) prepared the rows for its own calls, and takes that
    // much per call: each engine call has work of its own (its settings, the ranges it caches,
    // an export's history writes, which it waits for before it returns), and one block per call
    // would have the export's history writer wait for the render at every block and the render
    // for the writer.
    const auto longestCall = std::max ({ blockSize, 1, eng.isNativeRateRender() ? eng.getMaximumBlockSize() : 0 });

    for (int start = 0; start < total;)
    {
        const auto count = std::min (total - start, longestCall);
        processPart (eng, state, *programme, channels, start, count, static_cast<std::int64_t> (p) + start);
        start += count;
    }

    for (int c = 0; c < channels; ++c)
        out->copyFrom (c, s + done, *programme, c, lead, remaining);

    const auto leftover = pullLength - remaining;

    if (leftover > 0)
    {
        auto& fifo = state.outputFifo;

        if (fifo.getNumChannels() != channels || fifo.getNumSamples() < leftover)
            fifo.setSize (channels, std::max (blockSize, leftover), false, false, true);

        for (int c = 0; c < channels; ++c)
            fifo.copyFrom (c, 0, *programme, c, lead + remaining, leftover);

        state.fifoCount = leftover;
    }
}

//==================================================================================================
void LoudnessAudioFile::seek (LoudnessAudioFilePlaybackState& state, int position, bool alignToBlock)
{
    state.requestForgetPlacement();

    if (fadesEnabled && state.isActive())
        state.startFadeOut (state.preparedSampleRate);

    if (alignToBlock)
    {
        const auto blockSize = std::max (engine->getBlockSizeSamples(), 1);
        position = blockSize * (position / blockSize);
    }

    state.pendingSeek.exchange (position);
}

void LoudnessAudioFile::stopPlayback (LoudnessAudioFilePlaybackState& state, bool immediate)
{
    if (! state.isActive())
        return;

    if (fadesEnabled && ! immediate)
    {
        state.startFadeOut (state.preparedSampleRate);
        setOwnerPlaying (state, false);
        PluginAudioFileFilterState::waitForFadeOut();
    }
    else
    {
        setOwnerPlaying (state, false);
    }

    engine->notifyAnalysisChanged();
}

void LoudnessAudioFile::startPlayback (LoudnessAudioFilePlaybackState& state)
{
    startPlaybackAt (state, 0, true);
}

void LoudnessAudioFile::startPlaybackAt (LoudnessAudioFilePlaybackState& state, int position, bool alignToBlock)
{
    bool rendered = false;
    {
        const std::lock_guard<std::mutex> lock (renderedSamplesMutex);
        rendered = renderedSamples.getNumSamples() > 0;
    }

    // What the render plays, in one word the next render takes whole; the position follows
    // through the seek's own atomic.
    state.requestStart (rendered);

    if (position != -1)
        seek (state, position, alignToBlock);

    engine->updateHistograms (true, false);
    state.resyncSource();

    if (fadesEnabled && ! state.getOwner().isNonRealtime() && state.getState() == AUDIO_FADE_STATE_NONE)
        state.startFadeIn (state.preparedSampleRate);

    setOwnerPlaying (state, true);
    engine->notifyAnalysisChanged();
    LoudnessStreamEndNotices::watch();
}

void LoudnessAudioFile::resetPlaybackState (LoudnessAudioFilePlaybackState& state)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        updateWindowTitle (state, {});

    stopPlayback (state, false);
    state.pendingSeek = 0;
    state.setState (AUDIO_FADE_STATE_NONE);
    state.placementCache = { -1, -1 };
    state.detach();
}

void LoudnessAudioFile::resetPlaybackStateIfOpen (LoudnessAudioFilePlaybackState& state)
{
    if (isOpen())
        resetPlaybackState (state);
}

int LoudnessAudioFile::stopAndTakePendingSeek (LoudnessAudioFilePlaybackState& state, bool immediate)
{
    stopPlayback (state, immediate);
    return state.pendingSeek.exchange (0);
}

void LoudnessAudioFile::fadeIn (LoudnessAudioFilePlaybackState& state)
{
    if (fadesEnabled)
        state.startFadeIn (state.preparedSampleRate);
}

void LoudnessAudioFile::fadeOut (LoudnessAudioFilePlaybackState& state)
{
    if (fadesEnabled)
        state.startFadeOut (state.preparedSampleRate);
}

void LoudnessAudioFile::setOwnerPlaying (LoudnessAudioFilePlaybackState& state, bool playing)
{
    // Bound to ARA, the offline flag is the host's alone: a bounce must not turn real-time because
    // a load or a task on another thread stopped one of the processor's playback states.
    auto& owner = state.getOwner();

    if (const auto* ara = dynamic_cast<const juce::AudioProcessorARAExtension*> (&owner);
        ara != nullptr && ara->isBoundToARA())
        return;

    state.setPlaysForItsOwner (playing);
    owner.setNonRealtime (playing);
}

void LoudnessAudioFile::preparePlaybackState (LoudnessAudioFilePlaybackState& state,
                                              const std::optional<juce::AudioChannelSet>& targetLayout)
{
    const auto& owner = state.getOwner();
    state.prepare (this, targetLayout, channelLayout, numChannels, lengthInSamples, preparedRateOf (owner), sampleRate,
                   preparedBlockSizeOf (owner));
}

void LoudnessAudioFile::preparePlaybackStateAsPlayed (LoudnessAudioFilePlaybackState& state,
                                                      const std::optional<juce::AudioChannelSet>& targetLayout)
{
    if (state.preparedSampleRate > 0.0)
        state.prepare (this, targetLayout, channelLayout, numChannels, lengthInSamples, state.preparedSampleRate,
                       sampleRate, state.getPreparedBlockSize());
    else
        preparePlaybackState (state, targetLayout);
}

bool LoudnessAudioFile::readParts (juce::AudioFormatReader& reader)
{
    return parts.read (reader);
}
