#include "dsp/LoudnessContourIIR.h"

#include "dsp/Ecma418Tables.h"
#include "dsp/Itu468Prototypes.h"

#include "dsp/FilterLoops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace
{
constexpr double pi = 3.14159265358979323846;

using Complex = std::complex<double>;


bool validDesign (int channels, double sampleRate) noexcept
{
    return channels >= 1 && sampleRate > 0.0;
}

LoudnessContourIIR::Section sectionFromPairs (Complex za, Complex zb, Complex pa, Complex pb) noexcept
{
    return { 1.0, -(za + zb).real(), (za * zb).real(), -(pa + pb).real(), (pa * pb).real() };
}

// Scales the first section's numerator so that the cascade's gain at 1 kHz is 1.
void normaliseAtOneKilohertz (std::vector<LoudnessContourIIR::Section>& sections, double sampleRate) noexcept
{
    const auto theta = 2.0 * pi * 1000.0 / sampleRate;
    auto magnitude = 1.0;

    for (const auto& section : sections)
        magnitude *= sectionMagnitude (section, theta);

    auto& first = sections.front();
    first.b0 /= magnitude;
    first.b1 /= magnitude;
    first.b2 /= magnitude;
}
} // namespace

void LoudnessContourIIR::setSections (int numChannels, const std::vector<Section>& newSections, double rate)
{
    // Copied first: newSections may be this cascade's own list.
    std::vector<Section> copy (newSections);
    clear();

    if (numChannels <= 0 || ! (rate > 0.0))
        return;

    states.assign (static_cast<std::size_t> (numChannels), std::vector<State> (copy.size()));
    sections.swap (copy);
    channels = numChannels;
    sampleRate = rate;
}

void LoudnessContourIIR::designEcma418 (int numChannels, double rate)
{
    if (! validDesign (numChannels, rate))
    {
        clear();
        return;
    }

    const auto* table = ecma418Table (nearestStandardRate (rate));
    std::vector<Section> list;
    list.reserve (ecma418SectionCount);

    for (int i = 0; i < ecma418SectionCount; ++i)
    {
        const auto* s = table + 5 * i;
        list.push_back ({ s[0], s[1], s[2], s[3], s[4] });
    }

    setSections (numChannels, list, rate);
}

void LoudnessContourIIR::designItu468 (int numChannels, double rate)
{
    if (! validDesign (numChannels, rate))
    {
        clear();
        return;
    }

    const auto* c = itu468Prototype (nearestStandardRate (rate));

    // Poles are kept strictly in the left half-plane and pairs strictly complex.
    const auto real = [] (double x) { return std::min (x, -1.0e-9); };
    const auto imag = [] (double x) { return std::max (std::abs (x), 1.0e-9); };

    std::array<Complex, 10> s;
    s[0] = { real (c[0]), 0.0 };

    for (int pair = 0; pair < 4; ++pair)
    {
        const auto k = static_cast<std::size_t> (1 + 2 * pair);
        s[k] = { real (c[k]), imag (c[k + 1]) };
        s[k + 1] = std::conj (s[k]);
    }

    s[9] = { real (c[9]), 0.0 };

    const auto bilinear = [k = 2.0 * rate] (Complex x) { return (k + x) / (k - x); };

    std::array<Complex, 10> poles;
    std::transform (s.begin(), s.end(), poles.begin(), bilinear);

    // One zero at DC, the other nine at Nyquist.
    std::array<Complex, 10> zeros;
    zeros.fill (-1.0);
    zeros[0] = bilinear (0.0);

    if (std::abs (zeros[0]) > 1.0)
        zeros[0] = 1.0 / std::conj (zeros[0]);

    static constexpr std::size_t polePairs[5][2] = { { 0, 9 }, { 1, 2 }, { 3, 4 }, { 5, 6 }, { 7, 8 } };
    std::vector<Section> list;
    list.reserve (5);

    for (std::size_t i = 0; i < 5; ++i)
        list.push_back (sectionFromPairs (zeros[2 * i], zeros[2 * i + 1], poles[polePairs[i][0]], poles[polePairs[i][1]]));

    // +12.2 dB at 6.3 kHz, the curve's reference point.
    const auto e = std::polar (1.0, 2.0 * pi * 6300.0 / rate);
    Complex numerator = 1.0, denominator = 1.0;

    for (const auto& z : zeros)
        numerator *= e - z;

    for (const auto& p : poles)
        denominator *= e - p;

    const auto gain = 4.073802778041127 / (std::abs (numerator) / std::abs (denominator) + 1.0e-30);
    list[0].b0 *= gain;
    list[0].b1 *= gain;
    list[0].b2 *= gain;

    setSections (numChannels, list, rate);
}

void LoudnessContourIIR::designAWeighting (int numChannels, double rate)
{
    if (! validDesign (numChannels, rate))
    {
        clear();
        return;
    }

    const auto pole = [rate] (double f) { return matchedPole (2.0 * pi * f, rate); };
    const auto r1 = pole (20.598997), r2 = pole (107.65265), r3 = pole (737.86223), r4 = pole (12194.217);

    std::vector<Section> list (3);
    sectionFromRoots (list[0], r1, r1, 1.0, 1.0, 1.0);
    sectionFromRoots (list[1], r2, r3, 1.0, 1.0, 1.0);
    sectionFromRoots (list[2], r4, r4, 0.0, 0.0, 1.0);
    normaliseAtOneKilohertz (list, rate);

    setSections (numChannels, list, rate);
}

void LoudnessContourIIR::designCWeighting (int numChannels, double rate)
{
    if (! validDesign (numChannels, rate))
    {
        clear();
        return;
    }

    const auto pole = [rate] (double f) { return matchedPole (2.0 * pi * f, rate); };
    const auto low = pole (20.6), high = pole (12200.0);

    std::vector<Section> list (2);
    sectionFromRoots (list[0], low, low, 1.0, 1.0, 1.0);
    sectionFromRoots (list[1], high, high, 0.0, 0.0, 1.0);
    normaliseAtOneKilohertz (list, rate);

    setSections (numChannels, list, rate);
}

void LoudnessContourIIR::clear() noexcept
{
    channels = 0;
    sampleRate = 0.0;
    sections.clear();
    states.clear();
}

void LoudnessContourIIR::reset() noexcept
{
    for (auto& channelStates : states)
        std::fill (channelStates.begin(), channelStates.end(), State {});
}

double LoudnessContourIIR::getMagnitude (double frequency) const noexcept
{
    if (sampleRate <= 0.0 || sections.empty())
        return 1.0;

    const auto theta = 2.0 * pi * std::clamp (frequency, 0.0, sampleRate / 2.0) / sampleRate;
    auto magnitude = 1.0;

    for (const auto& section : sections)
        magnitude *= sectionMagnitude (section, theta);

    return magnitude;
}

// Inline for the same reason as FourthOrderFilter::tick: one call per sample otherwise.
inline double LoudnessContourIIR::tick (State* w, double x) const noexcept
{
    for (const auto& s : sections)
    {
        const auto w0 = x - s.a1 * w->w1 - s.a2 * w->w2;
        x = s.b0 * w0 + s.b1 * w->w1 + s.b2 * w->w2;
        w->w2 = w->w1;
        w->w1 = w0;
        ++w;
    }

    return x;
}

template <typename In, typename Out>
void LoudnessContourIIR::processChannel (int channel, const In* in, Out* out, int count, double scale) noexcept
{
    if (channel < 0 || channel >= channels)
        return;

    auto* w = states[static_cast<std::size_t> (channel)].data();
    filterChannelSamples ([&] (double x) { return tick (w, x); }, in, out, count, scale);
}

template <typename In, typename Out>
void LoudnessContourIIR::processInterleaved (const In* in, Out* out, int frames, double scale) noexcept
{
    filterInterleavedSamples ([this] (std::size_t c, double x) { return tick (states[c].data(), x); }, channels, in, out, frames, scale);
}

ZEL_INSTANTIATE_FILTER_PROCESSING (LoudnessContourIIR)
