#pragma once

// The settings of a cut-and-band filter: a low-pass and a high-pass of selectable slope, one band
// section, an output gain and a dry/wet mix. A plain value record, copied whole. The two cut
// frequencies are interchangeable: the filter takes the lower one as the high-pass corner and the
// higher one as the low-pass corner.
struct CutAndBandSettings
{
    bool lowPassOn = false;
    bool bandOn = false;
    bool highPassOn = false;
    float cutFrequencyA = 20000.0f;
    float bandFrequency = 1000.0f;
    float cutFrequencyB = 90.0f;
    int lowPassSlope = 1;
    int highPassSlope = 1;
    int bandType = 0; // 1 low shelf, 2 high shelf, 3 band-pass, any other value peak
    float bandGainDb = 0.0f;
    float bandQ = 0.707f;
    float outputGainDb = 0.0f;
    float mix = 1.0f;
};
