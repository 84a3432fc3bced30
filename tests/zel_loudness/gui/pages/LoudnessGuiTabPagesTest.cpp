// The pages of the settings tab on a real editor, processor and engine: the Optimization page's
// geometry in every state (in a window at 1024 x 576), the visualisation's title line and range
// rows, the caption row's groups, the playback slider and time button, the "Dynamics" title
// line with its transport, and the distribution sliders' reset values after an optimisation.
// Pictures of the page in its states are kept for review.

#include "gui/editor/LoudnessGuiStandard.h"

#include "audiofile/LoudnessAudioFile.h"
#include "engine/Loudness.h"
#include "gui/PluginIconGlyphs.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "util/PluginHostKind.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include "QuietProgress.h"
#include "ReviewImages.h"
#include "ScopedTempFolder.h"
#include "TestWavFiles.h"
#include "MessageDispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace
{
using State = LoudnessOptimizationState;

// A programme of length seconds: pink-ish noise in sections 6 dB apart, with a tone under it.
bool writeProgramme (const juce::File& file, double seconds, int rate = 48000, int channels = 2)
{
    // A JUCE output stream opened on an existing file appends to it, so the old file has to go
    // first or a second programme in the same folder would land behind the first one's data.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    // The writer gets the raw stream pointer and takes ownership only if it is created. The
    // unique_ptr therefore keeps the stream until the null check has passed, so a failed creation
    // still frees it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels), 24, {}, 0));
    if (writer == nullptr)
        return false;
    // From here the writer deletes the stream. Without the release both owners would delete it.
    stream.release();

    // Rounding to the nearest frame keeps lengths such as 90.4 s at 8000 Hz exact, at 723200
    // frames, where truncating an inexact product could lose one.
    const int frames = static_cast<int> (std::lround (seconds * rate));
    juce::AudioBuffer<float> buffer (channels, frames);
    // The fixed seed makes each run write the same noise, so measured loudness does not vary from
    // run to run.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    for (int i = 0; i < frames; ++i)
    {
        const float w = white (random);
        // Three one-pole low-passes with different corner frequencies are summed with a little of
        // the white noise, which approximates a fall of 3 dB per octave. The filter states carry
        // over from frame to frame, so the loop has to run in order.
        b0 = 0.99765f * b0 + w * 0.0990460f;
        b1 = 0.96300f * b1 + w * 0.2965164f;
        b2 = 0.57000f * b2 + w * 1.0526913f;
        const float pink = (b0 + b1 + b2 + w * 0.1848f) * 0.11f;
        // Sections last 5 s and repeat after four, at 0, -6, -12 and -6 dB, because section 3 is
        // mapped back to step 1. A programme shorter than 5 s stays in section 0 and has no level
        // steps.
        const int section = (i / (rate * 5)) % 4;
        const float gain = std::pow (10.0f, -6.0f * static_cast<float> (section == 3 ? 1 : section) / 20.0f);
        // The 220 Hz tone is added after the section gain, so it keeps its amplitude of 0.05 in
        // the quieter sections as well.
        const float tone = 0.05f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * static_cast<float> (i) / static_cast<float> (rate));
        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, i, gain * pink * 0.5f + tone);
    }
    // The WAV header is completed when the writer is destroyed at the end of this function, so the
    // file can be read only after the return.
    return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

// Owns a processor, a temporary folder and an editor, and gives the tests short names for the
// editor's controls. The accessors dereference without a check, so a control that does not exist
// crashes the test instead of failing it.
struct PageFixture : testing::Test
{
    explicit PageFixture (bool standaloneProgram = true)
    {
        // The members are already constructed when this body runs. The flag is thus set after the
        // processor exists but before the editor is created.
        setPluginRunsStandalone (standaloneProgram);
        // The audio file keeps a plain pointer to this fixture's receiver, which is why the
        // destructor has to clear it.
        processor.getAudioFile()->progressReceiver = &receiver;
        processor.prepareToPlay (48000.0, 512);
        // createEditor hands over a raw pointer that the caller owns. The static_cast is unchecked
        // and relies on the processor creating this editor class.
        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        gui = &editor->getGui()->getStandard();
    }

    ~PageFixture() override
    {
        // The editor goes first because it refers to the processor. After this line gui points to
        // a destroyed component.
        editor.reset();
        // Members are destroyed in reverse order, the receiver before the processor, so the
        // processor's audio file would otherwise hold a dangling pointer during its own
        // destruction.
        processor.getAudioFile()->progressReceiver = nullptr;
        // The flag lives outside the fixture, so it is put back to false for the tests that run
        // afterwards.
        setPluginRunsStandalone (false);
    }

    Loudness& engine() { return *processor.getLoudness(); }
    LoudnessAudioFile& file() { return *processor.getAudioFile(); }
    juce::TextButton& header (LoudnessGuiStandard::HeaderButton which) { return *gui->getHeaderButton (which); }
    // Looking a group up creates it if it does not exist. A misspelt caption therefore gives a new
    // group rather than a null pointer, and shows up as a failing geometry check.
    juce::GroupComponent& group (const char* caption) { return gui->findOrCreateGroup (caption, ""); }
    juce::Slider& slider (int index) { return *gui->getComponents().getSlider (index); }
    juce::ComboBox& combo (int index) { return *gui->getComponents().getComboBox (index); }
    juce::ToggleButton& toggle (int index) { return *gui->getComponents().getButton (index); }
    LoudnessVisualizationComponent& visualization() { return *gui->getVisualization(); }

    // Placed: a visible child of the GUI with some size.
    bool placed (juce::Component& c) { return c.getParentComponent() == gui && c.isVisible() && ! c.getBounds().isEmpty(); }

    void refresh()
    {
        gui->updatePages();
    }

    // Writes a programme, opens it and expects the analysis to be finished when openAudioFiles
    // returns. An ASSERT here leaves only this helper, so the calling test goes on after a
    // failure. A second call in one test overwrites the same file.
    void openProgramme (double seconds, int rate = 48000, int channels = 2)
    {
        const auto path = folder.file ("programme.wav");
        ASSERT_TRUE (writeProgramme (path, seconds, rate, channels));
        processor.openAudioFiles ({ path.getFullPathName() });
        ASSERT_EQ (engine().getOptimizationState(), State::OPTIMIZATION_STATE_ANALYZED);
    }

    // Runs the optimisation on the calling thread. It needs an analysed file, so openProgramme has
    // to come first.
    void optimize()
    {
        {
            // The render mutex is held for the optimisation only. The inner scope releases it
            // before the state is checked, also when the assertion in it returns early.
            const std::lock_guard<std::recursive_mutex> lock (processor.getRenderMutex());
            ASSERT_TRUE (file().optimize (processor.getPlaybackStateDefault()));
        }
        ASSERT_EQ (engine().getOptimizationState(), State::OPTIMIZATION_STATE_OPTIMIZED);
    }

    // The declaration order matters: the processor comes first so that it outlives the folder, the
    // receiver and the editor, which are destroyed before it.
    LoudnessAudioProcessor processor { "ZELTest" };
    const ScopedTempFolder folder { "pages" };
    PluginProgressWindow::Receiver receiver = quietProgressReceiver();
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    // Not owned: it points into the editor and is valid from the end of the constructor until the
    // editor is reset.
    LoudnessGuiStandard* gui = nullptr;
};

// Runs the same set-up with the standalone flag off, for the checks that differ inside a host.
struct PlugInPageFixture : PageFixture
{
    PlugInPageFixture() : PageFixture (false) {}
};

// The visual rectangle the page should hand over: the box's plot area less the strips of the
// state and the peak meter.
struct ExpectedPlot
{
    // The meter rectangle stays empty when the peak meter is off.
    juce::Rectangle<float> visual, meter;
};

// Recomputes the layout independently of the page. A box at (40, 40) of 300 x 200 in state 3 with
// the meter on starts as (52, 65, 276, 170), loses 108 px at the left to become (160, 65, 168,
// 170), and ends as a visual of (160, 65, 148, 170) with the meter at (308, 63, 20, 173).
ExpectedPlot expectedPlot (juce::Rectangle<int> box, int state, bool peakMeter)
{
    // The plot area is 12 px in from both sides, 25 px below the top and 5 px above the bottom.
    // The clamps keep a box smaller than these margins from giving a negative size.
    juce::Rectangle<float> r (box.getX() + 12.0f, box.getY() + 25.0f, std::max (box.getWidth() - 24.0f, 0.0f),
                              std::max (box.getHeight() - 30.0f, 0.0f));
    // States 3 and 4 lose the strip at the left, higher states lose it at the right, and states
    // below 3 keep the full width. The strip is limited to the width there is, so what remains is
    // at least 0.
    if (state == 3 || state == 4)
        r.removeFromLeft (std::min (108.0f, r.getWidth()));
    else if (state > 4)
        r.removeFromRight (std::min (108.0f, r.getWidth()));

    ExpectedPlot expected;
    if (peakMeter)
    {
        // The meter is cut after the strip, so it takes its width from what the strip left. In a
        // narrow plot it takes everything and the visual becomes 0 wide.
        const float m = std::min (20.0f, r.getWidth());
        // The meter reaches 2 px above the plot and 1 px below it, hence 3 px more height. It must
        // be computed before the width of r is reduced, since it is placed from the old right
        // edge.
        expected.meter = { r.getRight() - m, r.getY() - 2.0f, m, r.getHeight() + 3.0f };
        r.setWidth (r.getWidth() - m);
    }
    expected.visual = r;
    return expected;
}
} // namespace

//==================================================================================================
// The Optimization page in a window

TEST_F (PageFixture, TheOptimizationPageLaysItsGroupsPlotAndButtonsOutInEveryState)
{
    // The skip macro returns from the function it stands in, so it has to be in the test body and
    // not in a helper. Adding the editor to the desktop below needs a display.
    if (! hasDisplay())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    editor->addToDesktop (0);
    editor->setVisible (true);
    // The size and the page are asserted first, because the layout checks below would only give
    // misleading failures on another page or in a window of another size.
    ASSERT_EQ (editor->getWidth(), 1024);
    ASSERT_EQ (editor->getHeight(), 576);
    ASSERT_EQ (gui->getMainPageIndex(), 0);

    struct Case
    {
        const char* name;
        int state;
        // Brings the fixture from the previous case's state to this one. It gets the fixture as an
        // argument, so the table's lambdas capture nothing.
        std::function<void (PageFixture&)> reach;
    };
    // The cases build on each other: the last one optimises the file that the one before it
    // opened. They cannot be reordered or run singly.
    const Case cases[] {
        { "state 0, no file", 0, [] (PageFixture&) {} },
        { "state 3, generated WAV", 3, [] (PageFixture& f) { f.openProgramme (4.0); } },
        { "state 5, optimised", 5, [] (PageFixture& f) { f.optimize(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.reach (*this);
        // The assertions inside openProgramme and optimize return only from those helpers, so this
        // check is what ends the test when a state was not reached.
        ASSERT_EQ (engine().getOptimizationState(), c.state);
        refresh();
        EXPECT_EQ (gui->getLayoutCode(), LoudnessGuiTab::layoutOptimization);

        // The caption row: three boxes side by side, at least 52 high, the plot's box below.
        auto& presets = group ("Presets");
        auto& type = group ("Loudness type");
        auto& output = group ("Output type");
        auto& box = group ("Visualization");
        for (auto* g : { &presets, &type, &output, &box })
            EXPECT_TRUE (placed (*g)) << g->getText();
        // The three caption boxes must share one top edge, run from left to right without
        // touching, and lie between the tab strip and the plot's box.
        EXPECT_GE (presets.getHeight(), 52);
        EXPECT_EQ (presets.getY(), type.getY());
        EXPECT_EQ (type.getY(), output.getY());
        EXPECT_LT (presets.getRight(), type.getX());
        EXPECT_LT (type.getRight(), output.getX());
        EXPECT_GT (presets.getWidth(), type.getWidth());
        EXPECT_GE (box.getY(), presets.getBottom());
        EXPECT_GE (presets.getY(), gui->getMainStrip()->getBottom());
        EXPECT_TRUE (placed (*gui->getMainStrip()));

        // The caption row's controls sit inside their boxes.
        for (auto [control, g] : { std::pair<juce::Component*, juce::Component*> { &header (LoudnessGuiStandard::presetsButton), &presets },
                                   { gui->getLoudnessTypeCombo(), &type },
                                   { gui->getOutputTypeButton (1), &output } })
        {
            EXPECT_TRUE (placed (*control)) << control->getName();
            EXPECT_TRUE (g->getBounds().contains (control->getBounds())) << control->getName() << " " << control->getBounds().toString();
        }

        // The visual rectangle and the peak meter.
        const bool meterShown = engine().getBool (PLUGIN_PARAM_BOOL_SHOW_PEAK_METER);
        // The expectation is derived from the box as the page has just placed it, so the check
        // holds for whatever height the caption row takes and tests only the rules inside the box.
        const auto expected = expectedPlot (box.getBounds(), c.state, meterShown);
        EXPECT_EQ (visualization().getVisualRect(), expected.visual);
        if (meterShown)
        {
            EXPECT_TRUE (placed (visualization().getMeter()));
            // Component bounds are whole pixels, so the expected rectangle is rounded before the
            // comparison. The visual rectangle stays in floats and is compared exactly.
            EXPECT_EQ (visualization().getMeter().getBounds(), expected.meter.toNearestInt());
        }

        // The action buttons 8 px above the plot's lower edge.
        auto& primary = header (LoudnessGuiStandard::primaryActionButton);
        auto& secondary = header (LoudnessGuiStandard::secondaryActionButton);
        auto& analyzeAll = header (LoudnessGuiStandard::analyzeAllButton);
        // The buttons refer to the plot inside the axis labels and not to the visual rectangle, so
        // the label inset is applied to the expected rectangle first.
        const auto plot = visualization().getAxisLayout().insetForAxisLabels (expected.visual);
        EXPECT_TRUE (placed (primary));
        EXPECT_EQ (primary.getWidth(), 140);
        EXPECT_EQ (primary.getHeight(), 22);
        // One pixel of tolerance covers the rounding of a float plot edge to whole-pixel button
        // bounds.
        EXPECT_NEAR (primary.getBottom(), plot.getBottom() - 8.0f, 1.0f);
        EXPECT_TRUE (primary.isEnabled());

        if (c.state == 0)
        {
            EXPECT_TRUE (placed (analyzeAll));
            EXPECT_FALSE (placed (secondary));
            EXPECT_EQ (analyzeAll.getX(), primary.getRight() + 5);
            EXPECT_EQ (analyzeAll.getWidth(), 60);
            // Without a file the two buttons are centred as a pair: 140 + 5 + 60 makes 205 px,
            // whose middle has to be the plot's centre and not the middle of the primary button.
            EXPECT_NEAR ((primary.getX() + analyzeAll.getRight()) * 0.5f, plot.getCentreX(), 1.0f);
            // State 0 has no strip at either side, so the visual is the full plot area, less 20 px
            // at the right if the meter is shown.
            EXPECT_EQ (visualization().getVisualRect(),
                       expectedPlot (box.getBounds(), 0, false).visual.withTrimmedRight (meterShown ? 20.0f : 0.0f));
        }
        else
        {
            EXPECT_FALSE (placed (analyzeAll));
            EXPECT_TRUE (placed (secondary));
            EXPECT_EQ (secondary.getWidth(), 200);
            EXPECT_EQ (secondary.getBottom(), primary.getBottom());
            // With a file open the second button stands left of the primary one on the same lower
            // edge, and the button for analysing all is gone.
            EXPECT_LT (secondary.getRight(), primary.getX());
        }

        const float plotLeft = box.getX() + 12.0f;
        auto& sourceRange = gui->getRanges().getSourcePercentileSlider();
        if (c.state == 3)
        {
            // The source strip: 108 px from the plot's left, drawn 16 px further left.
            EXPECT_TRUE (placed (sourceRange));
            EXPECT_TRUE (placed (*gui->getRangeCombo (0)));
            EXPECT_EQ (sourceRange.getWidth(), 90);
            // The sum comes to plotLeft + 90. With a width of 90 the slider therefore starts about
            // at the plot's left edge, and its right end stays clear of the visual, which begins
            // at plotLeft + 108.
            EXPECT_NEAR (sourceRange.getRight(), plotLeft - 16.0f + 108.0f - 2.0f, 1.0f);
            EXPECT_EQ (header (LoudnessGuiStandard::primaryActionButton).getButtonText(), "Optimize");
            EXPECT_EQ (secondary.getButtonText(), "Close file");
        }
        else
            EXPECT_FALSE (placed (sourceRange));

        if (c.state == 5)
        {
            // The distribution panel at the plot's right, the dynamics columns below the plot.
            auto& loudness = slider (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS);
            // This is the right edge of the plot area before the panel and the meter are cut off,
            // the same value expectedPlot starts from.
            const float plotRight = box.getX() + 12.0f + std::max (box.getWidth() - 24.0f, 0.0f);
            EXPECT_TRUE (placed (loudness));
            EXPECT_NEAR (loudness.getRight(), plotRight - 2.0f, 1.0f);
            // The visual rectangle excludes the meter, so the meter's 20 px are added back to find
            // where the panel may begin. The last pixel allows for rounding.
            EXPECT_GE (loudness.getX(), visualization().getVisualRect().getRight() + (meterShown ? 20.0f : 0.0f) - 1.0f);
            EXPECT_EQ (primary.getButtonText(), "Export file ...");
            EXPECT_EQ (secondary.getButtonText(), "Undo optimization");

            auto& dynamics = group ("Dynamics");
            EXPECT_TRUE (placed (dynamics));
            EXPECT_GE (dynamics.getHeight(), 147);
            auto& rateMode = combo (PLUGIN_PARAM_INT_RATE_MODE);
            EXPECT_TRUE (placed (rateMode));
            // The controls start 26 px below the group's top: 16 px for the title, 8 px of offset
            // and a margin of 2 px. The 8 px hold for dynamics type 0; types above it use another
            // offset.
            EXPECT_EQ (rateMode.getY(), dynamics.getY() + 16 + 8 + 2);
            for (auto* column : { static_cast<juce::Component*> (&slider (PLUGIN_PARAM_FLOAT_DRY_WET)),
                                  static_cast<juce::Component*> (&slider (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2)) })
            {
                EXPECT_TRUE (placed (*column));
                EXPECT_TRUE (dynamics.getBounds().contains (column->getBounds())) << column->getName();
            }
        }
        else
            EXPECT_FALSE (placed (slider (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS)));
    }
}

TEST_F (PageFixture, NarrowOrLowBoxesGiveAnEmptyVisualRectangle)
{
    // The meter is turned on explicitly because the 25 px case depends on it taking the last pixel
    // of width.
    engine().setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_PEAK_METER, true, false);
    struct Case
    {
        int width, height;
        bool emptyWidth, emptyHeight;
    };
    // The margins take 24 px of width and 30 px of height. Widths 24 and 20 give 0, the second
    // through the clamp, and height 30 gives 0. The 25 x 31 box leaves 1 x 1, of which the meter
    // takes the width, so only the height stays above 0.
    for (const auto& c : { Case { 24, 200, true, false }, Case { 20, 200, true, false }, Case { 300, 30, false, true },
                           Case { 25, 31, true, false } })
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        // The page is laid out first and the box resized afterwards, so that setupVizRect works
        // from the size under test and not from the one the page chose.
        gui->updatePageOptimization();
        group ("Visualization").setBounds (40, 40, c.width, c.height);
        gui->setupVizRect (true);
        const auto r = visualization().getVisualRect();
        EXPECT_EQ (r.getWidth() == 0.0f, c.emptyWidth) << r.toString();
        EXPECT_EQ (r.getHeight() == 0.0f, c.emptyHeight) << r.toString();
        EXPECT_GE (r.getWidth(), 0.0f);
        EXPECT_GE (r.getHeight(), 0.0f);
        // A plot narrower than the meter gives the meter all of it.
        if (c.width == 25)
        {
            // The meter is limited to the 1 px that the margins leave, instead of its usual 20 px.
            EXPECT_EQ (visualization().getMeter().getWidth(), 1);
        }
    }
}

TEST_F (PageFixture, DynamicsTypesOneToFiveRaiseTheColumnsAboveTheContentArea)
{
    openProgramme (2.0);
    optimize();
    for (const int type : { 0, 1, 5 })
    {
        SCOPED_TRACE (type);
        engine().setIntChecked (PLUGIN_PARAM_INT_DYNAMICS_TYPE, type, false);
        // A type that the engine did not take over is passed over, so the position is checked only
        // for types that are really in force.
        if (engine().getInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE) != type)
            continue;
        refresh();
        const auto inner = gui->getGroupInnerArea ("Dynamics");
        // For type 0 the controls start 10 px below the inner area's top. For the other types the
        // offset of -43 and the margin of 2 put them 41 px above it, so they move up by 51 px.
        const float expected = inner.getY() + (type == 0 ? 8.0f : -43.0f) + 2.0f;
        EXPECT_EQ (static_cast<float> (combo (PLUGIN_PARAM_INT_RATE_MODE).getY()), expected);
    }
}

//==================================================================================================
// The visualisation's title line and range rows

TEST_F (PageFixture, TheTitleLineShowsTheRangeControlsAndIconsOfTheRaster)
{
    // The range combos are told apart by index: 0 belongs to the source strip, 1 to the target
    // ranges and 2 to the visual range.
    auto& visual = *gui->getRangeCombo (2);
    auto& target = *gui->getRangeCombo (1);
    auto& rangeAuto = toggle (PLUGIN_PARAM_BOOL_RANGE_AUTO);
    auto& perPanel = toggle (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL);
    auto& snapshots = gui->findOrCreateButton ("<layers>", "viz");
    auto& settings = gui->findOrCreateButton ("<settings>", "viz");

    struct Case
    {
        int raster;
        bool visualCombo, toggles, layers;
    };
    // In each row either the visual range combo or the pair of toggles is shown, not both: rasters
    // 2, 4 and 6 have the toggles and the others the combo. The layers icon is independent of that
    // and comes with 1, 2, 5 and 6.
    const Case cases[] {
        { 0, true, false, false }, { 1, true, false, true }, { 2, false, true, true }, { 3, true, false, false },
        { 4, false, true, false }, { 5, true, false, true }, { 6, false, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.raster);
        engine().setIntChecked (PLUGIN_PARAM_INT_RASTER_TYPE, c.raster, false);
        refresh();
        EXPECT_EQ (placed (visual), c.visualCombo);
        EXPECT_EQ (placed (rangeAuto), c.toggles);
        EXPECT_EQ (placed (perPanel), c.toggles);
        EXPECT_EQ (placed (snapshots), c.layers);
        EXPECT_FALSE (placed (target)) << "the target ranges come with an optimisation";
        EXPECT_TRUE (placed (settings));
        EXPECT_EQ (settings.getTooltip(), "Visualization settings");

        // Right-aligned on the box's title line, 8 px in from its right edge.
        const auto box = group ("Visualization").getBounds();
        EXPECT_EQ (settings.getRight(), box.getRight() - 8);
        EXPECT_EQ (settings.getY(), box.getY() - 6);
        EXPECT_EQ (settings.getWidth(), 60);
        if (c.layers)
        {
            // The icons are placed from right to left. With the box's right edge at R the settings
            // icon covers R - 68 to R - 8, and the layers icon ends at R - 76.
            EXPECT_EQ (snapshots.getRight(), settings.getX() - 8);
            EXPECT_EQ (snapshots.getTooltip(), "Snapshot settings");
        }
    }
}

// The title lines' icons open their menus; each menu is the tab's child while it is open.
TEST_F (PageFixture, TheTitleLineIconsOpenTheirMenus)
{
    // Raster 1 is one of those that show the layers icon, which has to be placed before its menu
    // can be tried.
    engine().setIntChecked (PLUGIN_PARAM_INT_RASTER_TYPE, 1, false);
    refresh();

    // The settings icon occurs twice with the same text, so the id is what separates the
    // visualisation's button from the one on the dynamics title line.
    const std::pair<const char*, const char*> icons[] { { "<layers>", "viz" }, { "<settings>", "viz" }, { "<settings>", "dyn" } };
    for (const auto& [text, id] : icons)
    {
        SCOPED_TRACE (juce::String (text) + " " + id);
        auto& button = gui->findOrCreateButton (text, id);
        ASSERT_TRUE (placed (button));
        ASSERT_TRUE (button.onClick != nullptr);
        button.onClick();
        // The call returns true only if a menu was open, so it proves that the handler showed one
        // and closes it as well.
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
        // A dismissed menu finishes through the message queue. Running the loop for 20 ms lets
        // that happen before the next icon opens its own menu.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
}

TEST_F (PageFixture, TheRangeRowShowsForADeltaRasterSetByHand)
{
    auto& low = slider (PLUGIN_PARAM_FLOAT_DELTA_MIN);
    auto& high = slider (PLUGIN_PARAM_FLOAT_DELTA_MAX);
    auto& range = gui->getRanges().getDeltaViewSlider();

    struct Case
    {
        int raster;
        bool rangeAuto;
        int loudnessType;
        bool shown;
        const char* suffix;
    };
    // The row needs both a delta raster and the automatic range switched off: raster 2 with auto
    // on stays hidden, as do rasters 1 and 3 with auto off. The unit follows the loudness type, LU
    // for type 0 and dB for types 2 and 3.
    const Case cases[] {
        { 2, true, 0, false, "" },  { 4, false, 0, true, " LU" }, { 4, false, 2, true, " dB" },
        { 6, false, 3, true, " dB" }, { 1, false, 0, false, "" }, { 3, false, 10, false, "" },
    };
    gui->updatePageLoudness();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.raster) + " auto " + juce::String ((int) c.rangeAuto) + " type " + juce::String (c.loudnessType));
        engine().setIntChecked (PLUGIN_PARAM_INT_RASTER_TYPE, c.raster, false);
        engine().setBoolChecked (PLUGIN_PARAM_BOOL_RANGE_AUTO, c.rangeAuto, false);
        engine().setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, c.loudnessType, false);

        juce::Rectangle<float> area (100.0f, 200.0f, 500.0f, 300.0f);
        gui->getRows().startPage();
        gui->layoutRangeRow (area);
        // layoutRangeRow cuts its 26 px off the top of the rectangle it is given, so the caller
        // goes on with what is left. A hidden row must leave the rectangle untouched.
        EXPECT_EQ (area.getY(), c.shown ? 226.0f : 200.0f);
        EXPECT_EQ (area.getHeight(), c.shown ? 274.0f : 300.0f);
        if (! c.shown)
            continue;
        EXPECT_EQ (low.getTextValueSuffix(), c.suffix);
        EXPECT_EQ (high.getTextValueSuffix(), c.suffix);
        // The row lies on the strip raised by 6, the range slider between the two values.
        EXPECT_EQ (low.getX(), 102);
        EXPECT_EQ (low.getY(), 200 - 6 + 2);
        EXPECT_EQ (range.getX(), low.getRight());
        EXPECT_EQ (high.getRight(), 600);
        // The chain of edges fixes the whole row: the low value starts 2 px in, the range slider
        // begins where it ends, and after a gap of 3 px the high value runs to the area's right
        // edge at 600.
        EXPECT_EQ (range.getRight() + 3, high.getX());
        EXPECT_TRUE (range.getParentComponent() == gui && range.isVisible());
    }

    // An area lower than the row gives the row all of it.
    engine().setIntChecked (PLUGIN_PARAM_INT_RASTER_TYPE, 4, false);
    juce::Rectangle<float> low20 (0.0f, 50.0f, 400.0f, 20.0f);
    gui->layoutRangeRow (low20);
    // Only 20 px are there for a row of 26, so the height ends at 0 and not at -6, and the top
    // moves to 70, the area's old bottom.
    EXPECT_EQ (low20.getHeight(), 0.0f);
    EXPECT_EQ (low20.getY(), 70.0f);
}

TEST_F (PageFixture, TheDistributionPanelTakesUpTo108PixelsFromTheRight)
{
    auto& loudness = slider (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS);
    auto& high = slider (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX);
    struct Case
    {
        // Range type 1 shows the single loudness slider, range type 0 the pair of minimum and
        // maximum.
        int rangeType;
        float width, taken;
        bool pairShown, centreShown;
    };
    // An area of 400 px keeps 292. One of 80 px is less than the panel's 108, so it is used up and
    // ends at 0 wide.
    for (const auto& c : { Case { 1, 400.0f, 108.0f, false, true }, Case { 0, 400.0f, 108.0f, true, false },
                           Case { 1, 80.0f, 80.0f, false, true } })
    {
        SCOPED_TRACE (juce::String (c.rangeType) + " in " + juce::String (c.width));
        engine().setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, c.rangeType, false);
        // Loudness type 3 is set because the unit is part of the check: the sliders have to show
        // dBTP.
        engine().setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 3, false);
        // Both sliders are hidden first, so that what is visible afterwards was shown by this
        // layout call and not by the previous case.
        high.setVisible (false);
        loudness.setVisible (false);
        juce::Rectangle<float> area (10.0f, 20.0f, c.width, 300.0f);
        gui->getRows().startPage();
        gui->layoutDistributionRange (area);
        EXPECT_EQ (area.getWidth(), c.width - c.taken);
        EXPECT_EQ (area.getX(), 10.0f);
        EXPECT_EQ (high.isVisible(), c.pairShown);
        EXPECT_EQ (loudness.isVisible(), c.centreShown);
        if (c.centreShown)
        {
            EXPECT_EQ (loudness.getTextValueSuffix(), " dBTP");
            // The slider ends 2 px short of the area's original right edge: at 408 in the 400 px
            // area and at 88 in the 80 px one.
            EXPECT_EQ (loudness.getRight(), static_cast<int> (10.0f + c.width) - 2);
            EXPECT_LE (loudness.getHeight(), 117);
            EXPECT_EQ (gui->getLabel ("Loudness", "").getJustificationType(), juce::Justification::centred);
        }
        if (c.pairShown)
        {
            EXPECT_EQ (high.getTextValueSuffix(), " dBTP");
        }
    }
}

TEST_F (PageFixture, TheSourceStripTakesItsWidthFromTheLeft)
{
    for (const float width : { 400.0f, 60.0f })
    {
        SCOPED_TRACE (width);
        juce::Rectangle<float> area (200.0f, 100.0f, width, 300.0f);
        gui->getRows().startPage();
        gui->getRowSourcePercentiles (area);
        // The strip takes 108 px of the 400 and all of the 60, so the area goes on at x = 308 with
        // 292 px, or at x = 260 with none.
        const float taken = std::min (width, 108.0f);
        EXPECT_EQ (area.getX(), 200.0f + taken);
        EXPECT_EQ (area.getWidth(), width - taken);
        auto& high = slider (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE);
        EXPECT_EQ (high.getTextValueSuffix(), "%");
        EXPECT_EQ (slider (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE).getTextValueSuffix(), "%");
        // The controls are drawn 16 px left of the space that is taken for them: the right edge
        // lies at 292 in the wide area and at 244 in the narrow one.
        EXPECT_EQ (static_cast<float> (high.getRight()), 200.0f - 16.0f + taken);
        EXPECT_EQ (static_cast<float> (gui->getRangeCombo (0)->getY()), 100.0f);
    }
}

//==================================================================================================
// The caption row's groups

TEST_F (PageFixture, TheLoudnessTypeRowSplitsTheTypeAndEnablesByFileAndState)
{
    auto& typeCombo = *gui->getLoudnessTypeCombo();
    auto& link = *gui->getChannelLinkButton();
    auto& reset = gui->findOrCreateButton ("<reset>", "integratedReset");
    auto& contour = combo (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2);

    // Integrated, linked: the integrated entry, the link on, the reset at the end after a gap.
    engine().setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 11, false);
    gui->getRows().startPage();
    auto& row = gui->getRowLoudnessType (false);
    EXPECT_EQ (typeCombo.getText(), "LUFS Integrated");
    EXPECT_TRUE (link.getToggleState());
    EXPECT_EQ (link.getButtonText(), getIconGlyph ("<link>"));
    // Asserted and not just expected, because the lines below index the last two items.
    ASSERT_GE (row.items.size(), 2);
    EXPECT_EQ (row.items.getLast().associatedComponent, &reset);
    EXPECT_EQ (row.items.getLast().width, 60.0f);
    EXPECT_EQ (row.items[row.items.size() - 2].width, 5.0f);
    // A gap is an ordinary row item that has a width but no component.
    EXPECT_EQ (row.items[row.items.size() - 2].associatedComponent, nullptr);
    EXPECT_TRUE (typeCombo.isEnabled() && link.isEnabled() && reset.isEnabled());
    EXPECT_EQ (reset.getTooltip(), "Reset integrated loudness");

    engine().setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 2, false);
    gui->getRowLoudnessType (false);
    EXPECT_EQ (typeCombo.getText(), "RMS");
    EXPECT_FALSE (link.getToggleState());
    EXPECT_EQ (link.getButtonText(), getIconGlyph ("<link_off>"));

    // The contour box only on the Loudness page, before analysis, for LUFS types.
    const auto holdsContour = [&] (int type, bool withContour)
    {
        engine().setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, type, false);
        auto& r = gui->getRowLoudnessType (withContour);
        for (const auto& item : r.items)
            if (item.associatedComponent == &contour)
                return true;
        return false;
    };
    EXPECT_TRUE (holdsContour (0, true));
    EXPECT_TRUE (holdsContour (10, true));
    EXPECT_FALSE (holdsContour (0, false));
    EXPECT_FALSE (holdsContour (2, true));
    EXPECT_FALSE (holdsContour (4, true));

    // A file open with analyzeAll off: nothing may change the type.
    openProgramme (1.0);
    // Type 10 showed the contour box before the file was opened, so only the analysed state can be
    // the reason for its absence now.
    engine().setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 10, false);
    EXPECT_FALSE (holdsContour (10, true)) << "analysed";
    // Opening the file came first, while analyzeAll still had its earlier value. Changing it here
    // touches only the row's enabling, which is worked out anew when the row is built.
    engine().setBoolChecked (PLUGIN_PARAM_BOOL_ANALYZE_ALL, false, false);
    gui->getRowLoudnessType (false);
    EXPECT_FALSE (typeCombo.isEnabled());
    EXPECT_FALSE (link.isEnabled());
    EXPECT_FALSE (reset.isEnabled());

    // With every type analysed the row is enabled, but the reset needs an idle engine.
    engine().setBoolChecked (PLUGIN_PARAM_BOOL_ANALYZE_ALL, true, false);
    gui->getRowLoudnessType (false);
    EXPECT_TRUE (typeCombo.isEnabled());
    EXPECT_TRUE (link.isEnabled());
    EXPECT_FALSE (reset.isEnabled());
}

TEST_F (PageFixture, OutputTypeButtonsFollowTheTypeAndAnUnknownOneTurnsAllOff)
{
    // With -1 the comparison in the loop below is false for each of the three buttons, which is
    // how the unknown type is expected to turn them all off.
    for (const int type : { 0, 1, 2, 3, -1 })
    {
        SCOPED_TRACE (type);
        gui->syncOutputTypeButtons (type);
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ (gui->getOutputTypeButton (b)->getToggleState(), b == type) << b;
    }

    // The page shows the parameter's type.
    engine().setIntChecked (PLUGIN_PARAM_INT_OUTPUT_TYPE, 2, false);
    refresh();
    EXPECT_TRUE (gui->getOutputTypeButton (2)->getToggleState());
    EXPECT_FALSE (gui->getOutputTypeButton (0)->getToggleState());
}

TEST_F (PageFixture, TheFrameFindsItsGroupsAndClampsTheirAreas)
{
    auto& fresh = group ("Textures");
    EXPECT_EQ (&gui->findOrCreateGroup ("Textures", ""), &fresh);
    // Asking for the area of an unknown group adds that group, so the count grows by one. A query
    // with a wrong caption is therefore not free of side effects.
    const auto before = gui->getNumComponents (GUI_COMPONENT_KIND_GROUP);
    gui->getGroupContentArea ("A group nobody made");
    EXPECT_EQ (gui->getNumComponents (GUI_COMPONENT_KIND_GROUP), before + 1);

    fresh.setBounds (10, 20, 12, 10);
    // The content starts 8 px in and 16 px down, at (18, 36). The width of 12 less 16 would be -4
    // and is held at 0, and the height does not fall below 16 although the group is only 10 high.
    EXPECT_EQ (gui->getGroupContentArea ("Textures"), juce::Rectangle<float> (18.0f, 36.0f, 0.0f, 16.0f));
    EXPECT_EQ (gui->getGroupInnerArea ("Textures"), juce::Rectangle<float> (18.0f, 36.0f, 0.0f, 8.0f));
    fresh.setBounds (10, 20, 200, 100);
    // The content area keeps the group's full height of 100, so it ends at 136, below the group's
    // own bottom at 120. Callers that must stay inside the group cannot use its height as it is.
    EXPECT_EQ (gui->getGroupContentArea ("Textures"), juce::Rectangle<float> (18.0f, 36.0f, 184.0f, 100.0f));
    EXPECT_EQ (gui->getGroupContentBounds ("Textures", 2), juce::Rectangle<float> (18.0f, 40.0f, 184.0f, 92.0f));
    EXPECT_EQ (gui->getGroupContentBounds ("Textures", 3), juce::Rectangle<float> (18.0f, 36.0f, 184.0f, 84.0f));
    // The header bounds are the group's own rectangle moved by the given offset, here from y = 20
    // to 13, with width and height unchanged.
    EXPECT_EQ (gui->getGroupHeaderBounds ("Textures", -7), juce::Rectangle<float> (10.0f, 13.0f, 200.0f, 100.0f));

    // A head without captions: the strip and one gap.
    gui->getRows().startPage();
    EXPECT_EQ (gui->addPageHead (false).items.size(), 2);
    EXPECT_EQ (gui->addPageHead (true).items.size(), 4);

    // Menus open inside the page of their control, or at the mouse inside the tab.
    auto& control = *gui->getLoudnessTypeCombo();
    const auto at = gui->getPopupMenuOptions (&control);
    EXPECT_EQ (at.getTargetComponent(), &control);
    EXPECT_EQ (at.getParentComponent(), gui);
    const auto mouse = gui->getPopupMenuOptions (nullptr);
    EXPECT_EQ (mouse.getTargetComponent(), nullptr);
    EXPECT_EQ (mouse.getParentComponent(), gui);
}

//==================================================================================================
// Playback position and time

TEST_F (PageFixture, ThePositionSliderFollowsTheFileWithTheExactRemainingTime)
{
    auto& position = gui->getPositionSlider();
    auto* time = gui->getTimeButton();
    ASSERT_NE (time, nullptr);
    EXPECT_EQ (time->getName(), "00:00:00playbackTime");
    EXPECT_EQ (position.getTooltip(), "Playback position");
    EXPECT_TRUE (position.isDoubleClickReturnEnabled());
    EXPECT_EQ (position.getDoubleClickReturnValue(), 0.0);
    // 3725.9 s is cut to whole seconds, 1 h + 2 min + 5 s, and not rounded up to 6. Reading the
    // text back therefore gives 3725.0.
    EXPECT_EQ (position.getTextFromValue (3725.9), "01:02:05");
    EXPECT_EQ (position.getValueFromText ("01:02:05"), 3725.0);
    // Text that is not in the form of hours, minutes and seconds reads as 0, so a mistyped entry
    // leads to the start of the file.
    EXPECT_EQ (position.getValueFromText ("1:2"), 0.0);

    // No file: the timer changes nothing.
    gui->syncPlaybackPosition();
    EXPECT_EQ (position.getMaximum(), 1.0);

    // A 90.4 s file: whole seconds on the slider, the exact length for the time left.
    openProgramme (90.4, 8000, 1);
    // The position counts samples at the file's rate of 8000 Hz and not at the 48000 Hz the
    // processor was prepared with.
    processor.getPlaybackStateDefault().pendingSeek = 2400; // 0.3 s
    gui->syncPlaybackPosition();
    EXPECT_EQ (position.getMinimum(), 0.0);
    EXPECT_EQ (position.getMaximum(), 90.0);
    EXPECT_EQ (position.getInterval(), 1.0);
    EXPECT_EQ (time->getButtonText(), "00:00:00");
    // The button is disabled before an optimisation; its handler is what a click runs.
    time->onClick();
    gui->syncPlaybackPosition();
    // The exact length gives 90.4 - 0.3 = 90.1 s, shown as 1:30. Counting from the slider's
    // maximum of 90 would give 89.7 s and show 1:29.
    EXPECT_EQ (time->getButtonText(), "-00:01:30") << "90.1 s left, not 89.7";
    // The tooltip names what the next click will do, so it is the opposite of what the button
    // shows at the moment.
    EXPECT_EQ (time->getTooltip(), "Show elapsed time");

    // Past the end the time left is nothing, never negative.
    gui->updatePlaybackTimeText (100.0, 90.4);
    EXPECT_EQ (time->getButtonText(), "-00:00:00");
    time->onClick();
    EXPECT_EQ (time->getTooltip(), "Show remaining time");
    processor.getPlaybackStateDefault().pendingSeek = -1;
}

TEST_F (PageFixture, AFileShorterThanHalfASecondKeepsAFiniteSlider)
{
    // 0.3 s rounds to 0 whole seconds. A slider range from 0 to 0 would divide by zero when a
    // value is turned into a proportion, so the maximum has to stay at 1.
    openProgramme (0.3);
    gui->syncPlaybackPosition();
    auto& position = gui->getPositionSlider();
    EXPECT_EQ (position.getMaximum(), 1.0);
    EXPECT_TRUE (std::isfinite (position.valueToProportionOfLength (position.getValue())));
    EXPECT_EQ (gui->getTimeButton()->getButtonText(), "00:00:00");
}

TEST_F (PageFixture, ASeekGoesToTheBlockBeforeThePosition)
{
    // Unit 0 makes the block size below count in samples, which gives the seek a known grid of
    // 1024.
    engine().setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    engine().setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 1024.0f);
    ASSERT_EQ (engine().getBlockSizeSamples(), 1024);
    openProgramme (4.0);
    // Checked again because the seek's result depends on this size still being in force after the
    // file was opened and analysed.
    ASSERT_EQ (engine().getBlockSizeSamples(), 1024);
    // The sync gives the slider the file's range. Before it the maximum is 1, and setting 3.0
    // below would be limited to that.
    gui->syncPlaybackPosition();

    auto& position = gui->getPositionSlider();
    // The synchronous notification runs the slider's callback before setValue returns, so the
    // pending seek can be read on the next line.
    position.setValue (3.0, juce::sendNotificationSync);
    // 3 s are 144000 samples, or 140.625 blocks of 1024. The seek goes down to block 140, at 140 *
    // 1024 = 143360.
    EXPECT_EQ (processor.getPlaybackStateDefault().pendingSeek.load(), 143360);
    gui->syncPlaybackPosition();
    // 143360 samples are about 2.99 s, and the display cuts fractions off, so it shows 2 s
    // although the slider was set to 3.
    EXPECT_EQ (gui->getTimeButton()->getButtonText(), "00:00:02") << "143360 samples at 48 kHz";

    // A second setup keeps the first button and its handler.
    auto* time = gui->getTimeButton();
    gui->setupPageOptimization();
    EXPECT_EQ (gui->getTimeButton(), time);
    processor.getPlaybackStateDefault().pendingSeek = -1;
}

//==================================================================================================
// The "Dynamics" title line and the transport

TEST_F (PageFixture, TheDynamicsTitleLineHoldsTheChoicesOfTheState)
{
    auto& settings = gui->findOrCreateButton ("<settings>", "dyn");
    auto& contour = combo (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2);
    auto& distribution = combo (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE);
    auto& compensation = combo (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE);
    auto& skew = slider (PLUGIN_PARAM_FLOAT_DISTRIBUTION_SKEW);
    auto& play = header (LoudnessGuiStandard::playButton);

    struct Shown
    {
        // Which of the title line's optional controls are expected to be placed. The settings icon
        // is not among them because expectShown requires it in each state.
        bool contour, distribution, skew, compensation, play;
    };
    // Refreshes the page itself, so a caller only has to change the parameters or the engine's
    // state beforehand.
    const auto expectShown = [&] (const Shown& s)
    {
        refresh();
        EXPECT_TRUE (placed (settings));
        EXPECT_EQ (settings.getTooltip(), "Dynamics settings");
        // The title line lies 7 px above the group's top, and the button has a margin of 2 px
        // inside it.
        EXPECT_EQ (settings.getY(), group ("Dynamics").getY() - 7 + 2);
        EXPECT_EQ (placed (contour), s.contour);
        EXPECT_EQ (placed (distribution), s.distribution);
        EXPECT_EQ (placed (skew), s.skew);
        EXPECT_EQ (placed (compensation), s.compensation);
        EXPECT_EQ (placed (play), s.play);
    };

    // The steps run through one engine and keep what earlier ones set. Distribution type 1, chosen
    // below, is still in force after the optimisation and is the reason why the skew control is
    // shown there.
    engine().setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 2, false);
    {
        SCOPED_TRACE ("before analysis, RMS");
        expectShown ({ false, false, false, false, false });
    }
    engine().setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 0, false);
    {
        SCOPED_TRACE ("before analysis, momentary");
        expectShown ({ true, false, false, false, false });
    }

    // From here on the type is still momentary, so the contour box disappears because of the
    // analysis and the distribution box takes over.
    openProgramme (2.0);
    engine().setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, 0, false);
    {
        SCOPED_TRACE ("analysed, distribution 0");
        expectShown ({ false, true, false, false, false });
    }
    engine().setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, 1, false);
    {
        SCOPED_TRACE ("analysed, distribution 1: the skew slider linear");
        expectShown ({ false, true, true, false, false });
        EXPECT_EQ (skew.getSliderStyle(), juce::Slider::LinearHorizontal);
        EXPECT_EQ (skew.getTextBoxPosition(), juce::Slider::TextBoxLeft);
        EXPECT_EQ (skew.getWidth(), 250);
    }

    optimize();
    {
        SCOPED_TRACE ("optimised: the compensation box, the transport, the skew knob below");
        expectShown ({ false, false, true, true, true });
        // It is the same slider object as before. The optimised page has to change its style and
        // text box as well as its place, or it would keep the linear look of the analysed state.
        EXPECT_EQ (skew.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (skew.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (skew.getTextBoxWidth(), 80);
        EXPECT_TRUE (group ("Dynamics").getBounds().contains (skew.getBounds()));
        EXPECT_TRUE (play.isEnabled());
        EXPECT_EQ (play.getWidth(), 40);
        EXPECT_TRUE (placed (*gui->getTimeButton()));
        EXPECT_EQ (gui->getTimeButton()->getWidth(), 110);
        EXPECT_TRUE (placed (gui->getPositionSlider()));
        EXPECT_TRUE (placed (toggle (PLUGIN_PARAM_BOOL_PLAYBACK_LOOP)));
        EXPECT_TRUE (placed (toggle (PLUGIN_PARAM_BOOL_VIBE_CHECK)));
        EXPECT_EQ (compensation.getTooltip(),
                   "Compensation. Selects whether Optimizer export applies no compensation, average output compensation, or integrated output compensation.");
    }
}

TEST_F (PageFixture, PlayStartsAndPausesAndStopReturnsToTheStart)
{
    openProgramme (2.0);
    optimize();
    refresh();
    auto& play = header (LoudnessGuiStandard::playButton);
    auto& stop = header (LoudnessGuiStandard::stopButton);
    EXPECT_EQ (play.getTooltip(), "Begin playback");
    EXPECT_EQ (play.getButtonText(), getIconGlyph ("<play>"));
    EXPECT_EQ (stop.getTooltip(), "Stop playback");

    // triggerClick only posts a message, so the click takes effect in the dispatch that follows.
    play.triggerClick();
    dispatch();
    EXPECT_TRUE (processor.isNonRealtime());
    // The button's icon and tooltip are set when the page is updated, so the refresh comes before
    // they are read.
    refresh();
    EXPECT_EQ (play.getTooltip(), "Pause playback");
    EXPECT_EQ (play.getButtonText(), getIconGlyph ("<pause>"));

    file().setFadesEnabled (false);
    // The count is taken before the click to show below that stopping updates the page by itself.
    // No refresh is called after it, and the play button still has to be back to its first
    // tooltip.
    const int pages = gui->getNumPageRefreshes();
    // A position other than 0 is set first, so that the 0 found after the click can only come from
    // the stop.
    processor.getPlaybackStateDefault().pendingSeek = 4096;
    stop.triggerClick();
    dispatch();
    EXPECT_FALSE (processor.isNonRealtime());
    EXPECT_EQ (processor.getPlaybackStateDefault().pendingSeek.load(), 0);
    EXPECT_GT (gui->getNumPageRefreshes(), pages);
    EXPECT_EQ (play.getTooltip(), "Begin playback");
    processor.getPlaybackStateDefault().pendingSeek = -1;
}

TEST_F (PlugInPageFixture, ThePlugInsTransportStaysDisabledAndTheCompensationTipNamesFreeze)
{
    // The page's update is called directly here, and what counts is the enabled state that it
    // leaves the controls in.
    gui->getRows().startPage();
    gui->updatePageOptimization();
    auto& play = header (LoudnessGuiStandard::playButton);
    auto& stop = header (LoudnessGuiStandard::stopButton);
    EXPECT_FALSE (play.isEnabled());
    EXPECT_FALSE (stop.isEnabled());
    EXPECT_FALSE (gui->getPositionSlider().isEnabled());
    EXPECT_FALSE (gui->getTimeButton()->isEnabled());
    EXPECT_FALSE (placed (play));
    EXPECT_EQ (combo (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE).getTooltip(),
               "Compensation. Selects whether Freeze applies no compensation, average output compensation, or integrated output compensation.");
}

//==================================================================================================
// Reset values of the distribution sliders

TEST_F (PageFixture, AfterOptimisationTheDistributionSlidersResetToTheMeasuredRange)
{
    openProgramme (2.0);
    optimize();
    // The measured ranges are kept per loudness type, so the values have to be written for the
    // type that the engine is using.
    const int type = engine().getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    auto& measured = engine().getSourceRanges();
    // One entry is enough: the test writes its minimum and maximum at index 0 and replaces the
    // measured figures with known ones.
    measured.resize (1);
    measured.setMinFrom (type, 0, -23.4f);
    measured.setMaxFrom (type, 0, -12.1f);
    gui->updateOptimizationPageTick();

    // Two targets are the values written above and two are derived: the centre is (-23.4 - 12.1) /
    // 2 = -17.75, and the range is -12.1 + 23.4 = 11.3.
    const std::pair<int, float> expected[] {
        { PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, -23.4f },
        { PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, -12.1f },
        { PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, -17.75f },
        { PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, 11.3f },
    };
    for (const auto& [index, value] : expected)
    {
        SCOPED_TRACE (index);
        auto& s = slider (index);
        // The reset value has to be one that the host parameter can take, so the expectation goes
        // through the same grid. The second comparison below bounds how far the grid may move it.
        const auto snapped = processor.getHostFloatParameter (index)->getNormalisableRange().snapToLegalValue (value);
        EXPECT_TRUE (s.isDoubleClickReturnEnabled());
        EXPECT_NEAR (s.getDoubleClickReturnValue(), snapped, 1.0e-4);
        EXPECT_NEAR (snapped, value, 0.051f) << "the host range's grid is finer than a tenth";
    }

    // An empty cache leaves them; a value outside the host range is limited to it.
    measured.resize (0);
    const auto before = slider (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN).getDoubleClickReturnValue();
    gui->updateOptimizationPageTick();
    EXPECT_EQ (slider (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN).getDoubleClickReturnValue(), before);

    measured.resize (1);
    measured.setMinFrom (type, 0, -1000.0f);
    gui->updateOptimizationPageTick();
    // -1000 lies below what the parameter allows, so the reset value becomes the lower end of the
    // host range.
    EXPECT_EQ (slider (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN).getDoubleClickReturnValue(),
               processor.getHostFloatParameter (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN)->getNormalisableRange().start);
}

TEST_F (PageFixture, BeforeOptimisationTheResetValuesStayAsTheyWere)
{
    auto& s = slider (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN);
    // A value set by hand serves as a marker. The tick runs with an analysed file that is not
    // optimised, and the marker has to survive it.
    s.setDoubleClickReturnValue (true, -30.0, juce::ModifierKeys::altModifier);
    openProgramme (1.0);
    gui->updateOptimizationPageTick();
    EXPECT_EQ (s.getDoubleClickReturnValue(), -30.0);
}

//==================================================================================================
// The Update and About pages: one group over the page below the tab strip, no plot

TEST_F (PageFixture, TheUpdateAndAboutPagesFillTheirGroupAndHideThePlot)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    editor->addToDesktop (0);
    editor->setVisible (true);
    const auto pictures = reviewImageFolder ("gui");
    pictures.createDirectory();

    struct Page
    {
        int index;
        const char* caption;
        const char* picture;
    };
    for (const auto& page : { Page { 7, "About", "about-page.png" }, Page { 6, "Update", "update-page.png" } })
    {
        SCOPED_TRACE (page.caption);
        // The page is changed through the tab strip, as a user would do it. The assertion after it
        // makes sure that tab index and page index agree before anything is measured.
        gui->getMainStrip()->setCurrentTabIndex (page.index);
        ASSERT_EQ (gui->getMainPageIndex(), page.index);
        refresh();
        // Messages that the page change has posted are handled before the bounds are read and the
        // picture is taken.
        dispatch (200);

        // Below the 27 px strip and its 8 px gap, the group spans the page less its margins.
        const auto box = group (page.caption).getBounds();
        EXPECT_TRUE (placed (group (page.caption)));
        EXPECT_EQ (box.getY(), 27 + 8 + 2);
        // A margin of 2 px on each side makes the group 4 px narrower than the tab and puts its
        // bottom 2 px above the tab's.
        EXPECT_NEAR (box.getWidth(), gui->getWidth() - 4, 1);
        EXPECT_NEAR (box.getBottom(), gui->getHeight() - 2, 1);
        EXPECT_TRUE (visualization().getVisualRect().isEmpty());
        EXPECT_FALSE (placed (group ("Visualization")));
        EXPECT_FALSE (placed (header (LoudnessGuiStandard::primaryActionButton)));

        // The content lies in the group, 8 px in from its sides and 16 px below its top.
        const auto content = box.withTrimmedTop (16).reduced (8, 0).expanded (1);
        // The main piece depends on the page, the description on the About page and the table on
        // the Update page, while the logo is expected on both. The casts give both branches of the
        // conditional one pointer type.
        juce::Component* pieces[] { page.index == 7 ? static_cast<juce::Component*> (&gui->getLabel ("About:Description", ""))
                                                   : static_cast<juce::Component*> (gui->getUpdateTable()),
                                    gui->getLogoImage() };
        for (auto* piece : pieces)
        {
            ASSERT_NE (piece, nullptr);
            EXPECT_TRUE (piece->isVisible());
            EXPECT_FALSE (piece->getBounds().isEmpty());
            EXPECT_TRUE (content.contains (piece->getBounds())) << piece->getBounds().toString();
        }

        auto* root = editor->getGui();
        EXPECT_TRUE (writePng (root->createComponentSnapshot (root->getLocalBounds(), true, 1.0f), pictures.getChildFile (page.picture)));
    }

    // Back on the Optimization page, the plot and the action buttons return.
    gui->getMainStrip()->setCurrentTabIndex (0);
    refresh();
    EXPECT_FALSE (visualization().getVisualRect().isEmpty());
    EXPECT_FALSE (placed (group ("About")));
}

//==================================================================================================
// Pictures for review: the page in states 3 and 5 with a generated 60 s programme

TEST_F (PageFixture, ScreenshotsShowTheOptimizationPageAnalysedAndOptimised)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    editor->addToDesktop (0);
    editor->setVisible (true);
    const auto pictures = reviewImageFolder ("gui");
    pictures.createDirectory();

    // Each picture has the action button drawn where the page placed it.
    const auto shoot = [&] (const char* name)
    {
        refresh();
        dispatch (200);
        auto* root = editor->getGui();
        const auto image = root->createComponentSnapshot (root->getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (writePng (image, pictures.getChildFile (name))) << name;

        auto& primary = header (LoudnessGuiStandard::primaryActionButton);
        // The button's screen position less the root's gives its place in the picture, however
        // deeply it is nested. This works one to one because the snapshot is taken at scale 1.
        const auto area = primary.getScreenBounds() - root->getScreenPosition();
        EXPECT_TRUE (image.getBounds().contains (area)) << area.toString();
        int drawn = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                drawn += image.getPixelAt (x, y).getAlpha() > 128;
        // More than half of the button's area has to be painted, which is over 1540 of 3080 pixels
        // at 140 x 22. A button that is placed but not drawn over an empty background fails here.
        EXPECT_GT (drawn, area.getWidth() * area.getHeight() / 2) << name;
    };

    // 60 s hold twelve sections of 5 s, so the level pattern runs through three times and the plot
    // has visible steps to show.
    openProgramme (60.0);
    shoot ("optimization-page-analysed.png");
    EXPECT_EQ (header (LoudnessGuiStandard::primaryActionButton).getButtonText(), "Optimize");
    EXPECT_TRUE (placed (gui->getRanges().getSourcePercentileSlider()));

    optimize();
    shoot ("optimization-page-optimised.png");
    EXPECT_EQ (header (LoudnessGuiStandard::primaryActionButton).getButtonText(), "Export file ...");
    EXPECT_TRUE (placed (slider (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS)));
}
