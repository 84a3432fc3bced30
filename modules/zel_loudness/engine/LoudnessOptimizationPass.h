#pragma once

// The engine's optimisation pass around a change of the audio it measured (a file opened or
// closed): a running optimisation is waited for, so that no job ranks blocks that are going
// away, and an optimised engine is ranked again with the current settings, so that its gains
// never lag behind them. Idle, loading, analysing and analysed engines are left as they are.

class Loudness;

class LoudnessOptimizationPass
{
public:
    // Answers whether a pass ran to its end.
    static bool run (Loudness& engine);
};
