#pragma once

// One engine taking over another's settings and analysis: an ARA target's engine seeded from the
// engine its processor showed before, or another instance's editor publishing its settings.

class Loudness;

class LoudnessEngineSource
{
public:
    // destination takes source's parameters (announced with parametersOnly as their internal
    // flag) and its reference name and path; without parametersOnly also its channel layout,
    // results, reference and, silently, its playback and optimisation state, and destination's
    // listeners hear analysisChanged. A null source clears the name and path.
    static void apply (Loudness& destination, const Loudness* source, bool parametersOnly);
};
