#include "engine/GainGateState.h"

#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

constexpr float threshold = -40.0f;
constexpr float below = -50.0f;
constexpr float above = -30.0f;

// The attack and release times the parameters give before the gate has its say.
constexpr float attackTime = 100.0f;
constexpr float releaseTime = 1000.0f;

struct GateBlock
{
    float level;
    float falling, rising; // the attack and release times after the gate
    float counter;
    bool open;
};

struct GateScenario
{
    const char* name;
    int mode;                 // both sides
    float releaseHoldMs;      // the attack side's hold is half of it
    std::vector<GateBlock> blocks;
};

// At 48 kHz with blocks of 480 samples: gate release 480 samples (the hold 960 with a release
// hold of 20 ms), gate attack 240 samples (hold 480).
// clang-format off
const GateScenario gateScenarios[] = {
    { "switch: the gate time takes over once the hold is over, and stays for one hold", 1, 20.0f, {
        { below, attackTime, releaseTime, 480.0f,  false },
        { below, attackTime, 240.0f,      960.0f,  false },
        { below, 480.0f,     240.0f,      1440.0f, false },
        { above, 480.0f,     240.0f,      480.0f,  true },
        { above, 480.0f,     releaseTime, 960.0f,  true },
        { above, attackTime, releaseTime, 1440.0f, true },
        { below, attackTime, releaseTime, 480.0f,  false } } },
    { "soft: the times cross-fade over the hold", 2, 20.0f, {
        { below, attackTime, releaseTime, 480.0f, false },
        { below, 290.0f,     240.0f,      960.0f, false },
        { above, 480.0f,     240.0f,      480.0f, true },
        // Crossing back halfway through the hold continues from the mirrored point.
        { below, 290.0f,     240.0f,      960.0f, false } } },
    { "soft without a hold: the gate time applies fully while closed, not at all while open", 2, 0.0f, {
        { below, 480.0f,     240.0f,      480.0f, false },
        { above, attackTime, releaseTime, 480.0f, true },
        { below, 480.0f,     240.0f,      480.0f, false } } },
    { "sync: the times stay, the gate and its hold still run", 0, 20.0f, {
        { below, attackTime, releaseTime, 480.0f, false },
        { above, attackTime, releaseTime, 960.0f, true },
        { below, attackTime, releaseTime, 480.0f, false } } },
    { "a level at the threshold opens, NaN keeps the gate, minus infinity closes", 1, 0.0f, {
        { threshold,  attackTime, releaseTime, 480.0f, true },
        { notANumber, attackTime, releaseTime, 960.0f, true },
        { -infinity,  480.0f,     240.0f,      480.0f, false } } },
};
// clang-format on

class GainGateStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        params.setSampleRate (48000.0f);
        params.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
        params.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 480.0f);
        params.setFloat (PLUGIN_PARAM_FLOAT_GATE_RELEASE_MS, false, 10.0f);
        params.setFloat (PLUGIN_PARAM_FLOAT_GATE_ATTACK_MS, false, 5.0f);
        setHolds (20.0f);
    }

    void setHolds (float releaseHoldMs)
    {
        params.setFloat (PLUGIN_PARAM_FLOAT_GATE_RELEASE_HOLD_MS, false, releaseHoldMs);
        params.setFloat (PLUGIN_PARAM_FLOAT_GATE_ATTACK_HOLD_MS, false, releaseHoldMs / 2.0f);
    }

    void setModes (int mode)
    {
        params.setInt (PLUGIN_PARAM_INT_GATE_RELEASE_MODE, mode, false);
        params.setInt (PLUGIN_PARAM_INT_GATE_ATTACK_MODE, mode, false);
    }

    PluginParams params;
};
} // namespace

TEST_F (GainGateStateTest, Scenarios)
{
    for (const auto& scenario : gateScenarios)
    {
        SCOPED_TRACE (scenario.name);
        setModes (scenario.mode);
        setHolds (scenario.releaseHoldMs);
        GainGateState gate;

        for (std::size_t b = 0; b < scenario.blocks.size(); ++b)
        {
            SCOPED_TRACE ("block " + std::to_string (b));
            const auto& block = scenario.blocks[b];
            auto falling = attackTime;
            auto rising = releaseTime;

            gate.applyReleaseTime (params, falling, block.level, threshold);
            const auto counter = gate.applyAttackTime (params, rising, block.level, threshold);

            EXPECT_FLOAT_EQ (falling, block.falling);
            EXPECT_FLOAT_EQ (rising, block.rising);
            EXPECT_FLOAT_EQ (counter, block.counter);
            EXPECT_EQ (gate.getCounter(), counter);
            EXPECT_EQ (gate.isOpen(), block.open);
        }
    }
}

TEST_F (GainGateStateTest, NewGateIsClosed)
{
    const GainGateState gate;
    EXPECT_FALSE (gate.isOpen());
    EXPECT_EQ (gate.getCounter(), 0.0f);
}

TEST_F (GainGateStateTest, AdvanceIsOptionalOnEitherSide)
{
    setModes (1);
    GainGateState gate;
    auto time = releaseTime;

    EXPECT_EQ (gate.applyTime (params, time, true, false, below, threshold), 0.0f);
    EXPECT_EQ (gate.applyTime (params, time, false, true, below, threshold), 480.0f);
    EXPECT_EQ (time, releaseTime);

    // The release side's gate time and hold apply to a release-side call with advance.
    EXPECT_EQ (gate.applyTime (params, time, false, true, below, threshold), 960.0f);
    gate.applyTime (params, time, false, false, below, threshold);
    EXPECT_EQ (time, 480.0f);
}

TEST_F (GainGateStateTest, GateTimesRoundUpToWholeSamples)
{
    params.setSampleRate (44100.0f);
    params.setFloat (PLUGIN_PARAM_FLOAT_GATE_RELEASE_MS, false, 0.1f); // 4.41 samples
    setHolds (0.0f);
    setModes (1);
    GainGateState gate;
    auto time = attackTime;

    gate.applyReleaseTime (params, time, below, threshold);

    EXPECT_EQ (time, 5.0f);
}
