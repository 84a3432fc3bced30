#pragma once

// Pure helpers that turn a measurement type, a choice value or a per-type family into the right
// parameter index or value. They take no store, or read one only through its getters, and answer
// a default for every value they do not know, so callers may pass raw parameter values.
//
// A base loudness type is the slot of a measurement: 0 momentary, 1 short term, 2 RMS,
// 3 true peak, 4 peak, 5 integrated.

#include "dsp/MeasurementType.h"

#include <array>
#include <cstdint>

class PluginParams;

// Per-type families: the member of base type t, or the momentary member for t outside 1 to 5.
int limiterLookaheadIndex (int baseType) noexcept; // floats
int limiterAttackIndex (int baseType) noexcept;    // floats
int limiterThresholdIndex (int baseType) noexcept; // floats
int limiterCeilingIndex (int baseType) noexcept;   // floats
int enableIndex (int baseType) noexcept;           // bools
int channelLinkIndex (int baseType) noexcept;      // bools
int thresholdLinkIndex (int baseType) noexcept;    // bools

// As isPeakMeasurementType, with LOUDNESS_TYPE_AUTO standing for the store's loudnessTypeV2.
bool isPeakMeasurementTypeOrCurrent (const PluginParams& store, int type) noexcept;

// Choice values.
bool isDitheredBallistics (int ballisticsType) noexcept;
int filterSlopeOrder (int utilitySlope) noexcept;
int detectorSlopeOrder (int detectorSlope) noexcept;
int fftSizeFor (const PluginParams& store) noexcept;
float combineByLookaheadMode (const PluginParams& store, float a, float b) noexcept;
float clampTrueGain (const PluginParams& store, float gain) noexcept;
bool isCompanionSidechain (const PluginParams& store) noexcept;

// An opaque display colour of the theme, independent of any graphics library.
struct ThemeColour
{
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
};

// Colours in the order of the display layers: source, normal, target, output.
using ThemeColours = std::array<ThemeColour, 4>;

// The four layer colours from the colour floats: each component is the float truncated to an
// integer, of which the low 8 bits are used.
ThemeColours themeColours (const PluginParams& store) noexcept;

// Parameter groups tested by the engine's change handling and the preset rules.
bool isVisualFloat (int index) noexcept;
bool isVisualFloatOrSourceR (int index) noexcept;
bool isVisualInt (int index) noexcept;
bool isVisualIntOrRaster (int index) noexcept;
bool isVisualBool (int index) noexcept;
bool isEngineOutputFloat (int index) noexcept;
bool isTransferFloat (int index) noexcept;
bool isEqualiserInt (int index) noexcept;
bool isEqualiserBool (int index) noexcept;
