// "Commit and live audition": one clip taken through the whole commit cycle at each of its three
// levels, source, clip and track, each level playing the committed result of the one below. Per
// level the target is optimised and auditioned live, frozen, unfrozen and frozen again, changed
// and frozen anew, and frozen once more while a second instance plays it on a thread of its own;
// the frozen playback must be the stored render bit for bit and must not run the engine, and the
// analysis must not move. Then the clip and the track are bypassed, the source is frozen anew
// under them (the modification rebuilds its render on it), and an archive brings the source's and
// the modification's commits back. The test holds a mutex of its own for the whole run, so that
// its two timing-mode runs never overlap.

#include "LoudnessARATest/ARAParitySupport.h"
#include "LoudnessARATest/ARAPersistenceSupport.h"
#include "LoudnessARATest/ARARenderCallbacks.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "audiofile/LoudnessAudioFile.h"
#include "engine/Loudness.h"
#include "engine/LoudnessTimeline.h"
#include "params/PluginParameterIndex.h"

#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

namespace
{
constexpr float minAudiblePeak = 0.001f;
constexpr float minAuditionRms = 0.01f;
constexpr float minRebuildRms = 0.001f;

// Per histogram channel, the bin counts of the engine's source histogram of one loudness type.
using SourceHistograms = std::vector<std::vector<std::int32_t>>;

// The engine's current loudness type, when its analysis keeps a source histogram for it.
bool sourceHistogramType (Loudness& engine, MeasurementType& type)
{
    const auto loudnessType = engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    type = static_cast<MeasurementType> (loudnessType);
    return loudnessType >= 0 && loudnessType < LOUDNESS_TYPE_COUNT
           && engine.getHistory().getAnalysisSet().isRoleEnabled (loudnessType, LoudnessTimelineEntry::source);
}

// Under the histogram mutex. A linked type keeps its histogram in channel 0, which the set hands
// out for every channel.
SourceHistograms copySourceHistograms (Loudness& engine)
{
    const std::lock_guard<LoudnessHistogramMutex> lock (engine.getHistogramMutex());
    MeasurementType type;
    if (! sourceHistogramType (engine, type))
        return {};
    const auto& set = engine.getHistory().getAnalysisSet();
    SourceHistograms copy (static_cast<std::size_t> (set.getChannelCount()));
    for (int channel = 0; channel < set.getChannelCount(); ++channel)
    {
        auto& bins = copy[static_cast<std::size_t> (channel)];
        bins.resize (static_cast<std::size_t> (set.getBinCount()));
        for (int bin = 0; bin < set.getBinCount(); ++bin)
            bins[static_cast<std::size_t> (bin)] = set.binCountAt (channel, type, LoudnessTimelineEntry::source, bin);
    }
    return copy;
}

std::int64_t getSourceCount (const SourceHistograms& histograms)
{
    std::int64_t count = 0;
    for (const auto& bins : histograms)
        for (const auto bin : bins)
            count += bin;
    return count;
}

// The source histograms the engine's timeline makes when each of its blocks is counted once, in
// the histograms' own bins, under the timeline mutex and then the histogram mutex. A linked type
// has one timeline value per block for every channel.
SourceHistograms rebuildSourceHistograms (Loudness& engine)
{
    const std::lock_guard<std::shared_mutex> timelineLock (engine.getTimelineMutex());
    const std::lock_guard<LoudnessHistogramMutex> histogramLock (engine.getHistogramMutex());
    MeasurementType type;
    if (! sourceHistogramType (engine, type))
        return {};
    const auto& set = engine.getHistory().getAnalysisSet();
    const auto& timeline = engine.getTimeline();
    const int timelineChannels = timeline.getChannelCount (type);
    SourceHistograms counts (static_cast<std::size_t> (set.getChannelCount()),
                             std::vector<std::int32_t> (static_cast<std::size_t> (set.getBinCount()), 0));
    if (timelineChannels < 1)
        return counts;
    for (int block = 0; block < timeline.getBlockCount(); ++block)
        for (int channel = 0; channel < set.getChannelCount(); ++channel)
        {
            const auto value = timeline.entryAt (block, type, std::min (channel, timelineChannels - 1))
                                   .values[LoudnessTimelineEntry::source];
            if (set.accepts (value))
                ++counts[static_cast<std::size_t> (channel)][static_cast<std::size_t> (set.binOf (true, value))];
        }
    return counts;
}

// The engine's listeners hear a parameter change that changed nothing.
void notifyParametersChanged (Loudness& engine)
{
    runOnMessageThreadWithin ([&engine] { engine.notifyParametersReloaded(); }, "notifyParametersChanged");
}

std::string exactPeakText (const std::string& context, float peak)
{
    return context + juce::String::formatted (": peakDelta=%.6f", static_cast<double> (peak)).toStdString();
}
} // namespace

//==================================================================================================
void LoudnessARATest::runARACommitAuditionTest (int timingMode)
{
    static std::mutex testMutex;
    const std::lock_guard<std::mutex> testLock (testMutex);

    auto clip = openARATestSession ("Live Audition", "live-audition");
    if (! openARAClipDocument (clip, timingMode, 1024, false, false))
        return;

    auto* audioSourceTarget = clip.audioSourceTarget;
    auto* audioModificationTarget = clip.audioModificationTarget;
    auto* playbackRegionTarget = clip.playbackRegionTarget;
    auto* regionSequenceTarget = clip.regionSequenceTarget;
    const int sourceChannelCount = clip.layoutChannelCount;
    const int sourceSampleCount = clip.sampleCount;
    const int renderLength = clip.paddedSampleCount;

    juce::AudioBuffer<float> sourceBuffer (sourceChannelCount, renderLength);
    sourceBuffer.clear();
    ARA_TEST_EXPECT (clip.audioSourceHost.readSamples (sourceBuffer, sourceSampleCount),
                     "clip.audioSourceHost.readSamples(sourceBuffer, sourceSampleCount)");
    std::array<juce::AudioBuffer<float>, 3> committedRenders;

    const auto expectAudible = [] (const juce::AudioBuffer<float>& render, const std::string& context)
    {
        const auto peak = render.hasBeenCleared() ? 0.0f : render.getMagnitude (0, render.getNumSamples());
        std::ostringstream text;
        text << context << ": peak=" << peak << " (minimum " << minAudiblePeak << ")";
        ARA_TEST_EXPECT (peak > minAudiblePeak, text.str());
    };

    for (int level = 0; level < 3; ++level)
    {
        auto* target = clip.targets[level];
        auto* loudness = &target->getLoudness();
        auto* audioFile = &target->getAudioFile();
        const std::string label = levelNames[level];
        const auto& input = level == 0 ? sourceBuffer : committedRenders[static_cast<std::size_t> (level - 1)];

        ARA_TEST_EXPECT (waitForARACondition ([&] { return target->collectDependencies(); }),
                         "waitForARACondition([&] { return target->isReadyToLoad(); })");
        optimizeARATarget (clip.processor, target);
        ARA_TEST_EXPECT (loudness->isOptimized(), "loudness->isOptimized()");
        ARA_TEST_EXPECT (audioFile->isFileLoaded(), "audioFile->isFileLoaded()");
        ARA_TEST_EXPECT (! audioFile->isARARendered(), "!audioFile->isARARendered()");
        ARA_TEST_EXPECT (target->isCommitPending(), "target->isCommitPending()");

        const auto analyzedSourceHistograms = copySourceHistograms (*loudness);
        ARA_TEST_EXPECT (getSourceCount (analyzedSourceHistograms) > 0, "getSourceCount(analyzedSourceHistograms) > 0");
        ARA_TEST_EXPECT (rebuildSourceHistograms (*loudness) == analyzedSourceHistograms, label + " analysis counts each block once");

        const auto uncommittedAudition = renderARAClipTarget (clip, target);
        expectAudible (uncommittedAudition, label + " uncommitted audition");
        expectRenderDiffers (uncommittedAudition, 0, input, sourceSampleCount, label + " uncommitted audition versus its input",
                             minAuditionRms);

        // A clip's frozen render lives in its modification, and the clip lets go of its own audio.
        commitARATarget (clip.processor, target);
        const bool releasesAudio = target == playbackRegionTarget;
        auto* renderFile = releasesAudio ? &audioModificationTarget->getAudioFile() : audioFile;
        ARA_TEST_EXPECT (renderFile->isARARendered(), "renderFile->isARARendered()");
        ARA_TEST_EXPECT (audioFile->isFileClosed() == releasesAudio, "audioFile->isFileClosed() == releasesAudio");
        ARA_TEST_EXPECT (target->isFrozenResultReady(), "target->isFrozenResultReady()");
        const auto frozenSourceHistograms = copySourceHistograms (*loudness);
        ARA_TEST_EXPECT (frozenSourceHistograms == analyzedSourceHistograms, label + " analysis after freezing");

        const auto processedBeforeCommittedPlayback = loudness->processedSamples.load();
        const auto committedPlayback = renderARAClipTarget (clip, target);
        expectRenderMatches (uncommittedAudition, 0, committedPlayback, sourceSampleCount,
                             label + " uncommitted audition versus committed render");
        juce::AudioBuffer<float> storedRender (sourceChannelCount, renderLength);
        storedRender.clear();
        ARA_TEST_EXPECT (renderFile->readSamples (storedRender.getArrayOfWritePointers(), sourceChannelCount, 0, 0, sourceSampleCount),
                         "renderFile->readARARender(storedRender.getArrayOfWritePointers(), sourceChannelCount, 0, 0, sourceSampleCount)");
        const auto storedPeak = getRenderDelta (committedPlayback, 0, storedRender, sourceSampleCount).peak;
        ARA_TEST_EXPECT (storedPeak == 0.0f, exactPeakText (label + " committed playback versus stored render", storedPeak));
        ARA_TEST_EXPECT (loudness->processedSamples.load() == processedBeforeCommittedPlayback,
                         "loudness->getCounter<COUNTER_TYPE_SAMPLE>() == processedBeforeCommittedPlayback");

        // Unfrozen, the target keeps its committed state and plays live what it froze.
        runOnMessageThreadWithin ([&] { clip.processor.unfreezeARATarget (target); }, "unbindARATarget");
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");
        ARA_TEST_EXPECT (target->isCommitted(), "target->hasCommittedARAState()");
        ARA_TEST_EXPECT (! target->isCommitCurrent(), "!target->isCommitCurrent()");
        expectRenderMatches (renderARAClipTarget (clip, target), 0, committedPlayback, sourceSampleCount,
                             label + " unfrozen playback versus frozen render");

        commitARATarget (clip.processor, target);
        ARA_TEST_EXPECT (target->isFrozenResultReady(), "target->isFrozenResultReady()");
        const auto refrozenPeak = getRenderDelta (renderARAClipTarget (clip, target), 0, storedRender, sourceSampleCount).peak;
        ARA_TEST_EXPECT (refrozenPeak == 0.0f, exactPeakText (label + " refrozen playback versus first frozen render", refrozenPeak));
        ARA_TEST_EXPECT (copySourceHistograms (*loudness) == frozenSourceHistograms,
                         label + " analysis after frozen, live, and refrozen playback");
        if (target == audioSourceTarget)
            ARA_TEST_EXPECT (! audioModificationTarget->hasPersistentResult(), "!audioModificationTarget->hasPersistentResult()");

        // A notice that changes nothing keeps the Freeze; a level change makes it stale.
        notifyParametersChanged (*loudness);
        ARA_TEST_EXPECT (target->isFrozenResultReady(), "target->isFrozenResultReady()");
        adjustARATargetLevel (loudness, 6.0f);
        ARA_TEST_EXPECT (target->isCommitPending(), "target->isCommitPending()");
        if (target == playbackRegionTarget)
            runOnMessageThreadWithin ([&] { playbackRegionTarget->updatePlayback (&clip.processor, false); }, "updatePlayback");
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");

        const auto adjustedAudition = renderARAClipTarget (clip, target);
        expectAudible (adjustedAudition, label + " adjusted audition");
        expectRenderDiffers (adjustedAudition, 0, committedPlayback, sourceSampleCount, label + " adjusted audition versus stale committed render",
                             minAuditionRms);
        commitARATarget (clip.processor, target);
        ARA_TEST_EXPECT (target->isFrozenResultReady(), "target->isFrozenResultReady()");
        auto& committedRender = committedRenders[static_cast<std::size_t> (level)];
        committedRender = renderARAClipTarget (clip, target);
        expectRenderMatches (adjustedAudition, 0, committedRender, sourceSampleCount, label + " adjusted audition versus recommitted render");

        if (target == playbackRegionTarget)
        {
            runOnMessageThreadWithin ([&] { clip.processor.unfreezeARATarget (target); }, "unbindARATarget");
            ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");
        }

        // A Freeze while another instance keeps playing the target through a renderer of its own.
        // The Freeze starts once that instance has played a block, and its thread is joined before
        // the instance lets go of the targets, on every way out.
        {
            LoudnessAudioProcessor other ("ZELTest");
            other.setRateAndBufferSizeDetails (clip.sampleRate, 1024);
            bool released = false;
            const auto releaseOther = [&]
            {
                if (std::exchange (released, true))
                    return;
                target->releaseRenderer (&other, nullptr);
                runOnMessageThreadWithin (
                    [&]
                    {
                        audioModificationTarget->releaseProcessor (&other);
                        for (auto* each : clip.targets)
                            each->releaseProcessor (&other);
                    },
                    "release the other instance");
            };
            const ARATestCleanup releaseOnExit (releaseOther);
            // Bound to another instance, the target loads for it; a Freeze waits for that load.
            target->prepareRenderer (&other, nullptr, clip.sampleRate);
            ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");

            ARAParity::TrackPathsRenderer paths (clip.document.documentControllerRef, regionSequenceTarget);
            std::atomic<bool> running { true };
            std::atomic<int> otherItemBlockCount { 0 };
            const std::atomic<LoudnessARATarget*> selector { target };
            bool playing = false;
            bool committed = false;
            {
                ARATestThread audition (liveAuditionThread (sourceChannelCount, running, renderLength, clip, selector, paths.renderer,
                                                            other, otherItemBlockCount));
                const ARATestCleanup stopAudition ([&] { running.exchange (false); });
                playing = waitForARACondition ([&] { return otherItemBlockCount.load() > 0; });
                if (playing)
                    runOnMessageThreadWithin ([&] { committed = clip.processor.dispatchARATargetTask (target, ARA_TARGET_TASK_COMMIT); },
                                              "Freeze during another item's playback");
                running.exchange (false);
                audition.finish();
            }
            releaseOther();

            ARA_TEST_EXPECT (playing, "otherItemBlockCount.load() > 0");
            ARA_TEST_EXPECT (committed, "committed");
            expectRenderMatches (renderARAClipTarget (clip, target), 0, committedRender, sourceSampleCount,
                                 label + " Commit during another item's playback versus Commit without playback");
        }
    }

    // Bypassed, the clip plays the source's frozen render and the track the clip's.
    const auto bypassAndStart = [&] (LoudnessARATarget* target)
    {
        auto& engine = target->getLoudness();
        engine.setBoolChecked (PLUGIN_PARAM_BOOL_BYPASS, true, false);
        notifyParametersChanged (engine);
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ target }), "waitUntilARATargetsReady({ target })");
        ARA_TEST_EXPECT (startARATargetNow (clip.processor, target), "loaded");
    };
    bypassAndStart (playbackRegionTarget);
    expectRenderMatches (renderARAClipTarget (clip, playbackRegionTarget), 0, committedRenders[0], sourceSampleCount,
                         "bypassed PlaybackRegion versus committed AudioSource render");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget }), "waitUntilARATargetsReady({ audioModificationTarget })");
    ARA_TEST_EXPECT (audioModificationTarget->getAudioFile().isARARendered(), "audioModificationTarget->getAudioFile()->isARARendered()");
    bypassAndStart (regionSequenceTarget);
    expectRenderMatches (renderARAClipTarget (clip, regionSequenceTarget), 0, committedRenders[1], sourceSampleCount,
                         "bypassed RegionSequence versus committed PlaybackRegion render");

    // A new Freeze of the source rebuilds what depends on it without the host.
    const auto setSourceBypassAndCommit = [&] (bool bypassed)
    {
        auto& engine = audioSourceTarget->getLoudness();
        engine.setBoolChecked (PLUGIN_PARAM_BOOL_BYPASS, bypassed, false);
        notifyParametersChanged (engine);
        commitARATarget (clip.processor, audioSourceTarget);
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget, regionSequenceTarget, playbackRegionTarget }),
                         "waitUntilARATargetsReady({ audioModificationTarget, regionSequenceTarget, playbackRegionTarget })");
    };
    const auto previousModificationRender = copyCommittedARARender (audioModificationTarget, sourceChannelCount, 0, sourceSampleCount);
    setSourceBypassAndCommit (true);
    ARA_TEST_EXPECT (playbackRegionTarget->getAudioFile().isFileClosed(), "playbackRegionTarget->getAudioFile()->isFileClosed()");
    ARA_TEST_EXPECT (regionSequenceTarget->isCommitted(), "regionSequenceTarget->hasCommittedARAState()");
    ARA_TEST_EXPECT (regionSequenceTarget->getAudioFile().isARARendered(), "regionSequenceTarget->getAudioFile()->isARARendered()");
    const auto rebuiltModificationRender = copyCommittedARARender (audioModificationTarget, sourceChannelCount, 0, sourceSampleCount);
    expectRenderDiffers (rebuiltModificationRender, 0, previousModificationRender, sourceSampleCount,
                         "rebuilt AudioModification render versus render on the previous source commit", minRebuildRms);

    // The rebuilt render is what the clip makes on the new source render with the modification's
    // distribution.
    auto& modificationEngine = audioModificationTarget->getLoudness();
    const auto distributionLoudness = modificationEngine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS);
    const auto distributionRange = modificationEngine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE);
    auto& clipEngine = playbackRegionTarget->getLoudness();
    clipEngine.setBoolChecked (PLUGIN_PARAM_BOOL_BYPASS, false, false);
    notifyParametersChanged (clipEngine);
    optimizeARATarget (clip.processor, playbackRegionTarget);
    clipEngine.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, false, nullptr, distributionLoudness);
    clipEngine.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, false, nullptr, distributionRange);
    notifyParametersChanged (clipEngine);
    commitARATarget (clip.processor, playbackRegionTarget);
    expectRenderMatches (rebuiltModificationRender, 0, copyCommittedARARender (playbackRegionTarget, sourceChannelCount, 0, sourceSampleCount),
                         sourceSampleCount, "rebuilt AudioModification render versus clip recommitted on the new source render");

    setSourceBypassAndCommit (false);
    const auto savedSourceRender = copyCommittedARARender (audioSourceTarget, sourceChannelCount, 0, sourceSampleCount);
    const auto savedModificationRender = copyCommittedARARender (audioModificationTarget, sourceChannelCount, 0, sourceSampleCount);

    // The archive alone brings back the source's commit, which its own state change removed.
    LoudnessARATestArchive archive;
    ARA_TEST_EXPECT (clip.save (archive), "clip.save(archive)");
    stopARATargets (clip.processor, { regionSequenceTarget, playbackRegionTarget });
    audioSourceTarget->unloadTarget();
    audioSourceTarget->getAnalysisCache().clear();
    audioSourceTarget->clearCommittedState();
    ARA_TEST_EXPECT (! audioSourceTarget->isCommitted(), "!audioSourceTarget->hasCommittedARAState()");
    ARA_TEST_EXPECT (! audioModificationTarget->hasPersistentResult(), "!audioModificationTarget->hasPersistentResult()");
    ARA_TEST_EXPECT (clip.reopen (archive), "clip.reopen(archive)");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget, audioModificationTarget }),
                     "waitUntilARATargetsReady({ audioSourceTarget, audioModificationTarget })");
    const std::pair<LoudnessARATarget*, const char*> restored[] = { { audioSourceTarget, "AudioSource" },
                                                                    { audioModificationTarget, "AudioModification" } };
    for (const auto& [target, name] : restored)
    {
        const bool ready = target->isReady();
        const bool committed = target->isCommitted();
        const bool rendered = target->getAudioFile().isARARendered();
        const bool pending = target->isCommitPending();
        std::ostringstream text;
        text << name << " restored commit: ready=" << ready << ", committed=" << committed << ", rendered=" << rendered
             << ", pending=" << pending;
        ARA_TEST_EXPECT (ready && committed && rendered && ! pending, text.str());
    }
    expectRenderMatches (copyCommittedARARender (audioSourceTarget, sourceChannelCount, 0, sourceSampleCount), 0, savedSourceRender,
                         sourceSampleCount, "AudioSource restored commit versus saved render");
    expectRenderMatches (copyCommittedARARender (audioModificationTarget, sourceChannelCount, 0, sourceSampleCount), 0,
                         savedModificationRender, sourceSampleCount, "AudioModification restored commit versus saved render");
}
