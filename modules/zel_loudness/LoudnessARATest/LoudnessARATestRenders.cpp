/*
 * Renders ARA playback targets block by block into one buffer and measures how far two such
 * renders differ. Most render functions wrap their target's own call in a lambda and hand it to
 * renderARABlocks, which drives the play position, clears the block before each call and assembles
 * the result. A block left cleared means silence throughout, so the cleared flag carries
 * information as well as the samples. Committed audio skips that loop and is read straight from a
 * target. The compare helpers turn two buffers into peak and rms figures, and the expect functions
 * judge them. Several ARATestFaults switches distort the output on purpose.
 */
#include "LoudnessARATest/LoudnessARATest.h"

#include "LoudnessARATest/ARAParitySupport.h"
#include "LoudnessARATest/ARATestExpect.h"
#include "LoudnessARATest/ARATestFaults.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "audiofile/LoudnessAudioFile.h"
#include "audiofile/LoudnessAudioFilePlaybackState.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace
{
// Rounds a length up to a multiple of blockSize. With blocks of 512, 1000 samples give 1024, and
// 1024 stay 1024 because of the subtracted one; zero or negative lengths give 0.
int wholeBlocks (int samples, int blockSize)
{
    return samples <= 0 ? 0 : blockSize * ((samples - 1) / blockSize + 1);
}

// The playback path's renders of a clip document: every clip of its track, nothing bound.
struct PathsRenderer : ARAParity::TrackPathsRenderer
{
    explicit PathsRenderer (LoudnessARATest::ARAClipDocument& clip) : PathsRenderer (clip.document, clip.regionSequenceTarget) {}

    PathsRenderer (const LoudnessARATestDocument& document, LoudnessARARegionSequence* track)
        : TrackPathsRenderer (document.documentControllerRef, track)
    {
    }
};
} // namespace

//==================================================================================================
LoudnessARATest::ARAClipRenderer::ARAClipRenderer (ARAClipDocument& clipDocument, LoudnessAudioProcessor* processor,
                                                   std::vector<ARA::ARAPlaybackRegionRef> regionList)
    : clip (&clipDocument),
      regions (regionList.empty() ? std::vector<ARA::ARAPlaybackRegionRef> { clipDocument.document.playbackRegionRef }
                                  : std::move (regionList)),
      renderer (ARA::PlugIn::fromRef<ARA::PlugIn::DocumentController> (clipDocument.document.documentControllerRef))
{
    // A null processor falls back to the clip's own. Owner and regions are set before
    // prepareToPlay, so the renderer already holds them when it prepares. An empty regionList has
    // by then been replaced by the document's one playback region.
    renderer.setOwner (processor != nullptr ? processor : &clip->processor);
    for (auto region : regions)
        renderer.addPlaybackRegion (region);
    renderer.prepareToPlay (clip->sampleRate, clip->blockSize, clip->layoutChannelCount,
                            juce::AudioProcessor::ProcessingPrecision::singlePrecision,
                            juce::ARAPlaybackRenderer::AlwaysNonRealtime::no);
}

LoudnessARATest::ARAClipRenderer::~ARAClipRenderer()
{
    // The targets let go of the renderer before the regions leave it, so that none keeps a
    // playback state keyed by a renderer that is gone.
    renderer.releaseResources();
    for (auto region : regions)
        renderer.removePlaybackRegion (region);
}

void LoudnessARATest::ARAStateChangeCounter::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // Parameter-only changes are not counted. The atomic add keeps the count right if
    // notifications arrive on different threads.
    if (details.nonParameterStateChanged)
        count.fetch_add (1);
}

//==================================================================================================
juce::AudioBuffer<float> LoudnessARATest::renderARABlocks (int channelCount, int totalSamples, int blockSize,
                                                           const BlockRender& render, std::int64_t start)
{
    // JUCE leaves new sample memory undefined, so the loop below has to write each channel's full
    // range, silence included. blockSize must be above zero, or the offset would not advance.
    juce::AudioBuffer<float> result (channelCount, totalSamples);
    juce::AudioBuffer<float> block (channelCount, blockSize);
    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying (true);
    const bool dropBlocks = ARATestFaults::isActive (ARATestFaults::DROPPED_RENDER_BLOCKS);
    const bool dropChannel = ARATestFaults::isActive (ARATestFaults::DROPPED_CHANNEL_RENDER);
    // With the fault active, a start that is off the block grid shifts each reported position by
    // one sample: start 100 with blocks of 512 reports 101, 613 and so on. The place in the result
    // does not move.
    const int late = ARATestFaults::isActive (ARATestFaults::OFF_GRID_BLOCK_POSITIONS) && start % blockSize != 0 ? 1 : 0;

    for (int offset = 0; offset < totalSamples; offset += blockSize)
    {
        // One block is reused for all calls, so the previous call's audio must go first. Clearing
        // also sets the flag that is tested after the render.
        if (! block.hasBeenCleared())
            block.clear();
        position.setTimeInSamples (start + offset + late);
        // The callback gets a full-size block even at the end; only the part that fits is kept.
        // For 1000 samples in blocks of 512, the second call renders 512 samples and 488 are
        // copied.
        render (block, position);

        const int count = std::min (blockSize, totalSamples - offset);
        // Drops every second block, starting with the second one.
        const bool dropped = dropBlocks && (offset / blockSize) % 2 == 1;
        for (int channel = 0; channel < channelCount; ++channel)
        {
            // A flag still set after the callback means nothing was written, so the range is
            // zeroed without reading the block.
            if (block.hasBeenCleared() || dropped || (dropChannel && channel == 1))
                juce::FloatVectorOperations::clear (result.getWritePointer (channel, offset), count);
            else
                juce::FloatVectorOperations::copy (result.getWritePointer (channel, offset), block.getReadPointer (channel), count);
        }
    }
    return result;
}

juce::AudioBuffer<float> LoudnessARATest::renderARAClipTarget (ARAClipDocument& clip, LoudnessARATarget* target, std::int64_t start)
{
    auto* processor = &clip.processor;
    // The playback path's renders, reached through a renderer that holds every clip of the track
    // and binds nothing: what it renders is what the targets hold right now.
    PathsRenderer paths (clip);
    // A negative start lengthens the render so that it still reaches the end of the padded clip:
    // start -480 adds 480 samples. A positive start adds nothing, so the render then runs past
    // that end by the start value.
    const auto lead = static_cast<int> (std::max<std::int64_t> (0, -start));
    return renderARABlocks (clip.layoutChannelCount, clip.paddedSampleCount + lead, clip.blockSize,
                            [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                            {
                                // The audio source is rendered directly, with the clip's region
                                // passed along, while region and track go through the paths
                                // renderer. A target that is neither source nor region falls
                                // through to the region sequence.
                                if (target == clip.audioSourceTarget)
                                    clip.audioSourceTarget->renderBlock (processor, block, position, clip.playbackRegionTarget);
                                else if (target == clip.playbackRegionTarget)
                                    paths.renderer.renderRegion (*clip.playbackRegionTarget, processor, block, position);
                                else
                                    paths.renderer.renderTarget (*clip.regionSequenceTarget, processor, block, position);
                            },
                            start);
}

juce::AudioBuffer<float> LoudnessARATest::renderARATrack (const LoudnessARATestDocument& document, LoudnessARARegionSequence& track,
                                                          LoudnessAudioProcessor& processor, int channelCount, int totalSamples,
                                                          int blockSize)
{
    PathsRenderer paths (document, &track);
    return renderARABlocks (channelCount, totalSamples, blockSize,
                            [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                            { paths.renderer.renderTarget (track, &processor, block, position); });
}

juce::AudioBuffer<float> LoudnessARATest::renderARAClipOffline (ARAClipRenderer& clipRenderer)
{
    auto& clip = clipRenderer.getClip();
    auto& renderer = clipRenderer.getRenderer();
    return renderARABlocks (clip.layoutChannelCount, clip.paddedSampleCount, clip.blockSize,
                            [&renderer] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                            {
                                if (! block.hasBeenCleared())
                                    block.clear();
                                // Without sequence targets the block stays cleared, and
                                // renderARABlocks turns that into silence.
                                if (! renderer.getSequenceTargets().empty())
                                    renderer.processBlock (block, juce::AudioProcessor::Realtime::no, position);
                            });
}

// Mixes one block from all playback regions of an audio source, adding them at unity gain. Any
// other kind of target, null included, leaves the block silent.
void LoudnessARATest::renderARATargetBlock (LoudnessARATarget* target, LoudnessAudioProcessor& processor,
                                            juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
{
    juce::AudioBuffer<float> scratch (block.getNumChannels(), block.getNumSamples());
    if (! block.hasBeenCleared())
        block.clear();

    auto* source = dynamic_cast<LoudnessARAAudioSource*> (target);
    if (source == nullptr)
        return;

    for (auto* modification : source->getAudioModifications<juce::ARAAudioModification>())
        for (auto* region : modification->getPlaybackRegions<juce::ARAPlaybackRegion>())
        {
            if (dynamic_cast<LoudnessARAPlaybackRegion*> (region) == nullptr)
                continue;
            // Each region starts from an empty scratch buffer, otherwise an earlier region's audio
            // could be added twice.
            if (! scratch.hasBeenCleared())
                scratch.clear();
            target->renderBlock (&processor, scratch, position, region);
            // A region that wrote nothing is not mixed, so the block keeps its cleared flag when
            // no region contributes.
            if (scratch.hasBeenCleared())
                continue;
            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                block.addFrom (channel, 0, scratch, channel, 0, block.getNumSamples());
        }
}

juce::AudioBuffer<float> LoudnessARATest::renderARAAudioFileDirect (LoudnessAudioFile& file, LoudnessAudioFilePlaybackState& state,
                                                                    int channelCount, int blockSize)
{
    // A state that the file never prepared has no channel map and renders exact zeros: a reference
    // render that silent would hide every difference.
    ARA_FIXTURE_EXPECT (state.getFile() == &file, "state.getFile() == &file");
    // Playback has to be started on the state before the first renderPlayback call below.
    runOnMessageThreadWithin ([&] { file.startPlayback (state); }, "renderARAAudioFileDirect");
    // The length is rounded up to whole blocks, so the result can be longer than the file. The
    // position is ignored here: the file is given only the state and the block.
    return renderARABlocks (channelCount, wholeBlocks (file.lengthInSamples, blockSize), blockSize,
                            [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo&)
                            { file.renderPlayback (state, block, true); });
}

// Reads sampleCount samples of a target's committed render, beginning at sourceStart. The target
// must not be null. A region that has no modification to fall back on stays the target itself.
juce::AudioBuffer<float> LoudnessARATest::copyCommittedARARender (LoudnessARATarget* target, int channelCount, std::int64_t sourceStart,
                                                                  int sampleCount)
{
    // A clip without a frozen render of its own plays its modification's.
    if (auto* region = dynamic_cast<LoudnessARAPlaybackRegion*> (target); region != nullptr && ! region->getAudioFile().isARARendered())
        if (auto* modification = region->getLoudnessAudioModification())
            target = modification;

    juce::AudioBuffer<float> render (channelCount, sampleCount);
    render.clear();
    // The shift equals one of the offsets findBestRenderOffset tries. Sample 0 of the copy then
    // holds source sample 1024, which that search reports as offset -1024 against an unshifted
    // reference.
    if (ARATestFaults::isActive (ARATestFaults::LATE_COMMITTED_RENDER))
        sourceStart += 1024;
    // Any result other than a completed copy fails the expectation, so a zeroed buffer is not
    // mistaken for committed audio.
    ARA_FIXTURE_EXPECT (target->readCommittedRender (render.getArrayOfWritePointers(), channelCount, sourceStart, sampleCount)
                            == LoudnessARATarget::COMMITTED_RENDER_COPIED,
                        "target->readCommittedRender(render.getArrayOfWritePointers(), channelCount, sourceStart, sampleCount)");
    return render;
}

//==================================================================================================
LoudnessARATest::RenderDelta LoudnessARATest::getRenderDelta (const juce::AudioBuffer<float>& a, int offset,
                                                              const juce::AudioBuffer<float>& b, int sampleCount)
{
    // The offset applies to a only; b is read from its start. The channel count comes from b, so a
    // needs at least as many channels and offset + sampleCount samples.
    RenderDelta delta;
    const int channels = b.getNumChannels();
    double sum = 0.0;
    for (int channel = 0; channel < channels; ++channel)
    {
        const auto* left = a.getReadPointer (channel, offset);
        const auto* right = b.getReadPointer (channel);
        for (int i = 0; i < sampleCount; ++i)
        {
            const float d = std::abs (left[i] - right[i]);
            // A NaN difference leaves the peak as it was, because std::max keeps its first
            // argument, but it turns the sum into NaN. The rms comparison in either expect
            // function is then false and the check fails.
            delta.peak = std::max (delta.peak, d);
            sum += static_cast<double> (d) * static_cast<double> (d);
        }
    }

    // The mean runs over all channels together: two channels of four samples, each off by 0.5, sum
    // to 2.0, and 2.0 / 8 gives an rms of 0.5. With nothing to compare, a default delta is
    // returned instead of dividing by zero.
    const auto values = static_cast<double> (channels) * static_cast<double> (sampleCount);
    if (values > 0.0)
        delta.rms = std::sqrt (sum / values);
    else
        delta = {};
    return delta;
}

// Tries three alignments and returns the one with the smallest peak error, together with that
// error. A positive offset means the candidate holds the reference's audio later.
LoudnessARATest::RenderOffset LoudnessARATest::findBestRenderOffset (const juce::AudioBuffer<float>& reference,
                                                                     const juce::AudioBuffer<float>& candidate)
{
    RenderOffset best { 0, std::numeric_limits<float>::max() };
    const int length = reference.getNumSamples();
    for (const int offset : { -1024, 0, 1024 })
    {
        float error = 0.0f;
        for (int channel = 0; channel < reference.getNumChannels(); ++channel)
        {
            const auto* expected = reference.getReadPointer (channel);
            // Missing candidate channels are replaced by its last one, so a mono candidate is
            // compared with both sides of a stereo reference. The candidate needs at least one
            // channel.
            const auto* shifted = candidate.getReadPointer (std::min (channel, candidate.getNumChannels() - 1));
            for (int i = 0; i < length; ++i)
            {
                const int index = i + offset;
                // Samples shifted out of range count as silence. At offset 1024 and length 4096,
                // reference samples 3072 to 4095 are compared with zero, so sound there adds to
                // the error.
                const float value = index >= 0 && index < length && index < candidate.getNumSamples() ? shifted[index] : 0.0f;
                error = std::max (error, std::abs (expected[i] - value));
            }
        }
        // The strict comparison keeps the offset tried first when errors are equal.
        if (error < best.peak)
            best = { offset, error };
    }
    return best;
}

// Passes only if both peak and rms stay within their limits, so neither one loud click nor a small
// error spread over the whole render gets through. The reported file and line are those of this
// helper; the label has to identify the caller's check.
void LoudnessARATest::expectRenderMatches (const juce::AudioBuffer<float>& a, int offset, const juce::AudioBuffer<float>& b,
                                           int sampleCount, const std::string& label)
{
    const auto delta = getRenderDelta (a, offset, b, sampleCount);
    std::ostringstream text;
    text << label << ": peakDelta=" << delta.peak << "/" << renderPeakLimit << ", rmsDelta=" << delta.rms << "/" << renderRmsLimit;
    PluginTest::expect (delta.peak <= renderPeakLimit && delta.rms <= static_cast<double> (renderRmsLimit), text.str(), __FILE__,
                        __LINE__, __func__);
}

// Only the rms decides, so an isolated spike counts for little: a difference of 1.0 in one of
// 10000 values gives an rms of 0.01.
void LoudnessARATest::expectRenderDiffers (const juce::AudioBuffer<float>& a, int offset, const juce::AudioBuffer<float>& b,
                                           int sampleCount, const std::string& label, float minimumRms)
{
    const auto delta = getRenderDelta (a, offset, b, sampleCount);
    std::ostringstream text;
    text << label << ": rmsDelta=" << delta.rms << " (minimum " << minimumRms << ")";
    PluginTest::expect (delta.rms >= static_cast<double> (minimumRms), text.str(), __FILE__, __LINE__, __func__);
}
