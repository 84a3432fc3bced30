/*
 * Runs an equaliser of cut filters, bands and an output gain over each channel and computes the
 * curves that show it. Once per block the parameters are read and glided; where the result has
 * moved far enough from the active bank's design, a new cascade is built in the channel's idle
 * bank, and processing crossfades to it and makes it active. Channel 0 triggers this update for
 * all channels, so it has to be processed first in a block. Preparation sizes channels and tables
 * beforehand; the block update only flags changed curves, which are recomputed on request.
 */
#include "engine/LoudnessEQ.h"

#include "dsp/FilterLoops.h"
#include "dsp/LoudnessContourType.h"
#include "dsp/LoudnessConversions.h"
#include "engine/Loudness.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterGroups.h"
#include "params/PluginParameterIndex.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace
{
constexpr double pi = 3.14159265358979323846;
// A cut filter whose Q has this value gets a scale of 1, which leaves the section Qs of the chosen
// slope as they are.
constexpr float nominalQ = 0.707f;

bool within (float a, float b, float tolerance) noexcept
{
    // The equality test is needed for infinities: two equal ones differ by NaN, which is below no
    // tolerance. A NaN on either side always counts as a difference.
    return a == b || std::abs (a - b) < tolerance;
}

// Gains this small leave a section out.
bool isAudibleGain (float gainDb) noexcept
{
    // A NaN counts as audible, since both comparisons are false for it; bandGainDb is what turns
    // it into 0.
    return ! (gainDb == 0.0f || std::abs (gainDb) < 0.001f);
}

// The share of the new bank at sample i of an n-sample crossfade; the last sample is the new
// bank's alone.
double crossfadeShare (int i, int n) noexcept
{
    // With n = 4 the shares are 0.25, 0.5, 0.75 and 1, so the old bank is already down to three
    // quarters at the first sample.
    return static_cast<double> (std::min (1.0f, static_cast<float> (i + 1) / static_cast<float> (n)));
}

// Whether memories of one cascade still fit the other: the same cut filters and band types.
bool sameStructure (const EqualizerSettings& a, const EqualizerSettings& b) noexcept
{
    // Frequencies, Qs and gains are left out because they change coefficients, not which sections
    // exist. A band whose gain fades below the audible limit does lose its section without showing
    // up here, which is why updateChannel compares the section counts as well.
    if (a.lowPassEnabled != b.lowPassEnabled || a.highPassEnabled != b.highPassEnabled
        || a.lowPassSlope != b.lowPassSlope || a.highPassSlope != b.highPassSlope)
        return false;

    for (std::size_t i = 0; i < a.bands.size(); ++i)
        if (a.bands[i].enabled != b.bands[i].enabled || a.bands[i].type != b.bands[i].type)
            return false;

    return true;
}

float clampedReferenceSpl (const EqualizerSettings& settings) noexcept
{
    return clampToRange (settings.referenceSpl, 20.0f, 120.0f);
}
} // namespace

//==================================================================================================
void LoudnessEQ::SectionList::reset() noexcept
{
    sections.fill (Section {});
    count = 0;
}

LoudnessEQ::Section* LoudnessEQ::SectionList::append() noexcept
{
    // A full list refuses the section, so callers must test the pointer; what does not fit is
    // dropped and the cascade simply ends earlier.
    if (count >= maxSections)
        return nullptr;

    auto& section = sections[static_cast<std::size_t> (count++)];
    section = Section {};
    return &section;
}

void LoudnessEQ::FilterBank::reset() noexcept
{
    // A reset bank has no sections and a gain of 1, so it passes its input through unchanged.
    processing.reset();
    display.reset();
    designSettings = Settings {};
    outputGain = 1.0;
    clearMemories();
}

void LoudnessEQ::FilterBank::clearMemories() noexcept
{
    // Clears only the running state. The designed sections and the gain stay, so a bank can be
    // redesigned first and silenced afterwards.
    state.fill (SectionMemory {});
}

// Sends one sample through the sections in order, each fed with the output of the one before. A
// section keeps two memories (transposed direct form II), and state[i] belongs to
// processing.sections[i], so memories may move to another bank only together with the same section
// order. The display list is never run.
double LoudnessEQ::FilterBank::process (double x) noexcept
{
    for (int i = 0; i < processing.count; ++i)
    {
        const auto& s = processing.sections[static_cast<std::size_t> (i)];
        auto& m = state[static_cast<std::size_t> (i)];
        auto y = s.b0 * x + m.s1;
        m.s1 = s.b1 * x + m.s2 - s.a1 * y;
        m.s2 = s.b2 * x - s.a2 * y;

        // The blend comes after the memories are updated, because the recursion must see the
        // section's own output y and not the mix with the dry signal. A blend of 0.25 gives three
        // quarters input and one quarter filtered signal.
        if (s.blended)
            y = x + (y - x) * s.blend;

        x = y;
    }

    return x * outputGain;
}

//==================================================================================================
LoudnessEQ::LoudnessEQ (Loudness* owner) : LoudnessContourForms (owner) {}

LoudnessEQ::~LoudnessEQ()
{
    clearFilters();
}

//==================================================================================================
float LoudnessEQ::getAverageGainDb() const
{
    // numChannels and the vector can disagree, for instance after clearFilters, so the smaller
    // count bounds the loop.
    const auto count = std::min (static_cast<std::size_t> (std::max (0, numChannels)), channels.size());
    auto sum = 0.0f;
    auto finite = 0;

    for (std::size_t c = 0; c < count; ++c)
    {
        const auto gain = channels[c].applied.outputGainDb;

        // An infinite or NaN gain would spoil the whole sum, so it is left out of both the sum and
        // the divisor. The mean is taken over decibels: 0 dB and -6 dB average to -3 dB.
        if (std::isfinite (gain))
        {
            sum += gain;
            ++finite;
        }
    }

    return finite > 0 ? sum / static_cast<float> (finite) : 0.0f;
}

std::pair<float, float> LoudnessEQ::getGainRangeDb() const
{
    return getGainRangeDb (0);
}

std::pair<float, float> LoudnessEQ::getGainRangeDb (int channel) const
{
    if (! hasChannel (channel))
        return LoudnessContour::getGainRangeDb();

    const auto w = std::abs (channels[static_cast<std::size_t> (channel)].activeBank().designSettings.weight);

    // Keeps the range from collapsing to zero height as the weight nears 0. It meets the formula
    // below without a jump, since 30 times 0.01 is 0.3; a weight of 0.5 gives -15 to 15 dB.
    if (w <= 0.01f)
        return { -0.3f, 0.3f };

    return { -30.0f * w, 30.0f * w };
}

bool LoudnessEQ::takeResponseChanged (int channel)
{
    // Answers true once per change: the block update raises the flag, and the curves are
    // recomputed here, in the caller's time, before the flag is cleared.
    if (! hasChannel (channel) || ! channels[static_cast<std::size_t> (channel)].responseDirty)
        return false;

    refreshCurves (channel);
    channels[static_cast<std::size_t> (channel)].responseDirty = false;
    return true;
}

const float* LoudnessEQ::getResponse (int channel, int kind) const
{
    if (! hasChannel (channel))
        return nullptr;

    const std::vector<std::vector<float>>* table = nullptr;

    switch (kind)
    {
        // These three kinds live in this class's own tables; the others, the processing response
        // among them, come from the base class.
        case 1: table = &plainResponses; break;
        case 2: table = &upperRangeCurves; break;
        case 3: table = &lowerRangeCurves; break;
        default: return LoudnessContour::getResponse (channel, kind);
    }

    const auto index = static_cast<std::size_t> (channel);

    // A curve has to cover all bins, and at least one, before its address is given out. The
    // pointer stays good until prepareFilters or clearFilters replaces the tables; refreshCurves
    // overwrites the values in place.
    if (index >= table->size() || (*table)[index].size() < static_cast<std::size_t> (std::max (1, binCount)))
        return nullptr;

    return (*table)[index].data();
}

const LoudnessEQ::ChannelFilter* LoudnessEQ::getChannelFilter (int channel) const noexcept
{
    // The address is into the channels vector, so it lasts only until the next prepareFilters or
    // clearFilters.
    return hasChannel (channel) ? &channels[static_cast<std::size_t> (channel)] : nullptr;
}

bool LoudnessEQ::hasChannel (int channel) const noexcept
{
    // Both limits are tested because numChannels can be positive while the vector is empty. The
    // sign test comes first, so the conversion to an unsigned index never sees a negative value.
    return channel >= 0 && channel < numChannels && static_cast<std::size_t> (channel) < channels.size();
}

//==================================================================================================
void LoudnessEQ::readSettings (Settings& settings) const noexcept
{
    // Starts from the defaults, so that nothing from an earlier read survives and a missing
    // parameter store still gives usable settings.
    settings = Settings {};
    settings.contourType = CONTOUR_TYPE_NONE;

    const auto* params = getParams();

    if (params == nullptr)
        return;

    settings.lowPassEnabled = params->getBool (PLUGIN_PARAM_BOOL_EQ_UTIL_LP_ENABLED);
    settings.highPassEnabled = params->getBool (PLUGIN_PARAM_BOOL_EQ_UTIL_HP_ENABLED);
    settings.adaptiveQ = params->getBool (PLUGIN_PARAM_BOOL_EQ_ADAPTIVE_Q);
    settings.lowPassSlope = params->getInt (PLUGIN_PARAM_INT_EQ_UTIL_LP_SLOPE);
    settings.highPassSlope = params->getInt (PLUGIN_PARAM_INT_EQ_UTIL_HP_SLOPE);
    settings.lowPassFrequency = params->getFloat (PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_FREQ);
    settings.highPassFrequency = params->getFloat (PLUGIN_PARAM_FLOAT_EQ_UTIL_HP_FREQ);
    settings.lowPassQ = params->getFloat (PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_Q);
    settings.highPassQ = params->getFloat (PLUGIN_PARAM_FLOAT_EQ_UTIL_HP_Q);
    settings.outputGainDb = params->getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2);
    settings.referenceSpl = params->getFloat (PLUGIN_PARAM_FLOAT_REFERENCE_SPL);
    // Weights are stored in percent and used as factors: 100 becomes 1, and 200 doubles the band
    // gains.
    settings.weight = params->getFloat (PLUGIN_PARAM_FLOAT_EQ_WEIGHT) * 0.01f;
    settings.contourWeight = params->getFloat (PLUGIN_PARAM_FLOAT_CONTOUR_WEIGHT) * 0.01f;

    for (int b = 0; b < Settings::bandCount; ++b)
    {
        auto& band = settings.bands[static_cast<std::size_t> (b)];
        // Each call passes the first band's parameter and the band number, and gets the index of
        // the same control in band b.
        band.enabled = params->getBool (bandParameterIndex (b, PLUGIN_PARAM_BOOL_EQ_BAND1_ENABLED));
        band.type = params->getInt (bandParameterIndex (b, PLUGIN_PARAM_INT_EQ_BAND1_TYPE));
        band.frequency = params->getFloat (bandParameterIndex (b, PLUGIN_PARAM_FLOAT_EQ_BAND1_FREQ));
        band.gainDb = params->getFloat (bandParameterIndex (b, PLUGIN_PARAM_FLOAT_EQ_BAND1_GAIN));
        band.q = params->getFloat (bandParameterIndex (b, PLUGIN_PARAM_FLOAT_EQ_BAND1_Q));
    }
}

LoudnessEQ::RampTiming LoudnessEQ::rampTiming() const noexcept
{
    RampTiming timing;
    // The settings glide once per block, so one call has to cover as many steps as the block has
    // samples. The lower bound of 1 keeps the glide moving when no block size is set.
    timing.stepsPerCall = std::max (1, blockSize);

    if (const auto* params = getParams())
    {
        // Attack times the falling values and release the rising ones, as with the gain of a
        // compressor, where the attack is the way down.
        timing.fallSteps = params->getAttackSamples();
        timing.riseSteps = params->getReleaseSamples();
        timing.glideMode = params->getInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE);
    }

    return timing;
}

std::intptr_t LoudnessEQ::ditherToken() const noexcept
{
    // Changes from one engine block to the next, so that every channel quantises a block alike.
    return engine != nullptr ? static_cast<std::intptr_t> (engine->getDefaultStream().blockState.outputBlockCount) : 0;
}

// Puts the channel back to two empty banks with no swap waiting. With designed cleared, the next
// updateChannel builds a cascade whatever the settings are, unless prepareChannel does so first.
void LoudnessEQ::resetBands (ChannelFilter& filter) noexcept
{
    for (auto& bank : filter.banks)
        bank.reset();

    filter.active = 0;
    filter.target = Settings {};
    filter.applied = Settings {};
    initEqualizerDefaults (filter.ramp);
    filter.designed = false;
    filter.swapPending = false;
    filter.responseDirty = true;
}

//==================================================================================================
// Design

void LoudnessEQ::designUtilityFilter (SectionList& list, double sampleRate, bool highPass, int slope, float frequency,
                                      float q) noexcept
{
    const auto f = clampCutoffFraction (frequency, sampleRate, 0.98f);

    // The entries must cover every biquad used below; the count is therefore cut to maxCutSections
    // after the split, before anything indexes the array.
    float qs[maxCutSections] = { nominalQ, nominalQ, nominalQ, nominalQ };
    auto biquads = 0;
    auto firstOrder = false;
    splitFilterOrder (detectorSlopeOrder (slope), qs, biquads, firstOrder);
    biquads = std::min (biquads, maxCutSections);

    // The Q control scales the whole cascade; spread over several biquads it scales each by the
    // matching root.
    auto scale = clampToRange (q, 0.2f, 20.0f) / nominalQ;

    // For a control Q of 2.828 the scale is 4; two biquads each take its square root, 2, so their
    // Qs multiplied together still grow by 4.
    if (biquads > 1)
        scale = std::pow (scale, 1.0f / static_cast<float> (biquads));

    // Clamped again, since the scale times a section's own Q can leave the range although the
    // control's Q was inside it.
    for (int i = 0; i < biquads; ++i)
        qs[i] = clampToRange (scale * qs[i], 0.2f, 20.0f);

    // Odd orders carry one first-order section ahead of the biquads. It has no Q, so the Q control
    // does not reach it.
    if (firstOrder)
    {
        if (auto* section = list.append())
        {
            if (highPass)
                designFirstOrderHighPass (*section, sampleRate, f);
            else
                designFirstOrderLowPass (*section, sampleRate, f);
        }
    }

    for (int i = 0; i < biquads; ++i)
    {
        if (auto* section = list.append())
        {
            if (highPass)
                designHighPass (*section, sampleRate, f, qs[i]);
            else
                designLowPass (*section, sampleRate, f, qs[i]);
        }
    }
}

void LoudnessEQ::designBand (SectionList& list, double sampleRate, const Settings& settings, const BandSettings& band,
                             bool limited) noexcept
{
    // The type comes straight from an integer parameter, so values outside the known band types
    // are turned away here and the band is left out.
    if (! band.enabled || band.type < LOUDNESS_EQ_BAND_BELL || band.type > LOUDNESS_EQ_BAND_TILT)
        return;

    const auto f = clampCutoffFraction (band.frequency, sampleRate, 0.98f);
    const auto q = clampToRange (band.q, 0.2f, 20.0f);
    // The clamp applies to the control and the weight comes after it, so a weight of 2 turns 12 dB
    // into 24 dB, and a negative weight turns boosts into cuts.
    auto g = clampToRange (band.gainDb, -15.0f, 15.0f) * settings.weight;

    if (! isAudibleGain (g))
        return;

    // The Q is worked out from the gain the section really gets, weight and limit included, and
    // not from the band's gain control.
    const auto qFor = [&] (float gainDb) { return proportionalQ (settings.adaptiveQ, q, gainDb); };

    switch (band.type)
    {
        case LOUDNESS_EQ_BAND_BELL:
            // Only bells in the processing cascade pass through the limit; the display cascade is
            // filled with limited off.
            if (limited)
            {
                g = bandGainDb (settings, g);

                // Tested a second time because bandGainDb answers 0 for a gain that is not finite,
                // and such a bell must not get a section.
                if (! isAudibleGain (g))
                    return;
            }

            if (auto* section = list.append())
                designPeak (*section, sampleRate, f, qFor (g), g);
            break;

        case LOUDNESS_EQ_BAND_LOW_SHELF:
            if (auto* section = list.append())
                designLowShelf (*section, sampleRate, f, qFor (g), g);
            break;

        case LOUDNESS_EQ_BAND_HIGH_SHELF:
            if (auto* section = list.append())
                designHighShelf (*section, sampleRate, f, qFor (g), g);
            break;

        case LOUDNESS_EQ_BAND_NOTCH:
            // Blended with the dry signal so that the cut is as deep as the gain asks: -6 dB is
            // half the notch, very deep cuts the whole of it.
            if (g < 0.0f)
            {
                if (auto* section = list.append())
                {
                    designNotch (*section, sampleRate, f, qFor (g));
                    section->blended = true;
                    // At -20 dB the gain is 0.1 and the blend 0.9: the notch removes its centre
                    // frequency completely, and the dry tenth that remains there is the -20 dB
                    // asked for. A positive g adds no section, as a notch cannot boost.
                    section->blend = clampToRange (1.0 - dbToGain (false, static_cast<double> (g)), 0.0, 1.0);
                }
            }
            break;

        case LOUDNESS_EQ_BAND_TILT:
            // Both shelves share the frequency: the low one cuts where the high one boosts.
            if (auto* section = list.append())
                designLowShelf (*section, sampleRate, f, qFor (-g), -g);

            // With g at 6 dB the lows settle at -6 dB and the highs at 6 dB, 12 dB apart. This is
            // the one band type that takes two places in the list.
            if (auto* section = list.append())
                designHighShelf (*section, sampleRate, f, qFor (g), g);
            break;

        default:
            break;
    }
}

float LoudnessEQ::bandGainDb (const Settings& settings, float gainDb) noexcept
{
    // Gains that are not finite end as 0 dB, so the clamp below only meets real numbers.
    if (! std::isfinite (gainDb) || ! isAudibleGain (gainDb))
        return 0.0f;

    const auto w = std::abs (settings.weight);
    // The limit widens with the weight but never narrows: it is 30 dB at a weight of 0.5 and 60 dB
    // at a weight of 2.
    const auto limit = w > 1.0f ? 30.0f * w : 30.0f;
    return clampToRange (gainDb, -limit, limit);
}

// Designs both cascades of a bank from one set of settings and records those settings, which later
// blocks are compared with. The memories are left alone: the caller decides whether they are
// carried over, cleared or already empty.
void LoudnessEQ::applySettings (FilterBank& bank, const Settings& settings, double sampleRate) noexcept
{
    bank.designSettings = settings;
    bank.outputGain = dbToGain (false, static_cast<double> (settings.outputGainDb));
    bank.processing.reset();
    bank.display.reset();

    // Without a rate no section can be designed; the bank then only applies its gain.
    if (! (sampleRate > 0.0))
        return;

    // Both lists are filled in one fixed order (high-pass, bands, low-pass), because memories are
    // matched to sections by position when a new cascade takes over from an old one.
    const auto fill = [&] (SectionList& list, bool limited)
    {
        if (settings.highPassEnabled)
            designUtilityFilter (list, sampleRate, true, settings.highPassSlope, settings.highPassFrequency,
                                 settings.highPassQ);

        for (const auto& band : settings.bands)
            designBand (list, sampleRate, settings, band, limited);

        if (settings.lowPassEnabled)
            designUtilityFilter (list, sampleRate, false, settings.lowPassSlope, settings.lowPassFrequency,
                                 settings.lowPassQ);
    };

    fill (bank.display, false);
    fill (bank.processing, true);
}

// Tells whether the sections designed for a would still do for b. The output gain is not compared,
// which lets updateChannel treat a change of gain alone without designing anything.
bool LoudnessEQ::sameBandSettings (const Settings& a, const Settings& b) noexcept
{
    if (a.contourType != b.contourType || a.lowPassEnabled != b.lowPassEnabled
        || a.highPassEnabled != b.highPassEnabled || a.adaptiveQ != b.adaptiveQ || a.lowPassSlope != b.lowPassSlope
        || a.highPassSlope != b.highPassSlope)
        return false;

    // Smaller differences than these are ignored, so that a slight movement does not cost a new
    // design and a crossfade: 1000 Hz and 1000.5 Hz count as the same, 1000 Hz and 1001 Hz do not.
    if (! within (a.lowPassFrequency, b.lowPassFrequency, 1.0f) || ! within (a.highPassFrequency, b.highPassFrequency, 1.0f)
        || ! within (a.lowPassQ, b.lowPassQ, 0.001f) || ! within (a.highPassQ, b.highPassQ, 0.001f))
        return false;

    // The reference level only shapes an equal-loudness contour that is weighted in.
    const auto contourWeighted = std::abs (a.contourWeight) >= 0.001f || std::abs (b.contourWeight) >= 0.001f;
    const auto equalLoudness = isFIRContourType (a.contourType) || isFIRContourType (b.contourType);

    if (contourWeighted && equalLoudness && ! within (a.referenceSpl, b.referenceSpl, 0.01f))
        return false;

    if (! within (a.weight, b.weight, 0.001f) || ! within (a.contourWeight, b.contourWeight, 0.001f))
        return false;

    // A disabled band is compared like an enabled one, so moving its controls also leads to a new
    // design.
    for (std::size_t i = 0; i < a.bands.size(); ++i)
    {
        const auto& x = a.bands[i];
        const auto& y = b.bands[i];

        if (x.enabled != y.enabled || x.type != y.type || ! within (x.frequency, y.frequency, 1.0f)
            || ! within (x.gainDb, y.gainDb, 0.01f) || ! within (x.q, y.q, 0.001f))
            return false;
    }

    return true;
}

//==================================================================================================
// Preparation

void LoudnessEQ::prepareFilters()
{
    // Negative counts become 0 before the conversion to an unsigned size, where they would turn
    // into huge ones.
    const auto count = static_cast<std::size_t> (std::max (0, numChannels));
    const auto bins = static_cast<std::size_t> (std::max (0, binCount));

    channels.assign (count, ChannelFilter {});

    for (auto& filter : channels)
        resetBands (filter);

    // All curve storage is sized here; computeMagnitudeResponse and copyGainRange only write into
    // curves that are already large enough and otherwise leave them as they are.
    for (auto* table : { &plainResponses, &upperRangeCurves, &lowerRangeCurves })
        table->assign (count, std::vector<float> (bins, 0.0f));

    buildFrequencyGrid();

    // Without a rate the channels stay undesigned, and the first block update builds their
    // cascades instead.
    if (count == 0 || ! (sampleRate > 0.0))
        return;

    Settings settings;
    readSettings (settings);

    // The settings are read once, so that all channels start from the same values.
    for (int c = 0; c < numChannels; ++c)
        prepareChannel (c, settings);
}

void LoudnessEQ::prepareChannel (int channel, const Settings& settings) noexcept
{
    auto& filter = channels[static_cast<std::size_t> (channel)];
    resetBands (filter);

    const auto ditherStrength = getParams() != nullptr ? getParams()->getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH) : 0.0f;

    // The glide is fresh, so this step takes the settings over as they are.
    filter.target = settings;
    glideEqualizerSettings (filter.applied, filter.ramp, settings, rampTiming(), ditherToken(), channel, sampleRate,
                            ditherStrength);
    filter.designed = true;

    // Both banks get the same design, so the first block finds a matching cascade in place and
    // needs no crossfade unless the settings have moved since.
    for (auto& bank : filter.banks)
        applySettings (bank, filter.applied, sampleRate);
}

void LoudnessEQ::clearFilters()
{
    channels.clear();

    for (auto* table : { &plainResponses, &upperRangeCurves, &lowerRangeCurves })
        table->clear();

    // The frequency grid and the range curves go together with the cache flag, as a cache that
    // still counted as valid would describe curves that are gone.
    unitDelay.clear();
    doubleDelay.clear();
    binFrequencies.clear();
    upperRange.clear();
    lowerRange.clear();
    invalidateGainRangeCache();
}

//==================================================================================================
// Block update

void LoudnessEQ::updateBlockSettings (int channel) noexcept
{
    // Calls for the other channels do nothing, because channel 0 has already updated all of them.
    // Were each channel to update on its own call, the glides would advance several times per
    // block.
    if (channel != 0)
        return;

    const auto timing = rampTiming();
    Settings settings;
    readSettings (settings);

    const auto ditherStrength = getParams() != nullptr ? getParams()->getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH) : 0.0f;
    const auto token = ditherToken();
    const auto count = std::min (static_cast<std::size_t> (std::max (0, numChannels)), channels.size());

    for (std::size_t c = 0; c < count; ++c)
        updateChannel (channels[c], settings, timing, token, ditherStrength);
}

void LoudnessEQ::updateChannel (ChannelFilter& filter, const Settings& settings, const RampTiming& timing,
                                std::intptr_t token, float ditherStrength) noexcept
{
    // Has to be taken before applied is overwritten below, since the structure check further down
    // compares the old settings with the new ones.
    const auto before = filter.applied;
    filter.target = settings;

    // Every channel glides as channel 0 does, so that all of them quantise with the same offsets.
    Settings smoothed;
    glideEqualizerSettings (smoothed, filter.ramp, filter.target, timing, token, 0, sampleRate, ditherStrength);

    // The active bank is only read here, because the coming block still starts from its sound.
    // Everything new goes into the idle bank, which is heard once swapPending is set.
    auto& current = filter.activeBank();
    auto& next = filter.idleBank();
    const auto& design = current.designSettings;
    filter.applied = smoothed;

    // Nothing has been designed yet, so the active bank is empty and passes its input; the first
    // cascade fades in from the dry signal.
    if (! filter.designed)
    {
        filter.designed = true;
        applySettings (next, smoothed, sampleRate);
        next.clearMemories();
        filter.swapPending = true;
        filter.responseDirty = true;
        return;
    }

    // The comparison is with the design in use and not with the previous block, so slow glides add
    // up. A cutoff designed at 1000 Hz and moving 0.4 Hz per block stays at 1000.4 and 1000.8 and
    // is designed anew at 1001.2.
    if (sameBandSettings (design, smoothed))
    {
        if (within (design.outputGainDb, smoothed.outputGainDb, 0.01f))
            return;

        // Only the gain moved: the same sections with the same memories, at the new gain.
        next = current;
        // The recorded gain must follow the real one, or the next block would find the same
        // difference again and start another crossfade.
        next.designSettings.outputGainDb = smoothed.outputGainDb;
        next.outputGain = dbToGain (false, static_cast<double> (smoothed.outputGainDb));
        // Since both banks hold equal sections and memories, the crossfade is a plain gain ramp.
        // The curves are computed from sections without the output gain, so responseDirty is not
        // raised.
        filter.swapPending = true;
        return;
    }

    applySettings (next, smoothed, sampleRate);

    // The new cascade carries on from the old one's memories when its sections correspond one to
    // one; a changed structure starts from silence.
    if (next.processing.count == current.processing.count && sameStructure (before, smoothed))
        next.state = current.state;
    else
        next.clearMemories();

    // Set once the idle bank is complete, memories included, since processing runs that bank as
    // soon as it finds the flag.
    filter.swapPending = true;
    filter.responseDirty = true;
}

//==================================================================================================
// Processing

template <typename In, typename Out>
void LoudnessEQ::processChannelSamples (int channel, const In* input, Out* output, int numSamples, double divisor) noexcept
{
    if (! hasChannel (channel) || input == nullptr || isInvalidFilterScale (divisor))
        return;

    // Comes before the banks are looked at, because for channel 0 it may fill the idle bank and
    // request the swap handled below. The other channels find the request that channel 0's call
    // left for them.
    updateBlockSettings (channel);

    auto& filter = channels[static_cast<std::size_t> (channel)];
    auto& current = filter.activeBank();

    if (filter.swapPending)
    {
        auto& next = filter.idleBank();

        // Both banks filter every sample, not just the one that dominates, so that the new bank's
        // memories are up to date when it takes over. The input is read before the output is
        // written, so a buffer can be processed in place when both have the same type.
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = static_cast<double> (input[i]) / divisor;
            const auto from = current.process (x);
            const auto to = next.process (x);
            const auto e = crossfadeShare (i, numSamples);
            const auto y = (1.0 - e) * from + e * to;

            // Without an output the filters still run, which keeps their memories in step with the
            // signal.
            if (output != nullptr)
                output[i] = static_cast<Out> (y);
        }

        // The crossfade always fills exactly one call, so the banks change places here and the
        // next call runs the new one alone.
        filter.active = 1 - filter.active;
        filter.swapPending = false;
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto y = current.process (static_cast<double> (input[i]) / divisor);

        if (output != nullptr)
            output[i] = static_cast<Out> (y);
    }
}

template <typename In, typename Out>
void LoudnessEQ::processInterleavedSamples (const In* input, Out* output, int numFrames, double divisor) noexcept
{
    const auto stride = std::max (0, numChannels);

    // All channels of a frame are needed here, so too few prepared channels end the call instead
    // of being skipped one by one; the iterator range below relies on this.
    if (stride == 0 || channels.size() < static_cast<std::size_t> (stride) || input == nullptr
        || isInvalidFilterScale (divisor))
        return;

    updateBlockSettings (0);

    const auto anySwap = std::any_of (channels.begin(), channels.begin() + stride,
                                      [] (const ChannelFilter& filter) { return filter.swapPending; });

    for (int i = 0; i < numFrames; ++i)
    {
        // One share serves the whole frame, so channels that change together fade alike. It is
        // left at 1 when no channel has a swap waiting, and is then not used.
        const auto e = anySwap ? crossfadeShare (i, numFrames) : 1.0;
        const auto frame = static_cast<std::size_t> (i) * static_cast<std::size_t> (stride);

        for (int k = 0; k < stride; ++k)
        {
            auto& filter = channels[static_cast<std::size_t> (k)];
            // Samples lie frame by frame: with two channels, channel 1 of frame 3 is at index 7.
            const auto index = frame + static_cast<std::size_t> (k);
            const auto x = static_cast<double> (input[index]) / divisor;
            auto y = filter.activeBank().process (x);

            if (filter.swapPending)
                y = (1.0 - e) * y + e * filter.idleBank().process (x);

            if (output != nullptr)
                output[index] = static_cast<Out> (y);
        }
    }

    // The banks change places only after the last frame; doing it inside the loop would end the
    // crossfade after a single sample.
    for (int k = 0; k < stride; ++k)
    {
        auto& filter = channels[static_cast<std::size_t> (k)];

        if (filter.swapPending)
        {
            filter.active = 1 - filter.active;
            filter.swapPending = false;
        }
    }
}

ZEL_INSTANTIATE_CONTOUR_FORMS (LoudnessEQ);

//==================================================================================================
// Display curves

void LoudnessEQ::updateResponses()
{
    // Recomputes the curves of all prepared channels whether or not they were flagged, and clears
    // the flags so that takeResponseChanged does not repeat the work.
    for (int c = 0; c < numChannels && static_cast<std::size_t> (c) < channels.size(); ++c)
    {
        channels[static_cast<std::size_t> (c)].responseDirty = true;
        refreshCurves (c);
        channels[static_cast<std::size_t> (c)].responseDirty = false;
    }
}

void LoudnessEQ::refreshCurves (int channel)
{
    const auto& bank = channels[static_cast<std::size_t> (channel)].activeBank();
    computeMagnitudeResponse (channel, bank.processing, responses);
    computeMagnitudeResponse (channel, bank.display, plainResponses);
    // The order matters: updateGainRange brings the shared range curves up to this bank's
    // settings, and copyGainRange copies them only if they match those settings.
    updateGainRange (bank.designSettings);
    copyGainRange (channel);
}

void LoudnessEQ::buildFrequencyGrid()
{
    unitDelay.clear();
    doubleDelay.clear();
    binFrequencies.clear();
    upperRange.clear();
    lowerRange.clear();
    invalidateGainRangeCache();

    // With a single bin the span below would be 0 and divide the bin number, so no grid is built
    // and the curve functions return early.
    if (binCount < 2)
        return;

    const auto bins = static_cast<std::size_t> (binCount);
    unitDelay.resize (bins);
    doubleDelay.resize (bins);
    binFrequencies.resize (bins);

    // Bin 0 is 0 Hz and the last bin the Nyquist frequency.
    const auto span = static_cast<double> (2 * binCount - 2);

    for (std::size_t k = 0; k < bins; ++k)
    {
        // The bins divide half the unit circle evenly. With 513 bins the span is 1024, and at
        // 48000 Hz bin 1 lies at 46.875 Hz and bin 512 at 24000 Hz. The stored values are the
        // one-sample and two-sample delays at each frequency, shared by all channels and sections.
        const auto w = 2.0 * pi * static_cast<double> (k) / span;
        unitDelay[k] = std::polar (1.0, -w);
        doubleDelay[k] = std::polar (1.0, -2.0 * w);
        binFrequencies[k] = sampleRate > 0.0 ? static_cast<float> (static_cast<double> (k) * sampleRate / span) : 0.0f;
    }
}

void LoudnessEQ::computeMagnitudeResponse (int channel, const SectionList& list,
                                           std::vector<std::vector<float>>& table) const
{
    const auto bins = static_cast<std::size_t> (std::max (0, binCount));

    // A curve is written completely or not at all: when any size does not fit, the table keeps its
    // previous values.
    if (channel < 0 || channel >= numChannels || binCount < 2 || ! (sampleRate > 0.0)
        || table.size() != static_cast<std::size_t> (numChannels)
        || table[static_cast<std::size_t> (channel)].size() < bins || unitDelay.size() < bins
        || doubleDelay.size() < bins)
        return;

    auto& curve = table[static_cast<std::size_t> (channel)];

    for (std::size_t k = 0; k < bins; ++k)
    {
        const auto z1 = unitDelay[k];
        const auto z2 = doubleDelay[k];
        std::complex<double> h { 1.0, 0.0 };

        for (int i = 0; i < list.count; ++i)
        {
            const auto& s = list.sections[static_cast<std::size_t> (i)];
            // Evaluates the section's transfer function at this frequency, with the same
            // coefficients and signs as FilterBank::process. A denominator of practically 0 would
            // divide by nothing, so such a section counts as 0.
            const auto denominator = 1.0 + s.a1 * z1 + s.a2 * z2;
            auto hs = std::abs (denominator) <= 1.0e-12 ? std::complex<double> {}
                                                        : (s.b0 + s.b1 * z1 + s.b2 * z2) / denominator;

            // The same mix with the dry signal as in process, done on complex values because the
            // phases of the two parts decide how they add up.
            if (s.blended)
                hs = s.blend * hs + (1.0 - s.blend);

            h *= hs;
        }

        // Linear magnitude, not decibels; the bank's output gain is not part of it.
        curve[k] = static_cast<float> (std::abs (h));
    }
}

void LoudnessEQ::updateGainRange (const Settings& settings)
{
    // The range curves are shared by all channels, so the channels after the first usually find
    // them ready and only need the copy.
    if (gainRangeCacheMatches (settings))
        return;

    invalidateGainRangeCache();

    const auto bins = static_cast<std::size_t> (std::max (0, binCount));

    if (binCount < 2 || ! (sampleRate > 0.0) || unitDelay.size() < bins || doubleDelay.size() < bins
        || binFrequencies.size() < bins)
        return;

    const auto w = settings.weight;
    const auto c = std::abs (w) > 1.0f ? 30.0f * std::abs (w) : 30.0f;
    // The reach of a single bell with its gain control at either end. At a weight of 1 this is 15
    // dB up and down, or factors of about 5.62 and 0.178, the same for all bins.
    const auto upper = dbToGainF (false, clampToRange (bandGainDb (settings, 15.0f * w), -c, c));
    const auto lower = dbToGainF (false, clampToRange (bandGainDb (settings, -15.0f * w), -c, c));

    upperRange.assign (bins, upper);
    lowerRange.assign (bins, lower);

    // The keys are stored after the curves are filled; an early return above leaves the cache
    // invalid, and copyGainRange then copies nothing.
    cachedContourType = settings.contourType;
    cachedReferenceSpl = isFIRContourType (settings.contourType) ? clampedReferenceSpl (settings)
                                                                 : -std::numeric_limits<float>::infinity();
    cachedContourWeight = settings.contourWeight;
    cachedWeight = settings.weight;
    cacheValid = true;
}

bool LoudnessEQ::gainRangeCacheMatches (const Settings& settings) const noexcept
{
    const auto bins = static_cast<std::size_t> (std::max (0, binCount));

    // Sizes are tested along with the keys, so curves made for fewer bins are never taken as a
    // match, even when the settings agree.
    if (! cacheValid || upperRange.size() < bins || lowerRange.size() < bins
        || cachedContourType != settings.contourType || ! within (cachedContourWeight, settings.contourWeight, 0.001f)
        || ! within (cachedWeight, settings.weight, 0.001f))
        return false;

    // The reference level counts only for contour types that use it. It is clamped on both sides
    // of the comparison, so 125 and 130 both become 120 and keep the cache.
    return ! isFIRContourType (settings.contourType)
        || within (clampedReferenceSpl (settings), cachedReferenceSpl, 0.01f);
}

void LoudnessEQ::invalidateGainRangeCache() noexcept
{
    cachedContourType = CONTOUR_TYPE_NONE;
    cachedReferenceSpl = -std::numeric_limits<float>::infinity();
    cachedContourWeight = 0.0f;
    cachedWeight = 0.0f;
    // This flag alone makes the cache miss; the keys are put back to neutral values so that no old
    // ones linger.
    cacheValid = false;
}

void LoudnessEQ::copyGainRange (int channel)
{
    const auto bins = static_cast<std::size_t> (std::max (0, binCount));
    const auto index = static_cast<std::size_t> (channel);
    const auto tablesSized = upperRangeCurves.size() == static_cast<std::size_t> (numChannels)
                          && lowerRangeCurves.size() == static_cast<std::size_t> (numChannels);

    // The channel test comes before any use of index, which is huge for a negative channel. The
    // cache test comes last, as it reads the channel's bank, and keeps range curves of other
    // settings from being copied.
    if (channel < 0 || channel >= numChannels || binCount < 2 || ! (sampleRate > 0.0) || ! tablesSized
        || upperRangeCurves[index].size() < bins || lowerRangeCurves[index].size() < bins
        || ! gainRangeCacheMatches (channels[index].activeBank().designSettings))
        return;

    std::copy_n (upperRange.begin(), bins, upperRangeCurves[index].begin());
    std::copy_n (lowerRange.begin(), bins, lowerRangeCurves[index].begin());
}
