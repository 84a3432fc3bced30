// The limiter chip, the equaliser control with its graph and the ARA stack chips in the light and
// the dark palette, kept as PNG files for review; each is drawn in its palette's colours.

#include "ChipTestSupport.h"

#include "../../ara/AraTaskHost.h"

#include "gui/controls/LoudnessARAStackChipComponent.h"
#include "gui/controls/LoudnessEQComponent.h"
#include "gui/controls/LoudnessLimiterChipComponent.h"

#include <gtest/gtest.h>

namespace
{
// Smallest owner that lets the stack chips be built and painted. Binding does nothing here because
// the gallery sends no clicks. The processor is held by reference, so it has to outlive the owner
// and the chips that use the owner.
struct BoundOwner : LoudnessARAStackChipComponent::Owner
{
    explicit BoundOwner (LoudnessAudioProcessor& p) : processor (p) {}
    LoudnessAudioProcessor& getARAStackProcessor() override { return processor; }
    void bindEditorToARATarget() override {}
    LoudnessAudioProcessor& processor;
};

// Brightness of a chip body pixel: light on the light palette, dark on the dark one.
void expectPaletteBody (const juce::Image& image, juce::Point<int> at, bool light, const char* what)
{
    // The two limits leave a gap from 0.45 to 0.6, so no pixel can pass for both palettes: a body
    // drawn in the other palette's brightness fails instead of slipping through.
    const float brightness = image.getPixelAt (at.x, at.y).getBrightness();
    if (light)
        EXPECT_GT (brightness, 0.6f) << what;
    else
        EXPECT_LT (brightness, 0.45f) << what;
}
} // namespace

TEST (LoudnessChipGallery, TheThreeChipComponentsInBothPalettes)
{
    for (const bool light : { true, false })
    {
        // The suffix goes into each file name. Without it the dark pass would replace the light
        // pass's images, since keep deletes a file of the same name first.
        const juce::String palette = light ? "light" : "dark";
        {
            LoudnessAudioProcessor processor ("ZELTest");
            auto& engine = *processor.getLoudness();
            // applyPalette writes colours in the light case only and otherwise counts on an
            // engine's defaults, so each pass builds a new processor instead of switching one
            // over.
            chip_test::applyPalette (engine, light);
            const auto background = engine.getLookAndFeelManager().backgroundColour();

            LoudnessLimiterChipComponent limiter (processor);
            limiter.setSize (616, 72);
            limiter.setOuterBounds ({ 2, 2, 612, 68 });
            // Both rows lie inside the outer bounds. The second spans y 40 to 64, so the pixel
            // probed below at (40, 52) is at its mid-height, 32 px from its left end.
            limiter.setRowBounds ({ 8, 8, 600, 24 }, { 8, 40, 600, 24 });
            limiter.setSelectedChip (1);
            engine.setBoolChecked (PLUGIN_PARAM_BOOL_ENABLE_SHORT_TERM, true, false);
            engine.setBoolChecked (PLUGIN_PARAM_BOOL_ENABLE_TRUE_PEAK, false, false);
            engine.setBoolChecked (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, true, false);
            const auto limiterImage = chip_test::render (limiter, background);
            chip_test::keep (limiterImage, "limiter-" + palette);
            expectPaletteBody (limiterImage, { 40, 52 }, light, "the limiter's Gain & Response chip");

            engine.setSampleRate (48000.0f);
            engine.setInt (PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2, 1, false);
            LoudnessEQComponent eq (processor);
            eq.setBounds (0, 0, 520, 272);
            eq.setGraphBounds ({ 10, 10, 500, 190 });
            eq.setRowBounds ({ 10, 210, 500, 24 }, { 10, 240, 240, 24 });
            eq.setVisible (true);
            for (int band = 1; band <= 8; ++band)
            {
                // Spreads the bands evenly on a logarithmic axis: band 1 lands at 69 Hz and band 8
                // at about 23.5 kHz, still under the 24 kHz half of the sample rate set above. A
                // larger factor would push the last band past it.
                eq.setBandFrequency (band, 30.0f * std::pow (2.3f, static_cast<float> (band)));
                // Cycles through 0, +7 and -7: band 1 is flat, band 2 raised, band 3 lowered, band
                // 4 flat again.
                eq.setBandGain (band, static_cast<float> ((band % 3) - 1) * 7.0f);
                eq.setBandQ (band, 1.0f);
                // Band 6 is the one switched off, and its gain is -7, so the picture has a
                // disabled band that is not simply flat.
                eq.setBandEnabled (band, band != 6);
            }
            eq.setCutFrequency (LoudnessEQComponent::highPass, 25.0f);
            eq.setCutQ (LoudnessEQComponent::highPass, 0.707f);
            eq.setCutEnabled (LoudnessEQComponent::highPass, true);
            eq.setCutFrequency (LoudnessEQComponent::lowPass, 16000.0f);
            eq.setCutQ (LoudnessEQComponent::lowPass, 3.0f);
            eq.selectBand (4);
            // Uses the painter overload of render, because the graph is a separate call:
            // paintGraph draws into the same image after the component and so lands on top of it.
            const auto eqImage = chip_test::render (eq.getWidth(), eq.getHeight(), background,
                                                    [&] (juce::Graphics& g)
                                                    {
                                                        eq.paintEntireComponent (g, true);
                                                        eq.paintGraph (g);
                                                    });
            chip_test::keep (eqImage, "eq-" + palette);
            expectPaletteBody (eqImage, { 230, 248 }, light, "the equaliser's WT chip");
        }

        AraTaskHost h;
        h.select ({ h.clipRef });
        // The palette goes to the clip's engine while the background is read through the
        // processor, so both have to be the same engine. Selecting the clip comes first for that
        // reason.
        ASSERT_EQ (h.processor.getLoudness(), &h.clip->getLoudness());
        chip_test::applyPalette (h.clip->getLoudness(), light);
        // Committing freezes the source, which gives the first chip its longer label in the
        // picture.
        h.source->commitParameters();
        BoundOwner owner (h.processor);
        LoudnessARAStackChipComponent chips (owner);
        // Rounded up, so that the whole-pixel width never falls below the preferred one.
        chips.setSize (static_cast<int> (std::ceil (chips.getPreferredWidth())), 22);
        const auto chipsImage = chip_test::render (chips, h.processor.getInterfaces().lookAndFeelManager->backgroundColour());
        chip_test::keep (chipsImage, "ara-stack-" + palette);
        expectPaletteBody (chipsImage, { 8, 16 }, light, "the source chip");
    }
}
