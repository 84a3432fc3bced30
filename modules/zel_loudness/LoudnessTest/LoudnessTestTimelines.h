#pragma once

// Timelines of generated analysis values, from a fixed seed, for the self-tests and benchmarks
// that time or size what an analysis of a long recording stores.

class LoudnessTimeline;

class LoudnessTestTimelines
{
public:
    // Every entry of the first blockCount blocks, which the timeline must hold: levels from -60 to
    // -12 in steps of 0.01 and ranks from 0 to 1, realistic and never constant, as a measured
    // recording gives. The same blockCount always gives the same values.
    static void fillMeasured (LoudnessTimeline& timeline, int blockCount);
};
