#pragma once

// What the gain ballistics of one channel remember between blocks: the slope of the last block
// and when a block last asked the gain to fall or to rise (sample positions, +inf while unset).

#include <limits>

struct GainBallisticsState
{
    float rate = 0.0f;
    double lastFallingRequest = std::numeric_limits<double>::infinity();
    double lastRisingRequest = std::numeric_limits<double>::infinity();
};
