#pragma once

// What applyGainCurve needs of the parameters for one block, filled by the block processing:
// the ballistics and rate modes, the falling (attack) and rising (release) times and holds in
// samples, the rate limits in dB per second and the sample rate.

struct GainBallisticsSettings
{
    int ballisticsType = 0; // 0, 1 natural; 2, 3 inertial
    int rateMode = 0;       // 0 off, 1 bound by the rates, 2 fixed at the rates
    float fallingTime = 0.0f;
    float risingTime = 0.0f;
    int fallingHold = 0;
    int risingHold = 0;
    float attackRate = 0.0f;
    float releaseRate = 0.0f;
    float sampleRate = 1.0f;
};
