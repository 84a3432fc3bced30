// The file-check dialog and its window on generated WAV files: profiles and custom limits, the
// merge of checked files, the cells and their tooltips, the actions through a driven chooser, the
// report save and its guard, the layout, and the window's size limits and close rules.

#include "filecheck/LoudnessFileCheckDialog.h"
#include "filecheck/LoudnessFileCheckWindow.h"
#include "gui/PluginChooserHook.h"
#include "gui/PluginLookAndFeelManager.h"

#include "ScopedTempFolder.h"
#include "TestWavFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using namespace LoudnessFileCheck;

namespace
{
constexpr int rows48k = 48000;

// Amplitudes of a stereo 997 Hz sine: integrated about -23 LUFS, and a true peak of -1.23 dBTP.
const double quietAmplitude = std::pow (10.0, -22.3 / 20.0);
// The true peak of the sine lies about 0.01 dB above its sample amplitude.
const double loudAmplitude = std::pow (10.0, -1.24 / 20.0);

// A text editor tells of a change through the message loop.
void typeInto (juce::TextEditor& editor, const juce::String& text)
{
    editor.setText (text, true);
    for (int i = 0; i < 20; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

juce::String metricDescriptionLine (Metric metric)
{
    return "\n" + metricDescription (metric);
}

struct FileCheckDialogFixture : testing::Test
{
    FileCheckDialogFixture()
    {
        receiver.threadShouldExit = [this] { return stopAt.isNotEmpty() && lastStatus.contains (stopAt); };
        receiver.setProgress = [] (double) {};
        receiver.setStatusMessage = [this] (const juce::String& text)
        {
            lastStatus = text;
            ++measurements;
            if (onStatus)
                onStatus();
        };
        dialog.progressReceiver = &receiver;
    }

    juce::File wav (const juce::String& name, double amplitude = quietAmplitude)
    {
        const auto file = folder.file (name);
        if (! file.existsAsFile())
        {
            EXPECT_TRUE (TestWavFiles::write (file, TestWavFiles::sineFile (2, rows48k, 48000, amplitude, 997.0, 32, true)));
        }
        return file;
    }

    void selectCustom()
    {
        auto& combo = dialog.getTargetCombo();
        combo.setSelectedItemIndex (combo.getNumItems() - 1, juce::sendNotificationSync);
        ASSERT_EQ (combo.getText(), "Custom limits");
    }

    juce::StringArray resultColumn()
    {
        juce::StringArray texts;
        for (int row = 0; row < dialog.getNumRows(); ++row)
            texts.add (dialog.cellText (row, 2));
        return texts;
    }

    juce::Label& cell (int row, int column)
    {
        cells.emplace_back (dynamic_cast<juce::Label*> (dialog.refreshComponentForCell (row, column, false, nullptr)));
        return *cells.back();
    }

    const ScopedTempFolder folder { "file-check-dialog" };
    PluginLookAndFeelManager manager;
    LoudnessFileCheckDialog dialog { manager };
    PluginProgressWindow::Receiver receiver;
    juce::String lastStatus, stopAt;
    int measurements = 0;
    std::function<void()> onStatus;
    std::vector<std::unique_ptr<juce::Label>> cells;
};

juce::Array<juce::File> noFiles (const PluginChooserHook::Request&)
{
    return {};
}
} // namespace

//==================================================================================================
// Profiles and limits

TEST_F (FileCheckDialogFixture, CustomLimitsShowTheirRowAndBecomeTheProfile)
{
    EXPECT_FALSE (dialog.getLoudnessCombo().isVisible());
    EXPECT_TRUE (dialog.getLoudnessCombo().getBounds().isEmpty());
    EXPECT_EQ (dialog.getProfile().id, loadProfiles().front().id);
    EXPECT_EQ (dialog.getNoteEditor().getText(), loadProfiles().front().note);
    EXPECT_EQ (dialog.getStatusLabel().getText(), "Add or drop WAV or FLAC files to check them.");

    selectCustom();
    EXPECT_TRUE (dialog.getLoudnessCombo().isVisible());
    EXPECT_FALSE (dialog.getLimitEditor (4).getBounds().isEmpty());
    EXPECT_TRUE (dialog.areLimitsValid());

    const auto& limits = dialog.getProfile().limits;
    ASSERT_EQ (limits.size(), 2u);
    EXPECT_EQ (limits[0].metric, Metric::Integrated);
    EXPECT_EQ (limits[0].minimum, -24.0);
    EXPECT_EQ (limits[0].maximum, -22.0);
    EXPECT_EQ (limits[1].metric, Metric::TruePeak);
    EXPECT_EQ (limits[1].minimum, -std::numeric_limits<double>::infinity());
    EXPECT_EQ (limits[1].maximum, -1.0);

    EXPECT_EQ (dialog.getLimitEditor (0).getTooltip(), "Integrated minimum in LUFS. Leave blank for no limit.");
    dialog.getLoudnessCombo().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (dialog.getLimitEditor (1).getTooltip(), "Whole-file RMS maximum in dBFS. Leave blank for no limit.");
    EXPECT_EQ (dialog.getLimitEditor (4).getTooltip(), "LRA maximum in LU. Leave blank for no limit.");
    EXPECT_EQ (dialog.getProfile().limits.front().metric, Metric::Rms);
}

TEST_F (FileCheckDialogFixture, InvalidLimitsHideEveryVerdictUntilCorrectedWithoutMeasuringAgain)
{
    selectCustom();
    dialog.checkFiles ({ wav ("quiet.wav").getFullPathName(), wav ("loud.wav", loudAmplitude).getFullPathName() });
    ASSERT_EQ (measurements, 2);
    const auto verdicts = resultColumn();
    EXPECT_EQ (verdicts, juce::StringArray ({ "Within range", "Outside range" }));
    EXPECT_TRUE (dialog.getButton (LoudnessFileCheckDialog::saveHtmlAction).isEnabled());

    typeInto (dialog.getLimitEditor (1), "-22x");
    EXPECT_FALSE (dialog.areLimitsValid());
    EXPECT_EQ (resultColumn(), juce::StringArray ({ "Invalid limits", "Invalid limits" }));
    EXPECT_EQ (dialog.cellStatus (1, 2), Status::NotEvaluated);
    EXPECT_EQ (dialog.cellStatus (1, 8), Status::NotEvaluated);
    EXPECT_TRUE (dialog.getCellTooltip (0, 8).contains (", invalid limits\n"));
    EXPECT_FALSE (dialog.getButton (LoudnessFileCheckDialog::saveHtmlAction).isEnabled());
    EXPECT_FALSE (dialog.getButton (LoudnessFileCheckDialog::saveCsvAction).isEnabled());
    EXPECT_TRUE (dialog.getButton (LoudnessFileCheckDialog::clearAction).isEnabled());
    EXPECT_EQ (dialog.getStatusLabel().getText(), "Enter finite numbers, minimum <= maximum, and a nonnegative LRA limit.");

    typeInto (dialog.getLimitEditor (1), "-22");
    EXPECT_EQ (resultColumn(), verdicts);
    EXPECT_TRUE (dialog.getButton (LoudnessFileCheckDialog::saveCsvAction).isEnabled());
    EXPECT_EQ (dialog.getStatusLabel().getText(), "2 file(s). Hover over a result or value for its limit and status.");
    EXPECT_EQ (measurements, 2);

    // Another target re-judges the same measurements.
    dialog.getTargetCombo().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (dialog.getProfile().id, loadProfiles().front().id);
    EXPECT_EQ (measurements, 2);
}

//==================================================================================================
// Checking files

TEST_F (FileCheckDialogFixture, CheckedFilesMergeByFileAndACancelKeepsWhatWasMeasured)
{
    const auto first = wav ("a.wav");
    dialog.checkFiles ({ first.getFullPathName(), first.getFullPathName() });
    dialog.checkFiles ({ first.getFullPathName() });
    ASSERT_EQ (dialog.getNumRows(), 1);
    EXPECT_EQ (measurements, 3);
    EXPECT_EQ (dialog.getTable().getSelectedRow(), 0);
    dialog.getButton (LoudnessFileCheckDialog::clearAction).onClick();

    juce::StringArray five;
    for (const auto* name : { "1.wav", "2.wav", "3.wav", "4.wav", "5.wav" })
        five.add (wav (name).getFullPathName());
    stopAt = "(3/5)";
    dialog.checkFiles (five);
    ASSERT_EQ (dialog.getNumRows(), 3);
    EXPECT_EQ (dialog.getResults()[0].state, ScanState::Complete);
    EXPECT_EQ (dialog.getResults()[1].state, ScanState::Complete);
    EXPECT_EQ (dialog.getResults()[2].state, ScanState::Cancelled);
    EXPECT_EQ (dialog.cellText (2, 2), "Cancelled");
    EXPECT_EQ (dialog.getResults()[2].file, juce::File (five[2]));
    EXPECT_EQ (dialog.getTable().getSelectedRow(), 2);

    // A cancelled recheck of a listed file keeps its row as it was.
    stopAt = "(1/1)";
    dialog.checkFiles ({ five[0] });
    ASSERT_EQ (dialog.getNumRows(), 3);
    EXPECT_EQ (dialog.getResults()[0].state, ScanState::Complete);
}

TEST_F (FileCheckDialogFixture, UnsupportedFilesBecomeFailedRowsAndRelativePathsStartAtTheWorkingFolder)
{
    const auto text = folder.file ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    wav ("relative.wav");

    const auto saved = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (folder.get().setAsCurrentWorkingDirectory());
    dialog.checkFiles ({ text.getFullPathName(), "relative.wav" });
    saved.setAsCurrentWorkingDirectory();

    ASSERT_EQ (dialog.getNumRows(), 2);
    EXPECT_EQ (dialog.cellText (0, 2), "Supported files: WAV and FLAC.");
    EXPECT_EQ (dialog.cellText (0, 3), "Unavailable");
    EXPECT_EQ (dialog.cellText (0, 4), "Unavailable");
    EXPECT_EQ (dialog.getResults()[1].file, folder.file ("relative.wav"));
    EXPECT_EQ (dialog.getResults()[1].state, ScanState::Complete);
    EXPECT_EQ (dialog.cellText (1, 3), "1.000");
}

TEST_F (FileCheckDialogFixture, AChecksRunRefusesDropsAndFurtherChecks)
{
    const auto path = wav ("a.wav").getFullPathName();
    EXPECT_FALSE (dialog.isInterestedInFileDrag ({}));
    EXPECT_TRUE (dialog.isInterestedInFileDrag ({ "anything.mp3" }));

    bool refused = false, nested = false;
    onStatus = [&]
    {
        if (std::exchange (nested, true))
            return;
        refused = dialog.isBusy() && ! dialog.isInterestedInFileDrag ({ path });
        dialog.checkFiles ({ wav ("b.wav").getFullPathName() });
    };
    dialog.filesDropped ({ path }, 0, 0);
    EXPECT_TRUE (refused);
    EXPECT_FALSE (dialog.isBusy());
    ASSERT_EQ (dialog.getNumRows(), 1);
    EXPECT_EQ (dialog.getResults()[0].file.getFileName(), "a.wav");
}

//==================================================================================================
// Cells

TEST_F (FileCheckDialogFixture, CellsAreColouredByVerdictAndTheirTooltipsNameTheLimit)
{
    selectCustom();
    const auto loud = wav ("loud.wav", loudAmplitude);
    const auto text = folder.file ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    dialog.checkFiles ({ loud.getFullPathName(), text.getFullPathName() });
    ASSERT_EQ (dialog.getNumRows(), 2);

    const auto green = juce::Colour (0xff2f9e5fu).withAlpha (0.35f);
    const auto red = juce::Colour (0xffd9483bu).withAlpha (0.35f);

    EXPECT_EQ (dialog.cellText (0, 8), "-1.23");
    EXPECT_EQ (dialog.getCellTooltip (0, 8),
               "True peak: -1.23 dBTP, within range (limit <= -1.00 dBTP)" + metricDescriptionLine (Metric::TruePeak));
    auto& truePeak = cell (0, 8);
    EXPECT_EQ (truePeak.findColour (juce::Label::backgroundColourId), green);
    EXPECT_EQ (truePeak.getDescription(), "Within range");
    EXPECT_EQ (truePeak.getTitle(), "True peak (dBTP)");
    bool clicks = true, childClicks = true;
    truePeak.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);

    EXPECT_EQ (cell (0, 2).findColour (juce::Label::backgroundColourId), red);
    EXPECT_EQ (cell (0, 4).getDescription(), "Outside range");
    EXPECT_EQ (cell (0, 5).findColour (juce::Label::backgroundColourId), juce::Colours::transparentBlack);
    EXPECT_TRUE (dialog.getCellTooltip (0, 5).startsWith ("Whole-file RMS: "));
    EXPECT_TRUE (dialog.getCellTooltip (0, 5).contains (" dBFS, no limit selected\n"));
    EXPECT_EQ (cell (0, 1).findColour (juce::Label::backgroundColourId), juce::Colours::transparentBlack);

    const auto resultTip = juce::StringArray::fromLines (dialog.getCellTooltip (0, 2));
    ASSERT_EQ (resultTip.size(), 3);
    EXPECT_EQ (resultTip[0], "Outside range");
    EXPECT_TRUE (resultTip[1].startsWith ("Integrated: ")) << resultTip[1];
    EXPECT_TRUE (resultTip[1].endsWith (", outside range (limit >= -24.00, <= -22.00 LUFS)")) << resultTip[1];
    EXPECT_EQ (resultTip[2], "True peak: -1.23 dBTP, within range (limit <= -1.00 dBTP)");
    EXPECT_EQ (dialog.getCellTooltip (0, 3), "48000 Hz, 2 channel(s), " + dialog.getResults()[0].layout);
    EXPECT_TRUE (dialog.getCellTooltip (0, 1).startsWith (loud.getFullPathName() + "\nMeasured 20"));

    // The failed file: no colour anywhere, values unavailable.
    for (int column = 1; column <= 8; ++column)
    {
        EXPECT_EQ (cell (1, column).findColour (juce::Label::backgroundColourId), juce::Colours::transparentBlack) << column;
        EXPECT_EQ (cell (1, column).getDescription(), "") << column;
    }
    EXPECT_EQ (dialog.getCellTooltip (1, 2), "Supported files: WAV and FLAC.");
    EXPECT_EQ (dialog.getCellTooltip (1, 8),
               "True peak: Unavailable, not evaluated (limit <= -1.00 dBTP)" + metricDescriptionLine (Metric::TruePeak));
    EXPECT_EQ (dialog.getCellTooltip (1, 3), "Unavailable");
    EXPECT_EQ (dialog.cellText (5, 2), "");
    EXPECT_EQ (dialog.getCellTooltip (5, 2), "");

    // A cell passed in again is reused, and a selected row reads in the list's background colour.
    auto* reused = dialog.refreshComponentForCell (0, 8, true, &truePeak);
    EXPECT_EQ (reused, &truePeak);
    EXPECT_EQ (truePeak.findColour (juce::Label::textColourId),
               dialog.getTable().findColour (juce::ListBox::backgroundColourId));
}

//==================================================================================================
// Actions

TEST_F (FileCheckDialogFixture, TheActionsAddRecheckRemoveAndClear)
{
    const auto a = wav ("a.wav"), b = wav ("b.wav");
    PluginChooserHook::Request asked;
    const PluginChooserHook::Scoped hooks ([&] (const PluginChooserHook::Request& request)
                                           {
                                               asked = request;
                                               return juce::Array<juce::File> { a, b };
                                           },
                                           nullptr);

    for (const auto action : { LoudnessFileCheckDialog::recheckAllAction, LoudnessFileCheckDialog::removeAction,
                               LoudnessFileCheckDialog::clearAction, LoudnessFileCheckDialog::saveHtmlAction })
        EXPECT_FALSE (dialog.getButton (action).isEnabled()) << action;

    dialog.getButton (LoudnessFileCheckDialog::addFilesAction).onClick();
    EXPECT_EQ (asked.kind, PluginChooserHook::Request::Kind::openFiles);
    EXPECT_EQ (asked.title, "Check finished audio files");
    EXPECT_EQ (asked.patterns, "*.wav;*.flac");
    EXPECT_TRUE (asked.multiple);
    ASSERT_EQ (dialog.getNumRows(), 2);
    EXPECT_EQ (measurements, 2);

    dialog.getButton (LoudnessFileCheckDialog::recheckAllAction).onClick();
    EXPECT_EQ (dialog.getNumRows(), 2);
    EXPECT_EQ (measurements, 4);

    dialog.getTable().deselectAllRows();
    dialog.getButton (LoudnessFileCheckDialog::removeAction).onClick();
    EXPECT_EQ (dialog.getNumRows(), 2);

    dialog.getTable().selectRow (0);
    dialog.getButton (LoudnessFileCheckDialog::removeAction).onClick();
    ASSERT_EQ (dialog.getNumRows(), 1);
    EXPECT_EQ (dialog.getResults()[0].file, b);
    EXPECT_EQ (dialog.getTable().getSelectedRow(), -1);

    dialog.getButton (LoudnessFileCheckDialog::clearAction).onClick();
    EXPECT_EQ (dialog.getNumRows(), 0);
    EXPECT_FALSE (dialog.getButton (LoudnessFileCheckDialog::clearAction).isEnabled());
    EXPECT_TRUE (dialog.getButton (LoudnessFileCheckDialog::addFilesAction).isEnabled());

    // A cancelled chooser measures nothing.
    const PluginChooserHook::Scoped cancelled (noFiles, nullptr);
    dialog.getButton (LoudnessFileCheckDialog::addFilesAction).onClick();
    EXPECT_EQ (dialog.getNumRows(), 0);
    EXPECT_EQ (measurements, 4);
}

TEST_F (FileCheckDialogFixture, AReportIsNeverSavedOverAListedFileByAnyName)
{
    const auto input = wav ("input.wav");
    dialog.checkFiles ({ input.getFullPathName() });
    const auto audio = input.loadFileAsString();

    juce::File target;
    PluginChooserHook::Request asked;
    const PluginChooserHook::Scoped hooks ([&] (const PluginChooserHook::Request& request)
                                           {
                                               asked = request;
                                               return juce::Array<juce::File> { target };
                                           },
                                           nullptr);

    const auto link = folder.file ("link.wav");
    ASSERT_TRUE (input.createSymbolicLink (link, true));
    ASSERT_TRUE (folder.file ("sub").createDirectory());
    for (const auto& name : { link, juce::File (folder.get().getFullPathName() + "/sub/../input.wav") })
    {
        SCOPED_TRACE (name.getFullPathName());
        target = name;
        dialog.getStatusLabel().setText ({}, juce::dontSendNotification);
        dialog.saveReport (true);
        EXPECT_EQ (dialog.getStatusLabel().getText(), "A report cannot overwrite an input audio file.");
        EXPECT_EQ (input.loadFileAsString(), audio);
    }
    EXPECT_EQ (asked.kind, PluginChooserHook::Request::Kind::saveFile);
    EXPECT_EQ (asked.title, "Save file-check report");
    EXPECT_EQ (asked.initial, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("ZEL File Check.html"));
    EXPECT_EQ (asked.patterns, "*.html");
    EXPECT_TRUE (asked.warnAboutOverwriting);

    target = folder.file ("report.html");
    dialog.saveReport (true);
    EXPECT_EQ (dialog.getStatusLabel().getText(), "Saved " + target.getFullPathName());
    EXPECT_EQ (target.loadFileAsString(), html (dialog.getResults(), dialog.getProfile()));

    target = folder.file ("report.csv");
    dialog.saveReport (false);
    EXPECT_EQ (asked.initial.getFileName(), "ZEL File Check.csv");
    EXPECT_EQ (asked.patterns, "*.csv");
    const auto csv = target.loadFileAsString();
    EXPECT_EQ (csv, writeCsvReport (dialog.getResults(), dialog.getProfile()));
    EXPECT_TRUE (csv.endsWith ("\r\n"));
    EXPECT_FALSE (csv.contains ("\r\r"));

    target = folder.file ("missing").getChildFile ("report.html");
    dialog.saveReport (true);
    EXPECT_EQ (dialog.getStatusLabel().getText(), "Could not save " + target.getFullPathName());
    EXPECT_FALSE (target.exists());

    // Cancelled: nothing written, nothing said.
    const PluginChooserHook::Scoped cancelled (noFiles, nullptr);
    dialog.getStatusLabel().setText ("kept", juce::dontSendNotification);
    dialog.saveReport (false);
    EXPECT_EQ (dialog.getStatusLabel().getText(), "kept");
}

//==================================================================================================
// Layout

TEST_F (FileCheckDialogFixture, TheLayoutStacksItsRowsAndTheCustomRowPushesTheRestDown)
{
    ASSERT_EQ (dialog.getBounds(), juce::Rectangle<int> (0, 0, 1152, 648));
    EXPECT_EQ (dialog.getTargetCombo().getBounds(), juce::Rectangle<int> (80, 94, 390, 30));
    EXPECT_EQ (dialog.getNoteEditor().getBounds(), juce::Rectangle<int> (20, 132, 1112, 70));
    EXPECT_EQ (dialog.getButton (LoudnessFileCheckDialog::addFilesAction).getBounds(), juce::Rectangle<int> (20, 228, 112, 32));
    EXPECT_EQ (dialog.getButton (LoudnessFileCheckDialog::clearAction).getBounds(), juce::Rectangle<int> (380, 228, 112, 32));
    EXPECT_EQ (dialog.getButton (LoudnessFileCheckDialog::saveCsvAction).getBounds(), juce::Rectangle<int> (1016, 228, 116, 32));
    EXPECT_EQ (dialog.getButton (LoudnessFileCheckDialog::saveHtmlAction).getBounds(), juce::Rectangle<int> (892, 228, 116, 32));
    EXPECT_EQ (dialog.getTable().getBounds(), juce::Rectangle<int> (20, 272, 1112, 320));
    EXPECT_EQ (dialog.getStatusLabel().getBounds(), juce::Rectangle<int> (20, 600, 1112, 28));

    selectCustom();
    EXPECT_EQ (dialog.getLoudnessCombo().getBounds(), juce::Rectangle<int> (20, 235, 175, 31));
    // 937 pixels right of the loudness column, less five gaps of 10: 177 for each column.
    EXPECT_EQ (dialog.getLimitEditor (0).getBounds(), juce::Rectangle<int> (205, 235, 177, 31));
    EXPECT_EQ (dialog.getLimitEditor (4).getBounds(), juce::Rectangle<int> (953, 235, 177, 31));
    EXPECT_EQ (dialog.getButton (LoudnessFileCheckDialog::addFilesAction).getY(), 282);
    EXPECT_EQ (dialog.getTable().getBounds(), juce::Rectangle<int> (20, 326, 1112, 266));

    // A small dialog gives the table what is left, down to nothing.
    dialog.setSize (600, 300);
    EXPECT_EQ (dialog.getStatusLabel().getBottom(), 280);
    EXPECT_GE (dialog.getTable().getHeight(), 0);
    EXPECT_LE (dialog.getTable().getBottom(), dialog.getStatusLabel().getY());
}

TEST_F (FileCheckDialogFixture, MetricColumnsAreAtLeastWideEnoughForTheirNames)
{
    auto& header = dialog.getTable().getHeader();
    ASSERT_EQ (header.getNumColumns (true), 8);
    EXPECT_EQ (header.getColumnName (1), "File");
    EXPECT_EQ (header.getColumnName (4), "Integrated (LUFS)");
    EXPECT_EQ (header.getColumnName (8), "True peak (dBTP)");
    EXPECT_TRUE (header.isStretchToFitActive());
    const auto font = manager.getFontB (13.0f);
    for (int id = 4; id <= 8; ++id)
        EXPECT_GE (header.getColumnWidth (id), juce::jmax (80, 12 + juce::roundToInt (font.getStringWidthFloat (header.getColumnName (id)))) - 1) << id;
}

//==================================================================================================
// The window

TEST (FileCheckWindow, StartsHiddenAtItsFirstSizeResizesWithinItsLimitsAndHidesOnClose)
{
    PluginLookAndFeelManager manager;
    LoudnessFileCheckWindow window (manager);
    EXPECT_EQ (window.getName(), "ZEL File Check");
    EXPECT_FALSE (window.isVisible());
    EXPECT_EQ (window.getContentComponent(), &window.getDialog());
    EXPECT_EQ (window.getDialog().getBounds().getWidth(), LoudnessFileCheckDialog::dialogWidth);
    EXPECT_EQ (window.getDialog().getBounds().getHeight(), LoudnessFileCheckDialog::dialogHeight);

    const auto first = window.getBounds().getSmallestIntegerContainer();
    EXPECT_GT (first.getWidth(), LoudnessFileCheckDialog::dialogWidth - 1);
    window.setBoundsConstrained (first.withSize (200, 100));
    EXPECT_EQ (window.getWidth(), first.getWidth());
    EXPECT_EQ (window.getHeight(), first.getHeight());
    window.setBoundsConstrained (first.withSize (5000, 4000));
    EXPECT_EQ (window.getWidth(), 2400);
    EXPECT_EQ (window.getHeight(), 1600);

    window.setVisible (true);
    window.closeButtonPressed();
    EXPECT_FALSE (window.isVisible());
}

TEST (FileCheckWindow, ClosingAModalRunEndsItWithZero)
{
    PluginLookAndFeelManager manager;
    LoudnessFileCheckWindow window (manager, exportProfile (1, -1.0, std::nullopt));
    EXPECT_EQ (window.getDialog().getTargetCombo().getText(), "Export target");
    EXPECT_EQ (window.getDialog().getTargetCombo().getSelectedId(), 1);

    bool wasModal = false;
    const PluginChooserHook::Scoped hooks (nullptr, [&] (juce::Component& modal)
    {
        wasModal = modal.isCurrentlyModal (false);
        juce::MessageManager::callAsync ([&window] { window.closeButtonPressed(); });
    });
    window.setVisible (true);
    EXPECT_EQ (PluginChooserHook::runModal (window), 0);
    EXPECT_TRUE (wasModal);
    EXPECT_FALSE (window.isCurrentlyModal (false));
}
