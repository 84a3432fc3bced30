#include "audiofile/LoudnessAudioFile.h"

#include "audiofile/AudioFileTruncation.h"
#include "audiofile/LoudnessAudioFilePlaybackState.h"
#include "audiofile/LoudnessJobWindowLook.h"
#include "audiofile/LoudnessStreamEndNotices.h"
#include "dsp/PluginAudioLimits.h"
#include "dsp/PluginDecodedAudioFormat.h"
#include "dsp/PluginFlacAudioFormat.h"
#include "dsp/WavHeader.h"
#include "engine/Loudness.h"
#include "engine/LoudnessRangeSettings.h"
#include "engine/LoudnessTargetHistograms.h"
#include "engine/LoudnessTimelineEntry.h"
#include "params/PluginParameterIndex.h"
#include "util/PluginAudioDeviceAccess.h"
#include "util/PluginCaptureMode.h"
#include "util/PluginProductName.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>

namespace
{
constexpr const char* unreadableStatus = "Error: Failed to read file (unsupported file type?)";

// rasterType 5: "Combined: loudness", the view an analysed file opens in.
constexpr int analysedRasterType = 5;

// Window titles of 76 characters or more are cut to 72 and marked.
constexpr int longestTitle = 75;
constexpr int shortenedTitle = 72;

// While an unreadable file's error is shown, how often the job looks whether the user closed it.
constexpr int errorPollMs = 10;

constexpr int minimumBlockSize = 32;

static_assert (WavHeader::maxChannels == PluginAudioLimits::maxChannels, "every reader holds files to the engine's channels");

// The samples are read one engine block (a few dozen frames) at a time; straight from the file
// every step would be a system call of its own.
constexpr int readBufferBytes = 1 << 20;

// Null for a file that is not a regular file, a WAV file whose header the framework's reader
// would choke on or whose sample format is not read, more channels than the engine measures and
// a sample rate it does not measure at.
juce::AudioFormatReader* openBufferedReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    const auto header = WavHeader::read (file);

    if (header.verdict != WavHeader::Verdict::readable && header.verdict != WavHeader::Verdict::other)
        return nullptr;

    auto stream = file.createInputStream();

    if (stream == nullptr)
        return nullptr;

    auto reader = header.createReader (formats, std::make_unique<juce::BufferedInputStream> (stream.release(), readBufferBytes, true));

    if (reader == nullptr || reader->numChannels > static_cast<unsigned int> (WavHeader::maxChannels)
        || ! PluginAudioLimits::isSupportedSampleRate (reader->sampleRate))
        return nullptr;

    return reader.release();
}

// Why a file would not play: no audio device at all, or an output none of whose channel types the
// file has.
enum class Playback
{
    possible,
    layoutMismatch,
    noDevice,
};
} // namespace

LoudnessAudioFile::LoudnessAudioFile (Loudness& engineToUse, bool fades) : fadesEnabled (fades)
{
    Pointers pointers;
    pointers.engine = &engineToUse;
    pointers.lookAndFeelManager = &engineToUse.getLookAndFeelManager();
    storeInterfaces (pointers);

    // The stand-alone program's device settings; elsewhere there are none, and the answer is false.
    showAudioSettingsDialog = [] { return PluginAudioDeviceAccess::showSettings(); };
}

LoudnessAudioFile::~LoudnessAudioFile()
{
    close (nullptr, true);
}

//==================================================================================================
// Loading

void LoudnessAudioFile::registerFormats()
{
    formatManager.clearFormats();
    PluginFlacAudioFormat::registerBasicFormats (formatManager);
}

LoudnessAudioFile::Progress LoudnessAudioFile::windowProgress (PluginProgressWindow& progress)
{
    return [&progress] (double fraction)
    {
        if (progress.threadShouldExit())
            return false;

        progress.setProgress (fraction);
        return true;
    };
}

bool LoudnessAudioFile::loadFiles (LoudnessAudioFilePlaybackState& state, const juce::StringArray& paths,
                                   bool replaceFileList)
{
    close (&state, true);

    // The layout the output plays in; the engine follows the file while it loads and returns to
    // this one at the end.
    const auto outputLayout = engine->getChannelSet();

    PluginProgressWindow progress ("loading audio source ...", progressReceiver);
    styleWithKeyOne (lookAndFeelManager, progress.getWindowComponent());

    engine->beginLoading();
    engine->notifyAnalysisChanged();
    saveViewSettings();

    if (formatManager.getNumKnownFormats() == 0)
        registerFormats();

    juce::File file;

    if (replaceFileList)
    {
        std::vector<juce::File> chosen;

        if (! paths.isEmpty())
        {
            for (const auto& path : paths)
                chosen.emplace_back (path);
        }
        else
        {
            juce::FileChooser chooser ("Select an audio file", juce::File(), formatManager.getWildcardForAllFormats(),
                                       true, false);

            if (! chooser.browseForMultipleFilesToOpen())
            {
                close (&state, true);
                engine->setIdle();
                engine->notifyAnalysisChanged();
                return false;
            }

            for (const auto& result : chooser.getResults())
                chosen.push_back (result);
        }

        files = std::move (chosen);
        file = files.front();
    }
    else if (! paths.isEmpty())
    {
        file = juce::File (paths[0]);
    }

    updateWindowTitle (state, file.getFileName());

    // Whether the file can play is asked before the job's window comes up: a dialog raised from the
    // job while the window's modal loop runs takes no clicks. A file that cannot be read is the
    // job's to report.
    const auto playback = [&]
    {
        const std::unique_ptr<juce::AudioFormatReader> probe (
            Loudness::isSelfTestRun() || file == juce::File() ? nullptr : openBufferedReader (formatManager, file));

        if (probe == nullptr)
            return Playback::possible;
        if (! PluginAudioDeviceAccess::hasOpenDevice())
            return Playback::noDevice;
        return isLayoutCompatible (probe->getChannelLayout(), outputLayout) ? Playback::possible : Playback::layoutMismatch;
    }();

    const auto reconfigure = [this] { return showAudioSettingsDialog != nullptr && showAudioSettingsDialog(); };
    bool abandoned = false;

    // Without a device nothing plays, whatever the file's channels: that is the reason given.
    if (playback == Playback::noDevice)
        abandoned = showWarningDialog (progress, "Warning: No audio device for preview", "No audio device",
                                       "Playback is disabled because no audio device is available. You can still "
                                       "export, or set up an audio device.",
                                       "Reconfigure Device", "Continue Without Playback", reconfigure);
    else if (playback == Playback::layoutMismatch)
        abandoned = showWarningDialog (
            progress, "Warning: No compatible playback channels for preview", "Channel type mismatch",
            "Playback is disabled due to channel type mismatch. You can still export, or reconfigure your device to "
            "the file's channel configuration.",
            "Reconfigure Device", "Continue Without Playback", reconfigure);

    const auto result =
        ! abandoned && progress.setTask ([&] { return runLoadingTask (state, progress, file, replaceFileList); });

    preparePlaybackState (state, outputLayout);
    engine->setChannelSet (outputLayout);

    if (! result)
    {
        engine->setIdle();
        engine->notifyAnalysisChanged();
        updateWindowTitle (state, {});
    }
    else
    {
        // The file may also play in the host's offline render, without a start here.
        LoudnessStreamEndNotices::watch();
    }

    return result;
}

bool LoudnessAudioFile::runLoadingTask (LoudnessAudioFilePlaybackState& state, PluginProgressWindow& progress,
                                        const juce::File& file, bool rangesFromMeasurements)
{
    stopPlayback (state, false);
    state.pendingSeek = 0;

    {
        const std::lock_guard<LoudnessHistogramMutex> lock (engine->getHistogramMutex());
        auto& histograms = engine->getHistory().getAnalysisSet();
        histograms.setRecording (true, LoudnessTimelineEntry::normal);
        histograms.resetType (LOUDNESS_TYPE_AUTO, 1);
    }

    setState (AUDIO_FILE_STATE_LOADING);
    engine->notifyAnalysisChanged();

    const std::unique_ptr<juce::AudioFormatReader> reader (file == juce::File() ? nullptr : openBufferedReader (formatManager, file));

    if (reader == nullptr || ! hasLoadableLength (*reader) || AudioFileTruncation::isTruncated (file, *reader))
        return failUnreadable (state, progress);

    attachReader (state, *reader);

    progress.setStatusMessage ("reading audio samples ...");
    auto loaded = readAudio (state, *reader, windowProgress (progress));

    // A reader that gives up before the declared end (a cut-off compressed file) is a file that
    // cannot be read, not a cancelled load: the user is told so.
    if (! loaded && ! progress.threadShouldExit())
        return failUnreadable (state, progress);

    if (loaded)
    {
        progress.setStatusMessage ("analyzing loudness ...");
        loaded = performAnalysis (state, windowProgress (progress), rangesFromMeasurements);
    }

    engine->updateHistograms (true, false);
    engine->notifyAnalysisChanged();
    engine->markActivity (1, -1);
    updateAllTypeLevels();

    return loaded;
}

void LoudnessAudioFile::updateAllTypeLevels()
{
    LoudnessTargetHistograms::Settings settings;
    settings.ranges = LoudnessRangeSettings::read (*engine, engine->getSrcChannelCount(), false);
    settings.lowLevelType = engine->getInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3);
    settings.reference = &engine->getReference();

    // Built from the range rows, which the message thread's reactions write meanwhile.
    const std::lock_guard<LoudnessHistogramMutex> lock (engine->getHistogramMutex());
    const std::lock_guard<std::mutex> rowsLock (engine->getRangeRowsMutex());
    LoudnessTargetHistograms (engine->getHistory().getAnalysisSet(), *engine, engine->getDistribution(), settings)
        .updateAllTypeLevels();
}

bool LoudnessAudioFile::failUnreadable (LoudnessAudioFilePlaybackState& state, PluginProgressWindow& progress)
{
    numChannels = 0;
    sampleRate = 0.0;
    progress.setStatusMessage (unreadableStatus);

    // The error stays on screen until the user closes the window. Without a window (or hooks that
    // stand in for one) nobody could close it, so nothing is waited for.
    if (progress.getWindowComponent() != nullptr || progressReceiver != nullptr)
        while (! progress.threadShouldExit())
            juce::Thread::sleep (errorPollMs);

    engine->setIdle();
    close (&state, true);
    engine->updateHistograms (true, false);
    engine->notifyAnalysisChanged();
    engine->markActivity (1, -1);
    return false;
}

bool LoudnessAudioFile::readAudio (LoudnessAudioFilePlaybackState&, juce::AudioFormatReader& reader,
                                   const Progress& progress)
{
    juce::AudioBuffer<float> none;
    swapSampleBuffer (none);

    const auto blockSize = std::max (minimumBlockSize, engine->getBlockSizeSamples());

    if (PluginAudioFileData::readSamples (reader, blockSize, 0, progress) && readParts (reader))
        return true;

    engine->setIdle();
    engine->notifyAnalysisChanged();
    return false;
}

void LoudnessAudioFile::attachReader (LoudnessAudioFilePlaybackState& state, juce::AudioFormatReader& reader,
                                      bool forAnalysis)
{
    PluginAudioFileData::attachReader (reader, -1);
    configureForFile (state, forAnalysis);
    state.updateStreamEnd (engine->getLatencySamples());
}

void LoudnessAudioFile::configureForFile (LoudnessAudioFilePlaybackState& state, bool forAnalysis)
{
    preparePlaybackStateAsPlayed (state, channelLayout);
    engine->setChannelSet (channelLayout);

    const auto blockSize = std::max (minimumBlockSize, engine->getBlockSizeSamples());
    const auto engineChannels = forAnalysis ? numChannels : 0;
    engine->setSampleRate (blockSize, engineChannels, engineChannels, sampleRate);
    engine->prepareToPlay (engineChannels, engineChannels, true, sampleRate);
}

void LoudnessAudioFile::prepareEngineForFile (LoudnessAudioFilePlaybackState& state)
{
    if (engine->getSrcChannelCount() == 0 && numChannels > 0)
        engine->prepareToPlay (numChannels, numChannels, true, sampleRate);

    if (engine->getSrcChannelCount() == numChannels && engine->getChannelSet() == channelLayout
        && engine->getSampleRate() == static_cast<float> (sampleRate))
        return;

    configureForFile (state);
}

//==================================================================================================
// Closing and the audio buffers

void LoudnessAudioFile::close (LoudnessAudioFilePlaybackState* state, bool restore)
{
    if (! isOpen())
        return;

    if (state != nullptr)
        resetPlaybackState (*state);

    setState (AUDIO_FILE_STATE_CLOSED);
    LoudnessStreamEndNotices::forget (*engine);
    engine->resetMeters();
    engine->notifyAnalysisChanged();

    if (restore)
        restoreViewSettings();

    freeAudio();
}

void LoudnessAudioFile::freeAudio()
{
    samples = juce::AudioBuffer<float>();
    publishSampleCount();
    parts.clear();

    juce::AudioBuffer<float> none;
    swapSampleBuffer (none);
}

void LoudnessAudioFile::releaseAudio()
{
    if (! isOpen())
        return;

    setState (AUDIO_FILE_STATE_CLOSED);
    LoudnessStreamEndNotices::forget (*engine);
    freeAudio();
}

void LoudnessAudioFile::releaseSourceAudio()
{
    samples = juce::AudioBuffer<float>();
    publishSampleCount();
    parts.releaseBuffers (false);
}

void LoudnessAudioFile::releaseSourceIfRendered()
{
    if (isARARendered())
        releaseSourceAudio();
}

bool LoudnessAudioFile::isARARendered()
{
    const std::lock_guard<std::mutex> lock (renderedSamplesMutex);
    return renderedSamples.getNumChannels() > 0 && renderedSamples.getNumSamples() > 0;
}

void LoudnessAudioFile::swapSampleBuffer (juce::AudioBuffer<float>& buffer)
{
    {
        const std::lock_guard<std::mutex> lock (renderedSamplesMutex);
        std::swap (renderedSamples, buffer);
        renderedSampleCount.store (renderedSamples.getNumSamples());
    }

    // The caller frees the old audio, outside the lock; the buffer itself is left empty.
    buffer.setSize (0, 0, false, false, true);
    parts.releaseBuffers (true);
}

bool LoudnessAudioFile::commitLoadedAudio (LoudnessAudioFile& loaded)
{
    juce::AudioBuffer<float> taken;

    {
        const std::lock_guard<std::mutex> lock (loaded.renderedSamplesMutex);
        std::swap (taken, loaded.renderedSamples);
        loaded.renderedSampleCount.store (0);
    }

    if (taken.getNumChannels() == 0 || taken.getNumSamples() == 0 || taken.getNumSamples() < lengthInSamples
        || loaded.lengthInSamples != lengthInSamples)
        return false;

    swapSampleBuffer (taken);
    parts.takeRendered (loaded.parts);
    copyCompensation (loaded);
    return true;
}

bool LoudnessAudioFile::readSamples (float* const* destination, int destinationChannels, int destinationStart,
                                     int sourceStart, int count)
{
    const std::lock_guard<std::mutex> lock (renderedSamplesMutex);

    if (count <= 0 || sourceStart < 0 || sourceStart > renderedSamples.getNumSamples() - count)
        return false;

    const auto channels = std::min (renderedSamples.getNumChannels(), destinationChannels);

    for (int channel = 0; channel < channels; ++channel)
        if (destination[channel] != nullptr)
            std::memcpy (destination[channel] + destinationStart, renderedSamples.getReadPointer (channel, sourceStart),
                         static_cast<std::size_t> (count) * sizeof (float));

    return true;
}

bool LoudnessAudioFile::readIntoBuffer (juce::AudioBuffer<float>& destination, int sourceStart, int count) const
{
    if (engine == nullptr || numChannels <= 0 || lengthInSamples <= 0 || sampleRate <= 0.0
        || samples.getNumSamples() < lengthInSamples || count <= 0 || sourceStart < 0
        || destination.getNumSamples() < count || sourceStart > lengthInSamples - count)
        return false;

    const auto sourceChannels = samples.getNumChannels();

    for (int channel = 0; channel < destination.getNumChannels(); ++channel)
    {
        const auto source = channel < sourceChannels ? channel : (sourceChannels == 1 && channel == 1 ? 0 : -1);

        if (source < 0)
            destination.clear (channel, 0, count);
        else
            destination.copyFrom (channel, 0, samples, source, sourceStart, count);
    }

    return true;
}

std::int64_t LoudnessAudioFile::getMemoryUsage()
{
    const std::lock_guard<std::mutex> lock (renderedSamplesMutex);
    const auto rendered = static_cast<std::int64_t> (renderedSamples.getNumChannels())
                          * renderedSamples.getNumSamples() * static_cast<std::int64_t> (sizeof (float));
    return rendered + parts.getMemoryUsage (true);
}

//==================================================================================================
// View settings and compensation

void LoudnessAudioFile::saveViewSettings()
{
    savedViewSettings.histogramHold = engine->getBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD);
    savedViewSettings.showStats = engine->getBool (PLUGIN_PARAM_BOOL_SHOW_STATS);
    savedViewSettings.liveMonitoring = engine->getBool (PLUGIN_PARAM_BOOL_LIVE_MONITORING);
    savedViewSettings.rasterType = engine->getInt (PLUGIN_PARAM_INT_RASTER_TYPE);
}

void LoudnessAudioFile::restoreViewSettings()
{
    engine->setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_STATS, savedViewSettings.showStats, false);
    engine->setBoolChecked (PLUGIN_PARAM_BOOL_LIVE_MONITORING, savedViewSettings.liveMonitoring, false);
    engine->setBoolChecked (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, savedViewSettings.histogramHold, false);
    engine->setIntChecked (PLUGIN_PARAM_INT_RASTER_TYPE, savedViewSettings.rasterType, false);
}

bool LoudnessAudioFile::hasCompensation() const
{
    return engine->getInt (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE) != 0;
}

void LoudnessAudioFile::copyCompensation (const LoudnessAudioFile& other)
{
    engine->withOptimizerCompensationFeature().setGainDeltaDb (
        other.engine->withOptimizerCompensationFeature().getGainDeltaDb());
}

//==================================================================================================
// Analysis and job services

bool LoudnessAudioFile::performAnalysis (LoudnessAudioFilePlaybackState& state, const Progress& progress,
                                         bool rangesFromMeasurements)
{
    engine->updateHistograms (true, true);
    engine->setBoolChecked (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, true, false);
    engine->setIntChecked (PLUGIN_PARAM_INT_RASTER_TYPE, analysedRasterType, false);

    engine->beginAnalysis();
    engine->notifyAnalysisChanged();

    std::function<bool (float)> fractionDone;

    if (progress)
        fractionDone = [&progress] (float fraction) { return progress (fraction); };

    if (! engine->fastAnalyze (samples, fractionDone))
    {
        // A cancelled or failed analysis is not an analysed engine: the state is left for the
        // caller to move on (a load makes it idle).
        if (isOpen())
            resetPlaybackState (state);

        return false;
    }

    engine->endAnalysis();

    if (engine->isAnalyzed())
        engine->updateSourceRanges (LOUDNESS_TYPE_AUTO, -1, -std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity());

    if (rangesFromMeasurements)
        engine->updateRangesFromMeasurements (LOUDNESS_TYPE_AUTO, -1);
    else
        engine->applyDistributionParameters();

    engine->applyDistributionSettings();
    engine->setIntChecked (PLUGIN_PARAM_INT_RASTER_TYPE, analysedRasterType, false);
    setState (AUDIO_FILE_STATE_LOADED);
    return true;
}

bool LoudnessAudioFile::showWarningDialog (PluginProgressWindow& progress, const juce::String& status,
                                           const juce::String& title, const juce::String& message,
                                           const juce::String& confirmText, const juce::String& declineText,
                                           const std::function<bool()>& confirmAction)
{
    struct Question
    {
        PluginProgressWindow& progress;
        const juce::String& status;
        const juce::String& title;
        const juce::String& message;
        const juce::String& confirmText;
        const juce::String& declineText;
        const std::function<bool()>& confirmAction;
        LoudnessAudioFile& file;
        bool answer = false;

        static void* ask (void* data)
        {
            auto& question = *static_cast<Question*> (data);
            question.progress.setStatusMessage (question.status);

            // Without a display no dialog can be built: the question stays unanswered (declined).
            if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
                return nullptr;

            juce::AlertWindow window (question.title, question.message, juce::MessageBoxIconType::QuestionIcon);

            if (question.confirmText.isNotEmpty())
                window.addButton (question.confirmText, 1);
            if (question.declineText.isNotEmpty())
                window.addButton (question.declineText, 0);

            styleWithKeyOne (question.file.lookAndFeelManager, &window);

            if (window.runModalLoop() != 0)
                question.answer = question.confirmAction != nullptr && question.confirmAction();

            return nullptr;
        }
    };

    // Hooks that stand in for the windows answer in place of the dialog.
    if (const auto* hooks = progress.getReceiver(); hooks != nullptr && hooks->answerQuestion != nullptr)
    {
        progress.setStatusMessage (status);
        const auto confirmed = confirmText.isNotEmpty() && hooks->answerQuestion (title, message);
        return confirmed && confirmAction != nullptr && confirmAction();
    }

    // A capture run has nobody to answer a dialog: the question is declined (for the layout
    // warning: "Continue Without Playback") and its text goes to the standard error stream.
    if (PluginCaptureMode::isCaptureMode())
    {
        std::cerr << title << ": " << message << "\n" << std::flush;
        return false;
    }

    Question question { progress, status, title, message, confirmText, declineText, confirmAction, *this };

    // Runs at once on the message thread; a job's thread waits until the dialog is answered.
    juce::MessageManager::getInstance()->callFunctionOnMessageThread (&Question::ask, &question);
    return question.answer;
}

void LoudnessAudioFile::updateWindowTitle (LoudnessAudioFilePlaybackState& state, const juce::String& name)
{
    auto title = name.isEmpty() ? juce::String (pluginProductName) : name;

    if (title.length() > longestTitle)
        title = title.substring (0, shortenedTitle) + "...";

    for (juce::Component* component = state.getOwner().getActiveEditor(); component != nullptr;
         component = component->getParentComponent())
    {
        if (auto* window = dynamic_cast<juce::DocumentWindow*> (component))
        {
            window->setName (title);
            return;
        }
    }
}

void LoudnessAudioFile::stateMachineChanged (AudioFadeState, AudioFadeState)
{
}
