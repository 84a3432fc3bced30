#pragma once

// What the bodies of "ARA Persistence" share beyond the fixture: their check, the step a body
// leaves behind it on every way out, and the readings their texts report.

#include "LoudnessARATest/ARATestExpect.h"
#include "LoudnessARATest/LoudnessARATest.h"

#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include <functional>
#include <utility>

// Runs its step when the body leaves the scope, also when a check ended it. The step must not
// throw; a bounded message-thread step that runs out is swallowed rather than thrown over the
// check that is unwinding.
class ARATestCleanup
{
public:
    explicit ARATestCleanup (std::function<void()> cleanupStep) : step (std::move (cleanupStep)) {}
    ~ARATestCleanup()
    {
        if (! step)
            return;
        try
        {
            step();
        }
        catch (...)
        {
        }
    }

    ARATestCleanup (const ARATestCleanup&) = delete;
    ARATestCleanup& operator= (const ARATestCleanup&) = delete;

private:
    std::function<void()> step;
};

// The engine's output gain, the level every body moves.
inline float araOutputLevel (Loudness& engine)
{
    return engine.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2);
}
