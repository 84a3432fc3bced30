#pragma once

// The one store of every processing, analysis and display setting: the typed values of
// PluginParameterState plus, per parameter, a range override and two latency flags, and for the
// whole set the sample rate, the two tempos and the processed-sample counter.
//
// Reads never lock. Every write that changes a value is announced synchronously, on the
// writer's thread, to the registered listeners; a write that changes nothing tells nobody. No
// lock of the store is held while a listener runs, so a listener may take its own locks and a
// writer may hold them while it writes (see RwListenerList). Durations set in several units
// (samples, milliseconds, beats, percent of the look-ahead) are converted to samples here.

#include "params/PluginParameterState.h"
#include "params/PluginParamsListener.h"
#include "util/RwListenerList.h"

#include <atomic>
#include <cstdint>

class PluginParams : public PluginParameterState
{
public:
    // Vetoes single writes of a reset: kind 0 int, 1 float, 2 bool; true skips the write.
    using ResetInterceptor = bool (*) (int kind, int index);

    PluginParams();
    virtual ~PluginParams();

    PluginParams (const PluginParams&) = delete;
    PluginParams& operator= (const PluginParams&) = delete;

    //==============================================================================
    virtual void reset (bool all, bool includeBlockSize, bool internal);
    virtual void reapplyLatencyGroups (const PluginParams* reference, bool internal);
    virtual void notifyParametersReset();
    virtual int getBlockSizeSamples() const;
    virtual bool isDarkMode() const;
    virtual void setDarkMode (bool on);
    virtual float getSampleRate() const;
    virtual void setSampleRate (float rate);
    virtual float getTempo() const;
    virtual void setTempo (float bpm);
    virtual float getLatencyTempo() const;
    virtual void setTempos (float bpm);
    virtual float getLookaheadMs() const;

    //==============================================================================
    // Out of range, the getters answer 0, 0.0 or false.
    float getFloat (int index) const noexcept;
    int getInt (int index) const noexcept;
    bool getBool (int index) const noexcept;

    bool floatAffectsLatency (int index) const noexcept;
    bool intAffectsLatency (int index) const noexcept;
    bool boolAffectsLatency (int index) const noexcept;
    bool floatLatencyDeferred (int index) const noexcept;
    bool intLatencyDeferred (int index) const noexcept;
    bool boolLatencyDeferred (int index) const noexcept;

    //==============================================================================
    // The checked writes ignore an index out of range. With a reference store the new value is
    // compared with the reference's value instead of the own one; it is always stored here.
    void setFloatCompared (int index, bool internal, const PluginParams* reference, float value);
    void setIntChecked (int index, int value, bool internal, const PluginParams* reference = nullptr);
    void setBoolChecked (int index, bool value, bool internal, const PluginParams* reference = nullptr);

    // The same writes for callers that only pass valid indices.
    void setFloat (int index, bool internal, float value);
    void setInt (int index, int value, bool internal, const PluginParams* reference = nullptr);
    void setBool (int index, bool value, bool internal, const PluginParams* reference = nullptr);

    // Replays a value of kind 0 float, 1 int or 2 bool (ints and bools rounded half away from zero).
    void setByKind (int kind, int index, float value);

    // Takes every float, int and bool value of source through the checked writes (so each lands
    // within this store's ranges and only changes are announced, with internal as given), the
    // latency parameters first. A null source changes nothing.
    void copyFrom (const PluginParams* source, bool internal);

    //==============================================================================
    // Overrides narrow a parameter's range; once set they stay enabled.
    void setFloatRange (int index, float min, float max, float step);
    bool getFloatRange (int index, float& min, float& max, float& step) const noexcept;
    float clampFloat (int index, float value) const noexcept;

    void setIntRange (int index, int min, int max);
    bool getIntRange (int index, int& min, int& max) const noexcept;
    int clampInt (int index, int value) const noexcept;

    void setBoolRange (int index, bool min, bool max);
    bool getBoolRange (int index, bool& min, bool& max) const noexcept;
    bool fixedBoolValue (int index, bool fallback) const noexcept;

    //==============================================================================
    // Listeners are not owned. Once removeListener has returned the listener is not called any
    // more. Adding or removing from inside a callback of this store throws std::system_error
    // (resource_deadlock_would_occur) and changes nothing.
    void addListener (PluginParamsListener& listener);
    void removeListener (PluginParamsListener& listener);

    //==============================================================================
    void resetToDefaults (bool all, bool includeBlockSize, bool internal, ResetInterceptor interceptor = nullptr);

    //==============================================================================
    // Durations in samples at the current sample rate. Block size, look-ahead budget, attack
    // budget and history length use the latency tempo, attack and release the current tempo.
    int getLookaheadBudgetSamples() const;
    int getAttackBudgetSamples() const;
    int getAttackSamples() const;
    int getAttackSamplesAt (float bpm) const;
    int getReleaseSamples() const;
    int getReleaseSamplesAt (float bpm) const;
    int getAttackHoldSamples() const;
    int getHistoryLengthSamples() const;
    int getLookaheadSamples() const;
    int getLimiterLookaheadSamples() const;
    int getLimiterLookaheadSamplesFor (int loudnessType) const;
    int getLimiterAttackSamplesFor (int loudnessType) const;
    int getGuardWindowSamples() const;
    int getTimingWindowSamples() const;
    int getLookaheadBlocksWithoutBudget() const;
    float getMeterWindowMs (int measurementType, bool custom) const;

    // The clock of animations in samples: processed samples while capturing offline, else the
    // wall clock since its first use.
    double elapsedTime() const;

    //==============================================================================
    // Which of the two raster axes a flag selects, and whether that axis is drawn.
    static bool showAxisFor (const PluginParams& store, bool flag);
    static bool showAxisLinesFor (const PluginParams& store, bool flag);
    static bool showAxisForOrientation (const PluginParams& store, bool flag);

    // Samples processed so far; the block processing adds each block's length.
    std::atomic<std::uint64_t> processedSamples { 0 };

private:
    // The block processing clamps with the ranges while the message thread may set them.
    struct FloatRange
    {
        PluginRelaxedValue<float> min { 0.0f }, max { 0.0f }, step { 0.0f };
        PluginRelaxedValue<bool> enabled { false };
    };

    struct IntRange
    {
        PluginRelaxedValue<int> min { 0 }, max { 0 };
        PluginRelaxedValue<bool> enabled { false };
    };

    struct BoolRange
    {
        PluginRelaxedValue<bool> min { false }, max { false };
        PluginRelaxedValue<bool> enabled { false };
    };

    // Parameters of a duration that offers the units samples, ms, beats and percent.
    struct DurationSource
    {
        int units, samples, ms, beatsNum, beatsDen, percent;
    };

    float clampFloatUnchecked (int index, float value) const noexcept;
    int clampIntUnchecked (int index, int value) const noexcept;
    bool clampBoolUnchecked (int index, bool value) const noexcept;

    void writeFloat (int index, bool internal, const PluginParams* reference, float value);
    void writeInt (int index, int value, bool internal, const PluginParams* reference);
    void writeBool (int index, bool value, bool internal, const PluginParams* reference);
    void writeDefault (int kind, int index, bool internal, ResetInterceptor interceptor);

    template <typename Call>
    void callListeners (Call&& call);

    float durationInSamples (const DurationSource& source, float bpm) const;

    // Set by the preparation and the block processing, read by every thread.
    PluginRelaxedValue<float> sampleRate { 1.0f };
    PluginRelaxedValue<float> tempo;
    PluginRelaxedValue<float> latencyTempo;

    bool floatLatency[PLUGIN_PARAM_FLOAT_COUNT] {};
    bool intLatency[PLUGIN_PARAM_INT_COUNT] {};
    bool boolLatency[PLUGIN_PARAM_BOOL_COUNT] {};
    bool floatDeferred[PLUGIN_PARAM_FLOAT_COUNT] {};
    bool intDeferred[PLUGIN_PARAM_INT_COUNT] {};
    bool boolDeferred[PLUGIN_PARAM_BOOL_COUNT] {};

    FloatRange floatRanges[PLUGIN_PARAM_FLOAT_COUNT] {};
    IntRange intRanges[PLUGIN_PARAM_INT_COUNT] {};
    BoolRange boolRanges[PLUGIN_PARAM_BOOL_COUNT] {};

    RwListenerList<PluginParamsListener> listeners;
};

// True when the raster's main axis is meant: orientation 0 with flag false, or another
// orientation with flag true.
bool isMainAxis (const PluginParams& store, bool flag);
