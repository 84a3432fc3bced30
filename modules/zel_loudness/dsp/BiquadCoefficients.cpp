#include "dsp/BiquadCoefficients.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct Trig
{
    double cs, sn;
};

Trig trigAt (double sampleRate, float frequency) noexcept
{
    const auto w = 2.0 * pi * static_cast<double> (frequency) / sampleRate;
    return { std::cos (w), std::sin (w) };
}

// sin(w) / 2q; a vanishing q is held at 1e-4 so that the section stays finite.
double alphaFor (double sn, float q) noexcept
{
    const auto twoQ = q <= 1.0e-4f ? 2.0e-4 : 2.0 * static_cast<double> (q);
    return sn / twoQ;
}

double amplitudeFor (float gainDb) noexcept
{
    return std::pow (10.0, static_cast<double> (gainDb) / 40.0);
}

// The shelf's bandwidth term from its slope S. Slopes beyond the steepest usable one (a margin
// short of where the root's argument turns negative) are limited to it.
double shelfBeta (double sn, double a, float slope) noexcept
{
    const auto h = a + 1.0 / a;
    const auto s = static_cast<double> (slope);
    double t;

    if (slope < 0.01f)
    {
        t = h * 99.0;
    }
    else
    {
        const auto steepest = h / (h - 2.0 + 0.0025);
        t = s > steepest ? h * (1.0 / steepest - 1.0) : h * (1.0 / s - 1.0);
    }

    return t + 2.0 <= 0.0 ? 0.0 : (sn / 2.0) * std::sqrt (t + 2.0);
}

void setNormalised (BiquadCoefficients& out, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    out.b0 = b0 / a0;
    out.b1 = b1 / a0;
    out.b2 = b2 / a0;
    out.a1 = a1 / a0;
    out.a2 = a2 / a0;
}

void firstOrder (BiquadCoefficients& out, double sampleRate, float frequency, bool highPass) noexcept
{
    const auto k = std::tan (pi * static_cast<double> (frequency) / sampleRate);

    if (highPass)
        setNormalised (out, 1.0, -1.0, 0.0, k + 1.0, k - 1.0, 0.0);
    else
        setNormalised (out, k, k, 0.0, k + 1.0, k - 1.0, 0.0);
}
} // namespace

void designFirstOrderLowPass (BiquadCoefficients& out, double sampleRate, float frequency) noexcept
{
    firstOrder (out, sampleRate, frequency, false);
}

void designFirstOrderHighPass (BiquadCoefficients& out, double sampleRate, float frequency) noexcept
{
    firstOrder (out, sampleRate, frequency, true);
}

void designLowPass (BiquadCoefficients& out, double sampleRate, float frequency, float q) noexcept
{
    const auto [cs, sn] = trigAt (sampleRate, frequency);
    const auto alpha = alphaFor (sn, q);
    setNormalised (out, (1.0 - cs) / 2.0, 1.0 - cs, (1.0 - cs) / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
}

void designHighPass (BiquadCoefficients& out, double sampleRate, float frequency, float q) noexcept
{
    const auto [cs, sn] = trigAt (sampleRate, frequency);
    const auto alpha = alphaFor (sn, q);
    setNormalised (out, (1.0 + cs) / 2.0, -(1.0 + cs), (1.0 + cs) / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
}

void designBandPass (BiquadCoefficients& out, double sampleRate, float frequency, float q) noexcept
{
    const auto [cs, sn] = trigAt (sampleRate, frequency);
    const auto alpha = alphaFor (sn, q);
    setNormalised (out, alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
}

void designNotch (BiquadCoefficients& out, double sampleRate, float frequency, float q) noexcept
{
    const auto [cs, sn] = trigAt (sampleRate, frequency);
    const auto alpha = alphaFor (sn, q);
    setNormalised (out, 1.0, -2.0 * cs, 1.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
}

void designPeak (BiquadCoefficients& out, double sampleRate, float frequency, float q, float gainDb) noexcept
{
    const auto [cs, sn] = trigAt (sampleRate, frequency);
    const auto alpha = alphaFor (sn, q);
    const auto a = amplitudeFor (gainDb);
    setNormalised (out, 1.0 + alpha * a, -2.0 * cs, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cs, 1.0 - alpha / a);
}

void designLowShelf (BiquadCoefficients& out, double sampleRate, float frequency, float q, float gainDb) noexcept
{
    const auto [cs, sn] = trigAt (sampleRate, frequency);
    const auto a = amplitudeFor (gainDb);
    const auto root = 2.0 * std::sqrt (a) * shelfBeta (sn, a, q);
    setNormalised (out,
                   a * ((a + 1.0) - (a - 1.0) * cs + root),
                   2.0 * a * ((a - 1.0) - (a + 1.0) * cs),
                   a * ((a + 1.0) - (a - 1.0) * cs - root),
                   (a + 1.0) + (a - 1.0) * cs + root,
                   -2.0 * ((a - 1.0) + (a + 1.0) * cs),
                   (a + 1.0) + (a - 1.0) * cs - root);
}

void designHighShelf (BiquadCoefficients& out, double sampleRate, float frequency, float q, float gainDb) noexcept
{
    const auto [cs, sn] = trigAt (sampleRate, frequency);
    const auto a = amplitudeFor (gainDb);
    const auto root = 2.0 * std::sqrt (a) * shelfBeta (sn, a, q);
    setNormalised (out,
                   a * ((a + 1.0) + (a - 1.0) * cs + root),
                   -2.0 * a * ((a - 1.0) + (a + 1.0) * cs),
                   a * ((a + 1.0) + (a - 1.0) * cs - root),
                   (a + 1.0) - (a - 1.0) * cs + root,
                   2.0 * ((a - 1.0) - (a + 1.0) * cs),
                   (a + 1.0) - (a - 1.0) * cs - root);
}

BiquadCoefficientsF toFloatCoefficients (const BiquadCoefficients& c) noexcept
{
    return { static_cast<float> (c.b0), static_cast<float> (c.b1), static_cast<float> (c.b2),
             static_cast<float> (c.a1), static_cast<float> (c.a2) };
}

void designFirstOrderLowPassF (BiquadCoefficientsF& out, double sampleRate, float frequency) noexcept
{
    BiquadCoefficients c;
    designFirstOrderLowPass (c, sampleRate, frequency);
    out = toFloatCoefficients (c);
}

void designFirstOrderHighPassF (BiquadCoefficientsF& out, double sampleRate, float frequency) noexcept
{
    BiquadCoefficients c;
    designFirstOrderHighPass (c, sampleRate, frequency);
    out = toFloatCoefficients (c);
}

void designLowPassF (BiquadCoefficientsF& out, double sampleRate, float frequency, float q) noexcept
{
    BiquadCoefficients c;
    designLowPass (c, sampleRate, frequency, q);
    out = toFloatCoefficients (c);
}

void designHighPassF (BiquadCoefficientsF& out, double sampleRate, float frequency, float q) noexcept
{
    BiquadCoefficients c;
    designHighPass (c, sampleRate, frequency, q);
    out = toFloatCoefficients (c);
}

void designBandPassF (BiquadCoefficientsF& out, double sampleRate, float frequency, float q) noexcept
{
    BiquadCoefficients c;
    designBandPass (c, sampleRate, frequency, q);
    out = toFloatCoefficients (c);
}

void designPeakF (BiquadCoefficientsF& out, double sampleRate, float frequency, float q, float gainDb) noexcept
{
    BiquadCoefficients c;
    designPeak (c, sampleRate, frequency, q, gainDb);
    out = toFloatCoefficients (c);
}

void designLowShelfF (BiquadCoefficientsF& out, double sampleRate, float frequency, float q, float gainDb) noexcept
{
    BiquadCoefficients c;
    designLowShelf (c, sampleRate, frequency, q, gainDb);
    out = toFloatCoefficients (c);
}

void designHighShelfF (BiquadCoefficientsF& out, double sampleRate, float frequency, float q, float gainDb) noexcept
{
    BiquadCoefficients c;
    designHighShelf (c, sampleRate, frequency, q, gainDb);
    out = toFloatCoefficients (c);
}

void splitFilterOrder (int order, float* qs, int& biquadCount, bool& hasFirstOrder) noexcept
{
    biquadCount = 0;
    hasFirstOrder = false;

    // qs holds maxCutSections values; a higher order would write past it.
    if (order <= 0 || order > 2 * maxCutSections || qs == nullptr)
        return;

    const auto n = static_cast<double> (order);
    hasFirstOrder = (order % 2) != 0;

    if (hasFirstOrder)
    {
        // Odd orders: the first-order section carries the real pole, the pairs sit at k·π/n.
        for (int k = 1; k <= order / 2; ++k)
            qs[biquadCount++] = static_cast<float> (1.0 / (2.0 * std::cos (k * pi / n)));

        return;
    }

    for (int k = 0; k < order / 2; ++k)
    {
        const auto c = std::cos ((2.0 * k + 1.0) * pi / (2.0 * n));
        qs[biquadCount++] = c == 0.0 ? 0.70710677f : static_cast<float> (1.0 / (2.0 * c));
    }
}

float proportionalQ (bool enabled, float q, float gainDb) noexcept
{
    const auto q0 = clampToRange (q, 0.2f, 20.0f);

    if (! enabled)
        return q0;

    const auto headroomDb = std::max (0.0f, 26.0f * std::log10 (20.0f / q0));
    const auto g = std::min (std::abs (gainDb), headroomDb);
    return clampToRange (q0 * std::pow (10.0f, g / 26.0f), 0.2f, 20.0f);
}

float clampCutoffFraction (float frequency, double sampleRate, float fraction) noexcept
{
    if (sampleRate <= 0.0)
        return frequency;

    const auto f = clampToRange (fraction, 0.0f, 0.999f);
    const auto hi = static_cast<float> (static_cast<double> (f) * sampleRate / 2.0);
    const auto lo = std::min (20.0f, hi);
    return clampToRange (frequency, lo, hi);
}

double matchedPole (double w, double sampleRate) noexcept
{
    return std::exp (-w / sampleRate);
}

void sectionFromRoots (BiquadCoefficients& out, double p1, double p2, double z1, double z2, double gain) noexcept
{
    out.b0 = gain;
    out.b1 = -gain * (z1 + z2);
    out.b2 = gain * z1 * z2;
    out.a1 = -(p1 + p2);
    out.a2 = p1 * p2;
}

double sectionMagnitude (const BiquadCoefficients& section, double theta) noexcept
{
    const auto z1 = std::polar (1.0, -theta);
    const auto z2 = z1 * z1;
    const auto numerator = section.b0 + section.b1 * z1 + section.b2 * z2;
    const auto denominator = 1.0 + section.a1 * z1 + section.a2 * z2;
    const auto d = std::abs (denominator);
    return d < 1.0e-12 ? 0.0 : std::abs (numerator) / d;
}

int nearestStandardRate (double sampleRate) noexcept
{
    int best = 0;

    // Strictly closer only, so that the lower rate keeps a tie.
    for (int i = 1; i < standardRateCount; ++i)
        if (std::abs (standardRates[i] - sampleRate) < std::abs (standardRates[best] - sampleRate))
            best = i;

    return best;
}
