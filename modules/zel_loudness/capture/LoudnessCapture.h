#pragma once

// The product's offline capture driver: at once a complete LoudnessAudioProcessor (the same
// processor the plug-in and the program run, so the capture renders exactly what they render)
// and the PluginCapture window that hosts its editor off-screen. One object owns the engine, the
// editor the run creates, the capture options, the automation and the capture audio file.
//
// A run resets the engine, applies the limiter rule and an optional stored preset, lets the
// automation set its time-0 values, creates the editor and renders the input file block by
// block while the automation changes parameters and fires events before every block; on request
// it writes the measurements file: one line per block past the latency (three history values
// and two meter values, as gains), replaced by the optimised timeline once the engine has one.
//
// Whether this process renders a capture is PluginCaptureMode::isCaptureMode, which every
// capture-aware part of the product reads (the engine clock, the editor and the visualisation).
//
// Everything else runs on the message thread.

#include "engine/LoudnessTraceWriter.h"
#include "processor/LoudnessAudioProcessor.h"
#include "standalone/PluginCapture.h"
#include "standalone/PluginCaptureFrameOutput.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class LoudnessAudioProcessorEditor;
class LoudnessHistory;

class LoudnessCapture : public LoudnessAudioProcessor,
                        public PluginCapture
{
public:
    // The type of the capture processor's state tree.
    static constexpr const char* stateIdentifier = "ZELTessaril";

    // Reads the capture options from arguments (the process's own unless given).
    explicit LoudnessCapture (std::vector<std::string> arguments = PluginCommandLine::getArguments());
    ~LoudnessCapture() override;

    // The whole run; returns the process's exit code: 1 for a preset that is not stored, a
    // processing that failed (its cause is on the standard error stream) or an export event that
    // failed, else 0.
    int run();

    // The editor in the off-screen window while finish runs (the run's finish is the processing);
    // returns what finish returned, 0 when no editor could be created.
    int runCaptureEditor (const std::function<int()>& finish);

    // Applies the stored preset of that name as a preset load does; false, with a message on the
    // standard error stream, when the store has none.
    bool loadCapturePreset (const juce::String& name);

    // One evaluation of the automation; false stops the processing.
    bool processParameters (float seconds, bool events);

    // The product's events: zoom, load, optimize, export, startPlayback, textBubble, autoPanZoom
    // and reference. Every kind but textBubble is marked done first; a textBubble range stays
    // pending and shows its text until its end.
    bool handleCaptureEvent (PluginCaptureAutomation::Range& range, float seconds);

    // The offline processing with the product's four callbacks.
    bool processCaptureFile();

    // What a "captureView" name selects: a page (with a limiter or leveler tab), the preset
    // browser, a tab the page does not offer, or nothing known. Matched trimmed and lower-cased.
    struct CaptureView
    {
        bool known = false;
        bool available = true;
        bool presets = false;
        int page = -1;
        int limiterTab = -1;
        int levelerTab = -1;
    };
    static CaptureView captureViewFor (const juce::String& name);

    // Switches the run's editor to the view; false, with "Unknown capture view: <name>" or
    // "Capture view is unavailable: <name>" on the standard error stream, for a name that is not
    // known or a tab that is not offered.
    bool selectCaptureView (const juce::String& name);
    static bool captureViewUnavailable (const juce::String& name);

    // The engine's rate follows the "sampleRate" event (at least 1).
    void sampleRateChanged (float sampleRate) override;

    // The value that the history of (slot, row, channel) took as its sequence-th push (1 the
    // first); minus infinity for 0, for a push still to come and for one that has left the ring.
    static float historyValueAt (const LoudnessHistory& history, int channel, int row, int slot, std::uint64_t sequence);

    // Appends the line of the block just processed (nothing without "--measurementsPath" or once
    // the engine is optimised).
    void writeBlockMeasurements();

    // Replaces the measurements file by the optimised timeline; false without a measurements
    // path, before an optimisation finished or when the file cannot be written.
    bool writeTimeline();

    // The limiter a run starts with: True Peak (1), or Disabled (0) with "--nolimiting" or when
    // the state exposes no limiterMode host parameter.
    static int limiterModeFor (const PluginAudioParameterState& state, bool noLimiting);

    // Before each block: the video pipes of the enabled layouts. After it: the frames that became
    // due, rendered by the run's editor while it can render (on the desktop with its context).
    // Called with no lock held: the frame that a request waits for takes the processor's and the
    // engine's.
    void openCaptureVideoPipes();
    void emitCaptureFrames();
    PluginCaptureFrameOutput& getFrameOutput() noexcept { return frameOutput; }

    // The editor of the run in progress, null outside it.
    LoudnessAudioProcessorEditor* getCaptureEditor() const noexcept { return captureEditor; }
    bool isMeasurementsWritten() const noexcept { return measurementsWritten; }

private:
    std::optional<PluginCaptureAudioFile::ProcessingInfo> setupProcessing (const PluginCaptureAudioFile::InputInfo& input);
    bool exportAudio();

    std::string referencePath;
    std::string measurementsPath;
    std::unique_ptr<LoudnessTraceWriter> measurements;
    bool measurementsWritten = false;
    bool eventFailed = false;
    LoudnessAudioProcessorEditor* captureEditor = nullptr;
    PluginCaptureFrameOutput frameOutput { getCaptureFrameWriter() };

    JUCE_DECLARE_NON_COPYABLE (LoudnessCapture)
};
