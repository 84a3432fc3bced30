#pragma once

// What identifies a region sequence (a host track) in the document archive, since ARA gives it
// no persistent ID: its name, its order index and its playback regions in canonical order. A
// layout without regions is invalid: it matches nothing and is never stored.

#include "ara/ARARegionLayoutEntry.h"

#include <cstdint>
#include <string>
#include <vector>

struct ARARegionSequenceLayout
{
    std::string name;
    std::int32_t orderIndex = 0;
    std::vector<ARARegionLayoutEntry> entries;

    bool isValid() const noexcept { return ! entries.empty(); }

    // Sorts the entries into canonical order, so that equal layouts list them alike.
    void sortCanonically();

    // As many entries as other, pairwise matching; false for an invalid layout.
    bool hasEntriesOf (const ARARegionSequenceLayout& other) const noexcept;

    // Records in the pending list are the same when names and order indices are equal as well.
    bool matches (const ARARegionSequenceLayout& other) const noexcept;

    // How well a sequence whose live layout is live fits stored: -1 when live is invalid or
    // their entries differ, otherwise 2 for equal names plus 1 for equal order indices.
    static int score (const ARARegionSequenceLayout& live, const ARARegionSequenceLayout& stored) noexcept;
};
