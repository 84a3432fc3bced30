/*
 * Turns mouse input into parameter writes on the engine and draws filter handles from the values
 * read back. A press looks for a chip, then for a handle; mouseDown stores that filter's starting
 * values, and mouseDrag converts the pointer position into frequency, gain or Q. Float writes go
 * through a clamping setter and then writeFloat, whose result decides whether a drag or wheel step
 * calls onEdited. Painting and hit testing both take handle positions from handlePosition, so a
 * handle is grabbed where it is drawn. Band and cut ids are checked before they are turned into
 * parameter indices.
 */
#include "gui/controls/LoudnessEQComponent.h"

#include "dsp/BiquadCoefficients.h"
#include "engine/Loudness.h"
#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Chip ids by position in each row. buildRow and chipAt both index these arrays, so a chip's drawn
// place and its hit id stay in step.
constexpr int rowZeroIds[] { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
constexpr int rowOneIds[] { 10, 13, 14 };
// Indexed by id, not by chip position, so ids without a chip need their entry too: without "SPL"
// and "ADP", id 13 would no longer read "A/R".
constexpr const char* labels[] { "HP", "1", "2", "3", "4", "5", "6", "7", "8", "LP", "WT", "SPL", "ADP", "A/R", "OUT" };

// The graph spans twice the band gain range, so ±15 dB never reaches its edges.
constexpr float graphGainSpan = 30.0f;
// Q at the graph's middle, and ln (20 / 0.707) and ln (0.707 / 0.2): the log distances from there
// to the top and the bottom.
constexpr float middleQ = 0.707f;
constexpr float logQUp = 3.3424568f;
constexpr float logQDown = 1.2627133f;
// The same distances as plain ratios, 20 / 0.707 and 0.2 / 0.707, used by qAtY. A change to
// middleQ, minQ or maxQ means recomputing all four constants, or yForQ and qAtY stop being
// inverses.
constexpr float qRatioUp = 28.288542f;
constexpr float qRatioDown = 0.28288543f;

constexpr float frequencyTolerance = 0.01f;
constexpr float valueTolerance = 0.001f;
constexpr float fineFactor = 0.25f;
// Q and frequency steps are factors, so a step feels equal anywhere in the range: nine Q steps
// roughly double it (1.08^9 ≈ 2.0). Gain is already logarithmic, so its step is added in dB.
constexpr float wheelQStep = 1.08f;
constexpr float wheelFrequencyStep = 1.015f;
constexpr float wheelGainStep = 0.5f;

struct CutParameters
{
    int frequency, q, enabled, slope;
};

constexpr CutParameters highPassParameters { PLUGIN_PARAM_FLOAT_EQ_UTIL_HP_FREQ, PLUGIN_PARAM_FLOAT_EQ_UTIL_HP_Q,
                                             PLUGIN_PARAM_BOOL_EQ_UTIL_HP_ENABLED, PLUGIN_PARAM_INT_EQ_UTIL_HP_SLOPE };
constexpr CutParameters lowPassParameters { PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_FREQ, PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_Q,
                                            PLUGIN_PARAM_BOOL_EQ_UTIL_LP_ENABLED, PLUGIN_PARAM_INT_EQ_UTIL_LP_SLOPE };

// Any id other than highPass yields the low-pass set, so callers check isCut first.
const CutParameters& cutParameters (int cut) noexcept
{
    return cut == LoudnessEQComponent::highPass ? highPassParameters : lowPassParameters;
}

// Bands count from 1, and the parameters of one kind must be consecutive in band order: band 3's
// gain is at PLUGIN_PARAM_FLOAT_EQ_BAND1_GAIN + 2. The index is not range-checked here; callers
// check isBand.
constexpr int bandFrequencyIndex (int band) noexcept { return PLUGIN_PARAM_FLOAT_EQ_BAND1_FREQ + band - 1; }
constexpr int bandGainIndex (int band) noexcept { return PLUGIN_PARAM_FLOAT_EQ_BAND1_GAIN + band - 1; }
constexpr int bandQIndex (int band) noexcept { return PLUGIN_PARAM_FLOAT_EQ_BAND1_Q + band - 1; }
constexpr int bandEnabledIndex (int band) noexcept { return PLUGIN_PARAM_BOOL_EQ_BAND1_ENABLED + band - 1; }

float clampQ (float q) noexcept
{
    return std::clamp (q, LoudnessEQComponent::minQ, LoudnessEQComponent::maxQ);
}

float clampGain (float db) noexcept
{
    return std::clamp (db, LoudnessEQComponent::minGain, LoudnessEQComponent::maxGain);
}

float squaredDistance (juce::Point<float> a, juce::Point<float> b) noexcept
{
    const auto d = a - b;
    return d.x * d.x + d.y * d.y;
}
} // namespace

// The owner is kept by reference and must outlive the component. Its engine, manager and processor
// pointers are read anew at each use, so they may change or be null between calls.
LoudnessEQComponent::LoudnessEQComponent (Owner& ownerToUse) : owner (ownerToUse)
{
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
}

juce::Rectangle<float> LoudnessEQComponent::rowBounds (int row) const noexcept
{
    return row == 0 || row == 1 ? rows[static_cast<std::size_t> (row)] : juce::Rectangle<float>();
}

void LoudnessEQComponent::setColourRole (int role) noexcept
{
    colourRole = role;
}

void LoudnessEQComponent::setChipsEnabled (bool enabled) noexcept
{
    chipsEnabled = enabled;
}

// Refuses 11 and 12, which have labels but no chip to select.
bool LoudnessEQComponent::isValidSelection (int id) noexcept
{
    return (id >= 0 && id <= 10) || id == 13 || id == 14;
}

juce::String LoudnessEQComponent::chipLabel (int id)
{
    return id >= 0 && id < static_cast<int> (std::size (labels)) ? labels[id] : "";
}

// Changes the selection silently, for the owner's own updates; an invalid id clears it. selectBand
// is the variant that calls back.
void LoudnessEQComponent::setSelectedBand (int id) noexcept
{
    selectedBand = isValidSelection (id) ? id : -1;
}

void LoudnessEQComponent::selectBand (int id)
{
    const int next = isValidSelection (id) ? id : -1;
    if (next == selectedBand)
        return;

    // Stored before the callback runs, so a callback that reads getSelectedBand sees the new id,
    // and one that selects the same id again returns early instead of recursing.
    selectedBand = next;
    if (onBandSelected)
        onBandSelected (selectedBand);
}

//==================================================================================================
// Parameters

bool LoudnessEQComponent::writeFloat (int index, float value, float tolerance)
{
    // Both band and cut setters end here. std::clamp lets NaN through, so the isfinite test is
    // what keeps it out of the engine. A change below the tolerance, such as 1000 to 1000.005 Hz,
    // returns false and so triggers no onEdited.
    auto* engine = owner.engine;
    if (engine == nullptr || ! std::isfinite (value) || std::abs (engine->getFloat (index) - value) < tolerance)
        return false;

    engine->setFloatCompared (index, false, nullptr, value);
    return true;
}

// At 48 kHz this gives 23520 Hz. The fallback equals the result for 44.1 kHz. Requiring the top to
// exceed minFrequency keeps the bounds in order for the std::clamp calls that use them.
float LoudnessEQComponent::maxFrequency() const
{
    const float rate = owner.engine != nullptr ? owner.engine->getSampleRate() : 0.0f;
    const float top = 0.98f * rate / 2.0f;
    return std::isfinite (top) && top > minFrequency() ? top : 21609.0f;
}

bool LoudnessEQComponent::isBandEnabled (int band) const
{
    return isBand (band) && owner.engine != nullptr && owner.engine->getBool (bandEnabledIndex (band));
}

void LoudnessEQComponent::setBandEnabled (int band, bool enabled)
{
    if (isBand (band) && owner.engine != nullptr)
        owner.engine->setBoolChecked (bandEnabledIndex (band), enabled, false);
}

float LoudnessEQComponent::bandFrequency (int band) const
{
    return isBand (band) && owner.engine != nullptr ? owner.engine->getFloat (bandFrequencyIndex (band)) : defaultFrequency;
}

float LoudnessEQComponent::bandGain (int band) const
{
    return isBand (band) && owner.engine != nullptr ? owner.engine->getFloat (bandGainIndex (band)) : 0.0f;
}

float LoudnessEQComponent::bandQ (int band) const
{
    return isBand (band) && owner.engine != nullptr ? owner.engine->getFloat (bandQIndex (band)) : defaultQ;
}

bool LoudnessEQComponent::setBandFrequency (int band, float hz)
{
    return isBand (band) && writeFloat (bandFrequencyIndex (band), std::clamp (hz, minFrequency(), maxFrequency()), frequencyTolerance);
}

bool LoudnessEQComponent::setBandGain (int band, float db)
{
    return isBand (band) && writeFloat (bandGainIndex (band), clampGain (db), valueTolerance);
}

bool LoudnessEQComponent::setBandQ (int band, float q)
{
    return isBand (band) && writeFloat (bandQIndex (band), clampQ (q), valueTolerance);
}

bool LoudnessEQComponent::isCutEnabled (int cut) const
{
    return isCut (cut) && owner.engine != nullptr && owner.engine->getBool (cutParameters (cut).enabled);
}

void LoudnessEQComponent::setCutEnabled (int cut, bool enabled)
{
    if (isCut (cut) && owner.engine != nullptr)
        owner.engine->setBoolChecked (cutParameters (cut).enabled, enabled, false);
}

float LoudnessEQComponent::cutFrequency (int cut) const
{
    return isCut (cut) && owner.engine != nullptr ? owner.engine->getFloat (cutParameters (cut).frequency) : defaultFrequency;
}

float LoudnessEQComponent::cutQ (int cut) const
{
    return isCut (cut) && owner.engine != nullptr ? owner.engine->getFloat (cutParameters (cut).q) : defaultQ;
}

int LoudnessEQComponent::cutSlope (int cut) const
{
    return isCut (cut) && owner.engine != nullptr ? owner.engine->getInt (cutParameters (cut).slope) : 0;
}

void LoudnessEQComponent::setCutSlope (int cut, int slope)
{
    if (isCut (cut) && owner.engine != nullptr)
        owner.engine->setIntChecked (cutParameters (cut).slope, slope, false);
}

bool LoudnessEQComponent::setCutFrequency (int cut, float hz)
{
    return isCut (cut) && writeFloat (cutParameters (cut).frequency, std::clamp (hz, minFrequency(), maxFrequency()), frequencyTolerance);
}

bool LoudnessEQComponent::setCutQ (int cut, float q)
{
    return isCut (cut) && writeFloat (cutParameters (cut).q, clampQ (q), valueTolerance);
}

// Uses the engine without a null check, so callers test it first, as resetBand and resetCut do.
// The current value stands in when there is no processor.
float LoudnessEQComponent::resetValue (int index) const
{
    const float current = owner.engine->getFloat (index);
    return owner.processor != nullptr ? owner.processor->getHostFloatDefault (index, current) : current;
}

bool LoudnessEQComponent::resetBand (int band)
{
    if (! isBand (band) || owner.engine == nullptr)
        return false;

    // Every value is reset, even after one already changed.
    const bool frequency = setBandFrequency (band, resetValue (bandFrequencyIndex (band)));
    const bool gain = setBandGain (band, resetValue (bandGainIndex (band)));
    const bool q = setBandQ (band, resetValue (bandQIndex (band)));
    return frequency || gain || q;
}

// Resets frequency and Q; the slope and the enabled state stay as they are.
bool LoudnessEQComponent::resetCut (int cut)
{
    if (! isCut (cut) || owner.engine == nullptr)
        return false;

    const bool frequency = setCutFrequency (cut, resetValue (cutParameters (cut).frequency));
    const bool q = setCutQ (cut, resetValue (cutParameters (cut).q));
    return frequency || q;
}

// Ids of the second row are neither cut nor band, so they read as disabled, and setFilterEnabled
// ignores them.
bool LoudnessEQComponent::isFilterEnabled (int id) const
{
    return isCut (id) ? isCutEnabled (id) : isBandEnabled (id);
}

void LoudnessEQComponent::setFilterEnabled (int id, bool enabled)
{
    if (isCut (id))
        setCutEnabled (id, enabled);
    else
        setBandEnabled (id, enabled);
}

//==================================================================================================
// Chips

int LoudnessEQComponent::chipCount (int row) const noexcept
{
    // A count of 0 while chips are off is enough to make chipAt miss and buildRow return an empty
    // row.
    if (! chipsEnabled)
        return 0;

    return row == 0 ? static_cast<int> (std::size (rowZeroIds)) : row == 1 ? static_cast<int> (std::size (rowOneIds)) : 0;
}

LoudnessChipAt LoudnessEQComponent::chipAt (juce::Point<float> point) const
{
    for (int row = 0; row < 2; ++row)
    {
        // hit.index is a position within the row and must be mapped to an id: position 1 of row 1
        // is id 13.
        const auto hit = chipHitAt (rowBounds (row), chipCount (row), rowHasToggles (row), point);
        if (hit.isHit())
            return { row == 0 ? rowZeroIds[hit.index] : rowOneIds[hit.index], hit.part };
    }

    return {};
}

LoudnessChipRow LoudnessEQComponent::buildRow (int row) const
{
    LoudnessChipRow chips;
    const int count = chipCount (row);
    for (int position = 0; position < count; ++position)
    {
        LoudnessChip chip;
        chip.id = row == 0 ? rowZeroIds[position] : rowOneIds[position];
        chip.label = chipLabel (chip.id);
        chip.selected = chip.id == selectedBand;
        chip.active = row == 0 && isFilterEnabled (chip.id);
        chip.hasToggle = rowHasToggles (row);
        chips.push_back (chip);
    }
    return chips;
}

//==================================================================================================
// Axes

float LoudnessEQComponent::scaleOf (float hz) const
{
    // Maps Hz to the axis's own unit, in which positions are linear. The floor of 1e-6 keeps the
    // logarithm finite at 0 Hz. The mel formula puts 1000 Hz at about 1000. Unknown types count as
    // linear, and frequencyAtProportion must invert the same cases.
    const int type = owner.engine != nullptr ? owner.engine->getInt (PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2) : 0;
    switch (type)
    {
        case 1:
        case 2:
            return std::log (std::max (hz, 1.0e-6f));
        case 3:
            return 2595.0f * std::log10 (1.0f + hz / 700.0f);
        default:
            return hz;
    }
}

// Gives the share of the axis below a frequency, 0 to 1. With a 21609 Hz top, 1000 Hz lands at
// about 0.60 on the logarithmic scale but at 0.046 on the linear one. A non-finite frequency goes
// to the low end.
float LoudnessEQComponent::frequencyProportion (float hz) const
{
    const float low = minFrequency();
    const float high = maxFrequency();
    const float span = scaleOf (high) - scaleOf (low);
    // Written as a negated comparison so that a NaN span is caught as well as a zero or negative
    // one.
    if (! std::isfinite (span) || ! (span > 0.0f))
        return 0.0f;

    const float clamped = std::clamp (std::isfinite (hz) ? hz : low, low, high);
    return std::clamp ((scaleOf (clamped) - scaleOf (low)) / span, 0.0f, 1.0f);
}

// Inverse of frequencyProportion: interpolates in scaled units, then undoes the scale. On the
// logarithmic scale with a 21609 Hz top, 0.5 gives about 465 Hz, the geometric mean of the ends.
float LoudnessEQComponent::frequencyAtProportion (float proportion) const
{
    const float low = minFrequency();
    const float high = maxFrequency();
    const float p = std::clamp (std::isfinite (proportion) ? proportion : 0.0f, 0.0f, 1.0f);
    const int type = owner.engine != nullptr ? owner.engine->getInt (PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2) : 0;

    const float scaled = scaleOf (low) + p * (scaleOf (high) - scaleOf (low));
    float hz = scaled;
    if (type == 1 || type == 2)
        hz = std::exp (scaled);
    else if (type == 3)
        hz = 700.0f * (std::pow (10.0f, scaled / 2595.0f) - 1.0f);

    // Absorbs rounding from the exponentials, which could otherwise land just outside the range.
    return std::clamp (hz, low, high);
}

float LoudnessEQComponent::xForFrequency (float hz) const
{
    return graph.getX() + frequencyProportion (hz) * graph.getWidth();
}

float LoudnessEQComponent::frequencyAtX (float x) const
{
    // A pointer beyond the graph gives a proportion outside 0 to 1, which frequencyAtProportion
    // clamps, so a drag past the edge stays at the end of the range.
    const float p = graph.getWidth() > 0.0f ? (x - graph.getX()) / graph.getWidth() : 0.0f;
    return frequencyAtProportion (p);
}

// 0 dB sits on the centre line. +15 dB gives 45 / 60 = 0.75, so band handles stay out of the top
// and bottom quarters.
float LoudnessEQComponent::yForGain (float db) const
{
    const float a = std::clamp ((db + graphGainSpan) / (2.0f * graphGainSpan), 0.0f, 1.0f);
    return graph.getBottom() - graph.getHeight() * a;
}

float LoudnessEQComponent::gainAtY (float y) const
{
    if (! (graph.getHeight() > 0.0f))
        return 0.0f;

    const float a = (graph.getBottom() - y) / graph.getHeight();
    if (a < 0.0f)
        return minGain;
    if (a > 1.0f)
        return maxGain;
    // At 0.6 of the height this is 36 − 30 = 6 dB. At 0.9 it would be 24 dB and is clamped to 15,
    // so the whole top quarter means maximum gain.
    return clampGain (a * 2.0f * graphGainSpan - graphGainSpan);
}

// Each half has its own logarithmic scale, because 0.707 is not the logarithmic middle of 0.2 to
// 20. A Q of 1.414 lies ln 2 / 3.342 ≈ 0.21 of the half height above the centre. Zero, negative
// and NaN go to the bottom, before any logarithm.
float LoudnessEQComponent::yForQ (float q) const
{
    const float middle = graph.getCentreY();
    const float half = graph.getHeight() / 2.0f;
    if (! (q > 0.0f))
        return graph.getBottom();

    if (q >= middleQ)
        return middle - half * std::clamp (std::log (q / middleQ) / logQUp, 0.0f, 1.0f);

    return middle + half * std::clamp (std::log (middleQ / q) / logQDown, 0.0f, 1.0f);
}

// Inverse of yForQ: halfway from the centre to the top gives 0.707 × √28.29 ≈ 3.76. Outside the
// graph t exceeds 1, and the final clampQ holds the result to 0.2..20.
float LoudnessEQComponent::qAtY (float y) const
{
    const float middle = graph.getCentreY();
    float q = middleQ;

    if (y < middle)
    {
        const float half = middle - graph.getY();
        // With a half height of 1 px or less, the raw pixel distance is used, which avoids
        // dividing by almost nothing.
        const float t = half > 1.0f ? (middle - y) / half : middle - y;
        q = middleQ * std::pow (qRatioUp, t);
    }
    else if (y > middle)
    {
        const float half = graph.getBottom() - middle;
        const float t = half > 1.0f ? (y - middle) / half : y - middle;
        q = middleQ * std::pow (qRatioDown, t);
    }

    return clampQ (q);
}

// The vertical axis means Q for a cut but gain for a band. A band's Q has no place in its position
// and shows only in the bandwidth shading.
juce::Point<float> LoudnessEQComponent::handlePosition (int id) const
{
    if (isCut (id))
        return { xForFrequency (cutFrequency (id)), yForQ (cutQ (id)) };

    return { xForFrequency (bandFrequency (id)), yForGain (bandGain (id)) };
}

int LoudnessEQComponent::handleAt (juce::Point<float> point) const
{
    if (graph.isEmpty() || ! graph.contains (point))
        return -1;

    // Limits are squared distances, 144 for 12 px, which saves the square root. The high-pass wins
    // where both cut handles are in reach.
    for (const int cut : { highPass, lowPass })
        if (squaredDistance (handlePosition (cut), point) <= 144.0f)
            return cut;

    int nearest = -1;
    float nearestDistance = 100.0f;
    for (int band = 1; band <= bandCount; ++band)
    {
        const float distance = squaredDistance (handlePosition (band), point);
        // The second test admits a band at exactly 10 px while none has been found. After that
        // only a strictly closer band replaces it, which is how the lower number wins a tie.
        if (distance < nearestDistance || (nearest < 0 && distance <= nearestDistance))
        {
            nearest = band;
            nearestDistance = distance;
        }
    }
    return nearest;
}

//==================================================================================================
// Painting

void LoudnessEQComponent::paint (juce::Graphics& g)
{
    auto* manager = owner.lookAndFeelManager;
    if (! chipsEnabled || manager == nullptr)
        return;

    for (int row = 0; row < 2; ++row)
        if (! rows[static_cast<std::size_t> (row)].isEmpty())
            paintChipRow (g, rows[static_cast<std::size_t> (row)], buildRow (row), manager->colourFor (1),
                          manager->colourFor (3), manager->getFontA (12.0f));
}

void LoudnessEQComponent::paintBandwidth (juce::Graphics& g, juce::Colour output)
{
    // A hovered band takes precedence over the selected one, so pointing at a handle previews its
    // width without selecting it.
    const int band = isBand (hoveredBand) ? hoveredBand : isBand (selectedBand) ? selectedBand : -1;
    if (band < 0 || ! isBandEnabled (band))
        return;

    // The engine needs no null check here, since isBandEnabled has already returned true.
    const bool adaptive = owner.engine->getBool (PLUGIN_PARAM_BOOL_EQ_ADAPTIVE_Q);
    const float q = proportionalQ (adaptive, bandQ (band), bandGain (band));
    // Octaves to each side of the centre, half of 1 / Q: a Q of 1 shades 0.5 octave each way,
    // about 707 to 1414 Hz around 1000. Handling low Q first also avoids dividing by zero.
    const float octaves = q <= minQ ? 2.0f : std::clamp ((1.0f / q) / 2.0f, 0.06f, 2.0f);
    const float frequency = bandFrequency (band);
    const float left = xForFrequency (frequency / std::exp2 (octaves));
    const float right = xForFrequency (frequency * std::exp2 (octaves));

    g.setColour (output.withAlpha (0.08f));
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (left, graph.getY(), right, graph.getBottom()));
}

void LoudnessEQComponent::paintGraph (juce::Graphics& g)
{
    // The owner calls this directly, so visibility is checked here instead of by the usual paint
    // traversal. Shading is drawn before the handles so that they stay on top of it.
    auto* manager = owner.lookAndFeelManager;
    if (! isVisible() || graph.isEmpty() || manager == nullptr || owner.engine == nullptr)
        return;

    const auto frame = manager->colourFor (colourRole);
    const auto output = manager->colourFor (3);

    g.setColour (frame.withAlpha (0.32f));
    g.drawRoundedRectangle (graph, 8.0f, 1.2f);
    g.setColour (frame.withAlpha (0.22f));
    g.drawLine (graph.getX(), graph.getCentreY(), graph.getRight(), graph.getCentreY(), 1.0f);

    paintBandwidth (g, output);

    for (const int cut : { highPass, lowPass })
    {
        const auto apex = handlePosition (cut);
        juce::Path triangle;
        // The apex is the exact parameter position and the body hangs 10 px below it; the grab
        // radius in handleAt is measured from the apex, not from the triangle's middle.
        triangle.addTriangle (apex, apex.translated (-8.0f, 10.0f), apex.translated (8.0f, 10.0f));
        g.setColour (output.withAlpha (isCutEnabled (cut) ? 0.8f : 0.3f));
        g.fillPath (triangle);
        if (cut == selectedBand || cut == hoveredBand)
        {
            g.setColour (output.withAlpha (0.3f));
            g.strokePath (triangle, juce::PathStrokeType (1.4f));
        }
    }

    g.setFont (manager->getFontA (11.0f));
    for (int band = 1; band <= bandCount; ++band)
    {
        const auto centre = handlePosition (band);
        const bool on = isBandEnabled (band);
        const bool selected = band == selectedBand;
        const bool marked = selected || band == hoveredBand;
        const float diameter = selected ? 14.0f : 12.0f;
        const auto circle = juce::Rectangle<float> (diameter, diameter).withCentre (centre);

        g.setColour (output.withAlpha (marked ? (on ? 0.95f : 0.5f) : (on ? 0.8f : 0.32f)));
        g.fillEllipse (circle);
        if (marked)
        {
            g.setColour (output.withAlpha (on ? 0.35f : 0.2f));
            g.drawEllipse (circle.expanded (3.0f), 1.0f);
        }

        g.setColour (juce::Colours::black.withAlpha (on ? 0.55f : 0.4f));
        g.drawText (juce::String (band), circle, juce::Justification::centred, false);
    }
}

//==================================================================================================
// Mouse

bool LoudnessEQComponent::hitTest (int x, int y)
{
    // Claims the mouse only over chip rows and handles, so clicks elsewhere on the graph reach
    // whatever lies behind. With an empty graph the chip rows do not respond either.
    if (graph.isEmpty())
        return false;

    const juce::Point<float> point (static_cast<float> (x), static_cast<float> (y));
    if (chipsEnabled && (rows[0].expanded (2.0f).contains (point) || rows[1].expanded (2.0f).contains (point)))
        return true;

    return handleAt (point) >= 0;
}

void LoudnessEQComponent::mouseMove (const juce::MouseEvent& e)
{
    hoveredBand = handleAt (e.position);
}

void LoudnessEQComponent::mouseExit (const juce::MouseEvent&)
{
    hoveredBand = -1;
}

void LoudnessEQComponent::mouseDown (const juce::MouseEvent& e)
{
    if (graph.isEmpty() || e.mods.isRightButtonDown())
        return;

    // Chips come before handles, and a hit returns without starting a drag. Clicking the body of
    // the selected chip clears the selection.
    if (chipsEnabled)
    {
        const auto chip = chipAt (e.position);
        if (chip.id >= 0)
        {
            if (chip.part == LoudnessChipHit::toggle)
                setFilterEnabled (chip.id, ! isFilterEnabled (chip.id));
            else
                selectBand (chip.id == selectedBand ? -1 : chip.id);
            return;
        }
    }

    // Cleared before the handle search, so a press that misses leaves dragBand at −1, which makes
    // mouseDrag return at once.
    dragMode = 0;
    dragBand = -1;
    dragOrigin = e.position;
    fineActive = e.mods.isAltDown();

    const int handle = handleAt (e.position);
    if (handle < 0)
        return;

    // Focus goes only to a control on screen.
    if (isShowing())
        grabKeyboardFocus();
    // Grabbing a handle switches its filter on. During a double click this happens first, and
    // mouseDoubleClick then switches it off.
    setFilterEnabled (handle, true);
    selectBand (handle);

    dragBand = handle;
    if (isCut (handle))
    {
        dragMode = 1;
        dragStartFreq = cutFrequency (handle);
        dragStartQ = cutQ (handle);
    }
    else
    {
        // Mode 1 drags a cut, 2 a band's frequency and gain, 3 a band's Q alone. Ctrl held at the
        // press fixes mode 3 until release, while in mode 2 the modifiers are read again at each
        // drag event.
        dragMode = e.mods.isCtrlDown() ? 3 : 2;
        dragStartFreq = bandFrequency (handle);
        dragStartGain = bandGain (handle);
        dragStartQ = bandQ (handle);
    }
}

void LoudnessEQComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (graph.isEmpty() || dragBand < 0)
        return;

    const bool alt = e.mods.isAltDown();
    const float power = alt ? fineFactor : 1.0f;
    if (alt && ! fineActive)
    {
        // Fine control starts where the handle is now, not where the drag began.
        dragOrigin = e.position;
        if (isCut (dragBand))
        {
            dragStartFreq = cutFrequency (dragBand);
            dragStartQ = cutQ (dragBand);
        }
        else
        {
            dragStartFreq = bandFrequency (dragBand);
            dragStartGain = bandGain (dragBand);
            dragStartQ = bandQ (dragBand);
        }
    }
    fineActive = alt;

    // With alt, the value goes a quarter of the way to the pointer's: from 1000 Hz with the
    // pointer at 2000 Hz it becomes 1250. Without alt it is the pointer's own value, so releasing
    // alt moves the handle back under the pointer.
    const auto fine = [&] (float start, float target) { return alt ? start + (target - start) * fineFactor : target; };
    // Moving up 120 px doubles Q, from 0.707 to 1.414; with alt it takes 480 px. The exponent
    // keeps Q positive however far the drag goes.
    const auto dragQ = [&] { return dragStartQ * std::exp2 (power * (dragOrigin.y - e.position.y) / 120.0f); };

    bool written = false;
    if (dragMode == 1)
    {
        float q = qAtY (e.position.y);
        // The quarter step is taken on ratios because Q is logarithmic: from 1 towards 16 it gives
        // 16^0.25 = 2. The floor of minQ prevents a division by zero.
        if (alt)
            q = dragStartQ * std::pow (q / std::max (dragStartQ, minQ), fineFactor);
        written = setCutFrequency (dragBand, fine (dragStartFreq, frequencyAtX (e.position.x)));
        // The setter stands left of the || so that it runs even when the frequency was already
        // written; swapped, Q would be skipped on such events.
        written = setCutQ (dragBand, q) || written;
    }
    else if (dragMode == 3 || (dragMode == 2 && e.mods.isCtrlDown() && ! e.mods.isShiftDown()))
    {
        written = setBandQ (dragBand, dragQ());
    }
    else if (dragMode == 2 && e.mods.isShiftDown())
    {
        // Shift trades gain for Q: horizontal movement still sets the frequency and vertical
        // movement the Q. In mode 2, shift with ctrl also ends up here.
        written = setBandFrequency (dragBand, fine (dragStartFreq, frequencyAtX (e.position.x)));
        written = setBandQ (dragBand, dragQ()) || written;
    }
    else if (dragMode == 2)
    {
        written = setBandFrequency (dragBand, fine (dragStartFreq, frequencyAtX (e.position.x)));
        written = setBandGain (dragBand, fine (dragStartGain, gainAtY (e.position.y))) || written;
    }

    // One notification per event, even when two parameters changed.
    if (written)
        notifyEdited();
}

void LoudnessEQComponent::mouseUp (const juce::MouseEvent&)
{
    // fineActive may keep its old value, since the next press sets it again before a drag can
    // start.
    dragMode = 0;
    dragBand = -1;
}

void LoudnessEQComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int handle = handleAt (e.position);
    if (handle < 0)
        return;

    if (isCut (handle))
    {
        // Values are reset before the filter is switched off, so switching it on later starts from
        // the defaults.
        resetCut (handle);
        setCutEnabled (handle, false);
    }
    else
    {
        resetBand (handle);
        setBandEnabled (handle, false);
    }

    if (selectedBand >= 0)
        selectBand (-1);
}

void LoudnessEQComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int handle = handleAt (e.position);
    if (handle < 0)
        return;

    // Some systems turn shift with the wheel into horizontal scrolling, so the larger axis counts.
    // Only its sign is used: each event is one step, whatever its size.
    const float delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    if (delta == 0.0f || ! std::isfinite (delta))
        return;

    const bool up = delta > 0.0f;
    bool written = false;

    if (isCut (handle))
    {
        if (e.mods.isCtrlDown())
        {
            written = setCutQ (handle, up ? cutQ (handle) * wheelQStep : cutQ (handle) / wheelQStep);
        }
        else
        {
            const int slope = cutSlope (handle);
            const int next = std::clamp (slope + (up ? 1 : -1), 0, maxSlope);
            setCutSlope (handle, next);
            // Read back because setCutSlope returns nothing. At either end the clamp makes next
            // equal to slope, so scrolling up at 4 changes nothing and sends no onEdited.
            written = cutSlope (handle) != slope;
        }
    }
    else
    {
        // Scrolling over a band also selects it, even if its value is already at a limit;
        // scrolling over a cut leaves the selection alone.
        selectBand (handle);
        if (e.mods.isShiftDown())
            written = setBandGain (handle, bandGain (handle) + (up ? wheelGainStep : -wheelGainStep));
        else if (e.mods.isCtrlDown())
            written = setBandFrequency (handle, up ? bandFrequency (handle) * wheelFrequencyStep : bandFrequency (handle) / wheelFrequencyStep);
        else
            written = setBandQ (handle, up ? bandQ (handle) * wheelQStep : bandQ (handle) / wheelQStep);
    }

    if (written)
        notifyEdited();
}

void LoudnessEQComponent::notifyEdited()
{
    // Calling an empty std::function throws, hence the test.
    if (onEdited)
        onEdited();
}
