// Generated once from the parameter catalogue tables; edit by hand from now on.
#include "PluginParameterChoices.h"

#include "PluginParameterCatalogue.h"

namespace
{
template <std::size_t count>
const char* pick (const char* const (&texts)[count], int value, const char* fallback) noexcept
{
    return (value >= 0 && static_cast<std::size_t> (value) < count) ? texts[static_cast<std::size_t> (value)] : fallback;
}
} // namespace

const char* rateModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "OFF", "Peak", "Fixed" };
    return pick (texts, value, "OFF");
}

const char* lookaheadModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Look-ahead: OFF", "Look-ahead: Offset", "Look-ahead: Avg", "Look-ahead: Peak", "Look-ahead: Floor", "Look-ahead: Pctile", "Look-ahead: TrMean", "Look-ahead: WtdAvg", "Look-ahead: Trend" };
    return pick (texts, value, "Look-ahead: OFF");
}

const char* meterTypeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Momentary", "Short term", "RMS", "True Peak", "Peak", "Momentary (Linked)", "Short term (Linked)", "RMS (Linked)", "True Peak (Linked)", "Peak (Linked)", "Integrated", "Integrated (Linked)" };
    return pick (texts, value, "Auto");
}

const char* distributionTypeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Uniform distribution", "Normal distribution", "Reference distribution", "Source distribution" };
    return pick (texts, value, "Uniform distribution");
}

const char* rasterTypeName (int value) noexcept
{
    static constexpr const char* texts[] = { "None", "Histogram: loudness", "Histogram: delta", "History: loudness", "History: delta", "Combined: loudness", "Combined: delta" };
    return pick (texts, value, "None");
}

const char* deltaFieldTypeName (int value) noexcept
{
    static constexpr const char* texts[] = { "None", "Swirl", "Pull", "Spiral", "Wave", "Polar" };
    return pick (texts, value, "None");
}

const char* outputTypeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Normal", "Bypass", "Delta" };
    return pick (texts, value, "Normal");
}

const char* dynamicsTypeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Source › Target", "Compression: downward", "Compression: upward", "Expansion: downward", "Expansion: upward", "Soft Limiting" };
    return pick (texts, value, "Source › Target");
}

const char* lowLevelTypeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Low-Level Makeup", "Low-Level Hold", "Low-Level Bypass", "Low-Level Gate" };
    return pick (texts, value, "Low-Level Makeup");
}

const char* layoutSourceModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "None", "Auto", "Source only", "Source over Target", "Source over Output" };
    return pick (texts, value, "None");
}

const char* layoutTargetModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "None", "Auto", "Target only", "Target over Source", "Target over Output" };
    return pick (texts, value, "None");
}

const char* layoutOutputModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "None", "Auto", "Output only", "Output over Source", "Output over Target" };
    return pick (texts, value, "None");
}

const char* adaptiveTypeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Silence", "Threshold" };
    return pick (texts, value, "Silence");
}

const char* timingModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Natural: dithered", "Natural: direct", "Inertial: dithered", "Inertial: direct" };
    return pick (texts, value, "Natural: dithered");
}

const char* limiterModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Limiter: Disabled", "Limiter: True Peak", "Limiter: Peak" };
    return pick (texts, value, "Limiter: Disabled");
}

const char* distributionRangeTypeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Min/Max", "Loudness/Range" };
    return pick (texts, value, "Loudness/Range");
}

const char* gateModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "sync", "ms", "ms-soft" };
    return pick (texts, value, "sync");
}

const char* fftWindowSizeName (int value) noexcept
{
    static constexpr const char* texts[] = { "128", "256", "512", "1024", "2048", "4096", "8192", "16384", "32768", "65536" };
    return pick (texts, value, "128");
}

const char* fftWindowTypeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Rect", "Hann", "Hamming", "Blackman", "Kaiser" };
    return pick (texts, value, "Rect");
}

const char* fftScaleTypeName (int value) noexcept
{
    static constexpr const char* texts[] = { "FFT Scale: Linear", "FFT Scale: Log", "FFT Scale: Note", "FFT Scale: Mel" };
    return pick (texts, value, "FFT Scale: Linear");
}

const char* channelModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Channel-linked", "Channel-select" };
    return pick (texts, value, "Channel-linked");
}

const char* rasterOrientationName (int value) noexcept
{
    static constexpr const char* texts[] = { "Vertical", "Horizontal" };
    return pick (texts, value, "Vertical");
}

const char* loudnessContourTypeName (int value) noexcept
{
    static constexpr const char* texts[] = { "None (Flat)", "K-weighting (LUFS)", "ECMA-418 (Precise)", "ISO 226:2003 (Modern)", "ISO 226:2023 (Refined)", "Fletcher-Munson (Classic)", "ITU-R 468 (Broadcast)", "A-Weighting (Environmental)", "C-Weighting (High-SPL)" };
    return pick (texts, value, "Unknown");
}

const char* weightingCurveName (int value) noexcept
{
    static constexpr const char* texts[] = { "K-weighting", "ECMA-418", "ITU-R 468", "A-Weighting", "C-Weighting" };
    return pick (texts, value, "K-weighting");
}

const char* splContourTypeName (int value) noexcept
{
    static constexpr const char* texts[] = { "ISO 226:2003", "ISO 226:2023", "Fletcher-Munson" };
    return pick (texts, value, "ISO 226:2003");
}

const char* phaseModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Minimum Phase", "Linear Phase" };
    return pick (texts, value, "Minimum Phase");
}

const char* calibrationSignalTypeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Speakers: Pink Noise (Band-Limited)", "Speakers: Sine Wave at 1 kHz", "Speakers: Pink Noise (Full Bandwidth)", "Headphones: Dialog (Male)", "Headphones: Dialog (Female)" };
    return pick (texts, value, "Speakers: Pink Noise (Band-Limited)");
}

const char* trueGainModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Compensated Gain Control", "Compensated AGC", "Translation Check", "Gain Control" };
    return pick (texts, value, "Compensated Gain Control");
}

const char* gainChangeWriteModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Gain Write: Disabled", "Gain Write: Native", "Gain Write: Compatibility" };
    return pick (texts, value, "Gain Write: Disabled");
}

const char* toleranceModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Dead Zone", "LRA Scaling", "Adaptive" };
    return pick (texts, value, "Dead Zone");
}

const char* compensationActionName (int value) noexcept
{
    static constexpr const char* texts[] = { "Disabled", "Engage", "Disengage", "Direct", "Engage Trg", "Disengage Trg" };
    return pick (texts, value, "Disabled");
}

const char* detectorSlopeName (int value) noexcept
{
    static constexpr const char* texts[] = { "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct" };
    return pick (texts, value, "6 dB/oct");
}

const char* detectorMidBandShapeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Bell", "Low shelf", "High shelf", "Band-pass" };
    return pick (texts, value, "Bell");
}

const char* detectorMonitorModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Monitor Off", "Detector (Post Mix)", "Pre-EQ", "Post-EQ", "Delta (Wet - Dry)" };
    return pick (texts, value, "Monitor Off");
}

const char* utilitySlopeName (int value) noexcept
{
    static constexpr const char* texts[] = { "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct" };
    return pick (texts, value, "12 dB/oct");
}

const char* eqBandTypeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Bell", "Low shelf", "High shelf", "Notch", "Tilt" };
    return pick (texts, value, "Bell");
}

const char* responseModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Auto", "Manual" };
    return pick (texts, value, "Auto");
}

const char* ballisticsTypeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Tight (25ms)", "Focus (100ms)", "Present (400ms)", "Deep (3000ms)", "Traditional (300ms)" };
    return pick (texts, value, "Tight (25ms)");
}

const char* guardModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Disabled", "Tail Guard", "Transient Guard", "Dual Guard" };
    return pick (texts, value, "Disabled");
}

const char* compensationModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Average", "Integrated" };
    return pick (texts, value, "Average");
}

const char* optimizerCompensationModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "None", "Average", "Integrated" };
    return pick (texts, value, "None");
}

const char* syncModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Match", "Ceiling", "Floor" };
    return pick (texts, value, "Match");
}

const char* syncThresholdModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Off", "Main", "Reference", "Both" };
    return pick (texts, value, "Off");
}

const char* syncQuietReferenceModeName (int value) noexcept
{
    static constexpr const char* texts[] = { "Hold", "Release" };
    return pick (texts, value, "Hold");
}

const char* statisticName (int statistic, bool longForm) noexcept
{
    static constexpr const char* common[] = { "Integrated (LUFS)", "History Average", "History Peak", "History Min",
                                              "Global Average",    "Global Peak",     "Global Min",   "Source" };
    static constexpr const char* longRatios[] = { "PSR (True Peak - Short-Term)", "PLR (True Peak - Integrated)",
                                                  "Crest (Peak - RMS)" };
    static constexpr const char* shortRatios[] = { "PSR", "PLR", "Crest" };

    if (statistic >= 0 && statistic < 8)
        return common[statistic];
    if (statistic >= 8 && statistic <= 10)
        return longForm ? longRatios[statistic - 8] : shortRatios[statistic - 8];
    return common[0];
}

const char* layoutPanelName (int panel) noexcept
{
    static constexpr const char* texts[] = { "Source", "Normal", "Target", "Output" };
    return pick (texts, panel, texts[0]);
}

const char* meterScaleName (int value) noexcept
{
    static constexpr const char* texts[] = { "LUFS Momentary", "LUFS Short-Term", "RMS",
                                             "True Peak",      "Peak",            "LUFS Integrated" };
    return pick (texts, value, texts[0]);
}

const char* loudnessUnitSuffix (int measurementType) noexcept
{
    switch (measurementType)
    {
        case 2: case 4: case 7: case 9: return " dBFS";
        case 3: case 8: return " dBTP";
        default: return " LUFS";
    }
}

const char* relativeUnitSuffix (int measurementType) noexcept
{
    switch (measurementType)
    {
        case 2: case 3: case 4: case 7: case 8: case 9: return " dB";
        default: return " LU";
    }
}

const char* loudnessUnitSuffixRelative (int measurementType, bool relative) noexcept
{
    return relative ? relativeUnitSuffix (measurementType) : loudnessUnitSuffix (measurementType);
}

const char* levelUnitSuffix (int statistic, int measurementType) noexcept
{
    if (statistic >= 1 && statistic <= 7)
        return loudnessUnitSuffix (measurementType);
    if (statistic >= 8 && statistic <= 10)
        return " dB";
    return " LUFS";
}

const char* spectralMeterName (int value) noexcept
{
    static constexpr const char* texts[] = { "None", "Histogram: Spectral" };
    return pick (texts, value, texts[0]);
}

const char* keyMeterName (int value) noexcept
{
    static constexpr const char* texts[] = { "None", "Key Probability" };
    return pick (texts, value, texts[0]);
}

const char* lowLevelStatusName (int value) noexcept
{
    static constexpr const char* texts[] = { "Low-Level: Disabled", "Low-Level: Hold", "Low-Level: Bypass",
                                             "Low-Level: Gate", "Low-Level: Target" };
    return pick (texts, value, texts[0]);
}

const char* contourShortName (int value) noexcept
{
    static constexpr const char* texts[] = { "None (Flat)", "ECMA-418 (Precise)", "ISO 226:2003 (Modern)",
                                             "ISO 226:2023 (Refined)" };
    return pick (texts, value, texts[0]);
}

const char* calibrationInstruction (int calibrationSignal) noexcept
{
    // Signals 3 and 4 are the headphone dialogs; the others play through speakers.
    if (calibrationSignal == 3 || calibrationSignal == 4)
        return "adjust trim until dialog volume matches a normal conversation in a quiet room at a distance of about 3 feet";
    return "adjust reference SPL slider and/or speaker volume to match SPL meter reading (C-weighted, slow)";
}

namespace
{
juce::StringArray fromTable (const char* (*table) (int) noexcept, int count, const char* prefix)
{
    juce::StringArray items;
    PluginParameterChoices::addChoices (items, count, table, juce::String (juce::CharPointer_UTF8 (prefix)));
    return items;
}

juce::StringArray statisticList (int count)
{
    juce::StringArray items;
    for (int i = 0; i < count; ++i)
        items.add (statisticName (i, true));
    return items;
}

juce::StringArray literal (std::initializer_list<const char*> texts)
{
    juce::StringArray items;
    for (auto* t : texts)
        items.add (juce::String (juce::CharPointer_UTF8 (t)));
    return items;
}
} // namespace

void PluginParameterChoices::addChoices (juce::StringArray& list, int count, NameFunction name,
                                         const juce::String& prefix)
{
    for (int i = 0; i < count; ++i)
        list.add (prefix + juce::String (juce::CharPointer_UTF8 (name (i))));
}

PluginParameterChoices PluginParameterChoices::forInt (int index)
{
    switch (index)
    {
        case 0: return { literal ({ "Samples", "Time (ms)", "Beats" }), "samples", false }; // blockSizeUnits
        case 1: return { literal ({ "Samples", "Time (ms)", "Beats" }), "samples", false }; // lookaheadBudgetUnits
        case 2: return { literal ({ "Samples", "Time (secs)", "Beats" }), "time (secs)", false }; // historyLengthUnits
        case 3: return { literal ({ "Samples", "Time (secs)", "Time (mins)", "Beats" }), "time (secs)", false }; // historyLengthUnitsV2
        case 4: return { literal ({ "Attack: samples", "Attack: ms", "Attack: beats", "Attack: look-ahead" }), "samples", false }; // attackUnits
        case 5: return { literal ({ "Release: samples", "Release: ms", "Release: beats", "Release: look-ahead" }), "samples", false }; // releaseUnits
        case 6: return { fromTable (rateModeName, 3, "Linear rate: "), "Disabled", false }; // rateMode
        case 8: return { fromTable (lookaheadModeName, 9, ""), "Disabled", false }; // lookaheadModeV2
        case 10: return { fromTable (meterTypeName, 12, ""), "", false }; // loudnessTypeV2
        case 11: return { fromTable (distributionTypeName, 4, ""), "", false }; // distributionType
        case 12: return { fromTable (rasterTypeName, 7, ""), "", false }; // rasterType
        case 13: return { fromTable (deltaFieldTypeName, 6, ""), "", false }; // deltaFieldType
        case 14: return { statisticList (8), "", false }; // meterType
        case 15: return { statisticList (11), "", false }; // meterTypeV2
        case 16: return { fromTable (outputTypeName, 3, ""), "", false }; // outputType
        case 17: return { fromTable (dynamicsTypeName, 6, ""), "", false }; // dynamicsType
        case 20: return { fromTable (lowLevelTypeName, 4, ""), "", false }; // lowLevelTypeV3
        case 21: return { fromTable (layoutSourceModeName, 5, ""), "", false }; // layoutSourceMode
        case 22: return { fromTable (layoutTargetModeName, 5, ""), "", false }; // layoutTargetMode
        case 23: return { fromTable (layoutOutputModeName, 5, ""), "", false }; // layoutOutputMode
        case 24: return { fromTable (adaptiveTypeName, 2, ""), "", false }; // adaptiveType
        case 25: return { fromTable (timingModeName, 4, ""), "", false }; // ballisticsType
        case 26: return { fromTable (limiterModeName, 3, ""), "", false }; // limiterMode
        case 27: return { fromTable (distributionRangeTypeName, 2, ""), "", false }; // distributionRangeType
        case 28: return { literal ({ "Samples", "Time (ms)", "Beats" }), "samples", false }; // attackBudgetUnits
        case 29: return { fromTable (gateModeName, 3, "Gate attack: "), "", false }; // gateAttackMode
        case 30: return { fromTable (gateModeName, 3, "Gate release: "), "", false }; // gateReleaseMode
        case 31: return { fromTable (fftWindowSizeName, 10, ""), "", false }; // fftWindowSize
        case 32: return { fromTable (fftWindowTypeName, 5, ""), "", false }; // fftWindowType
        case 33: return { fromTable (fftScaleTypeName, 4, ""), "", false }; // fftScaleTypeV2
        case 34: return { fromTable (channelModeName, 2, ""), "", false }; // channelMode
        case 36: return { fromTable (rasterOrientationName, 2, ""), "", false }; // rasterOrientation
        case 37: return { fromTable (loudnessContourTypeName, 9, ""), "", false }; // loudnessContourType
        case 39: return { fromTable (weightingCurveName, 5, ""), "", false }; // IIRContourTypeV2
        case 40: return { fromTable (splContourTypeName, 3, ""), "", false }; // SPLContourType
        case 41: return { fromTable (phaseModeName, 2, ""), "", false }; // phaseMode
        case 43: return { fromTable (calibrationSignalTypeName, 5, ""), "", true }; // calibrationSignalTypeV2
        case 45: return { fromTable (trueGainModeName, 4, ""), "", false }; // trueGainModeV2
        case 46: return { fromTable (gainChangeWriteModeName, 3, ""), "", false }; // gainChangeWriteMode
        case 47: return { fromTable (toleranceModeName, 3, ""), "", false }; // toleranceMode
        case 49: return { fromTable (compensationActionName, 6, ""), "", false }; // sidechainModeV2
        case 50: return { fromTable (detectorSlopeName, 6, ""), "", false }; // detectorEQLowPassSlope
        case 51: return { fromTable (detectorMidBandShapeName, 4, ""), "", false }; // detectorEQMidBandShape
        case 52: return { fromTable (detectorSlopeName, 6, ""), "", false }; // detectorEQHighPassSlope
        case 53: return { fromTable (detectorMonitorModeName, 5, ""), "", false }; // detectorEQMonitorMode
        case 54: return { fromTable (utilitySlopeName, 5, ""), "", false }; // eqUtilLpSlope
        case 55: return { fromTable (utilitySlopeName, 5, ""), "", false }; // eqUtilHpSlope
        case 56: return { fromTable (eqBandTypeName, 5, ""), "", false }; // eqBand1Type
        case 57: return { fromTable (eqBandTypeName, 5, ""), "", false }; // eqBand2Type
        case 58: return { fromTable (eqBandTypeName, 5, ""), "", false }; // eqBand3Type
        case 59: return { fromTable (eqBandTypeName, 5, ""), "", false }; // eqBand4Type
        case 60: return { fromTable (eqBandTypeName, 5, ""), "", false }; // eqBand5Type
        case 61: return { fromTable (eqBandTypeName, 5, ""), "", false }; // eqBand6Type
        case 62: return { fromTable (eqBandTypeName, 5, ""), "", false }; // eqBand7Type
        case 63: return { fromTable (eqBandTypeName, 5, ""), "", false }; // eqBand8Type
        case 64: return { fromTable (responseModeName, 2, ""), "", false }; // responseMode
        case 67: return { fromTable (ballisticsTypeName, 5, ""), "", false }; // timingModeV3
        case 68: return { fromTable (guardModeName, 4, ""), "", false }; // guardMode
        case 70: return { fromTable (compensationModeName, 2, ""), "", false }; // compensationMode
        case 71: return { fromTable (optimizerCompensationModeName, 3, "Compensation: "), "", false }; // optimizerCompensationMode
        case 72: return { fromTable (syncModeName, 3, ""), "", false }; // syncMode
        case 73: return { fromTable (syncThresholdModeName, 4, ""), "", false }; // syncThresholdMode
        case 74: return { fromTable (syncQuietReferenceModeName, 2, ""), "", false }; // syncQuietReferenceMode
        default: return {};
    }
}
