#include "dsp/FourthOrderFilter.h"

#include "dsp/FilterLoops.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <type_traits>

namespace
{
constexpr double pi = 3.14159265358979323846;

// BS.1770 stage parameters, chosen so that the bilinear designs reproduce the standard's 48 kHz
// coefficients at that rate.
constexpr double shelfFrequency = 1681.974450955533;
constexpr double shelfQ = 0.7071752369554196;
constexpr double shelfHighGain = 1.5848647011308556; // 10^(3.999843853973347 / 20)
constexpr double shelfBandGain = 1.2587209302325617; // shelfHighGain^0.4996667741545416
constexpr double highPassFrequency = 38.13547087602444;
constexpr double highPassQ = 0.5003270373238773;

std::complex<double> polynomialAt (const FourthOrderFilter::Coefficients& c, std::complex<double> z1) noexcept
{
    // Horner in z^-1.
    std::complex<double> sum = c[4];

    for (int k = 3; k >= 0; --k)
        sum = sum * z1 + c[static_cast<std::size_t> (k)];

    return sum;
}

} // namespace

void FourthOrderFilter::design (int numChannels, bool normalise, double rate)
{
    clear();

    if (numChannels > 0 && rate > 0.0)
        designKWeighting (numChannels, normalise, rate);
}

void FourthOrderFilter::designKWeighting (int numChannels, bool normalise, double rate)
{
    if (numChannels <= 0 || ! (rate > 0.0))
    {
        clear();
        return;
    }

    states.assign (static_cast<std::size_t> (numChannels), State {});
    channels = numChannels;
    sampleRate = rate;

    auto k = std::tan (pi * shelfFrequency / rate);
    auto d = 1.0 + k / shelfQ + k * k;
    const auto pb0 = (shelfHighGain + shelfBandGain * k / shelfQ + k * k) / d;
    const auto pb1 = 2.0 * (k * k - shelfHighGain) / d;
    const auto pb2 = (shelfHighGain - shelfBandGain * k / shelfQ + k * k) / d;
    const auto pa1 = 2.0 * (k * k - 1.0) / d;
    const auto pa2 = (1.0 - k / shelfQ + k * k) / d;

    // The high-pass numerator is 1, -2, 1.
    k = std::tan (pi * highPassFrequency / rate);
    d = 1.0 + k / highPassQ + k * k;
    const auto ra1 = 2.0 * (k * k - 1.0) / d;
    const auto ra2 = (1.0 - k / highPassQ + k * k) / d;

    b = { pb0, pb1 - 2.0 * pb0, pb0 - 2.0 * pb1 + pb2, pb1 - 2.0 * pb2, pb2 };
    a = { 1.0, pa1 + ra1, pa1 * ra1 + pa2 + ra2, pa1 * ra2 + pa2 * ra1, pa2 * ra2 };

    if (normalise)
    {
        const auto gain = getMagnitude (1000.0);

        for (auto& coefficient : b)
            coefficient /= gain;
    }
}

void FourthOrderFilter::clear() noexcept
{
    channels = 0;
    sampleRate = 0.0;
    b = { 1.0, 0.0, 0.0, 0.0, 0.0 };
    a = { 1.0, 0.0, 0.0, 0.0, 0.0 };
    states.clear();
}

void FourthOrderFilter::reset() noexcept
{
    for (auto& w : states)
        w.fill (0.0);
}

double FourthOrderFilter::getMagnitude (double frequency) const noexcept
{
    if (sampleRate <= 0.0)
        return 1.0;

    const auto f = std::clamp (frequency, 0.0, sampleRate / 2.0);
    const auto z1 = std::polar (1.0, -2.0 * pi * f / sampleRate);
    return std::abs (polynomialAt (b, z1) / polynomialAt (a, z1));
}

namespace
{
// The coefficients, passed to the loops by value: a copy of their own, whose address nothing
// else holds, stays in registers, where through a reference every store to a double output
// might have changed them and each frame read all nine again.
struct Section
{
    double b0, b1, b2, b3, b4, a1, a2, a3, a4;
};

// group channels, stride apart in the buffers, filtered frame by frame. Their states live in
// locals for the whole run, so the recursion stays in registers; two channels at once let each
// recursion overlap the other's latency. Every sample sees the same operations in the same order,
// whatever the group.
template <std::size_t group, typename In, typename Out>
void filterGroup (const Section k, std::array<double, 5>* states, const In* in, Out* out, std::size_t frames, std::size_t stride, double scale) noexcept
{
    double w1[group], w2[group], w3[group], w4[group];

    for (std::size_t g = 0; g < group; ++g)
    {
        w1[g] = states[g][1];
        w2[g] = states[g][2];
        w3[g] = states[g][3];
        w4[g] = states[g][4];
    }

    const auto run = [&] (auto scaled)
    {
        for (std::size_t i = 0, at = 0; i < frames; ++i, at += stride)
        {
            for (std::size_t g = 0; g < group; ++g)
            {
                auto x = static_cast<double> (in[at + g]);

                if constexpr (decltype (scaled)::value)
                    x /= scale;

                // The older feedback terms first: only the last product waits for the previous
                // sample's w0, so the recursion carries one multiply-subtract from sample to
                // sample instead of four.
                const auto w0 = (x - (k.a4 * w4[g] + k.a3 * w3[g] + k.a2 * w2[g])) - k.a1 * w1[g];
                const auto y = k.b0 * w0 + k.b1 * w1[g] + k.b2 * w2[g] + k.b3 * w3[g] + k.b4 * w4[g];
                w4[g] = w3[g];
                w3[g] = w2[g];
                w2[g] = w1[g];
                w1[g] = w0;
                out[at + g] = static_cast<Out> (y);
            }
        }
    };

    // Dividing by 1 changes no sample; the common unscaled call skips the division.
    if (scale == 1.0)
        run (std::false_type {});
    else
        run (std::true_type {});

    for (std::size_t g = 0; g < group; ++g)
        states[g] = { w1[g], w1[g], w2[g], w3[g], w4[g] };
}

// Two channels in the two lanes of one vector (the width every x86-64 processor has): each lane
// sees the operations of filterGroup in the same order, so every sample is the same bit for bit,
// at about half the instructions of two scalar recursions. The two channels may be neighbours in
// one interleaved buffer or lie in buffers of their own, stride apart in each.
template <typename In, typename Out>
void filterPair (const Section k, std::array<double, 5>& first, std::array<double, 5>& second, const In* inFirst, const In* inSecond,
                 Out* outFirst, Out* outSecond, std::size_t frames, std::size_t stride, double scale) noexcept
{
    typedef double Pair __attribute__ ((vector_size (2 * sizeof (double))));
    Pair w1 { first[1], second[1] };
    Pair w2 { first[2], second[2] };
    Pair w3 { first[3], second[3] };
    Pair w4 { first[4], second[4] };

    const auto run = [&] (auto scaled)
    {
        for (std::size_t i = 0, at = 0; i < frames; ++i, at += stride)
        {
            Pair x { static_cast<double> (inFirst[at]), static_cast<double> (inSecond[at]) };

            if constexpr (decltype (scaled)::value)
                x /= scale;

            const Pair w0 = (x - (k.a4 * w4 + k.a3 * w3 + k.a2 * w2)) - k.a1 * w1;
            const Pair y = k.b0 * w0 + k.b1 * w1 + k.b2 * w2 + k.b3 * w3 + k.b4 * w4;
            w4 = w3;
            w3 = w2;
            w2 = w1;
            w1 = w0;
            outFirst[at] = static_cast<Out> (y[0]);
            outSecond[at] = static_cast<Out> (y[1]);
        }
    };

    if (scale == 1.0)
        run (std::false_type {});
    else
        run (std::true_type {});

    first = { w1[0], w1[0], w2[0], w3[0], w4[0] };
    second = { w1[1], w1[1], w2[1], w3[1], w4[1] };
}
} // namespace

template <typename In, typename Out>
void FourthOrderFilter::processChannel (int channel, const In* in, Out* out, int count, double scale) noexcept
{
    if (channel < 0 || channel >= channels || in == nullptr || out == nullptr || count <= 0 || isInvalidFilterScale (scale))
        return;

    const Section k { b[0], b[1], b[2], b[3], b[4], a[1], a[2], a[3], a[4] };
    filterGroup<1> (k, states.data() + channel, in, out, static_cast<std::size_t> (count), 1, scale);
}

template <typename In, typename Out>
void FourthOrderFilter::processInterleaved (const In* in, Out* out, int frames, double scale) noexcept
{
    if (channels <= 0 || in == nullptr || out == nullptr || frames <= 0 || isInvalidFilterScale (scale))
        return;

    // Channel by channel (in pairs) over all frames: each output sample is written after its own
    // input was read, so in and out may be the same buffer.
    const Section k { b[0], b[1], b[2], b[3], b[4], a[1], a[2], a[3], a[4] };
    const auto numChannels = static_cast<std::size_t> (channels);
    const auto numFrames = static_cast<std::size_t> (frames);
    std::size_t c = 0;

    for (; c + 2 <= numChannels; c += 2)
        filterPair (k, states[c], states[c + 1], in + c, in + c + 1, out + c, out + c + 1, numFrames, numChannels, scale);

    if (c < numChannels)
        filterGroup<1> (k, states.data() + c, in + c, out + c, numFrames, numChannels, scale);
}

bool FourthOrderFilter::processChannelPair (FourthOrderFilter& first, int firstChannel, FourthOrderFilter& second, int secondChannel,
                                            const float* firstIn, const float* secondIn, double* firstOut, double* secondOut,
                                            int count) noexcept
{
    if (firstChannel < 0 || firstChannel >= first.channels || secondChannel < 0 || secondChannel >= second.channels || first.b != second.b
        || first.a != second.a || (&first == &second && firstChannel == secondChannel) || firstIn == nullptr || secondIn == nullptr
        || firstOut == nullptr || secondOut == nullptr || count <= 0)
        return false;

    const Section k { first.b[0], first.b[1], first.b[2], first.b[3], first.b[4], first.a[1], first.a[2], first.a[3], first.a[4] };
    filterPair (k, first.states[static_cast<std::size_t> (firstChannel)], second.states[static_cast<std::size_t> (secondChannel)], firstIn,
                secondIn, firstOut, secondOut, static_cast<std::size_t> (count), 1, 1.0);
    return true;
}

bool FourthOrderFilter::channelsInStep (const FourthOrderFilter& first, int firstChannel, const FourthOrderFilter& second,
                                        int secondChannel) noexcept
{
    if (firstChannel < 0 || firstChannel >= first.channels || secondChannel < 0 || secondChannel >= second.channels)
        return false;

    // The bits, not the values: a zero of the other sign can give an output of the other sign.
    const auto& a = first.states[static_cast<std::size_t> (firstChannel)];
    const auto& b = second.states[static_cast<std::size_t> (secondChannel)];
    return first.b == second.b && first.a == second.a && std::memcmp (a.data(), b.data(), sizeof (State)) == 0;
}

void FourthOrderFilter::copyChannelState (int channel, const FourthOrderFilter& other, int otherChannel) noexcept
{
    if (channel >= 0 && channel < channels && otherChannel >= 0 && otherChannel < other.channels)
        states[static_cast<std::size_t> (channel)] = other.states[static_cast<std::size_t> (otherChannel)];
}

ZEL_INSTANTIATE_FILTER_PROCESSING (FourthOrderFilter)
