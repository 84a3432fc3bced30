#pragma once

// Where the programs ask the user something modally: a file chooser, or a dialog window that
// runs its own modal loop. A test installs hooks (Scoped) that answer in the user's place or
// drive the real dialog; without them the framework's native chooser or the modal loop runs.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

class PluginChooserHook
{
public:
    struct Request
    {
        enum class Kind
        {
            openFiles,
            saveFile,
        };

        Kind kind = Kind::openFiles;
        juce::String title;
        juce::File initial;
        juce::String patterns;
        // Open: more than one file may be chosen. Save: warn before an existing file is replaced.
        bool multiple = false;
        bool warnAboutOverwriting = false;
    };

    // The chosen files; none when the user cancelled.
    using FileAnswer = std::function<juce::Array<juce::File> (const Request&)>;
    // Called with the window once it is visible and modal, before its loop runs. The loop only
    // starts when it returns, so whatever it does in the dialog (a click, exitModalState) it
    // posts to the message loop.
    using ModalHook = std::function<void (juce::Component& window)>;

    static juce::Array<juce::File> chooseFiles (const Request& request);
    // Makes the visible window modal when it is not, and runs its loop; the modal result.
    static int runModal (juce::Component& window);

    // Installs the hooks (an empty one leaves the real chooser or loop) while it lives.
    class Scoped
    {
    public:
        Scoped (FileAnswer files, ModalHook modal);
        ~Scoped();
        Scoped (const Scoped&) = delete;
        Scoped& operator= (const Scoped&) = delete;

    private:
        FileAnswer savedFiles;
        ModalHook savedModal;
    };
};
