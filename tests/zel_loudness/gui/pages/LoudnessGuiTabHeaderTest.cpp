// The header refresh of the standard GUI on a real processor and engine, driven by generated WAV
// files: the two action buttons through the workflow in both deliverables, what their clicks do,
// the timing controls that follow the rate mode and the range panel's learnt bounds.

#include "gui/editor/LoudnessGuiStandard.h"

#include "audiofile/LoudnessAudioFile.h"
#include "engine/Loudness.h"
#include "engine/LoudnessDistributionType.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "util/PluginHostKind.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include "ScopedTempFolder.h"
#include "TestWavFiles.h"
#include "QuietProgress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

namespace
{
using State = LoudnessOptimizationState;

// Counts the refresh requests the engine sends to its listeners. The count is never reset, so a
// test takes it just before an action and compares the difference.
struct RefreshCounter : LoudnessListener
{
    void refreshRequested() override { ++count; }
    int count = 0;
};

// What both header buttons show at one moment. The field order is the column order of the state
// table: the rows are brace lists, so swapping two strings here would still compile and compare
// the wrong cells.
struct Buttons
{
    juce::String primaryText, primaryTooltip;
    bool primaryEnabled;
    juce::String secondaryText, secondaryTooltip;
    bool secondaryEnabled;
};

struct HeaderFixture : testing::Test
{
    // The processor is a member and is already built when this body runs, but the program or
    // plug-in choice is set before the editor exists. The counter is attached last, so requests
    // made while the editor is built are not counted.
    explicit HeaderFixture (bool standaloneProgram = true)
    {
        setPluginRunsStandalone (standaloneProgram);
        // Installed before a file can be opened, so that progress goes to the quiet receiver. The
        // file keeps a raw pointer, which the destructor has to clear.
        processor.getAudioFile()->progressReceiver = &receiver;
        processor.prepareToPlay (48000.0, 512);
        // The caller owns what createEditor returns. The pointer taken from it on the next line is
        // only borrowed and ends with the editor.
        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        gui = &editor->getGui()->getStandard();
        engine().addListener (&refreshes);
    }

    ~HeaderFixture() override
    {
        // The counter is declared last and so destroyed first, while the engine lives on in the
        // processor. Left registered, it would be a dangling listener.
        engine().removeListener (&refreshes);
        editor.reset();
        // The receiver is destroyed before the processor, since it is declared after it; without
        // this the file would keep a pointer to a dead object.
        processor.getAudioFile()->progressReceiver = nullptr;
        // The choice is held outside the fixture, so it is put back to plug-in for whatever runs
        // next in this process.
        setPluginRunsStandalone (false);
    }

    Loudness& engine() { return *processor.getLoudness(); }
    LoudnessAudioFile& file() { return *processor.getAudioFile(); }
    juce::TextButton& primary() { return *gui->getHeaderButton (LoudnessGuiStandard::primaryActionButton); }
    juce::TextButton& secondary() { return *gui->getHeaderButton (LoudnessGuiStandard::secondaryActionButton); }

    // Writes the tone on the first call for a name and hands back the same file afterwards, so a
    // test can ask for "first.wav" twice. A failed write is reported with EXPECT, because ASSERT
    // needs a function that returns void.
    juce::String wav (const char* name)
    {
        const auto path = folder.file (name);
        if (! path.existsAsFile())
            EXPECT_TRUE (TestWavFiles::write (path, TestWavFiles::sineFile (2, 48000, 48000, 0.25, 440.0, 16, false)));
        return path.getFullPathName();
    }

    // Expects the analysis to be complete when openAudioFiles returns. A failing ASSERT leaves
    // only this helper: the failure is recorded, but the calling test runs on.
    void open (const juce::StringArray& paths)
    {
        processor.openAudioFiles (paths);
        ASSERT_EQ (engine().getOptimizationState(), State::OPTIMIZATION_STATE_ANALYZED);
    }

    void optimize()
    {
        {
            // Optimises through the file directly, not through the button, and holds the render
            // mutex for just that call. The inner block releases it before the state is checked.
            const std::lock_guard<std::recursive_mutex> lock (processor.getRenderMutex());
            ASSERT_TRUE (file().optimize (processor.getPlaybackStateDefault()));
        }
        ASSERT_EQ (engine().getOptimizationState(), State::OPTIMIZATION_STATE_OPTIMIZED);
    }

    Buttons shown()
    {
        // The header is refreshed before it is read, so callers never see texts from an earlier
        // state. This refresh can itself raise the request count, so an exact count has to start
        // after it.
        gui->updateHeaderActions();
        return { primary().getButtonText(), primary().getTooltip(), primary().isEnabled(),
                 secondary().getButtonText(), secondary().getTooltip(), secondary().isEnabled() };
    }

    void expectShown (const Buttons& expected, const char* row)
    {
        // Names the table row in each failure below. The checks are EXPECTs, so one wrong cell
        // hides neither the others nor the rows that follow.
        SCOPED_TRACE (row);
        const auto actual = shown();
        EXPECT_EQ (actual.primaryText, expected.primaryText);
        EXPECT_EQ (actual.primaryTooltip, expected.primaryTooltip);
        EXPECT_EQ (actual.primaryEnabled, expected.primaryEnabled);
        EXPECT_EQ (actual.secondaryText, expected.secondaryText);
        EXPECT_EQ (actual.secondaryTooltip, expected.secondaryTooltip);
        EXPECT_EQ (actual.secondaryEnabled, expected.secondaryEnabled);
    }

    // Declared first, so that it is built before and destroyed after everything below that refers
    // to it.
    LoudnessAudioProcessor processor { "ZELTest" };
    const ScopedTempFolder folder { "header-actions" };
    PluginProgressWindow::Receiver receiver = quietProgressReceiver();
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    LoudnessGuiStandard* gui = nullptr;
    RefreshCounter refreshes;
};

// TEST_F builds its fixture without arguments, so the plug-in variant needs a type of its own to
// pass false.
struct PlugInHeaderFixture : HeaderFixture
{
    PlugInHeaderFixture() : HeaderFixture (false) {}
};
} // namespace

//==================================================================================================
// The state table. Cells the table leaves unchanged keep the tooltip of the row before.

TEST_F (HeaderFixture, TheProgramWalksTheStateTableFromOpenToExportAndBack)
{
    expectShown ({ "Open file(s) ...", "Open audio file", true, "", "", false }, "nothing analysed");

    open (wav ("tone.wav"));
    expectShown ({ "Optimize", "Start optimization", true, "Close file", "Close audio file", true }, "analysed");

    // The analysing state is entered by hand so that its row can be looked at while it lasts;
    // endAnalysis then leaves it for the rows that follow.
    engine().beginAnalysis();
    expectShown ({ "", "Start optimization", false, "Close file", "Close audio file", true }, "analysing");
    engine().endAnalysis();

    // Only the distribution type changes here. With no reference loaded, the analysed state offers
    // to load one in place of "Optimize".
    engine().setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, LOUDNESS_DISTRIBUTION_REFERENCE, false);
    expectShown ({ "Load reference ...", "Load reference distribution from audio file", true, "Close file", "Close audio file", true },
                 "analysed, reference missing");
    engine().setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, LOUDNESS_DISTRIBUTION_NORMAL, false);

    optimize();
    expectShown ({ "Export file ...", "Export optimized audio file", true, "Undo optimization", "Undo optimization", true },
                 "optimised, one file");

    // Only the file's state is set; nothing is exported. The engine stays optimised, so the
    // primary button keeps its row and just the secondary one turns from undo to cancel.
    file().setState (AUDIO_FILE_STATE_EXPORTING);
    expectShown ({ "Export file ...", "Export optimized audio file", true, "Cancel", "Back to playback mode", true },
                 "optimised, file in playback render");

    // Cancel takes the file from exporting back to loaded and keeps the optimisation, which is why
    // the undo row returns rather than the analysed one.
    secondary().onClick();
    EXPECT_EQ (file().getState(), AUDIO_FILE_STATE_LOADED);
    EXPECT_EQ (engine().getOptimizationState(), State::OPTIMIZATION_STATE_OPTIMIZED);
    expectShown ({ "Export file ...", "Export optimized audio file", true, "Undo optimization", "Undo optimization", true },
                 "back to playback mode");
}

TEST_F (PlugInHeaderFixture, ThePlugInWalksTheStateTableWithItsOwnTexts)
{
    const char* noFreeze = "Wait for the selected ARA target to finish loading";
    expectShown ({ "Start analysis", "Start analysis", true, "", "", false }, "nothing analysed");

    open (wav ("tone.wav"));
    expectShown ({ "Optimize", "Start optimization", true, "Close analysis", "Close analysis", true }, "analysed");

    engine().beginAnalysis();
    expectShown ({ "", "Start optimization", false, "Close analysis", "Close analysis", true }, "analysing");
    engine().endAnalysis();

    // Without a selected ARA target there is nothing to freeze; the freeze hint says so.
    optimize();
    expectShown ({ "Freeze", noFreeze, false, "Undo optimization", "Undo optimization", true }, "optimised");

    file().setState (AUDIO_FILE_STATE_EXPORTING);
    expectShown ({ "Freeze", noFreeze, false, "Cancel", "Back to playback mode", true },
                 "optimised, file in playback render");
    // Takes the file out of the exporting state by a direct call, without going through the Cancel
    // click.
    file().markLoaded();
}

TEST_F (HeaderFixture, TwoOpenedFilesExportAsFilesAndAReferenceLoadedMakesOptimizeReturn)
{
    // The same steps as with one file; the second path alone turns the export texts into the
    // plural.
    open ({ wav ("first.wav"), wav ("second.wav") });
    optimize();
    expectShown ({ "Export files ...", "Export optimized audio files", true, "Undo optimization", "Undo optimization", true },
                 "two files");

    // Undo, then the reference distribution of the analysed file itself.
    secondary().onClick();
    engine().setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, LOUDNESS_DISTRIBUTION_REFERENCE, false);
    EXPECT_EQ (shown().primaryText, "Load reference ...");
    // Loading a reference takes two steps, reading and then installing. The ASSERT keeps a failed
    // read from being installed.
    ASSERT_TRUE (engine().readReferenceDistribution (wav ("first.wav"), &receiver));
    engine().installReferenceDistribution();
    EXPECT_EQ (shown().primaryText, "Optimize");
}

TEST_F (HeaderFixture, BeforeTheGuiAttachedTheRefreshChangesNothing)
{
    // Shares the fixture's processor but belongs to no editor, so it has no buttons to update: the
    // lookup below gives null.
    LoudnessGuiStandard detached (processor);
    EXPECT_FALSE (detached.isGuiAttached());
    detached.updateHeaderActions();
    EXPECT_EQ (detached.getHeaderButton (LoudnessGuiStandard::primaryActionButton), nullptr);
    // The refresh is counted although it had nothing to act on.
    EXPECT_EQ (detached.getNumHeaderRefreshes(), 1);
}

//==================================================================================================
// Clicks

TEST_F (HeaderFixture, CloseFileDuringAnalysisEndsIdle)
{
    open (wav ("tone.wav"));
    engine().beginAnalysis();
    ASSERT_EQ (shown().secondaryText, "Close file");

    // The click itself ends the analysis, so no endAnalysis follows. The engine must land in idle,
    // not fall back to the analysed state it had before beginAnalysis.
    secondary().onClick();
    EXPECT_EQ (engine().getOptimizationState(), State::OPTIMIZATION_STATE_IDLE);
    EXPECT_FALSE (engine().isAnalyzed());
    EXPECT_EQ (shown().primaryText, "Open file(s) ...");
}

TEST_F (HeaderFixture, CloseFileWhenAnalysedClosesTheFile)
{
    open (wav ("tone.wav"));
    secondary().onClick();
    EXPECT_TRUE (file().isFileClosed());
    EXPECT_EQ (engine().getOptimizationState(), State::OPTIMIZATION_STATE_IDLE);
}

TEST_F (HeaderFixture, OptimizeAndUndoThroughTheButtons)
{
    open (wav ("tone.wav"));
    ASSERT_EQ (shown().primaryText, "Optimize");
    // Calls the handler directly, without a mouse event. The optimisation has to be complete when
    // it returns, since the state is checked at once.
    primary().onClick();
    ASSERT_EQ (engine().getOptimizationState(), State::OPTIMIZATION_STATE_OPTIMIZED);

    auto& playback = processor.getPlaybackStateDefault();
    // Any value but 0 would do: reading 0 after the undo then shows that the pending seek was
    // cleared.
    playback.pendingSeek.store (1234);
    const int before = refreshes.count;
    ASSERT_EQ (shown().secondaryText, "Undo optimization");
    secondary().onClick();

    // Undo goes back one step only: the analysis and the loaded file stay, so "Optimize" is
    // offered again.
    EXPECT_EQ (engine().getOptimizationState(), State::OPTIMIZATION_STATE_ANALYZED);
    EXPECT_EQ (playback.pendingSeek.load(), 0);
    EXPECT_TRUE (file().isFileLoaded());
    EXPECT_GT (refreshes.count, before);
    EXPECT_EQ (shown().primaryText, "Optimize");
}

TEST_F (HeaderFixture, AClickInAStateWithoutAnActionOnlySyncsTheHost)
{
    // Nothing to close: the secondary handler changes nothing but asks for the refresh.
    int before = refreshes.count;
    secondary().onClick();
    EXPECT_EQ (engine().getOptimizationState(), State::OPTIMIZATION_STATE_IDLE);
    // Exactly one request for the click, even though it had nothing to do.
    EXPECT_EQ (refreshes.count, before + 1);

    // Analysis under way: no primary action.
    open (wav ("tone.wav"));
    engine().beginAnalysis();
    // Taken again, because opening the file and starting the analysis may have asked for refreshes
    // of their own.
    before = refreshes.count;
    primary().onClick();
    EXPECT_EQ (engine().getOptimizationState(), State::OPTIMIZATION_STATE_ANALYZING);
    EXPECT_TRUE (file().isFileLoaded());
    EXPECT_EQ (refreshes.count, before + 1);
    engine().endAnalysis();
}

//==================================================================================================
// Timing controls and range bounds

TEST_F (HeaderFixture, TheRateModeDecidesWhichTimingControlsAreEnabled)
{
    struct Row
    {
        int rateMode;
        bool timed, rate;
    };
    auto& controls = gui->getComponents();
    // Mode 2 enables only the rate controls, 0 only the timed ones and 1 both. In this order the
    // timed group goes off, on, on and the rate group on, off, on, so a group left at its former
    // state is noticed.
    for (const auto& row : { Row { 2, false, true }, Row { 0, true, false }, Row { 1, true, true } })
    {
        SCOPED_TRACE (row.rateMode);
        engine().setIntChecked (PLUGIN_PARAM_INT_RATE_MODE, row.rateMode, false);
        // Taken after the mode was set, so the increase belongs to the header refresh and not to
        // the parameter change.
        const int before = refreshes.count;
        gui->updateHeaderActions();
        EXPECT_GT (refreshes.count, before);

        for (const int index : { PLUGIN_PARAM_FLOAT_ATTACK_MS, PLUGIN_PARAM_FLOAT_RELEASE, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_MS,
                                 PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT })
            EXPECT_EQ (controls.getSlider (index)->isEnabled(), row.timed) << index;
        for (const int index : { PLUGIN_PARAM_INT_ATTACK_UNITS, PLUGIN_PARAM_INT_RELEASE_UNITS })
            EXPECT_EQ (controls.getComboBox (index)->isEnabled(), row.timed) << index;
        for (const int index : { PLUGIN_PARAM_FLOAT_ATTACK_RATE, PLUGIN_PARAM_FLOAT_RELEASE_RATE })
            EXPECT_EQ (controls.getSlider (index)->isEnabled(), row.rate) << index;
    }
}

TEST_F (HeaderFixture, ALoudnessToPeakChangeMovesOnlyThePeakPair)
{
    open (wav ("tone.wav"));
    // Starts from a loudness type and refreshes once, so that the later switch to peak is the only
    // change between the two readings.
    engine().setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_SHORT_TERM, false);
    gui->updateHeaderActions();

    auto& ranges = gui->getRanges();
    auto& peak = ranges.getSourceDbfsSlider();
    // Moves the peak thumbs away from the learnt values, so that a refresh which moves them can be
    // seen. No notification is sent, so the slider's listeners do not react to the test's own
    // values.
    peak.setMinAndMaxValues (-60.0, 5.0, juce::dontSendNotification);
    const auto peakBefore = std::make_pair (peak.getMinValue(), peak.getMaxValue());
    auto& loudness = ranges.getSourceLufsSlider();
    const auto loudnessBefore = std::make_pair (loudness.getMinValue(), loudness.getMaxValue());

    engine().setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_PEAK, false);
    gui->updateHeaderActions();

    EXPECT_EQ (std::make_pair (loudness.getMinValue(), loudness.getMaxValue()), loudnessBefore);
    EXPECT_NE (std::make_pair (peak.getMinValue(), peak.getMaxValue()), peakBefore);
    EXPECT_FLOAT_EQ (static_cast<float> (peak.getMaxValue()), engine().getSourceRanges().maxOf (LOUDNESS_TYPE_PEAK));
}

TEST_F (HeaderFixture, TheLevelPairsSpanTheirScalesSoALearntPeakShowsWhereItLies)
{
    // The tone peaks at a quarter of full scale, about -12 dBFS: below the framework's default
    // 0 ... 10 span, which showed it as 0.
    open (wav ("tone.wav"));
    engine().setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_PEAK, false);
    gui->updateHeaderActions();

    auto& ranges = gui->getRanges();
    struct Case { LoudnessGuiRanges::RangeSlider* slider; double low, high; };
    const Case cases[] { { &ranges.getSourceLufsSlider(), -70.0, 0.0 }, { &ranges.getTargetLufsSlider(), -70.0, 0.0 },
                         { &ranges.getSourceDbfsSlider(), -70.0, 6.0 }, { &ranges.getTargetDbfsSlider(), -70.0, 6.0 } };
    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ (c.slider->getMinimum(), c.low) << c.slider->getMinIndex();
        EXPECT_DOUBLE_EQ (c.slider->getMaximum(), c.high) << c.slider->getMinIndex();
    }

    const float learnt = engine().getSourceRanges().maxOf (LOUDNESS_TYPE_PEAK);
    // 20 * log10 (0.25) is -12.04. This checks the engine's own reading first, so that a failure
    // on the next line points at the slider.
    ASSERT_NEAR (learnt, -12.04f, 0.1f);
    EXPECT_NEAR (ranges.getSourceDbfsSlider().getMaxValue(), learnt, 0.01);
}

TEST_F (HeaderFixture, AnUnboundedRangeEndLeavesItsThumbWhereItWas)
{
    auto& ranges = gui->getRanges();
    auto& target = ranges.getTargetLufsSlider();
    // Wide enough that an infinite end clamped to the scale would show as -100 or 10, clearly
    // apart from the thumbs at -30 and -10.
    target.setRange (-100.0, 10.0, 0.01);
    target.setMinAndMaxValues (-30.0, -10.0, juce::dontSendNotification);

    // An open distribution range, as the distribution parameters give before anything is learnt.
    const auto infinity = std::numeric_limits<float>::infinity();
    engine().setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, false);
    engine().getDistributionRanges().setMin (LOUDNESS_TYPE_AUTO, -infinity);
    engine().getDistributionRanges().setMax (LOUDNESS_TYPE_AUTO, infinity);
    // Makes sure the engine really reports an open end; with a finite one the test would pass
    // through a different case.
    ASSERT_FALSE (std::isfinite (engine().targetRangeMin (LOUDNESS_TYPE_AUTO, -1)));

    ranges.updateRangeSliderBounds (LOUDNESS_TYPE_AUTO);
    // Closed again only after the update. The values -40 and -20 differ from the expected -30 and
    // -10, so thumbs that took them would fail the checks.
    engine().getDistributionRanges().setMin (LOUDNESS_TYPE_AUTO, -40.0f);
    engine().getDistributionRanges().setMax (LOUDNESS_TYPE_AUTO, -20.0f);
    EXPECT_DOUBLE_EQ (target.getMinValue(), -30.0);
    EXPECT_DOUBLE_EQ (target.getMaxValue(), -10.0);
    // Covers the panel's other sliders too, since one update goes over more than the target pair
    // checked above.
    for (auto* slider : ranges.getSliders())
    {
        EXPECT_TRUE (std::isfinite (slider->getMinValue()));
        EXPECT_TRUE (std::isfinite (slider->getMaxValue()));
    }
}
