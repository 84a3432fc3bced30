#pragma once

// The probes through which the ARA persistence tests read and patch archive bytes. Each check is
// a harness expectation: a false one records its text and ends the test, and the probe has then
// changed nothing.

#include <cstddef>
#include <cstdint>
#include <utility>

class ARAArchiveReader;

// The two record counts (audio sources, audio modifications) of the header the reader stands at;
// the reader is left just after it.
std::pair<std::int32_t, std::int32_t> readARAArchiveHeader (ARAArchiveReader& archiveReader);

// The low byteCount bytes of value into data at offset, least significant first.
void writeARALittleEndian (std::uint8_t* data, std::size_t dataSize, std::size_t offset, std::uint64_t value, int byteCount);
void writeARALittleEndian (std::uint8_t* data, std::size_t dataSize, std::size_t offset, std::uint64_t value);
void writeARALittleEndian (std::uint8_t* data, std::size_t dataSize, std::size_t offset, std::uint32_t value);
