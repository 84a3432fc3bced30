// "Two clip stacking": one track holding two clips of one source, each clip with a modification of
// its own. The levels stack: the source's result, each clip's own result and the track's, live
// and frozen, played through the track, through a renderer that holds one clip only and beside an
// editor renderer of another instance. Then the source's content changes under a slow host, clip
// 1 reloads for one processor and then for another, the source is released and reloaded under a
// pending change, clip 1 is frozen again under a pending track change, and an input change meets
// an open task. The test holds a mutex of its own, so that its two timing-mode runs never overlap.

#include "LoudnessARATest/LoudnessARATest.h"

#include "LoudnessARATest/ARAPersistenceSupport.h"
#include "LoudnessARATest/ARATestFaults.h"

#include "ara/ARATargetMode.h"
#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAEditorRenderer.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARAPlaybackRenderer.h"
#include "ara/LoudnessARARegionSequence.h"
#include "ara/LoudnessARATargetTaskScope.h"
#include "audiofile/LoudnessAudioFile.h"
#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Clip lengths are whole multiples of this, so the boundary between the two clips falls on a block
// boundary and the track is a whole number of blocks.
constexpr int blockSize = 1024;
// The test relies on this being 2: the track is twice a clip long, the other clip's index is found
// as 1 - clip, and the second clip is addressed directly as [1].
constexpr std::size_t clipCount = 2;

// The largest absolute sample over every channel of [start, start + count); 0 for a cleared buffer.
float peakOf (const juce::AudioBuffer<float>& buffer, int start, int count)
{
    // JUCE keeps a cleared flag with the buffer, so silence that was never written over is
    // answered without scanning the samples.
    if (buffer.hasBeenCleared())
        return 0.0f;
    float peak = 0.0f;
    // getMagnitude gives the largest absolute value of one channel, so the loop keeps the loudest
    // channel. The range must lie inside the buffer.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        peak = std::max (peak, buffer.getMagnitude (channel, start, count));
    return peak;
}

// The engine's listeners hear that its parameters changed, as after the editor's own change.
void notifyParametersChanged (Loudness& engine)
{
    // The target's reaction to a change depends on the thread it is told on, as the histogram step
    // near the end of the test shows, so the notification goes through the message thread. The
    // engine is captured by reference and must outlive the call.
    runOnMessageThreadWithin ([&engine] { engine.notifyParametersReloaded(); }, "notifyParametersChanged");
}

// The change is relative to the present value: from -14, a delta of 12 asks for -26. Callers that
// need the result read it back from the engine rather than compute it, so they compare with what
// the engine really stored.
void lowerDistributionLoudness (Loudness& engine, float deltaDb)
{
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, false, nullptr,
                             engine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS) - deltaDb);
    // Setting the value comes first and the notification second, so that listeners who look at the
    // engine find the new value.
    notifyParametersChanged (engine);
}

// Whether the file holds a render of its own (the freeze's result), under the render's mutex.
bool holdsARARender (LoudnessAudioFile& file)
{
    // The lock covers the size query, because the rendered samples may be replaced by another
    // thread while the test looks.
    const std::lock_guard<std::mutex> lock (file.renderedSamplesMutex);
    return file.renderedSamples.getNumSamples() > 0;
}

// True for a target that has a frozen result but is not ready, as after its engine was unloaded.
// The test uses it to confirm that the source is in that state before it tries to start the levels
// above it.
bool isRenderingCommittedResult (const LoudnessARATarget& target)
{
    return target.isCommitted() && ! target.isReady();
}
} // namespace

// The stages run in a fixed order, and each starts from the frozen results, settings and loaded
// engines the one before it left. Renders taken early serve as references much later, so moving or
// removing a stage changes what the later comparisons mean. The timing mode goes to the
// configuration of the targets and is used nowhere else here.
void LoudnessARATest::runARATwoClipStackingTest (int timingMode)
{
    static std::mutex testMutex;
    // As the first lock among the locals it is released last, after the document, the processor
    // and all cleanups have gone, so the teardown is covered as well.
    const std::lock_guard<std::mutex> testLock (testMutex);

    // The path is relative to the working directory, so the test has to be started from the folder
    // that contains "test".
    const auto sourceFile = juce::File::getCurrentWorkingDirectory().getChildFile ("test/Brelmar Drums 01 130-stereo.wav");
    // This reader belongs to the test alone. It delivers the raw reference audio without passing
    // through the host object, whose reader count is checked below.
    std::unique_ptr<juce::AudioFormatReader> sourceReader (m_formatManager.createReaderFor (sourceFile));
    ARA_TEST_EXPECT (sourceReader != nullptr, "sourceReader != nullptr");
    const double sourceSampleRate = sourceReader->sampleRate;
    const int sourceChannelCount = static_cast<int> (sourceReader->numChannels);
    const auto sourceLayout = sourceReader->getChannelLayout();
    // A third of the file, rounded down to whole blocks. With 100000 samples, 100000 / 3072 gives
    // 32 and the clip is 32768 samples long. The rounding ensures that a clip starting two lengths
    // in still ends inside the file: 3 * 32768 = 98304.
    const int clipLength = (static_cast<std::int32_t> (sourceReader->lengthInSamples) / 3072) * 1024;
    // The clips take the first and the last third and leave out the middle one, so they share no
    // samples and a clip that plays the other's audio shows up in the comparison. On the track
    // they lie directly next to each other.
    const std::array<std::int64_t, clipCount> clipSourceStarts { 0, 2 * static_cast<std::int64_t> (clipLength) };
    const int trackSampleCount = 2 * clipLength;
    // Eight blocks per clip need a file of at least 8 * 3072 = 24576 samples.
    ARA_TEST_EXPECT (clipLength >= blockSize * 8, "clipLength >= blockSize * 8");

    // The document is given this object's address as the audio source's host reference. It is
    // declared before the document, and so is the processor, so both outlive it.
    ARATestAudioSourceHost audioSourceHost;
    ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, sourceFile), "audioSourceHost.open(m_formatManager, sourceFile)");
    LoudnessAudioProcessor processor ("ZELTest");
    LoudnessARATestDocument document ("ARA Two Clip Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                     "documentControllerInterface != nullptr && documentControllerRef != nullptr");
    // The renderers built by the test take the C++ controller, while the edits go through the C
    // interface and the reference.
    auto* documentController = ARA::PlugIn::fromRef<ARA::PlugIn::DocumentController> (documentControllerRef);

    const char* const clipNames[clipCount] = { "ARA Two Clip 1", "ARA Two Clip 2" };
    const char* const modificationIDs[clipCount] = { "zel-ara-two-clip-modification-1", "zel-ara-two-clip-modification-2" };
    ARA::ARAPlaybackRegionProperties clipProperties[clipCount];
    // Positions go from samples to seconds here. For clips of 32768 samples at 44100 Hz, clip 1
    // takes 0.743 s from source time 0 and sits at track time 0; clip 2 takes 0.743 s from 1.486 s
    // and sits at 0.743 s.
    for (std::size_t clip = 0; clip < clipCount; ++clip)
        clipProperties[clip] = LoudnessARATestDocument::makePlaybackRegionProperties (
            clipNames[clip], static_cast<double> (clipSourceStarts[clip]) / sourceSampleRate, clipLength / sourceSampleRate,
            static_cast<double> (clip) * clipLength / sourceSampleRate);
    // Here the tokens merely lend their addresses, which give each modification and clip a host
    // reference of its own.
    LoudnessARATestDocument::HostToken modificationTokens[clipCount], clipTokens[clipCount];

    const auto sourceProperties = LoudnessARATestDocument::makeAudioSourceProperties ("ARA Two Clip Source", "zel-ara-two-clip-source",
                                                                                      audioSourceHost);
    // ARA lets the host create model objects only within an edit cycle, so the source, both
    // modifications and both clips are made in one.
    document.edit ([&]
                   {
                       document.createAudioSource ("ARA Two Clip Context", "ARA Two Clip Sequence",
                                                   reinterpret_cast<ARA::ARAAudioSourceHostRef> (&audioSourceHost), sourceProperties);
                       // The source reference is part of the loop condition, so nothing is created
                       // on top of a source that failed.
                       for (std::size_t clip = 0; clip < clipCount && document.audioSourceRef != nullptr; ++clip)
                       {
                           const auto modification = LoudnessARATestDocument::makeModificationProperties (clipNames[clip],
                                                                                                          modificationIDs[clip]);
                           document.audioModificationRefs.push_back (documentControllerInterface->createAudioModification (
                               documentControllerRef, document.audioSourceRef,
                               reinterpret_cast<ARA::ARAAudioModificationHostRef> (&modificationTokens[clip]), &modification));
                           // Returning leaves the list of clips short, and the size check after
                           // the edit then reports the failure.
                           if (document.audioModificationRefs.back() == nullptr)
                               return;
                           // The region sequence exists only since createAudioSource above, which
                           // is why this field is filled here and not with the other properties.
                           clipProperties[clip].regionSequenceRef = document.regionSequenceRef;
                           document.playbackRegionRefs.push_back (documentControllerInterface->createPlaybackRegion (
                               documentControllerRef, document.audioModificationRefs.back(),
                               reinterpret_cast<ARA::ARAPlaybackRegionHostRef> (&clipTokens[clip]), &clipProperties[clip]));
                       }
                   });
    // The size is tested first, so back() is not called on an empty list.
    ARA_TEST_EXPECT (document.playbackRegionRefs.size() == clipCount && document.playbackRegionRefs.back() != nullptr,
                     "document.playbackRegionRefs.size() == clipCount && document.playbackRegionRefs.back() != nullptr");

    auto* audioSourceTarget = dynamic_cast<LoudnessARAAudioSource*> (ARA::PlugIn::fromRef (document.audioSourceRef));
    std::array<LoudnessARAAudioModification*, clipCount> audioModificationTargets {};
    std::array<LoudnessARAPlaybackRegion*, clipCount> playbackRegionTargets {};
    for (std::size_t clip = 0; clip < clipCount; ++clip)
    {
        audioModificationTargets[clip] =
            dynamic_cast<LoudnessARAAudioModification*> (ARA::PlugIn::fromRef (document.audioModificationRefs[clip]));
        playbackRegionTargets[clip] = dynamic_cast<LoudnessARAPlaybackRegion*> (ARA::PlugIn::fromRef (document.playbackRegionRefs[clip]));
    }
    // The track is reached through clip 1, because both clips were created with the same region
    // sequence. It stays null if clip 1 is null, so the check on the track below also covers clip
    // 1.
    auto* regionSequenceTarget = playbackRegionTargets[0] != nullptr
                                     ? dynamic_cast<LoudnessARARegionSequence*> (playbackRegionTargets[0]->getRegionSequence())
                                     : nullptr;
    ARA_TEST_EXPECT (audioSourceTarget != nullptr && regionSequenceTarget != nullptr,
                     "audioSourceTarget != nullptr && regionSequenceTarget != nullptr");
    ARA_TEST_EXPECT (audioModificationTargets[0] != nullptr && audioModificationTargets[1] != nullptr && playbackRegionTargets[1] != nullptr,
                     "audioModificationTargets[0] != nullptr && audioModificationTargets[1] != nullptr && playbackRegionTargets[1] != nullptr");
    // The modifications are left out because they are prepared in another way: these four get the
    // full clip configuration, the modifications just a renderer preparation. Loops that must
    // reach every level have to visit both arrays.
    const std::array<LoudnessARATarget*, 4> configuredTargets { audioSourceTarget, playbackRegionTargets[0], playbackRegionTargets[1],
                                                                regionSequenceTarget };

    // A processor that goes lets go of every target first, on every way out, so that no target
    // keeps a state of a processor that is gone.
    const auto releaseFromTargets = [&] (LoudnessAudioProcessor& owner)
    {
        for (auto* target : configuredTargets)
            target->releaseProcessor (&owner);
        // The modifications are not in the configured list and need a loop of their own; without
        // it they would keep their state for the processor that goes.
        for (auto* modification : audioModificationTargets)
            modification->releaseProcessor (&owner);
    };
    // Declared after the processor and the document, so it runs before either is destroyed and the
    // target pointers are still valid.
    const ARATestCleanup releaseProcessor ([&] { releaseFromTargets (processor); });

    // Rate and block size are set before the processor is asked for any target, and they match the
    // file, so no rate conversion enters the sample comparisons.
    processor.setRateAndBufferSizeDetails (sourceSampleRate, blockSize);
    // One clip leads to three levels: itself, its source and its track. Both clips must give the
    // same source and the same track, or the stacked results below would belong to different
    // objects.
    for (auto* clip : playbackRegionTargets)
    {
        ARA_TEST_EXPECT (processor.getARATargetForPlaybackRegion (clip, ARA_TARGET_MODE_PLAYBACK_REGION) == clip,
                         "processor.getARATargetForPlaybackRegion(playbackRegionTargets[clip], ARA_TARGET_MODE_PLAYBACK_REGION) == "
                         "playbackRegionTargets[clip]");
        ARA_TEST_EXPECT (processor.getARATargetForPlaybackRegion (clip, ARA_TARGET_MODE_AUDIO_SOURCE) == audioSourceTarget,
                         "processor.getARATargetForPlaybackRegion(playbackRegionTargets[clip], ARA_TARGET_MODE_AUDIO_SOURCE) == "
                         "audioSourceTarget");
        ARA_TEST_EXPECT (processor.getARATargetForPlaybackRegion (clip, ARA_TARGET_MODE_REGION_SEQUENCE) == regionSequenceTarget,
                         "processor.getARATargetForPlaybackRegion(playbackRegionTargets[clip], ARA_TARGET_MODE_REGION_SEQUENCE) == "
                         "regionSequenceTarget");
    }
    for (auto* target : configuredTargets)
        configureARAClipTarget (processor, target, sourceLayout, timingMode, 45.0f);
    // The modifications are prepared explicitly, as the configuration loop above does not visit
    // them.
    for (auto* modification : audioModificationTargets)
        modification->prepareRenderer (&processor, nullptr, sourceSampleRate);
    documentControllerInterface->enableAudioSourceSamplesAccess (documentControllerRef, document.audioSourceRef, ARA::kARATrue);
    // Access was enabled through the interface directly and not through the document helper, so
    // the helper's flag has to be set by hand to agree with it.
    document.samplesAccessEnabled = true;
    // Only the source is waited for; clips and track have no result of their own yet.
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");

    //----------------------------------------------------------------------------------------------
    // The test's own routines.
    const auto renderTrack = [&]
    { return renderARATrack (document, *regionSequenceTarget, processor, sourceChannelCount, trackSampleCount, blockSize); };

    // Gives the raw audio of one clip, read from the file at the clip's place in the source. It is
    // the reference for playback without processing.
    const auto readSourceSpan = [&] (std::size_t clip)
    {
        juce::AudioBuffer<float> span (sourceChannelCount, clipLength);
        // A new JUCE buffer holds undefined samples, so it is cleared before the read.
        span.clear();
        ARA_TEST_EXPECT (sourceReader->read (&span, 0, clipLength, clipSourceStarts[clip], true, true),
                         "sourceReader->read(&span, 0, clipLength, clipSourceStarts[clip], true, true)");
        return span;
    };

    // Copies a clip's part out of a target's frozen render. The position is a source position for
    // every kind of target passed here, whether source, modification or clip, so these spans can
    // be compared with each other directly.
    const auto committedSpan = [&] (LoudnessARATarget* target, std::size_t clip)
    { return copyCommittedARARender (target, sourceChannelCount, clipSourceStarts[clip], clipLength); };

    // A renderer of the processor that holds the one clip, prepared as a host prepares it and
    // emptied again before it goes, also after a failed check.
    const auto renderWithClipRenderer = [&] (std::size_t clip)
    {
        // The destructor does the teardown, so it also happens when a check fails between the
        // setup and the end of the render. Its body runs while the renderer member is still alive.
        struct ClipRenderer
        {
            LoudnessARAPlaybackRenderer renderer;
            std::vector<ARA::ARAPlaybackRegionRef> regions;
            bool prepared = false;

            explicit ClipRenderer (ARA::PlugIn::DocumentController* controller) : renderer (controller) {}
            ~ClipRenderer()
            {
                // Resources are released before the regions are taken out, and only if
                // prepareToPlay was completed.
                if (prepared)
                    renderer.releaseResources();
                for (auto region : regions)
                    renderer.removePlaybackRegion (region);
            }
        } held (documentController);

        // The owner is set before any region is added, so the renderer knows its processor when it
        // gets the clip.
        held.renderer.setOwner (&processor);
        held.regions.push_back (document.playbackRegionRefs[clip]);
        // A deliberate fault for testing the test: with it active the renderer holds the other
        // clip too (0 becomes 1 and 1 becomes 0), and the check for silence in that clip's half is
        // there to catch it.
        if (ARATestFaults::isActive (ARATestFaults::RENDERER_OF_BOTH_CLIPS))
            held.regions.push_back (document.playbackRegionRefs[1 - clip]);
        for (auto region : held.regions)
            held.renderer.addPlaybackRegion (region);
        held.renderer.prepareToPlay (sourceSampleRate, blockSize, sourceChannelCount,
                                     juce::AudioProcessor::ProcessingPrecision::singlePrecision,
                                     juce::ARAPlaybackRenderer::AlwaysNonRealtime::no);
        held.prepared = true;
        // The whole track is rendered although one clip is held, so that the half without a clip
        // is recorded too and can be checked for silence.
        return renderARABlocks (sourceChannelCount, trackSampleCount, blockSize,
                                [&held] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                                { held.renderer.processBlock (block, juce::AudioProcessor::Realtime::no, position); });
    };

    // The clip index counts from 0, so with clips of 32768 samples index 1 examines samples 32768
    // to 65535. The comparison with zero is exact: a renderer without the clip has nothing to add,
    // so no tolerance is due.
    const auto expectSilentClip = [&] (const juce::AudioBuffer<float>& render, int clip, const std::string& label)
    {
        const float peak = peakOf (render, clip * clipLength, clipLength);
        std::ostringstream text;
        text << label << ": peak=" << peak;
        ARA_TEST_EXPECT (peak == 0.0f, text.str());
    };

    //----------------------------------------------------------------------------------------------
    // The untouched track plays the raw source spans and reads nothing from the host for it.
    audioSourceHost.readerCreateCount.store (0);
    const auto untouchedRender = renderTrack();
    // Checked directly after the render, before other work could make the host create a reader.
    ARA_TEST_EXPECT (audioSourceHost.readerCreateCount.load() == 0, "audioSourceHost.readerCreateCount.load() == 0");
    for (std::size_t clip = 0; clip < clipCount; ++clip)
        expectRenderMatches (untouchedRender, static_cast<int> (clip) * clipLength, readSourceSpan (clip), clipLength,
                             "untouched track clip " + std::to_string (clip + 1) + " versus raw source");
    {
        const auto clipRendererRender = renderWithClipRenderer (0);
        expectRenderMatches (clipRendererRender, 0, readSourceSpan (0), clipLength,
                             "untouched track clip 1 renderer, clip 1 versus raw source");
        expectSilentClip (clipRendererRender, 1, "untouched track clip 1 renderer, clip 2");
    }

    // The optimised source plays through both clips; frozen, it closes the track's own file.
    optimizeARATarget (processor, audioSourceTarget);
    // Kept as the live version and compared further down with the frozen render, which does not
    // exist yet.
    const auto optimizedRender = renderTrack();
    // The source has been started and no stage of a task is still under way, so the render above
    // was not taken in the middle of an analysis.
    ARA_TEST_EXPECT (audioSourceTarget->isARATargetStarted() && audioSourceTarget->getARATargetStage() == ARA_TARGET_STAGE_NONE,
                     "audioSourceTarget->isARATargetStarted() && audioSourceTarget->getARATargetStage() == ARA_TARGET_STAGE_NONE");
    // Clip 1 has no result of its own at this point and therefore plays at the source's level.
    ARA_TEST_EXPECT (playbackRegionTargets[0]->getPlayingARATargetMode() == ARA_TARGET_MODE_AUDIO_SOURCE,
                     "playbackRegionTargets[0]->getPlayingARATargetMode() == ARA_TARGET_MODE_AUDIO_SOURCE");
    commitARATargetWhenReady (processor, audioSourceTarget);
    ARA_TEST_EXPECT (regionSequenceTarget->getAudioFile().isFileClosed(), "regionSequenceTarget->getAudioFile()->isFileClosed()");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    // This render from the frozen source is also the reference for the playback beside the editor
    // renderer.
    const auto sourceRender = renderTrack();
    for (std::size_t clip = 0; clip < clipCount; ++clip)
    {
        const int trackStart = static_cast<int> (clip) * clipLength;
        const auto label = std::to_string (clip + 1) + " versus source render";
        expectRenderMatches (sourceRender, trackStart, committedSpan (audioSourceTarget, clip), clipLength,
                             "uncommitted track clip " + label);
        // A clip that starts inside the source may differ from the committed render in its first half.
        const auto span = committedSpan (audioSourceTarget, clip);
        // Clip 1 starts at source position 0 and is compared in full. Clip 2 is compared from its
        // middle: with 32768 samples, the first 16384 are skipped and the other 16384 must match.
        const int skip = clipSourceStarts[clip] == 0 ? 0 : clipLength / 2;
        // This buffer is a view into span and owns no samples, so span must stay alive as a named
        // local. The JUCE constructor wants writable pointers; the cast is harmless because the
        // view is const and is only read.
        const juce::AudioBuffer<float> spanFromSkip (const_cast<float* const*> (span.getArrayOfReadPointers()), sourceChannelCount, skip,
                                                     clipLength - skip);
        expectRenderMatches (optimizedRender, trackStart + skip, spanFromSkip, clipLength - skip, "optimized track clip " + label);
    }

    // Beside an editor renderer of another instance the track plays as it does alone, and the
    // editor renderer plays nothing.
    {
        auto editorProcessor = std::make_unique<LoudnessAudioProcessor> ("ZELTest");
        editorProcessor->setRateAndBufferSizeDetails (sourceSampleRate, blockSize);
        LoudnessARAPlaybackRenderer playbackRenderer (documentController);
        LoudnessARAEditorRenderer editorRenderer (documentController);
        playbackRenderer.setOwner (&processor);
        editorRenderer.setOwner (editorProcessor.get());

        // Both renderers released and emptied, and the editor's instance let go of by every
        // target, before the renderers and the instance go: on every way out.
        bool renderersHoldRegions = false;
        bool editorProcessorReleased = false;
        // Called once by hand after the comparison and again by the cleanup. Each std::exchange
        // flips its flag as it reads it, so the second call does nothing.
        const auto releaseEditorInstance = [&]
        {
            if (std::exchange (renderersHoldRegions, false))
            {
                // Both renderers give up their resources before the first region is removed from
                // either of them.
                editorRenderer.releaseResources();
                playbackRenderer.releaseResources();
                for (auto region : document.playbackRegionRefs)
                    editorRenderer.removePlaybackRegion (region);
                for (auto region : document.playbackRegionRefs)
                    playbackRenderer.removePlaybackRegion (region);
            }
            // The flag starts as false, so the first call sees false and releases the instance;
            // later calls see true.
            if (! std::exchange (editorProcessorReleased, true))
                runOnMessageThreadWithin ([&] { releaseFromTargets (*editorProcessor); }, "release the editor's instance");
        };
        const ARATestCleanup editorInstanceGoes (releaseEditorInstance);

        // Set before the first region is added, so that an exit in the middle of the setup is
        // cleaned up as well.
        renderersHoldRegions = true;
        for (auto region : document.playbackRegionRefs)
            playbackRenderer.addPlaybackRegion (region);
        for (auto region : document.playbackRegionRefs)
            editorRenderer.addPlaybackRegion (region);
        playbackRenderer.prepareToPlay (sourceSampleRate, blockSize, sourceChannelCount,
                                        juce::AudioProcessor::ProcessingPrecision::singlePrecision,
                                        juce::ARAPlaybackRenderer::AlwaysNonRealtime::no);
        editorRenderer.prepareToPlay (sourceSampleRate, blockSize, sourceChannelCount,
                                      juce::AudioProcessor::ProcessingPrecision::singlePrecision,
                                      juce::ARAEditorRenderer::AlwaysNonRealtime::no);

        juce::AudioBuffer<float> editorBlock (sourceChannelCount, blockSize);
        float editorPeak = 0.0f;
        const auto besideEditorRender =
            renderARABlocks (sourceChannelCount, trackSampleCount, blockSize,
                             [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                             {
                                 playbackRenderer.processBlock (block, juce::AudioProcessor::Realtime::no, position);
                                 // The block is reused and cleared each time, so a peak can come
                                 // only from what the editor renderer wrote for this position.
                                 editorBlock.clear();
                                 editorRenderer.processBlock (editorBlock, juce::AudioProcessor::Realtime::no, position);
                                 // The peak is gathered over the whole track, so a single non-zero
                                 // sample in any block fails the check below.
                                 editorPeak = std::max (editorPeak, peakOf (editorBlock, 0, blockSize));
                             });
        ARA_TEST_EXPECT (editorPeak == 0.0f, "editor renderer of an editor's own instance: peak=" + std::to_string (editorPeak));
        expectRenderMatches (besideEditorRender, 0, sourceRender, trackSampleCount,
                             "track played beside an editor's own instance versus the track alone");

        // Done here and not left to the end of the scope, so that the wait that follows shows the
        // source to be ready after the second instance has let go.
        releaseEditorInstance();
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    }

    // Settings changes and Freezes at the source, the clip and the track.
    auto& sourceLoudness = audioSourceTarget->getLoudness();
    lowerDistributionLoudness (sourceLoudness, 12.0f);
    // Read after the change and kept: the rebuild after the content update must bring back exactly
    // this setting.
    const float sourceCommittedLoudness = sourceLoudness.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS);
    commitARATargetWhenReady (processor, audioSourceTarget);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    // The new freeze must have taken in the lowered loudness; otherwise the frozen result would
    // still belong to the earlier settings.
    ARA_TEST_EXPECT (audioSourceTarget->isCommitCurrent(), "audioSourceTarget->isCommitCurrent()");

    // The pointer is used to the end of the test, through several unloads and reloads of clip 1,
    // so it relies on the clip keeping the same engine object.
    auto* clipLoudness = &playbackRegionTargets[0]->getLoudness();
    optimizeARATarget (processor, playbackRegionTargets[0]);
    adjustARATargetLevel (clipLoudness, -12.0f);
    lowerDistributionLoudness (*clipLoudness, 12.0f);
    // Read before the commit as the value the freeze is to preserve. It is compared with the
    // modification's engine after the rebuild and with the clip's own engine after its reload.
    const float clipDistributionLoudness = clipLoudness->getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS);
    commitARATargetWhenReady (processor, playbackRegionTargets[0]);
    // The wait is for the modification: freezing the clip gives its modification a persistent
    // result, which later checks and the rebuild build on.
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTargets[0] }), "waitUntilARATargetsReady({ audioModificationTargets[0] })");

    const auto clipRender = renderTrack();
    // The copy stays valid as a reference while the track is frozen on top of the clip.
    const auto clipCommittedRender = committedSpan (playbackRegionTargets[0], 0);
    expectRenderMatches (clipRender, 0, clipCommittedRender, clipLength, "uncommitted track clip 1 versus its committed render");
    // Clip 2 has a modification of its own without a result, so it must still play the source's
    // render, untouched by what was frozen on clip 1.
    expectRenderMatches (clipRender, clipLength, committedSpan (audioSourceTarget, 1), clipLength,
                         "uncommitted track clip 2 versus source render");

    auto& trackLoudness = regionSequenceTarget->getLoudness();
    optimizeARATarget (processor, regionSequenceTarget);
    // With the track bypassed, its frozen render should equal what goes into it. The clip and
    // source renders can then serve as references for the track's result.
    trackLoudness.setBypass (true);
    notifyParametersChanged (trackLoudness);
    commitARATargetWhenReady (processor, regionSequenceTarget);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ regionSequenceTarget }), "waitUntilARATargetsReady({ regionSequenceTarget })");
    // Without a stored render of the track, the comparisons below could pass on playback from the
    // lower levels and would say nothing about the track's freeze.
    ARA_TEST_EXPECT (holdsARARender (regionSequenceTarget->getAudioFile()), "regionSequenceTarget->getAudioFile()->isARARendered()");

    const auto bypassedRender = renderTrack();
    expectRenderMatches (bypassedRender, 0, clipCommittedRender, clipLength, "bypassed committed track clip 1 versus its committed render");
    expectRenderMatches (bypassedRender, clipLength, committedSpan (audioSourceTarget, 1), clipLength,
                         "bypassed committed track clip 2 versus source render");
    {
        // The frozen track contains both clips, yet a renderer that holds clip 2 must play just
        // that clip's part of it and stay silent over clip 1.
        const auto clipRendererRender = renderWithClipRenderer (1);
        expectSilentClip (clipRendererRender, 0, "committed track clip 2 renderer, clip 1");
        expectRenderMatches (clipRendererRender, clipLength, committedSpan (audioSourceTarget, 1), clipLength,
                             "committed track clip 2 renderer, clip 2 versus source render");
    }

    //----------------------------------------------------------------------------------------------
    // The source's content changes while every host read stalls: the frozen levels rebuild, and
    // clip 1 does not load while its modification rebuilds.
    bool waitedForRebuild = true;
    // Set when the check came too late. Clip 1 may then have been loaded by the call, and it is
    // unloaded again further down.
    bool rebuildPending = false;
    {
        // Each host read now takes 250 ms longer, which keeps the rebuild going long enough to be
        // observed.
        audioSourceHost.readDelayMs.store (250);
        // The stall ends on every way out, so that a failed run does not drag the teardown's reloads.
        const ARATestCleanup stallEnds ([&] { audioSourceHost.readDelayMs.store (0); });
        // A null range stands for the whole source, and no scope flag set means in ARA that
        // everything may have changed.
        document.edit ([&] { documentControllerInterface->updateAudioSourceContent (documentControllerRef, document.audioSourceRef,
                                                                                    nullptr, 0); });
        // The content update makes the audio stale but must not discard the modification's stored
        // result, from which the rebuild takes its settings.
        ARA_TEST_EXPECT (audioModificationTargets[0]->hasPersistentResult(), "audioModificationTargets[0]->hasPersistentResult()");
        ARA_TEST_EXPECT (playbackRegionTargets[0]->getAudioFile().isFileClosed(), "playbackRegionTargets[0]->getAudioFile()->isFileClosed()");
        // The modification rebuilds: not ready, with an analysis to be made afresh. The check
        // below means something only in that state, so it waits until the modification is in it.
        auto* modification = audioModificationTargets[0];
        const auto rebuilding = [modification] { return ! modification->isReady() && modification->isAnalysisStale(); };
        ARA_TEST_EXPECT (waitForARACondition (rebuilding), "waitForARACondition(modificationRebuilding)");
        runOnMessageThreadWithin (
            [&]
            {
                playbackRegionTargets[0]->updatePlayback (&processor, false);
                // Asked after updatePlayback, so a true answer means that the modification was
                // still rebuilding when the call returned. Then the clip must be neither loaded
                // nor loading.
                const bool modificationStopped = rebuilding();
                if (! modificationStopped)
                    rebuildPending = true;
                else
                    waitedForRebuild = playbackRegionTargets[0]->getAudioFile().isFileClosed() && ! playbackRegionTargets[0]->isLoading();
            },
            "updatePlayback during the rebuild");
    }
    // The verdict is carried out of the callback in a flag and checked here, after the stall has
    // ended.
    ARA_TEST_EXPECT (waitedForRebuild, "waitedForRebuild");
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget, audioModificationTargets[0], regionSequenceTarget }),
                     "waitUntilARATargetsReady({ audioSourceTarget, audioModificationTargets[0], regionSequenceTarget })");
    // The casts give the list one element type, because the three targets are of different
    // classes.
    for (LoudnessARATarget* target : { static_cast<LoudnessARATarget*> (audioSourceTarget),
                                       static_cast<LoudnessARATarget*> (audioModificationTargets[0]),
                                       static_cast<LoudnessARATarget*> (regionSequenceTarget) })
    {
        // Committed shows that the frozen result came back; not pending shows that the rebuilt
        // settings agree with it.
        const bool committed = target->isCommitted();
        const bool pending = target->isCommitPending();
        std::ostringstream text;
        text << target->getARATargetName() << " rebuilt after a source content update: committed=" << (committed ? 1 : 0)
             << ", pending=" << (pending ? 1 : 0);
        ARA_TEST_EXPECT (committed && ! pending, text.str());
    }
    // A rebuild that restarted from default settings would still end as committed, so the loudness
    // itself is compared with the value noted at the freeze.
    const auto expectLoudnessKept = [] (const Loudness& engine, float committed, const char* what)
    {
        const float value = engine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS);
        ARA_TEST_EXPECT (std::abs (value - committed) < 0.001f, std::string ("rebuilt ") + what + " distribution loudness="
                                                                    + std::to_string (value) + ", committed=" + std::to_string (committed));
    };
    // The clip's value is looked up in its modification's engine, since clip 1 itself is not
    // loaded yet.
    expectLoudnessKept (audioModificationTargets[0]->getLoudness(), clipDistributionLoudness, "clip");
    expectLoudnessKept (sourceLoudness, sourceCommittedLoudness, "source");
    {
        const auto rebuiltRender = renderTrack();
        expectRenderMatches (rebuiltRender, 0, committedSpan (audioModificationTargets[0], 0), clipLength,
                             "track rebuilt after a source content update, clip 1 versus the rebuilt clip render");
        expectRenderMatches (rebuiltRender, clipLength, committedSpan (audioSourceTarget, 1), clipLength,
                             "track rebuilt after a source content update, clip 2 versus source render");
    }

    // Clip 1 reloads for the processor, then for another instance that goes again.
    const auto releaseClipEngine = [&]
    { runOnMessageThreadWithin ([&] { playbackRegionTargets[0]->unloadTarget(); }, "release clip 1's engine"); };
    const auto updateClipPlayback = [&] (LoudnessAudioProcessor& owner)
    { runOnMessageThreadWithin ([&] { playbackRegionTargets[0]->updatePlayback (&owner, false); }, "update clip 1's playback"); };
    // Needed only if the earlier check found the rebuild finished, as updatePlayback could then
    // load the clip. The following check requires an unloaded clip in either case.
    if (rebuildPending)
        releaseClipEngine();
    ARA_TEST_EXPECT (playbackRegionTargets[0]->getAudioFile().isFileClosed() && ! playbackRegionTargets[0]->isCommitCurrent(),
                     "playbackRegionTargets[0]->getAudioFile()->isFileClosed() && !playbackRegionTargets[0]->isCommitCurrent()");
    updateClipPlayback (processor);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTargets[0] }), "waitUntilARATargetsReady({ playbackRegionTargets[0] })");
    // The reloaded clip must offer its frozen result and an optimised engine while its file stays
    // closed.
    ARA_TEST_EXPECT (playbackRegionTargets[0]->getAudioFile().isFileClosed() && playbackRegionTargets[0]->isFrozenResultReady()
                         && clipLoudness->isOptimized(),
                     "playbackRegionTargets[0]->getAudioFile()->isFileClosed() && playbackRegionTargets[0]->isFrozenResultReady() && "
                     "clipLoudness->isOptimized()");
    ARA_TEST_EXPECT (std::abs (clipLoudness->getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS) - clipDistributionLoudness) < 1.0e-3f,
                     "std::abs(clipLoudness->getDistributionLoudness() - clipDistributionLoudness) < 1.0e-3f");
    // Unloaded once more, so that the second instance has to start a load of its own.
    releaseClipEngine();
    {
        auto editorProcessor = std::make_unique<LoudnessAudioProcessor> ("ZELTest");
        editorProcessor->setRateAndBufferSizeDetails (sourceSampleRate, blockSize);
        bool released = false;
        const auto releaseEditorInstance = [&]
        {
            if (! std::exchange (released, true))
                runOnMessageThreadWithin ([&] { releaseFromTargets (*editorProcessor); }, "release the second instance");
        };
        const ARATestCleanup editorInstanceGoes (releaseEditorInstance);
        updateClipPlayback (*editorProcessor);
        // Waits until the load has visibly begun, or is already over, before the instance is
        // released. Releasing earlier would not test a load that loses its processor.
        ARA_TEST_EXPECT (waitForARACondition ([&] { return ! playbackRegionTargets[0]->getAudioFile().isFileClosed()
                                                           || playbackRegionTargets[0]->isReady(); }),
                         "waitForARACondition([&] { return !playbackRegionTargets[0]->getAudioFile()->isFileClosed() || "
                         "playbackRegionTargets[0]->isReady(); })");
        runOnMessageThreadWithin ([&] { playbackRegionTargets[0]->releaseProcessor (editorProcessor.get()); },
                                  "release clip 1 from the second instance");
        // Losing the processor that asked for the load must not leave the clip stuck.
        ARA_TEST_EXPECT (waitUntilARATargetsReady ({ playbackRegionTargets[0] }), "waitUntilARATargetsReady({ playbackRegionTargets[0] })");
        // Checked before the general release below, which also visits this clip and would hide a
        // state left behind by the single release above.
        ARA_TEST_EXPECT (playbackRegionTargets[0]->findPlaybackState (editorProcessor.get()) == nullptr,
                         "playbackRegionTargets[0]->findPlaybackState(&editorProcessor) == nullptr");
        releaseEditorInstance();
    }
    {
        // The state is read once, so both alternatives are judged by the same value even if it
        // changes meanwhile. A loaded file must come with a current freeze; a closed one is
        // accepted as it is.
        const auto state = playbackRegionTargets[0]->getAudioFile().getState();
        ARA_TEST_EXPECT ((state > AUDIO_FILE_STATE_LOADING && playbackRegionTargets[0]->isCommitCurrent()) || state == AUDIO_FILE_STATE_CLOSED,
                         "clip after its loading processor was released: loaded and frozen, or closed");
    }

    // The source released under a pending change plays its frozen result; its clip and track wait
    // for it, and neither a Start nor a Freeze begins meanwhile.
    releaseClipEngine();
    // Off the message thread the target counts any change as one that leaves its commit.
    runOnMessageThreadWithin ([&]
                              {
                                  // The setting is inverted, whatever it was, so there is a real
                                  // change. It must not count as a departure from the frozen
                                  // result.
                                  sourceLoudness.setBoolChecked (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD,
                                                                 ! sourceLoudness.getBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD), false);
                                  sourceLoudness.notifyParametersReloaded();
                              },
                              "toggle the source's histogram hold");
    ARA_TEST_EXPECT (! audioSourceTarget->isCommitPending(), "!audioSourceTarget->isCommitPending()");
    // Taken before the level is changed. These copies remain the reference for the reloaded source
    // and, at the end, for clip 2 in the rebuilt track.
    const std::array<juce::AudioBuffer<float>, clipCount> sourceSpans { committedSpan (audioSourceTarget, 0),
                                                                        committedSpan (audioSourceTarget, 1) };
    adjustARATargetLevel (&sourceLoudness, -12.0f);
    ARA_TEST_EXPECT (audioSourceTarget->isCommitPending(), "audioSourceTarget->isCommitPending()");
    // Unloading now leaves a source with a frozen result, a pending change and no ready engine.
    audioSourceTarget->unloadTarget();
    ARA_TEST_EXPECT (isRenderingCommittedResult (*audioSourceTarget), "audioSourceTarget->isRenderingCommittedResult()");
    // The frozen source can still be played, but it does not count as a finished input for the
    // levels above it.
    ARA_TEST_EXPECT (! playbackRegionTargets[1]->collectDependencies(), "!playbackRegionTargets[1]->isReadyToLoad()");
    ARA_TEST_EXPECT (! regionSequenceTarget->collectDependencies(), "!regionSequenceTarget->isReadyToLoad()");
    // One flag serves both attempts: it becomes true if clip 2 starts or, when that was refused,
    // if the track's freeze is accepted.
    bool loadedWhileRendering = startARATargetNow (processor, playbackRegionTargets[1]);
    if (! loadedWhileRendering)
        runOnMessageThreadWithin ([&] { loadedWhileRendering = processor.dispatchARATargetTask (regionSequenceTarget, ARA_TARGET_TASK_COMMIT); },
                                  "Freeze the track while its source is released");
    ARA_TEST_EXPECT (! loadedWhileRendering, "!loadedWhileRendering");

    // Preparing the renderer again brings the source's engine back, which the dependent levels
    // have been waiting for.
    audioSourceTarget->prepareRenderer (&processor, nullptr, sourceSampleRate);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
    ARA_TEST_EXPECT (audioSourceTarget->isCommitted(), "audioSourceTarget->hasCommittedARAState()");
    // The reload must keep the unfrozen change as pending, neither dropping it nor taking it into
    // the frozen result.
    ARA_TEST_EXPECT (audioSourceTarget->isCommitPending(), "audioSourceTarget->isCommitPending()");
    ARA_TEST_EXPECT (regionSequenceTarget->collectDependencies(), "regionSequenceTarget->isReadyToLoad()");
    // The source was lowered by 12 after these spans were copied, so a reload that rendered with
    // the pending setting would differ from them.
    for (std::size_t clip = 0; clip < clipCount; ++clip)
        expectRenderMatches (committedSpan (audioSourceTarget, clip), 0, sourceSpans[clip], clipLength,
                             "source reloaded under a pending change, clip " + std::to_string (clip + 1)
                                 + " span versus its committed render");

    // The track, changed since its Freeze, rebuilds when clip 1 is frozen again.
    adjustARATargetLevel (&trackLoudness, -12.0f);
    ARA_TEST_EXPECT (regionSequenceTarget->isCommitPending(), "regionSequenceTarget->isCommitPending()");
    optimizeARATarget (processor, playbackRegionTargets[0]);
    // A different level gives clip 1 a new frozen render, which the track has to pick up.
    adjustARATargetLevel (clipLoudness, 6.0f);
    commitARATargetWhenReady (processor, playbackRegionTargets[0]);
    ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioModificationTargets[0], regionSequenceTarget }),
                     "waitUntilARATargetsReady({ audioModificationTargets[0], regionSequenceTarget })");
    ARA_TEST_EXPECT (regionSequenceTarget->isCommitted(), "regionSequenceTarget->hasCommittedARAState()");
    // The track was rebuilt because its input changed, not because it was frozen again, so its own
    // change must still be waiting.
    ARA_TEST_EXPECT (regionSequenceTarget->isCommitPending(), "regionSequenceTarget->isCommitPending()");
    {
        // The track's stored render, not a live one.
        const auto readTrackRender = [&]
        {
            juce::AudioBuffer<float> render (sourceChannelCount, trackSampleCount);
            render.clear();
            // Reading the file directly keeps live playback, which could apply other levels, out
            // of the comparison.
            ARA_TEST_EXPECT (regionSequenceTarget->getAudioFile().readSamples (render.getArrayOfWritePointers(), sourceChannelCount, 0, 0,
                                                                               trackSampleCount),
                             "regionSequenceTarget->getAudioFile()->readARARender(render.getArrayOfWritePointers(), sourceChannelCount, 0, 0, "
                             "trackSampleCount)");
            return render;
        };
        const auto trackRender = readTrackRender();
        expectRenderMatches (trackRender, 0, committedSpan (playbackRegionTargets[0], 0), clipLength,
                             "bypassed track rebuilt under a pending change, clip 1 versus the recommitted clip render");
        // Clip 2 must still show the source's frozen audio from before the pending change,
        // although the track was rebuilt after it.
        expectRenderMatches (trackRender, clipLength, sourceSpans[1], clipLength,
                             "bypassed track rebuilt under a pending change, clip 2 versus source render");
    }

    // An input change that meets an open task waits for it, and a Start meanwhile is refused.
    bool staleLoadRejected = false;
    runOnMessageThreadWithin (
        [&]
        {
            auto* clip = playbackRegionTargets[0];
            // Holds a task open on the clip, so that the input change on the next line cannot be
            // carried out at once.
            LoudnessARATargetTaskScope scope (*clip);
            clip->inputChanged();
            const bool deferred = clip->hasDeferredInputChange();
            // The scope is closed before the Start is tried, so a refusal comes from the deferred
            // change and not from the open task.
            scope.release();
            // The file must still be loaded as well: the deferred change has not been carried out
            // yet, and the old data is there but must not be used for a new task.
            if (deferred)
                staleLoadRejected = ! processor.beginARATargetTaskNow (clip, true) && clip->getAudioFile().getState() > AUDIO_FILE_STATE_LOADING;
        },
        "an input change under a task");
    // An empty call through the message thread lets work queued before it run first, so the
    // deferred change has had its turn when the last check looks.
    runOnMessageThreadWithin ([] {}, "messageThreadRoundTrip");
    ARA_TEST_EXPECT (staleLoadRejected, "staleLoadRejected");
    ARA_TEST_EXPECT (! playbackRegionTargets[0]->hasDeferredInputChange(), "!playbackRegionTargets[0]->hasDeferredInputChange()");
}
