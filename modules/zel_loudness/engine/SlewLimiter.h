#pragma once

// Moves a displayed value towards its target by the share of the distance that the elapsed time
// is of the rising or the falling time, never beyond the target. Elapsed and the two times are
// in the same unit, chosen by the owner.

class SlewLimiter
{
public:
    // A time that is not positive gives the full step once any time has elapsed.
    float step (float target, float current) const noexcept;

    float fallingTime = 0.0f;
    float risingTime = 0.0f;
    int elapsed = 0;
};
