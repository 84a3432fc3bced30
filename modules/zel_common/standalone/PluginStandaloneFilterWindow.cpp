#include "standalone/PluginStandaloneFilterWindow.h"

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
}

PluginStandaloneFilterWindow::~PluginStandaloneFilterWindow() = default;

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
        case saveStateItem: holder->askUserToSaveState(); break;
        case loadStateItem: holder->askUserToLoadState(); break;
        case resetItem:
            if (onResetRequested != nullptr)
                onResetRequested();
            break;
        default: break;
    }
}
