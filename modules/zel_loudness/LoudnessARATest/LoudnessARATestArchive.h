#pragma once

// The emulated host's document archive: bytes in memory that the plug-in writes and reads through
// the host's archiving interface, with a record of how it was written, so that a test can save a
// document, look into or damage the bytes and restore them. Its address is the archive reader or
// writer ref the plug-in is handed. One store or restore uses it at a time; it has no lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct LoudnessARATestArchive
{
    std::vector<std::uint8_t> bytes;
    // Told of every accepted write, before the bytes change.
    std::function<void (const std::uint8_t* buffer, std::size_t length)> writeObserver;
    std::string documentArchiveID = "com.ZELSoftware.ZELVantorin.aradocumentarchive.1";
    // Why the last rejected write was rejected; a later accepted write leaves it.
    std::string lastFailure;
    // Of the last write call, accepted or not.
    std::size_t lastWriteLength = 0;
    std::size_t lastWritePosition = 0;
    std::int32_t writeCount = 0;
};
