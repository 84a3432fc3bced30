#pragma once

// Per-channel minimum over the last N pushed values; plus infinity stands for "none". An equal
// value supersedes the older one, so the queue's values rise strictly from front to back.

#include "util/SlidingExtremum.h"

struct SlidingMinimumOrder
{
    static constexpr float none() noexcept { return std::numeric_limits<float>::infinity(); }
    static bool supersedes (float newer, float older) noexcept { return newer <= older; }
};

class SlidingMinimum : public SlidingExtremum<SlidingMinimumOrder>
{
public:
    using SlidingExtremum::SlidingExtremum;

    float getMinimum (int channel) const noexcept { return getExtremum (channel); }
    float getAllTimeMinimum (int channel) const noexcept { return getAllTimeExtremum (channel); }
};
