// The companion trace of the history: with a sidechain fed louder than the programme, the
// visualisation draws the sidechain's history over the source's, and the pointer over one of its
// columns, moved there through the component's own mouse handler, names it "sidechain".

#include "gui/editor/LoudnessGui.h"
#include "gui/visualization/LoudnessHistoryColumns.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"

#include "engine/Loudness.h"
#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include "AsStandaloneProgram.h"
#include "MouseEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 16000.0;

juce::AudioBuffer<float> tone (float amplitude, int block)
{
    juce::AudioBuffer<float> buffer (1, 256);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 500.0
                                                                          * (block * 256 + i) / rate)));
    return buffer;
}

// The level a hover line ends with, after its label and before its unit.
float levelOf (const juce::String& line) { return line.fromLastOccurrenceOf (": ", false, false).getFloatValue(); }
} // namespace

TEST (LoudnessHistoryCompanion, TheSidechainsTraceIsHoveredAsTheSidechainAtItsOwnLevel)
{
    const AsStandaloneProgram program;
    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
    ASSERT_NE (editor->getGui(), nullptr);
    auto* visualization = editor->getGui()->getStandard().getVisualization();
    ASSERT_NE (visualization, nullptr);
    editor->configureBucketRows (1024, 576, 1 << 27);

    // The programme at about -37 LUFS, the sidechain 20 dB louder.
    auto& e = *processor.getLoudness();
    e.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    e.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 64.0f);
    e.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, false);
    e.setBool (PLUGIN_PARAM_BOOL_SIDECHAIN, true, false);
    e.setBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION, true, false);
    e.prepareToPlay (1, 1, true, rate);
    e.setPlaybackState (3);
    for (int b = 0; b < 300; ++b)
    {
        auto programme = tone (0.02f, b);
        const auto sidechain = tone (0.2f, b);
        e.process (1, 1, programme, sidechain, programme, static_cast<std::int64_t> (b) * 256);
    }
    {
        const std::lock_guard<LoudnessHistogramMutex> lock (e.getHistogramMutex());
        e.getHistory().flushAll (e.elapsedTime() + 1.0e12);
    }
    // Optimised, the history panes join the histograms.
    e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);

    std::vector<LoudnessBarPassRecord> passes;
    const auto frame = [&]
    {
        passes.clear();
        editor->resetBarPassCounter();
        visualization->drawFrame (1024, 576, [&] (const LoudnessBarPassRecord& record)
                                  {
                                      editor->takeBarPassRow (record);
                                      passes.push_back (record);
                                  });
        visualization->publishFrame();
    };

    frame();
    // The source lane's companion: the sidechain trace drawn over the source's history.
    const auto source = e.getLookAndFeelManager().colourFor (0);
    juce::Rectangle<float> companion;
    for (const auto& pass : passes)
        if (companion.isEmpty() && pass.noShaderParam2 && ! pass.trace
            && pass.colour == LoudnessHistoryColumns::barColour (source, true))
            companion = pass.paneRect;
    ASSERT_FALSE (companion.isEmpty()) << "the companion trace is drawn";

    // A little above the pane's low edge, every column is under both traces: the pointer there
    // names the source and the sidechain, each at its own level.
    const auto w = static_cast<float> (visualization->getWidth());
    const auto h = static_cast<float> (visualization->getHeight());
    const juce::Point<float> at (companion.getCentreX() * w / 1024.0f, (576.0f - (companion.getY() + 2.0f)) * h / 576.0f);
    visualization->mouseMove (mouseEventAt (*visualization, at, {}));
    frame();
    const auto shown = visualization->getFrontLines (3);
    ASSERT_EQ (shown.size(), 1);
    juce::StringArray lines;
    lines.addLines (shown[0]);
    ASSERT_EQ (lines.size(), 2) << shown[0];

    const auto sidechainAt = lines[0].startsWith ("sidechain: ") ? 0 : 1;
    const auto& sidechain = lines[sidechainAt];
    const auto& programme = lines[1 - sidechainAt];
    EXPECT_TRUE (sidechain.startsWith ("sidechain: ") && sidechain.endsWith (" LUFS")) << sidechain;
    EXPECT_TRUE (programme.startsWith ("source: ") && programme.endsWith (" LUFS")) << programme;
    EXPECT_NEAR (levelOf (sidechain) - levelOf (programme), 20.0f, 0.5f) << shown[0];
}
