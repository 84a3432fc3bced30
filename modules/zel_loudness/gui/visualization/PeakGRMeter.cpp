/*
 * Passes five dB levels from whichever thread supplies them to the message thread and draws them
 * as a meter. handOver and refresh meet at one pending slot under a mutex, where a newer set
 * overwrites one not yet taken. refresh then filters the set, compares it with what is on screen
 * and asks for a repaint if it differs. The shown values have no lock, so refresh and paint both
 * belong on the message thread. A click changes only the engine, and its effect reaches the screen
 * through a later hand-over.
 */
#include "gui/visualization/PeakGRMeter.h"

#include "engine/Loudness.h"
#include "engine/LoudnessInterfaceManager.h"
#include "gui/PluginLookAndFeelManager.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float scaleDb = 40.0f;
constexpr int ledPitch = 4;
constexpr int ledHeight = 2;
constexpr int firstLed = 12;
constexpr float orangeFromDb = -6.0f;
constexpr float changeStep = 0.01f;

// In the order of Values. Minus infinity leaves the LEDs unlit and the hold strip and ceiling out,
// and the zeros give the edge strip no height.
constexpr PeakGRMeter::Values initialValues { -inf, -inf, -inf, 0.0f, 0.0f };

bool unchanged (float next, float shown) noexcept
{
    // A NaN on either side fails both tests, so it always counts as a change.
    return next == shown || std::abs (next - shown) < changeStep;
}
} // namespace

PeakGRMeter::PeakGRMeter (LoudnessInterfaceManager* manager)
    : LoudnessInterfaceObserver ("PeakGRMeter"), pendingValues (initialValues), shownValues (initialValues)
{
    if (manager != nullptr)
        manager->addObserver (this);

    // An opaque component has to cover its whole area, which is why both paths through paint begin
    // with fillAll.
    setOpaque (true);
    setInterceptsMouseClicks (true, false);
    setComponentID ("PeakGRMeter");
    buildTooltip();
}

PeakGRMeter::~PeakGRMeter() = default;

void PeakGRMeter::buildTooltip()
{
    setTooltip (juce::StringArray ({ "Peak / gain reduction meter", "Main LEDs: output peak",
                                     "Red hold: peak hold (click to reset)", "Yellow strip: non-limiter gain delta",
                                     "Orange segment: gain reduction caused by the built-in limiter",
                                     "Bright output line when shown: limiter ceiling" })
                    .joinIntoString ("\n"));
}

void PeakGRMeter::handOver (const Values& values)
{
    const std::lock_guard<std::mutex> lock (meterMutex);
    pendingValues = values;
    valuesPending = true;
}

bool PeakGRMeter::refresh()
{
    Values next;
    {
        const std::lock_guard<std::mutex> lock (meterMutex);
        if (! valuesPending)
            return false;
        next = pendingValues;
        valuesPending = false;
    }

    // Only a held peak above 0 dB (a clip) is shown.
    if (! (next[1] > 0.0f))
        next[1] = -inf;

    bool moved = false;
    // The comparison is with the values on screen, not the previous hand-over, so slow drift adds
    // up: steps of 0.004 dB trigger a repaint on the third.
    for (size_t i = 0; i < next.size(); ++i)
        moved = moved || ! unchanged (next[i], shownValues[i]);

    if (! moved)
        return false;

    shownValues = next;
    repaint();
    return true;
}

int PeakGRMeter::ledCount (int height) noexcept
{
    // A height of 15 leaves 3 px and gives no LED, 16 gives one, and 212 gives 50.
    return height - firstLed > 3 ? (height - firstLed) / ledPitch : 0;
}

void PeakGRMeter::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    if (lookAndFeelManager == nullptr)
    {
        g.fillAll (juce::Colours::black);
        return;
    }

    const auto source = lookAndFeelManager->colourFor (0);
    const auto normal = lookAndFeelManager->colourFor (1);
    const auto output = lookAndFeelManager->colourFor (3);
    // The warning colours take the source colour's brightness, so they follow the theme.
    const auto brightness = source.getBrightness();
    const auto orange = juce::Colour (0xffffa500).withBrightness (brightness);
    const auto red = juce::Colour (0xffff0000).withBrightness (brightness);
    const auto yellow = juce::Colour (0xffffff00).withBrightness (brightness);
    const auto unlit = normal.interpolatedWith (output, 0.5f);

    const auto outputPeakDb = shownValues[0];
    const auto peakHoldDb = shownValues[1];
    const auto limiterCeilingDb = shownValues[2];
    const auto gainChangeDb = shownValues[3];
    const auto limiterReductionDb = shownValues[4];

    g.fillAll (normal);
    g.setColour (output.interpolatedWith (normal, 0.9f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 2.0f);

    if (std::isfinite (peakHoldDb))
    {
        g.setColour (red);
        g.fillRect (4, 2, w - 8, 6);
    }

    // Below 16 px there is not one LED: no scale, so neither LEDs nor a ceiling on it.
    const int n = ledCount (h);
    const float dbPerLed = n > 0 ? scaleDb / static_cast<float> (n) : 0.0f;

    for (int i = 0; i < n; ++i)
    {
        // The top LED stands for 0 dB and each one below it for dbPerLed less. At 212 px that is
        // 0.8 dB, so the first eight LEDs, down to -5.6 dB, light orange and the rest in the
        // source colour.
        const float threshold = -static_cast<float> (i) * dbPerLed;
        // A NaN level is not at or above any threshold.
        const bool lit = outputPeakDb >= threshold;
        g.setColour (! lit ? unlit : threshold >= orangeFromDb ? orange : source);
        g.fillRect (4, firstLed + ledPitch * i, w - 8, ledHeight);
    }

    if (n > 0 && std::isfinite (limiterCeilingDb) && limiterCeilingDb > -scaleDb)
    {
        // Uses the LED scale: at 0.8 dB per LED a ceiling of -1 dB lies 5 px below the first LED's
        // top, at y = 17. The check for n above zero keeps this from dividing by zero. A ceiling
        // above 0 dB lands higher than the LEDs and dims nothing.
        const float yc = static_cast<float> (firstLed) - limiterCeilingDb * static_cast<float> (ledPitch) / dbPerLed;
        if (yc > static_cast<float> (firstLed))
        {
            g.setColour (juce::Colours::black.withAlpha (0.4f));
            g.fillRect (4.0f, static_cast<float> (firstLed), static_cast<float> (w - 8), yc - static_cast<float> (firstLed));
        }
        g.setColour (output.brighter (0.2f));
        g.drawLine (4.0f, yc, static_cast<float> (w - 4), yc, 2.0f);
    }

    // A NaN reduction leaves the strip out: neither of its parts has a height.
    if (std::isnan (limiterReductionDb))
        return;

    const int scaleHeight = h - firstLed;
    const float reduction = juce::jlimit (0.0f, scaleDb, limiterReductionDb);
    const int orangeHeight = static_cast<int> (static_cast<float> (scaleHeight) * reduction / scaleDb);
    // Adding the limiter's reduction back leaves the change made by everything else: -8 dB in
    // total with 6 dB of limiting gives -2 dB.
    const float nonLimiter = gainChangeDb + reduction;

    if (! std::isnan (nonLimiter))
    {
        const float change = juce::jlimit (-scaleDb, scaleDb, nonLimiter);
        if (change > 0.0f)
        {
            const int yh = static_cast<int> (static_cast<float> (scaleHeight) * change / scaleDb);
            g.setColour (yellow);
            // A boost grows upwards from near the bottom edge, while a cut hangs below the orange
            // part.
            g.fillRect (w - 2, h - 4 - yh, 2, yh);
        }
        if (change < 0.0f)
        {
            // The cap keeps orange and yellow together within the scale. With 200 px, 30 dB of
            // limiting takes 150 px, so a further 20 dB cut gets 50 px instead of 100.
            const int yh = std::min (static_cast<int> (static_cast<float> (scaleHeight) * -change / scaleDb),
                                     scaleHeight - orangeHeight);
            g.setColour (yellow);
            g.fillRect (w - 2, 2 + orangeHeight, 2, yh);
        }
    }

    if (orangeHeight > 0)
    {
        g.setColour (orange);
        g.fillRect (w - 2, 2, 2, orangeHeight);
    }
}

void PeakGRMeter::mouseDown (const juce::MouseEvent&)
{
    const bool reset = actOnEngine ([] (Loudness& shown)
                                    {
                                        // The history lock is held for the whole reset, and the
                                        // shown values are left alone, so the red strip stays
                                        // until refresh takes a lower hold.
                                        const std::lock_guard<std::mutex> lock (shown.getHistogramMutex().historyOnly());
                                        shown.getHistory().getWindowSet().reset();
                                    });
    if (reset)
        repaint();
}
