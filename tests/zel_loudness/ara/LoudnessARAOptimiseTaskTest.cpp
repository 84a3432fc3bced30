// The optimise task on an ARA source that has loaded only its samples: an engine that analysed
// nothing has no channels and no levels to rank, so "optimising" it would report success and then
// play silence. The task is refused until the source is analysed; after the analysis the
// optimised engine plays its input.
#include "AraTaskHost.h"

#include "engine/Loudness.h"

#include <gtest/gtest.h>

namespace
{
float optimisedOutputPeak (Loudness& engine)
{
    juce::AudioBuffer<float> block (2, 1024);
    float peak = 0.0f;
    for (std::int64_t position = 0; position < 8 * 1024; position += 1024)
    {
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (block.getWritePointer (channel), 0.25f, 1024);
        engine.process (2, 2, block, position);
        peak = std::max (peak, block.getMagnitude (0, 1024));
    }
    return peak;
}
} // namespace

TEST (LoudnessARAOptimiseTask, ASourceHoldingOnlyItsSamplesIsOptimisedOnlyAfterItsAnalysis)
{
    AraTaskHost h;
    ASSERT_TRUE (h.prepare (*h.source));
    auto& engine = h.source->getLoudness();
    ASSERT_EQ (h.source->getAudioFile().getState(), AUDIO_FILE_STATE_LOADED);
    ASSERT_EQ (engine.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_IDLE)
        << "a source nobody analysed keeps only its samples";

    EXPECT_FALSE (h.processor.dispatchARATargetTask (h.source, ARA_TARGET_TASK_OPTIMIZE));
    EXPECT_FALSE (h.processor.beginARATargetTask (h.source, ARA_TARGET_TASK_OPTIMIZE));
    EXPECT_FALSE (engine.isOptimized()) << "nothing was ranked, so nothing counts as optimised";

    ASSERT_TRUE (h.processor.dispatchARATargetTask (h.source, ARA_TARGET_TASK_ANALYZE));
    ASSERT_TRUE (h.processor.dispatchARATargetTask (h.source, ARA_TARGET_TASK_OPTIMIZE));
    ASSERT_TRUE (engine.isOptimized());
    // The steady input lies far above the ramp's levels, so the gain takes it well down; an engine
    // without channels would give exact zeros.
    EXPECT_GT (optimisedOutputPeak (engine), 1.0e-4f) << "the optimised source plays its input";
}
