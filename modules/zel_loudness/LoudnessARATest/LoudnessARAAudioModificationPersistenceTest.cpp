// "AudioModification committed restore+clone": what a modification keeps of a frozen clip through
// a move and a deferred trim of the clip, a store, stop and restore, and a clone.
#include "LoudnessARATest/ARAArchiveProbes.h"
#include "LoudnessARATest/ARAParitySupport.h"
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "ara/ARAArchiveReader.h"
#include "ara/LoudnessARAArchiveFormat.h"
#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "ara/LoudnessARATargetTaskScope.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterCatalogue.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Turns an opaque ARA ref into the plug-in object behind it. A null ref gives null, and so does an
// object of another class, since dynamic_cast checks the real type; callers have to test the
// result before they use it.
template <typename Target, typename Ref>
Target* targetOf (Ref ref)
{
    return ref == nullptr ? nullptr : dynamic_cast<Target*> (ARA::PlugIn::fromRef (ref));
}

// The clip's engine as the test freezes it: one block grid, a plain compressor, no look-ahead, and
// a uniform LUFS target range.
void configureFrozenClipEngine (Loudness& engine)
{
    // The same 1024 samples as the test's render block, on which the slice, the move and the trim
    // are aligned too.
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, nullptr, 1024.0f);
    engine.setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    engine.setIntChecked (PLUGIN_PARAM_INT_TIMING_MODE_V3, 4, false);
    engine.setBoolChecked (PLUGIN_PARAM_BOOL_CHANNEL_LINK, false, false);
    const auto threshold = isPeakMeasurementType (engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2)) ? PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS
                                                                                                     : PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS;
    engine.setFloatCompared (threshold, false, nullptr, -48.0f);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_RATIO_COMPRESS, false, nullptr, 4.0f);
    engine.setIntChecked (PLUGIN_PARAM_INT_LIMITER_MODE, 0, false);
    engine.setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, 0, false);
    engine.setAnalyzeAll (false);
    engine.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 0, false);
    engine.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, 1, false);
    engine.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, false);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, false, nullptr, 0.0f);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, false, nullptr, 100.0f);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, nullptr, -38.0f);
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, false, nullptr, -18.0f);
}
} // namespace

void LoudnessARATest::runARAAudioModificationPersistenceTest()
{
    // One mutex for all calls in the process: a second caller waits here until the first has left
    // the function, by whatever way it leaves.
    static std::mutex bodyMutex;
    const std::lock_guard<std::mutex> hold (bodyMutex);

    using SourceRange = juce::Range<juce::int64>;
    // The constants below are whole multiples of this block: 2048 is 2 blocks, 3072 is 3, 5120 is
    // 5 and 9216 is 9. Keep it so when changing them, or the move and the trim leave the block
    // grid the clip was frozen on.
    constexpr int blockSize = 1024;
    constexpr juce::int64 sliceStart = 2048;
    constexpr juce::int64 movedPlaybackStart = 5120;
    constexpr juce::int64 trimHead = 3072;
    constexpr juce::int64 trimTail = 2048;
    // 2048 + 3072 = 5120 in source samples. That movedPlaybackStart has the same number is a
    // coincidence; it counts samples on the timeline.
    constexpr juce::int64 trimmedSliceStart = sliceStart + trimHead;
    constexpr juce::int64 trimmedPlaybackStart = 9216;

    // The path is relative to the working directory, so the test has to be started from the folder
    // that contains test. Otherwise no reader is created and the check below reports it before the
    // reader is used.
    const auto sourceFile = juce::File::getCurrentWorkingDirectory().getChildFile ("test/Brelmar Drums 01 130-stereo.wav");
    std::unique_ptr<juce::AudioFormatReader> sourceReader (m_formatManager.createReaderFor (sourceFile));
    ARA_TEST_EXPECT (sourceReader != nullptr, "sourceReader != nullptr");

    const int sourceChannelCount = static_cast<int> (sourceReader->numChannels);
    const double sourceSampleRate = sourceReader->sampleRate;
    // The division drops a partial block and the cap limits the length to 32 blocks. A file of
    // 20000 samples leaves 17952 after the start, which gives 17 blocks or 17408 samples; a file
    // of 100000 samples reaches the cap of 32768.
    const auto sliceLength = std::min<juce::int64> ((sourceReader->lengthInSamples - sliceStart) / blockSize * blockSize, 32768);
    // At the cap this is 32768 - 3072 - 2048 = 27648 samples, or 27 blocks.
    const auto trimmedSliceLength = sliceLength - trimHead - trimTail;
    ARA_TEST_EXPECT (sourceChannelCount == 2, "sourceChannelCount == 2");
    ARA_TEST_EXPECT (sourceSampleRate > 0.0, "sourceSampleRate > 0.0");
    // Sixteen blocks also keep the trimmed slice well above zero: 16384 - 5120 = 11264 samples.
    ARA_TEST_EXPECT (sliceLength >= blockSize * 16LL, "sliceLength >= blockSize * 16LL");

    // Its address serves as the host ref of the audio source, so it must not move. Declared ahead
    // of the document, it is destroyed after it.
    ARATestAudioSourceHost audioSourceHost;
    ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, sourceFile), "audioSourceHost.open(m_formatManager, sourceFile)");

    // Also declared ahead of the document, so that the processor outlives the targets it is bound
    // to.
    LoudnessAudioProcessor processor ("ZELTest");
    LoudnessARATestDocument document ("ARA Modification Persistence Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                     "documentControllerInterface != nullptr && documentControllerRef != nullptr");

    // ARA properties hold seconds while the checks of this test count samples. At 44100 Hz the
    // slice start of 2048 samples becomes about 0.0464 s.
    const auto seconds = [&] (juce::int64 samples) { return static_cast<double> (samples) / sourceSampleRate; };
    const auto audioSourceProperties = LoudnessARATestDocument::makeAudioSourceProperties (
        "ARA Modification Persistence Source", "zel-ara-modification-persistence-source", audioSourceHost);
    const auto audioModificationProperties = LoudnessARATestDocument::makeModificationProperties (
        "ARA Modification Persistence Edit", "zel-ara-modification-persistence-edit");
    // Not const like the other two: place() rewrites its times for every move and trim, and
    // sendPlacement() hands the same struct to the plug-in again.
    auto regionProperties = LoudnessARATestDocument::makePlaybackRegionProperties (
        "ARA Modification Persistence Region", seconds (sliceStart), seconds (sliceLength), 0.0);
    LoudnessARATestDocument::HostToken cloneToken;

    // ARA allows changes to the model graph only between beginEditing and endEditing, so the
    // objects are created within one edit.
    document.edit (
        [&]
        {
            document.createAudioSource ("ARA Modification Persistence Context", "ARA Modification Persistence Sequence",
                                        reinterpret_cast<ARA::ARAAudioSourceHostRef> (&audioSourceHost), audioSourceProperties);
            document.createClip (audioModificationProperties, regionProperties, document.audioModificationToken,
                                 document.playbackRegionToken);
        });
    ARA_TEST_EXPECT (document.musicalContextRef != nullptr, "document.musicalContextRef != nullptr");
    ARA_TEST_EXPECT (document.regionSequenceRef != nullptr, "document.regionSequenceRef != nullptr");
    ARA_TEST_EXPECT (document.audioSourceRef != nullptr, "document.audioSourceRef != nullptr");
    ARA_TEST_EXPECT (document.audioModificationRef != nullptr, "document.audioModificationRef != nullptr");
    ARA_TEST_EXPECT (document.playbackRegionRef != nullptr, "document.playbackRegionRef != nullptr");

    // An ARA audio source starts without access to its samples. Access has to be on before the
    // wait for the source further down, which could not finish without samples to read.
    documentControllerInterface->enableAudioSourceSamplesAccess (documentControllerRef, document.audioSourceRef, ARA::kARATrue);
    document.samplesAccessEnabled = true;
    auto* audioSourceTarget = targetOf<LoudnessARAAudioSource> (document.audioSourceRef);
    auto* audioModificationTarget = targetOf<LoudnessARAAudioModification> (document.audioModificationRef);
    auto* playbackRegionTarget = targetOf<LoudnessARAPlaybackRegion> (document.playbackRegionRef);
    auto* regionSequenceTarget = targetOf<LoudnessARARegionSequence> (document.regionSequenceRef);
    ARA_TEST_EXPECT (audioSourceTarget != nullptr, "audioSourceTarget != nullptr");
    ARA_TEST_EXPECT (audioModificationTarget != nullptr, "audioModificationTarget != nullptr");
    ARA_TEST_EXPECT (playbackRegionTarget != nullptr, "playbackRegionTarget != nullptr");

    // The document goes after the targets let go of the processor, also when a check ends the test.
    const ARATestCleanup release (
        [&]
        {
            // The order is the reverse of the prepareRenderer calls below: region first, source
            // last. The cleanup object is created before those calls, so it also covers a test
            // that ends halfway through them.
            playbackRegionTarget->releaseRenderer (&processor, nullptr);
            audioModificationTarget->releaseRenderer (&processor, nullptr);
            audioSourceTarget->releaseRenderer (&processor, nullptr);
        });

    // The processor gets its rate and block size before a target is bound to it, and the targets
    // are then prepared with the same rate.
    processor.setRateAndBufferSizeDetails (sourceSampleRate, blockSize);
    audioSourceTarget->prepareRenderer (&processor, nullptr, sourceSampleRate);
    audioModificationTarget->prepareRenderer (&processor, nullptr, sourceSampleRate);
    playbackRegionTarget->prepareRenderer (&processor, nullptr, sourceSampleRate);
    // The clip is configured and started only after its source is ready.
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");

    auto& clipEngine = playbackRegionTarget->getLoudness();
    configureFrozenClipEngine (clipEngine);
    // One notification follows the whole set of values and comes before the start, so that the
    // clip is frozen with these settings.
    clipEngine.notifyParametersReloaded();

    // The start has to come before the commit. The clip is committed through the region's target,
    // but the frozen result is then looked for on the modification, which is what the archive and
    // the clone work with later.
    startARATargetWhenReady (processor, playbackRegionTarget);
    commitARATarget (processor, playbackRegionTarget);
    ARA_TEST_EXPECT (audioModificationTarget->hasPersistentResult(), "audioModificationTarget->hasPersistentResult()");
    // The range counts samples of the source, not of the timeline: it begins at 2048 although the
    // clip is played from 0.
    ARA_TEST_EXPECT (audioModificationTarget->getPersistentSourceRange() == SourceRange::withStartAndLength (sliceStart, sliceLength),
                     "audioModificationTarget->getPersistentSourceRange() == Range<int64>::withStartAndLength(sliceStart, sliceLength)");
    // Having a persistent result and being ready to play it are two states. The wait covers the
    // second, after which the modification's audio file has to be loaded.
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget }), "waitUntilARATargetsReady({ audioModificationTarget })");
    ARA_TEST_EXPECT (audioModificationTarget->getAudioFile().isFileLoaded(), "audioModificationTarget->getAudioFile()->isFileLoaded()");

    // The clip as the host plays it from where it lies now, block after block.
    const auto renderClip = [&]
    {
        // Both targets are reset before each pass, so that a render does not depend on where the
        // previous one stopped and two renders can be compared sample by sample.
        playbackRegionTarget->resetPlayback (&processor);
        audioModificationTarget->resetPlayback (&processor);
        // Start and length are taken from the region at the time of the call. After a move the
        // pass begins at the new position, and after a trim the buffer becomes shorter.
        const auto start = playbackRegionTarget->getStartInPlaybackSamples (sourceSampleRate);
        const auto count = playbackRegionTarget->getEndInPlaybackSamples (sourceSampleRate) - start;
        ARAParity::TrackPathsRenderer paths (documentControllerRef, regionSequenceTarget);
        return renderARABlocks (sourceChannelCount, static_cast<int> (count), blockSize,
                                [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                                { paths.renderer.renderRegion (*playbackRegionTarget, &processor, block, position); },
                                start);
    };
    // Compares from the first sample of both buffers over the shorter length. A difference in
    // length does not show here; the range checks cover that.
    const auto peakDelta = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    { return getRenderDelta (a, 0, b, std::min (a.getNumSamples(), b.getNumSamples())).peak; };
    const auto place = [&] (juce::int64 modificationStart, juce::int64 length, juce::int64 playbackStart)
    {
        // Changes the local properties only; the plug-in learns of them with sendPlacement(). Both
        // durations are equal, so the clip is never stretched.
        regionProperties.startInModificationTime = seconds (modificationStart);
        regionProperties.durationInModificationTime = seconds (length);
        regionProperties.startInPlaybackTime = seconds (playbackStart);
        regionProperties.durationInPlaybackTime = seconds (length);
    };
    const auto sendPlacement = [&]
    {
        // Each placement is sent as an edit of its own.
        document.edit ([&]
                       { documentControllerInterface->updatePlaybackRegionProperties (documentControllerRef, document.playbackRegionRef,
                                                                                      &regionProperties); });
    };

    // The unprocessed samples of the same slice, the counterpart that shows whether the frozen
    // render was processed at all.
    juce::AudioBuffer<float> rawSource (sourceChannelCount, static_cast<int> (sliceLength));
    ARA_TEST_EXPECT (sourceReader->read (&rawSource, 0, static_cast<int> (sliceLength), sliceStart, true, true),
                     "sourceReader->read(&rawSource, 0, static_cast<int>(sliceLength), sliceStart, true, true)");
    // The reference for the rest of the test: the renders after the move, after the trim is undone
    // and after the restore are measured against it.
    const auto committedRender = renderClip();
    {
        const float committedPeak = committedRender.getMagnitude (0, committedRender.getNumSamples());
        const float processedDelta = peakDelta (committedRender, rawSource);
        std::ostringstream text;
        text << "committedPeak=" << committedPeak << ", processedDelta=" << processedDelta;
        // Silence on both sides, or a clip that just passes its source through, would satisfy the
        // later comparisons. The render must therefore be audible and differ from the raw slice.
        ARA_TEST_EXPECT (committedPeak > 0.001f, text.str());
        ARA_TEST_EXPECT (processedDelta > 0.0001f, text.str());
    }

    // A move on the timeline keeps the frozen result as it is.
    place (sliceStart, sliceLength, movedPlaybackStart);
    // Only the playback start changes, from 0 to 5120; the slice of the modification stays the
    // same.
    sendPlacement();
    ARA_TEST_EXPECT (playbackRegionTarget->getStartInPlaybackSamples (sourceSampleRate) == movedPlaybackStart,
                     "playbackRegionTarget->getStartInPlaybackSamples(sourceSampleRate) == movedPlaybackStart");
    ARA_TEST_EXPECT (playbackRegionTarget->isFrozenResultReady(), "playbackRegionTarget->isFrozenResultReady()");
    ARA_TEST_EXPECT (audioModificationTarget->isReady(), "audioModificationTarget->isReady()");
    ARA_TEST_EXPECT (audioModificationTarget->hasPersistentResult(), "audioModificationTarget->hasPersistentResult()");
    ARA_TEST_EXPECT (audioModificationTarget->getPersistentSourceRange() == SourceRange::withStartAndLength (sliceStart, sliceLength),
                     "audioModificationTarget->getPersistentSourceRange() == Range<int64>::withStartAndLength(sliceStart, sliceLength)");
    {
        // Sample 0 of each buffer is the clip's first sample, wherever the clip lies on the
        // timeline, so the two renders are compared without an offset.
        const float movedDelta = peakDelta (committedRender, renderClip());
        ARA_TEST_EXPECT (movedDelta <= 0.0001f, "movedDelta=" + std::to_string (movedDelta));
    }

    // A trim that meets a running task waits for it.
    place (trimmedSliceStart, trimmedSliceLength, trimmedPlaybackStart);
    bool trimDeferred = false;
    {
        // While this scope holds the region's target, the new placement cannot be applied and has
        // to be kept as deferred. The flag must be read before release(), because the change may
        // go through at any time after it.
        LoudnessARATargetTaskScope task (*playbackRegionTarget);
        sendPlacement();
        trimDeferred = playbackRegionTarget->hasDeferredInputChange();
        task.release();
    }
    // Checked only after the block, when the task has been released, so that a failed check does
    // not end the test with the task still held.
    ARA_TEST_EXPECT (trimDeferred, "trimDeferred");
    // The deferred change is applied some time after the release, so the new positions must not be
    // checked before the flag has gone.
    ARA_TEST_EXPECT (waitForARACondition ([&] { return ! playbackRegionTarget->hasDeferredInputChange(); }),
                     "waitForARACondition([&] { return !playbackRegionTarget->hasDeferredInputChange(); })");
    // The trim closes the file of the region's own target, while the modification keeps its frozen
    // result, now for the smaller range.
    ARA_TEST_EXPECT (playbackRegionTarget->getAudioFile().isFileClosed(), "playbackRegionTarget->getAudioFile()->isFileClosed()");
    ARA_TEST_EXPECT (playbackRegionTarget->getStartInAudioModificationSamples() == sliceStart + trimHead,
                     "playbackRegionTarget->getStartInAudioModificationSamples() == sliceStart + trimHead");
    // With the full slice of 32768 samples the end lies at 2048 + 32768 - 2048 = 32768, and the
    // trimmed range runs from 5120 to 32768.
    ARA_TEST_EXPECT (playbackRegionTarget->getEndInAudioModificationSamples() == sliceStart + sliceLength - trimTail,
                     "playbackRegionTarget->getEndInAudioModificationSamples() == sliceStart + sliceLength - trimTail");
    ARA_TEST_EXPECT (playbackRegionTarget->getStartInPlaybackSamples (sourceSampleRate) == trimmedPlaybackStart,
                     "playbackRegionTarget->getStartInPlaybackSamples(sourceSampleRate) == trimmedPlaybackStart");
    ARA_TEST_EXPECT (audioModificationTarget->hasPersistentResult(), "audioModificationTarget->hasPersistentResult()");
    ARA_TEST_EXPECT (audioModificationTarget->getPersistentSourceRange() == SourceRange::withStartAndLength (trimmedSliceStart, trimmedSliceLength),
                     "audioModificationTarget->getPersistentSourceRange() == Range<int64>::withStartAndLength(trimmedSliceStart, "
                     "trimmedSliceLength)");
    // The new range is in place before the audio for it is, so the modification has to become
    // ready again before it is rendered.
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget }), "waitUntilARATargetsReady({ audioModificationTarget })");
    ARA_TEST_EXPECT (audioModificationTarget->isCommitCurrent(), "audioModificationTarget->isCommitCurrent()");
    {
        const auto trimmedRender = renderClip();
        juce::AudioBuffer<float> trimmedSource (sourceChannelCount, static_cast<int> (trimmedSliceLength));
        ARA_TEST_EXPECT (sourceReader->read (&trimmedSource, 0, static_cast<int> (trimmedSliceLength), trimmedSliceStart, true, true),
                         "sourceReader->read(&trimmedSource, 0, static_cast<int>(trimmedSliceLength), trimmedSliceStart, true, true)");
        // The copy is taken from the modification for the trimmed range and starts at source
        // sample 5120 like the render. committedRender starts at 2048 and would be 3072 samples
        // out of step.
        const auto committedCopy = copyCommittedARARender (audioModificationTarget, sourceChannelCount, trimmedSliceStart,
                                                           static_cast<int> (trimmedSliceLength));
        const float trimmedDelta = peakDelta (committedCopy, trimmedRender);
        const float trimmedProcessedDelta = peakDelta (trimmedRender, trimmedSource);
        std::ostringstream text;
        text << "trimmedDelta=" << trimmedDelta << ", trimmedProcessedDelta=" << trimmedProcessedDelta;
        // The first limit demands that the clip plays what the modification holds, the second that
        // this is still processed audio and not the plain source.
        ARA_TEST_EXPECT (trimmedDelta <= 0.0001f && trimmedProcessedDelta > 0.0001f, text.str());
    }

    // Back to the first placement, with the full slice at playback start 0. The persistent range
    // has to grow again, and the archive and the restore below rely on exactly this state.
    place (sliceStart, sliceLength, 0);
    sendPlacement();
    ARA_TEST_EXPECT (audioModificationTarget->getPersistentSourceRange() == SourceRange::withStartAndLength (sliceStart, sliceLength),
                     "audioModificationTarget->getPersistentSourceRange() == Range<int64>::withStartAndLength(sliceStart, sliceLength)");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTarget }), "waitUntilARATargetsReady({ audioModificationTarget })");
    {
        const float resetPlacementDelta = peakDelta (committedRender, renderClip());
        // This comparison allows 0.005, whereas the one after the move and the one after the
        // restore allow 0.0001.
        ARA_TEST_EXPECT (resetPlacementDelta <= 0.005f, "resetPlacementDelta=" + std::to_string (resetPlacementDelta));
    }

    // Only the modification goes into the archive.
    const std::vector<ARA::ARAAudioSourceRef> noSources;
    // ARA filters point to arrays owned by the caller, so the ref and ID vectors have to live
    // until the store and the restore have run. The empty source lists keep the audio source out
    // of both.
    const std::vector<ARA::ARAAudioModificationRef> modifications { document.audioModificationRef };
    const auto storeFilter = LoudnessARATestDocument::makeStoreFilter (noSources, modifications);
    const std::vector<ARA::ARAPersistentID> noSourceIDs, modificationIDs { audioModificationProperties.persistentID };
    const auto restoreFilter = LoudnessARATestDocument::makeRestoreFilter (noSourceIDs, modificationIDs);
    LoudnessARATestArchive archive;
    {
        // The time taken is only reported in the message; no limit is set on it.
        const auto storeStart = juce::Time::getMillisecondCounter();
        const bool stored = document.store (archive, storeFilter);
        const auto storeDurationMs = juce::Time::getMillisecondCounter() - storeStart;
        std::ostringstream text;
        text << "stored=" << stored << ", archiveBytes=" << archive.bytes.size() << ", storeDurationMs=" << storeDurationMs;
        ARA_TEST_EXPECT (stored, text.str());
    }
    ARA_TEST_EXPECT (archive.bytes.size() > static_cast<size_t> (LoudnessARAArchiveFormat::headerBytes),
                     "archive.bytes.size() > static_cast<size_t>(LoudnessARAArchiveFormat::headerBytes)");
    {
        // Reads the archive the way it was written: header first, then the entry with its ID,
        // range start, range length and committed flag. The stream uses the archive's bytes
        // without a copy.
        juce::MemoryInputStream input (archive.bytes.data(), archive.bytes.size(), false);
        ARAArchiveReader archiveReader (input);
        std::string archivedPersistentID;
        // The values start at -1, which none of the checks accepts, so a read call that reports
        // success without storing a value is noticed.
        std::int64_t entryEndPosition = -1, archivedSourceRangeStart = -1, archivedSourceRangeLength = -1;
        std::int32_t archivedCommitted = -1;
        const auto [archivedSourceCount, archivedModificationCount] = readARAArchiveHeader (archiveReader);
        ARA_TEST_EXPECT (archivedSourceCount == 0, "archivedSourceCount == 0");
        ARA_TEST_EXPECT (archivedModificationCount == 1, "archivedModificationCount == 1");
        ARA_TEST_EXPECT (archiveReader.beginSizedBlock (entryEndPosition), "archiveReader.beginSizedBlock(entryEndPosition)");
        ARA_TEST_EXPECT (archiveReader.readString (archivedPersistentID), "archiveReader.readString(archivedPersistentID)");
        ARA_TEST_EXPECT (archivedPersistentID == audioModificationProperties.persistentID,
                         "archivedPersistentID == audioModificationProperties.persistentID");
        ARA_TEST_EXPECT (archiveReader.readInt64 (archivedSourceRangeStart), "archiveReader.readInt64(archivedSourceRangeStart)");
        ARA_TEST_EXPECT (archivedSourceRangeStart == sliceStart, "archivedSourceRangeStart == sliceStart");
        ARA_TEST_EXPECT (archiveReader.readInt64 (archivedSourceRangeLength), "archiveReader.readInt64(archivedSourceRangeLength)");
        ARA_TEST_EXPECT (archivedSourceRangeLength == sliceLength, "archivedSourceRangeLength == sliceLength");
        ARA_TEST_EXPECT (archiveReader.readInt (archivedCommitted), "archiveReader.readInt(archivedCommitted)");
        ARA_TEST_EXPECT (archivedCommitted == 1, "archivedCommitted == 1");
        // The fields read so far need not be the whole entry. Closing the block by its stored end
        // lets the test look at the leading fields without knowing what follows them.
        ARA_TEST_EXPECT (archiveReader.endSizedBlock (entryEndPosition), "archiveReader.endSizedBlock(entryEndPosition)");
    }

    // Stopping the clip removes the frozen result from the region and the modification alike. What
    // is found after the restore must therefore come from the archive and not from earlier state.
    stopARATargets (processor, { playbackRegionTarget });
    ARA_TEST_EXPECT (playbackRegionTarget->getAudioFile().isFileClosed(), "playbackRegionTarget->getAudioFile()->isFileClosed()");
    ARA_TEST_EXPECT (! audioModificationTarget->hasPersistentResult(), "!audioModificationTarget->hasPersistentResult()");

    // The restore brings the frozen result back within its own edit; binding twice more reads the
    // source once.
    audioSourceHost.restartReaderCounts();
    const auto restoreStart = juce::Time::getMillisecondCounter();
    bool restored = false, committedBeforeEndEditing = false;
    document.edit (
        [&]
        {
            // The address of the archive object is its host ref; the host functions get it back
            // when the plug-in asks for bytes. ARA returns its own boolean type, hence the
            // comparison with kARAFalse.
            restored = documentControllerInterface->restoreObjectsFromArchive (
                           documentControllerRef, reinterpret_cast<ARA::ARAArchiveReaderHostRef> (&archive), &restoreFilter)
                       != ARA::kARAFalse;
            // Taken inside the edit, because the result has to be there as soon as the restore
            // call returns and not only once the edit ends.
            committedBeforeEndEditing = audioModificationTarget->hasPersistentResult();
        });
    audioModificationTarget->prepareRenderer (&processor, nullptr, sourceSampleRate);
    audioModificationTarget->prepareRenderer (&processor, nullptr, sourceSampleRate);
    const auto restoreQueueDurationMs = juce::Time::getMillisecondCounter() - restoreStart;
    ARA_TEST_EXPECT (restored, "restored");
    ARA_TEST_EXPECT (committedBeforeEndEditing, "committedBeforeEndEditing");
    ARA_TEST_EXPECT (audioModificationTarget->hasPersistentResult(), "audioModificationTarget->hasPersistentResult()");
    // The restore addressed the modification alone, so the region's own file stays closed and the
    // clip has to play from the modification's result.
    ARA_TEST_EXPECT (playbackRegionTarget->getAudioFile().isFileClosed(), "playbackRegionTarget->getAudioFile()->isFileClosed()");
    {
        const auto rebuildStart = juce::Time::getMillisecondCounter();
        // The frozen audio is rebuilt in the background. The wait ends with ready or with its time
        // limit, and the message reports how long it took.
        const bool ready = waitForARACondition ([&] { return audioModificationTarget->isReady(); });
        const auto rebuildDurationMs = juce::Time::getMillisecondCounter() - rebuildStart;
        std::ostringstream text;
        text << "restored=" << restored << ", restoreQueueDurationMs=" << restoreQueueDurationMs << ", rebuildDurationMs=" << rebuildDurationMs;
        ARA_TEST_EXPECT (ready, text.str());
    }
    ARA_TEST_EXPECT (audioModificationTarget->getAudioFile().isFileLoaded(), "audioModificationTarget->getAudioFile()->isFileLoaded()");
    // The source made its host readers when samples access was switched on and lends them from
    // job to job: what the rebuild needed is its one pass over the source.
    ARA_TEST_EXPECT (audioSourceHost.readPassCount.load() == 1, "audioSourceHost.readerCreateCount.load() == 1");
    {
        constexpr float maximumRestoredDelta = 0.0001f;
        // The clip lies where it lay for committedRender, so the audio rebuilt from the archive
        // has to match the first commit within 0.0001.
        const float restoredDelta = peakDelta (committedRender, renderClip());
        std::ostringstream text;
        text << "restoredDelta=" << restoredDelta << ", maximumRestoredDelta=" << maximumRestoredDelta;
        ARA_TEST_EXPECT (restoredDelta <= maximumRestoredDelta, text.str());
    }

    // A clone starts from a copy of the frozen result; a new state for it leaves the original alone.
    const auto cloneProperties = LoudnessARATestDocument::makeModificationProperties ("ARA Modification Persistence Clone",
                                                                                      "zel-ara-modification-persistence-clone");
    document.edit (
        [&]
        {
            // The clone is made while the original holds its restored result, so there is
            // something to copy. The address of cloneToken is the host ref by which the host knows
            // the new modification.
            document.clonedAudioModificationRef = documentControllerInterface->cloneAudioModification (
                documentControllerRef, document.audioModificationRef, reinterpret_cast<ARA::ARAAudioModificationHostRef> (&cloneToken),
                &cloneProperties);
        });
    ARA_TEST_EXPECT (document.clonedAudioModificationRef != nullptr, "document.clonedAudioModificationRef != nullptr");
    auto* clonedModification = targetOf<LoudnessARAAudioModification> (document.clonedAudioModificationRef);
    ARA_TEST_EXPECT (clonedModification != nullptr, "clonedModification != nullptr");
    ARA_TEST_EXPECT (clonedModification->hasPersistentResult(), "clonedModification->hasPersistentResult()");
    ARA_TEST_EXPECT (clonedModification->getPersistentSourceRange() == audioModificationTarget->getPersistentSourceRange(),
                     "clonedModification->getPersistentSourceRange() == audioModificationTarget->getPersistentSourceRange()");
    // Only the size of the analysis state is compared, not its content.
    ARA_TEST_EXPECT (clonedModification->getPersistentAnalysisStateSize() == audioModificationTarget->getPersistentAnalysisStateSize(),
                     "clonedModification->getPersistentAnalysisStateSize() == audioModificationTarget->getPersistentAnalysisStateSize()");

    const juce::Identifier probeParameterID (floatParameterId (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS));
    // Reads the probe value from the parameter state a modification would store, for the original
    // and the clone in the same way.
    const auto probeOf = [&] (const LoudnessARAAudioModification& modification)
    { return static_cast<float> (modification.createPersistentParameterState().getProperty (probeParameterID)); };
    const float originalProbeValue = probeOf (*audioModificationTarget);
    // One below the original, but not under -70: -40 becomes -41, while -69.5 would give -70.5 and
    // is set to -70.
    const float clonedProbeValue = originalProbeValue - 1.0f > -70.0f ? originalProbeValue - 1.0f : -70.0f;
    const auto cloneRange = clonedModification->getPersistentSourceRange();
    ARATargetParameterStates changed;
    changed.current = clonedModification->createPersistentParameterState();
    // Each float fits into a double without loss, so the value comes back unchanged and can be
    // compared with == below.
    changed.current.setProperty (probeParameterID, static_cast<double> (clonedProbeValue), nullptr);
    // The record describes a clip that was never frozen: no committed settings, stage none and no
    // analysis, over the clone's unchanged range. Applying it has to take the frozen result from
    // the clone and still bring in the changed parameter.
    changed.committed = juce::ValueTree();
    changed.stage = ARA_TARGET_STAGE_NONE;
    clonedModification->applyRestoredRecord (changed, cloneRange.getStart(), cloneRange.getEnd(), {});
    ARA_TEST_EXPECT (! clonedModification->hasPersistentResult(), "!clonedModification->hasPersistentResult()");
    ARA_TEST_EXPECT (audioModificationTarget->hasPersistentResult(), "audioModificationTarget->hasPersistentResult()");
    ARA_TEST_EXPECT (probeOf (*clonedModification) == clonedProbeValue,
                     "static_cast<float>(clonedModification->createPersistentParameterState().getProperty(probeParameterID)) == "
                     "clonedProbeValue");
    // Together with the check of the persistent result above, this shows that the two
    // modifications share neither settings nor frozen audio: the change to the clone reached the
    // clone alone.
    ARA_TEST_EXPECT (probeOf (*audioModificationTarget) == originalProbeValue,
                     "static_cast<float>(audioModificationTarget->createPersistentParameterState().getProperty(probeParameterID)) == "
                     "originalProbeValue");
}
