#pragma once

// The largest magnitude of a run of samples in each lane of a 16-byte vector (four floats or two
// doubles): lane l takes the samples l, l + lanes, l + 2 lanes ... Each lane starts from what it
// holds, and a NaN is passed over as std::max (lane, |x|) passes it over (the comparison is false,
// so the lane keeps its value). The largest of the other magnitudes is one value whatever the
// order, so the result is the same as one sample at a time.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

template <typename Sample>
struct MagnitudeLanes
{
    static constexpr std::size_t count = 16 / sizeof (Sample);
    Sample values[count] {};
};

template <typename Sample>
void gatherLargestMagnitudes (const Sample* samples, std::size_t count, MagnitudeLanes<Sample>& lanes) noexcept
{
    typedef Sample Vector __attribute__ ((vector_size (16)));
    using Bits = std::conditional_t<sizeof (Sample) == 4, std::int32_t, std::int64_t>;
    typedef Bits BitVector __attribute__ ((vector_size (16)));
    constexpr auto width = MagnitudeLanes<Sample>::count;

    // The magnitude clears the sign bit, as std::abs does (a NaN stays a NaN).
    constexpr auto magnitudeBits = std::numeric_limits<Bits>::max();
    BitVector magnitude;

    for (std::size_t lane = 0; lane < width; ++lane)
        magnitude[lane] = magnitudeBits;

    Vector even;
    std::memcpy (&even, lanes.values, sizeof (even));
    auto odd = even;
    std::size_t i = 0;

    // Two vectors, so that consecutive maxima overlap.
    for (; i + 2 * width <= count; i += 2 * width)
    {
        Vector first, second;
        std::memcpy (&first, samples + i, sizeof (first));
        std::memcpy (&second, samples + i + width, sizeof (second));
        first = reinterpret_cast<Vector> (reinterpret_cast<BitVector> (first) & magnitude);
        second = reinterpret_cast<Vector> (reinterpret_cast<BitVector> (second) & magnitude);
        even = first > even ? first : even;
        odd = second > odd ? second : odd;
    }

    even = odd > even ? odd : even;
    std::memcpy (lanes.values, &even, sizeof (even));

    for (; i < count; ++i)
        lanes.values[i % width] = std::max (lanes.values[i % width], std::abs (samples[i]));
}
