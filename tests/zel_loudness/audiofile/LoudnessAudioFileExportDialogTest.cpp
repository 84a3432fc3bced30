// The batch export dialog's layout: two field rows, the note under the editors and the two
// buttons at the bottom right.

#include "audiofile/LoudnessAudioFileExportDialog.h"

#include <gtest/gtest.h>

TEST (AudioFileExportDialog, TheRowsAndButtonsFollowTheColumnLayout)
{
    LoudnessAudioFileExportDialog dialog;
    dialog.setSize (500, 200);

    // 500 - 2 x 10 margin - 2 x (120 + 8) for the captions, the buttons and their gaps.
    EXPECT_EQ (dialog.directoryField.getBounds(), juce::Rectangle<int> (138, 10, 224, 22));
    EXPECT_EQ (dialog.patternField.getBounds(), juce::Rectangle<int> (138, 40, 224, 22));
    EXPECT_EQ (dialog.noteLabel.getBounds(), juce::Rectangle<int> (138, 70, 224, 22));
    EXPECT_EQ (dialog.directoryLabel.getBounds(), juce::Rectangle<int> (10, 10, 120, 22));
    EXPECT_EQ (dialog.browseButton.getBounds(), juce::Rectangle<int> (370, 10, 120, 22));
    EXPECT_EQ (dialog.resetButton.getBounds(), juce::Rectangle<int> (370, 40, 120, 22));
    EXPECT_EQ (dialog.okButton.getBounds(), juce::Rectangle<int> (242, 168, 120, 22));
    EXPECT_EQ (dialog.cancelButton.getBounds(), juce::Rectangle<int> (370, 168, 120, 22));

    // The size it opens with keeps the bottom row below the note.
    dialog.setSize (LoudnessAudioFileExportDialog::dialogWidth, LoudnessAudioFileExportDialog::dialogHeight);
    EXPECT_EQ (dialog.cancelButton.getBounds(),
               juce::Rectangle<int> (LoudnessAudioFileExportDialog::dialogWidth - 130, 108, 120, 22));
    EXPECT_GT (dialog.okButton.getY(), dialog.noteLabel.getBottom());
}
