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

    // The type of the parameter trees the ARA targets keep.
    static constexpr const char* parameterStateNodeName = "LoudnessParameterState";
};
