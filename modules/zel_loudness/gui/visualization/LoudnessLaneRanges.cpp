/*
 * Computes display ranges in two passes. The first finds a wanted range for each stream from
 * measured levels, thresholds or fixed parameters and smooths it; the second unites the displayed
 * stream ranges for each lane and smooths the result again. Both passes share smoothLaneRange and
 * the time of the previous update, which is why that time is stored last. Infinite ends stand for
 * missing data throughout and must pass through the arithmetic without spoiling a displayed range.
 */
#include "gui/visualization/LoudnessLaneRanges.h"

#include "engine/Loudness.h"
#include "engine/LoudnessHistograms.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterIndex.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace
{
constexpr float infinity = std::numeric_limits<float>::infinity();


// std::clamp returns a NaN unchanged, so clamped tests for NaN before calling this.
float clampLevel (float v) noexcept
{
    return std::clamp (v, LoudnessLaneRanges::lowestLevel, LoudnessLaneRanges::highestLevel);
}

// Each end into -70 ... 0 (a NaN end goes to the bottom), then the minimum no higher than the
// maximum.
LoudnessLevelRange clamped (LoudnessLevelRange r) noexcept
{
    r.min = std::isnan (r.min) ? LoudnessLaneRanges::lowestLevel : clampLevel (r.min);
    r.max = std::isnan (r.max) ? LoudnessLaneRanges::lowestLevel : clampLevel (r.max);
    // An empty pair has become 0 and -70 by now and leaves as -70 ... -70, a zero span that maps
    // no level.
    r.min = std::min (r.min, r.max);
    return r;
}
} // namespace

LoudnessLaneRanges::Inputs LoudnessLaneRanges::Inputs::read (Loudness& engine, bool overlay, int targetMode,
                                                             int outputMode, int viewMode, bool outputActivity)
{
    // The frozen flag is not read here and stays false; holding the displayed ranges takes setting
    // it on the result before update.
    Inputs in;
    in.rangeAuto = engine.getBool (PLUGIN_PARAM_BOOL_RANGE_AUTO);
    in.rangePerPanel = engine.getBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL);
    in.sidechain = engine.getBool (PLUGIN_PARAM_BOOL_SIDECHAIN);
    in.showCompanion = engine.getBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION);
    in.loudnessType = engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    in.dynamicsType = engine.getInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE);
    in.sourceMode = engine.getInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE);
    in.targetMode = targetMode;
    in.outputMode = outputMode;
    in.viewMode = viewMode;
    in.overlay = overlay;
    in.outputActivity = outputActivity;
    in.channelCount = engine.getSrcChannelCount();
    in.targetLevel = targetLevelRange (engine);
    in.loudnessMin = engine.getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN);
    in.loudnessMax = engine.getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX);
    const auto peak = isPeakMeasurementType (in.loudnessType);
    in.threshold = engine.getFloat (peak ? PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS : PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS);
    in.knee = engine.kneeWidth();
    const auto rangeRows = engine.copyRangeRows();
    in.sourceCacheMin = rangeRows.source.getMin (in.loudnessType, -1);
    in.sourceCacheMax = rangeRows.source.getMax (in.loudnessType, -1);
    // Both level sets are pointers into the engine's history, not copies, so the caller's hold on
    // the histogram mutex has to last until update has used them.
    in.levels = &engine.getHistory().getAnalysisSet();
    in.companion = engine.getHistory().getTrackedSet();
    return in;
}

LoudnessLaneRanges::LoudnessLaneRanges (Clock engineClock)
    : clock (std::move (engineClock)), lastRangeUpdateMs (std::numeric_limits<double>::quiet_NaN())
{
}

void LoudnessLaneRanges::clear() noexcept
{
    // The default range is infinite at both ends, not the inverted empty pair. A target that is
    // not finite makes the hysteresis accept the next wanted ends outright.
    for (auto* ranges : { &streamLevelDisplay, &streamLevelTarget, &laneLevelDisplay, &laneLevelTarget })
        ranges->fill (LoudnessLevelRange {});
    // NaN marks that there is no previous update, which makes the next one set the display
    // directly to the target.
    lastRangeUpdateMs = std::numeric_limits<double>::quiet_NaN();
}

LoudnessLevelRange LoudnessLaneRanges::targetLevelRange (const Loudness& engine)
{
    const auto peak = isPeakMeasurementType (engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    LoudnessLevelRange r { engine.getFloat (peak ? PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS : PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS),
                           engine.getFloat (peak ? PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS : PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS) };
    r.max = std::max (r.max, r.min);
    return r;
}

LoudnessLevelRange LoudnessLaneRanges::laneLevelRange (bool withMargin, int lane) const noexcept
{
    const auto r = laneLevelDisplay[index (perPanel ? lane : 1)];

    if (! withMargin)
        return r;

    // The margin is taken after clamping, so the result may leave -70 ... 0: a range of -70 ... 0
    // comes back as -77 ... 7.
    const auto m = (r.max - r.min) * 0.1f;
    return { r.min - m, std::max (r.max + m, r.min - m) };
}

std::array<std::array<bool, 4>, 4> LoudnessLaneRanges::includedStreams (const Inputs& in) noexcept
{
    std::array<std::array<bool, 4>, 4> lane {};
    auto& source = lane[0];
    auto& target = lane[2];
    auto& output = lane[3];

    switch (in.sourceMode)
    {
        // The source mode arrives as the raw parameter, so automatic (1) is treated as 2 here,
        // just as resolveSourceMode does.
        case 1:
        case 2: source[0] = true; break;
        case 3: source[0] = source[2] = true; break;
        case 4: source[0] = source[3] = true; break;
        default: break;
    }

    switch (in.targetMode)
    {
        case 2: target[2] = true; break;
        case 3: target[2] = target[0] = true; break;
        case 4: target[2] = target[3] = true; break;
        default: break;
    }

    switch (in.outputMode)
    {
        case 2: output[3] = true; break;
        case 3: output[3] = output[0] = true; break;
        case 4: output[3] = output[2] = true; break;
        default: break;
    }

    // Whether the output stream is in a lane without the overlay's help.
    const auto outputByModes = source[3] || target[3] || output[3];

    // The overlay gives each of the three lanes its own stream even when its mode is 0, so the
    // thresholds have a range to be drawn in.
    if (in.overlay)
    {
        source[0] = true;
        target[2] = true;
        output[3] = true;
    }

    for (int s = 0; s < 4; ++s)
        lane[1][static_cast<std::size_t> (s)] = source[static_cast<std::size_t> (s)] || target[static_cast<std::size_t> (s)]
                                                || output[static_cast<std::size_t> (s)];

    // Keeps an output stream that only the overlay brought in from widening the shared lane. With
    // modes 2, 0, 0 and the overlay on, lane 3 includes stream 3 but lane 1 holds just 0 and 2.
    if (! outputByModes)
        lane[1][3] = false;

    return lane;
}

void LoudnessLaneRanges::addMargin (float& lo, float& hi) noexcept
{
    const auto span = hi - lo;

    // An empty pair has an infinite span and stays empty instead of turning into NaN.
    if (! std::isfinite (span))
        return;

    // Short ranges are widened to 3 dB about their middle, so -20 ... -19 becomes -21 ... -18;
    // longer ones gain 10 % a side, so -40 ... -20 becomes -42 ... -18.
    const auto pad = span < 3.0f ? (3.0f - span) / 2.0f : span * 0.1f;
    lo -= pad;
    hi += pad;
}

void LoudnessLaneRanges::update (const Inputs& in)
{
    const auto now = clock ? clock() : std::numeric_limits<double>::quiet_NaN();
    // Kept for laneLevelRange, which is called after the update and has no inputs of its own.
    perPanel = in.rangePerPanel;

    const auto lanes = includedStreams (in);
    const auto peak = isPeakMeasurementType (in.loudnessType);
    const auto highFraction = peak ? 0.99f : 0.95f;
    // Clamped before the cast so that an out-of-range parameter still gives a valid enumerator.
    const auto type = static_cast<MeasurementType> (std::clamp (in.loudnessType, 0, LOUDNESS_TYPE_COUNT - 1));
    const auto channels = isLinkedMeasurementType (in.loudnessType) ? 1 : in.channelCount;

    // Stream 1 is skipped because includedStreams never sets it, so no lane reads its range.
    for (const int s : { 0, 2, 3 })
    {
        // Starts inverted so that the first contribution replaces both ends. If nothing
        // contributes, the pair stays empty and smoothing leaves an established display where it
        // is.
        auto lo = infinity;
        auto hi = -infinity;

        if (in.rangeAuto)
        {
            const auto shown = lanes[1][static_cast<std::size_t> (s)];

            // While output is active, the measured output levels are left out and only the overlay
            // can give stream 3 a range.
            if (shown && in.levels != nullptr && ! (s == 3 && in.outputActivity))
                for (int c = 0; c < channels; ++c)
                    in.levels->expandRange (c, type, s, 0.1f, highFraction, lo, hi);

            if (in.overlay)
            {
                if (in.dynamicsType == 0)
                {
                    if (s == 0)
                    {
                        const auto m = std::min (in.sourceCacheMin, in.sourceCacheMax);
                        const auto mm = std::max (in.sourceCacheMin, in.sourceCacheMax);

                        if (std::isfinite (m) && std::isfinite (mm))
                        {
                            // The knee reaches half its width past each end: a cache of -30 ...
                            // -12 with a knee of 6 asks for -33 ... -9.
                            lo = std::min (lo, m - in.knee / 2.0f);
                            hi = std::max (hi, mm + in.knee / 2.0f);
                        }
                    }
                    else
                    {
                        lo = std::min (lo, in.targetLevel.min);
                        hi = std::max (hi, in.targetLevel.max);
                    }
                }
                else if (in.dynamicsType >= 1 && in.dynamicsType <= 5)
                {
                    // Here all three streams take in the threshold, so each can show it: -20 with
                    // a knee of 6 adds -23 ... -17.
                    lo = std::min (lo, in.threshold - in.knee / 2.0f);
                    hi = std::max (hi, in.threshold + in.knee / 2.0f);
                }
            }

            addMargin (lo, hi);
        }
        else
        {
            lo = in.loudnessMin;
            hi = in.loudnessMax;
        }

        smoothLaneRange (streamLevelDisplay[index (s)], streamLevelTarget[index (s)], lo, hi, now, in);
    }

    // The sidechain's range joins the lanes that show it in the split view.
    auto companion = LoudnessLevelRange::empty();
    auto companionLane0 = false;
    auto companionLane2 = false;

    if (in.rangeAuto && in.showCompanion && in.sidechain)
    {
        if (in.companion != nullptr && in.companion->isTypeEnabled (type))
            for (int c = 0; c < channels; ++c)
                in.companion->expandRange (c, type, 0, 0.1f, highFraction, companion.min, companion.max);

        // The companion range is not smoothed on its own; the lane pass below does that once it
        // has joined the union.
        addMargin (companion.min, companion.max);
        companionLane0 = in.sourceMode != 0 && in.viewMode == 5;
        companionLane2 = in.targetMode != 0 && in.viewMode == 5;
    }

    // The shared lane takes the companion when either the source or the target lane does; the
    // output lane never does.
    const bool usesCompanion[4] = { companionLane0, companionLane0 || companionLane2, companionLane2, false };

    // Lanes unite the displayed stream ranges, not the wanted ones, so the stream loop must have
    // finished and a change passes through both smoothings.
    for (int l = 0; l < 4; ++l)
    {
        auto range = LoudnessLevelRange::empty();

        for (int s = 0; s < 4; ++s)
            if (lanes[static_cast<std::size_t> (l)][static_cast<std::size_t> (s)])
                range.include (streamLevelDisplay[index (s)]);

        if (usesCompanion[l] && companion.isFinite())
            range.include (companion);

        auto bottom = range.min;
        auto top = range.max;

        // Stream ranges already lie within -70 ... 0, so only the companion can stretch the union
        // past the limit: -130 ... -10 gets its bottom raised to -100.
        if (in.rangeAuto)
        {
            // A range spans at most 90 dB; far below the meter's floor it stands at -210 ... -120.
            bottom = std::max (range.min, range.max - 90.0f);

            if (range.max < -120.0f)
            {
                bottom = std::max (range.min, -210.0f);
                top = -120.0f;
            }
        }

        smoothLaneRange (laneLevelDisplay[index (l)], laneLevelTarget[index (l)], bottom, top, now, in);
    }

    // Stored after both passes; set any earlier, it would make the elapsed time zero and the
    // displays would stand still.
    lastRangeUpdateMs = now;
}

void LoudnessLaneRanges::smoothLaneRange (LoudnessLevelRange& display, LoudnessLevelRange& target, float lo, float hi,
                                          double now, const Inputs& in) const
{
    // Fixed ranges apply at once, ignoring hysteresis, smoothing and frozen. A minimum above the
    // maximum is lowered to it: -10 and -30 give -30 ... -30.
    if (! in.rangeAuto)
    {
        target = clamped ({ std::min (lo, hi), hi });
        display = target;
        return;
    }

    // Without a tick step the threshold is minus infinity, which every finite change exceeds, so
    // the hysteresis is off.
    const auto s = tickStep ? tickStep (target.min, target.max) : -infinity;
    const auto g = 0.1f * (target.max - target.min);

    // An end moves when it differs by more than a tick step, or already when it leaves the old
    // range by over 10 % of the span. With a target of -40 ... -20 and a step of 5, -41 and -36
    // keep -40, while -43 and -34 replace it.
    const auto newMin = ! std::isfinite (target.min) || std::abs (lo - target.min) > s || lo < target.min - g ? lo : target.min;
    // If the new minimum has passed the old maximum, the maximum is lifted to it before hi is
    // compared.
    const auto maximum = std::max (target.max, newMin);
    const auto newMax = ! std::isfinite (maximum) || std::abs (hi - maximum) > s || hi > maximum + g ? hi : maximum;
    target = { std::min (newMin, newMax), newMax };

    if (! std::isfinite (lastRangeUpdateMs) || ! std::isfinite (now))
    {
        display = target;
    }
    else if (! in.frozen)
    {
        // A clock that runs backwards counts as no time passed. After 30 ms fast is about 0.37 and
        // slow about 0.90, so an end covers some 63 % or 10 % of its way.
        const auto dt = std::max (0.0, 0.001 * (now - lastRangeUpdateMs));
        const auto fast = static_cast<float> (std::exp (-dt / fastSeconds));
        const auto slow = static_cast<float> (std::exp (-dt / slowSeconds));

        // An end moving outwards is fast, so new levels come into view quickly; one moving inwards
        // is slow.
        const auto kMin = target.min < display.min ? fast : slow;
        const auto nextMin = display.min * kMin + (1.0f - kMin) * target.min;
        const auto kMax = target.max > display.max ? fast : slow;
        const auto nextMax = display.max * kMax + (1.0f - kMax) * target.max;

        // A target end without data, being infinite, would ruin the display for good; the old end
        // is kept instead.
        if (std::isfinite (nextMin))
            display.min = nextMin;
        if (std::isfinite (nextMax))
            display.max = nextMax;

        display.max = std::max (display.max, display.min);
        display.min = std::min (display.min, display.max);
    }

    // Only the display is clamped here; an automatic target keeps its ends outside -70 ... 0.
    display = clamped (display);
}
