#include "dsp/LoudnessMeterChannel.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
}

LoudnessMeterChannel::LoudnessMeterChannel() noexcept
{
    resetValues();
}

void LoudnessMeterChannel::reset() noexcept
{
    if (weighted != nullptr)
        weighted->reset();

    if (unweighted != nullptr)
        unweighted->reset();

    resetValues();
}

void LoudnessMeterChannel::releaseStates() noexcept
{
    weighted.reset();
    unweighted.reset();
    resetValues();
    windowFill.fill (0);
}

void LoudnessMeterChannel::accumulate (int slot, float v) noexcept
{
    const auto s = static_cast<std::size_t> (slot);
    current[s] = v;

    if (! std::isfinite (v))
        return;

    sum[s] = std::isfinite (sum[s]) ? sum[s] + v : v;
    maximum[s] = (! std::isfinite (maximum[s]) || v > maximum[s]) ? v : maximum[s];
    count[s] += 1.0f;
}

void LoudnessMeterChannel::resetValues() noexcept
{
    current.fill (minusInfinity);
    sum.fill (minusInfinity);
    maximum.fill (minusInfinity);
    blockLoudness.fill (minusInfinity);
    count.fill (0.0f);
    edgeFlag.fill (0);
    effectiveWindow.fill (0);

    for (auto& hold : peakHold)
        hold.reset();

    invalidateIntegratedCache();
}
