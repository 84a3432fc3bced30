#pragma once

// The engine values the range updates and range queries read: the current loudness type, how the
// distribution range is expressed and where it comes from, the target and distribution bounds,
// the source channel count, and whether ranges may follow the measurements at all (no preset
// pins them). read() takes them from a parameter store; the engine adds what only it knows.

#include "dsp/MeasurementType.h"

class PluginParams;

struct LoudnessRangeSettings
{
    int loudnessType = LOUDNESS_TYPE_MOMENTARY; // loudnessTypeV2
    int distributionRangeType = 0;              // 0 "Min/Max", 1 "Loudness/Range"
    int distributionType = 0;                   // 2 "Reference distribution"
    bool analyzeAll = false;

    // Until read, every range is the full meter range.
    float targetMinLUFS = -70.0f;
    float targetMaxLUFS = 0.0f;
    float targetMinDBFS = -70.0f;
    float targetMaxDBFS = 0.0f;

    float distributionMin = -70.0f;
    float distributionMax = 0.0f;
    float distributionLoudness = -35.0f;
    float distributionRange = 70.0f;

    int sourceChannels = 0;
    bool rangesUpdatable = true;

    static LoudnessRangeSettings read (const PluginParams& store, int sourceChannels, bool rangesUpdatable);
};
