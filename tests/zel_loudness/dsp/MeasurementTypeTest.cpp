/*
 * Pins the numeric measurement types in tables: the classes a type falls in, its base type and its
 * unlinked partner, then the way back from base type and link flag to the type. Types 0 to 4 have
 * their linked partners five higher, at 5 to 9, while the integrated pair sits side by side at 10
 * and 11. The last loop joins both directions in a round trip.
 */
#include "dsp/MeasurementType.h"

#include <gtest/gtest.h>

TEST (MeasurementType, MeasurementTypeClasses)
{
    struct TypeCase
    {
        int type;
        bool loudness, integrated, peak, linked, unlinked;
        // Types 10 and 11 share base 5. Unknown types give 0 just as type 0 does, so a base of 0
        // does not prove a type valid.
        int base;
        int unlinkedType;
    };
    // clang-format off
    const TypeCase cases[] = {
        { -1, false, false, false, false, false, 0, 0 },
        {  0, true,  false, false, false, true,  0, 0 },
        {  1, true,  false, false, false, true,  1, 1 },
        {  2, false, false, false, false, true,  2, 2 },
        {  3, false, false, true,  false, true,  3, 3 },
        {  4, false, false, true,  false, true,  4, 4 },
        {  5, true,  false, false, true,  false, 0, 0 },
        {  6, true,  false, false, true,  false, 1, 1 },
        {  7, false, false, false, true,  false, 2, 2 },
        {  8, false, false, true,  true,  false, 3, 3 },
        {  9, false, false, true,  true,  false, 4, 4 },
        { 10, true,  true,  false, false, true,  5, 10 },
        { 11, true,  true,  false, true,  false, 5, 10 },
        { 12, false, false, false, false, false, 0, 0 },
        { 13, false, false, false, false, true,  0, 0 },
        { 14, false, false, false, false, false, 0, 0 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type);
        EXPECT_EQ (isLoudnessMeasurementType (c.type), c.loudness);
        EXPECT_EQ (isIntegratedMeasurementType (c.type), c.integrated);
        EXPECT_EQ (isPeakMeasurementType (c.type), c.peak);
        EXPECT_EQ (isLinkedMeasurementType (c.type), c.linked);
        EXPECT_EQ (isUnlinkedMeasurementType (c.type), c.unlinked);
        EXPECT_EQ (baseLoudnessType (c.type), c.base);
        EXPECT_EQ (unlinkedMeasurementType (c.type), c.unlinkedType);
    }
}

TEST (MeasurementType, MeterTypeWithLinkIsTheInverseOfTheSlot)
{
    struct LinkCase
    {
        int baseType;
        int plain;
        int linked;
    };
    // A base outside 0 to 5 is treated as 0, so 13 gives 0, or 5 when linked.
    const LinkCase cases[] = { { -1, 0, 5 }, { 0, 0, 5 }, { 1, 1, 6 }, { 2, 2, 7 }, { 3, 3, 8 },
                               { 4, 4, 9 }, { 5, 10, 11 }, { 6, 0, 5 }, { 7, 0, 5 }, { 13, 0, 5 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "base type " << c.baseType);
        EXPECT_EQ (meterTypeWithLink (c.baseType, false), c.plain);
        EXPECT_EQ (meterTypeWithLink (c.baseType, true), c.linked);
    }

    // Type 8 has base 3 and is linked, which leads back to 8. Type 12 would come back as 0 and
    // fail if the count took it in.
    for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
        EXPECT_EQ (meterTypeWithLink (baseLoudnessType (type), isLinkedMeasurementType (type)), type);
}
