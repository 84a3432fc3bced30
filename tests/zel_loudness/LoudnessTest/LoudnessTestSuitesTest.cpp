#include "LoudnessTest/LoudnessTest.h"
#include "SuiteFailure.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The same cell for a linked kind as for the per-channel kind of its family: a table whose stride
// forgot the linked kinds.
LoudnessTimelineEntry& aliasingLinkedCells (LoudnessTimeline& timeline, int block, MeasurementType type, int channel)
{
    const auto aliased = LoudnessTimeline::isPerChannel (type) ? type : static_cast<MeasurementType> (LoudnessTimeline::kindOf (type));
    return timeline.blockAt (block, aliased, LoudnessTimeline::isPerChannel (type) ? channel : 0);
}
} // namespace

TEST (LoudnessTimelineSuite, PassesAndFailsAtTheFirstSharedCell)
{
    LoudnessTest fixture (28);
    EXPECT_EQ (failureOf ([&] { fixture.runLoudnessTimelineTest(); }), "");

    const auto failure = failureOf ([&] { fixture.runLoudnessTimelineTest (aliasingLinkedCells); });
    EXPECT_NE (failure.find ("measurement.getMeasurement(index) == fCurrent"), std::string::npos) << failure;
    EXPECT_NE (failure.find ("runLoudnessTimelineTest"), std::string::npos) << failure;
}
