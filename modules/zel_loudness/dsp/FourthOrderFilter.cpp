#include "dsp/FourthOrderFilter.h"

#include "dsp/FilterLoops.h"

#include <algorithm>
#include <cmath>
#include <complex>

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

// Inline so that the per-sample loops get it inlined: as a global symbol of a shared-object-ready
// build it would stay a call per sample.
inline double FourthOrderFilter::tick (State& w, double x) const noexcept
{
    const auto w0 = x - a[1] * w[1] - a[2] * w[2] - a[3] * w[3] - a[4] * w[4];
    const auto y = b[0] * w0 + b[1] * w[1] + b[2] * w[2] + b[3] * w[3] + b[4] * w[4];
    w[4] = w[3];
    w[3] = w[2];
    w[2] = w[1];
    w[1] = w0;
    w[0] = w0;
    return y;
}

template <typename In, typename Out>
void FourthOrderFilter::processChannel (int channel, const In* in, Out* out, int count, double scale) noexcept
{
    if (channel < 0 || channel >= channels)
        return;

    auto& w = states[static_cast<std::size_t> (channel)];
    filterChannelSamples ([&] (double x) { return tick (w, x); }, in, out, count, scale);
}

template <typename In, typename Out>
void FourthOrderFilter::processInterleaved (const In* in, Out* out, int frames, double scale) noexcept
{
    filterInterleavedSamples ([this] (std::size_t c, double x) { return tick (states[c], x); }, channels, in, out, frames, scale);
}

ZEL_INSTANTIATE_FILTER_PROCESSING (FourthOrderFilter)
