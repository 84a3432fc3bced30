// The meters and sliders of the editor in one window on the virtual display, in a light and a
// dark theme, saved as PNG files for review: the peak meter's LEDs are checked in the window's
// own pixels.

#include "engine/Loudness.h"
#include "engine/LoudnessInterfaceManager.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/editor/LoudnessGuiComponents.h"
#include "gui/editor/LoudnessGuiRanges.h"
#include "gui/visualization/GuardMeter.h"
#include "gui/visualization/PeakGRMeter.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include "ReviewImages.h"

#include <gtest/gtest.h>

namespace
{
// The order matters: loadColoursFromParams takes the palette from the engine's parameters, so the
// theme has to be written to them first.
void loadTheme (Loudness& engine, bool light)
{
    setThemeColours (engine, light);
    engine.getLookAndFeelManager().loadColoursFromParams (engine);
}

// Lays out the meters and sliders with fixed values, so that each palette gives the same picture
// apart from its colours. The processor has to outlive the panel, which keeps raw pointers to it
// and to its engine.
class ControlsPanel : public juce::Component
{
public:
    explicit ControlsPanel (LoudnessAudioProcessor& processor)
        : manager (pointersOf (processor)), peak (&manager), guard (&manager), ranges (this), components (processor, nullptr)
    {
        setSize (760, 420);
        addAndMakeVisible (peak);
        addAndMakeVisible (guard);
        peak.setBounds (10, 10, 24, 172);
        guard.setBounds (44, 10, 40, 216);

        // The expected LEDs in the test rest on the -3 dB peak and the -1 dB ceiling among these
        // numbers. Changing either one moves the limits between orange, source colour and dimmed
        // zone.
        peak.handOver ({ -3.0f, 0.5f, -1.0f, -3.0f, 5.0f });
        peak.refresh();

        GuardMeterSnapshot snapshot;
        snapshot.valid = snapshot.tailEnabled = snapshot.transientEnabled = snapshot.guardActing = true;
        snapshot.tailEngaged = true;
        snapshot.tailThreshold = 20.0f;
        snapshot.transientThreshold = 90.0f;
        snapshot.previousPercentile = 14.0f;
        snapshot.currentPercentile = snapshot.beadPercentile = 16.0f;
        snapshot.beadVisible = true;
        snapshot.history.set_capacity (64);
        // A sine around 50 whose swing shrinks from 35 to about 0.5, so the curve stays between 15
        // and 85 and settles towards 50. The 64 values fill the capacity set just before exactly.
        for (int i = 0; i < 64; ++i)
            snapshot.history.push_back (50.0f + 35.0f * std::sin (static_cast<float> (i) * 0.2f) * static_cast<float> (64 - i) / 64.0f);
        // The snapshot is moved away here and must not be read afterwards. The update that follows
        // makes the meter take it over at once, before the picture is made.
        guard.postSnapshot (std::move (snapshot));
        guard.updateFromSnapshot();

        // The slider is a reference, so the loop below sets up the real controls. lo and hi are
        // the ends of the scale, low and high the two thumbs.
        struct Range { LoudnessGuiRanges::RangeSlider& slider; double lo, hi, low, high; };
        const Range rows[] {
            { ranges.getSourceLufsSlider(), -70, 0, -45, -12 },  { ranges.getTargetLufsSlider(), -70, 0, -30, -10 },
            { ranges.getSourceDbfsSlider(), -70, 6, -60, -1 },   { ranges.getTargetDbfsSlider(), -70, 6, -40, -3 },
            { ranges.getLoudnessViewSlider(), -70, 0, -60, -5 }, { ranges.getDeltaViewSlider(), -70, 70, -20, 20 },
            { ranges.getSampleViewSlider(), -70, 6, -40, -3 },
        };
        int y = 14;
        for (const auto& r : rows)
        {
            // The range has to come before the values, because a JUCE slider limits values to its
            // current range: a thumb at -45 would not survive the default range of 0 to 10.
            // Without notification, no listener reacts to these values.
            r.slider.setRange (r.lo, r.hi, 0.1);
            r.slider.setMinAndMaxValues (r.low, r.high, juce::dontSendNotification);
            r.slider.setBounds (100, y, 300, 24);
            r.slider.getProperties().set ("themed", true);
            y += 30;
        }
        // The x position also picks the values: 420 stands for the percentile slider with 0 to
        // 100, anything else for the distribution slider with -40 to 0. Moving the first slider
        // therefore means changing the comparisons below as well.
        for (auto [slider, x] : { std::pair { &ranges.getSourcePercentileSlider(), 420 }, { &ranges.getDistributionSlider(), 460 } })
        {
            slider->setRange (x == 420 ? 0.0 : -40.0, x == 420 ? 100.0 : 0.0, 0.1);
            slider->setMinAndMaxValues (x == 420 ? 10.0 : -18.5, x == 420 ? 95.0 : -9.5, juce::dontSendNotification);
            slider->setBounds (x, 14, 30, 200);
            slider->getProperties().set ("themed", true);
        }

        int x = 100;
        for (const int index : { PLUGIN_PARAM_FLOAT_ATTACK, PLUGIN_PARAM_FLOAT_RELEASE, PLUGIN_PARAM_FLOAT_KNEE,
                                 PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V2 })
        {
            auto& knob = *components.getSlider (index);
            knob.setRange (0.0, 100.0, 0.1);
            // The value follows the position, which gives each knob a different angle: 30, 42, 54
            // and 66 for x 100, 220, 340 and 460.
            knob.setValue (20.0 + x / 10.0, juce::dontSendNotification);
            knob.getProperties().set ("themed", true);
            // The panel becomes the parent but not the owner: the knobs still belong to
            // components, and JUCE takes a child out of its parent when the child is deleted.
            addAndMakeVisible (knob);
            knob.setBounds (x, 240, 110, 110);
            x += 120;
        }
        auto& threshold = *components.getSlider (PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS);
        threshold.setRange (-70.0, 0.0, 0.1);
        threshold.setValue (-24.0, juce::dontSendNotification);
        threshold.getProperties().set ("themed", true);
        addAndMakeVisible (threshold);
        threshold.setBounds (600, 14, 90, 340);
    }

    // The colour is looked up at each paint, so the panel follows the look-and-feel it is shown
    // with and needs no palette of its own.
    void paint (juce::Graphics& g) override { g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId)); }

    // Static because it runs while the first member is being initialised, when the rest of the
    // panel does not exist yet. Pointers not named here keep their defaults.
    static LoudnessInterfaceManager::Pointers pointersOf (LoudnessAudioProcessor& processor)
    {
        LoudnessInterfaceManager::Pointers pointers;
        pointers.engine = processor.getLoudness();
        pointers.lookAndFeelManager = &processor.getLoudness()->getLookAndFeelManager();
        pointers.processor = &processor;
        return pointers;
    }

    // Has to stay the first member: both meters take its address in the constructor, and members
    // are built in this order and destroyed in reverse, so it outlives them.
    LoudnessInterfaceManager manager;
    PeakGRMeter peak;
    GuardMeter guard;
    LoudnessGuiRanges ranges;
    LoudnessGuiComponents components;
};
} // namespace

TEST (LoudnessControlsWindow, MetersRangeSlidersAndKnobsInBothPalettesAreSavedAsPng)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    const auto folder = reviewImageFolder ("controls");
    ASSERT_TRUE (folder.createDirectory());

    for (const bool light : { true, false })
    {
        SCOPED_TRACE (light ? "light" : "dark");
        LoudnessAudioProcessor processor;
        auto& engine = *processor.getLoudness();
        loadTheme (engine, light);
        auto& laf = engine.getLookAndFeelManager().getLookAndFeel (1);
        // Stops early if the theme did not take effect, since the LED colours below would then be
        // checked against the wrong palette.
        ASSERT_EQ (laf.isLightPalette(), light);

        ControlsPanel panel (processor);
        const auto shot = snapshotInWindow (panel, laf, juce::String ("ZEL Vantorin controls - ") + (light ? "light" : "dark"),
                                            laf.findColour (juce::ResizableWindow::backgroundColourId));
        const auto& image = shot.image;
        ASSERT_TRUE (image.isValid());
        ASSERT_TRUE (writePng (image, folder.getChildFile (juce::String (light ? "light" : "dark") + ".png")));

        // The peak meter at -3 dB on 40 LEDs: 0 to 2 unlit, 3 to 6 orange, the rest in the
        // source colour.
        auto& colours = engine.getLookAndFeelManager();
        const auto source = colours.colourFor (0);
        // Orange keeps its hue but takes the brightness of the source colour, so the expected
        // value differs between the palettes.
        const auto orange = juce::Colour (0xffffa500).withBrightness (source.getBrightness());
        const auto unlit = colours.colourFor (1).interpolatedWith (colours.colourFor (3), 0.5f);
        // The three channel differences are added up, so the limit of 3 leaves room for about one
        // rounding step per channel.
        const auto near = [] (juce::Colour a, juce::Colour b)
        {
            return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) <= 3;
        };
        for (int i = 0; i < 40; ++i)
        {
            // Below the ceiling line (-1 dB: y 16) the LEDs are not dimmed.
            if (i < 3)
                continue;
            // LEDs are 4 px apart, so LED 3 is probed at y 24 and LED 39 at y 168 of the 172 px
            // meter. The point goes from the meter to the panel and then by contentOrigin into the
            // window's image: with the meter at (10, 10), LED 3 is at (22, 34) of the panel.
            const auto at = shot.contentOrigin + panel.getLocalPoint (&panel.peak, juce::Point<int> (12, 12 + 4 * i));
            const auto expected = i <= 6 ? orange : source;
            EXPECT_TRUE (near (image.getPixelAt (at.x, at.y), expected)) << i << " " << image.getPixelAt (at.x, at.y).toString();
        }
        // The dimmed zone above the ceiling darkens the unlit top LEDs.
        const auto top = shot.contentOrigin + panel.getLocalPoint (&panel.peak, juce::Point<int> (12, 12));
        // LED 0 at y 12 lies above the ceiling line at y 16. Its expected colour is the even mix
        // of two theme colours, taken 40 percent towards black: a channel of 100 becomes 60.
        EXPECT_TRUE (near (image.getPixelAt (top.x, top.y), unlit.interpolatedWith (juce::Colours::black, 0.4f)));
    }
}
