/*
 * Fills a small form from LoudnessGlobals and writes the edited values back when the user
 * confirms. All four buttons report to one listener callback, which tells them apart by address.
 * Browsing is asynchronous: the click starts a chooser, and its answer reaches the directory field
 * later, when the dialog may already be gone. The chosen directory stays in the field until OK
 * stores it, whereas a reset goes to LoudnessGlobals immediately. OK and Cancel share one helper
 * that hands the result to the enclosing window.
 */
#include "audiofile/LoudnessAudioFileExportDialog.h"

#include "engine/LoudnessGlobals.h"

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

    // The list type is spelled out because labels, editors and buttons have different pointer
    // types, from which no common type can be deduced. The children are members, so the dialog
    // keeps ownership of them.
    for (auto* component : std::initializer_list<juce::Component*> { &directoryLabel, &patternLabel, &directoryField,
                                                                      &patternField, &noteLabel, &browseButton,
                                                                      &resetButton, &okButton, &cancelButton })
        addAndMakeVisible (component);

    for (auto* button : { &browseButton, &resetButton, &okButton, &cancelButton })
        button->addListener (this);

    // A size change calls resized(), so the first layout happens here.
    setSize (dialogWidth, dialogHeight);
}

LoudnessAudioFileExportDialog::~LoudnessAudioFileExportDialog()
{
    for (auto* button : { &browseButton, &resetButton, &okButton, &cancelButton })
        button->removeListener (this);
}

void LoudnessAudioFileExportDialog::resized()
{
    using Item = juce::FlexItem;

    const auto fixed = [] (juce::Component& component, float width) { return Item (component).withWidth (width); };
    const auto space = [] (float width) { return Item().withWidth (width); };

    const auto row = [] (std::initializer_list<Item> items)
    {
        juce::FlexBox box;
        box.flexDirection = juce::FlexBox::Direction::row;
        box.items.addArray (items);
        return box;
    };

    // Row 3 keeps the label and button columns empty, so the note starts where the editors do.
    auto directoryRow = row ({ fixed (directoryLabel, labelWidth), space (gap), Item (directoryField).withFlex (1.0f),
                               space (gap), fixed (browseButton, buttonWidth) });
    // At the dialog's own width of 600 the margins leave 580, and the fixed columns and gaps take
    // 120 + 8 + 8 + 120, so the editor gets 324.
    auto patternRow = row ({ fixed (patternLabel, labelWidth), space (gap), Item (patternField).withFlex (1.0f), space (gap),
                             fixed (resetButton, buttonWidth) });
    auto noteRow = row ({ space (labelWidth), space (gap), Item (noteLabel).withFlex (1.0f), space (gap), space (buttonWidth) });
    auto buttonRow = row ({ Item().withFlex (1.0f), fixed (okButton, buttonWidth), space (gap), fixed (cancelButton, buttonWidth) });

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    // An Item made from a FlexBox refers to that box, so the rows must be named locals that live
    // until performLayout. At a height of 140 the margins leave 120; four rows and two gaps take
    // 104, and the flexible item pushes the buttons down by the other 16.
    column.items.addArray ({ Item (directoryRow).withHeight (rowHeight), Item().withHeight (gap),
                             Item (patternRow).withHeight (rowHeight), Item().withHeight (gap),
                             Item (noteRow).withHeight (rowHeight), Item().withFlex (1.0f),
                             Item (buttonRow).withHeight (rowHeight) });

    // The framework keeps the reduced size at 0 or more.
    column.performLayout (getLocalBounds().reduced (margin));
}

void LoudnessAudioFileExportDialog::buttonClicked (juce::Button* button)
{
    if (button == &browseButton)
    {
        // The chooser is a member because launchAsync returns at once and the object must outlive
        // this call.
        chooser = std::make_unique<juce::FileChooser> ("Select export directory...",
                                                       juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                       "*", true);

        // The pointer turns null when the dialog is deleted, which the callback checks before it
        // touches a field.
        juce::Component::SafePointer<LoudnessAudioFileExportDialog> safe (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safe] (const juce::FileChooser& finished)
                              {
                                  if (safe == nullptr)
                                      return;

                                  const auto chosen = finished.getResult();
                                  // A cancelled chooser yields an empty File, and the field then
                                  // keeps its text.
                                  if (chosen != juce::File())
                                      safe->directoryField.setText (chosen.getFullPathName(), false);
                              });
    }
    else if (button == &resetButton)
    {
        // Cancel does not bring the former pattern back after this.
        LoudnessGlobals::setExportPattern (LoudnessGlobals::defaultExportPattern);
        patternField.setText (LoudnessGlobals::defaultExportPattern, false);
    }
    else if (button == &okButton)
    {
        // Both values are stored before the modal state ends, so code that reacts to the result 1
        // finds them in place.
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
    // Without an enclosing DialogWindow the result is dropped and the dialog stays as it is.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}
