/*
 * Stateless lookups over the parameter enumeration and its stored values. The index functions add
 * a base type to the momentary member of a family, the choice functions map a raw setting to a
 * usable number, and the is... group tests classify an index by its position in the enumeration.
 * Many results therefore depend on the enumeration's order: moving or inserting an entry can
 * change them without a compile error.
 */
#include "params/LoudnessParameterFunctions.h"

#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace
{
// Choice values of lookaheadModeV2 that combine two readings.
constexpr int lookaheadModePeak = 3;
constexpr int lookaheadModeFloor = 4;

// Below this magnitude a true gain counts as no gain at all.
constexpr float trueGainDeadZone = 0.01f;

// Equals 128 << 4, the size that choice 4 gives in fftSizeFor.
constexpr int defaultFftSize = 2048;

// Both ends are included, so the range tests below name the last member itself, not the one after
// it.
bool isWithin (int value, int lowest, int highest) noexcept
{
    return value >= lowest && value <= highest;
}

// Relies on the six members of a family being consecutive in slot order. Type 3 gives
// momentaryIndex + 3, while 0, -1 and 9 all give momentaryIndex.
int familyMember (int momentaryIndex, int baseType) noexcept
{
    return momentaryIndex + (isWithin (baseType, 1, 5) ? baseType : 0);
}

// Looks up value in a table for the values first, first + 1, ...; anything else is fallback.
template <typename Result, std::size_t size>
Result lookUp (const Result (&table)[size], int value, int first, Result fallback) noexcept
{
    // The lower bound is tested first, so the difference is not negative when it is compared with
    // the table size. With first = 1 and five entries, values 1 to 5 hit the table and 6 falls
    // back.
    if (value < first || value - first >= static_cast<int> (size))
        return fallback;
    return table[value - first];
}

std::uint8_t lowByteOfTruncated (float value) noexcept
{
    // A float of 2^63 or more in magnitude is a multiple of 256, so its low byte is 0; a NaN or
    // an infinity has no integer part and gives 0 as well.
    constexpr float int64Limit = 9223372036854775808.0f;
    // Written as a negated "less than" because a comparison with NaN is false; the plain form "abs
    // >= limit" would let NaN through to the cast, which is undefined for it.
    if (! (std::abs (value) < int64Limit))
        return 0;

    // The signed step drops the fraction and the unsigned step wraps modulo 2^64, so the byte
    // wraps instead of saturating: 300.7 becomes 300 and then 44, and -1.5 becomes -1 and then
    // 255.
    const auto truncated = static_cast<std::uint64_t> (static_cast<std::int64_t> (value));
    return static_cast<std::uint8_t> (truncated & 0xffu);
}
} // namespace

int limiterLookaheadIndex (int baseType) noexcept
{
    return familyMember (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MOMENTARY, baseType);
}

int limiterAttackIndex (int baseType) noexcept
{
    return familyMember (PLUGIN_PARAM_FLOAT_LIMITER_ATTACK_MOMENTARY, baseType);
}

int limiterThresholdIndex (int baseType) noexcept
{
    return familyMember (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY, baseType);
}

int limiterCeilingIndex (int baseType) noexcept
{
    return familyMember (PLUGIN_PARAM_FLOAT_LIMITER_CEILING_MOMENTARY, baseType);
}

int enableIndex (int baseType) noexcept
{
    return familyMember (PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY, baseType);
}

int channelLinkIndex (int baseType) noexcept
{
    return familyMember (PLUGIN_PARAM_BOOL_CHANNEL_LINK_MOMENTARY, baseType);
}

int thresholdLinkIndex (int baseType) noexcept
{
    return familyMember (PLUGIN_PARAM_BOOL_THRESHOLD_LINK_MOMENTARY, baseType);
}

bool isPeakMeasurementTypeOrCurrent (const PluginParams& store, int type) noexcept
{
    // Only the AUTO marker is replaced by the stored type; an explicit type is judged as passed,
    // whatever the store holds.
    if (type == LOUDNESS_TYPE_AUTO)
        type = store.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    return isPeakMeasurementType (type);
}

bool isDitheredBallistics (int ballisticsType) noexcept
{
    // 1 "Natural: direct" and 3 "Inertial: direct" step without dither.
    return ballisticsType != 1 && ballisticsType != 3;
}

int filterSlopeOrder (int utilitySlope) noexcept
{
    // Slopes 1 to 5 give 2, 3, 4, 6 and 8; 0 and unknown slopes give 1.
    static constexpr int orders[] = { 2, 3, 4, 6, 8 };
    return lookUp (orders, utilitySlope, 1, 1);
}

int detectorSlopeOrder (int detectorSlope) noexcept
{
    // The detector scale starts one step higher than the utility one: slope 1 gives 3, slope 4
    // gives 8, and 0 or an unknown slope gives 2.
    static constexpr int orders[] = { 3, 4, 6, 8 };
    return lookUp (orders, detectorSlope, 1, 2);
}

int fftSizeFor (const PluginParams& store) noexcept
{
    const auto choice = store.getInt (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE);
    // Choice 0 gives 128 and choice 9 gives 65536. The range test comes before the shift, so a
    // negative or oversized choice is never used as a shift count.
    return isWithin (choice, 0, 9) ? 128 << choice : defaultFftSize;
}

float combineByLookaheadMode (const PluginParams& store, float a, float b) noexcept
{
    switch (store.getInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2))
    {
        case lookaheadModePeak:
            return std::max (a, b);
        case lookaheadModeFloor:
            return std::min (a, b);
        // In the remaining modes b is ignored, so the order of the arguments matters: a must be
        // the primary reading.
        default:
            return a;
    }
}

float clampTrueGain (const PluginParams& store, float gain) noexcept
{
    const auto lowest = store.getFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MIN);
    const auto highest = store.getFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MAX);
    // If the stored limits are crossed, the result is still one of them: with a minimum of 6 and a
    // maximum of 3, a gain of 5 gives 6 and a gain of 7 gives 3.
    const auto clamped = gain < lowest ? lowest : std::min (gain, highest);
    // Applied after the clamp, so a limit close to zero is flattened as well: a gain of 1 with a
    // maximum of 0.005 gives 0.
    return std::abs (clamped) < trueGainDeadZone ? 0.0f : clamped;
}

bool isCompanionSidechain (const PluginParams& store) noexcept
{
    return store.getBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION) && store.getBool (PLUGIN_PARAM_BOOL_SIDECHAIN);
}

ThemeColours themeColours (const PluginParams& store) noexcept
{
    ThemeColours colours;
    for (std::size_t layer = 0; layer < colours.size(); ++layer)
    {
        // Needs twelve consecutive floats, red, green and blue for each layer in turn. Layer 2
        // reads offsets 6, 7 and 8 from PLUGIN_PARAM_FLOAT_SOURCE_R.
        const auto red = PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * static_cast<int> (layer);
        colours[layer].red = lowByteOfTruncated (store.getFloat (red));
        colours[layer].green = lowByteOfTruncated (store.getFloat (red + 1));
        colours[layer].blue = lowByteOfTruncated (store.getFloat (red + 2));
        colours[layer].alpha = 255;
    }
    return colours;
}

bool isVisualFloat (int index) noexcept
{
    // The second range starts at SOURCE_G, not at SOURCE_R; callers that want the red component
    // included use isVisualFloatOrSourceR.
    return isWithin (index, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN)
           || isWithin (index, PLUGIN_PARAM_FLOAT_SOURCE_G, PLUGIN_PARAM_FLOAT_DELTA_T)
           || isWithin (index, PLUGIN_PARAM_FLOAT_BUCKET_SIZE, PLUGIN_PARAM_FLOAT_PANEL_PARAM3);
}

bool isVisualFloatOrSourceR (int index) noexcept
{
    return index == PLUGIN_PARAM_FLOAT_SOURCE_R || isVisualFloat (index);
}

bool isVisualInt (int index) noexcept
{
    return index == PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS
           || index == PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2
           || index == PLUGIN_PARAM_INT_DELTA_FIELD_TYPE;
}

bool isVisualIntOrRaster (int index) noexcept
{
    return isVisualInt (index)
           || index == PLUGIN_PARAM_INT_RASTER_TYPE
           || index == PLUGIN_PARAM_INT_RASTER_ORIENTATION;
}

bool isVisualBool (int index) noexcept
{
    return index == PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD
           || index == PLUGIN_PARAM_BOOL_PREFER_DARK
           || index == PLUGIN_PARAM_BOOL_SHOW_STATS;
}

bool isEngineOutputFloat (int index) noexcept
{
    return index == PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || index == PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE;
}

bool isTransferFloat (int index) noexcept
{
    // The ranges also take in whatever the enumeration places between the named ends, so a new
    // float inserted there becomes a transfer float without a change here.
    return isWithin (index, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_KNEE)
           || isWithin (index, PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS, PLUGIN_PARAM_FLOAT_RATIO_EXPAND)
           || isWithin (index, PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE)
           || isWithin (index, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE)
           || isWithin (index, PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY, PLUGIN_PARAM_FLOAT_LIMITER_CEILING_INTEGRATED)
           || index == PLUGIN_PARAM_FLOAT_LOW_LEVEL_KNEE
           || isWithin (index, PLUGIN_PARAM_FLOAT_SIDECHAIN_KNEE, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_TRIM)
           || isWithin (index, PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_FREQ, PLUGIN_PARAM_FLOAT_EQ_BAND8_Q);
}

bool isEqualiserInt (int index) noexcept
{
    // Two separate blocks: the detector equaliser's slopes, and the run from the utility low-pass
    // slope to the type of band 8.
    return isWithin (index, PLUGIN_PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE, PLUGIN_PARAM_INT_DETECTOR_EQ_HIGH_PASS_SLOPE)
           || isWithin (index, PLUGIN_PARAM_INT_EQ_UTIL_LP_SLOPE, PLUGIN_PARAM_INT_EQ_BAND8_TYPE);
}

bool isEqualiserBool (int index) noexcept
{
    // A single range spans from the detector equaliser's switches to band 8, so a bool placed
    // between them in the enumeration counts as an equaliser switch.
    return isWithin (index, PLUGIN_PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED, PLUGIN_PARAM_BOOL_EQ_BAND8_ENABLED);
}
