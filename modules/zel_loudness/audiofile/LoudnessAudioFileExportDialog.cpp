#include "audiofile/LoudnessAudioFileExportDialog.h"

#include "settings/LoudnessGlobals.h"

namespace
{
constexpr int margin = 10;
constexpr int rowHeight = 22;
constexpr int gap = 8;
constexpr int labelWidth = 120;
constexpr int buttonWidth = 120;
} // namespace

LoudnessAudioFileExportDialog::LoudnessAudioFileExportDialog()
{
    directoryField.setReadOnly (true);
    directoryField.setText (LoudnessGlobals::getExportDirectory(), false);
    patternField.setText (LoudnessGlobals::getExportPattern(), false);

    for (auto* component : std::initializer_list<juce::Component*> { &directoryLabel, &patternLabel, &directoryField,
                                                                      &patternField, &noteLabel, &browseButton,
                                                                      &resetButton, &okButton, &cancelButton })
        addAndMakeVisible (component);

    for (auto* button : { &browseButton, &resetButton, &okButton, &cancelButton })
        button->addListener (this);

    setSize (dialogWidth, dialogHeight);
}

LoudnessAudioFileExportDialog::~LoudnessAudioFileExportDialog()
{
    for (auto* button : { &browseButton, &resetButton, &okButton, &cancelButton })
        button->removeListener (this);
}

void LoudnessAudioFileExportDialog::resized()
{
    auto area = getLocalBounds().reduced (margin);

    const auto fieldRow = [&area] (juce::Label& label, juce::Component& field, juce::Component& button)
    {
        auto row = area.removeFromTop (rowHeight);
        area.removeFromTop (gap);
        label.setBounds (row.removeFromLeft (labelWidth));
        button.setBounds (row.removeFromRight (buttonWidth));
        row.removeFromRight (gap);
        field.setBounds (row);
    };

    fieldRow (directoryLabel, directoryField, browseButton);
    fieldRow (patternLabel, patternField, resetButton);

    noteLabel.setBounds (area.removeFromTop (rowHeight));
    area.removeFromTop (gap);

    auto buttons = area.removeFromTop (rowHeight);
    cancelButton.setBounds (buttons.removeFromRight (buttonWidth));
    buttons.removeFromRight (gap);
    okButton.setBounds (buttons.removeFromRight (buttonWidth));
}

void LoudnessAudioFileExportDialog::buttonClicked (juce::Button* button)
{
    if (button == &browseButton)
    {
        chooser = std::make_unique<juce::FileChooser> ("Select export directory...",
                                                       juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                       "*", true);

        juce::Component::SafePointer<LoudnessAudioFileExportDialog> safe (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safe] (const juce::FileChooser& finished)
                              {
                                  if (safe == nullptr)
                                      return;

                                  const auto chosen = finished.getResult();
                                  if (chosen != juce::File())
                                      safe->directoryField.setText (chosen.getFullPathName(), false);
                              });
    }
    else if (button == &resetButton)
    {
        LoudnessGlobals::setExportPattern (LoudnessGlobals::defaultExportPattern);
        patternField.setText (LoudnessGlobals::defaultExportPattern, false);
    }
    else if (button == &okButton)
    {
        LoudnessGlobals::setExportDirectory (directoryField.getText());
        LoudnessGlobals::setExportPattern (patternField.getText());
        closeWith (1);
    }
    else if (button == &cancelButton)
    {
        closeWith (0);
    }
}

void LoudnessAudioFileExportDialog::closeWith (int result)
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}
