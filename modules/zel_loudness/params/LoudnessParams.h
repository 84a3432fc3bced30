#pragma once

// The product's typed view of the parameter store. It adds no data to PluginParams: the engine
// derives from it, so the host, the editor and the processing share one store, and the bool
// parameters the product switches most often get a named getter and setter each.
//
// Setters are edits on behalf of the user or the host, so they write with the internal flag
// false. Layers are 0 source, 1 normal, 2 target, 3 output; only source, target and output have
// snapshot switches. Base types are the slots of LoudnessParameterFunctions.h.

#include "params/PluginParams.h"

class LoudnessParams : public PluginParams
{
public:
    ~LoudnessParams() override;

    float getLookaheadMs() const override;

    // Two levels the editor shows alike: equal, or less than 0.01 dB apart (single precision).
    static bool equalUI (float a, float b) noexcept;

    virtual bool getSidechain() const;
    virtual void setSidechain (bool value);

    virtual bool getBypass() const;
    virtual void setBypass (bool value);

    virtual bool getDelayCompensation() const;
    virtual void setDelayCompensation (bool value);

    virtual bool getDeltaField() const;
    virtual void setDeltaField (bool value);

    virtual bool getHistogramHold() const;
    virtual void setHistogramHold (bool value);

    virtual bool getRangeAuto() const;
    virtual void setRangeAuto (bool value);

    virtual bool getRangePerPanel() const;
    virtual void setRangePerPanel (bool value);

    virtual bool getMiniMode() const;
    virtual void setMiniMode (bool value);

    virtual bool getBreath() const;
    virtual void setBreath (bool value);

    virtual bool getDetectorEQLowPassEnabled() const;
    virtual void setDetectorEQLowPassEnabled (bool value);

    virtual bool getDetectorEQMidBandEnabled() const;
    virtual void setDetectorEQMidBandEnabled (bool value);

    virtual bool getDetectorEQHighPassEnabled() const;
    virtual void setDetectorEQHighPassEnabled (bool value);

    virtual bool getShowThresholds() const;
    virtual void setShowThresholds (bool value);

    virtual bool getShowTransfer() const;
    virtual void setShowTransfer (bool value);

    virtual bool getShowDetectorEQ() const;
    virtual void setShowDetectorEQ (bool value);

    virtual bool getShowContour() const;
    virtual void setShowContour (bool value);

    virtual bool getShowPeakMeter() const;
    virtual void setShowPeakMeter (bool value);

    virtual bool getShowHistoryPeak() const;
    virtual void setShowHistoryPeak (bool value);

    virtual bool getShowSpectrumPeak() const;
    virtual void setShowSpectrumPeak (bool value);

    virtual bool getShowCompanion() const;
    virtual void setShowCompanion (bool value);

    virtual bool getPlaybackLoop() const;
    virtual void setPlaybackLoop (bool value);

    virtual bool getAnalyzeAll() const;
    virtual void setAnalyzeAll (bool value);

    virtual bool getPlayCalibrationSignal() const;
    virtual void setPlayCalibrationSignal (bool value);

    virtual bool getAdaptiveSPL() const;
    virtual void setAdaptiveSPL (bool value);

    virtual bool getLearnSource() const;
    virtual void setLearnSource (bool value);

    virtual bool getLearnTarget() const;
    virtual void setLearnTarget (bool value);

    virtual bool getShowStats() const;
    virtual void setShowStats (bool value);

    virtual bool getCompensationLearn() const;
    virtual void setCompensationLearn (bool value);

    virtual bool getShowAxis() const;
    virtual void setShowAxis (bool value);

    virtual bool getShowAxisLines() const;
    virtual void setShowAxisLines (bool value);

    virtual bool getShowAltAxis() const;
    virtual void setShowAltAxis (bool value);

    virtual bool getShowAltAxisLines() const;
    virtual void setShowAltAxisLines (bool value);

    virtual bool getShowParamContext() const;
    virtual void setShowParamContext (bool value);

    virtual bool getVibeCheck() const;
    virtual void setVibeCheck (bool value);

    // By layer: layer 1 and unknown layers read false and ignore writes.
    virtual bool getSnapshotEnable (int layer) const;
    virtual void setSnapshotEnable (int layer, bool value);

    virtual bool getSnapshotFill (int layer) const;
    virtual void setSnapshotFill (int layer, bool value);

    virtual bool getSnapshotShow (int layer) const;
    virtual void setSnapshotShow (int layer, bool value);

    virtual bool getMilkMode() const;
    virtual void setMilkMode (bool value);

    virtual bool getBarMode() const;
    virtual void setBarMode (bool value);

    virtual bool getHostBPM() const;
    virtual void setHostBPM (bool value);

    virtual bool getAdaptiveStartup() const;
    virtual void setAdaptiveStartup (bool value);

    virtual bool getAdaptiveEdges() const;
    virtual void setAdaptiveEdges (bool value);

    virtual bool getLiveMonitoring() const;
    virtual void setLiveMonitoring (bool value);

    virtual bool getResetOnPlay() const;
    virtual void setResetOnPlay (bool value);

    // By base type: a type outside 1 to 5 selects the momentary member.
    virtual bool getChannelLinkFor (int baseType) const;
    virtual void setChannelLinkFor (int baseType, bool value);

    virtual bool getThresholdLinkFor (int baseType) const;
    virtual void setThresholdLinkFor (int baseType, bool value);

    virtual bool getThresholdLink() const;
    virtual void setThresholdLink (bool value);

    virtual bool getEnableFor (int baseType) const;
    virtual void setEnableFor (int baseType, bool value);

    virtual bool getEnableGainCorrection() const;
    virtual void setEnableGainCorrection (bool value);

    virtual bool getEnableMakeupGain() const;
    virtual void setEnableMakeupGain (bool value);

    virtual bool getApplyGain() const;
    virtual void setApplyGain (bool value);
};
