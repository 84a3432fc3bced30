#include "dsp/WeightingCurveFilter.h"

#include "dsp/FilterLoops.h"

namespace
{
bool isCurve (int curve) noexcept
{
    return curve >= 0 && curve < WEIGHTING_CURVE_COUNT;
}
} // namespace

template <typename Function>
void WeightingCurveFilter::withFilter (Function&& function) noexcept
{
    if (auto* k = std::get_if<FourthOrderFilter> (&filter))
        function (*k);
    else if (auto* cascade = std::get_if<LoudnessContourIIR> (&filter))
        function (*cascade);
}

bool WeightingCurveFilter::prepare (int numChannels, int newCurve, bool normaliseAtOneKilohertz, double rate)
{
    clear();

    if (numChannels <= 0 || ! (rate > 0.0))
        return false;

    channels = numChannels;
    normalise = normaliseAtOneKilohertz;
    sampleRate = rate;

    if (emplaceCurve (newCurve))
        return true;

    clear();
    return false;
}

bool WeightingCurveFilter::emplaceCurve (int newCurve)
{
    if (! isCurve (newCurve) || channels < 1 || ! (sampleRate > 0.0))
        return false;

    curve = static_cast<WeightingCurve> (newCurve);

    if (curve == WEIGHTING_CURVE_K)
        filter.emplace<FourthOrderFilter>();
    else
        filter.emplace<LoudnessContourIIR>();

    redesign();
    return true;
}

void WeightingCurveFilter::redesign()
{
    if (auto* k = std::get_if<FourthOrderFilter> (&filter))
    {
        k->design (channels, normalise, sampleRate);
        return;
    }

    auto& cascade = std::get<LoudnessContourIIR> (filter);

    switch (curve)
    {
        case WEIGHTING_CURVE_ECMA418: cascade.designEcma418 (channels, sampleRate); break;
        case WEIGHTING_CURVE_ITU468: cascade.designItu468 (channels, sampleRate); break;
        case WEIGHTING_CURVE_A: cascade.designAWeighting (channels, sampleRate); break;
        case WEIGHTING_CURVE_C: cascade.designCWeighting (channels, sampleRate); break;
        case WEIGHTING_CURVE_K:
        case WEIGHTING_CURVE_COUNT:
        default: cascade.clear(); break;
    }
}

void WeightingCurveFilter::clear() noexcept
{
    channels = 0;
    sampleRate = 0.0;
    withFilter ([] (auto& f) { f.clear(); });
}

void WeightingCurveFilter::reset() noexcept
{
    withFilter ([] (auto& f) { f.reset(); });
}

double WeightingCurveFilter::getMagnitude (double frequency) const noexcept
{
    if (const auto* k = std::get_if<FourthOrderFilter> (&filter))
        return k->getMagnitude (frequency);

    return std::get_if<LoudnessContourIIR> (&filter)->getMagnitude (frequency);
}

template <typename In, typename Out>
void WeightingCurveFilter::processChannel (int channel, const In* in, Out* out, int count, double scale) noexcept
{
    withFilter ([&] (auto& f) { f.processChannel (channel, in, out, count, scale); });
}

template <typename In, typename Out>
void WeightingCurveFilter::processInterleaved (const In* in, Out* out, int frames, double scale) noexcept
{
    withFilter ([&] (auto& f) { f.processInterleaved (in, out, frames, scale); });
}

bool WeightingCurveFilter::processChannelPair (WeightingCurveFilter& first, int firstChannel, WeightingCurveFilter& second, int secondChannel,
                                               const float* firstIn, const float* secondIn, double* firstOut, double* secondOut,
                                               int count) noexcept
{
    auto* firstK = std::get_if<FourthOrderFilter> (&first.filter);
    auto* secondK = std::get_if<FourthOrderFilter> (&second.filter);
    return firstK != nullptr && secondK != nullptr
           && FourthOrderFilter::processChannelPair (*firstK, firstChannel, *secondK, secondChannel, firstIn, secondIn, firstOut, secondOut,
                                                     count);
}

bool WeightingCurveFilter::channelsInStep (const WeightingCurveFilter& first, int firstChannel, const WeightingCurveFilter& second,
                                           int secondChannel) noexcept
{
    const auto* firstK = std::get_if<FourthOrderFilter> (&first.filter);
    const auto* secondK = std::get_if<FourthOrderFilter> (&second.filter);
    return firstK != nullptr && secondK != nullptr && FourthOrderFilter::channelsInStep (*firstK, firstChannel, *secondK, secondChannel);
}

void WeightingCurveFilter::copyChannelState (int channel, const WeightingCurveFilter& other, int otherChannel) noexcept
{
    auto* k = std::get_if<FourthOrderFilter> (&filter);
    const auto* otherK = std::get_if<FourthOrderFilter> (&other.filter);

    if (k != nullptr && otherK != nullptr)
        k->copyChannelState (channel, *otherK, otherChannel);
}

ZEL_INSTANTIATE_FILTER_PROCESSING (WeightingCurveFilter)
