#pragma once

// What an engine asks of the user interface: the theme its windows are drawn with, the one file
// chooser its dialogs share, its warnings, and the progress window a long job runs behind. The
// engine only calls through this interface; the GUI layer provides it (makeLoudnessEngineUi), so
// the engine builds without any GUI header.
//
// The theme hooks may be called on any thread (host automation reaches the parameter listeners
// on the audio thread); everything else runs on the message thread, except runWithProgress,
// which runs its job as the progress window decides (see PluginProgressWindow).

#include "util/PluginProgressReceiver.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace juce
{
class Component;
}

class PluginLookAndFeelManager;
class PluginParams;

class LoudnessEngineUi
{
public:
    virtual ~LoudnessEngineUi() = default;

    //==============================================================================================
    // Theme

    // The stand-alone program's shared manager, else the engine's own.
    virtual PluginLookAndFeelManager& getLookAndFeelManager() noexcept = 0;
    // The same manager, shared: whoever draws with it past the engine's end (an editor that has
    // not yet followed a binding made on another thread) keeps it until it lets go, on its own
    // thread.
    virtual std::shared_ptr<PluginLookAndFeelManager> shareLookAndFeelManager() = 0;
    virtual void loadColoursFromParams (const PluginParams& params) = 0;
    virtual void floatParameterChanged (const PluginParams& params, int index) = 0;
    virtual void boolParameterChanged (int index, bool newValue) = 0;

    //==============================================================================================
    // Dialogs

    // Gets the chosen file, or an empty one for a cancelled choice.
    using FileChosen = std::function<void (const juce::File&)>;

    // Returns at once; a chooser still open is replaced. chosen runs on the message thread when
    // the dialog closes, never after this interface has gone.
    virtual void launchFileChooser (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                                    bool forSaving, bool useNativeDialog, juce::Component* parent,
                                    FileChosen chosen) = 0;

    // A themed warning with an "OK" button, shown asynchronously.
    virtual void showWarning (const juce::String& title, const juce::String& message) = 0;

    // What a job behind a progress window reports through.
    class Progress
    {
    public:
        virtual ~Progress() = default;
        virtual bool threadShouldExit() const = 0;
        virtual void setProgress (double fraction) = 0;
        virtual void setStatusMessage (const juce::String& text) = 0;
    };

    // Runs job to its end behind a progress window titled title (receiver: the hooks that stand
    // in for it) and returns its answer; a cancelled job answers false.
    virtual bool runWithProgress (const juce::String& title, const PluginProgressReceiver* receiver,
                                  const std::function<bool (Progress&)>& job) = 0;
};

// Made by the GUI layer, one per engine.
std::unique_ptr<LoudnessEngineUi> makeLoudnessEngineUi();
