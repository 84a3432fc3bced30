// The standard GUI's file-check windows on a real processor, engine and editor: the target
// centre the export review judges against, the review's profile from the export settings, the
// GUI's own file-check window, and the stand-alone program's whole way from two generated WAVs
// through analysis, optimisation and the driven batch export into the review, with pictures of
// the windows for review.

#include "gui/editor/LoudnessGuiStandard.h"

#include "audiofile/LoudnessAudioFile.h"
#include "audiofile/LoudnessAudioFileExportDialog.h"
#include "engine/Loudness.h"
#include "filecheck/LoudnessFileCheckDialog.h"
#include "filecheck/LoudnessFileCheckWindow.h"
#include "gui/PluginChooserHook.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include "AsStandaloneProgram.h"
#include "QuietProgress.h"
#include "ReviewImages.h"
#include "ScopedTempFolder.h"
#include "TestWavFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using State = LoudnessOptimizationState;
using LoudnessFileCheck::Metric;

// Negated below as the open lower end of the peak limits: a limiter ceiling of -1 becomes the
// range from minus infinity to -1, so silence passes as well.
constexpr auto inf = std::numeric_limits<double>::infinity();

// Counts the engine's refresh requests. The tests sample the count while the review is open and
// compare it with the count after the click returns, which shows whether the click handler carried
// on past its modal window.
struct RefreshCounter : LoudnessListener
{
    void refreshRequested() override { ++count; }
    int count = 0;
};

// What a driven review saw before it was closed.
struct Review
{
    // Stays 0 when no review window reached the hook. The tests check it before the other fields,
    // which would otherwise just hold their default values.
    int runs = 0;
    juce::String title, target;
    LoudnessFileCheck::Profile profile;
    std::vector<LoudnessFileCheck::Result> results;
    juce::StringArray verdicts;
    juce::Image picture;
};

// Member order matters here: the editor is declared after the processor and so goes first, while
// the receiver and the refresh counter also go before the processor that points at them. The
// destructor therefore has to detach both by hand.
struct FileCheckGuiFixture : testing::Test
{
    FileCheckGuiFixture()
    {
        processor.getAudioFile()->progressReceiver = &receiver;
        processor.prepareToPlay (48000.0, 512);
        // The unique_ptr takes ownership of the new editor. The gui pointer set next is a plain
        // view into it and dangles as soon as the editor is reset.
        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        gui = &editor->getGui()->getStandard();
        engine().addListener (&refreshes);
    }

    ~FileCheckGuiFixture() override
    {
        // The counter is destroyed before the processor that owns the engine, so leaving it
        // registered would let the engine call a dead listener during teardown.
        engine().removeListener (&refreshes);
        editor.reset();
        // Cleared after the editor has gone, because the receiver member dies before the processor
        // and the audio file would keep a dangling pointer to it.
        processor.getAudioFile()->progressReceiver = nullptr;
    }

    Loudness& engine() { return *processor.getLoudness(); }

    // Returns the path of a generated sine file, writing it on the first request for that name. A
    // second call with the same name and another amplitude gets the old file back, so each
    // amplitude needs a name of its own.
    juce::String wav (const char* name, double amplitude = 0.25)
    {
        const auto path = folder.file (name);
        if (! path.existsAsFile())
        {
            // An EXPECT rather than an ASSERT, because googletest's fatal assertions return
            // without a value and do not compile in a function that returns a string.
            EXPECT_TRUE (TestWavFiles::write (path, TestWavFiles::sineFile (2, 96000, 48000, amplitude, 997.0, 32, true)));
        }
        return path.getFullPathName();
    }

    // A modal hook that records the review and closes it; picture, when set, keeps its image.
    PluginChooserHook::ModalHook reviewCloser (Review& review, bool picture = false)
    {
        // Holds the review by reference, so the Review has to outlive the hook. The tests declare
        // it before the scoped hooks, which are then removed first.
        return [&review, picture] (juce::Component& window)
        {
            // Windows of another type are neither recorded nor closed here; a test that expects
            // one must handle it before passing the window on.
            auto* reviewWindow = dynamic_cast<LoudnessFileCheckWindow*> (&window);
            if (reviewWindow == nullptr)
                return;
            auto& dialog = reviewWindow->getDialog();
            ++review.runs;
            review.title = reviewWindow->getName();
            review.target = dialog.getTargetCombo().getText();
            review.profile = dialog.getProfile();
            review.results = dialog.getResults();
            for (int row = 0; row < dialog.getNumRows(); ++row)
                review.verdicts.add (dialog.cellText (row, 2));
            if (picture)
                review.picture = reviewWindow->createComponentSnapshot (reviewWindow->getLocalBounds(), true, 1.0f);
            // The close is posted, not called, so it runs as a later message once this hook has
            // returned and everything above has been copied out of the dialog.
            juce::MessageManager::callAsync ([reviewWindow] { reviewWindow->closeButtonPressed(); });
        };
    }

    AsStandaloneProgram standalone;
    LoudnessAudioProcessor processor { "ZELTest" };
    const ScopedTempFolder folder { "file-check-gui" };
    PluginProgressWindow::Receiver receiver = quietProgressReceiver();
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    LoudnessGuiStandard* gui = nullptr;
    RefreshCounter refreshes;
};
} // namespace

//==================================================================================================
// Target centre

// Without an editor: its range sliders would follow the odd ranges the rows write.
TEST (FileCheckTargetCentre, AveragesTheRowsOfTheChosenRangeForm)
{
    LoudnessAudioProcessor processor { "ZELTest" };
    processor.prepareToPlay (48000.0, 512);
    const auto engine = [&processor]() -> Loudness& { return *processor.getLoudness(); };
    auto& ranges = engine().getDistributionRanges();
    auto& centres = engine().getDistributionCentres();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Row
    {
        // The fill step runs after the tables have been resized to tableRows, and centre is the
        // average expected from the channels' rows. With no rows at all the min/max form reads -70
        // to 0, which gives -35, while the loudness/range form gives -70.
        const char* name;
        int rangeType, loudnessType, tableRows;
        std::function<void()> fill;
        float centre;
    };
    const Row rows[] {
        { "empty min/max", 0, LOUDNESS_TYPE_INTEGRATED, 0, [] {}, -35.0f },
        { "empty loudness/range", 1, LOUDNESS_TYPE_INTEGRATED, 0, [] {}, -70.0f },
        { "min/max per channel", 0, LOUDNESS_TYPE_INTEGRATED, 2,
          [&] { ranges.setMinFrom (LOUDNESS_TYPE_INTEGRATED, 0, -20.0f); ranges.setMaxFrom (LOUDNESS_TYPE_INTEGRATED, 0, -10.0f);
                // The first channel's centre is (-20 - 10) / 2 = -15 and this one's is (-30 - 20)
                // / 2 = -25, so their average is the expected -20.
                ranges.setMinFrom (LOUDNESS_TYPE_INTEGRATED, 1, -30.0f); ranges.setMaxFrom (LOUDNESS_TYPE_INTEGRATED, 1, -20.0f); },
          -20.0f },
        { "a row beyond the table reads -70 to 0", 0, LOUDNESS_TYPE_INTEGRATED, 1,
          [&] { ranges.setMinFrom (LOUDNESS_TYPE_INTEGRATED, 0, -17.0f); ranges.setMaxFrom (LOUDNESS_TYPE_INTEGRATED, 0, -15.0f); },
          (-16.0f - 35.0f) / 2.0f },
        { "a linked type has one row", 0, LOUDNESS_TYPE_INTEGRATED_LINKED, 2,
          [&] { ranges.setMinFrom (LOUDNESS_TYPE_INTEGRATED_LINKED, 0, -17.0f); ranges.setMaxFrom (LOUDNESS_TYPE_INTEGRATED_LINKED, 0, -15.0f); },
          -16.0f },
        { "loudness/range", 1, LOUDNESS_TYPE_SHORT_TERM, 2,
          [&] { centres.setMin (LOUDNESS_TYPE_SHORT_TERM, -18.0f); centres.setMax (LOUDNESS_TYPE_SHORT_TERM, 6.0f); },
          -18.0f },
        { "a row without a finite centre is skipped", 0, LOUDNESS_TYPE_INTEGRATED, 2,
          [&] { ranges.setMinFrom (LOUDNESS_TYPE_INTEGRATED, 0, -17.0f); ranges.setMaxFrom (LOUDNESS_TYPE_INTEGRATED, 0, -15.0f);
                // A NaN minimum makes this row's centre NaN. Averaging it in would turn the whole
                // result into NaN; leaving it out keeps the first row's -16.
                ranges.setMinFrom (LOUDNESS_TYPE_INTEGRATED, 1, nan); },
          -16.0f },
    };

    // The expected averages count on two channels. With one table row, for instance, the second
    // channel contributes -35 and the result is (-16 - 35) / 2 = -25.5.
    ASSERT_EQ (engine().getSrcChannelCount(), 2);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        engine().setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, row.rangeType, false);
        engine().setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, row.loudnessType, false);
        // Shrinking to nothing before growing again keeps the values written by the previous case
        // out of this one.
        ranges.resize (0);
        centres.resize (0);
        ranges.resize (row.tableRows);
        centres.resize (row.tableRows);
        row.fill();
        EXPECT_FLOAT_EQ (LoudnessGuiStandard::targetCentre (engine()), row.centre);
    }

    engine().setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_INTEGRATED_LINKED, false);
    engine().setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, false);
    ranges.resize (1);
    // The linked type has a single row, so a NaN there leaves nothing to average. The result is
    // then minus infinity, which callers can tell from a real centre, and not NaN or a division by
    // zero rows.
    ranges.setMinFrom (LOUDNESS_TYPE_INTEGRATED_LINKED, 0, nan);
    EXPECT_EQ (LoudnessGuiStandard::targetCentre (engine()), -std::numeric_limits<float>::infinity());
}

//==================================================================================================
// The review's profile

TEST_F (FileCheckGuiFixture, TheReviewJudgesTheFilesByWhatTheExportSettingsGuarantee)
{
    // An amplitude of 0.05 peaks near -26 dB and 0.99 near -0.1 dB. The quiet file therefore
    // passes both peak ceilings, -1 and -3, and the loud one fails both, while neither comes near
    // an integrated loudness of -16.
    const auto quiet = wav ("quiet.wav", 0.05);
    const auto loud = wav ("loud.wav", 0.99);

    struct Row
    {
        const char* name;
        int limiterMode;
        float ceiling;
        int compensation;
        std::vector<LoudnessFileCheck::Limit> limits;
        juce::StringArray verdicts;
    };
    // In these rows limiter mode 1 yields a true-peak limit, mode 2 a sample-peak limit and mode 0
    // none. Compensation 2 yields an integrated range one unit either side of the centre, and
    // compensation 1 adds nothing. Without a limit a file is not evaluated instead of passing.
    const Row rows[] {
        { "true-peak limiter, no integrated compensation", 1, -1.0f, 1, { { Metric::TruePeak, -inf, -1.0 } },
          { "Within range", "Outside range" } },
        { "sample-peak limiter", 2, -3.0f, 0, { { Metric::SamplePeak, -inf, -3.0 } }, { "Within range", "Outside range" } },
        { "integrated compensation at a centre of -16", 0, -1.0f, 2, { { Metric::Integrated, -17.0, -15.0 } },
          { "Outside range", "Outside range" } },
        { "neither", 0, -1.0f, 0, {}, { "Not evaluated", "Not evaluated" } },
    };

    auto& ranges = engine().getDistributionRanges();
    engine().setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, false);
    engine().setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_INTEGRATED_LINKED, false);
    ranges.resize (1);
    ranges.setMinFrom (LOUDNESS_TYPE_INTEGRATED_LINKED, 0, -17.0f);
    ranges.setMaxFrom (LOUDNESS_TYPE_INTEGRATED_LINKED, 0, -15.0f);
    // Confirms (-17 - 15) / 2 = -16 before the loop, so that a failure in the integrated case
    // points at the profile and not at this setup.
    ASSERT_FLOAT_EQ (LoudnessGuiStandard::targetCentre (engine()), -16.0f);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Each case writes the three settings anew, so no limit carries over from the case before
        // it.
        engine().setIntChecked (PLUGIN_PARAM_INT_LIMITER_MODE, row.limiterMode, false);
        engine().setFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING, false, row.ceiling);
        engine().setIntChecked (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE, row.compensation, false);

        Review review;
        const PluginChooserHook::Scoped hooks (nullptr, reviewCloser (review));
        gui->openExportReview ({ quiet, loud });

        // The call above returns after the review has closed, so the record is complete here
        // without any further dispatching.
        ASSERT_EQ (review.runs, 1);
        EXPECT_EQ (review.title, "ZEL Export Review");
        EXPECT_EQ (review.target, "Export target");
        EXPECT_EQ (review.profile.id, "export-target");
        ASSERT_EQ (review.profile.limits.size(), row.limits.size());
        for (std::size_t i = 0; i < row.limits.size(); ++i)
        {
            EXPECT_EQ (review.profile.limits[i].metric, row.limits[i].metric);
            // Compared as floats because the ceiling and the centre are floats that were widened
            // to double. Equal infinities also count as equal in this check.
            EXPECT_FLOAT_EQ (static_cast<float> (review.profile.limits[i].minimum), static_cast<float> (row.limits[i].minimum));
            EXPECT_FLOAT_EQ (static_cast<float> (review.profile.limits[i].maximum), static_cast<float> (row.limits[i].maximum));
        }
        EXPECT_EQ (review.verdicts, row.verdicts);
    }

    // Nothing of a review stays behind it.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        EXPECT_EQ (dynamic_cast<LoudnessFileCheckWindow*> (juce::Desktop::getInstance().getComponent (i)), nullptr);
}

// The window does not exist until it is first opened. Closing hides it, and the next opening shows
// the same object with the new file added to the old list, so the row count goes from 1 to 2.
TEST_F (FileCheckGuiFixture, TheGuisOwnFileCheckWindowHidesOnCloseAndKeepsItsList)
{
    EXPECT_EQ (gui->getFileCheckWindow(), nullptr);
    gui->openFileCheck ({ wav ("a.wav") });
    auto* window = gui->getFileCheckWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getName(), "ZEL File Check");
    EXPECT_EQ (window->getDialog().getNumRows(), 1);
    EXPECT_NE (window->getDialog().getTargetCombo().getText(), "Export target");

    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    gui->openFileCheck ({ wav ("b.wav") });
    EXPECT_EQ (gui->getFileCheckWindow(), window);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getDialog().getNumRows(), 2);
}

TEST_F (FileCheckGuiFixture, TheWindowShowsTheVerdictsInTheirColoursWithAReadableTooltip)
{
    LoudnessFileCheckWindow window (engine().getLookAndFeelManager());
    auto& shown = window.getDialog();
    shown.progressReceiver = &receiver;
    auto& combo = shown.getTargetCombo();
    // The last entry holds the custom limits. The synchronous notification makes them take effect
    // before the files are checked.
    combo.setSelectedItemIndex (combo.getNumItems() - 1, juce::sendNotificationSync);
    // About -23 LUFS within the custom limits, and one far above them.
    window.showAndCheck ({ wav ("quiet.wav", std::pow (10.0, -22.3 / 20.0)), wav ("loud.wav", 0.8) });
    ASSERT_EQ (shown.getNumRows(), 2);
    ASSERT_TRUE (window.isOnDesktop());
    // A selected row could be drawn with a highlight, which would disturb the colours sampled
    // below.
    shown.getTable().deselectAllRows();

    auto& table = shown.getTable();
    // Giving the tooltip the window as its parent makes it a child component, so it appears in the
    // snapshot. On the desktop it would be a window of its own and be missing from the picture.
    juce::TooltipWindow tip (&window, 0);
    const auto loudResult = window.getLocalArea (&table, table.getCellPosition (2, 1, true));
    tip.displayTip (window.localPointToGlobal (loudResult.getCentre().translated (0, 40)), shown.getCellTooltip (1, 2));

    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    // Samples three pixels in from the left edge of the verdict cell at mid-height. The cell
    // position is relative to the table and has to be converted, as the image covers the whole
    // window.
    const auto pixelAt = [&] (int row)
    {
        const auto cellArea = window.getLocalArea (&table, table.getCellPosition (2, row, true));
        return image.getPixelAt (cellArea.getX() + 3, cellArea.getCentreY());
    };
    const auto within = pixelAt (0), outside = pixelAt (1);
    // The margin of 20 out of 255 rules out grey: a cell with equal red and green would fail both
    // checks.
    EXPECT_GT (within.getGreen(), within.getRed() + 20) << within.toString();
    EXPECT_GT (outside.getRed(), outside.getGreen() + 20) << outside.toString();

    const auto pictures = reviewImageFolder ("file-check");
    ASSERT_TRUE (pictures.createDirectory());
    EXPECT_TRUE (writePng (image, pictures.getChildFile ("file-check-window.png")));
}

//==================================================================================================
// The stand-alone program's export click

TEST_F (FileCheckGuiFixture, TheProgramExportsThroughTheBatchDialogAndReviewsTheExportedFiles)
{
    const auto out = folder.file ("exported");
    ASSERT_TRUE (out.createDirectory());
    const auto first = wav ("first.wav", 0.2), second = wav ("second.wav", 0.3);

    processor.openAudioFiles ({ first, second });
    // Opening the files runs their analysis to the end, so no waiting is needed. The same primary
    // button then optimises in this state and exports in the next.
    ASSERT_EQ (engine().getOptimizationState(), State::OPTIMIZATION_STATE_ANALYZED);
    gui->onPrimaryActionClicked();
    ASSERT_EQ (engine().getOptimizationState(), State::OPTIMIZATION_STATE_OPTIMIZED);
    gui->updateHeaderActions();
    ASSERT_EQ (gui->getHeaderButton (LoudnessGuiStandard::primaryActionButton)->getButtonText(), "Export files ...");

    int batchDialogs = 0;
    juce::Image batchPicture;
    Review review;
    int refreshesAtReview = -1;
    const auto closeReview = reviewCloser (review, true);
    const PluginChooserHook::Scoped hooks (nullptr, [&] (juce::Component& window)
    {
        // The batch dialog is recognised by its content component, not just by being a dialog
        // window. Anything else goes to the review closer, which ignores windows it does not know.
        auto* batch = dynamic_cast<juce::DialogWindow*> (&window);
        auto* dialog = batch != nullptr ? dynamic_cast<LoudnessAudioFileExportDialog*> (batch->getContentComponent()) : nullptr;
        if (dialog == nullptr)
        {
            // Taken before the review is closed, so a refresh requested after the review pushes
            // the count above this value.
            refreshesAtReview = refreshes.count;
            return closeReview (window);
        }

        ++batchDialogs;
        EXPECT_EQ (batch->getName(), "Batch Export");
        dialog->directoryField.setText (out.getFullPathName(), false);
        dialog->patternField.setText ("%filename%-optimized", false);
        batchPicture = batch->createComponentSnapshot (batch->getLocalBounds(), true, 1.0f);
        // JUCE delivers triggerClick as a message, so the dialog handles OK after this hook has
        // returned, with both fields already filled in.
        dialog->okButton.triggerClick();
    });

    // This one call runs the batch dialog, the export and the review one after another, with the
    // hook answering both windows.
    gui->onPrimaryActionClicked();

    EXPECT_EQ (batchDialogs, 1);
    ASSERT_EQ (review.runs, 1);
    EXPECT_EQ (review.title, "ZEL Export Review");
    EXPECT_EQ (review.target, "Export target");
    ASSERT_EQ (review.results.size(), 2u);
    EXPECT_EQ (review.results[0].file, out.getChildFile ("first-optimized.wav"));
    EXPECT_EQ (review.results[1].file, out.getChildFile ("second-optimized.wav"));
    for (const auto& result : review.results)
        EXPECT_EQ (result.state, LoudnessFileCheck::ScanState::Complete) << result.message;
    // Which verdict a file gets depends on the default export settings, so the test accepts the
    // three known texts and just demands one for each file.
    for (const auto& verdict : review.verdicts)
        EXPECT_TRUE (verdict == "Within range" || verdict == "Outside range" || verdict == "Not evaluated") << verdict;
    EXPECT_EQ (review.verdicts.size(), 2);

    // The click went on to its refresh after the review ended.
    EXPECT_GT (refreshes.count, refreshesAtReview);
    EXPECT_FALSE (processor.getAudioFile()->exportPending);

    const auto pictures = reviewImageFolder ("file-check");
    ASSERT_TRUE (pictures.createDirectory());
    ASSERT_TRUE (batchPicture.isValid());
    ASSERT_TRUE (review.picture.isValid());
    EXPECT_TRUE (writePng (batchPicture, pictures.getChildFile ("batch-export.png")));
    EXPECT_TRUE (writePng (review.picture, pictures.getChildFile ("export-review.png")));
}

TEST_F (FileCheckGuiFixture, AnExportWithoutSuccessOpensNoReview)
{
    processor.openAudioFiles ({ wav ("first.wav"), wav ("second.wav") });
    gui->onPrimaryActionClicked();
    ASSERT_EQ (engine().getOptimizationState(), State::OPTIMIZATION_STATE_OPTIMIZED);

    Review review;
    const auto closeReview = reviewCloser (review);
    const PluginChooserHook::Scoped hooks (nullptr, [&] (juce::Component& window)
    {
        // Cancelling ends the export before any file is written. A review that opened regardless
        // would still be closed by the line below, so the test would fail on its count and not
        // hang.
        if (auto* batch = dynamic_cast<juce::DialogWindow*> (&window))
            if (auto* dialog = dynamic_cast<LoudnessAudioFileExportDialog*> (batch->getContentComponent()))
                return dialog->cancelButton.triggerClick();
        closeReview (window);
    });
    gui->onPrimaryActionClicked();
    EXPECT_EQ (review.runs, 0);
}

TEST_F (FileCheckGuiFixture, AnEditorClosedDuringTheReviewIsNotTouchedAfterIt)
{
    processor.openAudioFiles ({ wav ("only.wav") });
    gui->onPrimaryActionClicked();
    ASSERT_EQ (engine().getOptimizationState(), State::OPTIMIZATION_STATE_OPTIMIZED);

    const auto target = folder.file ("single.wav");
    int reviews = 0, refreshesAtReview = -1;
    // With a single file the export asks for a save location in place of the batch dialog, so the
    // first hook answers the chooser and the second one meets the review.
    const PluginChooserHook::Scoped hooks ([&] (const PluginChooserHook::Request& request)
                                           {
                                               EXPECT_EQ (request.kind, PluginChooserHook::Request::Kind::saveFile);
                                               EXPECT_EQ (request.title, "Select an audio file");
                                               return juce::Array<juce::File> { target };
                                           },
                                           [&] (juce::Component& window)
                                           {
                                               ++reviews;
                                               refreshesAtReview = refreshes.count;
                                               // Messages run in the order they were posted: the
                                               // editor is destroyed while the review is still
                                               // open, then the review closes and control returns
                                               // to a click handler whose GUI no longer exists.
                                               juce::MessageManager::callAsync ([this] { editor.reset(); });
                                               juce::MessageManager::callAsync ([&window] {
                                                   dynamic_cast<LoudnessFileCheckWindow&> (window).closeButtonPressed();
                                               });
                                           });

    gui->onPrimaryActionClicked();

    EXPECT_EQ (reviews, 1);
    EXPECT_TRUE (target.existsAsFile());
    // From here on the gui pointer dangles and must not be used. The fixture's own reset of the
    // empty editor pointer does nothing.
    EXPECT_EQ (editor, nullptr);
    // The tab went with the editor: the click asked for no refresh on its behalf.
    EXPECT_EQ (refreshes.count, refreshesAtReview);
}
