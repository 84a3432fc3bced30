// The parity tests: what the plug-in renders through ARA equals what it renders from the same audio
// without ARA, and an ARA target's engine ends where a plain processor's engine ends. Both hold a
// mutex of their own for the whole run, so that their two timing-mode runs never overlap.

#include "LoudnessARATest/ARATestExpect.h"
#include "LoudnessARATest/LoudnessARATest.h"

#include "LoudnessARATest/ARAParitySupport.h"
#include "LoudnessARATest/ARARenderCallbacks.h"

#include "ara/ARAHostSourceReader.h"
#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "audiofile/LoudnessAudioFile.h"
#include "engine/Loudness.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>

using namespace ARAParity;

namespace
{
// Peak a render must exceed to count as sound, about -60 dB below full scale. Two silent renders
// would agree perfectly, so the tests check against this floor as well as comparing.
constexpr float minRenderedPeak = 0.001f;

// Copies the engine's source minima and maxima for the 12 types, and its latency, into one side of
// the comparison. Call it while the engine still holds the analysis: the reference engine dies
// with its scope, and the ARA target's content is dropped later in the same pass.
void takeSourceCache (LoudnessARATest::ParityRender& side, const Loudness& engine)
{
    for (int type = 0; type < 12; ++type)
    {
        side.sourceCacheMin[static_cast<std::size_t> (type)] = engine.getSourceRanges().minOf (type);
        side.sourceCacheMax[static_cast<std::size_t> (type)] = engine.getSourceRanges().maxOf (type);
    }
    side.latency = engine.getLatencySamples();
}

// The source level's reaction to the host changing its content: its analysis, cached or loaded,
// is gone, and the next preparation loads it afresh.
void dropSourceContent (LoudnessARAAudioSource& source)
{
    source.unloadTarget();
    source.getAnalysisCache().clear();
}
} // namespace

//==================================================================================================
LoudnessARATest::ParityEngineState LoudnessARATest::captureParityEngineState (Loudness& engine)
{
    // The result is a plain copy that outlives the engine, so a state taken before optimising can
    // be compared after the engine has moved on.
    ParityEngineState state;
    {
        // The timeline mutex is held exclusively while stride, counts and entries are read, so
        // that they describe the same timeline. It is released before the parameters and range
        // caches are read.
        const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
        const auto& timeline = engine.getTimeline();
        state.timelineStride = timeline.getStride();
        state.timelineChannelCount = timeline.getChannelCount (0);
        state.timelineBlockCount = timeline.getBlockCount();
        // Entries are kept flat, in the engine's own order. timelineDelta finds a value again from
        // the stride and channel count stored beside them.
        for (const auto& entry : timeline.getEntries())
            state.timelineEntries.push_back (entry.values);
    }
    for (int index = 0; index < PLUGIN_PARAM_FLOAT_COUNT; ++index)
        state.floatParameters.push_back (engine.getFloat (index));
    for (int index = 0; index < PLUGIN_PARAM_INT_COUNT; ++index)
        state.intParameters.push_back (engine.getInt (index));
    for (int index = 0; index < PLUGIN_PARAM_BOOL_COUNT; ++index)
        state.boolParameters.push_back (engine.getBool (index));

    // The order fixes the cache index that rangeCacheDelta is called with: 0 is the source ranges,
    // 1 the distribution ranges, 2 the distribution centres.
    const LoudnessRangeCache* caches[] = { &engine.getSourceRanges(), &engine.getDistributionRanges(),
                                           &engine.getDistributionCentres() };
    for (std::size_t cache = 0; cache < 3; ++cache)
        for (int type = 0; type < 12; ++type)
        {
            // Each row holds 24 numbers, the 12 minima first and the 12 maxima after them: type 3
            // has its minimum at 3 and its maximum at 15.
            state.rangeCaches[cache][static_cast<std::size_t> (type)] = caches[cache]->minOf (type);
            state.rangeCaches[cache][static_cast<std::size_t> (type + 12)] = caches[cache]->maxOf (type);
        }

    state.latency = engine.getLatencySamples();
    // The lookahead goes from milliseconds to samples and is rounded up: 5 ms at 44100 Hz is 220.5
    // and becomes 221. The tests print it in their report and set no limit on it.
    state.lookahead = static_cast<int> (
        std::ceil (engine.getSampleRate() / 1000.0 * static_cast<double> (engine.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2))));
    return state;
}

//==================================================================================================
void LoudnessARATest::runARAAudioSourceParityTest (int timingMode)
{
    static std::mutex testMutex;
    const std::lock_guard<std::mutex> testLock (testMutex);

    const auto source = openDrumSource (m_formatManager, 12, false);

    // Declared before the document and so destroyed after it. The audio source is given this
    // object's address as its host reference, which has to stay valid as long as the document can
    // read through it.
    ARATestAudioSourceHost audioSourceHost;
    ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, source.file), "audioSourceHost.open(m_formatManager, sourceFile)");

    LoudnessARATestDocument document ("ARA Audio Source Parity Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                     "documentControllerInterface != nullptr && documentControllerRef != nullptr");

    const auto sourceProperties = LoudnessARATestDocument::makeAudioSourceProperties ("ARA Audio Source Parity Source",
                                                                                      "zel-ara-audio-source-parity-source", audioSourceHost);
    // ARA lets the model graph change only within an edit cycle, so source and clip are created
    // inside document.edit and looked at once it has returned.
    document.edit ([&]
                   {
                       document.audioSourceRef = documentControllerInterface->createAudioSource (
                           documentControllerRef, reinterpret_cast<ARA::ARAAudioSourceHostRef> (&audioSourceHost), &sourceProperties);
                       // The clip spans the whole source. Its length is in seconds: 96000 samples
                       // at 48000 Hz give 2.0.
                       document.createClip ("ARA Source Clip", static_cast<double> (source.sampleCount) / source.sampleRate);
                   });
    ARA_TEST_EXPECT (document.audioSourceRef != nullptr, "document.audioSourceRef != nullptr");
    // A plug-in may read an ARA source's samples only after the host has enabled access, so this
    // has to come before anything that loads the target.
    documentControllerInterface->enableAudioSourceSamplesAccess (documentControllerRef, document.audioSourceRef, ARA::kARATrue);
    // Access was switched on through the raw interface, past the document object, so its flag is
    // set by hand to agree.
    document.samplesAccessEnabled = true;

    // fromRef gives back the general ARA object. The dynamic_cast turns an object of another class
    // into null, which the expectations below report before the pointer is used.
    auto* audioSourceTarget = dynamic_cast<LoudnessARAAudioSource*> (ARA::PlugIn::fromRef (document.audioSourceRef));
    // The reference is tested first so that fromRef is not handed a null one; a clip that was not
    // created then shows up as a null target.
    auto* playbackRegionTarget = document.playbackRegionRef != nullptr
                                     ? dynamic_cast<LoudnessARAPlaybackRegion*> (ARA::PlugIn::fromRef (document.playbackRegionRef))
                                     : nullptr;
    ARA_TEST_EXPECT (audioSourceTarget != nullptr, "audioSourceTarget != nullptr");
    ARA_TEST_EXPECT (playbackRegionTarget != nullptr, "playbackRegionTarget != nullptr");
    auto* region = static_cast<juce::ARAPlaybackRegion*> (playbackRegionTarget);
    // One target engine serves both passes of the rate loop, which is why each pass resets it and
    // sets it up again.
    auto& targetLoudness = audioSourceTarget->getLoudness();
    LoudnessARATarget* target = audioSourceTarget;

    // The second pass needs a rate that differs from the source's: a 48000 Hz source is also
    // played at 44100, and a source at another rate is also played at 48000. Rates within 1 Hz
    // count as equal.
    const double otherRate = std::abs (source.sampleRate - 48000.0) <= 1.0 ? 44100.0 : 48000.0;
    for (const double rate : { source.sampleRate, otherRate })
    {
        // False in the first pass and true in the second. It decides the host's read delay, the
        // number of read passes expected and the tolerance of the comparison.
        const bool resampled = std::abs (rate - source.sampleRate) > 1.0;

        // The non-ARA side.
        ParityRender nonARA;
        {
            // The inner scope ends the reference processor before the ARA side is built, so the
            // two engines do not run side by side; what is needed from it is copied into nonARA
            // first.
            ReferenceProcessor reference (timingMode, rate, source.layout);
            runOnMessageThreadWithin ([&] { reference.processor.optimizeAudioFile (source.file.getFullPathName()); },
                                      "open and optimise a file");
            auto* audioFile = &reference.file();
            auto* loudness = &reference.engine();
            ARA_TEST_EXPECT (audioFile->isFileLoaded(), "audioFile->isFileLoaded()");
            ARA_TEST_EXPECT (audioFile->lengthInSamples == source.sampleCount, "audioFile->getSampleCount() == sourceSampleCount");
            ARA_TEST_EXPECT (loudness->isOptimized(), "loudness->isOptimized()");
            // Optimising comes before playback starts, and the ARA side keeps the same order, so
            // both renders are of the optimised file from its beginning.
            startPlaybackOnMessageThread (*audioFile, reference.processor.getPlaybackStateDefault());
            // The length in playback samples is rounded up and then brought to whole blocks: 96000
            // samples at 48000 Hz played at 44100 give 88200 before the block rounding. The ARA
            // side uses the same formula, as the two renders must end up equally long.
            const auto length = wholeBlocks (static_cast<std::int64_t> (
                std::ceil (static_cast<double> (audioFile->lengthInSamples) * rate / source.sampleRate)));
            nonARA.render = renderProcessBlocks (reference.processor, source.channelCount, length);
            takeSourceCache (nonARA, *loudness);
        }

        // The ARA side.
        ParityRender ara;
        {
            // The processor is bound before it asks the target for a playback state. It lives to
            // the end of the ARA side, and the target has to release it before then.
            BoundProcessor first (rate);
            first.bindTo (target);
            // The target's first binding seeds its engine with the binding processor's: that
            // processor carries the test settings too, or the seed would undo them.
            configureTestEngine (*first.processor.getLoudness(), timingMode, blockSize, rate);
            prepareARATestEngine (*first.processor.getLoudness(), source.layout, rate);
            LoudnessAudioFilePlaybackState* playbackState = nullptr;
            // The state is made on the message thread and handed out through the captured pointer,
            // so the call has to have finished before the pointer is checked.
            runOnMessageThreadWithin ([&] { playbackState = audioSourceTarget->createPlaybackState (&first.processor, nullptr); },
                                      "the target's playback state");
            ARA_TEST_EXPECT (playbackState != nullptr, "playbackState != nullptr");
            // The second rate finds the engine as the first one left it. It is reset, then given
            // the first processor's parameter ranges, the timing mode and the layout; these follow
            // the reset so that they are what the load works with.
            targetLoudness.reset (true, true, true);
            copyEngineParameterRanges (targetLoudness, *first.processor.getLoudness());
            configureTestEngine (targetLoudness, timingMode, blockSize, rate);
            prepareARATestEngine (targetLoudness, source.layout, rate);

            // The delay on the host's reads stretches a resampled load, so that the preview check
            // below meets it while it is still loading. At the source's own rate no such check is
            // made and no delay is needed.
            audioSourceHost.readDelayMs = resampled ? 10 : 0;
            // Counting starts again for this rate, or the second pass would add to the first one's
            // read passes.
            audioSourceHost.restartReaderCounts();
            // Preparing twice with the same processor and rate must not load twice: the read
            // passes counted below leave room for one pass by the loader.
            audioSourceTarget->prepareRenderer (&first.processor, nullptr, rate);
            audioSourceTarget->prepareRenderer (&first.processor, nullptr, rate);

            // The expected preview block: the raw source, interpolated linearly onto the rate.
            const auto playbackRange = region->getSampleRange (rate);
            // Source samples per playback sample, taken from the region's real length at this
            // rate: 96000 over 88200 is about 1.0884, and it is 1 when the rates agree.
            const double ratio = static_cast<double> (source.sampleCount) / static_cast<double> (playbackRange.getLength());
            constexpr int previewStart = 2085;
            // First source sample the preview needs. With a ratio of 1.0884354, playback sample
            // 2085 lies at source position 2269.39, so reading starts at 2269.
            const auto sourceReadOffset = static_cast<std::int64_t> (std::floor (previewStart * ratio));
            // The length reaches from that first sample to the right neighbour of the last
            // position. In the same example the last position is 3382.86, so 3382 - 2269 + 2 gives
            // 1115 samples: one extra because both ends count, one for the neighbour used in
            // interpolating.
            const auto sourceReadLength =
                static_cast<int> (std::floor (previewStart * ratio + 1023.0 * ratio) - static_cast<double> (sourceReadOffset) + 2.0);
            juce::AudioBuffer<float> sourceBlock (source.channelCount, sourceReadLength);
            ARA_TEST_EXPECT (source.reader->read (&sourceBlock, 0, sourceReadLength, sourceReadOffset, true, true),
                             "sourceReader->read(&sourceBlock, 0, sourceReadLength, sourceReadOffset, true, true)");
            juce::AudioBuffer<float> expectedPreview (source.channelCount, blockSize);
            for (int channel = 0; channel < source.channelCount; ++channel)
                for (int j = 0; j < blockSize; ++j)
                {
                    // Position of output sample j within sourceBlock, hence minus the read offset.
                    // For j = 0 in the example it is 0.39, so the result lies 39 percent of the
                    // way from sample 0 to sample 1.
                    const double position = j * ratio + previewStart * ratio - static_cast<double> (sourceReadOffset);
                    const auto i = static_cast<int> (std::floor (position));
                    const auto fraction = static_cast<float> (position - i);
                    const auto a = sourceBlock.getSample (channel, i);
                    // The right neighbour is held at the last sample read, so rounding in the
                    // position cannot lead past the end of the block.
                    const auto b = sourceBlock.getSample (channel, std::min (i + 1, sourceReadLength - 1));
                    expectedPreview.setSample (channel, j, a + fraction * (b - a));
                }

            juce::AudioBuffer<float> previewBlock (source.channelCount, blockSize);
            // The host position says playing at sample 2085, the same start the expected block was
            // worked out for.
            juce::AudioPlayHead::PositionInfo previewPosition;
            previewPosition.setIsPlaying (true);
            previewPosition.setTimeInSamples (previewStart);
            // The returned check renders and compares against the one expected block and takes a
            // label for the stage. It is used while the target loads and again when it has loaded
            // but is locked, so both stages are held to the same samples.
            const auto checkPreview = checkPreviewBlock (previewBlock, target, first.processor, previewPosition, expectedPreview);
            if (resampled)
            {
                // This has to run before the wait below, while the slowed load is still under way.
                // The delay is then lifted so that the rest of the load takes no longer than it
                // must.
                checkPreview ("loading");
                audioSourceHost.readDelayMs = 0;
            }
            // The loader's pass belongs in the count that follows, so the target has to be ready
            // before the count is read.
            ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSourceTarget }), "waitUntilARATargetsReady({ audioSourceTarget })");
            // The source made its host readers when samples access was switched on and lends them
            // from job to job: what the target's reads needed are their passes, the loader's and,
            // while a resampled target loads, the offline preview's.
            ARA_TEST_EXPECT (audioSourceHost.readPassCount.load() == (resampled ? 2 : 1),
                             "audioSourceHost.readerCreateCount.load() == (resampled ? 2 : 1)");
            // The target is loaded by now, but its loading lock is held elsewhere. The block must
            // still match the raw source interpolated above, not come out silent.
            runWhileARATargetLoadingLocked (audioSourceTarget, [&] { checkPreview ("loaded and locked"); });

            // Starting the target gives it a loaded and analysed file; the optimisation below
            // builds on that analysis, so the checks stand between the two.
            startTarget (first.processor, audioSourceTarget);
            ARA_TEST_EXPECT (audioSourceTarget->getAudioFile().isFileLoaded(), "audioSourceTarget->getAudioFile()->isFileLoaded()");
            ARA_TEST_EXPECT (audioSourceTarget->getAudioFile().lengthInSamples == source.sampleCount,
                             "audioSourceTarget->getAudioFile()->getSampleCount() == sourceSampleCount");
            ARA_TEST_EXPECT (targetLoudness.isAnalyzed(), "targetLoudness->isAnalyzed()");
            // The optimisation runs inside the condition. Taking this expectation out would also
            // take out the step, and the render below would then be of an unoptimised file.
            ARA_TEST_EXPECT (optimizeOnMessageThread (audioSourceTarget->getAudioFile(), *playbackState) && targetLoudness.isOptimized(),
                             "targetLoudness->isOptimized()");
            // Playback is started after the optimisation, as on the non-ARA side, so that the two
            // renders begin at the same point.
            startPlaybackOnMessageThread (audioSourceTarget->getAudioFile(), *playbackState);

            // Same formula as for the non-ARA render, here from the target's own file length,
            // which was checked against the source's above.
            const auto renderSampleCount = wholeBlocks (static_cast<std::int64_t> (
                std::ceil (static_cast<double> (audioSourceTarget->getAudioFile().lengthInSamples) * rate / source.sampleRate)));
            ara.render = renderARABlocks (source.channelCount, renderSampleCount, blockSize,
                                          renderTargetBlockCallback (target, first.processor));
            // Taken here because the end of this scope drops the content from which these ranges
            // were made.
            takeSourceCache (ara, targetLoudness);

            // A host jumps on its timeline: the first loud window after the loop's first hit.
            constexpr int timelineRestartSampleCount = 4096;
            // Stays at -1 when no window is loud enough, which the expectation after the search
            // turns into a failure that names the rate and the floor.
            int timelineRestartOffset = -1;
            float timelineRestartReferencePeak = 0.0f;
            // The windows are 4096 samples long and start a block apart. The search stops at the
            // first whose peak exceeds the floor, and a window has to end before the render does,
            // so the jump cannot run off the end.
            for (int start = 2560; start + timelineRestartSampleCount < renderSampleCount; start += blockSize)
            {
                const auto peak = magnitude (ara.render, start, timelineRestartSampleCount);
                if (peak > minRenderedPeak)
                {
                    timelineRestartOffset = start;
                    timelineRestartReferencePeak = peak;
                    break;
                }
            }
            {
                std::ostringstream text;
                text << "playbackSampleRate=" << rate << ", timelineRestartReferencePeak=" << timelineRestartReferencePeak
                     << ", minRenderedPeak=" << minRenderedPeak;
                ARA_TEST_EXPECT (timelineRestartOffset >= 0, text.str());
            }
            ARA_TEST_EXPECT (timelineRestartOffset + timelineRestartSampleCount < renderSampleCount,
                             "timelineRestartOffset + timelineRestartSampleCount < renderSampleCount");

            float timelineRestartPeak = 0.0f;
            juce::AudioBuffer<float> jumpBlock (source.channelCount, blockSize);
            // The playback state kept for this processor and this region. It records where the
            // target expects the next block, which the loop reads after each render.
            auto* regionState = audioSourceTarget->getRendererPlaybackState (&first.processor, region);
            // The full render above ended beyond this offset, so the first of the four blocks is a
            // jump back and the other three follow on from it.
            for (int block = 0; block < 4; ++block)
            {
                const auto blockStart = timelineRestartOffset + block * blockSize;
                juce::AudioPlayHead::PositionInfo position;
                position.setIsPlaying (true);
                position.setTimeInSamples (blockStart);
                renderARATargetBlock (target, first.processor, jumpBlock, position);
                timelineRestartPeak = std::max (timelineRestartPeak, magnitude (jumpBlock, 0, blockSize));
                // After a block the cached placement must name the sample right behind it:
                // blockStart + blockSize. An invalid placement is read as -1, which cannot equal
                // that sum because the start is at least 2560.
                const auto next = regionState->placementValid ? regionState->placementCache[0] : std::int64_t { -1 };
                std::ostringstream text;
                text << "playbackSampleRate=" << rate << ", timelineSampleOffset=" << blockStart
                     << ", loadedTargetPlaybackOffsetNext=" << next;
                ARA_TEST_EXPECT (next == blockStart + blockSize, text.str());
            }
            {
                std::ostringstream text;
                text << "playbackSampleRate=" << rate << ", timelineRestartOffset=" << timelineRestartOffset
                     << ", timelineRestartPeak=" << timelineRestartPeak
                     << ", timelineRestartReferencePeak=" << timelineRestartReferencePeak << ", minRenderedPeak=" << minRenderedPeak;
                // The render after a jump need only be audible. The reference peak is printed
                // beside it to help judge a failure and is not compared.
                ARA_TEST_EXPECT (timelineRestartPeak > minRenderedPeak, text.str());
            }

            // Two processors render the target at the same moment.
            {
                // The second processor binds to the same target and is prepared at the same rate,
                // so the two share one loaded file and engine while each needs a position of its
                // own.
                BoundProcessor second (rate);
                second.bindTo (target);
                audioSourceTarget->prepareRenderer (&second.processor, nullptr, rate);
                juce::AudioBuffer<float> firstTrack (source.channelCount, timelineRestartSampleCount);
                juce::AudioBuffer<float> secondTrack (source.channelCount, timelineRestartSampleCount);
                juce::AudioPlayHead::PositionInfo position;
                position.setIsPlaying (true);
                position.setTimeInSamples (timelineRestartOffset);
                // The start object is shared by both threads: they are set up first and then
                // released together, which makes the two renders overlap instead of running one
                // after the other.
                ARARenderStart start;
                start.target = target;
                {
                    // Each thread has its own processor and buffer. The inner scope finishes both
                    // threads before the peaks are read and before the second processor goes away.
                    ARATestThread firstThread (renderTargetBlockThread (start, first.processor, firstTrack, position));
                    ARATestThread secondThread (renderTargetBlockThread (start, second.processor, secondTrack, position));
                    releaseARARenderThreads (start, 2);
                    firstThread.finish();
                    secondThread.finish();
                }
                const auto firstTrackPeak = magnitude (firstTrack, 0, timelineRestartSampleCount);
                const auto secondTrackPeak = magnitude (secondTrack, 0, timelineRestartSampleCount);
                std::ostringstream text;
                text << "playbackSampleRate=" << rate << ", concurrentRenderOffset=" << timelineRestartOffset
                     << ", firstTrackPeak=" << firstTrackPeak << ", secondTrackPeak=" << secondTrackPeak
                     << ", minRenderedPeak=" << minRenderedPeak;
                // Each track is checked for sound by itself, so one processor starving the other
                // shows up even when the other plays on.
                ARA_TEST_EXPECT (firstTrackPeak > minRenderedPeak, text.str());
                ARA_TEST_EXPECT (secondTrackPeak > minRenderedPeak, text.str());

                // The second processor is released while it still exists, as it is destroyed at
                // the end of this scope. The first is then prepared again and playback restarted,
                // so the target goes back to having a single renderer.
                audioSourceTarget->releaseRenderer (&second.processor, nullptr);
                audioSourceTarget->prepareRenderer (&first.processor, nullptr, rate);
                startPlaybackOnMessageThread (audioSourceTarget->getAudioFile(), *playbackState);
            }

            dropSourceContent (*audioSourceTarget);
            // Once the content is dropped the file is closed and the engine has neither analysis
            // nor optimisation, so the second rate cannot pass on results left from the first.
            ARA_TEST_EXPECT (audioSourceTarget->getAudioFile().isFileClosed(), "audioSourceTarget->getAudioFile()->isFileClosed()");
            ARA_TEST_EXPECT (! targetLoudness.isAnalyzed(), "!targetLoudness->isAnalyzed()");
            ARA_TEST_EXPECT (! targetLoudness.isOptimized(), "!targetLoudness->isOptimized()");

            // The target lets go of the first processor before the scope ends it.
            audioSourceTarget->releaseRenderer (&first.processor, nullptr);
            audioSourceTarget->getAudioFile().close (nullptr, true);
        }

        // The comparison.
        ARA_TEST_EXPECT (nonARA.render.getNumChannels() == ara.render.getNumChannels(),
                         "nonARARender.getNumChannels() == araRender.getNumChannels()");
        ARA_TEST_EXPECT (nonARA.render.getNumSamples() == ara.render.getNumSamples(),
                         "nonARARender.getNumSamples() == araRender.getNumSamples()");
        // Length of the sound itself at this rate, without what whole blocks add at the end. 96001
        // samples at 48000 Hz make 88200.92 at 44100, so 88201 are compared.
        const auto contentSampleCount =
            static_cast<int> (std::ceil (static_cast<double> (source.sampleCount) * rate / source.sampleRate));
        // The leveler of this build adds no latency.
        const int levelerLatency = static_cast<int> (std::lround (0.0 * rate / source.sampleRate));
        // The latency would move the reading point in the non-ARA render and shorten the compared
        // length by as much. It is zero here, so sample j is compared with sample j over the whole
        // content.
        const int effectiveLatency = levelerLatency;
        const int compareSampleCount = std::max (0, contentSampleCount - levelerLatency);
        ARA_TEST_EXPECT (compareSampleCount > blockSize, "compareSampleCount > blockSize");
        // Resampling is allowed twice the deviation. 1.0e-4 is 80 dB below full scale.
        const float maxDelta = resampled ? 2.0e-4f : 1.0e-4f;

        // The largest difference over the minima and maxima of the 12 types. It is held to 1.0e-4
        // at both rates, with no allowance for resampling.
        float sourceCacheMaxDelta = 0.0f;
        for (std::size_t type = 0; type < 12; ++type)
            sourceCacheMaxDelta = std::max ({ sourceCacheMaxDelta, std::abs (nonARA.sourceCacheMin[type] - ara.sourceCacheMin[type]),
                                              std::abs (nonARA.sourceCacheMax[type] - ara.sourceCacheMax[type]) });
        // Measured over the compared stretch, so that sound elsewhere in the render cannot hide a
        // silent comparison.
        const auto renderedPeak = magnitude (ara.render, 0, compareSampleCount);

        float peakDelta = 0.0f;
        int peakSample = 0;
        int peakChannel = 0;
        double sum = 0.0;
        double squares = 0.0;
        double compared = 0.0;
        for (int channel = 0; channel < nonARA.render.getNumChannels(); ++channel)
            for (int j = 0; j < compareSampleCount; ++j)
            {
                const auto d = std::abs (nonARA.render.getSample (channel, effectiveLatency + j) - ara.render.getSample (channel, j));
                // The strict comparison keeps the first place where the largest difference occurs,
                // which the report names by sample and channel.
                if (d > peakDelta)
                {
                    peakDelta = d;
                    peakSample = j;
                    peakChannel = channel;
                }
                sum += d;
                squares += static_cast<double> (d) * d;
                compared += 1.0;
            }
        // With nothing compared, mean and rms become infinite and so exceed the limit, where
        // dividing zero by zero would give no usable number.
        const auto infinite = std::numeric_limits<double>::infinity();
        const double meanDelta = compared > 0.0 ? sum / compared : infinite;
        const double rmsDelta = compared > 0.0 ? std::sqrt (squares / compared) : infinite;

        {
            std::ostringstream text;
            text << "renderedPeak=" << renderedPeak << ", compareSampleCount=" << compareSampleCount
                 << ", contentSampleCount=" << contentSampleCount << ", levelerLatency=" << levelerLatency
                 << ", nonARALatency=" << nonARA.latency;
            ARA_TEST_EXPECT (renderedPeak > minRenderedPeak, text.str());
        }
        std::ostringstream text;
        text << "playbackSampleRate=" << rate << ", peakDelta=" << peakDelta << "/" << maxDelta << ", meanDelta=" << meanDelta << "/"
             << maxDelta << ", rmsDelta=" << rmsDelta << "/" << maxDelta << ", sample=" << peakSample << ", channel=" << peakChannel
             << ", compareSampleCount=" << compareSampleCount << ", effectiveLatency=" << effectiveLatency
             << ", nonARALatency=" << nonARA.latency << ", araLatency=" << ara.latency << ", sourceCacheMaxDelta=" << sourceCacheMaxDelta;
        ARA_TEST_EXPECT (peakDelta <= maxDelta && meanDelta <= static_cast<double> (maxDelta) && rmsDelta <= static_cast<double> (maxDelta)
                             && sourceCacheMaxDelta <= 1.0e-4f,
                         text.str());
    }
}

//==================================================================================================
namespace
{
// Samples that one buffer lacks count as zero, so renders of different lengths can be compared
// over one count. If b ends at 90 and the count is 100, the last ten samples of a are measured
// against silence and add to the result unless they are silent too.
float largestDelta (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels, int count)
{
    float delta = 0.0f;
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < count; ++i)
        {
            const float x = i < a.getNumSamples() && channel < a.getNumChannels() ? a.getSample (channel, i) : 0.0f;
            const float y = i < b.getNumSamples() && channel < b.getNumChannels() ? b.getSample (channel, i) : 0.0f;
            delta = std::max (delta, std::abs (x - y));
        }
    return delta;
}

// The measure of one timeline value of every type, channel and block both states hold.
float timelineDelta (const LoudnessARATest::ParityEngineState& a, const LoudnessARATest::ParityEngineState& b, int value)
{
    float delta = 0.0f;
    // Just the blocks and channels that both states have are visited; a longer timeline on one
    // side does not by itself add to the result.
    const int blocks = std::min (a.timelineBlockCount, b.timelineBlockCount);
    const int channels = std::min (a.timelineChannelCount, b.timelineChannelCount);
    for (int type = 0; type < 12; ++type)
    {
        const bool perChannel = LoudnessTimeline::isPerChannel (type);
        // The slot is the type's place within its own group, per-channel or not, and picks its
        // column in a block.
        const int slot = LoudnessTimeline::kindOf (type);
        // A type that is not kept per channel has one column, so the channel loop runs once for
        // it.
        for (int channel = 0; channel < (perChannel ? channels : 1); ++channel)
            for (int block = 0; block < blocks; ++block)
            {
                const auto index = [&] (const LoudnessARATest::ParityEngineState& state)
                {
                    // A block's columns hold the per-channel kinds first, grouped by kind, then
                    // the others. With two channels, kind 3 of channel 1 is at 2 * 3 + 1 = 7; the
                    // six per-channel kinds fill 0 to 11, and slot 2 of the rest is at 12 + 2 =
                    // 14.
                    const auto column = perChannel ? state.timelineChannelCount * slot + channel : state.timelineChannelCount * 6 + slot;
                    // The stride and channel count come from the state being read, as the two
                    // timelines may be laid out with different widths.
                    return static_cast<std::size_t> (block * state.timelineStride + column);
                };
                // at() throws when an index lies outside the copied entries, so a layout that does
                // not fit is not read as some other value.
                const auto x = a.timelineEntries.at (index (a))[static_cast<std::size_t> (value)];
                const auto y = b.timelineEntries.at (index (b))[static_cast<std::size_t> (value)];
                // Equal values are passed over, which also covers two equal infinities, whose
                // difference would not be a number.
                if (x != y)
                    delta = std::max (delta, std::abs (x - y));
            }
    }
    return delta;
}

// Largest difference over the caches from first to last, both included: 0 to 0 measures the source
// ranges, 1 to 2 the distribution ranges and centres together. The 24 numbers per cache are the 12
// minima and 12 maxima.
float rangeCacheDelta (const LoudnessARATest::ParityEngineState& a, const LoudnessARATest::ParityEngineState& b, std::size_t first,
                       std::size_t last)
{
    float delta = 0.0f;
    for (auto cache = first; cache <= last; ++cache)
        for (std::size_t i = 0; i < 24; ++i)
            delta = std::max (delta, std::abs (a.rangeCaches[cache][i] - b.rangeCaches[cache][i]));
    return delta;
}
} // namespace

void LoudnessARATest::runARAPlaybackRegionParityTest (int timingMode)
{
    static std::mutex testMutex;
    const std::lock_guard<std::mutex> testLock (testMutex);

    const auto source = openDrumSource (m_formatManager, 12, true);

    // The slice is three quarters of a second, but at least 8192 samples, and leaves at least 2048
    // of the source outside it. At 48000 Hz that is 36000 samples; at 8000 Hz the 6000 would be
    // raised to 8192.
    const auto sliceLength = static_cast<std::int64_t> (std::min<double> (
        std::max<double> (std::trunc (source.sampleRate * 0.75), 8192.0), static_cast<double> (source.sampleCount - 2048)));
    // The slice starts a fifth into the source, or at 512 in a very short one, and is moved
    // forward if it would run past the end. A source of 96000 samples at 48000 Hz gives 19200, so
    // the slice covers 19200 to 55200.
    const auto sliceStart = std::min<std::int64_t> (source.sampleCount <= 2564 ? 512 : source.sampleCount / 5, source.sampleCount - sliceLength);
    ARA_TEST_EXPECT (sliceLength > blockSize * 4LL, "sliceLength > blockSize * 4LL");
    // A start above zero matters: a route that ignored the range and read from the beginning of
    // the source would otherwise give the right samples.
    ARA_TEST_EXPECT (sliceStart > 0, "sliceStart > 0");
    ARA_TEST_EXPECT ((sliceStart + sliceLength) <= source.sampleCount, "(sliceStart + sliceLength) <= sourceSampleCount");
    // Half open: the end is the first sample after the slice.
    const auto sliceRange = juce::Range<juce::int64> (sliceStart, sliceStart + sliceLength);

    // The slice is also written as a file of its own, with the source's layout and rate. It gives
    // the non-ARA route the same samples without any range being involved. The file is removed
    // together with this object.
    const juce::TemporaryFile sliceFile (".wav");
    {
        juce::AudioBuffer<float> slice (source.channelCount, static_cast<int> (sliceLength));
        for (int channel = 0; channel < source.channelCount; ++channel)
            slice.copyFrom (channel, 0, source.samples, channel, static_cast<int> (sliceStart), static_cast<int> (sliceLength));
        writeARATestWavFile (sliceFile.getFile(), slice, source.layout, source.sampleRate);
    }

    ARATestAudioSourceHost audioSourceHost;
    ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, source.file), "audioSourceHost.open(m_formatManager, sourceFile)");
    LoudnessARATestDocument document ("ARA Parity Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                     "documentControllerInterface != nullptr && documentControllerRef != nullptr");

    const auto sourceProperties = LoudnessARATestDocument::makeAudioSourceProperties ("ARA Parity Source",
                                                                                      "zel-ara-playback-region-parity-source", audioSourceHost);
    const auto modificationProperties = LoudnessARATestDocument::makeModificationProperties (
        "ARA Parity Modification", "zel-ara-playback-region-parity-modification");
    // ARA places the clip in seconds: a start of 19200 samples at 48000 Hz becomes 0.4, and the
    // last argument puts it at time zero in the song. The properties are not const because the
    // clip is moved near the end of the test.
    auto regionProperties = LoudnessARATestDocument::makePlaybackRegionProperties (
        "ARA Parity Playback Region", static_cast<double> (sliceStart) / source.sampleRate,
        static_cast<double> (sliceLength) / source.sampleRate, 0.0);
    document.edit ([&]
                   {
                       document.createAudioSource ("ARA Parity Context", "ARA Parity Sequence",
                                                   reinterpret_cast<ARA::ARAAudioSourceHostRef> (&audioSourceHost), sourceProperties);
                       document.createClip (modificationProperties, regionProperties, document.audioModificationToken,
                                            document.playbackRegionToken);
                   });
    ARA_TEST_EXPECT (document.musicalContextRef != nullptr, "document.musicalContextRef != nullptr");
    ARA_TEST_EXPECT (document.regionSequenceRef != nullptr, "document.regionSequenceRef != nullptr");
    ARA_TEST_EXPECT (document.audioSourceRef != nullptr, "document.audioSourceRef != nullptr");
    ARA_TEST_EXPECT (document.audioModificationRef != nullptr, "document.audioModificationRef != nullptr");
    ARA_TEST_EXPECT (document.playbackRegionRef != nullptr, "document.playbackRegionRef != nullptr");
    // The fourth route below reads through the host, so access has to be on before any of the
    // renders start.
    documentControllerInterface->enableAudioSourceSamplesAccess (documentControllerRef, document.audioSourceRef, ARA::kARATrue);
    document.samplesAccessEnabled = true;

    auto* playbackRegionTarget = dynamic_cast<LoudnessARAPlaybackRegion*> (ARA::PlugIn::fromRef (document.playbackRegionRef));
    auto* audioSourceTarget = dynamic_cast<LoudnessARAAudioSource*> (ARA::PlugIn::fromRef (document.audioSourceRef));
    ARA_TEST_EXPECT (playbackRegionTarget != nullptr, "playbackRegionTarget != nullptr");
    ARA_TEST_EXPECT (audioSourceTarget != nullptr, "audioSourceTarget != nullptr");
    ARA_TEST_EXPECT (playbackRegionTarget->getRegionSequence<LoudnessARARegionSequence>() != nullptr,
                     "playbackRegionTarget->getRegionSequence<LoudnessARARegionSequence>() != nullptr");
    // The times in seconds must come back as exactly the samples they were made from. Being one
    // sample off would shift the clip against the slice and make the comparisons below fail for a
    // reason of no interest here.
    ARA_TEST_EXPECT (playbackRegionTarget->getStartInAudioModificationSamples() == sliceStart,
                     "playbackRegionTarget->getStartInAudioModificationSamples() == sliceStart");
    ARA_TEST_EXPECT (playbackRegionTarget->getEndInAudioModificationSamples() == (sliceStart + sliceLength),
                     "playbackRegionTarget->getEndInAudioModificationSamples() == (sliceStart + sliceLength)");

    // Engine and file belong to the region's target, not to a processor, so these references hold
    // across both bindings below.
    auto& targetLoudness = playbackRegionTarget->getLoudness();
    auto& clipFile = playbackRegionTarget->getAudioFile();
    // The renderer is made directly on the document's controller, so that the test can hand it a
    // region block by block.
    LoudnessARAPlaybackRenderer regionRenderer (ARA::PlugIn::fromRef<ARA::PlugIn::DocumentController> (documentControllerRef));
    // Everything here runs at the source's own rate, so resampling plays no part in the
    // differences.
    const double rate = source.sampleRate;

    // Renders 1 to 4: the non-ARA routes to the slice.
    juce::AudioBuffer<float> nonARARender, nonARADirect, rangeDirect, rawRangeDirect, audioSourceDirect;
    // The slice reaches the engine as its own file (first two buffers), as a range of the source
    // file with and without optimising (rangeDirect, rawRangeDirect), and as a range read through
    // the ARA host (audioSourceDirect). The two states are from the range route, before and after
    // optimising.
    ParityEngineState rangeBefore, rangeAfter;
    // Run after each load: a file of another length would make later differences meaningless. The
    // flag tells whether the route has been optimised yet or has got only as far as the analysis.
    const auto checkLoaded = [&] (ReferenceProcessor& reference, bool optimized)
    {
        auto* audioFile = &reference.file();
        auto* loudness = &reference.engine();
        ARA_TEST_EXPECT (audioFile->isFileLoaded(), "audioFile->isFileLoaded()");
        ARA_TEST_EXPECT (audioFile->lengthInSamples == sliceLength, "audioFile->getSampleCount() == sliceLength");
        if (optimized)
            ARA_TEST_EXPECT (loudness->isOptimized(), "loudness->isOptimized()");
        else
            ARA_TEST_EXPECT (loudness->isAnalyzed(), "loudness->isAnalyzed()");
    };
    // The reader is passed as a plain pointer and stays with the caller, who keeps it alive longer
    // than the reference processor.
    const auto loadRange = [&] (ReferenceProcessor& reference, juce::AudioFormatReader* reader)
    {
        runOnMessageThreadWithin ([&] { reference.file().loadARA (reference.processor.getPlaybackStateDefault(), reader, sliceRange, true); },
                                  "load a range");
    };
    // Renders from the audio file itself, without going through processBlock, so that a difference
    // in the file can be told from one in the processor.
    const auto directOf = [&] (ReferenceProcessor& reference)
    { return renderARAAudioFileDirect (reference.file(), reference.processor.getPlaybackStateDefault(), source.channelCount, blockSize); };
    {
        ReferenceProcessor reference (timingMode, rate, source.layout);
        runOnMessageThreadWithin ([&] { reference.processor.optimizeAudioFile (sliceFile.getFile().getFullPathName()); },
                                  "open and optimise a file");
        checkLoaded (reference, true);
        startPlaybackOnMessageThread (reference.file(), reference.processor.getPlaybackStateDefault());
        // The block render comes before the direct one from the same loaded file;
        // nonARAProcessVsDirectMaxDelta later compares the two.
        nonARARender = renderProcessBlocks (reference.processor, source.channelCount, wholeBlocks (reference.file().lengthInSamples));
        nonARADirect = directOf (reference);
    }
    {
        // The reader is declared before the reference processor and so destroyed after it, as the
        // file was loaded through this pointer.
        const auto rangeReader = openReader (m_formatManager, source.file);
        ARA_TEST_EXPECT (rangeReader != nullptr, "rangeReader != nullptr");
        ReferenceProcessor reference (timingMode, rate, source.layout);
        loadRange (reference, rangeReader.get());
        checkLoaded (reference, false);
        // Captured between load and optimisation, since optimising changes the engine. The clip is
        // captured at the same two points, which makes the states comparable pair by pair.
        rangeBefore = captureParityEngineState (reference.engine());
        optimizeOnMessageThread (reference.file(), reference.processor.getPlaybackStateDefault());
        ARA_TEST_EXPECT (reference.engine().isOptimized(), "loudness->isOptimized()");
        rangeAfter = captureParityEngineState (reference.engine());
        rangeDirect = directOf (reference);
    }
    {
        const auto rangeReader = openReader (m_formatManager, source.file);
        ARA_TEST_EXPECT (rangeReader != nullptr, "rangeReader != nullptr");
        ReferenceProcessor reference (timingMode, rate, source.layout);
        loadRange (reference, rangeReader.get());
        checkLoaded (reference, false);
        // Rendered straight after the load with no optimisation. Its partner is rawARADirect; if
        // these two agree and the optimised ones do not, the difference arises in optimising.
        rawRangeDirect = directOf (reference);
    }
    {
        // The same range again, but the samples come through the ARA source as the host delivers
        // them. A difference from rangeDirect then points to the reader.
        ARAHostSourceReader hostReader (*audioSourceTarget);
        ReferenceProcessor reference (timingMode, rate, source.layout);
        loadRange (reference, &hostReader);
        checkLoaded (reference, false);
        optimizeOnMessageThread (reference.file(), reference.processor.getPlaybackStateDefault());
        ARA_TEST_EXPECT (reference.engine().isOptimized(), "loudness->isOptimized()");
        audioSourceDirect = directOf (reference);
    }

    // Renders 5 and 6: the clip.
    LoudnessARATarget* clipTarget = playbackRegionTarget;
    // Used for both clip renders so that they start alike. The test settings go onto the clip's
    // engine after the binding, because a first binding seeds the engine from the processor and
    // would replace them.
    const auto bindClip = [&] (BoundProcessor& bound)
    {
        bound.bindTo (clipTarget);
        LoudnessAudioFilePlaybackState* state = nullptr;
        runOnMessageThreadWithin ([&] { state = playbackRegionTarget->createPlaybackState (&bound.processor, nullptr); },
                                  "the clip's playback state");
        ARA_TEST_EXPECT (state != nullptr, "playbackState != nullptr");
        playbackRegionTarget->prepareRenderer (&bound.processor, nullptr, rate);
        copyEngineParameterRanges (targetLoudness, *bound.processor.getLoudness());
        configureTestEngine (targetLoudness, timingMode, blockSize, rate);
        prepareARATestEngine (targetLoudness, source.layout, rate);
        // The state is returned because optimising, starting playback and the direct render all
        // need it.
        return state;
    };
    // The counterpart of bindClip, to be called while the processor still exists. It takes the
    // processor off the target and then closes the clip's file on the message thread.
    const auto releaseClip = [&] (BoundProcessor& bound)
    {
        playbackRegionTarget->releaseRenderer (&bound.processor, nullptr);
        runOnMessageThreadWithin ([&] { clipFile.close (nullptr, true); }, "close the clip's file");
    };
    juce::AudioBuffer<float> araRender, araDirect, rawARADirect;
    ParityEngineState clipBefore, clipAfter;
    {
        BoundProcessor bound (rate);
        auto* state = bindClip (bound);
        startTarget (bound.processor, playbackRegionTarget);
        ARA_TEST_EXPECT (clipFile.isFileLoaded(), "playbackRegionTarget->getAudioFile()->isFileLoaded()");
        ARA_TEST_EXPECT (clipFile.lengthInSamples == sliceLength, "playbackRegionTarget->getAudioFile()->getSampleCount() == sliceLength");
        ARA_TEST_EXPECT (targetLoudness.isAnalyzed(), "targetLoudness->isAnalyzed()");
        // Same point as rangeBefore: analysed, not yet optimised.
        clipBefore = captureParityEngineState (targetLoudness);
        optimizeOnMessageThread (clipFile, *state);
        ARA_TEST_EXPECT (targetLoudness.isOptimized(), "targetLoudness->isOptimized()");
        // Same point as rangeAfter, and taken before playback starts.
        clipAfter = captureParityEngineState (targetLoudness);
        startPlaybackOnMessageThread (clipFile, *state);
        // The route a host takes: region renderer, region, bound processor, block by block.
        araRender = renderARABlocks (source.channelCount, wholeBlocks (clipFile.lengthInSamples), blockSize,
                                     renderRegionCallback (regionRenderer, *playbackRegionTarget, bound.processor));
        // The same loaded clip without the renderer, so that comparing it with araRender shows
        // what the block route alone changes.
        araDirect = renderARAAudioFileDirect (clipFile, *state, source.channelCount, blockSize);
        // Unloading must leave the file closed and the engine without analysis or optimisation.
        // The sixth render depends on it: left-over optimisation would make it anything but raw.
        playbackRegionTarget->unloadTarget();
        ARA_TEST_EXPECT (clipFile.isFileClosed(), "playbackRegionTarget->getAudioFile()->isFileClosed()");
        ARA_TEST_EXPECT (! targetLoudness.isAnalyzed(), "!targetLoudness->isAnalyzed()");
        ARA_TEST_EXPECT (! targetLoudness.isOptimized(), "!targetLoudness->isOptimized()");
        releaseClip (bound);
    }
    {
        // A fresh processor and a fresh binding, this time without optimising, to match
        // rawRangeDirect.
        BoundProcessor bound (rate);
        auto* state = bindClip (bound);
        startTarget (bound.processor, playbackRegionTarget);
        rawARADirect = renderARAAudioFileDirect (clipFile, *state, source.channelCount, blockSize);
        releaseClip (bound);
    }

    // The comparisons.
    ARA_TEST_EXPECT (nonARARender.getNumChannels() == araRender.getNumChannels(), "nonARARender.getNumChannels() == araRender.getNumChannels()");
    ARA_TEST_EXPECT (nonARARender.getNumSamples() == araRender.getNumSamples(), "nonARARender.getNumSamples() == araRender.getNumSamples()");
    const int renderSampleCount = nonARARender.getNumSamples();
    const int channels = nonARARender.getNumChannels();
    // This pair is searched here and not with largestDelta because the report also names the
    // sample and channel of its largest difference.
    float renderMaxDelta = 0.0f;
    int sample = 0;
    int channel = 0;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < renderSampleCount; ++i)
        {
            const auto d = std::abs (nonARARender.getSample (c, i) - araRender.getSample (c, i));
            if (d > renderMaxDelta)
            {
                renderMaxDelta = d;
                sample = i;
                channel = c;
            }
        }
    const auto directMaxDelta = largestDelta (nonARARender, araDirect, channels, renderSampleCount);
    // Range file against clip has the same samples and the same optimisation on both sides, so
    // what remains is the difference between a plain engine and an ARA target's. The next line
    // changes the reader, and the one after it leaves out the optimisation.
    const auto rangeDirectMaxDelta = largestDelta (rangeDirect, araDirect, channels, renderSampleCount);
    const auto audioSourceDirectMaxDelta = largestDelta (audioSourceDirect, araDirect, channels, renderSampleCount);
    const auto rawRangeDirectMaxDelta = largestDelta (rawRangeDirect, rawARADirect, channels, renderSampleCount);
    const auto processVsDirectMaxDelta = largestDelta (araRender, araDirect, channels, renderSampleCount);
    const auto nonARAProcessVsDirectMaxDelta = largestDelta (nonARARender, nonARADirect, channels, renderSampleCount);
    const auto renderedPeak = magnitude (nonARARender, 0, renderSampleCount);
    // Looks for the shift at which the two renders agree best. It goes into the report, where it
    // tells a delayed render from one that really differs.
    const auto best = findBestRenderOffset (nonARARender, araRender);

    const auto preOptSourceTimelineMaxDelta = timelineDelta (rangeBefore, clipBefore, LoudnessTimelineEntry::source);
    float preOptDistributionParamMaxDelta = 0.0f;
    // The loop runs over the parameter indices from the first to the last distribution value, both
    // included, so it relies on these standing together in the catalogue.
    for (int index = PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN; index <= PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE; ++index)
        preOptDistributionParamMaxDelta = std::max (preOptDistributionParamMaxDelta,
                                                    std::abs (rangeBefore.floatParameters[static_cast<std::size_t> (index)]
                                                              - clipBefore.floatParameters[static_cast<std::size_t> (index)]));
    const auto preOptSourceCacheMaxDelta = rangeCacheDelta (rangeBefore, clipBefore, 0, 0);
    const auto preOptDistributionCacheMaxDelta = rangeCacheDelta (rangeBefore, clipBefore, 1, 2);
    // Before optimising the source values are compared, afterwards the normal ones.
    const auto postOptNormalTimelineMaxDelta = timelineDelta (rangeAfter, clipAfter, LoudnessTimelineEntry::normal);
    float postOptFloatParamMaxDelta = 0.0f;
    // Both vectors were filled up to the same parameter count, so one index fits both.
    for (std::size_t index = 0; index < rangeAfter.floatParameters.size(); ++index)
        postOptFloatParamMaxDelta = std::max (postOptFloatParamMaxDelta, std::abs (rangeAfter.floatParameters[index] - clipAfter.floatParameters[index]));
    // Integer and switch parameters have no tolerance: differences are counted, and a single one
    // is enough to fail.
    int postOptIntParamMismatchCount = 0;
    for (std::size_t index = 0; index < rangeAfter.intParameters.size(); ++index)
        postOptIntParamMismatchCount += rangeAfter.intParameters[index] != clipAfter.intParameters[index] ? 1 : 0;
    int postOptBoolParamMismatchCount = 0;
    for (std::size_t index = 0; index < rangeAfter.boolParameters.size(); ++index)
        postOptBoolParamMismatchCount += rangeAfter.boolParameters[index] != clipAfter.boolParameters[index] ? 1 : 0;
    const auto postOptSourceCacheMaxDelta = rangeCacheDelta (rangeAfter, clipAfter, 0, 0);
    const auto postOptDistributionCacheMaxDelta = rangeCacheDelta (rangeAfter, clipAfter, 1, 2);

    // Audio, timeline and range caches are held to the tighter limit; parameter values may differ
    // by up to a hundredth.
    constexpr float maxAllowedDelta = 1.0e-4f;
    constexpr float maxAllowedParamDelta = 0.01f;
    std::ostringstream report;
    // The measures are gathered in one text that the expectations below share, so a failure in one
    // shows the others too. Latency, lookahead and best offset are there for information.
    report << "renderMaxDelta=" << renderMaxDelta << ", directMaxDelta=" << directMaxDelta << ", rangeDirectMaxDelta=" << rangeDirectMaxDelta
           << ", audioSourceDirectMaxDelta=" << audioSourceDirectMaxDelta << ", rawRangeDirectMaxDelta=" << rawRangeDirectMaxDelta
           << ", processVsDirectMaxDelta=" << processVsDirectMaxDelta << ", nonARAProcessVsDirectMaxDelta=" << nonARAProcessVsDirectMaxDelta
           << ", preOptSourceTimelineMaxDelta=" << preOptSourceTimelineMaxDelta
           << ", preOptDistributionParamMaxDelta=" << preOptDistributionParamMaxDelta
           << ", preOptSourceCacheMaxDelta=" << preOptSourceCacheMaxDelta
           << ", preOptDistributionCacheMaxDelta=" << preOptDistributionCacheMaxDelta
           << ", postOptNormalTimelineMaxDelta=" << postOptNormalTimelineMaxDelta << ", postOptFloatParamMaxDelta=" << postOptFloatParamMaxDelta
           << ", postOptIntParamMismatchCount=" << postOptIntParamMismatchCount
           << ", postOptBoolParamMismatchCount=" << postOptBoolParamMismatchCount
           << ", postOptSourceCacheMaxDelta=" << postOptSourceCacheMaxDelta
           << ", postOptDistributionCacheMaxDelta=" << postOptDistributionCacheMaxDelta << ", nonARALatency=" << rangeAfter.latency
           << ", araLatency=" << clipAfter.latency << ", nonARALookahead=" << rangeAfter.lookahead << ", araLookahead=" << clipAfter.lookahead
           << ", maxAllowedDelta=" << maxAllowedDelta << ", maxAllowedParamDelta=" << maxAllowedParamDelta << ", sample=" << sample
           << ", channel=" << channel << ", bestOffset=" << best.offset << ", bestOffsetDelta=" << best.peak
           << ", renderSampleCount=" << renderSampleCount;
    const auto reportText = report.str();
    // Checked first, since silence on both sides would satisfy the comparisons after it.
    ARA_TEST_EXPECT (renderedPeak > minRenderedPeak, "renderedPeak > minRenderedPeak");
    for (const float measure : { rangeDirectMaxDelta, audioSourceDirectMaxDelta, rawRangeDirectMaxDelta, processVsDirectMaxDelta,
                                 nonARAProcessVsDirectMaxDelta, preOptSourceTimelineMaxDelta })
        ARA_TEST_EXPECT (measure < maxAllowedDelta, reportText);
    ARA_TEST_EXPECT (preOptDistributionParamMaxDelta < maxAllowedParamDelta, reportText);
    ARA_TEST_EXPECT (preOptSourceCacheMaxDelta < maxAllowedDelta, reportText);
    ARA_TEST_EXPECT (preOptDistributionCacheMaxDelta < maxAllowedDelta, reportText);
    ARA_TEST_EXPECT (postOptNormalTimelineMaxDelta < maxAllowedDelta, reportText);
    ARA_TEST_EXPECT (postOptFloatParamMaxDelta < maxAllowedParamDelta, reportText);
    ARA_TEST_EXPECT (postOptIntParamMismatchCount == 0, reportText);
    ARA_TEST_EXPECT (postOptBoolParamMismatchCount == 0, reportText);
    ARA_TEST_EXPECT (postOptSourceCacheMaxDelta < maxAllowedDelta, reportText);
    ARA_TEST_EXPECT (postOptDistributionCacheMaxDelta < maxAllowedDelta, reportText);

    // The remaining part deals with where the clip lies rather than with timing, and runs in one
    // mode only.
    if (timingMode != 4)
        return;

    // The clip moved to start before its source.
    constexpr int requestedLeadingSilence = 512;
    // Dividing by the rate, a double, keeps the fraction: -512 at 48000 Hz is about -0.0107
    // seconds. Length and song position stay as they were.
    regionProperties.startInModificationTime = -requestedLeadingSilence / source.sampleRate;
    document.edit ([&]
                   {
                       documentControllerInterface->updatePlaybackRegionProperties (documentControllerRef, document.playbackRegionRef,
                                                                                   &regionProperties);
                   });
    const auto negativeSourceStart = static_cast<std::int64_t> (playbackRegionTarget->getStartInAudioModificationSamples());
    // The start must survive as a negative number; holding it at zero would lose the silence that
    // the clip now begins with.
    ARA_TEST_EXPECT (negativeSourceStart == -requestedLeadingSilence, "negativeSourceStart == -requestedLeadingSilence");
    const auto negativePlaybackRange = static_cast<juce::ARAPlaybackRegion*> (playbackRegionTarget)->getSampleRange (source.sampleRate);
    // The clip itself has not moved in the song. Its first 512 playback samples simply have no
    // source behind them, and source sample 0 falls on playback sample 512.
    ARA_TEST_EXPECT (negativePlaybackRange.getStart() == 0, "negativePlaybackRange.getStart() == 0");
    // The cap at 1024 keeps what follows inside the 2048-sample buffers: silence and 1024 samples
    // of sound together fit exactly at most.
    const int leadingSilence = static_cast<int> (std::min<std::int64_t> (-negativeSourceStart, 1024));
    ARA_TEST_EXPECT (leadingSilence > 0, "leadingSilence > 0");

    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying (true);
    position.setTimeInSamples (negativePlaybackRange.getStart());
    {
        // First the clip without a loaded target of its own: the audio source renders on behalf of
        // the region, for a processor marked as rendering offline.
        BoundProcessor bound (rate);
        bound.processor.setNonRealtime (true);
        juce::AudioBuffer<float> buffer (source.channelCount, 2048);
        buffer.clear();
        audioSourceTarget->renderBlock (&bound.processor, buffer, position, playbackRegionTarget);
        const auto leadingSilencePeak = magnitude (buffer, 0, leadingSilence);
        juce::AudioBuffer<float> shifted (source.channelCount, 1024);
        // Cutting off the silence puts source sample 0 at index 0, so that the result can be
        // compared with the source from its beginning.
        for (int c = 0; c < source.channelCount; ++c)
            shifted.copyFrom (c, 0, buffer, c, leadingSilence, 1024);
        const auto negativeSourceDelta = getRenderDelta (shifted, 0, source.samples, 1024).peak;
        std::ostringstream text;
        text << "negativeSourceStart=" << negativeSourceStart << ", leadingSilence=" << leadingSilence
             << ", leadingSilencePeak=" << leadingSilencePeak << ", negativeSourceDelta=" << negativeSourceDelta;
        // The lead-in has to be exactly zero, while the sound after it has to match the raw source
        // within 1.0e-4.
        ARA_TEST_EXPECT (leadingSilencePeak == 0.0f && negativeSourceDelta < 1.0e-4f, text.str());
    }
    {
        // Then the same clip through its own target, which is optimised first and then committed,
        // so that the block below comes from the frozen result.
        BoundProcessor bound (rate);
        bound.bindTo (clipTarget);
        playbackRegionTarget->prepareRenderer (&bound.processor, nullptr, rate);
        optimizeARATarget (bound.processor, playbackRegionTarget);
        commitARATarget (bound.processor, playbackRegionTarget);
        // Only the part of the clip that has source behind it can be loaded. With a length of
        // 36000, the clip runs from -512 to 35488 and the intersection is 0 to 35488.
        const auto expectedSourceRange = juce::Range<juce::int64> (negativeSourceStart, playbackRegionTarget->getEndInAudioModificationSamples())
                                             .getIntersectionWith ({ 0, source.sampleCount });
        ARA_TEST_EXPECT (clipFile.lengthInSamples == expectedSourceRange.getLength(),
                         "playbackRegionTarget->getAudioFile()->getSampleCount() == expectedSourceRange.getLength()");

        juce::AudioBuffer<float> buffer (source.channelCount, 2048);
        buffer.clear();
        regionRenderer.renderRegion (*playbackRegionTarget, &bound.processor, buffer, position);
        const auto leadingPeak = magnitude (buffer, 0, leadingSilence);
        // The sound is measured from where the silence ends, so a render that begins late or stays
        // silent fails here while the leading peak is checked separately.
        const auto audioPeak = magnitude (buffer, leadingSilence, 1024);
        std::ostringstream text;
        text << "frozen clip before its source: leadingPeak=" << leadingPeak << ", audioPeak=" << audioPeak;
        ARA_TEST_EXPECT (leadingPeak == 0.0f && audioPeak > minRenderedPeak, text.str());

        // The committed render has no lead-in: its sample 0 is the first source sample, so it is
        // compared with the buffer from leadingSilence on.
        const auto committedRender = copyCommittedARARender (playbackRegionTarget, source.channelCount, 0, 1024);
        expectRenderMatches (buffer, leadingSilence, committedRender, 1024, "frozen clip before its source versus its committed render");

        auto* audioModificationTarget = playbackRegionTarget->getLoudnessAudioModification();
        ARA_TEST_EXPECT (audioModificationTarget != nullptr, "audioModificationTarget != nullptr");
        ARA_TEST_EXPECT (audioModificationTarget->hasPersistentResult(), "audioModificationTarget->hasPersistentResult()");
        // The stored result must carry the intersected range and not the clip's own, negative
        // start included, because the range describes the samples that were really rendered.
        ARA_TEST_EXPECT (audioModificationTarget->getPersistentSourceRange() == expectedSourceRange,
                         "audioModificationTarget->getPersistentSourceRange() == expectedSourceRange");
        releaseClip (bound);
    }
}
