// The visualisation's frame on a fed engine, with a fake editor that records its bar passes
// through the editor's own row bookkeeping: what each pane draws, in which row, and that the
// engine's mutexes are free whenever a pass uploads or draws. Then its status lines, text layer,
// threshold opacity and the hosts that hold it.

#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "gui/visualization/LoudnessLaneLayout.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/visualization/VisualizerGui.h"

#include "engine/Loudness.h"
#include "engine/LoudnessNotice.h"
#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include "AsStandaloneProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>

namespace
{
constexpr double rate = 16000.0;
constexpr float inf = std::numeric_limits<float>::infinity();

template <typename Mutex>
bool freeFromAnotherThread (Mutex& mutex)
{
    bool locked = false;
    std::thread probe ([&]
                       {
                           locked = mutex.try_lock();
                           if (locked)
                               mutex.unlock();
                       });
    probe.join();
    return locked;
}

struct RecordedPass
{
    LoudnessBarPassRecord record;
    LoudnessAudioProcessorEditor::BarPassRow row;
    bool histogramFree = false;
    bool snapshotFree = false;
};

struct VisualizationFixture : testing::Test
{
    void SetUp() override
    {
        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor->getGui(), nullptr);
        visualization = editor->getGui()->getStandard().getVisualization();
        ASSERT_NE (visualization, nullptr);
        editor->configureBucketRows (1024, 576, 1 << 27);
    }

    void TearDown() override { editor.reset(); }

    Loudness& engine() { return *processor.getLoudness(); }

    // Tones of a different level per channel, measured by the block processing while playing.
    void feed (int channels, int blocks = 300)
    {
        auto& e = engine();
        e.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
        e.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 64.0f);
        e.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, false);
        e.prepareToPlay (channels, channels, true, rate);
        e.setPlaybackState (3);

        juce::AudioBuffer<float> part (channels, 256);
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < part.getNumSamples(); ++i)
                    part.setSample (c, i, (0.02f + 0.03f * static_cast<float> (c))
                                              * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 500.0
                                                                              * (b * 256 + i) / rate)));
            e.process (channels, channels, part, static_cast<std::int64_t> (b) * 256);
        }

        const std::lock_guard<LoudnessHistogramMutex> lock (e.getHistogramMutex());
        e.getHistory().flushAll (e.elapsedTime() + 1.0e12);
    }

    std::vector<RecordedPass> frame (int width = 1024, int height = 576)
    {
        std::vector<RecordedPass> passes;
        editor->resetBarPassCounter();
        visualization->drawFrame (width, height, [&] (const LoudnessBarPassRecord& record)
                                  {
                                      RecordedPass pass;
                                      pass.record = record;
                                      pass.row = editor->takeBarPassRow (record);
                                      pass.histogramFree = freeFromAnotherThread (engine().getHistogramMutex());
                                      pass.snapshotFree = freeFromAnotherThread (engine().getSnapshotMutex());
                                      passes.push_back (pass);
                                  });
        return passes;
    }

    bool anySnapshotAttached()
    {
        const std::lock_guard<std::mutex> lock (engine().getSnapshotMutex());
        auto& snapshots = engine().getSnapshots();
        for (int kind = 0; kind < LoudnessSnapshots::kindCount; ++kind)
            for (int c = 0; c < snapshots.getChannelCount(); ++c)
                if (snapshots.getAttached (kind, c) != nullptr)
                    return true;
        return false;
    }

    AsStandaloneProgram program;
    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    LoudnessVisualizationComponent* visualization = nullptr;
};

void expectSoundPasses (const std::vector<RecordedPass>& passes, const LoudnessAudioProcessorEditor& editor)
{
    std::set<int> rows;
    for (const auto& pass : passes)
    {
        EXPECT_TRUE (pass.histogramFree) << "a pass ran under the histogram mutex";
        EXPECT_TRUE (pass.snapshotFree) << "a pass ran under the snapshot mutex";
        ASSERT_GE (pass.row.row, 0);
        EXPECT_LT (pass.row.row, editor.getBarPassLimit());
        EXPECT_TRUE (rows.insert (pass.row.row).second) << "row " << pass.row.row << " taken twice";
        EXPECT_LE (pass.row.columns, editor.getBucketRowTexels());
        ASSERT_NE (pass.record.attributes, nullptr);
        EXPECT_LE (static_cast<size_t> (4 * pass.row.columns), pass.record.attributes->size());
        for (const auto a : *pass.record.attributes)
            ASSERT_TRUE (std::isfinite (a));
        for (const auto& r : { pass.record.quadRect, pass.record.paneRect })
            EXPECT_TRUE (std::isfinite (r.getX()) && std::isfinite (r.getY()) && std::isfinite (r.getWidth())
                         && std::isfinite (r.getHeight()));
        EXPECT_TRUE (std::isfinite (pass.record.shift));
    }
}
} // namespace

TEST_F (VisualizationFixture, EachChannelGetsItsSourcePaneInOrderWithRowsOfItsOwnAndTheMutexesFree)
{
    engine().setBool (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, true, false);
    engine().setBool (PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC, true, false);

    for (const int channels : { 1, 2, 6, 8 })
    {
        SCOPED_TRACE (testing::Message() << channels << " channels");
        feed (channels);
        // Armed again for the new channel count: each channel captures once.
        engine().setBool (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, false, false);
        engine().setBool (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, true, false);
        const auto source = engine().getLookAndFeelManager().colourFor (0);
        const auto stored = LoudnessHistogramColumns::snapshotColour (source, engine().getBool (PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_SRC));

        for (int f = 0; f < 3; ++f)
        {
            const auto passes = frame();
            expectSoundPasses (passes, *editor);
            EXPECT_FALSE (anySnapshotAttached());

            // The live histograms of the source lane: one pane per channel, side by side.
            std::vector<juce::Rectangle<float>> panes;
            for (const auto& pass : passes)
                if (pass.record.colour == source)
                    panes.push_back (pass.record.paneRect);
            ASSERT_EQ (static_cast<int> (panes.size()), channels);
            for (size_t i = 1; i < panes.size(); ++i)
                EXPECT_LE (panes[i - 1].getRight(), panes[i].getX() + 0.5f);

            // From the second frame on, the captured snapshot is drawn behind each live pane.
            if (f > 0)
            {
                int behind = 0;
                for (size_t i = 0; i + 1 < passes.size(); ++i)
                    behind += passes[i].record.colour == stored && passes[i + 1].record.colour == source
                              && passes[i].record.paneRect == passes[i + 1].record.paneRect;
                EXPECT_EQ (behind, channels);
            }
        }
    }
}

TEST_F (VisualizationFixture, TheWorstFrameFitsItsRowsAndHistoryPanesJoinOnceOptimised)
{
    feed (8);
    auto& e = engine();
    for (const int p : { PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_TRG,
                         PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_OUT, PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC,
                         PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_TRG, PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_OUT })
        e.setBool (p, true, false);
    e.setInt (PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE, 2, false);
    e.setInt (PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE, 2, false);

    const auto histogramsOnly = frame();
    expectSoundPasses (histogramsOnly, *editor);

    e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    frame();
    const auto combined = frame();
    expectSoundPasses (combined, *editor);
    EXPECT_LE (static_cast<int> (combined.size()), LoudnessAudioProcessorEditor::maxBarPasses);

    // The history panes: bars along the time axis, scrolled by a finite shift.
    const auto histories = std::count_if (combined.begin(), combined.end(), [] (const RecordedPass& pass)
                                          { return pass.record.trace; });
    EXPECT_GE (histories, 8);
    EXPECT_FALSE (anySnapshotAttached());
}

TEST_F (VisualizationFixture, TheHistoryScrollsWithTheClockBetweenTwoPushes)
{
    feed (1);
    auto& e = engine();
    e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);

    const auto historyShift = [this]
    {
        for (const auto& pass : frame())
            if (pass.record.trace)
                return pass.record.shift;
        ADD_FAILURE() << "no history pane";
        return 0.0f;
    };

    // No block is processed in between: the columns stay and the pane slides by the clock's
    // advance over the history length, as a fraction of the pane.
    const auto before0 = e.elapsedTime();
    const auto shift0 = historyShift();
    const auto after0 = e.elapsedTime();
    std::this_thread::sleep_for (std::chrono::milliseconds (150));
    const auto before1 = e.elapsedTime();
    const auto shift1 = historyShift();
    const auto after1 = e.elapsedTime();

    const auto length = static_cast<double> (e.getHistoryLengthSamples());
    ASSERT_GT (length, 1.0);
    EXPECT_GT (shift1 - shift0, (before1 - after0) / length - 1.0e-4);
    EXPECT_LT (shift1 - shift0, (after1 - before0) / length + 1.0e-4);
}

TEST_F (VisualizationFixture, RowsRunOutWithoutOverrunAndASkippedUploadStillUploadsIntoAnotherRow)
{
    editor->configureBucketRows (1024, 576, 3 * (1024 + 4));
    ASSERT_EQ (editor->getBarPassLimit(), 3);

    std::vector<float> a (8, 0.5f), b (8, 0.25f);
    LoudnessBarPassRecord first, second;
    first.attributes = &a;
    first.columnCount = 5000;
    second.attributes = &b;
    second.columnCount = 2;

    // A pane longer than its row uploads only what the row (and its buffer) holds.
    const auto taken = editor->takeBarPassRow (first);
    EXPECT_EQ (taken.row, 0);
    EXPECT_EQ (taken.columns, 2);

    // No attributes to upload: no row taken.
    LoudnessBarPassRecord empty;
    empty.attributes = nullptr;
    EXPECT_EQ (editor->takeBarPassRow (empty).row, -1);

    EXPECT_EQ (editor->takeBarPassRow (second).row, 1);
    EXPECT_EQ (editor->takeBarPassRow (second).row, 2);
    EXPECT_EQ (editor->takeBarPassRow (second).row, -1);

    // Next frame, the order swapped: each pass that skips its upload finds another buffer in its
    // row and uploads anyway; the same buffer in the same row does not.
    editor->resetBarPassCounter();
    second.upload = false;
    first.upload = false;
    EXPECT_TRUE (editor->takeBarPassRow (second).upload);
    EXPECT_TRUE (editor->takeBarPassRow (first).upload);
    editor->resetBarPassCounter();
    EXPECT_FALSE (editor->takeBarPassRow (second).upload);
    EXPECT_FALSE (editor->takeBarPassRow (first).upload);
}

TEST_F (VisualizationFixture, AChannelChangeBetweenFramesAndAFrameOfNoSizeDrawSafely)
{
    engine().setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 3, false);
    engine().setBool (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, true, false);
    engine().setBool (PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC, true, false);

    feed (6);
    expectSoundPasses (frame(), *editor);
    feed (2, 50);
    const auto passes = frame();
    expectSoundPasses (passes, *editor);
    EXPECT_FALSE (anySnapshotAttached());

    // Nothing to scale into: no pass, and the frame still publishes.
    visualization->setCaption ("still here");
    EXPECT_TRUE (frame (0, 0).empty());
    visualization->publishFrame();
    EXPECT_TRUE (visualization->getFrontLines (2).contains ("still here"));

    visualization->setSize (0, 0);
    EXPECT_TRUE (frame().empty());
}

TEST_F (VisualizationFixture, ThePointerOverABarHighlightsItsPaneAndPublishesItsLevels)
{
    feed (2);

    // Scan the first channel's pane, near the edge its bars grow from, for a bar.
    juce::StringArray lines;
    for (float y = 40.0f; y < 560.0f && lines.isEmpty(); y += 8.0f)
    {
        visualization->setPointerPosition ({ 470.0f, y });
        frame();
        visualization->publishFrame();
        lines = visualization->getFrontLines (3);
    }

    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].contains ("[")) << lines[0];
    const auto highlight = visualization->getHighlightRect();
    EXPECT_GT (highlight.getWidth(), 0.0f);
    EXPECT_LE (highlight.getRight(), 512.5f);

    // Away from the component: no hover at all.
    visualization->setPointerPosition ({ inf, inf });
    frame();
    visualization->publishFrame();
    EXPECT_TRUE (visualization->getFrontLines (3).isEmpty());
}

//==================================================================================================
TEST (LoudnessVisualizationStatusLines, ModesContextAndBufferLines)
{
    using In = LoudnessVisualizationComponent::StatusInputs;
    struct Case
    {
        const char* name;
        In in;
        juce::StringArray modes, information;
    };

    const auto with = [] (auto change)
    {
        In in;
        change (in);
        return in;
    };

    const Case cases[] {
        { "nothing", In(), {}, {} },
        { "caption", with ([] (In& in) { in.caption = "Caption \xc3\xa4"; }), {}, { juce::String::fromUTF8 ("Caption \xc3\xa4") } },
        { "delta with bypass", with ([] (In& in) { in.outputType = 2; in.bypass = true; }), { "bypassed", "delta" }, {} },
        { "vibe attack", with ([] (In& in) { in.vibeCheck = true; in.vibePhase = -1.0f; }), { "vibe check: attack phase" }, {} },
        { "vibe release", with ([] (In& in) { in.vibeCheck = true; }), { "vibe check: release phase" }, {} },
        { "distribution range edited",
          with ([] (In& in) { in.showContext = true; in.editedParameter = PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE; in.targetLow = -20.0f; in.targetHigh = -10.0f; }),
          {}, { "target [avg: -15.00, rng: 10.00]\n" } },
        { "source edited", with ([] (In& in) { in.showContext = true; in.editedParameter = PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS; in.sourceLow = -30.0f; in.sourceHigh = -20.0f; }),
          {}, { "source [avg: -25.00, rng: 10.00]\n" } },
        { "threshold edited", with ([] (In& in) { in.showContext = true; in.editedParameter = PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS; in.threshold = -18.5f; }),
          {}, { "threshold [-18.50]\n" } },
        { "ratio edited", with ([] (In& in) { in.showContext = true; in.editedParameter = PLUGIN_PARAM_FLOAT_RATIO_COMPRESS; }), {}, {} },
        { "context hidden", with ([] (In& in) { in.editedParameter = PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS; }), {}, {} },
        { "buffer half full", with ([] (In& in) { in.sampleRate = 10000.0; in.bufferNeeded = 10000.0; in.bufferFilled = 5000.0; }),
          {}, { "buffer 50.00% ...\n" } },
        { "buffer nearly full", with ([] (In& in) { in.sampleRate = 10000.0; in.bufferNeeded = 10000.0; in.bufferFilled = 7000.0; }), {}, {} },
        { "nothing needed", with ([] (In& in) { in.sampleRate = 10000.0; }), {}, {} },
        { "buffer in a capture", with ([] (In& in) { in.captureMode = true; in.sampleRate = 10000.0; in.bufferNeeded = 10000.0; in.bufferFilled = 5000.0; }), {}, {} },
    };

    for (const auto& c : cases)
    {
        juce::StringArray modes, information;
        LoudnessVisualizationComponent::addStatusLines (c.in, modes, information);
        EXPECT_EQ (modes, c.modes) << c.name;
        EXPECT_EQ (information, c.information) << c.name;
    }
}

TEST_F (VisualizationFixture, TheVibeCheckLineFollowsTheEnginesSwing)
{
    auto& e = engine();
    e.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    e.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 64.0f);
    e.setBool (PLUGIN_PARAM_BOOL_VIBE_CHECK, true, false);
    e.prepareToPlay (1, 1, true, rate);
    e.setPlaybackState (3);

    // The gain swings down (attack) and back up (release) around the tone; each frame's mode line
    // names the half the gain was in when it was drawn.
    juce::AudioBuffer<float> part (1, 256);
    float previousGain = 0.0f;
    juce::String previousLine;
    std::set<juce::String> seen;
    for (int b = 0; b < 2000 && seen.size() < 2; ++b)
    {
        for (int i = 0; i < part.getNumSamples(); ++i)
            part.setSample (0, i, 0.1f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 500.0 * (b * 256 + i) / rate)));
        e.process (1, 1, part, static_cast<std::int64_t> (b) * 256);

        visualization->drawRasterFX (0, 0);
        visualization->publishFrame();
        const auto lines = visualization->getFrontLines (1);
        ASSERT_EQ (lines.size(), 1);
        const auto gain = e.getLastGainDb();
        if (lines[0] == previousLine)
        {
            if (lines[0] == "vibe check: attack phase")
                EXPECT_LE (gain, previousGain + 1.0e-3f) << "block " << b;
            else
                EXPECT_GE (gain, previousGain - 1.0e-3f) << "block " << b;
        }
        if (b > 0)
            seen.insert (lines[0]);
        previousLine = lines[0];
        previousGain = gain;
    }
    EXPECT_EQ (seen, (std::set<juce::String> { "vibe check: attack phase", "vibe check: release phase" }));
}

TEST (LoudnessVisualizationOpacity, ShownThresholdsAreOpaqueAndAnEditFlashesOnTheEngineClock)
{
    // A notice built long ago accepts marks at once.
    LoudnessNotice notice (0.0, std::chrono::steady_clock::now() - std::chrono::hours (1));
    EXPECT_EQ (LoudnessVisualizationComponent::thresholdOpacity (true, notice, 0.0), 1.0f);
    EXPECT_EQ (LoudnessVisualizationComponent::thresholdOpacity (false, notice, 10.0), 0.0f);

    notice.mark (1, PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS, 1000.0);
    const struct
    {
        double now;
        float opacity;
    } curve[] {
        { 1000.0, 0.0f },   // the edit begins
        { 1050.0, 0.5f },   // halfway up the 100 ms rise
        { 1100.0, 1.0f },
        { 3600.0, 1.0f },   // 2600 ms after the latest update the fade starts
        { 3800.0, 0.5f },
        { 3999.0, 0.0f },
    };
    for (const auto& point : curve)
        EXPECT_NEAR (LoudnessVisualizationComponent::thresholdOpacity (false, notice, point.now), point.opacity, 2.0e-4f)
            << point.now;

    // Past the deadline the notice ends, and another kind never flashes.
    EXPECT_EQ (LoudnessVisualizationComponent::thresholdOpacity (false, notice, 4001.0), 0.0f);
    EXPECT_EQ (notice.getKind(), LoudnessNotice::noKind);
    notice.mark (3, 5, 5000.0);
    EXPECT_EQ (LoudnessVisualizationComponent::thresholdOpacity (false, notice, 5100.0), 0.0f);
}

TEST_F (VisualizationFixture, HoverTextsPublishOnlyWithAFiniteAnchorAndModeLinesStackFromTheRight)
{
    auto& e = engine();
    visualization->setHoverText ("at nowhere", { inf, 10.0f }, {});
    visualization->drawFrame (1024, 576, [] (const LoudnessBarPassRecord&) {});
    visualization->addHoverLine ("line a");
    visualization->addHoverLine ("line a");
    visualization->addHoverLine ("line b");
    visualization->publishFrame();
    EXPECT_EQ (visualization->getFrontLines (3), juce::StringArray ("line a\nline b"));

    visualization->setHoverText ("here", { 300.0f, 200.0f }, { 290.0f, 190.0f, 20.0f, 20.0f });
    visualization->drawFrame (1024, 576, [] (const LoudnessBarPassRecord&) {});
    visualization->addHoverLine ("ignored");
    visualization->publishFrame();
    EXPECT_EQ (visualization->getFrontLines (3), juce::StringArray ("here"));

    visualization->setHoverText ({}, { inf, inf }, {});
    e.setInt (PLUGIN_PARAM_INT_OUTPUT_TYPE, 2, false);
    e.setBool (PLUGIN_PARAM_BOOL_BYPASS, true, false);
    visualization->drawFrame (1024, 576, [] (const LoudnessBarPassRecord&) {});
    visualization->publishFrame();
    EXPECT_TRUE (visualization->getFrontLines (3).isEmpty());
    ASSERT_EQ (visualization->getFrontLines (1), juce::StringArray ("bypassed", "delta"));

    std::vector<juce::Rectangle<float>> boxes;
    for (const auto& line : visualization->placeTextLayer())
        if (line.category == 1)
            boxes.push_back (line.box);
    ASSERT_EQ (boxes.size(), 2u);
    // The second line's anchor lies the first panel's width and 12 pixels further left.
    EXPECT_LT (boxes[1].getRight(), boxes[0].getX());
    EXPECT_NEAR (boxes[0].getCentreX() - boxes[1].getCentreX(), boxes[0].getWidth() + 12.0f, 1.0f);
}

//==================================================================================================
TEST_F (VisualizationFixture, TheHostLaysOutMovesStrangersAndReplacesItsVisualisation)
{
    juce::Component parent;
    VisualizerGui wrapper;
    parent.addAndMakeVisible (wrapper);
    editor->addObserver (&wrapper);
    auto& host = wrapper.getStandard();
    host.createVisualization();
    juce::Component stranger;
    stranger.setComponentID ("LoudnessVisualizationComponent");
    host.addAndMakeVisible (stranger);
    stranger.setBounds (5, 6, 7, 8);

    host.setSize (640, 300);
    EXPECT_EQ (stranger.getBounds(), juce::Rectangle<int> (5 - 10000, 6 - 10000, 7, 8));
    EXPECT_EQ (host.getVisualization()->getBounds(), juce::Rectangle<int> (0, 0, 640, 300));
    host.handleCommandMessage (2);
    EXPECT_EQ (stranger.getBounds(), juce::Rectangle<int> (5 - 10000, 6 - 10000, 7, 8));
    host.removeChildComponent (&stranger);

    const auto renderers = editor->getNumRenderers();
    const auto observers = editor->getNumObservers();
    host.createVisualization();
    EXPECT_EQ (editor->getNumRenderers(), renderers);
    EXPECT_EQ (editor->getNumObservers(), observers);
    EXPECT_EQ (host.getVisualization()->getBounds(), juce::Rectangle<int> (0, 0, 640, 300));
    editor->removeObserver (&wrapper);
}

TEST_F (VisualizationFixture, OnlyTheEditorsNewestVisualisationDrawsAndPublishes)
{
    auto* hosted = visualization;
    EXPECT_EQ (editor->getVisualization(), hosted);

    // A frame through the renderer operations the editor calls: what the text layer would show.
    engine().setInt (PLUGIN_PARAM_INT_OUTPUT_TYPE, 1, false);
    const auto modeLinesOf = [] (LoudnessVisualizationComponent& v)
    {
        v.drawRasterFX (0, 0);
        v.publishFrame();
        return v.getFrontLines (1);
    };
    const juce::StringArray bypassed ("bypassed");
    ASSERT_EQ (modeLinesOf (*hosted), bypassed);
    engine().setInt (PLUGIN_PARAM_INT_OUTPUT_TYPE, 2, false);

    {
        // A second visualisation for the same editor, as the standard page builds one.
        LoudnessVisualizationComponent page (editor.get());
        page.setBounds (0, 0, 1024, 576);
        page.setVisualRect ({ 0.0f, 0.0f }, { 1024.0f, 576.0f });
        EXPECT_EQ (editor->getVisualization(), &page);

        EXPECT_EQ (modeLinesOf (*hosted), bypassed) << "a visualisation the editor does not show drew a frame";
        EXPECT_EQ (modeLinesOf (page), juce::StringArray ("delta"));
    }

    // The current one gone, the editor shows none until a creator builds the next.
    EXPECT_EQ (editor->getVisualization(), nullptr);
    EXPECT_EQ (modeLinesOf (*hosted), bypassed);
    juce::Component parent;
    VisualizerGui wrapper;
    parent.addAndMakeVisible (wrapper);
    editor->addObserver (&wrapper);
    wrapper.getStandard().createVisualization();
    auto* rebuilt = wrapper.getStandard().getVisualization();
    EXPECT_EQ (editor->getVisualization(), rebuilt);
    EXPECT_EQ (modeLinesOf (*rebuilt), juce::StringArray ("delta"));
    editor->removeObserver (&wrapper);
}

TEST (VisualizerGuiHost, AParentMouseEventAfterTheHostIsGoneIsSafe)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));

    juce::Component parent;
    parent.setSize (400, 300);
    juce::Component child;
    parent.addAndMakeVisible (child);
    child.setBounds (parent.getLocalBounds());

    {
        VisualizerGuiStandard host;
        parent.addAndMakeVisible (host);
        host.setBounds (0, 0, 10, 10);
        editor->addObserver (&host);
        host.createVisualization();
        ASSERT_NE (host.getVisualization(), nullptr);
        editor->removeObserver (&host);
    }

    // Real moves over the child, through the window: they reach every mouse listener the parent
    // still has for its nested children, the gone host's entry first, were it still there.
    struct Counter : juce::MouseListener
    {
        int moves = 0;
        void mouseMove (const juce::MouseEvent&) override { ++moves; }
        void mouseEnter (const juce::MouseEvent&) override { ++moves; }
    } counter;
    parent.addMouseListener (&counter, true);
    parent.addToDesktop (0);
    parent.setVisible (true);
    auto* peer = parent.getPeer();
    ASSERT_NE (peer, nullptr);
    for (int i = 0; i < 5; ++i)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 50.0f + 10.0f * static_cast<float> (i), 60.0f },
                                {}, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    EXPECT_GT (counter.moves, 0);
    parent.removeMouseListener (&counter);
}

// The limiter sees a 0 dB true peak ahead of a block the loudness stage leaves at 0 dB and cuts it
// to its ceiling of -1 dB at once: 1.01 dB of its own reduction, a total gain change of -1.01 dB,
// and a smoothed half change still at 0. The meter shows the total change on the strip and the
// limiter's reduction as the orange segment.
TEST_F (VisualizationFixture, TheMeterShowsTheTotalGainChangeAndTheLimitersOwnReduction)
{
    auto& e = engine();
    e.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, false);
    e.prepareToPlay (2, 2, false, 48000.0);
    e.prepareGainStage (e.getDefaultStream(), 2);
    auto settings = e.gainStageSettings();
    settings.attackSamples = settings.releaseSamples = settings.ditherStrength = 0.0f;
    settings.limiterMode = LoudnessGainStage::limiterTruePeak;
    settings.limiterThreshold = -6.0f;
    settings.limiterCeiling = -1.0f;
    settings.limiterLookaheadSamples = static_cast<float> (settings.blockSize);
    const auto blockSize = settings.blockSize;
    ASSERT_GE (blockSize, 32);

    auto& stream = e.getDefaultStream();
    auto& rows = stream.blockState;
    for (auto& state : stream.channelRecords)
        state.notReady = false;
    rows.resetPending = false;
    for (int c = 0; c < stream.getChannels(); ++c)
        stream.ringTimeline.blockAt (rows.ringPosition, settings.loudnessType, c).values[0] = -20.0f;
    {
        const std::lock_guard<std::shared_mutex> timelineLock (e.getTimelineMutex());
        auto& timeline = e.getTimeline();
        ASSERT_TRUE (timeline.initialize (2, 4));
        for (int b = 0; b < 4; ++b)
        {
            const float peak = b == 1 ? 0.0f : -20.0f;
            for (int c = 0; c < 2; ++c)
                timeline.entryAt (b, LOUDNESS_TYPE_TRUE_PEAK, c).values[0] = peak;
            timeline.entryAt (b, LOUDNESS_TYPE_TRUE_PEAK_LINKED, 0).values[0] = peak;
        }
    }

    const std::vector<float> dry (static_cast<std::size_t> (blockSize), 0.5f);
    for (int c = 0; c < stream.getChannels(); ++c)
        rows.sourceRows.processRow (c, dry.data(), 0, blockSize, 1.0f);
    {
        const std::lock_guard<std::shared_mutex> timelineLock (e.getTimelineMutex());
        const std::lock_guard<LoudnessHistogramMutex> historyLock (e.getHistogramMutex());
        e.runGainStage (stream, settings, e.blockTargetSettings(), 0, { &e.getTimeline(), 0, false }, false, false, true,
                        rows.sourceRows, rows.outputRows, nullptr);
    }

    static_cast<juce::Timer&> (*visualization).timerCallback();
    const auto& shown = visualization->getMeter().getShownValues();
    ASSERT_NEAR (e.getPublishedMaximum(), 1.01f, 1.0e-5f);
    ASSERT_FLOAT_EQ (e.getLastGainDb(), -1.01f);
    ASSERT_EQ (e.getBreathLevel(), 0.0f);
    EXPECT_FLOAT_EQ (shown[3], e.getLastGainDb()) << "the strip's total gain change";
    EXPECT_FLOAT_EQ (shown[4], e.getPublishedMaximum()) << "the orange segment: the limiter's reduction";
    EXPECT_FLOAT_EQ (shown[2], -1.0f) << "the ceiling";
}

// The transfer strip plots the engine's mapping with the output gain on top: every column rises
// by the same share of the range for each dB of output gain.
TEST_F (VisualizationFixture, TheTransferStripRisesByTheOutputGain)
{
    feed (1);
    engine().setBool (PLUGIN_PARAM_BOOL_SHOW_TRANSFER, true, false);
    constexpr int width = 1024;

    const auto stripAt = [&] (float outputGain)
    {
        engine().setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, outputGain);
        std::vector<float> bars;
        editor->resetBarPassCounter();
        visualization->drawFrame (width, 576, [&] (const LoudnessBarPassRecord& record)
                                  {
                                      editor->takeBarPassRow (record);
                                      if (record.paneRect.getWidth() == LoudnessLaneLayout::transferStripWidth
                                          && record.attributes != nullptr)
                                          for (size_t a = 1; a < record.attributes->size(); a += 4)
                                              bars.push_back ((*record.attributes)[a]);
                                  });
        return bars;
    };

    const auto level = stripAt (0.0f);
    const auto raised = stripAt (3.0f);
    const auto twice = stripAt (6.0f);
    ASSERT_FALSE (level.empty()) << "the strip is drawn";
    ASSERT_EQ (raised.size(), level.size());
    ASSERT_EQ (twice.size(), level.size());
    const auto last = level.size() - 1;
    ASSERT_NE (level[last], LoudnessTransferColumns::noBar) << "the loudest input has an output";
    const auto step = raised[last] - level[last];
    EXPECT_GT (step, 0.0f);
    for (size_t j = 0; j < level.size(); ++j)
    {
        if (level[j] == LoudnessTransferColumns::noBar)
        {
            EXPECT_EQ (raised[j], LoudnessTransferColumns::noBar) << "column " << j;
            continue;
        }
        EXPECT_NEAR (raised[j] - level[j], step, 1.0e-4f) << "column " << j;
        EXPECT_NEAR (twice[j] - level[j], 2.0f * step, 1.0e-4f) << "column " << j;
    }
}

//==================================================================================================
// The 2D layer as the editor paints it, into a software image of the editor's size: on a cleared
// image only what the layer draws shows (axes, hover, texts).
namespace
{
struct LayerFixture : VisualizationFixture
{
    void SetUp() override
    {
        VisualizationFixture::SetUp();
        // A visual area inside the component, as the Optimization page lays it out.
        visualization->setVisualRect ({ 14.0f, 126.0f }, { 976.0f, 409.0f });
    }

    juce::Image layer()
    {
        frame();
        visualization->publishFrame();
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        visualization->paintLayer (g);
        return image;
    }

    // The visualisation's area in the editor's (the image's) pixels.
    juce::Rectangle<int> area() const
    {
        return visualization->getVisualRect().toNearestInt() + editor->getLocalPoint (visualization, juce::Point<int>());
    }

    int labelColumnWidth() const
    {
        return static_cast<int> (std::ceil (visualization->getAxisLayout().getMetrics().axisColumnWidth));
    }

    void setAxes (bool labels, bool lines)
    {
        engine().setBool (PLUGIN_PARAM_BOOL_SHOW_AXIS, labels, false);
        engine().setBool (PLUGIN_PARAM_BOOL_SHOW_AXIS_LINES, lines, false);
    }
};

int countPixels (const juce::Image& image, juce::Rectangle<int> r, const std::function<bool (juce::Colour)>& match)
{
    int n = 0;
    r = r.getIntersection (image.getBounds());
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            n += match (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

bool drawn (juce::Colour c) { return c.getAlpha() > 0; }

bool near (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getAlpha() - b.getAlpha()) <= 3 && std::abs (a.getRed() - b.getRed()) <= 3
           && std::abs (a.getGreen() - b.getGreen()) <= 3 && std::abs (a.getBlue() - b.getBlue()) <= 3;
}

// Rows of a region that hold any drawn pixel.
int drawnRows (const juce::Image& image, juce::Rectangle<int> r)
{
    int rows = 0;
    for (int y = r.getY(); y < r.getBottom(); ++y)
        rows += countPixels (image, { r.getX(), y, r.getWidth(), 1 }, drawn) > r.getWidth() / 2 ? 1 : 0;
    return rows;
}

int verticalRecords (const LoudnessAxisLayout& axes, int lane)
{
    return static_cast<int> (std::count_if (axes.getRecords().begin(), axes.getRecords().end(), [lane] (const LoudnessAxisRecord& r)
                                            { return ! r.horizontal && (lane < 0 || r.lane == lane); }));
}
} // namespace

// The label column at the right edge is the role-1 strip with the level texts in it; the grid
// lines run across the plot left of it. Each option draws its own part only.
TEST_F (LayerFixture, AxisLinesAndAxisLabelsEachDrawOnlyTheirOwnPart)
{
    feed (1);
    engine().setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);
    engine().setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, false, false);
    const auto strip = engine().getLookAndFeelManager().colourFor (1);
    const auto text = engine().getLookAndFeelManager().colourFor (3);

    struct Case
    {
        bool labels, lines;
    };
    for (const auto c : { Case { true, true }, Case { true, false }, Case { false, true }, Case { false, false } })
    {
        SCOPED_TRACE (testing::Message() << "labels " << c.labels << ", lines " << c.lines);
        setAxes (c.labels, c.lines);
        const auto image = layer();
        const auto a = area();
        const int column = labelColumnWidth();
        ASSERT_GT (column, 10);
        const juce::Rectangle<int> labels (a.getRight() - column, a.getY(), column, a.getHeight());
        const juce::Rectangle<int> plot (a.getX(), a.getY(), a.getWidth() - column - 2, a.getHeight());

        const auto stripPixels = countPixels (image, labels, [&] (juce::Colour p) { return near (p, strip); });
        const auto textPixels = countPixels (image, labels, [&] (juce::Colour p)
                                             { return p.getAlpha() > 128 && std::abs (p.getBrightness() - strip.getBrightness()) > 0.25f
                                                      && std::abs (p.getBrightness() - text.getBrightness()) < 0.35f; });
        if (c.labels)
        {
            EXPECT_GT (stripPixels, labels.getWidth() * labels.getHeight() * 9 / 10) << "the label strip, over the whole visual height";
            EXPECT_GT (textPixels, 40) << "the level texts";
        }
        else
        {
            EXPECT_LT (stripPixels, labels.getHeight()) << "no label strip";
            EXPECT_EQ (textPixels, 0) << "no level texts";
        }

        // Grid lines: full-width rows of faint pixels (alpha 0.18 at most) across the plot.
        const auto rows = drawnRows (image, plot);
        if (c.lines)
            EXPECT_GE (rows, 9) << "three rows per grid line, three lines at least";
        else
            EXPECT_EQ (rows, 0);
        if (! c.labels && ! c.lines)
            EXPECT_EQ (countPixels (image, image.getBounds(), drawn), 0) << "nothing at all";
    }
}

// Without per-panel ranges the whole raster area shares one level column (the shared lane's); with
// them each lane has its own at its right edge, in the lane's own range.
TEST_F (LayerFixture, PerPanelRangesGiveEachLaneItsOwnLabelColumn)
{
    feed (1);
    auto& e = engine();
    e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    e.setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, false, false);
    e.setInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE, 2, false);
    e.setInt (PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE, 2, false);
    e.setInt (PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE, 0, false);
    setAxes (true, false);
    const auto strip = e.getLookAndFeelManager().colourFor (1);
    const auto stripAt = [&] (const juce::Image& image, juce::Rectangle<int> r)
    { return countPixels (image, r, [&] (juce::Colour p) { return near (p, strip); }); };

    e.setBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL, false, false);
    const auto shared = layer();
    const auto& axes = visualization->getAxisLayout();
    EXPECT_EQ (verticalRecords (axes, -1), 1);
    EXPECT_EQ (verticalRecords (axes, 1), 1);

    e.setBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL, true, false);
    const auto perPanel = layer();
    EXPECT_EQ (verticalRecords (axes, -1), 2);
    EXPECT_EQ (verticalRecords (axes, 0), 1);
    EXPECT_EQ (verticalRecords (axes, 2), 1);
    EXPECT_EQ (verticalRecords (axes, 1), 0);

    // The source lane's column ends where the target lane begins, about halfway across.
    const auto a = area();
    const int column = labelColumnWidth();
    juce::Rectangle<float> sourceColumn;
    for (const auto& r : axes.getRecords())
        if (! r.horizontal && r.lane == 0)
            sourceColumn = r.stripRect;
    ASSERT_FALSE (sourceColumn.isEmpty());
    const auto middle = sourceColumn.toNearestInt() + editor->getLocalPoint (visualization, juce::Point<int>());
    EXPECT_LT (middle.getRight(), a.getRight() - column);
    EXPECT_GT (stripAt (perPanel, middle.reduced (1)), middle.getWidth() * middle.getHeight() / 2);
    EXPECT_EQ (stripAt (shared, middle.reduced (1)), 0) << "one shared column only";
    EXPECT_GT (stripAt (shared, { a.getRight() - column + 1, a.getY(), column - 2, a.getHeight() }), column * a.getHeight() / 2);
}

// The text panels of the layer: rounded boxes in the role-1 colour at 95 % of its alpha, inside
// the text area clear of the label column on the right.
TEST_F (LayerFixture, StatusPanelsAreRoleOneBoxesClearOfTheLabelColumn)
{
    feed (1);
    auto& e = engine();
    e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);
    e.setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, false, false);
    e.setBool (PLUGIN_PARAM_BOOL_BYPASS, true, false);
    setAxes (true, false);
    const auto image = layer();

    const auto placed = visualization->placeTextLayer();
    ASSERT_EQ (placed.size(), 1u);
    const auto box = placed[0].box.toNearestInt() + editor->getLocalPoint (visualization, juce::Point<int>());
    EXPECT_LE (box.getRight(), area().getRight() - labelColumnWidth() - 8);

    const auto fill = e.getLookAndFeelManager().colourFor (1);
    const auto inside = image.getPixelAt (box.getX() + 3, box.getCentreY());
    EXPECT_NEAR (inside.getFloatAlpha(), fill.getFloatAlpha() * 0.95f, 0.01f);
    EXPECT_NEAR (inside.getRed(), fill.getRed(), 2);
    EXPECT_EQ (image.getPixelAt (box.getX(), box.getY()).getAlpha(), 0) << "a rounded corner";
}

// The held peak of a history row: a band one pixel thick, in the lane's muted colour, centred on
// the row's running maximum in the lane's range; none without the option.
TEST_F (VisualizationFixture, TheHistoryPeakLineSitsAtTheRowsRunningMaximum)
{
    feed (1);
    auto& e = engine();
    e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);

    const auto peakLines = [&] (std::vector<RecordedPass>& passes)
    {
        std::vector<std::pair<RecordedPass, RecordedPass>> found;
        for (size_t i = 0; i + 1 < passes.size(); ++i)
            if (passes[i].record.trace && ! passes[i + 1].record.trace && passes[i + 1].record.noShaderParam2
                && passes[i + 1].record.quadRect == passes[i].record.quadRect)
                found.push_back ({ passes[i], passes[i + 1] });
        return found;
    };

    e.setBool (PLUGIN_PARAM_BOOL_SHOW_HISTORY_PEAK, false, false);
    auto without = frame();
    ASSERT_GT (std::count_if (without.begin(), without.end(), [] (const RecordedPass& p) { return p.record.trace; }), 0);
    EXPECT_TRUE (peakLines (without).empty());

    e.setBool (PLUGIN_PARAM_BOOL_SHOW_HISTORY_PEAK, true, false);
    auto with = frame();
    expectSoundPasses (with, *editor);
    const auto lines = peakLines (with);
    ASSERT_FALSE (lines.empty());

    const auto* ring = e.getHistory().recordRing (0, static_cast<MeasurementType> (LOUDNESS_TYPE_MOMENTARY), 0, false);
    ASSERT_NE (ring, nullptr);
    ASSERT_TRUE (std::isfinite (ring->maximum));
    const auto range = visualization->laneLevelRange (true, 1);
    const auto expected = range.fraction (ring->maximum);
    ASSERT_TRUE (std::isfinite (expected));

    for (const auto& [bars, line] : lines)
    {
        const auto& a = *line.record.attributes;
        ASSERT_EQ (line.record.columnCount, bars.record.columnCount);
        ASSERT_GE (a.size(), 4u);
        EXPECT_EQ (line.record.shift, bars.record.shift);
        const auto across = bars.record.kind == 1 ? bars.record.paneRect.getWidth() : bars.record.paneRect.getHeight();
        EXPECT_NEAR (a[1] - a[2], 1.0f / across, 1.0e-5f) << "one pixel thick";
        if (bars.record.colour == e.getLookAndFeelManager().colourFor (0))
        {
            EXPECT_NEAR (0.5f * (a[1] + a[2]), expected, 1.0e-5f) << "at the source row's running maximum";
            EXPECT_EQ (line.record.colour, LoudnessHistoryColumns::barColour (bars.record.colour, true));
        }
    }
}

// The hover texts name channels by the engine's layout, the transfer strip names its mapping, a
// history bar its level, and in milk mode no hover text is queued over any of them.
TEST_F (VisualizationFixture, HoverTextsNameChannelsByTheLayoutAndTheTransferStripItsMapping)
{
    feed (2);
    auto& e = engine();
    e.setChannelSet (juce::AudioChannelSet::stereo());
    e.setBool (PLUGIN_PARAM_BOOL_SHOW_TRANSFER, true, false);

    const auto toComponent = [&] (juce::Point<float> render)
    {
        const auto w = static_cast<float> (visualization->getWidth());
        const auto h = static_cast<float> (visualization->getHeight());
        return juce::Point<float> (render.x * w / 1024.0f, (576.0f - render.y) * h / 576.0f);
    };

    // Scan a pane from its low edge upwards for a bar, next to either side edge (where the bars
    // grow from) and through its middle; the hover lines found.
    const auto scan = [&] (juce::Rectangle<float> pane)
    {
        juce::StringArray lines;
        for (float y = pane.getY() + 2.0f; y < pane.getBottom() && lines.isEmpty(); y += 4.0f)
            for (const auto x : { pane.getRight() - 3.0f, pane.getX() + 3.0f, pane.getCentreX() })
            {
                if (! lines.isEmpty())
                    break;
                visualization->setPointerPosition (toComponent ({ x, y }));
                frame();
                visualization->publishFrame();
                lines = visualization->getFrontLines (3);
            }
        return lines;
    };

    const auto passes = frame();
    const auto source = e.getLookAndFeelManager().colourFor (0);
    std::vector<juce::Rectangle<float>> panes;
    juce::Rectangle<float> strip;
    for (const auto& pass : passes)
    {
        if (pass.record.colour == source)
            panes.push_back (pass.record.paneRect);
        if (pass.record.paneRect.getWidth() == LoudnessLaneLayout::transferStripWidth)
            strip = pass.record.paneRect;
    }
    ASSERT_EQ (panes.size(), 2u);
    ASSERT_FALSE (strip.isEmpty()) << "the transfer strip is drawn";

    const auto left = scan (panes[0]);
    ASSERT_EQ (left.size(), 1);
    EXPECT_TRUE (left[0].startsWith ("L source: [")) << left[0];
    const auto right = scan (panes[1]);
    ASSERT_EQ (right.size(), 1);
    EXPECT_TRUE (right[0].startsWith ("R source: [")) << right[0];

    const auto transfer = scan (strip);
    ASSERT_EQ (transfer.size(), 1);
    EXPECT_TRUE (transfer[0].startsWith ("transfer function: ")) << transfer[0];
    EXPECT_TRUE (transfer[0].contains (" LUFS => ")) << transfer[0];

    // The same pointer in milk mode: no text; nor anywhere over the histograms.
    e.setBool (PLUGIN_PARAM_BOOL_MILK_MODE, true, false);
    frame();
    visualization->publishFrame();
    EXPECT_TRUE (visualization->getFrontLines (3).isEmpty());
    for (const auto& pane : panes)
        EXPECT_TRUE (scan (pane).isEmpty()) << "milk mode over a histogram";

    // Optimised, the history panes join: a bar of theirs names its level, except in milk mode.
    // Between pushes the history slides on with the clock, and the scans above can outlast its
    // length on a loaded machine: the panes are filled anew just before.
    e.setBool (PLUGIN_PARAM_BOOL_MILK_MODE, false, false);
    feed (2);
    e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    juce::Rectangle<float> history;
    for (const auto& pass : frame())
        if (pass.record.trace && pass.record.colour == source)
            history = pass.record.paneRect;
    ASSERT_FALSE (history.isEmpty()) << "a history pane of the source is drawn";
    const auto level = scan (history);
    ASSERT_EQ (level.size(), 1);
    EXPECT_TRUE (level[0].contains ("source: ") && level[0].endsWith (" LUFS")) << level[0];

    e.setBool (PLUGIN_PARAM_BOOL_MILK_MODE, true, false);
    EXPECT_TRUE (scan (history).isEmpty()) << "milk mode over the history";
}
