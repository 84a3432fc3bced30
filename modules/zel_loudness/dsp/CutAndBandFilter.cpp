#include "dsp/CutAndBandFilter.h"

#include "dsp/CutAndBandGlide.h"
#include "dsp/LoudnessConversions.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr float butterworthQ = 0.70710677f;

void setCoefficients (CutAndBandFilter::Section& s, const BiquadCoefficientsF& c) noexcept
{
    s.b0 = c.b0;
    s.b1 = c.b1;
    s.b2 = c.b2;
    s.a1 = c.a1;
    s.a2 = c.a2;
}

void runSection (CutAndBandFilter::Section& s, float* x, int count) noexcept
{
    auto z1 = s.z1;
    auto z2 = s.z2;

    for (int i = 0; i < count; ++i)
    {
        const auto in = x[i];
        const auto y = s.b0 * in + z1;
        z1 = s.b1 * in + z2 - s.a1 * y;
        z2 = s.b2 * in - s.a2 * y;
        x[i] = y;
    }

    s.z1 = z1;
    s.z2 = z2;
}

std::complex<double> sectionResponse (const CutAndBandFilter::Section& s, std::complex<double> z1) noexcept
{
    const auto z2 = z1 * z1;
    return (static_cast<double> (s.b0) + static_cast<double> (s.b1) * z1 + static_cast<double> (s.b2) * z2)
         / (1.0 + static_cast<double> (s.a1) * z1 + static_cast<double> (s.a2) * z2);
}

bool differs (float a, float b) noexcept
{
    return std::abs (a - b) > 1.0e-6f;
}

bool sameSettings (const CutAndBandSettings& a, const CutAndBandSettings& b) noexcept
{
    return a.lowPassOn == b.lowPassOn && a.bandOn == b.bandOn && a.highPassOn == b.highPassOn
        && a.lowPassSlope == b.lowPassSlope && a.highPassSlope == b.highPassSlope && a.bandType == b.bandType
        && ! differs (a.cutFrequencyA, b.cutFrequencyA) && ! differs (a.bandFrequency, b.bandFrequency)
        && ! differs (a.cutFrequencyB, b.cutFrequencyB) && ! differs (a.bandGainDb, b.bandGainDb)
        && ! differs (a.bandQ, b.bandQ) && ! differs (a.outputGainDb, b.outputGainDb) && ! differs (a.mix, b.mix);
}

// One cut filter's sections: the first-order one at firstIndex, the biquads after it.
struct CutDesign
{
    int order = 0;
    int biquads = 0;
    bool firstOrder = false;
    float qs[maxCutSections] = { butterworthQ, butterworthQ, butterworthQ, butterworthQ };
};

CutDesign splitCut (int slope) noexcept
{
    CutDesign d;
    d.order = CutAndBandFilter::slopeOrder (slope);
    splitFilterOrder (d.order, d.qs, d.biquads, d.firstOrder);
    return d;
}
} // namespace

int CutAndBandFilter::slopeOrder (int slope) noexcept
{
    switch (slope)
    {
        case 1: return 2;
        case 2: return 3;
        case 3: return 4;
        case 4: return 6;
        case 5: return 8;
        default: return 1;
    }
}

void CutAndBandFilter::prepare (int numChannels, int numSamples, double rate)
{
    channels = std::max (0, numChannels);
    blockSize = std::max (0, numSamples);
    sampleRate = rate;

    sections.assign (static_cast<std::size_t> (channels), ChannelSections {});

    const auto size = static_cast<std::size_t> (blockSize);
    dryBuffer.assign (size, 0.0f);
    wetBuffer.assign (size, 0.0f);
    outputBuffer.assign (size, 0.0f);

    dirty = true;
}

void CutAndBandFilter::applySettings (const CutAndBandSettings& newSettings)
{
    settings = newSettings;
    settings.mix = clampToRange (settings.mix, 0.0f, 1.0f);
    settings.bandQ = clampToRange (settings.bandQ, 0.2f, 20.0f);

    if (sampleRate > 0.0)
    {
        settings.cutFrequencyA = clampCutoffFraction (settings.cutFrequencyA, sampleRate, 0.98f);
        settings.cutFrequencyB = clampCutoffFraction (settings.cutFrequencyB, sampleRate, 0.98f);
        settings.bandFrequency = clampCutoffFraction (settings.bandFrequency, sampleRate, 0.98f);
        highPassFrequency = std::min (settings.cutFrequencyA, settings.cutFrequencyB);
        lowPassFrequency = std::max (settings.cutFrequencyA, settings.cutFrequencyB);
    }
    else
    {
        highPassFrequency = settings.cutFrequencyB;
        lowPassFrequency = settings.cutFrequencyA;
    }

    bandFrequency = settings.bandFrequency;

    if (! sameSettings (settings, previous))
        dirty = true;

    previous = settings;
    design();
}

void CutAndBandFilter::design()
{
    if (! dirty || channels <= 0 || sampleRate <= 0.0)
    {
        dirty = false;
        return;
    }

    dirty = false;

    const auto highPass = splitCut (settings.highPassSlope);
    const auto lowPass = splitCut (settings.lowPassSlope);
    highPassOrder = highPass.order;
    highPassBiquads = highPass.biquads;
    highPassFirstOrder = highPass.firstOrder;
    lowPassOrder = lowPass.order;
    lowPassBiquads = lowPass.biquads;
    lowPassFirstOrder = lowPass.firstOrder;

    // Every channel gets the same coefficients; they are designed once into a template.
    ChannelSections designed;
    BiquadCoefficientsF c;

    if (settings.highPassOn)
    {
        if (highPassFirstOrder)
        {
            designFirstOrderHighPassF (c, sampleRate, highPassFrequency);
            setCoefficients (designed[highPassFirstOrderSection], c);
        }

        for (int i = 0; i < highPassBiquads; ++i)
        {
            designHighPassF (c, sampleRate, highPassFrequency, highPass.qs[i]);
            setCoefficients (designed[static_cast<std::size_t> (highPassBiquadSection + i)], c);
        }
    }

    if (settings.lowPassOn)
    {
        if (lowPassFirstOrder)
        {
            designFirstOrderLowPassF (c, sampleRate, lowPassFrequency);
            setCoefficients (designed[lowPassFirstOrderSection], c);
        }

        for (int i = 0; i < lowPassBiquads; ++i)
        {
            designLowPassF (c, sampleRate, lowPassFrequency, lowPass.qs[i]);
            setCoefficients (designed[static_cast<std::size_t> (lowPassBiquadSection + i)], c);
        }
    }

    if (isBandActive())
    {
        const auto q = clampToRange (settings.bandQ, 0.2f, 20.0f);

        switch (settings.bandType)
        {
            case 1: designLowShelfF (c, sampleRate, bandFrequency, q, settings.bandGainDb); break;
            case 2: designHighShelfF (c, sampleRate, bandFrequency, q, settings.bandGainDb); break;
            case 3: designBandPassF (c, sampleRate, bandFrequency, q); break;
            default: designPeakF (c, sampleRate, bandFrequency, q, settings.bandGainDb); break;
        }

        setCoefficients (designed[bandSection], c);
    }

    for (auto& channel : sections)
    {
        for (std::size_t i = 0; i < channel.size(); ++i)
        {
            const auto z1 = channel[i].z1;
            const auto z2 = channel[i].z2;
            channel[i] = designed[i];
            channel[i].z1 = z1;
            channel[i].z2 = z2;
        }
    }
}

bool CutAndBandFilter::isBandActive() const noexcept
{
    return settings.bandOn && (isBandPass() || std::abs (settings.bandGainDb) > 1.0e-4f);
}

void CutAndBandFilter::ensureScratch (int count)
{
    const auto size = static_cast<std::size_t> (std::max (0, count));

    if (dryBuffer.size() < size)
        dryBuffer.resize (size, 0.0f);

    if (wetBuffer.size() < size)
        wetBuffer.resize (size, 0.0f);

    if (outputBuffer.size() < size)
        outputBuffer.resize (size, 0.0f);
}

CutAndBandFilter::Output CutAndBandFilter::process (int channel, const float* samples, int count)
{
    if (samples == nullptr)
        return {};

    if (count <= 0)
        return { samples, samples };

    ensureScratch (count);

    if (channel < 0 || channel >= channels)
        return { samples, samples };

    if (! settings.lowPassOn && ! settings.highPassOn && ! settings.bandOn && std::abs (settings.outputGainDb) <= 1.0e-6f)
        return { samples, samples };

    const auto gain = dbToGainF (false, settings.outputGainDb);
    auto* dry = dryBuffer.data();
    auto* wet = wetBuffer.data();

    for (int i = 0; i < count; ++i)
        dry[i] = samples[i] * gain;

    std::copy (dry, dry + count, wet);

    auto& s = sections[static_cast<std::size_t> (channel)];

    if (settings.highPassOn)
    {
        runSection (s[highPassFirstOrderSection], wet, count);

        for (int i = 0; i < highPassBiquads; ++i)
            runSection (s[static_cast<std::size_t> (highPassBiquadSection + i)], wet, count);
    }

    if (isBandActive())
    {
        runSection (s[bandSection], wet, count);

        if (isBandPass())
        {
            const auto bandGain = dbToGainF (false, settings.bandGainDb);

            for (int i = 0; i < count; ++i)
                wet[i] *= bandGain;
        }
    }

    if (settings.lowPassOn)
    {
        runSection (s[lowPassFirstOrderSection], wet, count);

        for (int i = 0; i < lowPassBiquads; ++i)
            runSection (s[static_cast<std::size_t> (lowPassBiquadSection + i)], wet, count);
    }

    return { dry, wet };
}

const float* CutAndBandFilter::processSelect (int channel, const float* samples, int count, int outputMode)
{
    const auto signals = process (channel, samples, count);

    if (signals.dry == nullptr || count <= 0)
        return signals.dry;

    auto* out = outputBuffer.data();

    switch (outputMode)
    {
        case CUT_AND_BAND_OUTPUT_WET:
            return signals.wet;

        case CUT_AND_BAND_OUTPUT_DIFFERENCE:
            for (int i = 0; i < count; ++i)
                out[i] = signals.wet[i] - signals.dry[i];

            return out;

        case 0:
        case 1:
        {
            if (settings.mix < 0.0f)
                return signals.dry;

            const auto m = std::min (settings.mix, 1.0f);

            if (std::abs (m - 1.0f) <= 1.0e-6f)
                return signals.wet;

            if (std::abs (m) <= 1.0e-6f)
                return signals.dry;

            for (int i = 0; i < count; ++i)
                out[i] = signals.wet[i] * m + signals.dry[i] * (1.0f - m);

            return out;
        }

        default:
            return signals.dry;
    }
}

void CutAndBandFilter::clearStates() noexcept
{
    for (auto& channel : sections)
    {
        for (auto& s : channel)
        {
            s.z1 = 0.0f;
            s.z2 = 0.0f;
        }
    }
}

float CutAndBandFilter::getResponseDb (float frequency) const
{
    if (sampleRate <= 0.0 || channels <= 0)
        return 0.0f;

    const auto f = clampToRange (static_cast<double> (frequency), 1.0, 0.49 * sampleRate);
    const auto z1 = std::polar (1.0, -2.0 * pi * f / sampleRate);
    const auto& s = sections.front();
    std::complex<double> h (1.0, 0.0);

    if (settings.highPassOn)
    {
        h *= sectionResponse (s[highPassFirstOrderSection], z1);

        for (int i = 0; i < highPassBiquads; ++i)
            h *= sectionResponse (s[static_cast<std::size_t> (highPassBiquadSection + i)], z1);
    }

    if (isBandActive())
    {
        h *= sectionResponse (s[bandSection], z1);

        if (isBandPass())
            h *= dbToGain (false, static_cast<double> (settings.bandGainDb));
    }

    if (settings.lowPassOn)
    {
        h *= sectionResponse (s[lowPassFirstOrderSection], z1);

        for (int i = 0; i < lowPassBiquads; ++i)
            h *= sectionResponse (s[static_cast<std::size_t> (lowPassBiquadSection + i)], z1);
    }

    const auto mix = static_cast<double> (settings.mix);

    if (mix < 0.0)
        h = 1.0;
    else if (mix <= 1.0)
        h = (1.0 - mix) + mix * h;

    h *= dbToGain (false, static_cast<double> (settings.outputGainDb));

    const auto magnitude = std::abs (h);
    return magnitude > 0.0 ? static_cast<float> (20.0 * std::log10 (magnitude))
                           : -std::numeric_limits<float>::infinity();
}

void CutAndBandFilter::initGlide (CutAndBandGlide& glide)
{
    glide = CutAndBandGlide {};
}

const CutAndBandFilter::Section& CutAndBandFilter::getSection (int channel, int index) const noexcept
{
    return sections[static_cast<std::size_t> (channel)][static_cast<std::size_t> (index)];
}
