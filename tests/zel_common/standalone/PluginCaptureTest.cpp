// Recording component bounds into a capture camera: what is ignored, what is added and what is
// replaced.

#include "standalone/PluginCapture.h"

#include <gtest/gtest.h>

TEST (PluginCapture, RecordsPositiveBoundsOncePerNameIntoAnEnabledCamera)
{
    PluginCaptureCamera camera;
    PluginCapture::recordComponentBounds (camera, "a", { 1.0f, 2.0f }, { 3.0f, 4.0f });
    EXPECT_TRUE (camera.focusAreas.empty()) << "a camera starts disabled";

    camera.enabled = true;
    camera.holdSeconds = 1.5;
    struct Case { float x, y, w, h; };
    for (const Case c : { Case { 0.0f, 0.0f, 0.0f, 4.0f }, Case { -1.0f, 0.0f, 3.0f, 4.0f }, Case { 0.0f, -0.5f, 3.0f, 4.0f },
                          Case { 0.0f, 0.0f, 3.0f, -4.0f }, Case { std::nanf (""), 0.0f, 3.0f, 4.0f } })
        PluginCapture::recordComponentBounds (camera, "a", { c.x, c.y }, { c.w, c.h });
    EXPECT_TRUE (camera.focusAreas.empty());

    PluginCapture::recordComponentBounds (camera, "a", { 0.0f, 0.0f }, { 3.0f, 4.0f });
    PluginCapture::recordComponentBounds (camera, "ab", { 5.0f, 6.0f }, { 7.0f, 8.0f });
    camera.focusAreas[0].secondsLeft = 0.25;
    PluginCapture::recordComponentBounds (camera, "a", { 9.0f, 10.0f }, { 11.0f, 12.0f });

    ASSERT_EQ (camera.focusAreas.size(), 2u);
    const auto& a = camera.focusAreas[0];
    EXPECT_EQ (a.name, "a");
    EXPECT_EQ (juce::Rectangle<float> (a.x, a.y, a.width, a.height), juce::Rectangle<float> (9.0f, 10.0f, 11.0f, 12.0f));
    EXPECT_EQ (a.secondsLeft, 1.5) << "a repeated report restarts the hold time";
    EXPECT_EQ (camera.focusAreas[1].name, "ab");
}
