#pragma once

// Reads one float array of a stored engine analysis: an int32 count, then that many
// little-endian float32 values.

#include <cstdint>
#include <vector>

class ArchiveFieldReader;

// More floats than any analysis array holds (a level per block of a day-long recording at the
// smallest block size); a larger count is taken for a damaged archive.
constexpr std::int64_t maxArchiveFloatCount = std::int64_t { 1 } << 28;

// True when the whole array was read into values. A count that is negative, above
// maxArchiveFloatCount or larger than the bytes left allows is refused before anything is read
// or allocated, and leaves the reader's ok flag as it was. values changes only on success.
bool readFloatVector (ArchiveFieldReader& reader, std::vector<float>& values);
