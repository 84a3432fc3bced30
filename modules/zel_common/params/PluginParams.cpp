#include "params/PluginParams.h"

#include "util/PluginHostKind.h"
#include "util/PluginCaptureMode.h"

#include <cassert>
#include <climits>
#include <cmath>
#include <limits>

namespace
{
constexpr float noTempoMsPerBeat = 468.75f; // 128 beats per minute

// Denominators below the host's finest step would divide by (nearly) zero; every denominator
// the host can set keeps its value.
constexpr float smallestBeatsDenominator = 0.01f;

bool isFloatIndex (int index) noexcept { return index >= 0 && index < PLUGIN_PARAM_FLOAT_COUNT; }
bool isIntIndex (int index) noexcept { return index >= 0 && index < PLUGIN_PARAM_INT_COUNT; }
bool isBoolIndex (int index) noexcept { return index >= 0 && index < PLUGIN_PARAM_BOOL_COUNT; }

bool isFiniteValue (float value) noexcept { return std::fabs (value) <= std::numeric_limits<float>::max(); }

// Truncation that stays defined for every float: NaN gives 0, values beyond the int range
// saturate.
int truncateToInt (float value) noexcept
{
    if (std::isnan (value))
        return 0;

    if (value >= 2147483648.0f)
        return INT_MAX;

    if (value < -2147483648.0f)
        return INT_MIN;

    return (int) value;
}

// The one conversion of every duration into samples: rounded up, then truncated.
int roundUpToSamples (float value) noexcept
{
    if (std::fabs (value) < 8388608.0f) // from 2^23 on every float is whole
        value = std::ceil (value);

    return truncateToInt (value);
}

int atLeast (int value, int lowerBound) noexcept { return value < lowerBound ? lowerBound : value; }

float msPerBeat (float bpm) noexcept
{
    return std::isinf (bpm) ? noTempoMsPerBeat : 60000.0f / bpm;
}

float beatsDenominator (float denominator) noexcept
{
    return std::fabs (denominator) < smallestBeatsDenominator ? smallestBeatsDenominator : denominator;
}

int perTypeIndex (int baseIndex, int loudnessType) noexcept
{
    return baseIndex + ((loudnessType >= 1 && loudnessType <= 5) ? loudnessType : 0);
}

//==============================================================================
// Kind numbering of the reset interceptor.
constexpr int kindInt = 0;
constexpr int kindFloat = 1;
constexpr int kindBool = 2;

constexpr int F = kindFloat;
constexpr int I = kindInt;
constexpr int B = kindBool;

struct ResetRun
{
    int kind, first, last;
};

// Write order of a full reset: listeners see the changes in exactly this order.
// clang-format off
constexpr ResetRun fullResetBeforeBlockSize[] = {
    { F, 17, 22 }, { F, 42, 45 }, { I, 4, 4 }, { F, 23, 28 }, { F, 46, 49 }, { I, 5, 5 },
    { F, 139, 142 }, { I, 29, 30 }, { F, 148, 150 }, { F, 197, 200 }, { F, 151, 154 },
    { F, 191, 195 }, { I, 47, 49 }, { I, 64, 68 }, { I, 70, 71 }, { I, 31, 32 }, { I, 69, 69 },
    { I, 33, 33 }, { I, 37, 37 }, { I, 41, 46 }, { B, 31, 32 }, { B, 86, 86 }, { F, 29, 30 },
    { F, 33, 34 }, { F, 40, 41 }, { I, 6, 6 }, { I, 21, 23 }, { I, 25, 25 }, { I, 24, 24 },
    { F, 97, 97 }, { I, 12, 12 }, { F, 4, 7 }, { I, 1, 1 }, { I, 28, 28 }, { I, 16, 16 },
    { I, 50, 53 }, { I, 17, 17 }, { I, 27, 27 }, { I, 18, 20 }, { F, 85, 86 }, { F, 102, 103 },
    { F, 87, 88 }, { F, 135, 138 }, { F, 37, 39 }, { I, 7, 8 }, { I, 26, 26 }, { F, 9, 11 },
    { F, 8, 8 }, { F, 98, 100 }, { I, 11, 11 }, { B, 1, 1 }, { B, 9, 10 }, { B, 12, 12 },
    { B, 82, 82 }, { B, 19, 19 }, { B, 83, 85 }, { B, 13, 13 }, { B, 39, 39 }, { B, 11, 11 },
    { B, 14, 15 }, { B, 17, 17 }, { B, 16, 16 }, { B, 18, 18 }, { B, 20, 21 }, { B, 68, 70 },
    { B, 22, 30 }, { B, 35, 36 }, { B, 42, 53 }, { B, 40, 41 }, { B, 54, 59 }, { B, 63, 63 },
    { F, 107, 110 }, { F, 31, 32 }, { F, 35, 36 }, { I, 9, 10 }, { I, 38, 40 },
};

constexpr ResetRun blockSizeGroup[] = {
    { F, 0, 3 }, { I, 0, 0 },
};

constexpr ResetRun fullResetAfterBlockSize[] = {
    { F, 12, 16 }, { I, 2, 3 }, { I, 13, 13 }, { I, 36, 36 }, { I, 72, 74 }, { F, 50, 61 },
    { F, 77, 79 }, { F, 74, 75 }, { F, 72, 73 }, { F, 76, 76 }, { F, 101, 101 }, { F, 196, 196 },
    { F, 84, 84 }, { F, 155, 161 }, { F, 104, 104 }, { F, 143, 144 }, { F, 147, 147 },
    { F, 145, 146 }, { F, 105, 106 }, { F, 62, 68 }, { F, 90, 90 }, { F, 89, 89 }, { F, 69, 71 },
    { F, 91, 96 }, { F, 205, 206 }, { B, 0, 0 }, { B, 2, 6 }, { B, 33, 33 }, { B, 7, 8 },
    { B, 34, 34 }, { B, 67, 67 }, { B, 37, 38 }, { B, 60, 62 }, { B, 65, 66 }, { B, 64, 64 },
};
// clang-format on

// The snapshot enable, fill and show switches are reset as user changes whatever the caller asks.
bool isSnapshotSwitch (int boolIndex) noexcept
{
    return boolIndex >= PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC && boolIndex <= PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_OUT;
}
} // namespace

//==============================================================================
PluginParams::PluginParams()
    : tempo (-std::numeric_limits<float>::infinity()),
      latencyTempo (-std::numeric_limits<float>::infinity())
{
    for (int i = PLUGIN_PARAM_FLOAT_BLOCK_SIZE; i <= PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN; ++i)
        floatLatency[i] = floatDeferred[i] = true;

    intLatency[PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS] = intDeferred[PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS] = true;
    intLatency[PLUGIN_PARAM_INT_PHASE_MODE] = true;
    boolLatency[PLUGIN_PARAM_BOOL_DELAY_COMPENSATION] = boolDeferred[PLUGIN_PARAM_BOOL_DELAY_COMPENSATION] = true;
}

PluginParams::~PluginParams() = default;

//==============================================================================
void PluginParams::reset (bool all, bool includeBlockSize, bool internal)
{
    resetToDefaults (all, includeBlockSize, internal);
}

void PluginParams::reapplyLatencyGroups (const PluginParams* reference, bool internal)
{
    for (const bool latencyPass : { true, false })
    {
        for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        {
            if (floatLatency[i] != latencyPass)
                continue;

            const float own = floats[i];
            const float clamped = clampFloatUnchecked (i, own);
            const float compared = reference != nullptr ? reference->floats[i] : own;

            if (compared == clamped)
                continue;

            floats[i] = clamped;
            callListeners ([&] (PluginParamsListener& l) { l.floatParameterChanged (i, internal, compared, clamped); });
        }

        for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
            if (intLatency[i] == latencyPass)
                writeInt (i, ints[i], internal, reference);

        for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
            if (boolLatency[i] == latencyPass)
                writeBool (i, bools[i], internal, reference);
    }
}

void PluginParams::copyFrom (const PluginParams* source, bool internal)
{
    if (source == nullptr || source == this)
        return;

    // Latency first, as a whole-store change is announced elsewhere too: a listener that follows
    // the latency sees the new one before the values that assume it.
    for (const bool latencyPass : { true, false })
    {
        for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
            if (floatLatency[i] == latencyPass)
                writeFloat (i, internal, nullptr, source->floats[i]);

        for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
            if (intLatency[i] == latencyPass)
                writeInt (i, source->ints[i], internal, nullptr);

        for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
            if (boolLatency[i] == latencyPass)
                writeBool (i, source->bools[i], internal, nullptr);
    }
}

void PluginParams::notifyParametersReset()
{
    callListeners ([] (PluginParamsListener& l) { l.parametersReset(); });
}

int PluginParams::getBlockSizeSamples() const
{
    const DurationSource source { PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS,
                                  PLUGIN_PARAM_FLOAT_BLOCK_SIZE,
                                  PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS,
                                  PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM,
                                  PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN,
                                  PLUGIN_PARAM_FLOAT_BLOCK_SIZE };
    return atLeast (roundUpToSamples (durationInSamples (source, getLatencyTempo())), 32);
}

bool PluginParams::isDarkMode() const { return getBool (PLUGIN_PARAM_BOOL_PREFER_DARK); }
void PluginParams::setDarkMode (bool on) { setBoolChecked (PLUGIN_PARAM_BOOL_PREFER_DARK, on, false); }

float PluginParams::getSampleRate() const { return sampleRate; }

void PluginParams::setSampleRate (float rate)
{
    sampleRate = rate > 1.0f ? rate : 1.0f;
}

float PluginParams::getTempo() const { return tempo; }
void PluginParams::setTempo (float bpm) { tempo = bpm; }
float PluginParams::getLatencyTempo() const { return latencyTempo; }

void PluginParams::setTempos (float bpm)
{
    tempo = bpm;
    latencyTempo = bpm;
}

float PluginParams::getLookaheadMs() const { return getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2); }

//==============================================================================
float PluginParams::getFloat (int index) const noexcept { return isFloatIndex (index) ? floats[index] : 0.0f; }
int PluginParams::getInt (int index) const noexcept { return isIntIndex (index) ? ints[index] : 0; }
bool PluginParams::getBool (int index) const noexcept { return isBoolIndex (index) && bools[index]; }

bool PluginParams::floatAffectsLatency (int index) const noexcept { return isFloatIndex (index) && floatLatency[index]; }
bool PluginParams::intAffectsLatency (int index) const noexcept { return isIntIndex (index) && intLatency[index]; }
bool PluginParams::boolAffectsLatency (int index) const noexcept { return isBoolIndex (index) && boolLatency[index]; }
bool PluginParams::floatLatencyDeferred (int index) const noexcept { return isFloatIndex (index) && floatDeferred[index]; }
bool PluginParams::intLatencyDeferred (int index) const noexcept { return isIntIndex (index) && intDeferred[index]; }
bool PluginParams::boolLatencyDeferred (int index) const noexcept { return isBoolIndex (index) && boolDeferred[index]; }

//==============================================================================
void PluginParams::setFloatCompared (int index, bool internal, const PluginParams* reference, float value)
{
    if (isFloatIndex (index))
        writeFloat (index, internal, reference, value);
}

void PluginParams::setIntChecked (int index, int value, bool internal, const PluginParams* reference)
{
    if (isIntIndex (index))
        writeInt (index, value, internal, reference);
}

void PluginParams::setBoolChecked (int index, bool value, bool internal, const PluginParams* reference)
{
    if (isBoolIndex (index))
        writeBool (index, value, internal, reference);
}

void PluginParams::setFloat (int index, bool internal, float value)
{
    assert (isFloatIndex (index));
    writeFloat (index, internal, nullptr, value);
}

void PluginParams::setInt (int index, int value, bool internal, const PluginParams* reference)
{
    assert (isIntIndex (index));
    writeInt (index, value, internal, reference);
}

void PluginParams::setBool (int index, bool value, bool internal, const PluginParams* reference)
{
    assert (isBoolIndex (index));
    writeBool (index, value, internal, reference);
}

void PluginParams::setByKind (int kind, int index, float value)
{
    // Replayed automation comes from a file, so the rounding must stay defined for any float.
    const int rounded = truncateToInt (std::round (value));

    switch (kind)
    {
        case 0:
            if (isFloatIndex (index))
                setFloat (index, false, value);
            break;
        case 1:
            if (isIntIndex (index))
                setInt (index, rounded, false);
            break;
        case 2:
            if (isBoolIndex (index))
                setBool (index, rounded != 0, false);
            break;
        default:
            break;
    }
}

//==============================================================================
void PluginParams::setFloatRange (int index, float min, float max, float step)
{
    if (! isFloatIndex (index))
        return;

    auto& range = floatRanges[index];
    range.min = min < max ? min : max;
    range.max = min < max ? max : min;
    range.step = step > 0.0f ? step : 0.0f;
    range.enabled = true;
}

bool PluginParams::getFloatRange (int index, float& min, float& max, float& step) const noexcept
{
    if (! isFloatIndex (index) || ! floatRanges[index].enabled)
        return false;

    min = floatRanges[index].min;
    max = floatRanges[index].max;
    step = floatRanges[index].step;
    return true;
}

float PluginParams::clampFloat (int index, float value) const noexcept
{
    return isFloatIndex (index) ? clampFloatUnchecked (index, value) : value;
}

void PluginParams::setIntRange (int index, int min, int max)
{
    if (! isIntIndex (index))
        return;

    auto& range = intRanges[index];
    range.min = min < max ? min : max;
    range.max = min < max ? max : min;
    range.enabled = true;
}

bool PluginParams::getIntRange (int index, int& min, int& max) const noexcept
{
    if (! isIntIndex (index) || ! intRanges[index].enabled)
        return false;

    min = intRanges[index].min;
    max = intRanges[index].max;
    return true;
}

int PluginParams::clampInt (int index, int value) const noexcept
{
    return isIntIndex (index) ? clampIntUnchecked (index, value) : value;
}

void PluginParams::setBoolRange (int index, bool min, bool max)
{
    if (! isBoolIndex (index))
        return;

    auto& range = boolRanges[index];
    const bool reversed = min && ! max;
    range.min = reversed ? false : min;
    range.max = reversed ? true : max;
    range.enabled = true;
}

bool PluginParams::getBoolRange (int index, bool& min, bool& max) const noexcept
{
    if (! isBoolIndex (index) || ! boolRanges[index].enabled)
        return false;

    min = boolRanges[index].min;
    max = boolRanges[index].max;
    return true;
}

bool PluginParams::fixedBoolValue (int index, bool fallback) const noexcept
{
    if (! isBoolIndex (index))
        return fallback;

    const auto& range = boolRanges[index];
    return (range.enabled && range.min == range.max) ? range.min : fallback;
}

float PluginParams::clampFloatUnchecked (int index, float value) const noexcept
{
    const auto& range = floatRanges[index];

    if (! range.enabled || ! isFiniteValue (value))
        return value;

    if (range.min >= range.max || value < range.min)
        return range.min;

    return value < range.max ? value : range.max;
}

int PluginParams::clampIntUnchecked (int index, int value) const noexcept
{
    const auto& range = intRanges[index];

    if (! range.enabled)
        return value;

    if (value < range.min)
        return range.min;

    if (range.max > range.min)
        return value < range.max ? value : range.max;

    return range.min;
}

bool PluginParams::clampBoolUnchecked (int index, bool value) const noexcept
{
    const auto& range = boolRanges[index];
    return (range.enabled && range.min == range.max) ? range.min : value;
}

//==============================================================================
void PluginParams::addListener (PluginParamsListener& listener)
{
    listeners.add (&listener);
}

void PluginParams::removeListener (PluginParamsListener& listener)
{
    listeners.remove (&listener);
}

template <typename Call>
void PluginParams::callListeners (Call&& call)
{
    listeners.call (call);
}

void PluginParams::writeFloat (int index, bool internal, const PluginParams* reference, float value)
{
    const float newValue = clampFloatUnchecked (index, value);
    const float oldValue = reference != nullptr ? reference->floats[index] : floats[index];

    if (oldValue == newValue) // a NaN on either side always counts as a change
        return;

    floats[index] = newValue;
    callListeners ([&] (PluginParamsListener& l) { l.floatParameterChanged (index, internal, oldValue, newValue); });
}

void PluginParams::writeInt (int index, int value, bool internal, const PluginParams* reference)
{
    const int newValue = clampIntUnchecked (index, value);
    const int oldValue = reference != nullptr ? reference->ints[index] : ints[index];

    if (oldValue == newValue)
        return;

    ints[index] = newValue;
    callListeners ([&] (PluginParamsListener& l) { l.intParameterChanged (index, oldValue, newValue, internal); });
}

void PluginParams::writeBool (int index, bool value, bool internal, const PluginParams* reference)
{
    const bool newValue = clampBoolUnchecked (index, value);
    const bool oldValue = reference != nullptr ? reference->bools[index] : bools[index];

    if (oldValue == newValue)
        return;

    bools[index] = newValue;
    callListeners ([&] (PluginParamsListener& l) { l.boolParameterChanged (index, oldValue, newValue, internal); });
}

//==============================================================================
void PluginParams::resetToDefaults (bool all, bool includeBlockSize, bool internal, ResetInterceptor interceptor)
{
    const auto writeRuns = [&] (const auto& runs)
    {
        for (const auto& run : runs)
            for (int index = run.first; index <= run.last; ++index)
                writeDefault (run.kind, index, internal, interceptor);
    };

    if (all)
        writeRuns (fullResetBeforeBlockSize);

    if (includeBlockSize)
        writeRuns (blockSizeGroup);

    if (all)
        writeRuns (fullResetAfterBlockSize);
}

void PluginParams::writeDefault (int kind, int index, bool internal, ResetInterceptor interceptor)
{
    if (interceptor != nullptr && interceptor (kind, index))
        return;

    switch (kind)
    {
        case kindInt:
            setInt (index, intParameterInfo (index).defaultValue, internal);
            break;

        case kindFloat:
            setFloat (index, internal, floatParameterInfo (index).defaultValue);
            break;

        case kindBool:
        {
            const auto& info = boolParameterInfo (index);
            const bool value = info.defaultKind == ParameterDefault::hostDependent ? ! pluginRunsStandalone()
                                                                                   : info.defaultValue;
            setBool (index, value, isSnapshotSwitch (index) ? false : internal);
            break;
        }

        default:
            break;
    }
}

//==============================================================================
float PluginParams::durationInSamples (const DurationSource& source, float bpm) const
{
    // Samples per millisecond first: scaling the milliseconds by the whole rate and dividing
    // afterwards loses the low bits of large products (16 beats at 128 bpm and 44100 Hz would
    // come to 330751 samples instead of 330750).
    const float perMs = getSampleRate() / 1000.0f;

    switch (getInt (source.units))
    {
        case 1:
            return getFloat (source.ms) * perMs;

        case 2:
            return getFloat (source.beatsNum) * (msPerBeat (bpm) / beatsDenominator (getFloat (source.beatsDen))) * perMs;

        case 3:
            return std::fabs (getFloat (source.percent) * 0.01f * getLookaheadMs()) * perMs;

        default:
            return getFloat (source.samples);
    }
}

int PluginParams::getLookaheadBudgetSamples() const
{
    const DurationSource source { PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS,
                                  PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET,
                                  PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS,
                                  PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_NUM,
                                  PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN,
                                  PLUGIN_PARAM_FLOAT_BLOCK_SIZE };
    return atLeast (roundUpToSamples (durationInSamples (source, getLatencyTempo())), 0);
}

int PluginParams::getAttackBudgetSamples() const
{
    const DurationSource source { PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS,
                                  PLUGIN_PARAM_FLOAT_ATTACK_BUDGET,
                                  PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_MS,
                                  PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_BEATS_NUM,
                                  PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_BEATS_DEN,
                                  PLUGIN_PARAM_FLOAT_BLOCK_SIZE };
    return atLeast (roundUpToSamples (durationInSamples (source, getLatencyTempo())), 0);
}

int PluginParams::getAttackSamples() const { return getAttackSamplesAt (getTempo()); }

int PluginParams::getAttackSamplesAt (float bpm) const
{
    const DurationSource source { PLUGIN_PARAM_INT_ATTACK_UNITS,
                                  PLUGIN_PARAM_FLOAT_ATTACK,
                                  PLUGIN_PARAM_FLOAT_ATTACK_MS,
                                  PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM,
                                  PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN,
                                  PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT };
    return atLeast (roundUpToSamples (durationInSamples (source, bpm)), 0);
}

int PluginParams::getReleaseSamples() const { return getReleaseSamplesAt (getTempo()); }

int PluginParams::getReleaseSamplesAt (float bpm) const
{
    const DurationSource source { PLUGIN_PARAM_INT_RELEASE_UNITS,
                                  PLUGIN_PARAM_FLOAT_RELEASE,
                                  PLUGIN_PARAM_FLOAT_RELEASE_MS,
                                  PLUGIN_PARAM_FLOAT_RELEASE_BEATS_NUM,
                                  PLUGIN_PARAM_FLOAT_RELEASE_BEATS_DEN,
                                  PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT };
    return atLeast (roundUpToSamples (durationInSamples (source, bpm)), 0);
}

int PluginParams::getAttackHoldSamples() const
{
    // The hold shares the attack's units but has no beats form.
    if (getInt (PLUGIN_PARAM_INT_ATTACK_UNITS) == 2)
        return 0;

    const DurationSource source { PLUGIN_PARAM_INT_ATTACK_UNITS,
                                  PLUGIN_PARAM_FLOAT_ATTACK_HOLD,
                                  PLUGIN_PARAM_FLOAT_ATTACK_HOLD_MS,
                                  PLUGIN_PARAM_FLOAT_ATTACK_HOLD,
                                  PLUGIN_PARAM_FLOAT_ATTACK_HOLD,
                                  PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT };
    return atLeast (roundUpToSamples (durationInSamples (source, getTempo())), 0);
}

int PluginParams::getHistoryLengthSamples() const
{
    const float rate = getSampleRate();
    float samples;

    switch (getInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2))
    {
        case 0:
            samples = getFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH);
            break;

        case 2:
            samples = getFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS) * 60.0f * rate;
            break;

        case 3:
            samples = rate / 1000.0f
                      * (getFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM)
                         * (msPerBeat (getLatencyTempo())
                            / beatsDenominator (getFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN))));
            break;

        default:
            samples = getFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS) * rate;
            break;
    }

    return atLeast (roundUpToSamples (samples), 0);
}

int PluginParams::getLookaheadSamples() const
{
    return roundUpToSamples (getSampleRate() / 1000.0f * getLookaheadMs());
}

int PluginParams::getLimiterLookaheadSamples() const
{
    return roundUpToSamples (getSampleRate() / 1000.0f * getFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS));
}

int PluginParams::getLimiterLookaheadSamplesFor (int loudnessType) const
{
    const int index = perTypeIndex (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MOMENTARY, loudnessType);
    return roundUpToSamples (getSampleRate() / 1000.0f * getFloat (index));
}

int PluginParams::getLimiterAttackSamplesFor (int loudnessType) const
{
    const int index = perTypeIndex (PLUGIN_PARAM_FLOAT_LIMITER_ATTACK_MOMENTARY, loudnessType);
    return roundUpToSamples (getSampleRate() / 1000.0f * getFloat (index));
}

int PluginParams::getGuardWindowSamples() const
{
    return atLeast (roundUpToSamples (getFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS) * getSampleRate() / 1000.0f), 0);
}

int PluginParams::getTimingWindowSamples() const
{
    float windowMs;

    switch (getInt (PLUGIN_PARAM_INT_TIMING_MODE_V3))
    {
        case 1: windowMs = 100.0f; break;
        case 2: windowMs = 400.0f; break;
        case 3: windowMs = 3000.0f; break;
        case 4: windowMs = 300.0f; break;
        default: windowMs = 25.0f; break;
    }

    return roundUpToSamples (getSampleRate() / 1000.0f * windowMs);
}

int PluginParams::getLookaheadBlocksWithoutBudget() const
{
    if (getLookaheadBudgetSamples() >= 1 || getInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2) == 0)
        return 0;

    const float rate = getSampleRate();
    const int blockSize = getBlockSizeSamples();

    if (! (rate > 0.0f) || blockSize <= 0)
        return 0;

    const float lookaheadMs = getLookaheadMs();
    const int lookahead = roundUpToSamples (rate / 1000.0f * (lookaheadMs > 0.0f ? lookaheadMs : 0.0f));
    return atLeast (lookahead / blockSize, 0);
}

float PluginParams::getMeterWindowMs (int measurementType, bool custom) const
{
    const int m = measurementType == 13 ? getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2) : measurementType;

    switch (m)
    {
        case 0:
        case 5:
            return custom ? getFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS) : 400.0f;

        case 1:
        case 6:
            return custom ? getFloat (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS) : 3000.0f;

        case 2:
        case 7:
            return custom ? getFloat (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS) : 300.0f;

        case 10:
        case 11:
            return 3000.0f;

        default:
            return (float) getBlockSizeSamples() * 1000.0f / getSampleRate();
    }
}

double PluginParams::elapsedTime() const
{
    const double rate = getSampleRate();
    const auto elapsedMs = PluginCaptureMode::elapsedMs (PluginCaptureMode::isCaptureMode(),
                                                         processedSamples.load(), rate);
    return rate / 1000.0 * elapsedMs;
}

//==============================================================================
bool PluginParams::showAxisFor (const PluginParams& store, bool flag)
{
    return store.getBool (isMainAxis (store, flag) ? PLUGIN_PARAM_BOOL_SHOW_AXIS : PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS);
}

bool PluginParams::showAxisLinesFor (const PluginParams& store, bool flag)
{
    return store.getBool (isMainAxis (store, flag) ? PLUGIN_PARAM_BOOL_SHOW_AXIS_LINES
                                                   : PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS_LINES);
}

bool PluginParams::showAxisForOrientation (const PluginParams& store, bool flag)
{
    if (isMainAxis (store, flag))
        return store.getBool (PLUGIN_PARAM_BOOL_SHOW_AXIS) || store.getBool (PLUGIN_PARAM_BOOL_SHOW_AXIS_LINES);

    return store.getBool (PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS) || store.getBool (PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS_LINES);
}

bool isMainAxis (const PluginParams& store, bool flag)
{
    const bool orientationZero = store.getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION) == 0;
    return orientationZero != flag;
}
