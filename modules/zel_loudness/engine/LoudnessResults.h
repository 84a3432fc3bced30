#pragma once

// The condensed result of an analysis, per measurement type 0 to 11: the ascending list of
// every measured block level, the levels at a lower and an upper percentile (the source range)
// and the levels between those percentiles mapped onto 0 to 1. The optimisation and the target
// distribution work on the normalised lists; the queries below answer what the ranges, the
// optimisation gate and the interface ask of a record, with plain fallbacks where a type holds
// nothing.
//
// Not synchronised: the owner's locks guard a record. Type arguments may be 13 (the current
// type), which the queries replace by their fallback; anything else outside 0 to 11 counts as a
// type without data.

#include "dsp/MeasurementType.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

class LoudnessTimeline;

// The interpolated percentile p (clamped to 0 to 1, NaN counting as 0) of an ascending list;
// 0.5 for an empty list.
float percentileOfSorted (const std::vector<float>& sorted, float p);

class LoudnessResults
{
public:
    static constexpr float initialLow = -70.0f;
    static constexpr float initialHigh = 0.0f;

    LoudnessResults();

    // Empties the 24 lists (keeping their capacity), clears the ready flags, sets every range to
    // initialLow to initialHigh and empties the two reference texts.
    void clear();

    // Moves source into destination: the 24 value lists are moved, the ready flags and ranges
    // copied, and the two reference texts exchanged, so that source ends with destination's.
    static void moveAssign (LoudnessResults& destination, LoudnessResults& source);

    // The normalised list of one ascending levels list between the percentiles lower and upper
    // (clamped to 0 to 1 and put in order): low and high receive the levels at the percentiles,
    // out the levels from the lower to the upper percentile index mapped onto 0 to 1 and sorted.
    // A range of 0 maps every level to 0.5. False for an empty list or a range that is not
    // finite.
    static bool normalizeRange (const std::vector<float>& sortedLevels, float lower, float upper,
                                float& lowOut, float& highOut, std::vector<float>& out);

    // Rebuilds range, normalised list and ready flag from the levels lists, for all twelve types
    // or for one (0 to 11). A type that is empty or fails keeps what it had; the result is false
    // when any selected type was empty or failed.
    bool buildDistributions (bool allTypes, MeasurementType type, float lower, float upper);

    // Clears the record and fills it from value 0 (Source) of every block and channel of the
    // timeline, for all twelve types or for one, normalising each between the percentages
    // lowerPercent and upperPercent (0 to 100). Stops with false at the first type that has no
    // blocks, no channels or no finite level, or fails to normalise; the types before it are
    // ready.
    bool collectFromTimeline (const LoudnessTimeline& timeline, bool allTypes, MeasurementType type,
                              float lowerPercent, float upperPercent);

    //==============================================================================
    // Queries

    // The type (13 meaning fallbackType) is 0 to 11, ready and its normalised list not empty.
    bool isReady (int type, int fallbackType) const noexcept;

    // allTypes: every type ready with data; else isReady of the type.
    bool hasData (bool allTypes, int type) const noexcept;

    // For a ready type, writes its range and answers whether it is finite and in order; outputs
    // untouched for a type without data.
    bool getRange (int type, int fallbackType, float& lowOut, float& highOut) const noexcept;

    // The level at percentile p of the type's distribution, scaled onto lowLevel to highLevel;
    // a linear distribution for a type without data.
    float levelAtPercentile (int type, int fallbackType, float p, float lowLevel, float highLevel) const;

    // The fraction of the type's normalised values strictly below x (clamped to 0 to 1); x
    // itself, clamped, for a type without data.
    float fractionBelow (int type, int fallbackType, float x) const;

    //==============================================================================
    std::array<std::vector<float>, LOUDNESS_TYPE_COUNT> levels;
    std::array<std::vector<float>, LOUDNESS_TYPE_COUNT> normalised;
    std::array<std::uint8_t, LOUDNESS_TYPE_COUNT> ready {};
    std::array<float, LOUDNESS_TYPE_COUNT> low {};
    std::array<float, LOUDNESS_TYPE_COUNT> high {};

    // Built into while rebuilding, then swapped with the normalised list it replaces.
    std::vector<float> scratch;

    // The reference recording a reference record was read from.
    juce::String referencePath;
    juce::String referenceName;

private:
    const std::vector<float>* normalisedWithData (int type, int fallbackType) const noexcept;
};
