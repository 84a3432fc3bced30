// The peak and gain-reduction meter painted into software images: which LEDs light in which
// colour, the hold strip, the ceiling over its dimmed zone and the gain strip at the right edge,
// at heights down to nothing; the hand-over's change rule; and a click that lets the held peak
// of a fed engine start again.

#include "gui/visualization/PeakGRMeter.h"

#include "engine/Loudness.h"
#include "engine/LoudnessInterfaceManager.h"
#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include "MouseEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();
constexpr int width = 20;

// Colours compared by their bytes; the fills are opaque rectangles on whole pixels.
bool same (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 1 && std::abs (a.getGreen() - b.getGreen()) <= 1
           && std::abs (a.getBlue() - b.getBlue()) <= 1;
}

LoudnessInterfaceManager::Pointers setOf (LoudnessAudioProcessor& processor)
{
    LoudnessInterfaceManager::Pointers pointers;
    pointers.engine = processor.getLoudness();
    pointers.lookAndFeelManager = &processor.getLoudness()->getLookAndFeelManager();
    pointers.processor = &processor;
    return pointers;
}

struct PeakMeterFixture : testing::Test
{
    void SetUp() override
    {
        auto& engine = *processor.getLoudness();
        engine.getLookAndFeelManager().loadColoursFromParams (engine);
        const juce::Colour distinct[] { source(), unlit(), panel(), orange(), yellow(), red(), role (3).brighter (0.2f) };
        for (const auto& a : distinct)
            ASSERT_EQ (std::count_if (std::begin (distinct), std::end (distinct), [&] (juce::Colour b) { return same (a, b); }), 1)
                << a.toDisplayString (true);
    }

    juce::Colour role (int r) { return processor.getLoudness()->getLookAndFeelManager().colourFor (r); }
    juce::Colour source() { return role (0); }
    juce::Colour unlit() { return role (1).interpolatedWith (role (3), 0.5f); }
    juce::Colour panel() { return role (3).interpolatedWith (role (1), 0.9f); }
    juce::Colour ofBrightness (juce::uint32 argb) { return juce::Colour (argb).withBrightness (source().getBrightness()); }
    juce::Colour orange() { return ofBrightness (0xffffa500); }
    juce::Colour yellow() { return ofBrightness (0xffffff00); }
    juce::Colour red() { return ofBrightness (0xffff0000); }

    // The meter with these values shown, painted at width x height.
    juce::Image paint (const PeakGRMeter::Values& values, int height)
    {
        meter.handOver (values);
        meter.refresh();
        meter.setBounds (0, 0, width, height);
        juce::Image image (juce::Image::ARGB, width, std::max (height, 1), true);
        juce::Graphics g (image);
        meter.paintEntireComponent (g, false);
        return image;
    }

    LoudnessAudioProcessor processor;
    LoudnessInterfaceManager manager { setOf (processor) };
    PeakGRMeter meter { &manager };
};

// Rows of column x (from y0, below y1) in colour c.
int rowsIn (const juce::Image& image, int x, int y0, int y1, juce::Colour c)
{
    int n = 0;
    for (int y = y0; y < y1 && y < image.getHeight(); ++y)
        n += same (image.getPixelAt (x, y), c) ? 1 : 0;
    return n;
}
} // namespace

TEST_F (PeakMeterFixture, RegistersWithItsManagerAndCarriesTheMeterTooltip)
{
    EXPECT_TRUE (meter.isAttachedTo (&manager));
    EXPECT_EQ (meter.getComponentID(), "PeakGRMeter");
    EXPECT_TRUE (meter.isOpaque());
    EXPECT_EQ (juce::StringArray::fromLines (meter.getTooltip()).size(), 6);
    EXPECT_TRUE (meter.getTooltip().startsWith ("Peak / gain reduction meter\nMain LEDs: output peak\n"));
    EXPECT_TRUE (meter.getTooltip().endsWith ("\nBright output line when shown: limiter ceiling"));
    ASSERT_NE (source().getARGB(), orange().getARGB());
}

TEST_F (PeakMeterFixture, LightsTheLedsAtAndBelowTheOutputPeakOrangeFromMinusSixDb)
{
    // Height 172: 40 LEDs of 1 dB, LED i at y 12 + 4 i standing for -i dB.
    struct Case { float peak; int firstLit; };
    for (const Case c : { Case { -10.0f, 10 }, Case { -3.0f, 3 }, Case { -inf, 40 }, Case { nanValue, 40 }, Case { 2.0f, 0 } })
    {
        SCOPED_TRACE (c.peak);
        const auto image = paint ({ c.peak, -inf, -inf, 0.0f, 0.0f }, 172);
        for (int i = 0; i < 40; ++i)
        {
            SCOPED_TRACE (i);
            const auto expected = i < c.firstLit ? unlit() : i <= 6 ? orange() : source();
            EXPECT_TRUE (same (image.getPixelAt (width / 2, 12 + 4 * i), expected));
            EXPECT_TRUE (same (image.getPixelAt (width / 2, 13 + 4 * i), expected));
            // The 2 px gaps between LEDs show the panel.
            EXPECT_TRUE (same (image.getPixelAt (width / 2, 14 + 4 * i), panel()));
        }
    }
}

TEST_F (PeakMeterFixture, ShowsTheHoldStripOnlyForAPeakHeldAboveZeroDb)
{
    for (const auto& [held, shown] : { std::pair { 0.5f, true }, { 0.0f, false }, { -3.0f, false }, { nanValue, false } })
    {
        SCOPED_TRACE (held);
        const auto image = paint ({ -20.0f, held, -inf, 0.0f, 0.0f }, 172);
        EXPECT_EQ (rowsIn (image, width / 2, 0, 12, red()), shown ? 6 : 0);
        EXPECT_EQ (std::isinf (meter.getShownValues()[1]), ! shown);
    }
}

TEST_F (PeakMeterFixture, DrawsTheCeilingOnTheLedScaleOverADimmedZone)
{
    const auto line = role (3).brighter (0.2f);
    const auto dimmedUnlit = unlit().interpolatedWith (juce::Colours::black, 0.4f);

    // -6 dB at height 172: the line is centred on y 36, the zone above it dims the LEDs.
    auto image = paint ({ -inf, -inf, -6.0f, 0.0f, 0.0f }, 172);
    EXPECT_EQ (rowsIn (image, width / 2, 34, 39, line), 2);
    EXPECT_TRUE (same (image.getPixelAt (width / 2, 12), dimmedUnlit));
    EXPECT_TRUE (same (image.getPixelAt (width / 2, 40), unlit()));

    // Above 0 dB the line sits above the first LED and nothing is dimmed.
    image = paint ({ -inf, -inf, 2.0f, 0.0f, 0.0f }, 172);
    EXPECT_EQ (rowsIn (image, width / 2, 0, 12, line), 2);
    EXPECT_TRUE (same (image.getPixelAt (width / 2, 12), unlit()));

    // -40 dB, no ceiling and NaN draw neither line nor zone.
    for (const float ceiling : { -40.0f, -inf, nanValue })
    {
        SCOPED_TRACE (ceiling);
        image = paint ({ -inf, -inf, ceiling, 0.0f, 0.0f }, 172);
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE (same (image.getPixelAt (width / 2, 12 + 4 * i), unlit()));
        EXPECT_EQ (rowsIn (image, width / 2, 0, 172, line), 0);
    }
}

TEST_F (PeakMeterFixture, SplitsTheGainStripIntoTheLimiterShareAndTheRest)
{
    // Height 172: the scale is 160 px for 40 dB. Orange hangs from y 2, yellow rises from 4 px
    // above the bottom for a gain added, or continues below the orange for a gain taken.
    struct Case { float gain, reduction; int orangeRows; int yellowFrom, yellowRows; };
    const Case cases[] {
        { -3.0f, 5.0f, 20, 160, 8 },
        { -50.0f, 5.0f, 20, 22, 140 },
        { 3.0f, -2.0f, 0, 156, 12 },
        { -60.0f, 50.0f, 160, 0, 0 },
        { nanValue, 5.0f, 20, 0, 0 },
        { -3.0f, nanValue, 0, 0, 0 },
        { -5.0f, 5.0f, 20, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.gain << " / " << c.reduction);
        const auto image = paint ({ -inf, -inf, -inf, c.gain, c.reduction }, 172);
        const int x = width - 1;
        EXPECT_EQ (rowsIn (image, x, 2, 2 + c.orangeRows, orange()), c.orangeRows);
        EXPECT_EQ (rowsIn (image, x, 0, 172, orange()), c.orangeRows);
        EXPECT_EQ (rowsIn (image, x, c.yellowFrom, c.yellowFrom + c.yellowRows, yellow()), c.yellowRows);
        EXPECT_EQ (rowsIn (image, x, 0, 172, yellow()), c.yellowRows);
        // The strip is 2 px wide and leaves the LEDs alone.
        EXPECT_FALSE (same (image.getPixelAt (width - 3, 30), orange()));
    }
}

TEST_F (PeakMeterFixture, LowMetersDrawNoLedsNorCeilingButStillTheStrips)
{
    const auto line = role (3).brighter (0.2f);
    struct Case { int height; int leds; };
    for (const Case c : { Case { 16, 1 }, Case { 15, 0 }, Case { 12, 0 }, Case { 8, 0 }, Case { 0, 0 } })
    {
        SCOPED_TRACE (c.height);
        EXPECT_EQ (PeakGRMeter::ledCount (c.height), c.leds);
        auto image = paint ({ 0.0f, 1.0f, -inf, -1.0f, 2.0f }, c.height);
        if (c.height == 0)
            continue;

        // One LED of 40 dB stands for 0 dB: a peak of 0 dB lights it in orange.
        EXPECT_EQ (rowsIn (image, width / 2, 0, c.height, orange()), c.leds * 2);
        EXPECT_EQ (rowsIn (image, width / 2, 0, c.height, red()), 6);

        // Without a scale there is no ceiling line (nor a division by its LED count).
        image = paint ({ 0.0f, 1.0f, -3.0f, -1.0f, 2.0f }, c.height);
        int linePixels = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < width; ++x)
                linePixels += same (image.getPixelAt (x, y), line) ? 1 : 0;
        EXPECT_EQ (linePixels > 0, c.leds > 0);
    }
}

TEST_F (PeakMeterFixture, RepaintsOnlyForAMoveOfAHundredthOfADbOrMore)
{
    EXPECT_FALSE (meter.refresh()) << "nothing handed over";

    meter.handOver ({ -10.0f, 1.0f, -1.0f, 2.0f, 3.0f });
    ASSERT_TRUE (meter.refresh());
    EXPECT_FALSE (meter.refresh()) << "the same hand-over is taken once";

    struct Case { PeakGRMeter::Values values; bool moved; };
    const Case cases[] {
        { { -10.009f, 1.009f, -1.009f, 2.009f, 3.009f }, false },
        { { -10.0f, 1.0f, -1.0f, 2.0f, 3.011f }, true },
        { { -10.0f, 1.0f, -1.0f, 2.0f, nanValue }, true },
        { { -10.0f, 1.0f, -1.0f, 2.0f, nanValue }, true },
        { { -inf, 1.0f, -1.0f, 2.0f, 3.0f }, true },
        { { -inf, 1.0f, -1.0f, 2.0f, 3.0f }, false },
        { { -inf, -5.0f, -1.0f, 2.0f, 3.0f }, true },
        // Every held peak at or below 0 dB is the same "none".
        { { -inf, -7.0f, -1.0f, 2.0f, 3.0f }, false },
        { { -inf, nanValue, -1.0f, 2.0f, 3.0f }, false },
    };
    for (const auto& c : cases)
    {
        meter.handOver (c.values);
        EXPECT_EQ (meter.refresh(), c.moved) << c.values[0] << " " << c.values[1] << " " << c.values[4];
    }
}

TEST_F (PeakMeterFixture, AClickEmptiesThePeakWindowsSoTheHeldPeakFallsBackOnTheNextBlock)
{
    constexpr double rate = 16000.0;
    auto& engine = *processor.getLoudness();
    engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 64.0f);
    engine.prepareToPlay (1, 1, true, rate);
    engine.setPlaybackState (3);

    juce::AudioBuffer<float> part (1, 256);
    std::int64_t position = 0;
    const auto play = [&] (float amplitude, int blocks)
    {
        for (int b = 0; b < blocks; ++b, position += part.getNumSamples())
        {
            for (int i = 0; i < part.getNumSamples(); ++i)
                part.setSample (0, i, amplitude * static_cast<float> (std::sin (0.3 * static_cast<double> (position + i))));
            engine.process (1, 1, part, position);
        }
    };

    play (0.9f, 40);
    play (0.01f, 40);
    const auto loudHeld = engine.getOutputPeakHoldDb();
    ASSERT_GT (loudHeld, -3.0f);
    ASSERT_LT (engine.getOutputPeakDb(), -30.0f);

    meter.setBounds (0, 0, width, 172);
    meter.mouseDown (mouseEventAt (meter, { 5.0f, 5.0f }));
    EXPECT_EQ (engine.getOutputPeakHoldDb(), loudHeld) << "the engine's reading changes with its next block";

    play (0.01f, 1);
    EXPECT_LT (engine.getOutputPeakHoldDb(), -30.0f);
}
