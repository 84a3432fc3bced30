#pragma once

// How a setting moves from its current value to a new target, one call per processed block, and
// the single-value glide itself. Modes 0 and 1 glide proportionally (each call covers
// stepsPerCall / steps of the remaining distance, an exponential approach); modes 2 and 3 keep
// the per-step increment from shrinking while the value moves in one direction (a constant-rate
// glide). Modes 0 and 2 also quantise gains and levels to a dithered grid before gliding.
struct GlideSettings
{
    int stepsPerCall = 0; // steps the value advances per call
    int fallSteps = 0; // steps for a full fall
    int riseSteps = 0; // steps for a full rise
    int glideMode = 0; // 0 to 3
};

// One call's move from current towards target. increment holds the last per-step increment and
// is updated; a distance below 0.001, or no steps to take, jumps to the target.
float glideStep (float& increment, const GlideSettings& settings, float current, float target) noexcept;

// Whether targets are quantised: a positive step in a quantising mode (0 or 2).
bool isQuantisationActive (int glideMode, float step) noexcept;

// True when each of the five pairs is equal or differs by less than 0.001.
bool sameFiveValues (const float* a, const float* b) noexcept;

// The base-2 logarithm with its argument held at 1e-6 or more, and its inverse, for gliding
// frequencies on a logarithmic scale.
float safeLog2 (float x) noexcept;
float exp2Of (float x) noexcept;
