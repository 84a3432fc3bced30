#include "engine/LoudnessLookaheadStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
constexpr float noLevel = -std::numeric_limits<float>::infinity();

// Below this determinant the points lie on one abscissa and the line is not defined.
constexpr double degenerateDeterminant = 1e-12;

LoudnessLookaheadStatistics::Result both (float value) noexcept
{
    return { value, value };
}

float finiteOrNoLevel (float value) noexcept
{
    return std::isfinite (value) ? value : noLevel;
}

// The mean of sorted[from .. to], both ends given as rank fractions of the last index.
float rankMean (const std::vector<float>& sorted, float fromFraction, float toFraction) noexcept
{
    const auto last = static_cast<long> (sorted.size()) - 1;
    const auto rank = [last] (float fraction)
    { return std::clamp (std::lround (fraction * static_cast<float> (last)), 0L, last); };

    auto from = rank (fromFraction);
    auto to = rank (toFraction);

    if (from > to)
        std::swap (from, to);

    double sum = 0.0;

    for (auto r = from; r <= to; ++r)
        sum += sorted[static_cast<std::size_t> (r)];

    return static_cast<float> (sum / static_cast<double> (to - from + 1));
}

float trimmedMeanOf (const std::vector<float>& sorted) noexcept
{
    const auto k = static_cast<std::int64_t> (sorted.size());
    const auto trim = std::min (k / 10, (k - 1) / 2);

    double sum = 0.0;

    for (auto r = trim; r < k - trim; ++r)
        sum += sorted[static_cast<std::size_t> (r)];

    return static_cast<float> (sum / static_cast<double> (k - 2 * trim));
}

// One pass over the window for the statistics that need no ordering.
struct Sums
{
    std::int64_t n = 0;
    double sum = 0.0;
    double weightedSum = 0.0;
    double weights = 0.0;
    double sumX = 0.0;
    double sumXX = 0.0;
    double sumXY = 0.0;
    float minimum = std::numeric_limits<float>::infinity();
    float maximum = -std::numeric_limits<float>::infinity();
};

Sums sumWindow (int count, const LoudnessLookaheadWindow& window, bool targets)
{
    const auto blocks = std::abs (static_cast<std::int64_t> (count)) + 1;
    const std::int64_t step = count < 0 ? -1 : 1;
    Sums s;

    for (std::int64_t i = 0; i < blocks; ++i)
    {
        const auto v = window.at (i * step, targets);

        if (! std::isfinite (v))
            continue;

        const auto x = static_cast<double> (i * step);
        const auto weight = static_cast<double> (count >= 0 ? i + 1 : blocks - i);

        ++s.n;
        s.sum += v;
        s.weightedSum += weight * v;
        s.weights += weight;
        s.sumX += x;
        s.sumXX += x * x;
        s.sumXY += x * v;
        s.minimum = std::min (s.minimum, v);
        s.maximum = std::max (s.maximum, v);
    }

    return s;
}

float trendAt (int count, const Sums& s) noexcept
{
    const auto n = static_cast<double> (s.n);
    const auto mean = s.sum / n;

    if (s.n == 1)
        return static_cast<float> (mean);

    const auto determinant = n * s.sumXX - s.sumX * s.sumX;

    if (determinant < degenerateDeterminant)
        return static_cast<float> (mean);

    const auto slope = (n * s.sumXY - s.sumX * s.sum) / determinant;
    const auto intercept = (s.sum - slope * s.sumX) / n;
    const auto value = static_cast<float> (intercept + slope * static_cast<double> (count));

    return std::clamp (value, s.minimum, s.maximum);
}
} // namespace

LoudnessLookaheadStatistics::Result LoudnessLookaheadStatistics::statistic (int mode, int count,
                                                                            const LoudnessLookaheadWindow& window,
                                                                            std::vector<float>& scratch, bool targets)
{
    switch (mode)
    {
        case offset:
            return both (finiteOrNoLevel (window.at (count, targets)));

        case percentile:
            if (! window.collectSorted (count, targets, scratch))
                return both (noLevel);

            return { rankMean (scratch, 0.8f, 0.95f), rankMean (scratch, 0.05f, 0.2f) };

        case trimmedMean:
            if (! window.collectSorted (count, targets, scratch))
                return both (noLevel);

            return both (trimmedMeanOf (scratch));

        case average:
        case peak:
        case floor:
        case weightedAverage:
        case trend:
        {
            const auto s = sumWindow (count, window, targets);

            if (s.n == 0)
                return both (noLevel);

            switch (mode)
            {
                case average: return both (static_cast<float> (s.sum / static_cast<double> (s.n)));
                case peak: return both (s.maximum);
                case floor: return both (s.minimum);
                case weightedAverage: return both (static_cast<float> (s.weightedSum / s.weights));
                default: return both (trendAt (count, s));
            }
        }

        default:
            return both (finiteOrNoLevel (window.at (0, targets)));
    }
}

LoudnessLookaheadStatistics::Result LoudnessLookaheadStatistics::lookaheadStatistic (int mode, int count,
                                                                                     const LoudnessLookaheadWindow& window,
                                                                                     std::vector<float>& scratch)
{
    return statistic (mode, count, window, scratch, false);
}

LoudnessLookaheadStatistics::Result LoudnessLookaheadStatistics::lookaheadTargetStatistic (int mode, int count,
                                                                                           const LoudnessLookaheadWindow& window,
                                                                                           std::vector<float>& scratch)
{
    return statistic (mode, count, window, scratch, true);
}

LoudnessLookaheadStatistics::Results LoudnessLookaheadStatistics::evaluateLookahead (int mode, int count,
                                                                                     const LoudnessLookaheadWindow& window,
                                                                                     std::vector<float>& scratch)
{
    return { lookaheadStatistic (mode, count, window, scratch), lookaheadTargetStatistic (mode, count, window, scratch) };
}
