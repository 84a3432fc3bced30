#pragma once

// Per-channel maximum over the last N pushed values; minus infinity stands for "none". An equal
// value supersedes the older one, so the queue's values fall strictly from front to back.

#include "util/SlidingExtremum.h"

struct SlidingMaximumOrder
{
    static constexpr float none() noexcept { return -std::numeric_limits<float>::infinity(); }
    static bool supersedes (float newer, float older) noexcept { return newer >= older; }
};

class SlidingMaximum : public SlidingExtremum<SlidingMaximumOrder>
{
public:
    using SlidingExtremum::SlidingExtremum;

    float getMaximum (int channel) const noexcept { return getExtremum (channel); }
    float getAllTimeMaximum (int channel) const noexcept { return getAllTimeExtremum (channel); }
};
