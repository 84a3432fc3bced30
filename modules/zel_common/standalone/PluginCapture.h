#pragma once

// The product-independent half of the offline capture driver, which renders an audio file
// through the processor while the editor is hosted by this window, off-screen. It reads the
// capture options from the command line once, at construction, owns the automation of the run
// (PluginCaptureParameters) and the audio-file engine that feeds the processor block by block
// (PluginCaptureAudioFile), and records, per output layout, the bounds of the components the
// layout's camera should frame.
//
// The product's capture class derives from its processor and from this window, adds its own
// options and drives the run: construct; addAutomationParameters; an evaluation at time 0 with
// events off; runEditor, whose finish step calls processFile.
//
// Message thread only, except recordComponentBounds (see there).

#include "standalone/PluginCaptureAudioFile.h"
#include "standalone/PluginCaptureCamera.h"
#include "standalone/PluginCaptureOptions.h"
#include "standalone/PluginCaptureParameters.h"
#include "util/PluginCommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

class PluginAudioProcessor;

// What a host's play head says of the transport; all clear without a play head or a position.
struct PluginHostPosition
{
    bool hasTimeInSamples = false;
    bool isPlaying = false;
    double bpm = 0.0;
    bool hasBpm = false;
    juce::int64 timeInSamples = 0;
};

class PluginCapture : public juce::DocumentWindow
{
public:
    // The product's handler of the event kinds the window does not handle itself; it marks a
    // range it has acted on as done, and false stops the processing.
    using EventHandler = std::function<bool (PluginCaptureAutomation::Range&, float)>;

    // A window with this title and a close button, not on the desktop. arguments are the
    // process's own (after the program name) unless a caller gives others.
    explicit PluginCapture (const juce::String& title,
                            std::vector<std::string> arguments = PluginCommandLine::getArguments());
    ~PluginCapture() override;

    // Only the plain window's border repaint: the title-bar buttons are never enabled or disabled.
    void activeWindowStatusChanged() override;

    // Called after a "sampleRate" event stored its rate in the automation.
    virtual void sampleRateChanged (float sampleRate);

    //==============================================================================================
    // Options

    void resetOptions();
    // Fills the options from the arguments: "--option=value" forms; a bare option gives an empty
    // value; flags are matched by their whole name.
    void parseOptions (const std::vector<std::string>& argumentList);
    // Turns layout 0 off and the given layout on; calls accumulate.
    void selectLayout (int layout);

    const PluginCaptureOptions& getOptions() const noexcept { return options; }
    const std::vector<std::string>& getArguments() const noexcept { return arguments; }
    // The text after "=" of the first argument naming option, empty when absent or bare.
    std::string getOptionValue (const std::string& option) const;
    bool hasOption (const std::string& option) const;

    //==============================================================================================
    // The window

    // Shows editor as the window's owned content at its size, then moves the window to
    // (-width, -height): laid out and rendered, but not on screen. Null gives null.
    juce::Component* showEditor (juce::Component* editor);
    // Hides the window, deletes its content and takes it off the desktop.
    void closeWindow();
    // create gives a new editor; without one the result is 0 at once. Otherwise run gets the
    // editor, finish gives the result, and the window is closed before it is returned.
    int runEditor (const std::function<juce::Component*()>& create, const std::function<void (juce::Component*)>& run,
                   const std::function<int()>& finish);

    // Ignored unless the camera is enabled, the position is not negative and both sizes are
    // positive. A report under a name the camera already holds replaces that area's rectangle and
    // restarts its hold time; a new name is appended. Called by the product's components on the
    // thread that changes them; no lock is taken.
    static void recordComponentBounds (PluginCaptureCamera& camera, const char* name, juce::Point<float> position,
                                       juce::Point<float> size);

    static PluginHostPosition readPlayHead (juce::AudioPlayHead* playHead);

    //==============================================================================================
    // Automation

    // Watches every parameter the processor exposes to a host and reads the automation options:
    // "--<parameter identifier>=..." for a watched parameter and the event options. Arguments that
    // are no event option go to handler when one is given.
    void addAutomationParameters (PluginAudioProcessor& processor,
                                  const std::function<void (const juce::String&)>& handler = {});

    // Evaluates the automation on the processor's parameter store at time seconds; "loop",
    // "terminate" and "sampleRate" are handled here, every other event by handler. False when a
    // "terminate" event fired or handler asked to stop.
    bool processAutomation (PluginAudioProcessor& processor, float seconds, bool events, const EventHandler& handler);

    static std::string automationEventName (int kind) { return PluginCaptureParameters::eventName (kind); }
    static float parseTime (const std::string& text) { return PluginCaptureParameters::parseTime (text); }

    PluginCaptureParameters& getAutomation() noexcept { return parameters; }
    PluginCaptureAudioFile& getCaptureAudioFile() noexcept { return audioFile; }

    //==============================================================================================
    // Audio

    // Reads the input files of the options (repeated by the loop count), opens the output and
    // runs the processor through them. A failure writes its cause to the standard error stream.
    bool processFile (juce::AudioProcessor& processor, const PluginCaptureAudioFile::Callbacks& callbacks);

protected:
    std::vector<std::string> arguments;
    PluginCaptureOptions options;
    PluginCaptureAudioFile audioFile;
    PluginCaptureParameters parameters;

private:
    JUCE_DECLARE_NON_COPYABLE (PluginCapture)
};
