#pragma once

// The engine's side of loading a reference distribution: the chooser the user picks the
// recording with, what happens with the chosen file, and the load itself behind a progress
// window. It owns the audio-format manager that supplies the readers and the chooser's pattern.
//
// Loading is only allowed while the engine is analysed or optimising, because the reference is
// read with the engine's analysis settings. A load goes into the engine's loading record, never
// into the installed reference: every load empties the loading record first, and it stays empty
// unless the load succeeds, so a failed or cancelled load keeps the reference that was
// installed. The load runs on the progress window's thread (interactive), on the calling thread
// (with a receiver) or on an ARA target's task thread, and touches the loading record only in
// its last step.

#include "engine/LoudnessEngineUi.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

class Loudness;

class LoudnessReferenceLoader
{
public:
    // Runs after a chosen file was loaded; the engine installs the loaded reference there.
    using LoadedHandler = std::function<void()>;

    static constexpr const char* chooserTitle = "Open reference file ...";
    static constexpr const char* windowTitle = "loading reference distribution ...";
    static constexpr const char* readingStatus = "reading reference audio ...";
    static constexpr const char* analyzingStatus = "analyzing reference loudness ...";

    // The chooser and the progress window come from ui, whose chooser the engine's other dialogs
    // share.
    LoudnessReferenceLoader (Loudness& engine, LoudnessEngineUi& ui, LoadedHandler onLoaded);
    ~LoudnessReferenceLoader();

    // Opens the framework's own asynchronous chooser for audio files, starting in the working
    // folder, and answers true; answers false and opens nothing unless the engine is analysed
    // or optimising. A chooser still open (this one or another of the engine's) is replaced.
    bool launchChooser();

    // What the chooser does with the user's choice: nothing for a cancelled choice (an empty
    // file); otherwise read, and on success the loaded handler. Answers whether it loaded.
    bool fileChosen (const juce::File& file, const PluginProgressReceiver* receiver = nullptr);

    // Empties the engine's loading record, then, while the engine is analysed or optimising,
    // loads it from path behind a progress window (receiver: the hooks that stand in for it).
    // A refused file's reason is the window's last status.
    bool read (const juce::String& path, const PluginProgressReceiver* receiver);

    // With the basic formats registered.
    juce::AudioFormatManager& getFormatManager();

private:
    bool mayLoad() const;

    Loudness& engine;
    LoadedHandler onLoaded;
    LoudnessEngineUi& ui;
    juce::AudioFormatManager formats;

    JUCE_DECLARE_NON_COPYABLE (LoudnessReferenceLoader)
};
