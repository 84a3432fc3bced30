// The ARA tasks of LoudnessAudioFile: loading a range of the host's audio and analysing it,
// analysing audio already held, preparing a source for audition, and the freeze, which renders
// the optimised audio once into renderedSamples (for a track also one gain curve per segment of
// its parts, from which every clip's rendered buffer is made).

#include "audiofile/LoudnessAudioFile.h"

#include "audiofile/LoudnessAudioFilePlaybackState.h"
#include "audiofile/LoudnessJobWindowLook.h"
#include "engine/Loudness.h"
#include "engine/LoudnessTimelineEntry.h"
#include "params/PluginParameterIndex.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace
{
// A task on a loading or editor-task thread has nobody to show a window to: a modal window
// belongs to the message thread. It runs as a silent window does.
const PluginProgressWindow::Receiver silentReceiver {
    [] { return false; }, [] (double) {}, [] (const juce::String&) {}, {}
};

// Clears the engine's offline-render mark on every way out of the freeze.
struct NativeRateRender
{
    explicit NativeRateRender (Loudness& engineToMark) : engine (engineToMark) { engine.setNativeRateRender (true); }
    ~NativeRateRender() { engine.setNativeRateRender (false); }
    NativeRateRender (const NativeRateRender&) = delete;
    NativeRateRender& operator= (const NativeRateRender&) = delete;
    Loudness& engine;
};

// Two absent layouts count as equal, and one absent beside one present as different. The sets
// themselves are compared only when both exist, so neither optional is read while empty.
bool layoutsDiffer (const std::optional<juce::AudioChannelSet>& a, const std::optional<juce::AudioChannelSet>& b)
{
    return a.has_value() != b.has_value() || (a.has_value() && *a != *b);
}
} // namespace

//==================================================================================================
bool LoudnessAudioFile::runARATask (LoudnessAudioFilePlaybackState& state, const juce::String& title, const ARATask& task)
{
    // Taken before the task runs, because a task may give the engine the file's layout, as
    // performARARender does; the last step below puts this one back.
    const auto layout = engine->getChannelSet();

    // Installed hooks win over the choice of thread: the silent receiver is used only without
    // hooks and off the message thread.
    const auto* receiver = progressReceiver;
    if (receiver == nullptr && ! juce::MessageManager::existsAndIsCurrentThread())
        receiver = &silentReceiver;

    bool result = false;
    {
        // The block ends the window before the state is prepared again. An empty task counts as
        // one that did not complete.
        PluginProgressWindow progress (title, receiver);
        styleWithKeyOne (lookAndFeelManager, progress.getWindowComponent());
        result = progress.setTask ([&task, &progress] { return task != nullptr && task (progress); });
    }

    // An engine that had no channels before its first task has no layout for the state to play
    // in: without one the state maps no channels and plays silence, so it plays the file's own.
    preparePlaybackStateAsPlayed (state, layout.has_value() ? layout : channelLayout);
    // The layout goes back even when it is absent, so an engine that had no channels before the
    // task has none after it, although the state now plays the file's own layout.
    engine->setChannelSet (layout);
    return result;
}

bool LoudnessAudioFile::runARALoadTask (LoudnessAudioFilePlaybackState& state, const ARATask& task)
{
    // This comes before the task is looked at, and runARATask does not undo it when the task
    // answers false. A task that gives up therefore has to settle the engine itself, as fail does
    // in the reader's overload of loadARA.
    engine->beginLoading();
    engine->notifyAnalysisChanged();
    saveViewSettings();
    return runARATask (state, "loading audio source ...", task);
}

namespace
{
bool holdsItsAudio (const LoudnessAudioFile& file)
{
    // The buffer may be longer than the file, since loading pads it to a whole block: 1000 samples
    // in blocks of 512 are held in 1024. A file whose source samples were freed fails this last
    // test.
    return file.numChannels > 0 && file.lengthInSamples > 0 && file.sampleRate > 0.0
           && file.samples.getNumSamples() >= file.lengthInSamples;
}
} // namespace

bool LoudnessAudioFile::loadARA (LoudnessAudioFilePlaybackState& state)
{
    // Refusing here, before runARALoadTask, means that a file without audio neither puts the
    // engine into loading nor opens a window.
    if (engine == nullptr || ! holdsItsAudio (*this))
        return false;

    stopPlayback (state, false);
    state.pendingSeek = 0;

    return runARALoadTask (state, [this, &state] (PluginProgressWindow& progress)
                           {
                               progress.setStatusMessage ("analyzing loudness ...");
                               return performARAProcessing (state, windowProgress (progress), true);
                           });
}

bool LoudnessAudioFile::loadARA (LoudnessAudioFilePlaybackState& state, juce::AudioFormatReader* reader,
                                 juce::Range<juce::int64> range, bool analyse)
{
    // A missing reader is refused before the close, so the audio held so far survives. An empty or
    // oversized range is refused after it and leaves the file closed.
    if (reader == nullptr)
        return false;

    close (&state, false);

    // A range of [-100, 5000) on a reader of 4000 samples becomes start 0 and length 4000. A range
    // of [5000, 6000) on the same reader gives 4000 - 5000 = -1000 and is refused below.
    const auto start = std::max<juce::int64> (range.getStart(), 0);
    const auto length = std::min (range.getEnd(), reader->lengthInSamples) - start;

    // The file counts its samples in int.
    if (length <= 0 || length > std::numeric_limits<int>::max())
        return false;

    // readParts is given the reader but not the start of the range, so its regions match samples
    // only when reading began at 0 and took in the whole reader.
    const auto wholeReader = start == 0 && length == reader->lengthInSamples;

    // The task copies the reader's pointer, not the reader, which therefore has to outlive this
    // call. State is taken by reference for the same span.
    return runARALoadTask (state, [=, &state] (PluginProgressWindow& progress)
    {
        const auto fail = [this]
        {
            engine->setIdle();
            engine->notifyAnalysisChanged();
            return false;
        };

        stopPlayback (state, false);
        state.pendingSeek = 0;

        setState (AUDIO_FILE_STATE_LOADING);
        engine->notifyAnalysisChanged();

        const auto blockSize = engine->getBlockSizeSamples();
        if (blockSize <= 0)
            return fail();

        // The qualified name picks the base class's version, which takes the clamped length in
        // place of the reader's own and leaves the engine alone. The engine is configured
        // separately below, once the channel count is known to be above zero.
        PluginAudioFileData::attachReader (*reader, static_cast<int> (length));
        if (numChannels <= 0)
            return fail();
        configureForFile (state);

        // Rounds up to whole blocks: 100000 samples in blocks of 4800 give 21 blocks, or 100800
        // samples. The sum is done in 64 bits because rounding up a length near the int limit
        // would overflow an int; the result is then clamped to that limit.
        const auto blocks = (static_cast<juce::int64> (lengthInSamples) + blockSize - 1) / blockSize;
        const auto padded = static_cast<int> (std::min<juce::int64> (blocks * blockSize, std::numeric_limits<int>::max()));
        // Held in an optional so that it can end at the reset below, before the parts are read and
        // the analysis starts. The early returns from the read loop end it as well.
        std::optional<SampleFill> fill (std::in_place, *this);
        // Resizing keeps the old allocation where it is large enough and does not clear it, so the
        // clear that follows is what makes the padding silent: the loop below writes nothing past
        // lengthInSamples.
        samples.setSize (numChannels, std::max (padded, lengthInSamples), false, false, true);
        samples.clear();

        progress.setStatusMessage ("reading audio samples ...");

        for (std::int64_t at = 0; at < lengthInSamples; at += blockSize)
        {
            if (progress.threadShouldExit())
                return fail();

            const auto done = static_cast<int> (at);
            progress.setProgress (static_cast<double> (done) * 0.5 / static_cast<double> (lengthInSamples));

            const auto count = std::min (blockSize, lengthInSamples - done);
            // The destination counts from 0 and the reader from start, so sample 0 of the file is
            // the first sample of the range. With 1000 samples in blocks of 512 the second read
            // takes the remaining 488.
            if (! reader->read (&samples, done, count, start + done, true, true))
                return fail();

            silenceNonFinite (samples, done, count);
        }

        fill.reset();
        // Needed for a partial range, where readParts, which clears the parts itself, is not
        // called and regions of earlier audio would stay.
        parts.clear();

        if (wholeReader && ! readParts (*reader))
            return fail();

        if (! analyse)
        {
            progress.setStatusMessage ("analyzing audio ...");
            return false;
        }

        progress.setStatusMessage ("analyzing loudness ...");
        // The analysis reports 0 to 1, which is mapped to the second half of the bar: 0.4 is shown
        // as 0.7. That is why windowProgress, which shows the fraction as it comes, is not used
        // here.
        const auto analysed = performARAProcessing (state, [&progress] (double fraction)
                                                    {
                                                        if (progress.threadShouldExit())
                                                            return false;

                                                        progress.setProgress (0.5 + 0.5 * fraction);
                                                        return true;
                                                    },
                                                    true);

        // A cancelled or failed analysis leaves the engine idle, as a failed read does, not
        // analysing forever.
        return analysed || fail();
    });
}

bool LoudnessAudioFile::auditionARA (LoudnessAudioFilePlaybackState& state)
{
    if (engine == nullptr || ! holdsItsAudio (*this))
        return false;

    // What counts is runARATask's own last step: the state prepared for the file.
    runARATask (state, "starting audio source ...", [] (PluginProgressWindow& progress)
                {
                    progress.setStatusMessage ("analyzing audio ...");
                    return false;
                });
    return false;
}

bool LoudnessAudioFile::renderARA (LoudnessAudioFilePlaybackState& state)
{
    return runARATask (state, "freezing audio ...", [this, &state] (PluginProgressWindow& progress)
                       {
                           progress.setStatusMessage ("rendering frozen audio ...");
                           return performARARender (state, windowProgress (progress));
                       });
}

//==================================================================================================
bool LoudnessAudioFile::performARARender (LoudnessAudioFilePlaybackState& state, const Progress& progress)
{
    if (engine == nullptr || ! holdsItsAudio (*this))
        return false;

    const auto blockSize = engine->getBlockSizeSamples();
    if (blockSize <= 0)
        return false;

    // The change is not undone in this method; under renderARA, runARATask gives the engine its
    // earlier layout back.
    if (layoutsDiffer (engine->getChannelSet(), channelLayout))
        engine->setChannelSet (channelLayout);

    state.playRendered = false;
    state.playSourceRaw = false;
    state.ownStream = false;
    const NativeRateRender nativeRate (*engine);

    // As long as the padded source, while the passes write only lengthInSamples; the clear leaves
    // the padding silent.
    juce::AudioBuffer<float> render (numChannels, samples.getNumSamples());
    render.clear();
    juce::AudioBuffer<float> block (numChannels, blockSize);

    const int passes = hasCompensation() ? 2 : 1;
    const bool segmentStage = ! parts.segments.empty() && ! engine->getBool (PLUGIN_PARAM_BOOL_SIDECHAIN);
    // The gain stage counts as one more pass. With compensation and segments the scale is 2/3:
    // each render pass fills a third of the bar and the gain curves the last third. Without
    // compensation it is 1/2.
    const double scale = segmentStage ? static_cast<double> (passes) / (passes + 1) : 1.0;

    // The measuring pass has index 0 and the final one passes - 1, which is 1 with compensation
    // and 0 without. Both write into the same buffer, so the final pass replaces the measuring
    // pass's audio.
    if (! renderCompensated ([&] (bool measuring)
                             { return renderARAPass (state, progress, render, block, measuring ? 0 : passes - 1, passes, scale); }))
        return false;

    std::vector<juce::AudioBuffer<float>> gains;

    if (segmentStage
        && ! renderSegmentGains (state.streamContext, gains, [&progress, scale] (double fraction)
                                 { return progress == nullptr || progress (scale + (1.0 - scale) * fraction); }))
        return false;

    // The last point at which a cancel is heard. Up to here the results are in local buffers, so
    // renderedSamples and the parts are untouched; from here on they are replaced.
    if (progress != nullptr && ! progress (1.0))
        return false;

    // The swap has to come before the gains are applied, because it discards the regions' rendered
    // audio and would take the new clips with it. Without a segment stage, gains is empty.
    swapSampleBuffer (render);
    parts.applySegmentGains (gains);
    preparePlaybackState (state, channelLayout);
    stopPlayback (state, true);
    state.pendingSeek = 0;
    engine->runOptimizationPass();
    return true;
}

bool LoudnessAudioFile::renderARAPass (LoudnessAudioFilePlaybackState& state, const Progress& progress,
                                       juce::AudioBuffer<float>& render, juce::AudioBuffer<float>& block, int passIndex,
                                       int passes, double scale)
{
    preparePlaybackStateAsPlayed (state, channelLayout);
    // Forgets where the previous pass ended, so that each pass starts from the beginning of the
    // file.
    state.lastPosition = PluginAudioFilePlaybackState::noSeek;
    seek (state, 0, false);
    // The render lines up with the source from its first sample.
    state.leadIn = std::max (engine->getLatencySamples(), 0);

    engine->setPlaybackState (3);
    engine->assignDefaultBlockSettings();
    engine->updateHistograms (true, false);

    // The render measures its target and output levels afresh; the source levels and ranks it
    // renders from are the analysis, which a Freeze leaves as it was.
    if (passIndex == 0)
    {
        // Index 0 is the first pass in either mode, so the reset happens once per freeze and a
        // second pass does not wipe what the first recorded. The lock is released before the
        // rendering starts.
        const std::lock_guard<LoudnessHistogramMutex> lock (engine->getHistogramMutex());
        for (auto* set : { &engine->getHistory().getAnalysisSet(), &engine->getHistory().getAlternateSet() })
        {
            set->setRecording (true, LoudnessTimelineEntry::normal);
            set->resetType (LOUDNESS_TYPE_AUTO, LoudnessTimelineEntry::target);
            set->resetType (LOUDNESS_TYPE_AUTO, LoudnessTimelineEntry::output);
        }
    }

    const auto blockSize = block.getNumSamples();
    block.clear();

    // The counter has 64 bits because the last step may go past the int limit for a very long
    // file; inside the loop it is below lengthInSamples, so the cast holds.
    for (std::int64_t at = 0; at < lengthInSamples; at += blockSize)
    {
        const auto done = static_cast<int> (at);

        // Halfway through the second of two passes, with a scale of 2/3, this gives (0.5 + 1) *
        // 2/3 / 2 = 0.5.
        if (progress != nullptr
            && ! progress ((static_cast<double> (done) / lengthInSamples + passIndex) * scale / passes))
            return false;

        renderPlayback (state, block, true);

        const auto count = std::min (blockSize, lengthInSamples - done);
        for (int channel = 0; channel < numChannels; ++channel)
        {
            // A silent block must still be written, since in the second pass the buffer holds the
            // measuring pass's audio at this place.
            if (block.hasBeenCleared())
                render.clear (channel, done, count);
            else
                render.copyFrom (channel, done, block, channel, 0, count);
        }
    }

    return true;
}

bool LoudnessAudioFile::renderSegmentGains (LoudnessStreamContext& stream, std::vector<juce::AudioBuffer<float>>& gains,
                                            const Progress& progress)
{
    const auto blockSize = std::max (engine->getBlockSizeSamples(), 1);
    const auto latency = std::max (engine->getLatencySamples(), 0);

    gains.clear();
    for (const auto& segment : parts.segments)
    {
        // One curve is added per segment, even an empty one, so that gains[s] belongs to
        // parts.segments[s]. Stretches that the loop does not reach stay at zero.
        gains.emplace_back (numChannels, std::max (segment.end - segment.start, 0));
        gains.back().clear();
    }

    if (parts.segments.empty() || numChannels <= 0)
        return true;

    engine->setPlaybackState (3);
    engine->assignBlockSettings (stream);

    // The output lags the source by the latency, so the run goes on that much longer: with a last
    // segment ending at 40000 and a latency of 2000 it covers 42000 samples. The last segment's
    // end stands for all of them, which relies on no earlier segment ending later.
    const auto total = static_cast<std::int64_t> (latency) + std::min (lengthInSamples, parts.segments.back().end);
    juce::AudioBuffer<float> detector (numChannels, latency + blockSize);
    juce::AudioBuffer<float> input (numChannels, latency + blockSize);

    for (std::int64_t p = 0; p < total;)
    {
        if (progress != nullptr && ! progress (static_cast<double> (p) / static_cast<double> (total)))
            return false;

        // The first chunk is longer by the latency, so that a segment at 0 gets its curve from
        // its first sample.
        const int chunk = p == 0 ? latency + blockSize : blockSize;
        // While the latency is flushed, p can be past the end of the samples; the count is then 0
        // and the detector stays silent.
        const auto available = std::max<std::int64_t> (0, samples.getNumSamples() - p);
        const int fromSource = static_cast<int> (std::min<std::int64_t> (chunk, available));

        detector.clear();
        if (fromSource > 0 && ! samples.hasBeenCleared())
            for (int channel = 0; channel < numChannels; ++channel)
                detector.copyFrom (channel, 0, samples, std::min (channel, samples.getNumChannels() - 1),
                                   static_cast<int> (p), fromSource);

        // Filled anew for every chunk, because the processing below overwrites the ones with its
        // output in the same buffer.
        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::fill (input.getWritePointer (channel), 1.0f, chunk);

        // The buffers are sized for the longer first chunk, so the views limit later calls to the
        // samples that are valid for this one.
        juce::AudioBuffer<float> inputView (input.getArrayOfWritePointers(), numChannels, 0, chunk);
        juce::AudioBuffer<float> detectorView (detector.getArrayOfWritePointers(), numChannels, 0, chunk);
        engine->processImpl (stream, false, numChannels, numChannels, inputView, detectorView, inputView, p);

        // The output covers source positions [p - latency, p - latency + chunk).
        const auto outStart = p - latency;
        // With a latency of 100 and blocks of 512 the first chunk of 612 covers [-100, 512) and
        // the next, at p = 612, covers [512, 1024), so the pieces join without a gap.
        const auto outEnd = outStart + chunk;

        // A segment may span several chunks and a chunk several segments. In that example a
        // segment [300, 900) gets samples 300 to 511 at offset 0 of its curve from the first chunk
        // and the rest at offset 212 from the second.
        for (std::size_t s = 0; s < parts.segments.size(); ++s)
        {
            const auto& segment = parts.segments[s];
            const auto lo = std::max<std::int64_t> (segment.start, outStart);
            const auto hi = std::min<std::int64_t> (segment.end, outEnd);
            if (lo >= hi)
                continue;

            for (int channel = 0; channel < numChannels; ++channel)
                gains[s].copyFrom (channel, static_cast<int> (lo - segment.start), input, channel,
                                   static_cast<int> (lo - outStart), static_cast<int> (hi - lo));
        }

        p += chunk;
    }

    return true;
}

//==================================================================================================
bool LoudnessAudioFile::performARAProcessing (LoudnessAudioFilePlaybackState& state, const Progress& progress,
                                              bool rangesFromMeasurements)
{
    // Gives the analysis a callable even when the caller passed no progress; an absent one then
    // never cancels.
    const Progress passOn = [&progress] (double fraction) { return progress == nullptr || progress (1.0 * fraction); };

    stopPlayback (state, false);
    state.pendingSeek = 0;
    prepareEngineForFile (state);

    setState (AUDIO_FILE_STATE_LOADING);
    engine->notifyAnalysisChanged();

    {
        // The lock covers only the reset and is released before performAnalysis runs.
        const std::lock_guard<LoudnessHistogramMutex> lock (engine->getHistogramMutex());
        auto& histograms = engine->getHistory().getAnalysisSet();
        histograms.setRecording (true, LoudnessTimelineEntry::normal);
        histograms.resetType (LOUDNESS_TYPE_AUTO, 1);
    }

    // The answer is kept rather than acted on at once: the levels, histograms and listeners below
    // are brought up to date after a failed or cancelled analysis too.
    const auto analysed = performAnalysis (state, passOn, rangesFromMeasurements);

    updateAllTypeLevels();
    engine->updateHistograms (true, false);
    engine->notifyAnalysisChanged();
    engine->markActivity (1, -1);
    return analysed;
}

bool LoudnessAudioFile::restoreAnalysis (LoudnessAudioFilePlaybackState& state, const juce::MemoryBlock& analysis)
{
    if (analysis.isEmpty() || engine == nullptr || ! holdsItsAudio (*this))
        return false;

    stopPlayback (state, false);
    // Leaves no seek pending, unlike the loading tasks above, which store position 0.
    state.pendingSeek = PluginAudioFilePlaybackState::noSeek;
    prepareEngineForFile (state);

    // A refused payload leaves the file's state unmarked, but by then playback has been stopped
    // and the engine prepared for the file. The file counts as loaded, and listeners are told,
    // only after the payload was accepted.
    if (! engine->withARAAnalysisPersistenceFeature().restoreState (analysis, sampleRate, lengthInSamples, numChannels))
        return false;

    markLoaded();
    engine->notifyAnalysisChanged();
    return true;
}
