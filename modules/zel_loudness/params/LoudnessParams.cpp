/*
 * Gives named access to single parameters of the inherited store and keeps no copy, so a getter
 * reflects the store at the moment of the call. Plain accessors use one fixed index. The snapshot
 * accessors first turn a layer into an index with layerMember, and the per-type ones use the
 * family functions of LoudnessParameterFunctions. Setters hand their value to setBoolChecked with
 * the same last two arguments throughout. The two kinds of selector treat bad input differently:
 * an unknown layer is ignored, while an unknown base type falls back to the momentary member.
 */
#include "params/LoudnessParams.h"

#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterIndex.h"

#include <cmath>

namespace
{
// The snapshot families are laid out source, target, output; the normal layer has no member.
int layerMember (int sourceIndex, int layer) noexcept
{
    // Target and output sit one place lower in the family than their layer numbers, because layer
    // 1 takes no slot: layer 2 maps to sourceIndex + 1 and layer 3 to sourceIndex + 2.
    switch (layer)
    {
        case 0: return sourceIndex;
        case 2: return sourceIndex + 1;
        case 3: return sourceIndex + 2;
        // -1 means "no member". It is not a parameter index, so callers must test for it before
        // they touch the store.
        default: return -1;
    }
}
} // namespace

LoudnessParams::~LoudnessParams() = default;

float LoudnessParams::getLookaheadMs() const
{
    // Returns the V2 parameter as stored, without clamping or rounding. As an override it also
    // answers calls made through a PluginParams reference.
    return getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2);
}

bool LoudnessParams::equalUI (float a, float b) noexcept
{
    // The equality test is needed for infinite levels: -inf minus -inf is NaN, which would fail
    // the tolerance test. NaN equals nothing, itself included. The relation does not chain: 0
    // matches 0.006 and 0.006 matches 0.012, but 0 does not match 0.012, so compare with a fixed
    // reference rather than with the previous value.
    return a == b || std::abs (a - b) < 0.01f;
}

// The raw switch. isCompanionSidechain reads the same parameter but also requires the companion
// display to be on, so the two can differ.
bool LoudnessParams::getSidechain() const
{
    return getBool (PLUGIN_PARAM_BOOL_SIDECHAIN);
}

void LoudnessParams::setSidechain (bool value)
{
    // The setter returns nothing; a caller that needs the value now in the store reads it back
    // through the getter. The same holds for the setters below.
    setBoolChecked (PLUGIN_PARAM_BOOL_SIDECHAIN, value, false, nullptr);
}

bool LoudnessParams::getBypass() const
{
    return getBool (PLUGIN_PARAM_BOOL_BYPASS);
}

void LoudnessParams::setBypass (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_BYPASS, value, false, nullptr);
}

bool LoudnessParams::getDelayCompensation() const
{
    return getBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION);
}

void LoudnessParams::setDelayCompensation (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, value, false, nullptr);
}

// Only the on/off switch. The kind of delta field is a separate integer parameter,
// PLUGIN_PARAM_INT_DELTA_FIELD_TYPE, which this pair neither reads nor writes.
bool LoudnessParams::getDeltaField() const
{
    return getBool (PLUGIN_PARAM_BOOL_DELTA_FIELD);
}

void LoudnessParams::setDeltaField (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_DELTA_FIELD, value, false, nullptr);
}

bool LoudnessParams::getHistogramHold() const
{
    return getBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD);
}

// This index belongs to the isVisualBool group, so moving the parameter out of that group changes
// how code that uses the test classifies this edit.
void LoudnessParams::setHistogramHold (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, value, false, nullptr);
}

bool LoudnessParams::getRangeAuto() const
{
    return getBool (PLUGIN_PARAM_BOOL_RANGE_AUTO);
}

void LoudnessParams::setRangeAuto (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_RANGE_AUTO, value, false, nullptr);
}

// Read independently of the automatic range: both switches can be on, and neither getter takes the
// other into account.
bool LoudnessParams::getRangePerPanel() const
{
    return getBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL);
}

void LoudnessParams::setRangePerPanel (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL, value, false, nullptr);
}

bool LoudnessParams::getMiniMode() const
{
    return getBool (PLUGIN_PARAM_BOOL_MINI_MODE);
}

void LoudnessParams::setMiniMode (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_MINI_MODE, value, false, nullptr);
}

bool LoudnessParams::getBreath() const
{
    return getBool (PLUGIN_PARAM_BOOL_BREATH);
}

void LoudnessParams::setBreath (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_BREATH, value, false, nullptr);
}

// This parameter is also the lower end of the range in isEqualiserBool, so its place in the
// enumeration decides where the equaliser switches begin.
bool LoudnessParams::getDetectorEQLowPassEnabled() const
{
    return getBool (PLUGIN_PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED);
}

void LoudnessParams::setDetectorEQLowPassEnabled (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED, value, false, nullptr);
}

bool LoudnessParams::getDetectorEQMidBandEnabled() const
{
    return getBool (PLUGIN_PARAM_BOOL_DETECTOR_EQ_MID_BAND_ENABLED);
}

void LoudnessParams::setDetectorEQMidBandEnabled (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_DETECTOR_EQ_MID_BAND_ENABLED, value, false, nullptr);
}

bool LoudnessParams::getDetectorEQHighPassEnabled() const
{
    return getBool (PLUGIN_PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED);
}

void LoudnessParams::setDetectorEQHighPassEnabled (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED, value, false, nullptr);
}

// The display switches from here on are separate parameters. Each getter reports its own switch,
// not whether the element is in fact visible.
bool LoudnessParams::getShowThresholds() const
{
    return getBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS);
}

void LoudnessParams::setShowThresholds (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, value, false, nullptr);
}

bool LoudnessParams::getShowTransfer() const
{
    return getBool (PLUGIN_PARAM_BOOL_SHOW_TRANSFER);
}

void LoudnessParams::setShowTransfer (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_TRANSFER, value, false, nullptr);
}

bool LoudnessParams::getShowDetectorEQ() const
{
    return getBool (PLUGIN_PARAM_BOOL_SHOW_DETECTOR_EQ);
}

void LoudnessParams::setShowDetectorEQ (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_DETECTOR_EQ, value, false, nullptr);
}

bool LoudnessParams::getShowContour() const
{
    return getBool (PLUGIN_PARAM_BOOL_SHOW_CONTOUR);
}

void LoudnessParams::setShowContour (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_CONTOUR, value, false, nullptr);
}

bool LoudnessParams::getShowPeakMeter() const
{
    return getBool (PLUGIN_PARAM_BOOL_SHOW_PEAK_METER);
}

void LoudnessParams::setShowPeakMeter (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_PEAK_METER, value, false, nullptr);
}

bool LoudnessParams::getShowHistoryPeak() const
{
    return getBool (PLUGIN_PARAM_BOOL_SHOW_HISTORY_PEAK);
}

void LoudnessParams::setShowHistoryPeak (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_HISTORY_PEAK, value, false, nullptr);
}

bool LoudnessParams::getShowSpectrumPeak() const
{
    return getBool (PLUGIN_PARAM_BOOL_SHOW_SPECTRUM_PEAK);
}

void LoudnessParams::setShowSpectrumPeak (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_SPECTRUM_PEAK, value, false, nullptr);
}

bool LoudnessParams::getShowCompanion() const
{
    return getBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION);
}

// Turning this off also makes isCompanionSidechain false while the sidechain switch itself keeps
// its value.
void LoudnessParams::setShowCompanion (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_COMPANION, value, false, nullptr);
}

bool LoudnessParams::getPlaybackLoop() const
{
    return getBool (PLUGIN_PARAM_BOOL_PLAYBACK_LOOP);
}

void LoudnessParams::setPlaybackLoop (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_PLAYBACK_LOOP, value, false, nullptr);
}

bool LoudnessParams::getAnalyzeAll() const
{
    return getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL);
}

void LoudnessParams::setAnalyzeAll (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_ANALYZE_ALL, value, false, nullptr);
}

bool LoudnessParams::getPlayCalibrationSignal() const
{
    return getBool (PLUGIN_PARAM_BOOL_PLAY_CALIBRATION_SIGNAL);
}

void LoudnessParams::setPlayCalibrationSignal (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_PLAY_CALIBRATION_SIGNAL, value, false, nullptr);
}

bool LoudnessParams::getAdaptiveSPL() const
{
    return getBool (PLUGIN_PARAM_BOOL_ADAPTIVE_SPL);
}

void LoudnessParams::setAdaptiveSPL (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_ADAPTIVE_SPL, value, false, nullptr);
}

// Learning the source and learning the target are two independent switches. Neither setter clears
// the other, so a caller that wants only one active must write both.
bool LoudnessParams::getLearnSource() const
{
    return getBool (PLUGIN_PARAM_BOOL_LEARN_SOURCE);
}

void LoudnessParams::setLearnSource (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_LEARN_SOURCE, value, false, nullptr);
}

bool LoudnessParams::getLearnTarget() const
{
    return getBool (PLUGIN_PARAM_BOOL_LEARN_TARGET);
}

void LoudnessParams::setLearnTarget (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_LEARN_TARGET, value, false, nullptr);
}

bool LoudnessParams::getShowStats() const
{
    return getBool (PLUGIN_PARAM_BOOL_SHOW_STATS);
}

// Like the histogram hold switch, this index is one of those named in isVisualBool.
void LoudnessParams::setShowStats (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_STATS, value, false, nullptr);
}

bool LoudnessParams::getCompensationLearn() const
{
    return getBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN);
}

void LoudnessParams::setCompensationLearn (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, value, false, nullptr);
}

bool LoudnessParams::getShowAxis() const
{
    return getBool (PLUGIN_PARAM_BOOL_SHOW_AXIS);
}

void LoudnessParams::setShowAxis (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_AXIS, value, false, nullptr);
}

// Not tied to getShowAxis: the lines can read true while the axis reads false. A caller that needs
// both conditions must test both; the alternative axis and its lines behave the same way.
bool LoudnessParams::getShowAxisLines() const
{
    return getBool (PLUGIN_PARAM_BOOL_SHOW_AXIS_LINES);
}

void LoudnessParams::setShowAxisLines (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_AXIS_LINES, value, false, nullptr);
}

bool LoudnessParams::getShowAltAxis() const
{
    return getBool (PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS);
}

void LoudnessParams::setShowAltAxis (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS, value, false, nullptr);
}

bool LoudnessParams::getShowAltAxisLines() const
{
    return getBool (PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS_LINES);
}

void LoudnessParams::setShowAltAxisLines (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS_LINES, value, false, nullptr);
}

bool LoudnessParams::getShowParamContext() const
{
    return getBool (PLUGIN_PARAM_BOOL_SHOW_PARAM_CONTEXT);
}

void LoudnessParams::setShowParamContext (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_PARAM_CONTEXT, value, false, nullptr);
}

bool LoudnessParams::getVibeCheck() const
{
    return getBool (PLUGIN_PARAM_BOOL_VIBE_CHECK);
}

void LoudnessParams::setVibeCheck (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_VIBE_CHECK, value, false, nullptr);
}

bool LoudnessParams::getSnapshotEnable (int layer) const
{
    const auto index = layerMember (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, layer);
    // The index test must stay on the left: && then skips getBool for layer 1 or an unknown layer,
    // and -1 never reaches the store.
    return index >= 0 && getBool (index);
}

void LoudnessParams::setSnapshotEnable (int layer, bool value)
{
    const auto index = layerMember (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, layer);
    // A write to a layer without a member is dropped silently: after setSnapshotEnable (1, true),
    // getSnapshotEnable (1) still returns false.
    if (index >= 0)
        setBoolChecked (index, value, false, nullptr);
}

// Reads the fill family alone, so a layer can report fill as true while its snapshot is disabled.
bool LoudnessParams::getSnapshotFill (int layer) const
{
    const auto index = layerMember (PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_SRC, layer);
    return index >= 0 && getBool (index);
}

void LoudnessParams::setSnapshotFill (int layer, bool value)
{
    const auto index = layerMember (PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_SRC, layer);
    if (index >= 0)
        setBoolChecked (index, value, false, nullptr);
}

// Show is a third family beside enable and fill, with the same source, target, output order.
// Reordering one family in the enumeration would make layerMember pick the wrong layer for it.
bool LoudnessParams::getSnapshotShow (int layer) const
{
    const auto index = layerMember (PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC, layer);
    return index >= 0 && getBool (index);
}

void LoudnessParams::setSnapshotShow (int layer, bool value)
{
    const auto index = layerMember (PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC, layer);
    if (index >= 0)
        setBoolChecked (index, value, false, nullptr);
}

bool LoudnessParams::getMilkMode() const
{
    return getBool (PLUGIN_PARAM_BOOL_MILK_MODE);
}

void LoudnessParams::setMilkMode (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_MILK_MODE, value, false, nullptr);
}

bool LoudnessParams::getBarMode() const
{
    return getBool (PLUGIN_PARAM_BOOL_BAR_MODE);
}

void LoudnessParams::setBarMode (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_BAR_MODE, value, false, nullptr);
}

bool LoudnessParams::getHostBPM() const
{
    return getBool (PLUGIN_PARAM_BOOL_HOST_BPM);
}

void LoudnessParams::setHostBPM (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_HOST_BPM, value, false, nullptr);
}

// Adaptive startup, adaptive edges and adaptive SPL are three separate parameters; there is no
// common switch among these accessors that turns them on together.
bool LoudnessParams::getAdaptiveStartup() const
{
    return getBool (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP);
}

void LoudnessParams::setAdaptiveStartup (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP, value, false, nullptr);
}

bool LoudnessParams::getAdaptiveEdges() const
{
    return getBool (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES);
}

void LoudnessParams::setAdaptiveEdges (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, value, false, nullptr);
}

bool LoudnessParams::getLiveMonitoring() const
{
    return getBool (PLUGIN_PARAM_BOOL_LIVE_MONITORING);
}

void LoudnessParams::setLiveMonitoring (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_LIVE_MONITORING, value, false, nullptr);
}

bool LoudnessParams::getResetOnPlay() const
{
    return getBool (PLUGIN_PARAM_BOOL_RESET_ON_PLAY);
}

void LoudnessParams::setResetOnPlay (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_RESET_ON_PLAY, value, false, nullptr);
}

// Type 2 reads the second member after the momentary one. A type such as 9 does not read false as
// an unknown layer would, but returns the momentary switch.
bool LoudnessParams::getChannelLinkFor (int baseType) const
{
    return getBool (channelLinkIndex (baseType));
}

void LoudnessParams::setChannelLinkFor (int baseType, bool value)
{
    // A type outside 1 to 5 still writes: passing 9 changes the momentary switch. Callers must
    // check the type first if such a value should have no effect.
    setBoolChecked (channelLinkIndex (baseType), value, false, nullptr);
}

bool LoudnessParams::getThresholdLinkFor (int baseType) const
{
    // Uses the threshold family, which is separate from the channel family, so the same type can
    // be linked in one and not in the other.
    return getBool (thresholdLinkIndex (baseType));
}

void LoudnessParams::setThresholdLinkFor (int baseType, bool value)
{
    setBoolChecked (thresholdLinkIndex (baseType), value, false, nullptr);
}

// A parameter of its own, not a summary of the per-type threshold links: it can be on while
// getThresholdLinkFor returns false for a type.
bool LoudnessParams::getThresholdLink() const
{
    return getBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK);
}

void LoudnessParams::setThresholdLink (bool value)
{
    // Writes the single general switch; the per-type members are not addressed here and must be
    // set through setThresholdLinkFor.
    setBoolChecked (PLUGIN_PARAM_BOOL_THRESHOLD_LINK, value, false, nullptr);
}

bool LoudnessParams::getEnableFor (int baseType) const
{
    // Type 0 reaches the momentary member through the same fallback as unknown types, and type 5
    // is the last slot, the integrated one.
    return getBool (enableIndex (baseType));
}

void LoudnessParams::setEnableFor (int baseType, bool value)
{
    setBoolChecked (enableIndex (baseType), value, false, nullptr);
}

// Gain correction, makeup gain and applying the gain each have their own parameter. None of these
// getters combines them with another switch or with getEnableFor, so a caller has to do so itself.
bool LoudnessParams::getEnableGainCorrection() const
{
    return getBool (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION);
}

void LoudnessParams::setEnableGainCorrection (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION, value, false, nullptr);
}

bool LoudnessParams::getEnableMakeupGain() const
{
    return getBool (PLUGIN_PARAM_BOOL_ENABLE_MAKEUP_GAIN);
}

void LoudnessParams::setEnableMakeupGain (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_ENABLE_MAKEUP_GAIN, value, false, nullptr);
}

bool LoudnessParams::getApplyGain() const
{
    return getBool (PLUGIN_PARAM_BOOL_APPLY_GAIN);
}

void LoudnessParams::setApplyGain (bool value)
{
    setBoolChecked (PLUGIN_PARAM_BOOL_APPLY_GAIN, value, false, nullptr);
}
