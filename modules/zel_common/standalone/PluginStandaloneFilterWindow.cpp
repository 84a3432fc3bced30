#include "standalone/PluginStandaloneFilterWindow.h"

#include "util/PluginAudioDeviceAccess.h"
#include "standalone/PluginStateFile.h"

PluginStandaloneFilterWindow::PluginStandaloneFilterWindow (const juce::String& title, juce::Colour backgroundColour,
                                                            juce::PropertySet* settings,
                                                            std::function<void()> closeRequested,
                                                            std::function<void()> resetRequested)
    : juce::StandaloneFilterWindow (title, backgroundColour, settings, false, {}, nullptr, {}, false),
      onCloseRequested (std::move (closeRequested)),
      onResetRequested (std::move (resetRequested))
{
    // The framework's button is not deleted (the framework owns it), only kept out of the way.
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (button != &themedOptionsButton && button->getButtonText() == "Options")
            {
                button->setVisible (false);
                button->setInterceptsMouseClicks (false, false);
            }

    Component::addAndMakeVisible (themedOptionsButton);
    themedOptionsButton.setTriggeredOnMouseDown (true);
    themedOptionsButton.onClick = [this] { showOptionsMenu(); };
    placeOptionsButtons();

    // The audio file's playback warning reads the device and offers its settings from here.
    PluginAudioDeviceAccess::install (
        { [this]
          {
              auto* holder = getPluginHolder();
              return holder != nullptr && holder->deviceManager.getCurrentAudioDevice() != nullptr;
          },
          [this]
          {
              if (auto* holder = getPluginHolder())
                  holder->showAudioSettingsDialog();
          } });
}

PluginStandaloneFilterWindow::~PluginStandaloneFilterWindow()
{
    PluginAudioDeviceAccess::remove();
}

void PluginStandaloneFilterWindow::resized()
{
    juce::StandaloneFilterWindow::resized();
    placeOptionsButtons();
}

void PluginStandaloneFilterWindow::placeOptionsButtons()
{
    const juce::Rectangle<int> bounds (8, 6, 60, getTitleBarHeight() - 8);

    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (button->getButtonText() == "Options")
                button->setBounds (bounds);
}

void PluginStandaloneFilterWindow::closeButtonPressed()
{
    if (onCloseRequested != nullptr)
        onCloseRequested();
}

void PluginStandaloneFilterWindow::showOptionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem (audioSettingsItem, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (saveStateItem, TRANS ("Save current state..."));
    menu.addItem (loadStateItem, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (resetItem, TRANS ("Reset to defaults..."));

    handleOptionsMenuResult (menu.showMenu (juce::PopupMenu::Options().withTargetComponent (&themedOptionsButton)));
}

void PluginStandaloneFilterWindow::handleOptionsMenuResult (int item)
{
    auto* holder = getPluginHolder();
    if (holder == nullptr)
        return;

    switch (item)
    {
        case audioSettingsItem: holder->showAudioSettingsDialog(); break;
        case saveStateItem: askUserToSaveState(); break;
        case loadStateItem: askUserToLoadState(); break;
        case resetItem:
            if (onResetRequested != nullptr)
                onResetRequested();
            break;
        default: break;
    }
}

// The framework's holder writes over whatever stands at the chosen path and hands the processor
// whatever the file holds, however large; these go through the state-file checks instead.
void PluginStandaloneFilterWindow::askUserToSaveState()
{
    chooseStateFile (TRANS ("Save current state"),
                     juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                         | juce::FileBrowserComponent::warnAboutOverwriting,
                     [] (juce::AudioProcessor& processor, const juce::File& file)
                     {
                         const auto saved = PluginStateFile::saveProcessorState (processor, file);
                         if (saved.failed())
                             juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                                     TRANS ("Error whilst saving"), saved.getErrorMessage());
                     });
}

void PluginStandaloneFilterWindow::askUserToLoadState()
{
    chooseStateFile (TRANS ("Load a saved state"),
                     juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                     [] (juce::AudioProcessor& processor, const juce::File& file)
                     {
                         const auto loaded = PluginStateFile::loadProcessorState (processor, file);
                         if (loaded.failed())
                             juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                                     TRANS ("Error whilst loading"), loaded.getErrorMessage());
                     });
}

void PluginStandaloneFilterWindow::chooseStateFile (const juce::String& title, int flags,
                                                    std::function<void (juce::AudioProcessor&, const juce::File&)> use)
{
    auto* holder = getPluginHolder();
    if (holder == nullptr)
        return;

    stateFileChooser = std::make_unique<juce::FileChooser> (title, holder->getLastFile(), juce::String());
    stateFileChooser->launchAsync (flags,
                                   [this, use = std::move (use)] (const juce::FileChooser& chooser)
                                   {
                                       auto* current = getPluginHolder();
                                       if (chooser.getResult() == juce::File() || current == nullptr
                                           || current->processor == nullptr)
                                           return;

                                       current->setLastFile (chooser);
                                       use (*current->processor, chooser.getResult());
                                   });
}
