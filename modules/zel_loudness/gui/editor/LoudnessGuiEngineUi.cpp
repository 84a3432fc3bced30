/*
 * Passes the engine's user-interface calls on: theme changes and warnings to one look-and-feel
 * manager, file dialogs to the chooser holder, long jobs to a progress window. The manager is
 * chosen once, in the constructor, and the theme calls all go through that pointer.
 * makeLoudnessEngineUi hands the object out as the plain interface.
 */
#include "gui/editor/LoudnessGuiEngineUi.h"

#include "gui/PluginProgressWindow.h"

namespace
{
// Lets a job report to a PluginProgressWindow without knowing that class. It only borrows the
// window, so it must not outlive it.
class WindowProgress : public LoudnessEngineUi::Progress
{
public:
    explicit WindowProgress (PluginProgressWindow& windowToReportTo) : window (windowToReportTo) {}

    bool threadShouldExit() const override { return window.threadShouldExit(); }
    void setProgress (double fraction) override { window.setProgress (fraction); }
    void setStatusMessage (const juce::String& text) override { window.setStatusMessage (text); }

private:
    PluginProgressWindow& window;
};
} // namespace

std::unique_ptr<LoudnessEngineUi> makeLoudnessEngineUi()
{
    return std::make_unique<LoudnessGuiEngineUi>();
}

// sharedOr takes a fallback by reference, so an own manager is made even when the shared one is
// used. ownLookAndFeel must stay declared before lookAndFeel: members are initialised in
// declaration order, and the second initialiser dereferences the first.
LoudnessGuiEngineUi::LoudnessGuiEngineUi()
    : ownLookAndFeel (std::make_shared<PluginLookAndFeelManager>()),
      lookAndFeel (PluginLookAndFeelManager::sharedOr (*ownLookAndFeel))
{
}

std::shared_ptr<PluginLookAndFeelManager> LoudnessGuiEngineUi::shareLookAndFeelManager()
{
    // The stand-alone program's manager outlives every engine: a share of it owns nothing.
    if (lookAndFeel != ownLookAndFeel.get())
        return { std::shared_ptr<PluginLookAndFeelManager>(), lookAndFeel };
    return ownLookAndFeel;
}

void LoudnessGuiEngineUi::loadColoursFromParams (const PluginParams& params)
{
    lookAndFeel->loadColoursFromParams (params);
}

void LoudnessGuiEngineUi::floatParameterChanged (const PluginParams& params, int index)
{
    lookAndFeel->floatParameterChanged (params, index);
}

void LoudnessGuiEngineUi::boolParameterChanged (int index, bool newValue)
{
    lookAndFeel->boolParameterChanged (index, newValue);
}

void LoudnessGuiEngineUi::launchFileChooser (const juce::String& title, const juce::File& initial,
                                             const juce::String& patterns, bool forSaving, bool useNativeDialog,
                                             juce::Component* parent, FileChosen chosen)
{
    const int flags = (forSaving ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode)
                      | juce::FileBrowserComponent::canSelectFiles;
    // getResult gives an empty juce::File when nothing was picked, so chosen has to expect one.
    fileChoosers.launchFileChooser (title, initial, patterns, flags,
                                    [chosen = std::move (chosen)] (const juce::FileChooser& chooser)
                                    { chosen (chooser.getResult()); },
                                    useNativeDialog, false, parent);
}

void LoudnessGuiEngineUi::showWarning (const juce::String& title, const juce::String& message)
{
    lookAndFeel->showDialog (1, juce::MessageBoxIconType::WarningIcon, title, message, "OK", {}, nullptr, {});
}

bool LoudnessGuiEngineUi::runWithProgress (const juce::String& title, const PluginProgressReceiver* receiver,
                                           const std::function<bool (Progress&)>& job)
{
    PluginProgressWindow window (title, receiver);
    WindowProgress progress (window);
    // The lambda borrows job and progress, which live only as long as this call. progress is
    // declared after window, so it goes before the window it refers to.
    return window.setTask ([&] { return job (progress); });
}
