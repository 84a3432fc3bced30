#include "capture/LoudnessCapture.h"

#include "dsp/LoudnessMeterSet.h"
#include "engine/LoudnessHistory.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "params/PluginHostKind.h"
#include "params/PluginParameterIndex.h"
#include "settings/LoudnessPresetStore.h"
#include "settings/LoudnessProgramLoader.h"
#include "standalone/PluginCaptureMode.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

namespace
{
constexpr float noValue = -std::numeric_limits<float>::infinity();

// The optimisation states up to this one have no optimised timeline.
constexpr int lastStateBeforeOptimized = 4;

// The meter measurement that stands for a loudness row.
int meterMeasurementOf (int row)
{
    static constexpr int byChoice[] = { 1, 2, 3, 4, 0, 1, 2, 3, 4, 10, 10 };
    return row >= 1 && row <= 11 ? byChoice[row - 1] : 0;
}

juce::String pathBelowWorkingDirectory (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str())).getFullPathName();
}

int truncatedPosition (float value)
{
    if (! (std::abs (value) < 2.0e9f))
        return value > 0.0f ? std::numeric_limits<int>::max() : 0;
    return static_cast<int> (value);
}
} // namespace

bool LoudnessCapture::isCaptureMode()
{
    static const bool captureMode = PluginCaptureMode::commandLineAsksForCapture();
    return captureMode;
}

LoudnessCapture::LoudnessCapture (std::vector<std::string> argumentList)
    : LoudnessAudioProcessor (stateIdentifier),
      PluginCapture (pluginRunsStandalone() ? "ZEL Vantorin" : "ZEL Vantorin ARA", std::move (argumentList))
{
    auto* loudness = getLoudness();
    loudness->setSampleRate (std::max (parameters.sampleRate, 1.0f));
    loudness->setPlaybackState (3);

    addAutomationParameters (*this);

    referencePath = getOptionValue ("--referencePath");
    measurementsPath = getOptionValue ("--measurementsPath");
    if (! measurementsPath.empty())
        measurements = std::make_unique<LoudnessTraceWriter> (true, juce::File (pathBelowWorkingDirectory (measurementsPath)));

    // Several layout options render several layouts; "--normal" keeps the normal one as well.
    const char* layoutOptions[] = { "--720p", "--rda-landscape", "--rda-square", "--rda-vertical" };
    for (int layout = 1; layout <= 4; ++layout)
        if (hasOption (layoutOptions[layout - 1]))
            selectLayout (layout);
    if (hasOption ("--normal"))
        options.layoutEnabled[0] = true;

    auto& frames = getCaptureFrameWriter();
    frames.backgroundDir = options.backgroundDir;
    frames.backgroundFrameCount = options.backgroundFrameCount;
    frames.video = options.video;
    frames.videoWrite = options.videoWrite;
    frames.layoutEnabled = options.layoutEnabled;
    frames.screenshot = options.screenshot;

    // The editor's OpenGL view renders only in a window with a native peer.
    if (options.video)
        addToDesktop (getDesktopWindowStyleFlags());
}

LoudnessCapture::~LoudnessCapture()
{
    measurements = nullptr;
}

//==================================================================================================
int LoudnessCapture::limiterModeFor (const PluginAudioParameterState& state, bool noLimiting)
{
    return state.getHostIntParameter (PLUGIN_PARAM_INT_LIMITER_MODE) != nullptr && ! noLimiting ? 1 : 0;
}

int LoudnessCapture::run()
{
    auto* loudness = getLoudness();
    loudness->reset (true, true, true);
    loudness->setIntChecked (PLUGIN_PARAM_INT_LIMITER_MODE, limiterModeFor (*this, hasOption ("--nolimiting")), false);

    if (hasOption ("--capturePreset")
        && ! loadCapturePreset (juce::String::fromUTF8 (getOptionValue ("--capturePreset").c_str())))
        return 1;

    // Ramps that start at 0 take their values before the editor exists.
    processParameters (0.0f, false);

    eventFailed = false;
    const int result = runCaptureEditor ([this] { return processCaptureFile() ? 0 : 1; });

    return result != 0 || eventFailed ? 1 : 0;
}

int LoudnessCapture::runCaptureEditor (const std::function<int()>& finish)
{
    const int result = runEditor ([this] { return createEditor(); },
                                  [this] (juce::Component* created)
                                  {
                                      captureEditor = dynamic_cast<LoudnessAudioProcessorEditor*> (created);
                                      const int editorWidth = created->getWidth();
                                      const int editorHeight = created->getHeight();
                                      const bool mini = getLoudness()->getBool (PLUGIN_PARAM_BOOL_MINI_MODE);
                                      setResizeLimits (editorWidth, editorHeight, mini ? editorWidth : std::numeric_limits<int>::max(),
                                                       mini ? editorHeight : std::numeric_limits<int>::max());
                                  },
                                  finish);
    captureEditor = nullptr;
    return result;
}

bool LoudnessCapture::loadCapturePreset (const juce::String& name)
{
    const auto preset = LoudnessPresetStore::instance().findPreset (name);
    if (preset.isVoid())
    {
        std::cerr << "Capture preset not found: " << name << "\n" << std::flush;
        return false;
    }

    LoudnessProgramLoader::loadPresetWithTheme (*getLoudness(), preset);
    return true;
}

bool LoudnessCapture::processParameters (float seconds, bool events)
{
    return processAutomation (*this, seconds, events, [this] (PluginCaptureAutomation::Range& range, float time)
                              { return handleCaptureEvent (range, time); });
}

void LoudnessCapture::sampleRateChanged (float sampleRate)
{
    getLoudness()->setSampleRate (std::max (sampleRate, 1.0f));
}

//==================================================================================================
bool LoudnessCapture::handleCaptureEvent (PluginCaptureAutomation::Range& range, float seconds)
{
    if (range.index != PluginCaptureAutomation::textBubble)
        range.type = PluginCaptureAutomation::typeDone;

    auto* loudness = getLoudness();
    auto* file = getAudioFile();

    switch (range.index)
    {
        case PluginCaptureAutomation::textBubble:
        {
            const float length = range.end - range.start;
            const bool shown = length > 0.0f && (seconds - range.start) / length < 1.0f;
            if (captureEditor != nullptr)
                captureEditor->setTextBubble (shown ? juce::String::fromUTF8 (range.text.c_str()) : juce::String());
            return true;
        }

        case PluginCaptureAutomation::zoom:
            if (captureEditor != nullptr)
                captureEditor->setVisualizationMaximized (range.to > 0.5f);
            return true;

        case PluginCaptureAutomation::load:
            openAudioFiles (juce::StringArray (pathBelowWorkingDirectory (options.inputPath)));
            measurementsWritten = false;
            return true;

        case PluginCaptureAutomation::optimize:
            if (file != nullptr && file->optimize (getPlaybackStateDefault()))
                measurementsWritten = false;
            return true;

        case PluginCaptureAutomation::exportAudio:
            return exportAudio();

        case PluginCaptureAutomation::startPlayback:
            if (file != nullptr)
                file->startPlaybackAt (getPlaybackStateDefault(), truncatedPosition (range.to), false);
            return true;

        case PluginCaptureAutomation::autoPanZoom:
            if (captureEditor != nullptr)
                captureEditor->setCamerasEnabled (range.to > 0.5f);
            return true;

        case PluginCaptureAutomation::reference:
            if (! referencePath.empty())
            {
                if (loudness->readReferenceDistribution (pathBelowWorkingDirectory (referencePath), nullptr))
                    loudness->installReferenceDistribution();
                measurementsWritten = false;
            }
            return true;

        default:
            return true;
    }
}

bool LoudnessCapture::exportAudio()
{
    // Without a path the export would ask for one in a file chooser that nobody answers.
    if (options.exportPath.empty())
    {
        std::cerr << "Capture export needs --exportPath.\n" << std::flush;
        eventFailed = true;
        return false;
    }

    const auto path = pathBelowWorkingDirectory (options.exportPath);
    if (getAudioFile() == nullptr || ! getAudioFile()->exportFile (getPlaybackStateDefault(), path, true))
    {
        std::cerr << "Capture export failed: " << path << "\n" << std::flush;
        eventFailed = true;
        return false;
    }

    measurementsWritten = writeTimeline();
    return true;
}

//==================================================================================================
std::optional<PluginCaptureAudioFile::ProcessingInfo>
    LoudnessCapture::setupProcessing (const PluginCaptureAudioFile::InputInfo& input)
{
    auto* loudness = getLoudness();
    auto& frames = getCaptureFrameWriter();
    frames.totalFrames = input.sampleRate > 0.0
                             ? static_cast<std::uint32_t> (std::ceil (input.numSamples / input.sampleRate * 60.0))
                             : 0u;

    if (input.layout.has_value())
        loudness->setChannelSet (input.layout);

    const int engineBlock = std::max (32, loudness->getBlockSizeSamples());
    loudness->setSampleRate (engineBlock, input.numChannels, input.numChannels, input.sampleRate);

    return PluginCaptureAudioFile::ProcessingInfo { loudness->getLatencySamples(), std::max (32, loudness->getBlockSizeSamples()) };
}

bool LoudnessCapture::processCaptureFile()
{
    measurementsWritten = false;

    PluginCaptureAudioFile::Callbacks callbacks;
    callbacks.setup = [this] (const PluginCaptureAudioFile::InputInfo& input) { return setupProcessing (input); };
    callbacks.before = [this] (const PluginCaptureAudioFile::BlockInfo& block) { return processParameters (block.time, true); };
    callbacks.after = [this] (const PluginCaptureAudioFile::BlockInfo& block)
    {
        if (block.startSample >= block.latency)
            writeBlockMeasurements();
    };
    callbacks.finish = [this] (const PluginCaptureAudioFile::InputInfo&, const PluginCaptureAudioFile::ProcessingInfo&)
    {
        if (! measurementsWritten)
            writeTimeline();
        if (measurements != nullptr)
            measurements->close();
    };

    return processFile (*this, callbacks);
}

//==================================================================================================
float LoudnessCapture::historyValueAt (const LoudnessHistory& history, int channel, int row, int slot,
                                       std::uint64_t sequence)
{
    if (sequence == 0 || row < 0 || row >= LOUDNESS_TYPE_COUNT)
        return noValue;

    const auto* ring = history.recordRing (channel, static_cast<MeasurementType> (row), slot, false);
    if (ring == nullptr || ring->pushCount < 0)
        return noValue;

    const auto total = static_cast<std::uint64_t> (ring->pushCount);
    const auto count = static_cast<std::uint64_t> (ring->values.size());
    if (sequence > total || total - sequence >= count)
        return noValue;

    return ring->values[static_cast<size_t> (count - 1 - (total - sequence))];
}

void LoudnessCapture::writeBlockMeasurements()
{
    auto* loudness = getLoudness();
    if (measurements == nullptr || loudness->getOptimizationState() > lastStateBeforeOptimized)
        return;

    if (! measurements->isOpen() && ! measurements->reopen())
        return;

    const int row = loudness->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    float values[3] = { noValue, noValue, noValue };
    {
        const std::lock_guard<std::mutex> lock (loudness->getHistogramMutex());
        auto& history = loudness->getHistory();
        history.releaseDue (loudness->elapsedTime());

        const auto sequence = static_cast<std::uint64_t> (measurements->getLineCount()) + 1;
        const int slots[3] = { 0, 2, 3 };
        for (int i = 0; i < 3; ++i)
            values[i] = historyValueAt (history, 0, row, slots[i], sequence);
    }

    const int measurement = meterMeasurementOf (row);
    float source = noValue, output = noValue;
    {
        const std::lock_guard<std::mutex> lock (loudness->getDefaultStream().mutex);
        if (const auto* set = loudness->getSourceMeterSet())
            source = set->getMeasurement (0, measurement);
        if (const auto* set = loudness->getOutputMeterSet())
            output = set->getMeasurement (0, measurement);
    }

    measurements->writeTraceLine (measurements->getLineCount(), false, values[0], values[1], values[2], source, output,
                                  noValue);
}

bool LoudnessCapture::writeTimeline()
{
    auto* loudness = getLoudness();
    if (measurements == nullptr)
        return false;

    const auto type = static_cast<MeasurementType> (
        std::clamp (loudness->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), 0, static_cast<int> (LOUDNESS_TYPE_COUNT) - 1));
    return measurements->writeTimeline (loudness->getTimeline(), loudness->getTimelineMutex(), type,
                                        loudness->getOptimizationState());
}
