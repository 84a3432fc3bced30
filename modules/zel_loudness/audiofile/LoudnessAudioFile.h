#pragma once

// One audio stream that the product analyses, plays, optimises and exports: the processor's
// default file (opened in the editor) or the audio of an ARA target. It keeps two copies of the
// audio: the source samples read from a file or an ARA reader, and the rendered (optimised,
// frozen) result that the long jobs write. Beside them it keeps the format of the attached
// reader, the files the user chose, the region parts of an ARA track and the view settings that
// loading changes and closing can give back.
//
// The file works with the engine it was made for and never owns it: loading configures the
// engine for the file's format and analyses the samples; closing resets the engine's meters.
// Playback goes through LoudnessAudioFilePlaybackState objects, one per processor or renderer
// that plays the file; most operations take the playback state they act for.
//
// Thread contract:
// - The source samples, the format, the file list and the parts: written by loading, closing and
//   the jobs (analysis, optimisation, export, the ARA tasks) on the message thread or a job's
//   thread, while the owner's render lock is held; the render paths, which run under that lock,
//   read them without one. Other threads read only the sample count the owner published
//   (PluginAudioFileData).
// - renderedSamples: replaced under renderedSamplesMutex (and the render lock), which the readers
//   on other threads hold (readSamples, isARARendered, getMemoryUsage, commitLoadedAudio,
//   startPlaybackAt). The audio thread never takes that mutex: it reads hasRenderedSamples, the
//   count every replacement updates under it.
// - The file's state (closed, loading, loaded, optimising, exporting): changed under its machine's
//   mutex, read from any thread without a lock. fadesEnabled is an atomic.
// - The view settings, the export's results and the dialogs' hooks: the message thread's, and
//   the job's while it runs.
// - On the audio thread (or an offline render's thread) run renderPlayback and renderStream, for
//   a playback state the caller renders (LoudnessAudioFilePlaybackState), and the lock-free
//   queries (hasRenderedSamples, the state).

#include "audiofile/LoudnessAudioFileParts.h"
#include "audiofile/PluginAudioFileData.h"
#include "audiofile/PluginAudioFileFilterState.h"
#include "audiofile/PluginAudioFileState.h"
#include "engine/LoudnessInterfaces.h"
#include "gui/PluginProgressWindow.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class Loudness;
class LoudnessAudioFilePlaybackState;
class LoudnessStreamContext;

class LoudnessAudioFile : public LoudnessInterfaces<false, false, false, false>,
                          public PluginAudioFileState,
                          public PluginAudioFileData,
                          public StateMachine<AudioFadeState>::StateMachineListener
{
public:
    using Parts = LoudnessAudioFileParts;

    // The display settings that loading changes and closing can restore.
    struct ViewSettings
    {
        bool histogramHold = false;
        bool showStats = false;
        bool liveMonitoring = false;
        int rasterType = 0;
    };

    // fadesEnabled: the processor's default file fades around play, stop and seek; the file of an
    // ARA target does not.
    LoudnessAudioFile (Loudness& engine, bool fadesEnabled);

    // Whether starting, seeking and stopping fade; a caller that compares rendered positions
    // turns the fades off, so that a seek lands at the next block.
    void setFadesEnabled (bool enabled) noexcept { fadesEnabled = enabled; }
    bool getFadesEnabled() const noexcept { return fadesEnabled; }

    // Closes the file without a playback state, giving the engine its saved view settings back.
    ~LoudnessAudioFile() override;

    LoudnessAudioFile (const LoudnessAudioFile&) = delete;
    LoudnessAudioFile& operator= (const LoudnessAudioFile&) = delete;

    //==============================================================================================
    // Loading (message thread, with the owner's render lock held)

    // Opens the first of paths (or, with replaceFileList and no paths, of the files chosen in a
    // file chooser) behind a progress window: reads it, analyses it and prepares state for it.
    // With replaceFileList the chosen paths become the file list; without it the list stays.
    // False when nothing was chosen, the file cannot be read, playback was abandoned for a device
    // reconfiguration, or reading or analysis failed or were cancelled.
    bool loadFiles (LoudnessAudioFilePlaybackState& state, const juce::StringArray& paths, bool replaceFileList);

    // Reads the whole reader into samples in engine blocks (padded with silence to a whole block),
    // then the region parts. progress gets the fraction read and cancels by answering false.
    bool readAudio (LoudnessAudioFilePlaybackState& state, juce::AudioFormatReader& reader, const Progress& progress);

    // Takes the reader's format and configures the engine and state for it; the state's stream end
    // becomes the file's length plus the engine latency. A file that only keeps its samples (no
    // analysis follows) prepares the engine at the file's rate without channels, so that it holds
    // none of the storage an analysis of the file's length needs.
    void attachReader (LoudnessAudioFilePlaybackState& state, juce::AudioFormatReader& reader, bool forAnalysis = true);

    // Prepares state for the file's own layout and the engine for the file's format (without
    // channels unless forAnalysis), the state as played (preparePlaybackStateAsPlayed).
    void configureForFile (LoudnessAudioFilePlaybackState& state, bool forAnalysis = true);

    // configureForFile unless the engine already runs the file's channels, layout and rate.
    void prepareEngineForFile (LoudnessAudioFilePlaybackState& state);

    // Nothing for a closed file. Otherwise resets state (when given), marks the file closed,
    // resets the engine's meters, tells the engine's listeners, restores the saved view settings
    // (when asked) and frees all audio.
    void close (LoudnessAudioFilePlaybackState* state, bool restoreViewSettings);

    // Frees all audio of an open file and marks it closed, telling nobody but the file's own
    // state listeners.
    void releaseAudio();

    // Frees the source samples and the regions' source audio; the rendered audio stays.
    void releaseSourceAudio();
    void releaseSourceIfRendered();

    // Whether the file holds an ARA render (a Freeze's result) in renderedSamples.
    bool isARARendered();
    // Whether renderedSamples holds samples, without a lock (for the audio thread).
    bool hasRenderedSamples() const noexcept { return renderedSampleCount.load() > 0; }

    // renderedSamples takes buffer's contents; buffer receives the old allocation and is left
    // empty. The regions' rendered audio goes.
    void swapSampleBuffer (juce::AudioBuffer<float>& buffer);

    // Takes over the rendered audio (and the regions' rendered audio and the compensation gain) of
    // a file that was loaded in a temporary engine; false, freeing what was taken and changing
    // nothing here, when it holds no samples or its length differs from this file's.
    bool commitLoadedAudio (LoudnessAudioFile& loaded);

    // Copies count rendered samples from sourceStart into every non-null destination channel below
    // both channel counts; false, copying nothing, when the range lies outside the rendered audio.
    bool readSamples (float* const* destination, int destinationChannels, int destinationStart, int sourceStart,
                      int count);

    // Copies count source samples from sourceStart into destination's first count samples; a mono
    // file also feeds destination channel 1, other channels are silenced. False, copying nothing,
    // outside the loaded samples.
    bool readIntoBuffer (juce::AudioBuffer<float>& destination, int sourceStart, int count) const;

    // Bytes held by the rendered audio, the regions' rendered audio included.
    std::int64_t getMemoryUsage();

    void saveViewSettings();
    void restoreViewSettings();

    bool hasCompensation() const;
    void copyCompensation (const LoudnessAudioFile& other);

    //==============================================================================================
    // Analysis and job services

    // Analyses samples with the engine; false when the analysis failed or was cancelled, after
    // which state is reset (for an open file) and the engine is left for the caller to move on.
    // With rangesFromMeasurements the ranges follow the measurements, otherwise the distribution
    // parameters.
    bool performAnalysis (LoudnessAudioFilePlaybackState& state, const Progress& progress, bool rangesFromMeasurements);

    // Asks a question in a modal dialog on the message thread (the calling job thread waits),
    // after showing status in progress. The answer is confirmAction's when the confirm button was
    // pressed, otherwise false. Buttons without text are left out. Hooks of progress that answer
    // questions answer it in place of the dialog; without a display it goes unanswered (false).
    bool showWarningDialog (PluginProgressWindow& progress, const juce::String& status, const juce::String& title,
                            const juce::String& message, const juce::String& confirmText,
                            const juce::String& declineText, const std::function<bool()>& confirmAction);

    // The stand-alone window's title: the name (shortened past 75 characters), or the product
    // name for an empty one. Nothing where the processor has no document window (the plug-in).
    void updateWindowTitle (LoudnessAudioFilePlaybackState& state, const juce::String& name);

    // The fraction shown on progress's bar; false once its thread is asked to stop.
    static Progress windowProgress (PluginProgressWindow& progress);

    //==============================================================================================
    // Playback (LoudnessAudioFilePlayback.cpp)

    void renderPlayback (LoudnessAudioFilePlaybackState& state, juce::AudioBuffer<float>& block, bool render);
    void renderStream (LoudnessAudioFilePlaybackState& state, const juce::AudioSourceChannelInfo& info);
    void seek (LoudnessAudioFilePlaybackState& state, int position, bool alignToBlock);
    void stopPlayback (LoudnessAudioFilePlaybackState& state, bool immediate);
    void startPlayback (LoudnessAudioFilePlaybackState& state);
    void startPlaybackAt (LoudnessAudioFilePlaybackState& state, int position, bool alignToBlock = true);
    void resetPlaybackState (LoudnessAudioFilePlaybackState& state);
    void resetPlaybackStateIfOpen (LoudnessAudioFilePlaybackState& state);
    int stopAndTakePendingSeek (LoudnessAudioFilePlaybackState& state, bool immediate);
    void fadeIn (LoudnessAudioFilePlaybackState& state);
    void fadeOut (LoudnessAudioFilePlaybackState& state);
    void setOwnerPlaying (LoudnessAudioFilePlaybackState& state, bool playing);
    void preparePlaybackState (LoudnessAudioFilePlaybackState& state,
                               const std::optional<juce::AudioChannelSet>& targetLayout);
    // preparePlaybackState, but a state prepared before keeps the output rate and block size it
    // plays at: the loads and the ARA tasks run on threads of their own, and the owner's are its
    // host thread's to write.
    void preparePlaybackStateAsPlayed (LoudnessAudioFilePlaybackState& state,
                                       const std::optional<juce::AudioChannelSet>& targetLayout);

    // Clears parts; fills them from a reader that can deliver its regions.
    bool readParts (juce::AudioFormatReader& reader);

    //==============================================================================================
    // The fade machines of the playback states report here; nothing follows from it.
    void stateMachineChanged (AudioFadeState oldState, AudioFadeState newState) override;

    //==============================================================================================
    ViewSettings savedViewSettings;
    std::atomic<bool> fadesEnabled;
    std::mutex renderedSamplesMutex;
    juce::AudioBuffer<float> renderedSamples;
    // renderedSamples' sample count, written with it under renderedSamplesMutex.
    std::atomic<int> renderedSampleCount { 0 };
    Parts parts;
    // What the last export to a file did: whether it wrote the file, and how many host restores
    // arrived while it ran. Those waited until it ended, so the file was rendered with the
    // settings it began with throughout, and were applied after it.
    struct ExportResult
    {
        bool written = false;
        int restoresDeferred = 0;
    };
    // Null in normal use; a self-test installs hooks here that replace the job windows.
    const PluginProgressWindow::Receiver* progressReceiver = nullptr;
    juce::StringArray exportedFiles;
    ExportResult lastExportResult;
    bool exportPending = false;

    // The "Reconfigure Device" answer of the playback warning: the stand-alone program opens its
    // audio device settings and answers true; without its device access (the plug-in) the answer
    // is false.
    std::function<bool()> showAudioSettingsDialog;

private:
    bool runLoadingTask (LoudnessAudioFilePlaybackState& state, PluginProgressWindow& progress, const juce::File& file,
                         bool rangesFromMeasurements);
    bool failUnreadable (LoudnessAudioFilePlaybackState& state, PluginProgressWindow& progress);
    void registerFormats();
    void freeAudio();

    //==============================================================================================
    // Optimisation and export (LoudnessAudioFileOptimization.cpp, LoudnessAudioFileExport.cpp)
public:
    // One render of the whole file; measuring is true for the pass that measures the loudness
    // compensation. Answers false when it did not complete.
    using RenderPass = std::function<bool (bool measuring)>;

    // Optimises behind a job window ("optimizing audio file ..."); false at once, without a
    // window, for a closed or loading file, and false when cancelled or refused.
    bool optimize (LoudnessAudioFilePlaybackState& state);

    // The optimisation job itself: the engine ranks the analysed blocks while the file is marked
    // optimising. Afterwards the file is loaded again and the engine optimised, or analysed when
    // the job was cancelled or failed. progress gets the fraction done and cancels with false.
    bool performOptimization (LoudnessAudioFilePlaybackState& state, const Progress& progress);

    // Runs pass once without compensation, or, with a compensation mode, once measuring (limiter
    // aside) and once more with the gain that moves the measured loudness to the target centre.
    // The measuring flag is cleared on every way out; a failed measuring pass ends it.
    bool renderCompensated (const RenderPass& pass);

    // Writes the optimised render as 32-bit float WAV at the file's rate and layout. Without a
    // path: a save dialog for one opened file, else the batch dialog and exportBatch. With a
    // path: that file, starting a new list of exported files when startNewList is set. The
    // target is written through a temporary file beside it, so a failed or cancelled export
    // leaves an existing target as it was. False when nothing was written.
    bool exportFile (LoudnessAudioFilePlaybackState& state, const juce::String& path, bool startNewList);

    // Every opened file, in order, into the export directory under the export pattern (the
    // first as it is, the others loaded and optimised first); names that would leave the export
    // directory are refused with a message. Any failure closes the file and ends the batch with
    // false; after a full batch the first file moves to the end of the list.
    bool exportBatch (LoudnessAudioFilePlaybackState& state);

    juce::StringArray getExportedFiles() const { return exportedFiles; }

    // What the last export to a file did (see ExportResult).
    ExportResult getLastExportResult() const noexcept { return lastExportResult; }
    bool isFileSaving() const noexcept { return getState() == AUDIO_FILE_STATE_EXPORTING; }

    //==============================================================================================
    // The ARA tasks (LoudnessAudioFileARA.cpp), run on an ARA target's loading or editor-task
    // thread, or on the message thread. Each answers false when it did not complete.

    using ARATask = std::function<bool (PluginProgressWindow&)>;

    // Runs task behind a job window titled title (the self-test hooks when set; off the message
    // thread no window is built). Whatever the result, state is prepared for the file again and
    // the engine gets back the channel layout it had before.
    bool runARATask (LoudnessAudioFilePlaybackState& state, const juce::String& title, const ARATask& task);

    // runARATask titled "loading audio source ...", with the engine loading and the view
    // settings saved first.
    bool runARALoadTask (LoudnessAudioFilePlaybackState& state, const ARATask& task);

    // Analyses the audio the file already holds; false at once when it holds none.
    bool loadARA (LoudnessAudioFilePlaybackState& state);

    // Closes the file, reads range of reader (clamped to the reader) in engine blocks, the
    // reader's region parts when it is read whole, and with analyse analyses it: reading shows
    // the first half of the bar, the analysis the second. Without analyse the samples are read
    // and the answer is false (nothing was analysed). False at once for no reader or an empty
    // range; a cancel or a failed read leaves the engine idle and samples with what was read.
    bool loadARA (LoudnessAudioFilePlaybackState& state, juce::AudioFormatReader* reader,
                  juce::Range<juce::int64> range, bool analyse);

    // Prepares state for the held audio without analysing it; always false.
    bool auditionARA (LoudnessAudioFilePlaybackState& state);

    // The freeze: performARARender behind a job window titled "freezing audio ...".
    bool renderARA (LoudnessAudioFilePlaybackState& state);

    // Renders the optimised audio once (compensated as the export is) at the file's own rate and
    // makes it renderedSamples; with region segments (and no sidechain) also every segment's gain
    // curve, from which the clips' rendered buffers are made. A cancel leaves renderedSamples and
    // the parts as they were.
    bool performARARender (LoudnessAudioFilePlaybackState& state, const Progress& progress);

    // The engine's output on stream for a constant input of 1.0 with the file's samples as the
    // detector: one gain curve per segment of the parts, numChannels × the segment's length.
    // False when cancelled.
    bool renderSegmentGains (LoudnessStreamContext& stream, std::vector<juce::AudioBuffer<float>>& gains,
                             const Progress& progress);

    // The analysis pass over the held samples, with the result tables recorded afresh; the answer
    // is performAnalysis's.
    bool performARAProcessing (LoudnessAudioFilePlaybackState& state, const Progress& progress,
                               bool rangesFromMeasurements);

    // Takes a stored analysis in place of an analysis pass: false unless the file holds its
    // samples and the payload was made for the file's rate, length and channel count. On success
    // the file is loaded and the engine's listeners hear analysisChanged.
    bool restoreAnalysis (LoudnessAudioFilePlaybackState& state, const juce::MemoryBlock& analysis);

private:
    // After an analysis: every type's levels of the analysis histograms from the analysed ranges.
    void updateAllTypeLevels();
    bool renderARAPass (LoudnessAudioFilePlaybackState& state, const Progress& progress, juce::AudioBuffer<float>& render,
                        juce::AudioBuffer<float>& block, int passIndex, int passes, double scale);

    struct ExportRender;

    bool runJob (const juce::String& title, const juce::String& status, const PluginProgressWindow::Receiver* receiver,
                 const std::function<bool (PluginProgressWindow&)>& task);
    bool exportTo (LoudnessAudioFilePlaybackState& state, const juce::String& path);
    bool runExportTask (LoudnessAudioFilePlaybackState& state, PluginProgressWindow& progress, const juce::String& path);
    bool renderExportPass (ExportRender& render, bool measuring);
    bool showExportDialog (LoudnessAudioFilePlaybackState& state);
    bool showJobError (PluginProgressWindow& progress, const juce::String& message);
    void reportExportError (const juce::String& message);
};
