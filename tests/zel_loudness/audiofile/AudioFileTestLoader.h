#pragma once

// An engine on a stereo output with its audio file, loading as the editor's Open does: job
// windows recorded, not shown, and a playback state whose owner's editor sits in a document
// window (so that the window title can be read).

#include "AudioFileTestOwner.h"
#include "audiofile/LoudnessAudioFile.h"

#include "audiofile/LoudnessAudioFilePlaybackState.h"
#include "params/PluginParameterIndex.h"

#include "../engine/LoudnessTestEngine.h"

#include <algorithm>
#include <memory>
#include <string>

namespace AudioFileTestLoading
{
// The owner gives its rate, block size and editor; it loads and plays nothing itself.
struct TestOwner : AudioFileTestOwner
{
    TestOwner() : AudioFileTestOwner (true) {}
};

// Hooks that stand in for the job window: every status is recorded, and the job is told to stop
// once an error is shown (the user closing the window) or once the status cancelAt appears.
struct RecordingReceiver
{
    RecordingReceiver()
    {
        hooks.threadShouldExit = [this]
        {
            return statuses.contains (cancelAt) || statuses[statuses.size() - 1].startsWith ("Error:");
        };
        hooks.setProgress = [] (double) {};
        hooks.setStatusMessage = [this] (const juce::String& text) { statuses.add (text); };
    }

    PluginProgressWindow::Receiver hooks;
    juce::StringArray statuses;
    juce::String cancelAt = "\n";
};

struct Loader
{
    Loader() : window ("untitled", juce::Colours::black, 0, false)
    {
        engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
        engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 256.0f);
        engine.setChannelSet (juce::AudioChannelSet::stereo());
        file.progressReceiver = &receiver.hooks;
        engine.addListener (&recorder);

        editor.reset (owner.createEditorIfNeeded());
        window.setContentNonOwned (editor.get(), false);
    }

    ~Loader()
    {
        file.close (&state, false);
        engine.removeListener (&recorder);
        window.clearContentComponent();

        // As a host's wrapper does before deleting the editor.
        if (editor != nullptr)
            owner.editorBeingDeleted (editor.get());
    }

    bool load (const juce::StringArray& paths, bool replaceFileList = true)
    {
        return file.loadFiles (state, paths, replaceFileList);
    }

    bool logHas (const std::string& entry) const { return std::find (log.begin(), log.end(), entry) != log.end(); }

    SettledTestEngine engine;
    EngineLog log;
    EngineEventRecorder recorder { log };
    TestOwner owner;
    RecordingReceiver receiver;
    LoudnessAudioFile file { engine, true };
    LoudnessAudioFilePlaybackState state { owner };
    juce::DocumentWindow window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace AudioFileTestLoading
