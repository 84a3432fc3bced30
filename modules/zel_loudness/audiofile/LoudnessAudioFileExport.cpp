// The export of LoudnessAudioFile: the optimised render of the loaded file, a run of whole engine
// blocks per call through the processor's block entry at the file's own rate, in one or two
// passes (the second with the loudness compensation), into memory, written as 32-bit float WAV
// on a thread of its own behind the last pass. One file from a save dialog or a given path, or
// every opened file in a batch named by a pattern.
//
// The file is written through a temporary file beside the target that replaces the target only
// once every sample is written, so an export that fails or is cancelled leaves whatever stood at
// the target before. The export takes the processor's render lock for its preparation and for
// each render call, waiting for it while something else holds it, so a busy lock can never turn
// into a silent file reported as written. Between calls, while it writes and while it shows an
// error, the lock is free: a host that saves its project meanwhile (on the message thread, which
// also has to handle the user's Cancel) waits one call (a few milliseconds) at most.

#include "audiofile/LoudnessAudioFile.h"

#include "audiofile/LoudnessAudioFileExportDialog.h"
#include "audiofile/LoudnessAudioFilePlaybackState.h"
#include "audiofile/LoudnessExportRenderer.h"
#include "audiofile/LoudnessExportTarget.h"
#include "audiofile/LoudnessExportWriter.h"
#include "audiofile/LoudnessJobWindowLook.h"
#include "engine/Loudness.h"
#include "engine/LoudnessGlobals.h"
#include "engine/LoudnessTimelineEntry.h"
#include "gui/PluginChooserHook.h"
#include "params/PluginParameterIndex.h"
#include "util/PluginPrefault.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace
{
constexpr const char* exportTitle = "saving audio file ...";
constexpr int streamBufferBytes = 16384;
constexpr int floatBits = 32;

// About this many samples per render call at 48 kHz, twice as many from 88.2 kHz on and four
// times from 176.4 kHz: a call then covers about as much of the recording at every rate. The
// engine measures and processes in its own blocks whatever the call's length, so the output is
// the same; what a longer call saves is the work done once per call (the block entry, the
// playback state, the engine's locks and settings), which at 1 ms blocks cost more than a tenth
// of the render, and the wait at its end for the history writer to catch up: the writer applies
// the history's queued events in batches of about a millisecond, and a call that ends during
// one waits for it (a fifth of the render with 16384 samples, at every rate from 48 to
// 192 kHz). At 192 kHz the four times took about a twentieth off the render again (5 minutes on
// 8 cores, medians of 18 runs by turns on a busy machine: 3.01 to 2.85 s). Each call holds the
// engine's mutexes, which the editor's views wait for: 3 to 4 ms at 48 kHz, and as long at the
// higher rates, since the engine's blocks last as long there and a sample costs less in
// proportion (at 192 kHz about a quarter of one at 48 kHz).
constexpr int renderCallSamples = 32768;
constexpr double renderCallRate = 48000.0;

int renderCallLength (double rate, int blockSize)
{
    const auto multiple = rate >= 3.0 * renderCallRate ? 4 : rate >= 1.5 * renderCallRate ? 2 : 1;
    return blockSize * std::max (1, multiple * renderCallSamples / blockSize);
}

// While an error is shown, and while the render lock is busy, how often the job looks whether
// the user cancelled.
constexpr int pollMs = 10;

juce::String firstLine (const juce::String& text)
{
    return text.upToFirstOccurrenceOf ("\n", false, false);
}

// The block entry only try-locks the render lock and renders silence while it is busy; an export
// is offline, so it waits for the lock instead (until cancelled). While it waits the window says
// so, and afterwards it shows status again.
bool waitForRenderLock (std::unique_lock<std::recursive_mutex>& lock, PluginProgressWindow& progress,
                        const char* status)
{
    if (lock.try_lock())
        return true;

    progress.setStatusMessage ("waiting for the audio engine ...");

    while (! lock.try_lock())
    {
        if (progress.threadShouldExit())
            return false;

        juce::Thread::sleep (pollMs);
    }

    if (status != nullptr)
        progress.setStatusMessage (status);

    return true;
}
} // namespace

// What the passes of one export share.
struct LoudnessAudioFile::ExportRender
{
    LoudnessAudioFilePlaybackState& state;
    LoudnessExportRenderer& processor;
    PluginProgressWindow& progress;
    juce::AudioBuffer<float>& output;
    juce::AudioBuffer<float> block; // what the measuring pass renders, one call long
    int callSize = 0;               // whole engine blocks
    int total = 0;
    int passes = 0;
    int completedPasses = 0;
    LoudnessExportWriter* fileWriter = nullptr; // takes the last pass's samples as they are final
};

//==================================================================================================
bool LoudnessAudioFile::exportFile (LoudnessAudioFilePlaybackState& state, const juce::String& path,
                                    bool startNewList)
{
    if (path.isEmpty())
    {
        if (files.size() != 1)
            return showExportDialog (state) && exportBatch (state);

        PluginChooserHook::Request request;
        request.kind = PluginChooserHook::Request::Kind::saveFile;
        request.title = "Select an audio file";
        request.patterns = "*.wav";
        request.warnAboutOverwriting = true;
        const auto chosen = PluginChooserHook::chooseFiles (request);

        if (chosen.isEmpty())
            return false;

        exportedFiles.clear();
        return exportTo (state, chosen.getFirst().getFullPathName());
    }

    if (startNewList)
        exportedFiles.clear();
    else
        exportedFiles.removeString (path);

    return exportTo (state, path);
}

bool LoudnessAudioFile::exportBatch (LoudnessAudioFilePlaybackState& state)
{
    exportedFiles.clear();
    const auto directory = LoudnessGlobals::getExportDirectory();
    const auto pattern = LoudnessGlobals::getExportPattern();

    // Loading the next input leaves the list alone, but it is walked from a copy all the same.
    const auto inputs = files;

    for (std::size_t i = 0; i < inputs.size(); ++i)
    {
        juce::File target;
        const auto named = LoudnessExportTarget::resolve (directory, pattern, inputs[i].getFileNameWithoutExtension(),
                                                          target);

        if (named.failed())
        {
            reportExportError (named.getErrorMessage());
            close (&state, true);
            return false;
        }

        target.getParentDirectory().createDirectory();

        if (i > 0)
        {
            // As when the processor opens a file: the block entry plays silence meanwhile.
            std::unique_lock<std::recursive_mutex> renderLock;

            if (auto* processor = dynamic_cast<LoudnessExportRenderer*> (&state.getOwner()))
                renderLock = std::unique_lock<std::recursive_mutex> (processor->getRenderMutex());

            const bool loaded = loadFiles (state, juce::StringArray (inputs[i].getFullPathName()), false);
            renderLock = {};

            if (! loaded || ! optimize (state))
            {
                close (&state, true);
                return false;
            }
        }

        if (! exportFile (state, target.getFullPathName(), false))
        {
            close (&state, true);
            return false;
        }
    }

    if (inputs.empty())
        return false;

    std::rotate (files.begin(), files.begin() + 1, files.end());
    return true;
}

bool LoudnessAudioFile::showExportDialog (LoudnessAudioFilePlaybackState& state)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Batch Export";
    options.content.setOwned (new LoudnessAudioFileExportDialog());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;

    for (juce::Component* component = state.getOwner().getActiveEditor(); component != nullptr;
         component = component->getParentComponent())
    {
        if (dynamic_cast<juce::DocumentWindow*> (component) != nullptr)
        {
            options.componentToCentreAround = component;
            break;
        }
    }

    styleWithKeyOne (lookAndFeelManager, options.content.get());
    options.dialogBackgroundColour = lookAndFeelManager != nullptr
                                         ? lookAndFeelManager->baseColourFor (1)
                                         : options.content->getLookAndFeel().findColour (
                                             juce::ResizableWindow::backgroundColourId);

    // The window deletes itself when its modal run ends.
    return PluginChooserHook::runModal (*options.launchAsync()) == 1;
}

//==================================================================================================
bool LoudnessAudioFile::showJobError (PluginProgressWindow& progress, const juce::String& message)
{
    progress.setStatusMessage ("Error: " + message);

    // The error stays on screen until the user closes the window; without one (or hooks that
    // stand in for one) nobody could, so nothing is waited for.
    if (progress.getWindowComponent() != nullptr || progressReceiver != nullptr)
        while (! progress.threadShouldExit())
            juce::Thread::sleep (pollMs);

    return false;
}

void LoudnessAudioFile::reportExportError (const juce::String& message)
{
    runJob (exportTitle, message, progressReceiver,
            [this, &message] (PluginProgressWindow& progress) { return showJobError (progress, message); });
}

bool LoudnessAudioFile::exportTo (LoudnessAudioFilePlaybackState& state, const juce::String& path)
{
    PluginProgressWindow progress (exportTitle, progressReceiver);
    styleWithKeyOne (lookAndFeelManager, progress.getWindowComponent());

    auto& owner = state.getOwner();

    // From here until the export has given everything back, a host restore waits for it; it is
    // the last thing to end, after the engine's layout and the playback state are put back.
    struct RestoresWait
    {
        LoudnessExportRenderer* renderer;
        ExportResult& result;

        explicit RestoresWait (LoudnessExportRenderer* rendererToUse, ExportResult& resultToSet)
            : renderer (rendererToUse), result (resultToSet)
        {
            result = {};
            if (renderer != nullptr)
                renderer->beginExport();
        }

        ~RestoresWait()
        {
            if (renderer != nullptr)
                result.restoresDeferred = renderer->endExport();
        }
    } const restoresWait { dynamic_cast<LoudnessExportRenderer*> (&owner), lastExportResult };

    const bool wasSuspended = owner.isSuspended();
    owner.suspendProcessing (true);

    const auto engineLayout = engine->getChannelSet();

    // The playback state, the engine's layout and the suspension are given back on every way out,
    // an exception included.
    struct RestoreOnExit
    {
        LoudnessAudioFile& file;
        LoudnessAudioFilePlaybackState& state;
        const std::optional<juce::AudioChannelSet>& layout;
        bool suspended;

        ~RestoreOnExit()
        {
            file.preparePlaybackState (state, layout);
            file.engine->setChannelSet (layout);
            state.getOwner().suspendProcessing (suspended);
        }
    } const restoreOnExit { *this, state, engineLayout, wasSuspended };

    const auto result = progress.setTask ([&] { return runExportTask (state, progress, path); });
    lastExportResult.written = result;

    if (result)
        exportedFiles.addIfNotAlreadyThere (path);

    return result;
}

bool LoudnessAudioFile::runExportTask (LoudnessAudioFilePlaybackState& state, PluginProgressWindow& progress,
                                       const juce::String& path)
{
    auto& compensation = engine->withOptimizerCompensationFeature();

    engine->setNativeRateRender (true);
    engine->setExportRender (true);
    stopPlayback (state, true);
    state.pendingSeek = 0;
    state.setState (AUDIO_FADE_STATE_NONE);

    // The passes' history writes are made on this thread beside the render.
    LoudnessBlockHistoryWriter historyWriter;
    // The applying pass reads back the detector readings of the measuring pass, which measures
    // them beside the render.
    LoudnessDetectorReplay detectorReplay;
    LoudnessDetectorMetering detectorMetering;
    // Where six processors or more may be used, the history's flushes are applied in two halves.
    LoudnessHelperThread flushHelper (6);

    // Everything the export changes in the engine is put back on every way out.
    struct EndOnExit
    {
        LoudnessAudioFile& file;
        LoudnessAudioFilePlaybackState& state;
        float compensationDb;

        ~EndOnExit()
        {
            auto& engine = *file.engine;
            engine.setNativeRateRender (false);
            engine.setExportRender (false);
            engine.withOptimizerCompensationFeature().setGainDeltaDb (compensationDb);
            file.markLoaded();
            file.stopPlayback (state, false);
            state.pendingSeek = 0;
            engine.notifyAnalysisChanged();
            engine.markActivity (1, -1);

            const std::lock_guard<LoudnessHistogramMutex> lock (engine.getHistogramMutex());
            auto& history = engine.getHistory();
            history.flushAll (engine.nowMs() * engine.getSampleRate() / 1000.0);
            history.getAnalysisSet().setRecording (false, LoudnessTimelineEntry::output);
            history.setExportActive (false);
            history.setFlushHelper (nullptr);
            engine.setBlockHistoryWriter (nullptr);
            engine.setDetectorReplay (nullptr);
            engine.setDetectorMetering (nullptr);
        }
    } const endOnExit { *this, state, compensation.getGainDeltaDb() };

    // The output values of the loudness type are measured anew by the render.
    const auto type = static_cast<MeasurementType> (engine->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    {
        const std::lock_guard<LoudnessHistogramMutex> lock (engine->getHistogramMutex());
        auto& history = engine->getHistory();
        history.setExportActive (true);
        history.setFlushHelper (&flushHelper);
        engine->setBlockHistoryWriter (&historyWriter);
        engine->setDetectorReplay (&detectorReplay);
        engine->setDetectorMetering (&detectorMetering);
        history.getAnalysisSet().setRecording (true, LoudnessTimelineEntry::output);
        history.getAnalysisSet().resetType (type, LoudnessTimelineEntry::output);
    }
    {
        const std::lock_guard<std::shared_mutex> lock (engine->getTimelineMutex());
        engine->getTimeline().clearValue (type, LoudnessTimelineEntry::output);
    }

    setState (AUDIO_FILE_STATE_EXPORTING);
    engine->notifyAnalysisChanged();

    auto* processor = dynamic_cast<LoudnessExportRenderer*> (&state.getOwner());

    if (processor == nullptr || samples.getNumChannels() == 0)
        return showJobError (progress, "Failed to export file\n\nNo audio file is loaded for the processor.");

    const juce::File target (path);
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), streamBufferBytes);

    if (stream->failedToOpen())
        return showJobError (progress, "Failed to open file for writing\n\n"
                                           + firstLine (stream->getStatus().getErrorMessage()));

    // Declared after the temporary file, so that the writer has closed it before it is deleted.
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::WavAudioFormat wav;

    if (channelLayout.has_value())
    {
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, *channelLayout, floatBits, {}, 0));

        if (writer == nullptr)
            writer.reset (wav.createWriterFor (stream.get(), sampleRate,
                                               static_cast<unsigned int> (channelLayout->size()), floatBits, {}, 0));
    }

    if (writer == nullptr)
    {
        const auto error = firstLine (stream->getStatus().getErrorMessage());
        return showJobError (progress, "Failed to export file\n\n"
                                           + (error.isNotEmpty() ? error
                                                                 : juce::String ("Failed to create writer (unsupported "
                                                                                 "format/layout).")));
    }

    auto* output = stream.release();

    // Held while the playback state and the engine are prepared, so that nothing renders a
    // half-prepared state; each block takes it again.
    std::unique_lock<std::recursive_mutex> renderLock (processor->getRenderMutex(), std::defer_lock);

    if (! waitForRenderLock (renderLock, progress, nullptr))
        return false;

    const auto blockSize = std::max (1, engine->getBlockSizeSamples());
    const auto channels = static_cast<int> (writer->getNumChannels());
    const auto rate = writer->getSampleRate();
    const auto callSize = renderCallLength (rate, blockSize);

    preparePlaybackState (state, channelLayout);
    engine->setChannelSet (channelLayout);
    engine->setSampleRate (callSize, channels, channels, rate);
    engine->prepareToPlay (channels, channels, false, rate);

    // Room for a call and the lead-in the first call of a pass brings, so that no call grows it.
    state.engineScratch.setSize (channels, callSize + std::max (blockSize, engine->getLatencySamples()), false, false, true);
    renderLock.unlock();

    // Whole engine blocks, so that the render ends on a block boundary and renders no tail.
    const auto blocks = (static_cast<std::int64_t> (std::max (0, lengthInSamples)) + blockSize - 1) / blockSize;
    const auto total = static_cast<int> (blocks * blockSize);

    // Not cleared: every pass writes each of its blocks, and a pass that stops early writes
    // nothing to the file.
    juce::AudioBuffer<float> rendered (channels, total);

    ExportRender render { state, *processor, progress, rendered, juce::AudioBuffer<float> (channels, callSize),
                          callSize, total, hasCompensation() ? 3 : 2, 0 };

    // The measuring pass keeps nothing in the buffer, so its pages come in meanwhile on a thread
    // of their own, not one fault at a time in the pass that fills it.
    std::optional<PluginPrefault> prefault;

    if (hasCompensation())
    {
        const auto [data, bytes] = PluginPrefault::channelBlock (rendered);
        prefault.emplace (data, bytes);
    }

    // Ends its writing before the format writer and the buffer go, on every way out.
    LoudnessExportWriter fileWriter (*writer, rendered, total, output);
    render.fileWriter = &fileWriter;

    const auto rendersAll = renderCompensated ([this, &render, &prefault, &detectorReplay, blocks] (bool measuring)
    {
        if (! measuring && prefault.has_value())
            prefault->finish();

        engine->prepareExportPass (blocks, measuring);

        if (! measuring)
            detectorReplay.replay();

        const auto rendered = renderExportPass (render, measuring);
        detectorReplay.stop();
        return rendered;
    });

    prefault.reset();

    const auto writeFailed = [&]
    {
        fileWriter.abandon();
        writer.reset();
        return showJobError (progress, "Failed to write file\n\n" + path);
    };

    if (fileWriter.hasFailed())
        return writeFailed();

    if (! rendersAll)
        return false;

    // What the writer has not yet taken when the render ends.
    progress.setStatusMessage ("saving audio samples ...");
    progress.setProgress (static_cast<double> (render.completedPasses) / render.passes);

    for (;;)
    {
        if (progress.threadShouldExit())
            return false;

        if (fileWriter.isDone())
            break;

        fileWriter.waitForProgress (pollMs);

        if (! fileWriter.isDone())
            progress.setProgress ((static_cast<double> (fileWriter.getWrittenCount()) / total + render.completedPasses)
                                  / render.passes);
    }

    if (fileWriter.hasFailed())
        return writeFailed();

    // The writer completes its header; the stream then says whether everything reached the disk.
    const auto headerWritten = writer->flush();
    output->flush();
    const auto flushed = headerWritten && ! output->getStatus().failed();
    writer.reset();

    if (! flushed || ! temporary.overwriteTargetFileWithTemporary())
        return showJobError (progress, "Failed to write file\n\n" + path);

    return true;
}

bool LoudnessAudioFile::renderExportPass (ExportRender& render, bool measuring)
{
    auto& state = render.state;
    auto& progress = render.progress;
    const auto status = measuring ? "measuring export compensation ..." : "applying loudness optimization ...";

    engine->assignDefaultBlockSettings();
    engine->updateHistograms (true, false);
    stopPlayback (state, false);
    state.pendingSeek = 0;

    // Every pass starts as a jump, so that the engine stream is reset and primed with its lead-in
    // and the render lines up with the file from the first sample.
    state.lastPosition = PluginAudioFilePlaybackState::noSeek;

    progress.setStatusMessage (status);

    render.block.clear();

    for (int position = 0; position < render.total; position += render.callSize)
    {
        if (progress.threadShouldExit())
        {
            engine->setRenderingTail (false);
            return false;
        }

        progress.setProgress ((static_cast<double> (position) / render.total + render.completedPasses) / render.passes);

        // The render is the file rounded up to whole blocks: every block of a call starts before its end.
        engine->setRenderingTail (position >= lengthInSamples);

        // The applying pass renders in place; what the measuring pass renders is never written,
        // since the pass after it renders every block again.
        const auto count = std::min (render.callSize, render.total - position);
        auto& target = measuring ? render.block : render.output;
        juce::AudioBuffer<float> call (target.getArrayOfWritePointers(), target.getNumChannels(), measuring ? 0 : position,
                                       count);

        {
            std::unique_lock<std::recursive_mutex> renderLock (render.processor.getRenderMutex(), std::defer_lock);

            if (! waitForRenderLock (renderLock, progress, status))
            {
                engine->setRenderingTail (false);
                return false;
            }

            render.processor.processExportBlock (call);
        }

        // A failed write ends the pass: nothing after it reaches the file.
        if (! measuring && render.fileWriter != nullptr)
        {
            render.fileWriter->publish (position + count);

            if (render.fileWriter->hasFailed())
            {
                engine->setRenderingTail (false);
                return false;
            }
        }
    }

    engine->setRenderingTail (false);
    ++render.completedPasses;
    return true;
}
