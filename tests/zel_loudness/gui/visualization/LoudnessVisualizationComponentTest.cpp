// The visualisation's frame on a fed engine, with a fake editor that records its bar passes
// through the editor's own row bookkeeping: what each pane draws, in which row, and that the
// engine's mutexes are free whenever a pass uploads or draws; its meter, transfer strip and
// history peak line, its threshold opacity and the hosts that hold it.

#include "VisualizationTestFixture.h"

#include "gui/visualization/LoudnessLaneLayout.h"
#include "gui/visualization/VisualizerGui.h"

#include "engine/LoudnessNotice.h"
#include "gui/PluginLookAndFeelManager.h"

#include <set>

namespace
{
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
