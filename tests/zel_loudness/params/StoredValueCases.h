#pragma once

// Values that no writer of the product stores but a damaged or hostile stored state can carry,
// for every float, int and bool a parameter state stores: both infinities, doubles beyond the
// float range, the empty text, an integer beyond the int range and a value just beyond the
// parameter's own range. The readers of stored state (host state, state files, presets, the ARA
// archive) each run the whole table, in batches, each batch in a child process: on a reader that
// lets such a value through, the process allocates without bound, hangs on the audio thread or
// dies, and the suite must survive that to report it.

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct StoredValueCase
{
    enum class Kind
    {
        floatKind,
        intKind,
        boolKind,
    };

    Kind kind = Kind::floatKind;
    int index = 0;
    juce::String text;

    juce::Identifier id() const;
    std::string describe() const;
};

// Every case, floats first, in index order, then ints and bools.
std::vector<StoredValueCase> storedValueCases();

// The batch-th of batches about equal slices of the table.
std::vector<StoredValueCase> storedValueBatch (int batch, int batches);

// The first stored parameter of tree whose value is out of range (a float that is not finite or
// lies outside LoudnessStateSerialization::floatRange, an int outside intRange, a bool other than
// 0 or 1), described; empty when every one is in range. Absent parameters count as in range.
std::string firstStoredValueOutOfRange (const juce::ValueTree& tree);

// The largest single allocation any path may make for one of these cases on a stereo stream at
// 48 kHz: far above what the largest in-range settings need, far below what an unbounded time or
// length asks for.
constexpr std::size_t storedValueAllocationBound = std::size_t { 256 } << 20;

// Inside a child test: runs the batch's cases through runCase under a stall watchdog that counts
// finished cases, stops at the first case that fails, and writes "ok" to the report when none
// did. Outside a child (no report path) it does nothing and answers false.
bool runStoredValueBatch (const char* reportVariable, int batch, int batches,
                          const std::function<void (const StoredValueCase&)>& runCase);
