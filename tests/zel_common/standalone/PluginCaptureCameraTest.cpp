// The framing of a capture layout: where its camera starts, what it aims at and how it moves.

#include "standalone/PluginCaptureCamera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The aspect is 1200 / 800 = 1.5, so updates that pass 1.5 leave the editor's shape as it is.
const juce::Rectangle<float> editor (0.0f, 0.0f, 1200.0f, 800.0f);
constexpr double frame = 1.0 / 60.0;
} // namespace

TEST (PluginCaptureCamera, StartsOnTheEditorAndAimsAtItsFocusAreas)
{
    {
        SCOPED_TRACE ("the editor's own aspect: it stays on the editor exactly");
        PluginCaptureCamera camera;
        // Ten updates with exact comparison: a camera that starts on its target must not drift
        // through rounding.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (camera.update (frame, editor, 1.5f), editor);
    }
    {
        SCOPED_TRACE ("a wider aspect: the target grows in width about the centre");
        PluginCaptureCamera camera;
        // Height stays at 800 and width becomes 800 * 2 = 1600; the extra 400 is split evenly,
        // which puts the left edge at -200.
        EXPECT_EQ (fitToAspectRatio (camera.computeTargetBounds (editor), 2.0f), juce::Rectangle<float> (-200.0f, 0.0f, 1600.0f, 800.0f));
        // The first update already moves towards the wider target, and evenly to both sides, so
        // the centre stays at 600.
        const auto first = camera.update (frame, editor, 2.0f);
        EXPECT_LT (first.getX(), 0.0f);
        EXPECT_GT (first.getWidth(), 1200.0f);
        EXPECT_FLOAT_EQ (first.getCentreX(), 600.0f);
        EXPECT_EQ (first.getHeight(), 800.0f);
    }
    {
        SCOPED_TRACE ("one small area: the minimum size of half the editor about the area's centre");
        PluginCaptureCamera camera;
        camera.focusAreas.push_back ({ "a", { 300.0f, 200.0f, 100.0f, 50.0f }, 2.0 });
        const auto target = camera.computeTargetBounds (editor);
        // The area's centre is (350, 225). Half the editor is 600 x 400, so the target starts at
        // 350 - 300 = 50 and 225 - 200 = 25.
        EXPECT_EQ (target, juce::Rectangle<float> (50.0f, 25.0f, 600.0f, 400.0f));
        EXPECT_EQ (fitToAspectRatio (target, 1.5f), target);
    }
    {
        SCOPED_TRACE ("areas beyond the minimum: their union with the margin; an empty later area is skipped");
        PluginCaptureCamera camera;
        camera.focusAreas.push_back ({ "a", { 100.0f, 100.0f, 300.0f, 200.0f }, 2.0 });
        camera.focusAreas.push_back ({ "b", { 900.0f, 600.0f, 0.0f, 50.0f }, 2.0 });
        camera.focusAreas.push_back ({ "c", { 700.0f, 500.0f, 100.0f, 100.0f }, 2.0 });
        // Areas a and c together span 100 to 800 across and 100 to 600 down. A margin of 20 on
        // each side gives 80, 80 and 740 x 540; b has no width and adds nothing.
        EXPECT_EQ (camera.computeTargetBounds (editor), juce::Rectangle<float> (80.0f, 80.0f, 740.0f, 540.0f));
    }
}

TEST (PluginCaptureCamera, FocusAreasLastTheirHoldTime)
{
    PluginCaptureCamera camera;
    camera.focusAreas.push_back ({ "a", { 300.0f, 200.0f, 100.0f, 50.0f }, camera.holdSeconds });
    camera.focusAreas.push_back ({ "b", { 10.0f, 20.0f, 30.0f, 40.0f }, 1.0 });

    for (int i = 0; i < 60; ++i)
        camera.update (frame, editor, 1.5f);
    // Fatal, because the next line reads the first element.
    ASSERT_EQ (camera.focusAreas.size(), 1u) << "the shorter area is gone after 60 frames";
    EXPECT_EQ (camera.focusAreas[0].name, "a");

    for (int i = 60; i < 120; ++i)
        camera.update (frame, editor, 1.5f);
    // 1 / 60 has no exact binary form, so what is left after many subtractions depends on
    // rounding. A change in how the time is counted down can move the removal by a frame.
    EXPECT_EQ (camera.focusAreas.size(), 1u) << "120 frames leave a small remainder";
    camera.update (frame, editor, 1.5f);
    EXPECT_TRUE (camera.focusAreas.empty()) << "the 121st removes it";
}

TEST (PluginCaptureCamera, KeepsItsFramingUsable)
{
    struct Case
    {
        const char* name;
        juce::Rectangle<float> candidate;
        juce::Rectangle<float> expected;
        // Whether that side's velocity is set to zero, which happens when the size is raised to
        // the minimum of 1.
        bool widthStops, heightStops;
    };
    const float nan = std::nanf ("");
    const juce::Rectangle<float> current (10.0f, 20.0f, 300.0f, 200.0f);
    // A size below 1 is corrected on its own, while one value that is not finite discards the
    // whole candidate in favour of the current bounds and leaves the velocity alone.
    const Case cases[] = {
        { "finite", { 1.0f, 2.0f, 3.0f, 4.0f }, { 1.0f, 2.0f, 3.0f, 4.0f }, false, false },
        { "width 0.5", { 1.0f, 2.0f, 0.5f, 4.0f }, { 1.0f, 2.0f, 1.0f, 4.0f }, true, false },
        { "negative height", { 1.0f, 2.0f, 3.0f, -4.0f }, { 1.0f, 2.0f, 3.0f, 1.0f }, false, true },
        { "not a number", { nan, 2.0f, 3.0f, 4.0f }, current, false, false },
        { "infinite", { 1.0f, 2.0f, INFINITY, 4.0f }, current, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginCaptureCamera camera;
        camera.current = current;
        // Four different values, so that stopping the wrong component would show.
        camera.velocity = { 1.0f, 2.0f, 3.0f, 4.0f };
        EXPECT_EQ (camera.sanitiseBounds (c.candidate), c.expected);
        EXPECT_EQ (camera.velocity.x, 1.0f);
        EXPECT_EQ (camera.velocity.width, c.widthStops ? 0.0f : 3.0f);
        EXPECT_EQ (camera.velocity.height, c.heightStops ? 0.0f : 4.0f);
    }

    {
        SCOPED_TRACE ("aspect 0 or an empty target stays unfitted");
        const juce::Rectangle<float> r (5.0f, 5.0f, 100.0f, 50.0f);
        EXPECT_EQ (fitToAspectRatio (r, 0.0f), r);
        EXPECT_EQ (fitToAspectRatio (r, -1.0f), r);
        EXPECT_EQ (fitToAspectRatio ({ 5.0f, 5.0f, 0.0f, 50.0f }, 1.5f), juce::Rectangle<float> (5.0f, 5.0f, 0.0f, 50.0f));
        // Here the height grows instead: 50 becomes 100 about the centre at 30, so the top moves
        // to 30 - 50 = -20.
        EXPECT_EQ (fitToAspectRatio (r, 1.0f), juce::Rectangle<float> (5.0f, -20.0f, 100.0f, 100.0f));
    }

    {
        SCOPED_TRACE ("a spring step moves towards the target, and a reset puts it at rest");
        PluginCaptureCamera camera;
        // Only x differs from the target, by 60, so width must gain no velocity.
        const auto moved = camera.springStep ({ 0.0f, 0.0f, 100.0f, 100.0f }, { 60.0f, 0.0f, 100.0f, 100.0f }, frame);
        // v = dt * omega^2 * 60, x = dt * v.
        const float omega = 6.2831855f;
        const float dt = static_cast<float> (frame);
        // The camera starts at rest, so only the pull of the spring counts: about 39.5 units a
        // second. The position then uses the new velocity, not the old one, and moves by about
        // 0.66.
        EXPECT_FLOAT_EQ (camera.velocity.x, dt * omega * omega * 60.0f);
        EXPECT_FLOAT_EQ (moved.getX(), dt * camera.velocity.x);
        EXPECT_EQ (camera.velocity.width, 0.0f);

        camera.focusAreas.push_back ({ "a", {}, 1.0 });
        // The reset has to clear the velocity and the areas too, or the next update would carry on
        // the old movement.
        camera.reset (editor);
        EXPECT_EQ (camera.current, editor);
        EXPECT_EQ (camera.velocity.x, 0.0f);
        EXPECT_TRUE (camera.focusAreas.empty());
    }
}
