#pragma once

// One playback region as the document archive identifies it: its audio modification's
// persistent ID and its four ARA time properties (seconds), with its playback transformation
// flags, which are 0 for every region this plug-in can describe.

#include <cstdint>
#include <string>

struct ARARegionLayoutEntry
{
    std::string modificationID;
    double startInModificationTime = 0.0;
    double durationInModificationTime = 0.0;
    double startInPlaybackTime = 0.0;
    double durationInPlaybackTime = 0.0;
    std::int32_t transformationFlags = 0;

    // A non-empty ID, finite starts, finite durations above 0 and no transformation flags.
    bool isValid() const noexcept;

    // Equal IDs and flags, and each time within 1e-10 of the larger magnitude (at least 1), so
    // that a host's rounding of the same position matches while a moved region does not.
    bool matches (const ARARegionLayoutEntry& other) const noexcept;

    // The canonical order: the ID bytewise (a prefix first), then the start and duration in
    // playback time, the start and duration in modification time, then the flags.
    static bool canonicallyBefore (const ARARegionLayoutEntry& a, const ARARegionLayoutEntry& b) noexcept;
};
