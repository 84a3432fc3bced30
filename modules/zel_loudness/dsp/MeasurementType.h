#pragma once

#include <array>

// What a meter can show. Types 0 to 4 and 10 are measured per channel, 5 to 9 and 11 on all
// channels together. The underlying type is fixed so that any stored int is a valid value.
enum MeasurementType : int
{
    LOUDNESS_TYPE_MOMENTARY = 0,
    LOUDNESS_TYPE_SHORT_TERM = 1,
    LOUDNESS_TYPE_RMS = 2,
    LOUDNESS_TYPE_TRUE_PEAK = 3,
    LOUDNESS_TYPE_PEAK = 4,
    LOUDNESS_TYPE_MOMENTARY_LINKED = 5,
    LOUDNESS_TYPE_SHORT_TERM_LINKED = 6,
    LOUDNESS_TYPE_RMS_LINKED = 7,
    LOUDNESS_TYPE_TRUE_PEAK_LINKED = 8,
    LOUDNESS_TYPE_PEAK_LINKED = 9,
    LOUDNESS_TYPE_INTEGRATED = 10,
    LOUDNESS_TYPE_INTEGRATED_LINKED = 11,
    LOUDNESS_TYPE_COUNT = 12,
    LOUDNESS_TYPE_AUTO = 13,
};

// The order in which every walk over all twelve types visits them: the per-channel types with
// the integrated one after short term, then the linked types in the same order.
inline constexpr std::array<MeasurementType, LOUDNESS_TYPE_COUNT> measurementTypeOrder {
    LOUDNESS_TYPE_MOMENTARY,        LOUDNESS_TYPE_SHORT_TERM,        LOUDNESS_TYPE_INTEGRATED,
    LOUDNESS_TYPE_RMS,              LOUDNESS_TYPE_TRUE_PEAK,         LOUDNESS_TYPE_PEAK,
    LOUDNESS_TYPE_MOMENTARY_LINKED, LOUDNESS_TYPE_SHORT_TERM_LINKED, LOUDNESS_TYPE_INTEGRATED_LINKED,
    LOUDNESS_TYPE_RMS_LINKED,       LOUDNESS_TYPE_TRUE_PEAK_LINKED,  LOUDNESS_TYPE_PEAK_LINKED,
};

// Classes of measurement types. LOUDNESS_TYPE_AUTO, with which the engine means every type,
// counts as unlinked and as nothing else.
bool isLoudnessMeasurementType (int type) noexcept;
bool isIntegratedMeasurementType (int type) noexcept;
bool isPeakMeasurementType (int type) noexcept;
bool isLinkedMeasurementType (int type) noexcept;
constexpr bool isUnlinkedMeasurementType (int type) noexcept
{
    return (type >= LOUDNESS_TYPE_MOMENTARY && type <= LOUDNESS_TYPE_PEAK) || type == LOUDNESS_TYPE_INTEGRATED
           || type == LOUDNESS_TYPE_AUTO;
}

// The measurement type of a base type, plain or channel-linked.
MeasurementType meterTypeWithLink (int baseType, bool linked) noexcept;
// The base type (slot) of each measurement type from short term on. At namespace scope, the table
// is one constant in the program; inside the function, the compiler built it on the stack at
// every call, and the meters ask for slots in their per-block work.
inline constexpr int baseLoudnessTypeSlots[] = { 1, 2, 3, 4, 0, 1, 2, 3, 4, 5, 5 };
// The base type (slot) of a measurement type; 0 for anything unknown.
constexpr int baseLoudnessType (int type) noexcept
{
    return type >= LOUDNESS_TYPE_SHORT_TERM && type <= LOUDNESS_TYPE_INTEGRATED_LINKED
               ? baseLoudnessTypeSlots[type - LOUDNESS_TYPE_SHORT_TERM]
               : 0;
}
// The per-channel type measuring the same as the given type.
MeasurementType unlinkedMeasurementType (int type) noexcept;
