#pragma once

// The visualisation tests' fixture: the editor of a fresh processor with its visualisation, an
// engine fed with a tone per channel, and a frame's bar passes recorded through the editor's own
// row bookkeeping, each with whether the engine's mutexes were free while it ran.

#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "gui/editor/LoudnessGui.h"

#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include "AsStandaloneProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

// A named namespace: both files register tests of this fixture, which gtest takes for one class
// only if both see the same one.
namespace visualization_test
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
} // namespace visualization_test

using namespace visualization_test;
