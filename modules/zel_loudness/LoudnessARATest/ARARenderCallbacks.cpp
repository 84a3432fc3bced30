/*
 * Builds the callbacks and thread bodies with which tests render ARA targets, clips and whole
 * renderers block by block. Most arguments are captured by reference, so they must outlive the
 * callback and any thread running it. Render threads report themselves ready and spin until a
 * shared flag lets them go together; both sides give up after the same wait bound. The audition
 * thread instead runs until its flag falls and follows a target that may be switched while it
 * plays.
 */
#include "LoudnessARATest/ARARenderCallbacks.h"

#include "LoudnessARATest/ARATestFaults.h"

#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"

#include <cmath>
#include <thread>

namespace
{
// A buffer already flagged as cleared is left alone, which saves writing the zeros again.
void clearBlock (juce::AudioBuffer<float>& block)
{
    if (! block.hasBeenCleared())
        block.clear();
}

void playRealtime (LoudnessARATest::ARAClipRenderer& clipRenderer, juce::AudioBuffer<float>& block,
                   const juce::AudioPlayHead::PositionInfo& position)
{
    // Cleared before the owner test, so a renderer without an owner yields silence rather than the
    // previous block.
    clearBlock (block);
    auto& renderer = clipRenderer.getRenderer();
    if (renderer.getOwner() != nullptr)
        renderer.processBlock (block, juce::AudioProcessor::Realtime::yes, position);
}
} // namespace

// The target is captured as a reference to the caller's pointer and read at each call, so a test
// can point it at another target between blocks.
LoudnessARATest::BlockRender renderTargetBlockCallback (LoudnessARATarget*& target, LoudnessAudioProcessor& processor)
{
    return [&target, &processor] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
    { LoudnessARATest::renderARATargetBlock (target, processor, block, position); };
}

LoudnessARATest::BlockRender renderTargetCallback (LoudnessARAPlaybackRenderer& renderer, LoudnessARARegionSequence& track,
                                                   LoudnessAudioProcessor& processor)
{
    return [&renderer, &track, &processor] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
    { renderer.renderTarget (track, &processor, block, position); };
}

LoudnessARATest::BlockRender renderRegionCallback (LoudnessARAPlaybackRenderer& renderer, LoudnessARAPlaybackRegion& region,
                                                   LoudnessAudioProcessor& processor)
{
    return [&renderer, &region, &processor] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
    { renderer.renderRegion (region, &processor, block, position); };
}

LoudnessARATest::BlockRender playRendererCallback (LoudnessARATest::ARAClipRenderer& renderer)
{
    return [&renderer] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
    { playRealtime (renderer, block, position); };
}

// Plays both renderers at the same position: the first one's output stays in block, the second
// one's is collected in capture at the position's time.
LoudnessARATest::BlockRender playTwoRenderersCallback (LoudnessARATest::ARAClipRenderer& first,
                                                       LoudnessARATest::ARAClipRenderer& second,
                                                       juce::AudioBuffer<float>& scratch, int channelCount,
                                                       juce::AudioBuffer<float>& capture)
{
    return [&first, &second, &scratch, channelCount, &capture] (juce::AudioBuffer<float>& block,
                                                                const juce::AudioPlayHead::PositionInfo& position)
    {
        playRealtime (first, block, position);

        const int samples = block.getNumSamples();
        // The last argument lets the scratch keep its memory when it is already large enough, so
        // equal blocks do not allocate again.
        scratch.setSize (channelCount, samples, false, false, true);
        playRealtime (second, scratch, position);

        if (samples <= 0)
            return;
        const auto time = position.getTimeInSamples();
        // With the fault active the second renderer's output lands one block late: time 2048 with
        // 1024 samples is written at 3072. A position without a time counts as 0.
        const int late = ARATestFaults::isActive (ARATestFaults::LATE_SECOND_RENDERER) ? samples : 0;
        const int offset = (time.hasValue() ? static_cast<int> (*time) : 0) + late;
        // Cut to the room left in capture: 4096 samples with offset 3584 leave 512. At or past the
        // end nothing is stored.
        const int count = std::min (samples, capture.getNumSamples() - offset);
        if (count <= 0)
            return;
        for (int channel = 0; channel < std::min (channelCount, capture.getNumChannels()); ++channel)
        {
            // A silent scratch still has to overwrite older audio in this range. If capture is
            // flagged as cleared too, it is skipped, because taking a write pointer would drop
            // that flag.
            if (! scratch.hasBeenCleared())
                capture.copyFrom (channel, offset, scratch, channel, 0, count);
            else if (! capture.hasBeenCleared())
                juce::FloatVectorOperations::clear (capture.getWritePointer (channel, offset), count);
        }
    };
}

namespace
{
// Spins, yielding, until done holds or the wait bound has passed; answers done.
template <typename Done>
bool spinWithinBound (Done&& done)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (! done())
    {
        // The condition is asked once more after the bound has passed, so a change during the last
        // yield still counts. The unsigned difference stays right when the millisecond counter
        // wraps.
        if (juce::Time::getMillisecondCounter() - start >= araWaitLimitMs)
            return done();
        std::this_thread::yield();
    }
    return true;
}

float blockPeak (const juce::AudioBuffer<float>& block, int count)
{
    return block.hasBeenCleared() ? 0.0f : block.getMagnitude (0, std::min (count, block.getNumSamples()));
}
} // namespace

// The same block is rendered twice: in realtime it must be exactly silent, and with the processor
// set to non-realtime it must match the reference.
std::function<void (const std::string&)> checkPreviewBlock (juce::AudioBuffer<float>& block, LoudnessARATarget*& target,
                                                            LoudnessAudioProcessor& processor,
                                                            const juce::AudioPlayHead::PositionInfo& position,
                                                            const juce::AudioBuffer<float>& reference)
{
    return [&block, &target, &processor, &position, &reference] (const std::string& context)
    {
        clearBlock (block);
        LoudnessARATest::renderARATargetBlock (target, processor, block, position);
        const auto peak = blockPeak (block, 1024);
        PluginTest::expect (peak == 0.0f, context + " realtimePreviewPeak=" + std::to_string (static_cast<double> (peak)), __FILE__, __LINE__,
                            __func__);

        // The block is not cleared again, since the check above has just found it silent.
        processor.setNonRealtime (true);
        LoudnessARATest::renderARATargetBlock (target, processor, block, position);
        // Switched back before the comparison, so a failed check does not leave the processor in
        // non-realtime mode for later steps.
        processor.setNonRealtime (false);

        // The largest difference over all channels decides. The loops follow the reference's size,
        // so block needs at least as many channels and, up to 1024, as many samples.
        float delta = 0.0f;
        for (int channel = 0; channel < reference.getNumChannels(); ++channel)
            for (int i = 0; i < std::min (1024, reference.getNumSamples()); ++i)
                delta = std::max (delta, std::abs (block.getSample (channel, i) - reference.getSample (channel, i)));
        PluginTest::expect (delta <= 1.0e-6f, context + " previewDelta=" + std::to_string (static_cast<double> (delta)), __FILE__, __LINE__,
                            __func__);
    };
}

std::function<void()> renderTargetBlockThread (ARARenderStart& start, LoudnessAudioProcessor& processor,
                                               juce::AudioBuffer<float>& output, juce::AudioPlayHead::PositionInfo position)
{
    // The position is captured by value, so the caller's may change or go away once the thread
    // body is built.
    return [&start, &processor, &output, position]
    {
        const auto own = position;
        // Counted before the wait, because the releasing side holds go back until enough threads
        // have reported.
        start.ready.fetch_add (1);
        const bool released = spinWithinBound ([&] { return start.go.load(); });
        PluginTest::expect (released, "renderTargetBlockThread: not released after " + std::to_string (araWaitLimitMs) + " ms", __FILE__,
                            __LINE__, __func__);
        clearBlock (output);
        // The target is read after go was seen, so the test may still set it up to the moment of
        // release.
        LoudnessARATest::renderARATargetBlock (start.target, processor, output, own);
    };
}

void releaseARARenderThreads (ARARenderStart& start, int count)
{
    const bool ready = spinWithinBound ([&] { return start.ready.load() >= count; });
    // Set even when too few threads arrived, and before the check that may end the test; otherwise
    // those already waiting would spin until their own bound.
    start.go.store (true);
    PluginTest::expect (ready, "releaseARARenderThreads: " + std::to_string (start.ready.load()) + " of " + std::to_string (count)
                                   + " threads ready after " + std::to_string (araWaitLimitMs) + " ms",
                        __FILE__, __LINE__, __func__);
}

std::function<void()> liveAuditionThread (int channelCount, const std::atomic<bool>& running, int loopLength,
                                          LoudnessARATest::ARAClipDocument& clip, const std::atomic<LoudnessARATarget*>& selector,
                                          LoudnessARAPlaybackRenderer& renderer, LoudnessAudioProcessor& processor,
                                          std::atomic<int>& blocks)
{
    return [channelCount, &running, loopLength, &clip, &selector, &renderer, &processor, &blocks]
    {
        constexpr int blockSize = 1024;
        juce::AudioBuffer<float> block (channelCount, blockSize);
        juce::AudioPlayHead::PositionInfo position;
        position.setIsPlaying (true);
        juce::int64 time = 0;
        // The flag is looked at between blocks, so a block already begun is finished. The thread
        // has to be joined before the captured objects go.
        while (running.load())
        {
            clearBlock (block);
            position.setTimeInSamples (time);
            // Loaded once per block, so both comparisons see the same target and a switch takes
            // effect at the next block.
            const auto* selected = selector.load();
            // The source is rendered with the clip's region passed along, the region through the
            // renderer; any other selection falls back to the whole track.
            if (selected == clip.audioSourceTarget)
                clip.audioSourceTarget->renderBlock (&processor, block, position, clip.playbackRegionTarget);
            else if (selected == clip.playbackRegionTarget)
                renderer.renderRegion (*clip.playbackRegionTarget, &processor, block, position);
            else
                renderer.renderTarget (*clip.regionSequenceTarget, &processor, block, position);
            // Raised after the render, so a test that waits for the count knows that many blocks
            // are complete.
            blocks.fetch_add (1);
            // A loopLength of 4096 gives 0, 1024, 2048, 3072 and 0 again; with 5000, the block at
            // 4096 is followed by one at 120. Without a positive length every block plays at 0.
            time = loopLength > 0 ? (time + blockSize) % loopLength : 0;
        }
    };
}
