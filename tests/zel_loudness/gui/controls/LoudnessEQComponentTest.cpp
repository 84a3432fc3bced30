// The equaliser control on a real processor's engine: its axes and their inverses, which handle a
// point finds, chip clicks, drags (fine control with alt, Q with shift and control), double
// clicks, wheel steps, and the graph painted into a software image with every handle at its
// mapped pixel.

#include "ChipTestSupport.h"

#include "gui/controls/LoudnessEQComponent.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace
{
using P = juce::Point<float>;

// The top of the frequency axis at the fixture's 48 kHz: 0.98 × 24000 = 23520 Hz, a little under
// half the sample rate. Changing the rate in the fixture means changing this constant too.
constexpr float nyquistTop = 0.98f * 24000.0f;

// The mel scale, worked out here on its own so that the axis is checked against the formula and
// not against itself. With mel(700) ≈ 781.2, mel(10) ≈ 16.0 and mel(23520) ≈ 3993.9, the 700 Hz
// case sits at about 765.2 / 3977.9 ≈ 0.192 of the width.
float mel (float hz)
{
    return 2595.0f * std::log10 (1.0f + hz / 700.0f);
}

// Builds a control with a fixed layout and well separated handles, so that the tests can use plain
// pixel numbers. On the 400 px log axis from 10 to 23520 Hz an octave is about 35.7 px wide, and a
// decibel is 100 / 30 ≈ 3.33 px high.
struct EQFixture : testing::Test
{
    EQFixture()
    {
        engine().setSampleRate (48000.0f);
        // Scale type 1 is the logarithmic one. The pixel positions in the drag and painting tests
        // depend on it.
        engine().setInt (PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2, 1, false);
        // Row 0's chips are 48 px wide, enough for their toggles.
        eq.setBounds (0, 0, 500, 260);
        // The graph starts at the control's origin, so graph coordinates are also control
        // coordinates and, in the painting tests, image pixels. Its middle, y = 100, is 0 dB and Q
        // 0.707.
        eq.setGraphBounds ({ 0, 0, 400, 200 });
        eq.setRowBounds ({ 0, 204, 500, 24 }, { 0, 232, 300, 24 });
        eq.setVisible (true);
        // The callbacks record what the control tells its owner. The direct setter calls below
        // leave both records empty, which later tests rely on when they compare the totals without
        // clearing them first.
        eq.onBandSelected = [this] (int id) { selections.push_back (id); };
        eq.onEdited = [this] { ++edits; };

        // Every filter apart, so that each handle can be reached on its own.
        for (int band = 1; band <= 8; ++band)
        {
            // Bands 1 to 8 get 80, 160, 320 … 10240 Hz. Even bands lie at +6 dB (y = 80), odd ones
            // at -6 dB (y = 120), so neighbours are more than 35 px apart and their 10 px reaches
            // never overlap.
            setBand (band, 40.0f * std::pow (2.0f, static_cast<float> (band)), band % 2 == 0 ? 6.0f : -6.0f, 1.0f);
            // Band 5 alone starts switched off. The tests for finding, pressing and painting a
            // disabled handle depend on it.
            eq.setBandEnabled (band, band != 5);
        }
        // The cuts go to the two ends, 20 Hz at x ≈ 36 and 18 kHz at x ≈ 386, because a cut handle
        // wins over a band and would otherwise take its presses.
        eq.setCutFrequency (LoudnessEQComponent::highPass, 20.0f);
        eq.setCutQ (LoudnessEQComponent::highPass, 0.707f);
        eq.setCutFrequency (LoudnessEQComponent::lowPass, 18000.0f);
        eq.setCutQ (LoudnessEQComponent::lowPass, 2.0f);
    }

    Loudness& engine() { return *processor.getLoudness(); }

    // Calls the control's own setters, which do not count as edits, so a test can place a band in
    // the middle of its checks.
    void setBand (int band, float hz, float db, float q)
    {
        eq.setBandFrequency (band, hz);
        eq.setBandGain (band, db);
        eq.setBandQ (band, q);
    }

    // Plays a whole gesture: press at from, one move per entry with its own modifiers, then
    // release. The release is sent back at the press point without modifiers, so a test passes
    // only if the values come from the last move and not from the release.
    void drag (P from, std::initializer_list<std::pair<P, juce::ModifierKeys>> moves, juce::ModifierKeys downMods = {})
    {
        eq.mouseDown (chip_test::mouseAt (eq, from, downMods));
        for (const auto& [to, mods] : moves)
            eq.mouseDrag (chip_test::mouseAt (eq, to, mods, 1, from));
        eq.mouseUp (chip_test::mouseAt (eq, from));
    }

    // Looks the handle up again for every event, since a step may have moved it. The pointer thus
    // stays on the handle through a series of steps.
    void scroll (int id, float dx, float dy, juce::ModifierKeys mods = {})
    {
        eq.mouseWheelMove (chip_test::mouseAt (eq, eq.handlePosition (id), mods), chip_test::wheel (dx, dy));
    }

    // Row 0's chips have a toggle at their left, so the point is moved 8 px right of the middle to
    // land on the body. Row 1 is clicked in the exact middle.
    juce::Point<float> chipCentre (int row, int position) const
    {
        return chipRect (eq.rowBounds (row), eq.chipCount (row), position).getCentre().translated (row == 0 ? 8.0f : 0.0f, 0.0f);
    }

    // The processor must be declared before the control that is built on it: members are destroyed
    // in reverse order, so the control goes first.
    LoudnessAudioProcessor processor { "ZELTest" };
    LoudnessEQComponent eq { processor };
    std::vector<int> selections;
    int edits = 0;
};
} // namespace

TEST_F (EQFixture, TheFrequencyAxisFollowsTheScaleTypeAndInvertsWithinTheRange)
{
    EXPECT_FLOAT_EQ (eq.maxFrequency(), nyquistTop);

    // One frequency and the place it should have on the axis as a fraction of the width. For a
    // frequency outside the range the fraction is the end it is held at.
    struct Case
    {
        const char* what;
        int scale;
        float hz, proportion;
    };
    // The linear case is 10 + 0.25 × 23510 = 5887.5 Hz at x = 100. The middle of the log axis is
    // √(10 × 23520) ≈ 485 Hz at x = 200, a value the drag tests use again.
    const Case cases[] {
        { "linear", 0, 10.0f + 0.25f * (nyquistTop - 10.0f), 0.25f },
        { "log: the geometric middle", 1, std::sqrt (10.0f * nyquistTop), 0.5f },
        { "note scale, as log", 2, std::sqrt (10.0f * nyquistTop), 0.5f },
        { "mel of 700 Hz", 3, 700.0f, (2595.0f * std::log10 (2.0f) - mel (10.0f)) / (mel (nyquistTop) - mel (10.0f)) },
        { "below the range", 1, 1.0f, 0.0f },
        { "above the range", 3, 30000.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        // The scale is written to the engine and not to the control, so the axis has to take it
        // from there.
        engine().setInt (PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2, c.scale, false);
        EXPECT_NEAR (eq.frequencyProportion (c.hz), c.proportion, 1.0e-5f) << c.what;
        EXPECT_NEAR (eq.xForFrequency (c.hz), 400.0f * c.proportion, 2.0e-3f) << c.what;
        // Going there and back gives the clamped frequency, not the one put in: 1 Hz returns as 10
        // Hz and 30000 Hz as 23520 Hz. The tolerance is relative because the values span more than
        // three decades.
        const float back = std::clamp (c.hz, 10.0f, nyquistTop);
        EXPECT_NEAR (eq.frequencyAtProportion (c.proportion), back, back * 1.0e-4f) << c.what;
        EXPECT_NEAR (eq.frequencyAtX (eq.xForFrequency (c.hz)), back, back * 1.0e-4f) << c.what;
    }
    // The inverse clamps its own input too, so a pointer dragged past either side of the graph
    // still gives a frequency within the range.
    EXPECT_FLOAT_EQ (eq.frequencyAtProportion (-1.0f), 10.0f);
    EXPECT_FLOAT_EQ (eq.frequencyAtProportion (2.0f), nyquistTop);

    // Without a usable rate the top is 0.98 × 22050.
    engine().setSampleRate (0.0f);
    EXPECT_FLOAT_EQ (eq.maxFrequency(), 21609.0f);
}

TEST_F (EQFixture, GainAndQAxesMapTheGraphAndComeBack)
{
    // A gain and its y on an axis of ±30 dB: y = 100 - db × 100 / 30. So 15 dB gives 50, and -45
    // dB is held at the bottom edge, 200.
    struct GainCase
    {
        float db, y;
    };
    for (const auto& c : { GainCase { 0.0f, 100.0f }, { 15.0f, 50.0f }, { -15.0f, 150.0f }, { 30.0f, 0.0f }, { -45.0f, 200.0f } })
        EXPECT_FLOAT_EQ (eq.yForGain (c.db), c.y) << c.db;
    // The inverse is narrower than the axis: it stops at ±15 dB. A y of 20 would read 24 dB but
    // gives 15, so gain survives the way there and back only between y = 50 and y = 150.
    for (const auto& [y, db] : { std::pair { 100.0f, 0.0f }, { 50.0f, 15.0f }, { 20.0f, 15.0f }, { -10.0f, 15.0f }, { 210.0f, -15.0f }, { 125.0f, -7.5f } })
        EXPECT_FLOAT_EQ (eq.gainAtY (y), db) << y;

    // Three points fix the Q axis: 20 at the top, 0.707 in the middle and 0.2 at the bottom.
    // Values outside 0.2 to 20 stay on the edges.
    struct QCase
    {
        float q, y;
    };
    for (const auto& c : { QCase { 0.707f, 100.0f }, { 20.0f, 0.0f }, { 0.2f, 200.0f }, { 50.0f, 0.0f }, { 0.1f, 200.0f } })
        EXPECT_NEAR (eq.yForQ (c.q), c.y, 1.0e-3f) << c.q;
    // Values on both sides of 0.707 are tried, so both halves of the axis have to invert and not
    // only its fixed points.
    for (const float q : { 0.2f, 0.3f, 0.5f, 0.707f, 1.0f, 2.5f, 8.0f, 20.0f })
        EXPECT_NEAR (eq.qAtY (eq.yForQ (q)), q, q * 1.0e-4f) << q;
    EXPECT_FLOAT_EQ (eq.qAtY (-40.0f), 20.0f);
    EXPECT_FLOAT_EQ (eq.qAtY (400.0f), 0.2f);
}

TEST_F (EQFixture, HandlesAreFoundCutsFirstThenTheNearestBand)
{
    const auto band3 = eq.handlePosition (3);
    EXPECT_EQ (eq.handleAt (band3), 3);
    // The reach of a band handle is tested along x just inside and along y just outside. The next
    // handles are an octave away, so the miss at 10.5 px cannot be hidden by a neighbour.
    EXPECT_EQ (eq.handleAt (band3.translated (9.0f, 0.0f)), 3) << "within 10 px";
    EXPECT_EQ (eq.handleAt (band3.translated (0.0f, 10.5f)), -1) << "beyond 10 px";
    // A disabled band must still be found, because pressing its handle is a way to switch it on.
    EXPECT_EQ (eq.handleAt (eq.handlePosition (5)), 5) << "a band that is off";

    // Two bands on one spot: the lower one; a cut handle nearby wins over both.
    setBand (6, eq.bandFrequency (4), eq.bandGain (4), 1.0f);
    // Bands 4 and 6 are now equally far from the pointer, namely 0 px, so only the tie rule
    // decides.
    EXPECT_EQ (eq.handleAt (eq.handlePosition (4)), 4);
    eq.setCutFrequency (LoudnessEQComponent::lowPass, eq.bandFrequency (4));
    // The low-pass goes 11 px below band 4, at y = 91 under y = 80. That is outside a band's reach
    // of 10 px but inside a cut's 12, and the cut wins although the band lies exactly under the
    // pointer.
    eq.setCutQ (LoudnessEQComponent::lowPass, eq.qAtY (eq.handlePosition (4).y + 11.0f));
    EXPECT_EQ (eq.handleAt (eq.handlePosition (4)), LoudnessEQComponent::lowPass) << "within 12 px of the low-pass";

    EXPECT_EQ (eq.handleAt ({ 200.0f, 205.0f }), -1) << "below the graph";
    // An empty graph has no handles to find, even at a point that found band 3 a moment ago.
    eq.setGraphBounds ({});
    EXPECT_EQ (eq.handleAt (band3), -1);
}

TEST_F (EQFixture, AltReanchorsADragSoTheHandleMovesAQuarterOfTheWay)
{
    // The values expected after a single move to the same point, with or without alt held during
    // that move. The press itself is made without alt in both cases.
    struct Case
    {
        const char* what;
        bool altDuringDrag;
        float hz, db;
    };
    // Band 1 at 400 Hz and 0 dB on the log scale at 48 kHz; the pointer goes to (200, 50).
    const Case cases[] {
        { "without alt the pointer rules", false, 485.0f, 15.0f },
        { "with alt a quarter of the way", true, 421.25f, 3.75f },
    };
    for (const auto& c : cases)
    {
        // Puts the band back before each case, since the quarter step is measured from where the
        // band starts.
        setBand (1, 400.0f, 0.0f, 1.0f);
        edits = 0;
        const auto handle = eq.handlePosition (1);
        drag (handle, { { { 200.0f, 50.0f }, c.altDuringDrag ? chip_test::alt : juce::ModifierKeys() } });
        EXPECT_NEAR (eq.bandFrequency (1), c.hz, 0.5f) << c.what;
        EXPECT_NEAR (eq.bandGain (1), c.db, 0.01f) << c.what;
        // The gesture has a single move and must report a single edit; the press and the release
        // add none.
        EXPECT_EQ (edits, 1) << c.what;
        EXPECT_EQ (eq.getSelectedBand(), 1) << c.what;
    }

    // Alt pressed later in the drag starts from where the handle is then.
    setBand (1, 400.0f, 0.0f, 1.0f);
    const auto handle = eq.handlePosition (1);
    // The first move, without alt, takes the band to about 3377 Hz and -15 dB. Pressing alt makes
    // that the new start, so the second move covers a quarter of the way from there: about 2654 Hz
    // and -7.5 dB. Anchoring at the original press would give other values.
    drag (handle, { { { 300.0f, 150.0f }, {} }, { { 200.0f, 50.0f }, chip_test::alt } });
    const float hzThen = eq.frequencyAtX (300.0f);
    EXPECT_NEAR (eq.bandFrequency (1), hzThen + (485.0f - hzThen) * 0.25f, 0.5f);
    EXPECT_NEAR (eq.bandGain (1), -15.0f + 30.0f * 0.25f, 0.01f);
}

TEST_F (EQFixture, DragsStopAtTheBandLimitsAndModifiersTurnThemIntoQ)
{
    // Above and below the graph the gain stops at ±15 dB, not at the graph's ±30.
    drag (eq.handlePosition (2), { { { eq.handlePosition (2).x, -80.0f }, {} } });
    EXPECT_FLOAT_EQ (eq.bandGain (2), 15.0f);
    // The handle position is read anew, since the drag before left the band at 15 dB, y = 50.
    drag (eq.handlePosition (2), { { { eq.handlePosition (2).x, 400.0f }, {} } });
    EXPECT_FLOAT_EQ (eq.bandGain (2), -15.0f);

    // Modifiers at the press and during the move are kept apart, because control works in either
    // place. The field dy is the vertical move in pixels, negative upwards, and q the value
    // expected from a start at 1.
    struct Case
    {
        const char* what;
        juce::ModifierKeys down, during;
        float dy, q;
        bool frequencyMoves;
    };
    // Q changes by the factor 2^(-dy / 120): 120 px up gives 2 and 120 px down 0.5. Alt stretches
    // the 120 px to 480, so the same 120 px up give 2^0.25 ≈ 1.19.
    const Case cases[] {
        { "shift: 120 px up doubles Q", {}, chip_test::shift, -120.0f, 2.0f, true },
        { "control held at the press: Q only", chip_test::ctrl, {}, -120.0f, 2.0f, false },
        { "control during the drag: Q only", {}, chip_test::ctrl, 120.0f, 0.5f, false },
        { "alt with shift: 480 px for a doubling", chip_test::alt, chip_test::shift.withFlags (juce::ModifierKeys::altModifier), -120.0f,
          std::exp2 (0.25f), true },
    };
    for (const auto& c : cases)
    {
        // Band 3 now shares 640 Hz with band 4, but at 0 dB it lies at y = 100, 20 px below band
        // 4's handle, so the press still finds band 3.
        setBand (3, 640.0f, 0.0f, 1.0f);
        const auto from = eq.handlePosition (3);
        // The pointer also goes 40 px to the right in every case. That separates shift, where x
        // still sets the frequency, from control, where x is ignored. The gain must stay at 0 dB
        // in both, as the vertical move goes into Q.
        drag (from, { { from.translated (40.0f, c.dy), c.during } }, c.down);
        EXPECT_NEAR (eq.bandQ (3), c.q, 1.0e-3f) << c.what;
        EXPECT_FLOAT_EQ (eq.bandGain (3), 0.0f) << c.what;
        EXPECT_EQ (eq.bandFrequency (3) != 640.0f, c.frequencyMoves) << c.what;
    }

    // A cut handle: frequency from x and Q from y.
    const auto from = eq.handlePosition (LoudnessEQComponent::highPass);
    // The target is the middle of the frequency axis and the top of the Q axis, hence about 485 Hz
    // and Q 20.
    drag (from, { { { 200.0f, 0.0f }, {} } });
    EXPECT_NEAR (eq.cutFrequency (LoudnessEQComponent::highPass), std::sqrt (10.0f * nyquistTop), 0.5f);
    EXPECT_FLOAT_EQ (eq.cutQ (LoudnessEQComponent::highPass), 20.0f);
    // After the release the control is idle again: mode 0 and no band.
    EXPECT_EQ (eq.getDragMode(), 0);
    EXPECT_EQ (eq.getDragBand(), -1);
}

TEST_F (EQFixture, APressOnAHandleSwitchesItOnAndSelectsIt)
{
    ASSERT_FALSE (eq.isBandEnabled (5));
    eq.mouseDown (chip_test::mouseAt (eq, eq.handlePosition (5)));
    // The press alone switches the band on and selects it; no move or release is needed.
    EXPECT_TRUE (eq.isBandEnabled (5));
    EXPECT_EQ (eq.getSelectedBand(), 5);
    // Mode 2 is a band being dragged. A cut handle gives mode 1, as checked below.
    EXPECT_EQ (eq.getDragMode(), 2);
    eq.mouseUp (chip_test::mouseAt (eq, eq.handlePosition (5)));

    eq.mouseDown (chip_test::mouseAt (eq, eq.handlePosition (LoudnessEQComponent::lowPass)));
    EXPECT_EQ (eq.getDragMode(), 1);
    EXPECT_EQ (eq.getDragBand(), LoudnessEQComponent::lowPass);
    // The release comes far from the handle, at the origin, and the drag still has to end.
    eq.mouseUp (chip_test::mouseAt (eq, {}));

    eq.mouseDown (chip_test::mouseAt (eq, eq.handlePosition (2), chip_test::rightButton));
    EXPECT_EQ (eq.getSelectedBand(), LoudnessEQComponent::lowPass) << "the right button does nothing";
    eq.mouseDown (chip_test::mouseAt (eq, { 390.0f, 190.0f }));
    EXPECT_EQ (eq.getDragBand(), -1) << "no handle, no drag";
    // Two entries only: neither the right button nor a press on the empty graph reports a
    // selection, and the empty press does not clear the current one either.
    EXPECT_EQ (selections, (std::vector<int> { 5, LoudnessEQComponent::lowPass }));
}

TEST_F (EQFixture, ADoubleClickResetsAHandleSwitchesItOffAndClearsTheSelection)
{
    // Band 3 as the host's defaults have it, then moved away from them.
    setBand (3, 2500.0f, 4.0f, 1.4f);
    // The order matters here. The parameters are added while band 3 holds 2500 Hz, 4 dB and Q 1.4,
    // and those are the values the double click has to bring back. Adding them after the next
    // setBand would leave nothing to tell a reset from no reset.
    for (const auto& [index, low, high] : { std::tuple { PLUGIN_PARAM_FLOAT_EQ_BAND3_FREQ, 10.0f, 22000.0f },
                                           { PLUGIN_PARAM_FLOAT_EQ_BAND3_GAIN, -15.0f, 15.0f },
                                           { PLUGIN_PARAM_FLOAT_EQ_BAND3_Q, 0.2f, 20.0f } })
        processor.addFloatParameter (engine(), index, false, false, low, high, 0.0f, std::numeric_limits<float>::quiet_NaN());
    setBand (3, 400.0f, -9.0f, 6.0f);

    const auto at = eq.handlePosition (3);
    // The first press has already selected the band, and the second press, with a click count of
    // 2, must not undo that or report it again.
    eq.mouseDown (chip_test::mouseAt (eq, at));
    eq.mouseUp (chip_test::mouseAt (eq, at));
    eq.mouseDown (chip_test::mouseAt (eq, at, {}, 2));
    eq.mouseDoubleClick (chip_test::mouseAt (eq, at, {}, 2));
    eq.mouseUp (chip_test::mouseAt (eq, at, {}, 2));

    EXPECT_NEAR (eq.bandFrequency (3), 2500.0f, 0.01f);
    EXPECT_NEAR (eq.bandGain (3), 4.0f, 1.0e-3f);
    EXPECT_NEAR (eq.bandQ (3), 1.4f, 1.0e-3f);
    // Each press on a handle switches its filter on, so the double click has to act after the
    // second press for the band to end up off.
    EXPECT_FALSE (eq.isBandEnabled (3));
    EXPECT_EQ (eq.getSelectedBand(), -1);
    // One selection from the first press and one clearing from the double click; the second press
    // adds nothing.
    EXPECT_EQ (selections, (std::vector<int> { 3, -1 }));

    // Parameters the host does not offer keep their values; the cut still switches off.
    const float hz = eq.cutFrequency (LoudnessEQComponent::lowPass);
    const auto lowPass = eq.handlePosition (LoudnessEQComponent::lowPass);
    eq.mouseDown (chip_test::mouseAt (eq, lowPass));
    eq.mouseDoubleClick (chip_test::mouseAt (eq, lowPass, {}, 2));
    EXPECT_FLOAT_EQ (eq.cutFrequency (LoudnessEQComponent::lowPass), hz);
    EXPECT_FALSE (eq.isCutEnabled (LoudnessEQComponent::lowPass));
}

TEST_F (EQFixture, TheWheelStepsTheLowPassSlopeUpToFourAndBandsByTheirModifier)
{
    // Starts from the lowest slope tried here, so that six steps cross the whole way up to 4 and
    // go on past it.
    engine().setIntChecked (PLUGIN_PARAM_INT_EQ_UTIL_LP_SLOPE, 0, false);
    std::vector<int> slopes;
    for (int step = 0; step < 6; ++step)
    {
        scroll (LoudnessEQComponent::lowPass, 0.0f, 0.1f);
        slopes.push_back (eq.cutSlope (LoudnessEQComponent::lowPass));
    }
    EXPECT_EQ (slopes, (std::vector<int> { 1, 2, 3, 4, 4, 4 }));
    // The six scrolls give four edits, which also shows that the fixture's own setter calls
    // counted none.
    EXPECT_EQ (edits, 4) << "steps that stop at 4 change nothing";
    // A horizontal -0.3 outweighs a vertical 0.1, so the step goes down. It is a single step, from
    // 4 to 3: the size of the delta picks the axis and the direction, not the number of steps.
    scroll (LoudnessEQComponent::lowPass, -0.3f, 0.1f);
    EXPECT_EQ (eq.cutSlope (LoudnessEQComponent::lowPass), 3) << "the larger delta decides";
    scroll (LoudnessEQComponent::lowPass, 0.0f, 0.0f);
    EXPECT_EQ (eq.cutSlope (LoudnessEQComponent::lowPass), 3);

    const float cutQ = eq.cutQ (LoudnessEQComponent::lowPass);
    // Control turns the wheel on a cut from slope to Q, in steps of 8 %: 2.0 becomes 2.16.
    scroll (LoudnessEQComponent::lowPass, 0.0f, 0.1f, chip_test::ctrl);
    EXPECT_NEAR (eq.cutQ (LoudnessEQComponent::lowPass), cutQ * 1.08f, 1.0e-4f);

    // A band is selected first; then shift steps the gain, control the frequency, else Q. The
    // owner set no callbacks at all.
    eq.onBandSelected = nullptr;
    eq.onEdited = nullptr;
    setBand (4, 640.0f, 0.0f, 1.0f);
    scroll (4, 0.0f, 0.1f, chip_test::shift);
    EXPECT_EQ (eq.getSelectedBand(), 4);
    EXPECT_FLOAT_EQ (eq.bandGain (4), 0.5f);
    // A step down divides by the factor that a step up would multiply by: 640 / 1.015 ≈ 630.5 Hz.
    scroll (4, 0.0f, -0.1f, chip_test::ctrl);
    EXPECT_NEAR (eq.bandFrequency (4), 640.0f / 1.015f, 0.01f);
    scroll (4, 0.0f, 0.1f);
    // Exactly one step from Q 1, so the shift and control steps before it left Q alone.
    EXPECT_NEAR (eq.bandQ (4), 1.08f, 1.0e-5f);
    // A drag and a chip click also have to work with both callbacks empty; calling an empty
    // std::function would throw.
    drag (eq.handlePosition (4), { { { 10.0f, 10.0f }, {} } });
    chip_test::click (eq, chipCentre (1, 0));
    EXPECT_EQ (eq.getSelectedBand(), 10);
}

TEST_F (EQFixture, ChipsSelectAndSwitchFiltersAndWTSelectsThenClears)
{
    // Row 0 holds the two cuts and the eight bands, with the high-pass first, so position 3 is
    // band 3.
    EXPECT_EQ (eq.chipCount (0), 10);
    EXPECT_EQ (eq.chipCount (1), 3);

    chip_test::click (eq, chipCentre (1, 0));
    EXPECT_EQ (eq.getSelectedBand(), 10);
    // A second click on the selected chip clears the selection and reports -1.
    chip_test::click (eq, chipCentre (1, 0));
    EXPECT_EQ (eq.getSelectedBand(), -1);
    chip_test::click (eq, chipCentre (1, 2));
    EXPECT_EQ (eq.getSelectedBand(), 14) << "OUT";
    chip_test::click (eq, chipCentre (0, 0));
    EXPECT_EQ (eq.getSelectedBand(), LoudnessEQComponent::highPass);
    EXPECT_EQ (selections, (std::vector<int> { 10, -1, 14, 0 }));

    // The toggle of chip "3" switches band 3 and leaves the selection alone.
    const bool on = eq.isBandEnabled (3);
    // Built with the same rectangles as the control's own chips: position 3 of 10 in row 0.
    const auto toggle = chipToggleRect (chipRect (eq.rowBounds (0), 10, 3)).getCentre();
    chip_test::click (eq, toggle);
    EXPECT_EQ (eq.isBandEnabled (3), ! on);
    EXPECT_EQ (eq.getSelectedBand(), LoudnessEQComponent::highPass);

    // Rows and handles take the mouse; the rest of the graph does not.
    EXPECT_TRUE (eq.hitTest (5, 203));
    EXPECT_TRUE (eq.hitTest (static_cast<int> (eq.handlePosition (3).x), static_cast<int> (eq.handlePosition (3).y)));
    // An empty spot of the graph lets the mouse through to whatever lies behind the control.
    EXPECT_FALSE (eq.hitTest (390, 190));
    eq.setChipsEnabled (false);
    EXPECT_FALSE (eq.hitTest (5, 210));
    EXPECT_EQ (eq.chipCount (0), 0);

    // Ids without a selectable filter count as no selection. The high-pass is still selected when
    // 11 arrives, so the first pass shows that such an id clears the selection and is not simply
    // ignored.
    for (const int id : { 11, 12, 15, -2 })
    {
        eq.setSelectedBand (id);
        EXPECT_EQ (eq.getSelectedBand(), -1) << id;
    }
}

TEST_F (EQFixture, TheGraphDrawsEachHandleAtItsMappedPixel)
{
    chip_test::applyPalette (engine(), false);
    eq.setSelectedBand (2);
    const auto background = engine().getLookAndFeelManager().backgroundColour();
    const auto output = engine().getLookAndFeelManager().colourFor (3);
    // The image has the size of the graph and paintGraph is called directly, so a handle's
    // position is also its pixel.
    const auto image = chip_test::render (400, 200, background, [&] (juce::Graphics& g) { eq.paintGraph (g); });
    chip_test::keep (image, "eq-graph-handles");

    // Reads a handle's fill colour 5 px from its centre, well within the circle.
    const auto fillOf = [&] (int band)
    {
        // Beside the number in the middle of the circle.
        const auto at = eq.handlePosition (band).translated (-4.0f, 3.0f).toInt();
        return image.getPixelAt (at.x, at.y);
    };
    // The distance between the two colours serves as the yardstick, so the limits below are
    // fractions of it and not fixed colour values.
    const int span = chip_test::distance (background, output);
    for (int band = 1; band <= 8; ++band)
    {
        if (band == 5)
        {
            // Band 5 is off: a faint fill, between the background and the output colour.
            EXPECT_GT (chip_test::distance (fillOf (band), background), span / 8) << band;
            EXPECT_GT (chip_test::distance (fillOf (band), output), span / 2) << band;
        }
        else
        {
            EXPECT_LT (chip_test::distance (fillOf (band), output), span / 2) << band;
        }
        // 20 px below a handle its circle must have ended. The limit of a quarter of the span
        // leaves room for band 2's shading, which covers this point.
        const auto away = eq.handlePosition (band).translated (0.0f, 20.0f).toInt();
        EXPECT_LT (chip_test::distance (image.getPixelAt (away.x, away.y), background), span / 4) << band;
    }
    for (const int cut : { LoudnessEQComponent::highPass, LoudnessEQComponent::lowPass })
    {
        const auto inside = eq.handlePosition (cut).translated (0.0f, 7.0f).toInt();
        EXPECT_GT (chip_test::distance (image.getPixelAt (inside.x, inside.y), background), 20) << cut;
    }

    // The selected band's bandwidth shades the graph's full height around it.
    const auto band2 = eq.handlePosition (2);
    // Near the bottom edge there are no handles, so a difference comes from the shading. The
    // second pixel is 150 px, or about four octaves, to the right and far outside the band's
    // width.
    EXPECT_NE (image.getPixelAt (static_cast<int> (band2.x), 195), image.getPixelAt (static_cast<int> (band2.x) + 150, 195));

    // paintGraph is called by hand here, so it has to check the visibility itself.
    eq.setVisible (false);
    const auto hidden = chip_test::render (400, 200, background, [&] (juce::Graphics& g) { eq.paintGraph (g); });
    EXPECT_EQ (hidden.getPixelAt (static_cast<int> (band2.x), static_cast<int> (band2.y)), background) << "a hidden control paints nothing";
}

TEST_F (EQFixture, TheShadedBandwidthFollowsTheProportionalQOfTheHoveredElseTheSelectedBand)
{
    chip_test::applyPalette (engine(), false);
    const auto background = engine().getLookAndFeelManager().backgroundColour();
    setBand (2, 1000.0f, 6.0f, 1.0f);
    eq.setSelectedBand (2);

    // Tells whether the column at x is shaded. It looks at y = 195, below the handles, and
    // repaints each time so that changes of hover, Q and enabled state show.
    const auto shadedAt = [&] (float x)
    {
        const auto image = chip_test::render (400, 200, background, [&] (juce::Graphics& g) { eq.paintGraph (g); });
        return chip_test::distance (image.getPixelAt (static_cast<int> (std::round (x)), 195), background) > 2;
    };

    // Half-widths in octaves: 1 / Q' / 2, with Q' = Q, or with the adaptive Q of 6 dB
    // Q × 10^(6 / 26).
    struct Case
    {
        bool adaptive;
        float octaves;
    };
    // At Q 1 the shade reaches half an octave to each side, 707 to 1414 Hz. With adaptive Q, 10^(6
    // / 26) ≈ 1.70 narrows that to about 0.294 octave, 816 to 1226 Hz, or from about 18 px to 10.5
    // px a side.
    for (const auto& c : { Case { false, 0.5f }, Case { true, 0.5f / std::pow (10.0f, 6.0f / 26.0f) } })
    {
        engine().setBoolChecked (PLUGIN_PARAM_BOOL_EQ_ADAPTIVE_Q, c.adaptive, false);
        const float left = eq.xForFrequency (1000.0f / std::exp2 (c.octaves));
        const float right = eq.xForFrequency (1000.0f * std::exp2 (c.octaves));
        // Each edge is tested 2 px inside and 2 px outside, which allows for rounding to whole
        // pixels yet still tells the two widths apart.
        EXPECT_TRUE (shadedAt (left + 2.0f)) << c.adaptive;
        EXPECT_TRUE (shadedAt (right - 2.0f)) << c.adaptive;
        EXPECT_FALSE (shadedAt (left - 2.0f)) << c.adaptive;
        EXPECT_FALSE (shadedAt (right + 2.0f)) << c.adaptive;
    }

    // The hovered band takes over; a band that is off shows none.
    const auto band4 = eq.handlePosition (4);
    // Band 4 lies at x ≈ 214 and band 2 at x ≈ 237. Band 4's shade ends before band 2's centre, so
    // the two cannot be confused.
    eq.mouseMove (chip_test::mouseAt (eq, band4));
    ASSERT_EQ (eq.getHoveredBand(), 4);
    EXPECT_TRUE (shadedAt (band4.x + 3.0f));
    EXPECT_FALSE (shadedAt (eq.handlePosition (2).x));
    eq.setBandEnabled (4, false);
    EXPECT_FALSE (shadedAt (band4.x + 3.0f));
    EXPECT_FALSE (shadedAt (eq.handlePosition (2).x)) << "the hovered band decides even when off";
    eq.mouseExit (chip_test::mouseAt (eq, band4));
    EXPECT_EQ (eq.getHoveredBand(), -1);
    // Hovering never touched the selection, so band 2's shade returns as soon as the pointer
    // leaves.
    EXPECT_TRUE (shadedAt (eq.handlePosition (2).x + 3.0f));
}
