// Generated once from the parameter catalogue tables; edit by hand from now on.
#pragma once

// Choice lists of the int parameters and the name tables of the product vocabulary. Each name
// table answers a constant text; a value outside its list gives the table's fallback text.

#include <juce_core/juce_core.h>

const char* rateModeName (int value) noexcept;
const char* lookaheadModeName (int value) noexcept;
const char* meterTypeName (int value) noexcept;
const char* distributionTypeName (int value) noexcept;
const char* rasterTypeName (int value) noexcept;
const char* deltaFieldTypeName (int value) noexcept;
const char* outputTypeName (int value) noexcept;
const char* dynamicsTypeName (int value) noexcept;
const char* lowLevelTypeName (int value) noexcept;
const char* layoutSourceModeName (int value) noexcept;
const char* layoutTargetModeName (int value) noexcept;
const char* layoutOutputModeName (int value) noexcept;
const char* adaptiveTypeName (int value) noexcept;
const char* timingModeName (int value) noexcept;
const char* limiterModeName (int value) noexcept;
const char* distributionRangeTypeName (int value) noexcept;
const char* gateModeName (int value) noexcept;
const char* fftWindowSizeName (int value) noexcept;
const char* fftWindowTypeName (int value) noexcept;
const char* fftScaleTypeName (int value) noexcept;
const char* channelModeName (int value) noexcept;
const char* rasterOrientationName (int value) noexcept;
const char* loudnessContourTypeName (int value) noexcept;
const char* weightingCurveName (int value) noexcept;
const char* splContourTypeName (int value) noexcept;
const char* phaseModeName (int value) noexcept;
const char* calibrationSignalTypeName (int value) noexcept;
const char* trueGainModeName (int value) noexcept;
const char* gainChangeWriteModeName (int value) noexcept;
const char* toleranceModeName (int value) noexcept;
const char* compensationActionName (int value) noexcept;
const char* detectorSlopeName (int value) noexcept;
const char* detectorMidBandShapeName (int value) noexcept;
const char* detectorMonitorModeName (int value) noexcept;
const char* utilitySlopeName (int value) noexcept;
const char* eqBandTypeName (int value) noexcept;
const char* responseModeName (int value) noexcept;
const char* ballisticsTypeName (int value) noexcept;
const char* guardModeName (int value) noexcept;
const char* compensationModeName (int value) noexcept;
const char* optimizerCompensationModeName (int value) noexcept;
const char* syncModeName (int value) noexcept;
const char* syncThresholdModeName (int value) noexcept;
const char* syncQuietReferenceModeName (int value) noexcept;

// Statistics of the meters, long ("PSR (True Peak - Short-Term)") or short ("PSR") form.
const char* statisticName (int statistic, bool longForm) noexcept;

// Further vocabulary that no int parameter lists as its choices.
const char* layoutPanelName (int panel) noexcept;
const char* meterScaleName (int value) noexcept;
const char* loudnessUnitSuffix (int measurementType) noexcept;
const char* relativeUnitSuffix (int measurementType) noexcept;
const char* loudnessUnitSuffixRelative (int measurementType, bool relative) noexcept;
const char* levelUnitSuffix (int statistic, int measurementType) noexcept;
const char* spectralMeterName (int value) noexcept;
const char* keyMeterName (int value) noexcept;
const char* lowLevelStatusName (int value) noexcept;
const char* contourShortName (int value) noexcept;
const char* calibrationInstruction (int calibrationSignal) noexcept;

// The choices an int parameter offers: one text per value 0, 1, ..., the text shown when no item
// is selected, and whether the list is drawn highlighted. Built on demand; an int without a
// choice list (or an index out of range) gets an empty list and is shown as a number.
struct PluginParameterChoices
{
    juce::StringArray items;
    juce::String nothingSelected;
    bool highlight = false;

    static PluginParameterChoices forInt (int index);

    // Appends prefix + name (i) for i = 0 .. count - 1 to the end of list, keeping what it held.
    using NameFunction = const char* (*) (int) noexcept;
    static void addChoices (juce::StringArray& list, int count, NameFunction name, const juce::String& prefix);
};
