/*
 * Drives one offline capture from exit code to exit code: run prepares the engine, has the editor
 * created, and lets processFile pull the input through the four callbacks that processCaptureFile
 * sets up. The callback before a block fires the automation, whose events come back through
 * handleCaptureEvent; the one after it emits frames and appends a measurement line. Two flags tie
 * these steps together: eventFailed carries a failed event past the processing to the exit code,
 * and measurementsWritten tells the finish callback whether the timeline still has to be written.
 * captureEditor is set only while runEditor is at work, so code that uses it tests it for null.
 */
#include "capture/LoudnessCapture.h"

#include "audiofile/LoudnessAudioFilePlaybackState.h"
#include "dsp/LoudnessMeterSet.h"
#include "engine/LoudnessHistory.h"
#include "engine/LoudnessPresetStore.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "util/PluginHostKind.h"
#include "params/PluginParameterIndex.h"
#include "settings/LoudnessProgramLoader.h"
#include "util/PluginCaptureMode.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

namespace
{
// Stands for a missing reading throughout. A caller can't tell it from a real reading of minus
// infinity, so a trace line holds the same value for both.
constexpr float noValue = -std::numeric_limits<float>::infinity();

// The optimisation states up to this one have no optimised timeline.
constexpr int lastStateBeforeOptimized = 4;

// The meter measurement that stands for a loudness row.
int meterMeasurementOf (int row)
{
    // Indexed by row - 1. Row 6 reads entry 5 and gives measurement 1, as row 1 does, and rows 10
    // and 11 share 10. Row 0 and rows outside the table give 0, the same answer as row 5, so 0 is
    // a real measurement and not an error mark.
    static constexpr int byChoice[] = { 1, 2, 3, 4, 0, 1, 2, 3, 4, 10, 10 };
    return row >= 1 && row <= 11 ? byChoice[row - 1] : 0;
}

// Channel 0's reading of a measurement: from the loudness row's own type, else from the
// measurement's per-channel type, else from its linked type, whichever the meters measure (they
// measure the engine's loudness type, not every type); none when they measure none of them.
float meterReading (const LoudnessMeterSet* set, int row, int measurement)
{
    if (set == nullptr)
        return noValue;

    // Adding 5 inverts the table for its second group: measurement 1 becomes type 6, which maps
    // back to 1. The integrated type doesn't follow that spacing and needs its own case.
    const int linked = measurement == LOUDNESS_TYPE_INTEGRATED ? LOUDNESS_TYPE_INTEGRATED_LINKED : measurement + 5;
    // The order is the priority: the row itself wins if the meters measure it. Checking that the
    // candidate maps back to the measurement rejects a sum that lands on an unrelated type, and
    // the range test comes first because the row is a raw parameter value.
    for (const int type : { row, measurement, linked })
        if (type >= 0 && type < LOUDNESS_TYPE_COUNT && meterMeasurementOf (type) == measurement && set->hasLoudnessType (type))
            return set->getMeasurement (0, type);

    return noValue;
}

juce::String pathBelowWorkingDirectory (const std::string& path)
{
    // getChildFile returns an absolute path as it is, so both relative and absolute option values
    // work here.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str())).getFullPathName();
}

int truncatedPosition (float value)
{
    // The negated comparison also catches NaN, for which every comparison is false. Converting a
    // float outside the int range is undefined, so 2.5e9 gives the largest int here, while NaN and
    // -3e9 give 0. Values inside the limit lose their fraction: 12.9 becomes 12.
    if (! (std::abs (value) < 2.0e9f))
        return value > 0.0f ? std::numeric_limits<int>::max() : 0;
    return static_cast<int> (value);
}
} // namespace

LoudnessCapture::LoudnessCapture (std::vector<std::string> argumentList)
    : LoudnessAudioProcessor (stateIdentifier),
      PluginCapture (pluginRunsStandalone() ? "ZEL Vantorin" : "ZEL Vantorin ARA", std::move (argumentList))
{
    auto* loudness = getLoudness();
    // The floor of 1 keeps a zero or negative rate option from reaching the engine.
    loudness->setSampleRate (std::max (parameters.sampleRate, 1.0f));
    loudness->setPlaybackState (3);

    addAutomationParameters (*this);

    referencePath = getOptionValue ("--referencePath");
    measurementsPath = getOptionValue ("--measurementsPath");
    // Without a path the writer stays null, and that null is what switches the measurements off:
    // writeBlockMeasurements and writeTimeline both return early on it.
    if (! measurementsPath.empty())
        measurements = std::make_unique<LoudnessTraceWriter> (true, juce::File (pathBelowWorkingDirectory (measurementsPath)));

    // Several layout options render several layouts; "--normal" keeps the normal one as well.
    const char* layoutOptions[] = { "--720p", "--rda-landscape", "--rda-square", "--rda-vertical" };
    // Layout 0 is the normal one and has no entry in the option table, hence the offset of one:
    // "--rda-square" is entry 2 and selects layout 3.
    for (int layout = 1; layout <= 4; ++layout)
        if (hasOption (layoutOptions[layout - 1]))
            selectLayout (layout);
    // Comes after the loop so that no layout selection made there can switch the normal layout off
    // again.
    if (hasOption ("--normal"))
        options.layoutEnabled[0] = true;

    // The writer gets its settings only now, when the layout options have been applied; moved
    // above the loop, this would hand over the layouts before they were chosen.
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
    // Ends the writer while the processor and the capture window it belongs to are still complete,
    // ahead of the other members and the base classes.
    measurements = nullptr;
}

//==================================================================================================
int LoudnessCapture::limiterModeFor (const PluginAudioParameterState& state, bool noLimiting)
{
    // The lookup is only a test for presence. The parameter's current value plays no part in the
    // result.
    return state.getHostIntParameter (PLUGIN_PARAM_INT_LIMITER_MODE) != nullptr && ! noLimiting ? 1 : 0;
}

int LoudnessCapture::run()
{
    auto* loudness = getLoudness();
    // The order of the steps from here to the first processParameters decides who wins when two of
    // them set the same parameter: the limiter mode must follow the reset, a stored preset comes
    // after it, and the automation's starting values come last.
    loudness->reset (true, true, true);
    loudness->setIntChecked (PLUGIN_PARAM_INT_LIMITER_MODE, limiterModeFor (*this, hasOption ("--nolimiting")), false);

    if (hasOption ("--capturePreset")
        && ! loadCapturePreset (juce::String::fromUTF8 (getOptionValue ("--capturePreset").c_str())))
        return 1;

    // Ramps that start at 0 take their values before the editor exists.
    processParameters (0.0f, false);

    // Cleared before the processing so that the exit code reflects this run's events and not those
    // of an earlier one on the same object.
    eventFailed = false;
    const int result = runCaptureEditor ([this] { return processCaptureFile() ? 0 : 1; });

    // The videos are complete only once their encoders have finished them.
    const bool videosWritten = frameOutput.closeVideoPipes();

    // eventFailed is tested apart from the result, so a failed event gives 1 whatever processFile
    // returns for a run that its before callback stopped. closeVideoPipes has already run at this
    // point, even after a failure.
    return result != 0 || eventFailed || ! videosWritten ? 1 : 0;
}

int LoudnessCapture::runCaptureEditor (const std::function<int()>& finish)
{
    const int result = runEditor ([this] { return createEditor(); },
                                  [this] (juce::Component* created)
                                  {
                                      // The cast gives null for a component of another type; the
                                      // size is therefore taken from the created component and not
                                      // from captureEditor.
                                      captureEditor = dynamic_cast<LoudnessAudioProcessorEditor*> (created);
                                      const int editorWidth = created->getWidth();
                                      const int editorHeight = created->getHeight();
                                      const bool mini = getLoudness()->getBool (PLUGIN_PARAM_BOOL_MINI_MODE);
                                      // In mini mode the lower and upper limits are equal, which
                                      // fixes the window: an editor of 400 x 300 can be neither
                                      // smaller nor larger. Otherwise its initial size is just the
                                      // minimum.
                                      setResizeLimits (editorWidth, editorHeight, mini ? editorWidth : std::numeric_limits<int>::max(),
                                                       mini ? editorHeight : std::numeric_limits<int>::max());
                                  },
                                  finish);
    // Drops the pointer once runEditor has returned, so that a later event or frame request finds
    // null instead of the editor of a finished run.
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
    // A false from handleCaptureEvent is how an event stops the run: it passes through
    // processAutomation and the before callback to processFile.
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
    // Marking the range before the switch means that an event which then fails isn't fired again
    // at the next block.
    if (range.index != PluginCaptureAutomation::textBubble)
        range.type = PluginCaptureAutomation::typeDone;

    auto* loudness = getLoudness();
    auto* file = getAudioFile();

    switch (range.index)
    {
        case PluginCaptureAutomation::textBubble:
        {
            const float length = range.end - range.start;
            // For a range from 10 to 14, second 12 gives 0.5 and shows the text, while second 14
            // gives 1 and hides it. The length test comes first and also prevents a division by
            // zero for an empty range.
            const bool shown = length > 0.0f && (seconds - range.start) / length < 1.0f;
            // An empty string takes the bubble away. The call is repeated at every evaluation that
            // reaches this event, so it must stay cheap and repeatable.
            if (captureEditor != nullptr)
                captureEditor->setTextBubble (shown ? juce::String::fromUTF8 (range.text.c_str()) : juce::String());
            return true;
        }

        case PluginCaptureAutomation::zoom:
            // Events that act as switches carry their state in the range's target value: above 0.5
            // is on, the rest is off.
            if (captureEditor != nullptr)
                captureEditor->setVisualizationMaximized (range.to > 0.5f);
            return true;

        case PluginCaptureAutomation::load:
            openAudioFiles (juce::StringArray (pathBelowWorkingDirectory (options.inputPath)));
            // The file has been opened anew, so a timeline written before no longer counts and the
            // finish callback tries again.
            measurementsWritten = false;
            return true;

        case PluginCaptureAutomation::optimize:
            // The flag is cleared only if optimize reports success; otherwise a timeline that was
            // already written stays valid.
            if (file != nullptr && file->optimize (getPlaybackStateDefault()))
                measurementsWritten = false;
            return true;

        case PluginCaptureAutomation::exportAudio:
            // A failed export returns false here and so ends the processing, unlike a load or an
            // optimisation, after which the run goes on.
            return exportAudio();

        case PluginCaptureAutomation::startPlayback:
            if (file != nullptr)
                file->startPlaybackAt (getPlaybackStateDefault(), truncatedPosition (range.to), false);
            return true;

        case PluginCaptureAutomation::autoPanZoom:
            if (captureEditor != nullptr)
                captureEditor->setCamerasEnabled (range.to > 0.5f);
            return true;

        case PluginCaptureAutomation::captureView:
            // A view that cannot be shown ends the processing; the run did not capture it.
            if (selectCaptureView (juce::String::fromUTF8 (range.text.c_str())))
                return true;
            eventFailed = true;
            return false;

        case PluginCaptureAutomation::reference:
            if (! referencePath.empty())
            {
                // A distribution is installed only after it has been read successfully. The run
                // goes on in either case.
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
    // The null test must stay in front of exportFile: without an audio file the condition is
    // already true and the failure is reported like any other failed export.
    if (getAudioFile() == nullptr || ! getAudioFile()->exportFile (getPlaybackStateDefault(), path, true))
    {
        std::cerr << "Capture export failed: " << path << "\n" << std::flush;
        eventFailed = true;
        return false;
    }

    // Stores the result instead of simply true, so if no timeline could be written yet, the finish
    // callback makes another attempt.
    measurementsWritten = writeTimeline();
    return true;
}

//==================================================================================================
std::optional<PluginCaptureAudioFile::ProcessingInfo>
    LoudnessCapture::setupProcessing (const PluginCaptureAudioFile::InputInfo& input)
{
    auto* loudness = getLoudness();
    auto& frames = getCaptureFrameWriter();
    // Counts 60 frames per second and rounds up, so that a partly filled last frame is included:
    // 48100 samples at 48000 Hz are 60.125 frames and give 61. Without a valid rate the total is 0
    // and the division is skipped.
    frames.totalFrames = input.sampleRate > 0.0
                             ? static_cast<std::uint32_t> (std::ceil (input.numSamples / input.sampleRate * 60.0))
                             : 0u;

    // Set before the engine is prepared below, so that the preparation already finds the layout of
    // the input. An input without a layout leaves the engine's current one in place.
    if (input.layout.has_value())
        loudness->setChannelSet (input.layout);

    const int engineBlock = std::max (32, loudness->getBlockSizeSamples());
    loudness->setSampleRate (engineBlock, input.numChannels, input.numChannels, input.sampleRate);

    // Latency and block size are read after setSampleRate because preparing the engine may change
    // them. The block size is read again for that reason and gets the same floor of 32.
    return PluginCaptureAudioFile::ProcessingInfo { loudness->getLatencySamples(), std::max (32, loudness->getBlockSizeSamples()) };
}

bool LoudnessCapture::processCaptureFile()
{
    measurementsWritten = false;

    PluginCaptureAudioFile::Callbacks callbacks;
    callbacks.setup = [this] (const PluginCaptureAudioFile::InputInfo& input) { return setupProcessing (input); };
    callbacks.before = [this] (const PluginCaptureAudioFile::BlockInfo& block)
    {
        // Runs before the automation, so the pipes have been requested by the time an event of the
        // first block can stop the run.
        openCaptureVideoPipes();
        return processParameters (block.time, true);
    };
    callbacks.after = [this] (const PluginCaptureAudioFile::BlockInfo& block)
    {
        emitCaptureFrames();
        // Blocks that start inside the latency are left out of the file, though their frames are
        // still emitted. With a latency of 1000 and blocks of 512, those at 0 and 512 are skipped
        // and the one at 1024 writes the first line.
        if (block.startSample >= block.latency)
            writeBlockMeasurements();
    };
    callbacks.finish = [this] (const PluginCaptureAudioFile::InputInfo&, const PluginCaptureAudioFile::ProcessingInfo&)
    {
        // An export that already wrote the timeline isn't followed by a second write, unless a
        // later event cleared the flag. Closing must come last, since writeTimeline uses the same
        // writer.
        if (! measurementsWritten)
            writeTimeline();
        if (measurements != nullptr)
            measurements->close();
    };

    return processFile (*this, callbacks);
}

void LoudnessCapture::openCaptureVideoPipes()
{
    frameOutput.openVideoPipes (juce::String::fromUTF8 (getOptionValue ("--captureName").c_str()), captureLayoutSuffix);
}

void LoudnessCapture::emitCaptureFrames()
{
    // A local copy, so that the two callbacks below capture the pointer that was tested here and
    // not this object's member.
    auto* editor = captureEditor;
    if (editor == nullptr || ! editor->canRenderCaptureFrames())
        return;

    frameOutput.emitFrames (
        getLoudness()->processedSamples.load(), [editor] { return editor->requestCaptureFrame(); },
        [editor] (int layout) { return editor->getCaptureImage (layout); }, getSampleRate());
}

//==================================================================================================
float LoudnessCapture::historyValueAt (const LoudnessHistory& history, int channel, int row, int slot,
                                       std::uint64_t sequence)
{
    if (sequence == 0 || row < 0 || row >= LOUDNESS_TYPE_COUNT)
        return noValue;

    // A negative push count is turned away before the cast below, which would make it a huge
    // unsigned number.
    const auto* ring = history.recordRing (channel, static_cast<MeasurementType> (row), slot, false);
    if (ring == nullptr || ring->pushCount < 0)
        return noValue;

    const auto total = static_cast<std::uint64_t> (ring->pushCount);
    const auto count = static_cast<std::uint64_t> (ring->values.size());
    // The first test protects the second: only for a sequence up to total does the unsigned
    // subtraction not wrap. An empty ring has a count of 0 and fails here as well, so the index
    // below is always valid.
    if (sequence > total || total - sequence >= count)
        return noValue;

    // The newest value sits at the end. With 100 places and 250 pushes, push 250 is at index 99,
    // push 151 at index 0, and push 150 has gone. A ring still filling counts from the end too:
    // push 1 of 3 is at index 97.
    return ring->values[static_cast<size_t> (count - 1 - (total - sequence))];
}

void LoudnessCapture::writeBlockMeasurements()
{
    auto* loudness = getLoudness();
    if (measurements == nullptr || loudness->getOptimizationState() > lastStateBeforeOptimized)
        return;

    // The writer may have been closed by the finish callback of an earlier pass. If it can't be
    // opened again, the line is dropped without stopping the run.
    if (! measurements->isOpen() && ! measurements->reopen())
        return;

    const int row = loudness->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    float values[3] = { noValue, noValue, noValue };
    {
        const std::lock_guard<LoudnessHistogramMutex> lock (loudness->getHistogramMutex());
        auto& history = loudness->getHistory();
        // Done under the same lock as the reads, so that the three values come from one state of
        // the history, brought up to the current elapsed time.
        history.releaseDue (loudness->elapsedTime());

        // Ties lines to pushes: with 41 lines in the file, the next one takes push 42. The line
        // count is therefore the read position, and a push that hasn't arrived leaves minus
        // infinity in its line.
        const auto sequence = static_cast<std::uint64_t> (measurements->getLineCount()) + 1;
        const int slots[3] = { 0, 2, 3 };
        for (int i = 0; i < 3; ++i)
            values[i] = historyValueAt (history, 0, row, slots[i], sequence);
    }

    // The meters of the stream the file plays on: the playback state's own, or the engine's.
    // With a sidechain the detector meter measures the sidechain, and the programme has its own.
    const int measurement = meterMeasurementOf (row);
    float source = noValue, output = noValue;
    {
        auto& playback = getPlaybackStateDefault();
        auto& stream = playback.ownStream ? playback.streamContext : loudness->getDefaultStream();
        const auto programmeSlot = loudness->getBool (PLUGIN_PARAM_BOOL_SIDECHAIN) ? LoudnessStreamContext::sourceSlot
                                                                                  : LoudnessStreamContext::sidechainSlot;
        // lock_guard takes the shared mutex exclusively, so both readings belong to the same
        // moment. The histogram lock was released at the end of its block above, so this function
        // never holds the two together.
        const std::lock_guard<std::shared_mutex> lock (stream.mutex);
        source = meterReading (stream.getMeterSet (programmeSlot), row, measurement);
        output = meterReading (stream.getMeterSet (LoudnessStreamContext::outputSlot), row, measurement);
    }

    measurements->writeTraceLine (measurements->getLineCount(), false, values[0], values[1], values[2], source, output,
                                  noValue);
}

bool LoudnessCapture::writeTimeline()
{
    auto* loudness = getLoudness();
    if (measurements == nullptr)
        return false;

    // The clamp keeps the cast within the enumeration: -1 becomes 0 and a value past the end
    // becomes the last type.
    const auto type = static_cast<MeasurementType> (
        std::clamp (loudness->getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), 0, static_cast<int> (LOUDNESS_TYPE_COUNT) - 1));
    return measurements->writeTimeline (loudness->getTimeline(), loudness->getTimelineMutex(), type,
                                        loudness->getOptimizationState());
}

//==================================================================================================
LoudnessCapture::CaptureView LoudnessCapture::captureViewFor (const juce::String& name)
{
    // From here on the names compare in lower case and without outer spaces, so the tables below
    // must be written in lower case; " Meters " finds "meters".
    const auto v = name.trim().toLowerCase();
    CaptureView view;

    // Changes the view in place and also returns a copy. The tab branches below use it for the
    // change alone and then go on filling the view.
    const auto page = [&view] (int index)
    {
        view.known = true;
        view.page = index;
        return view;
    };

    static const char* const firstPageNames[] { "dynamics", "meters",   "compression", "optimization", "leveling",  "limiting",
                                                "sync",     "spectrum", "contour",     "truegain",     "equalizer", "lfosynth" };
    for (const char* pageName : firstPageNames)
        if (v == pageName)
            return page (0);

    static const std::pair<const char*, int> pageNames[] { { "loudness", 1 }, { "visualization", 3 }, { "theme", 4 },
                                                           { "settings", 5 }, { "update", 6 },        { "limiter", 2 } };
    for (const auto& [pageName, index] : pageNames)
        if (v == pageName)
            return page (index);

    if (v == "presets")
    {
        // The page stays at -1, so selectCaptureView has to deal with the preset browser before it
        // uses the page.
        view.known = view.presets = true;
        return view;
    }

    // A tab's index is the position of its code among the codes its strip offers.
    const auto tabIndex = [] (int code, std::initializer_list<int> offered)
    {
        int index = 0;
        for (const int c : offered)
        {
            if (c == code)
                return index;
            ++index;
        }
        return -1;
    };
    const auto tab = v.fromFirstOccurrenceOf (".", false, false);

    if (v.startsWith ("leveling."))
    {
        // Several spellings may share a code. The code is not yet the tab's index; tabIndex turns
        // it into one.
        static const std::pair<const char*, int> codes[] { { "target", 0 },   { "ballistics", 1 }, { "lookahead", 2 }, { "look-ahead", 2 },
                                                           { "sidechain", 3 }, { "lowlevel", 4 },   { "low-level", 4 } };
        for (const auto& [tabName, code] : codes)
            if (tab == tabName)
            {
                page (0);
                // Code 3 isn't in the strip's list, so "leveling.sidechain" gets -1 and is known
                // but not available. "leveling.lowlevel" has code 4 and index 3.
                view.levelerTab = tabIndex (code, { 0, 1, 2, 4 });
                view.available = view.levelerTab >= 0;
                return view;
            }
        // An unlisted tab name leaves known false, so it is reported as an unknown view and not as
        // an unavailable one.
        return view;
    }

    if (v.startsWith ("limiter."))
    {
        static const std::pair<const char*, int> codes[] { { "momentary", 0 }, { "shortterm", 1 }, { "short-term", 1 },
                                                           { "rms", 2 },       { "truepeak", 3 },  { "true-peak", 3 },
                                                           { "peak", 4 },      { "integrated", 5 } };
        for (const auto& [tabName, code] : codes)
            if (tab == tabName)
            {
                page (2);
                // The strip's order differs from the codes: "limiter.truepeak" has code 3 and
                // index 5, "limiter.integrated" has code 5 and index 0. All six codes are in the
                // list, so no limiter tab is unavailable.
                view.limiterTab = tabIndex (code, { 5, 1, 0, 2, 4, 3 });
                return view;
            }
        return view;
    }

    if (v == "limiting.ballistics" || v == "limiting.compensation")
        return page (0);

    return view;
}

bool LoudnessCapture::captureViewUnavailable (const juce::String& name)
{
    // The false result lets the caller report and fail in one return statement.
    std::cerr << "Capture view is unavailable: " << name << "\n" << std::flush;
    return false;
}

bool LoudnessCapture::selectCaptureView (const juce::String& name)
{
    const auto view = captureViewFor (name);
    if (! view.known)
    {
        std::cerr << "Unknown capture view: " << name << "\n" << std::flush;
        return false;
    }
    if (! view.available)
        return captureViewUnavailable (name);

    auto* gui = captureEditor != nullptr ? captureEditor->getGui() : nullptr;
    // Without an editor a valid name counts as success. The name is checked before this point, so
    // a wrong one fails with or without an editor.
    if (gui == nullptr)
        return true;

    auto& standard = gui->getStandard();
    if (view.presets)
    {
        standard.showPresetBrowser();
        return true;
    }

    // The main strip stores the page and refreshes the pages, as a click on its tab does.
    if (auto* strip = standard.getMainStrip())
        strip->setCurrentTabIndex (view.page, true);
    standard.updatePages();

    if (view.limiterTab >= 0 || view.levelerTab >= 0)
    {
        // Reads all tab indices, replaces just the limiter's entry 0 or the leveler's entry 2, and
        // writes them back, so the other strips keep their tabs. The second updatePages is needed
        // because the first one ran with the old indices.
        auto tabs = standard.getTabIndices();
        if (view.limiterTab >= 0)
            tabs[0] = view.limiterTab;
        if (view.levelerTab >= 0)
            tabs[2] = view.levelerTab;
        standard.setTabIndices (tabs);
        standard.updatePages();
    }
    return true;
}
