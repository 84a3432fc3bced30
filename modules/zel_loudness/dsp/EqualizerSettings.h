#pragma once

// The settings of the engine's parametric equaliser: a contour type, two utility cut filters
// (low-pass and high-pass with slope choices), the output gain, the reference SPL, two weights and
// eight parametric bands. A plain value record, copied whole; the defaults are the equaliser's
// reset settings.

#include <array>

struct EqualizerBandSettings
{
    bool enabled = true;
    int type = 0; // 0 bell, 1 low shelf, 2 high shelf, 3 notch, 4 tilt
    float frequency = 1000.0f;
    float gainDb = 0.0f;
    float q = 0.707f;
};

struct EqualizerSettings
{
    static constexpr int bandCount = 8;

    int contourType = 3;
    bool lowPassEnabled = true;
    bool highPassEnabled = false;
    bool adaptiveQ = false;
    int lowPassSlope = 0; // choice 0 to 4
    int highPassSlope = 0;
    float lowPassFrequency = 20000.0f;
    float highPassFrequency = 20.0f;
    float lowPassQ = 0.707f;
    float highPassQ = 0.707f;
    float outputGainDb = 0.0f;
    float referenceSpl = 83.0f;
    float weight = 1.0f;
    float contourWeight = 0.0f;
    std::array<EqualizerBandSettings, bandCount> bands {};
};
