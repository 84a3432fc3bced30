#pragma once

// The frequency weightings offered for loudness contours and the equaliser display, and the
// lookup of their built-in responses. Every response is tabulated in dB on a 512-point
// logarithmic frequency grid from 20 Hz to 20 kHz; the three equal-loudness contours have one
// row per listening level from 20 to 120 phon in steps of 10. Lookups interpolate linearly in dB
// over log frequency (and linearly over level), clamping both to the grid.
//
// Functions take the type as an int so that raw parameter values can be passed; values outside
// 0 to 8 read as type 0 (flat) in the lookups.

#include "params/PluginParameterChoices.h" // loudnessContourTypeName

#include <juce_core/juce_core.h>

enum LoudnessContourType : int
{
    CONTOUR_TYPE_NONE = 0,
    CONTOUR_TYPE_K_WEIGHTING = 1,
    CONTOUR_TYPE_ECMA418 = 2,
    CONTOUR_TYPE_ISO226_2003 = 3,
    CONTOUR_TYPE_ISO226_2023 = 4,
    CONTOUR_TYPE_FLETCHER_MUNSON = 5,
    CONTOUR_TYPE_ITU468 = 6,
    CONTOUR_TYPE_A_WEIGHTING = 7,
    CONTOUR_TYPE_C_WEIGHTING = 8,
    CONTOUR_TYPE_COUNT = 9,
};

// Grid sizes of the response tables.
constexpr int contourFrequencyCount = 512;
constexpr int contourLevelCount = 11;
constexpr float contourMinFrequency = 20.0f;
constexpr float contourMaxFrequency = 20000.0f;
constexpr float contourMinLevel = 20.0f;
constexpr float contourMaxLevel = 120.0f;

// The grids: F[i] = 20 * 1000^(i / 511) Hz and 20, 30, ..., 120 phon.
const float* contourFrequencies() noexcept;
const float* contourLevels() noexcept;

// Stable identifier ("k-weighting", ...); "none" for unknown values. The display name is
// loudnessContourTypeName (int), shared with the parameter choice list.
const char* contourTypeId (int type) noexcept;

// Accepts an identifier in any case, with blanks around it and "_" for "-", plus the aliases
// "flat", "off" (flat) and "ecma", "ecma-418". Leaves type untouched and returns false otherwise.
bool parseContourType (const juce::String& text, LoudnessContourType& type);

// True for the level-dependent equal-loudness contours (realised as FIR filters).
bool isFIRContourType (int type) noexcept;

// The start of the selected half of a type's table: one row of contourFrequencyCount values, or
// contourLevelCount such rows (row r for 20 + 10 r phon) for the FIR types. The response half
// (alternate false) is the weighting relative to 1 kHz, negated for the equal-loudness contours;
// the alternate half is a second, smaller counter-curve.
const float* contourTables (int type, bool alternate) noexcept;

// Interpolated value of one row at a frequency.
float lookupContourRow (const float* row, float frequency) noexcept;

// Interpolated value of a type's table; the level only matters for the FIR types.
float lookupContourTable (int type, const float* table, float frequency, float level) noexcept;
float lookupContourResponse (int type, bool alternate, float frequency, float level) noexcept;
// The same as a linear gain factor.
double lookupContourGain (int type, bool alternate, float frequency, float level) noexcept;

// Index k of the segment [values[k], values[k + 1]] of an ascending array (count >= 2) that
// brackets x, clamped to the first and last segment.
int segmentIndex (const float* values, int count, float x) noexcept;

// The reference sound pressure level "spl" of a settings object; 83 dB SPL when it is missing or
// not finite.
constexpr double defaultReferenceSpl = 83.0;
double readReferenceSpl (const juce::var& settings);
