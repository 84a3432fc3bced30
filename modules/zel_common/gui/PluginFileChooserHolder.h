#pragma once

// Keeps one asynchronous file chooser and its completion callback alive while its dialog is open.
// Its owner's dialogs share it, so launching a new one replaces an open one. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class PluginFileChooserHolder
{
public:
    using Callback = std::function<void (const juce::FileChooser&)>;

    // Flags are the framework's file-browser flags (1 open, 2 save, 4 files can be selected).
    // Returns at once; callback runs on the message thread when the user closes the dialog.
    void launchFileChooser (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                            int flags, Callback callback, bool useNativeDialog, bool treatPackagesAsFolders,
                            juce::Component* parent);

    bool isOpen() const noexcept { return chooser != nullptr; }

private:
    Callback callback;
    std::unique_ptr<juce::FileChooser> chooser;
};
