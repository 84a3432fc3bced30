#pragma once

// What a saved parameter state carries: every parameter the deliverable declares to the host,
// and the four target-range floats whether declared or not, so that a restored state keeps the
// target range the user set.

class LoudnessStateSerialization
{
public:
    // False for an index outside the parameter table.
    static bool storesFloat (int index);
    static bool storesInt (int index);
    static bool storesBool (int index);

    // The range a value read from stored state is clamped into: the catalogue's host range of a
    // parameter that either deliverable declares, and for the four target-range floats the level
    // scales their range controls span (-70 to 0 LUFS, -70 to +6 dBFS). False for any other
    // index, whose stored values are only required to be finite, and for the four distribution
    // floats, which the engine publishes from its measurements beyond their host ranges.
    static bool floatRange (int index, float& min, float& max);
    static bool intRange (int index, int& min, int& max);

    // The type of the parameter trees the ARA targets keep.
    static constexpr const char* parameterStateNodeName = "LoudnessParameterState";
};
