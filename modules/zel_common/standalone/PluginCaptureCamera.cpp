/*
 * Keeps a framing rectangle and eases it towards what should be in view. update drives one frame
 * and its order matters: areas expire before the target is computed, the spring writes velocity,
 * and sanitiseBounds runs while current still holds the last frame's framing. The target is
 * rebuilt on every call, so motion carries over only through current and velocity.
 */
#include "standalone/PluginCaptureCamera.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::Rectangle<float> withMargin (juce::Rectangle<float> r, float margin)
{
    // A negative margin shrinks the rectangle; the size stops at 0 instead of turning negative.
    return { r.getX() - margin, r.getY() - margin, std::max (r.getWidth() + 2.0f * margin, 0.0f),
             std::max (r.getHeight() + 2.0f * margin, 0.0f) };
}

bool isEmpty (juce::Rectangle<float> r) noexcept
{
    // The negated comparisons also count a NaN width or height as empty.
    return ! (r.getWidth() > 0.0f) || ! (r.getHeight() > 0.0f);
}
} // namespace

juce::Rectangle<float> PluginCaptureCamera::update (double seconds, juce::Rectangle<float> bounds, float aspect)
{
    // The first frame shows the whole editor.
    if (isEmpty (current))
        current = withMargin (bounds, idleMargin);

    expireFocusAreas (seconds);
    // Only the target gets the aspect ratio. Width and height spring separately, so the framing
    // can have another ratio until it settles.
    const auto target = fitToAspectRatio (computeTargetBounds (bounds), aspect);
    current = sanitiseBounds (springStep (current, target, seconds));
    return current;
}

void PluginCaptureCamera::reset (juce::Rectangle<float> bounds)
{
    // Empty bounds make the next update start from the whole editor again.
    current = bounds;
    velocity = {};
    focusAreas.clear();
}

void PluginCaptureCamera::expireFocusAreas (double seconds)
{
    for (auto& area : focusAreas)
        area.secondsLeft -= seconds;

    focusAreas.erase (std::remove_if (focusAreas.begin(), focusAreas.end(),
                                      [] (const PluginCaptureFocusArea& area) { return area.secondsLeft <= 0.0; }),
                      focusAreas.end());
}

juce::Rectangle<float> PluginCaptureCamera::computeTargetBounds (juce::Rectangle<float> bounds) const
{
    if (focusAreas.empty())
        return withMargin (bounds, idleMargin);

    // The first area counts whatever its size; later empty ones are skipped.
    float left = focusAreas.front().bounds.getX();
    float top = focusAreas.front().bounds.getY();
    float right = left + focusAreas.front().bounds.getWidth();
    float bottom = top + focusAreas.front().bounds.getHeight();

    for (size_t i = 1; i < focusAreas.size(); ++i)
    {
        const auto& area = focusAreas[i].bounds;
        if (isEmpty (area))
            continue;

        // While the union is still empty, the next real area replaces it. Otherwise an empty first
        // area at 0, 0 would stretch the union of a 100 x 50 area at 400, 300 to 500 x 350.
        if (! (right - left > 0.0f) || ! (bottom - top > 0.0f))
        {
            left = area.getX();
            top = area.getY();
            right = area.getRight();
            bottom = area.getBottom();
            continue;
        }

        left = std::min (left, area.getX());
        top = std::min (top, area.getY());
        right = std::max (right, area.getRight());
        bottom = std::max (bottom, area.getBottom());
    }

    float w = right - left + 2.0f * focusMargin;
    float h = bottom - top + 2.0f * focusMargin;
    if (! (w > 0.0f))
        w = 0.0f;
    if (! (h > 0.0f))
        h = 0.0f;
    const float cx = left - focusMargin + w / 2.0f;
    const float cy = top - focusMargin + h / 2.0f;

    float mw = bounds.getWidth();
    float mh = bounds.getHeight();
    // A 1000 x 600 editor at zoom 2 gives a minimum of 500 x 300, so a 100 x 50 area, 140 x 90
    // with margins of 20, grows to that. A zoom limit of 1 or less keeps the editor's full size as
    // the minimum.
    if (maximumZoom > 1.0f)
    {
        mw /= maximumZoom;
        mh /= maximumZoom;
    }
    mw = std::max (mw, minimumWidth);
    mh = std::max (mh, 1.0f);

    if (mw > w)
        w = mw;
    if (mh > h)
        h = mh;

    return { cx - w / 2.0f, cy - h / 2.0f, w, h };
}

juce::Rectangle<float> PluginCaptureCamera::springStep (juce::Rectangle<float> position, juce::Rectangle<float> target,
                                                        double seconds)
{
    constexpr float twoPi = 6.2831855f;
    const float omega = twoPi * springFrequency;
    const float zeta = dampingRatio;
    const auto dt = static_cast<float> (seconds);

    const auto step = [&] (float p, float t, float& v)
    {
        // The position moves with the velocity just updated, not the old one. From 0 at rest
        // towards 100 at 1 Hz, a step of 1/60 s gives a velocity of about 65.8 and a position of
        // about 1.1.
        v = v + dt * (-omega * omega * (p - t) - 2.0f * zeta * omega * v);
        return p + dt * v;
    };

    const float x = step (position.getX(), target.getX(), velocity.x);
    const float y = step (position.getY(), target.getY(), velocity.y);
    const float w = step (position.getWidth(), target.getWidth(), velocity.width);
    const float h = step (position.getHeight(), target.getHeight(), velocity.height);
    return { x, y, w, h };
}

juce::Rectangle<float> PluginCaptureCamera::sanitiseBounds (juce::Rectangle<float> candidate)
{
    if (! std::isfinite (candidate.getX()) || ! std::isfinite (candidate.getY()) || ! std::isfinite (candidate.getWidth())
        || ! std::isfinite (candidate.getHeight()))
        return current;

    if (candidate.getWidth() < 1.0f)
    {
        candidate.setWidth (1.0f);
        // A velocity left negative would keep pushing the width against the limit and delay its
        // growth.
        velocity.width = 0.0f;
    }
    if (candidate.getHeight() < 1.0f)
    {
        candidate.setHeight (1.0f);
        velocity.height = 0.0f;
    }
    return candidate;
}

juce::Rectangle<float> fitToAspectRatio (juce::Rectangle<float> r, float aspect)
{
    if (isEmpty (r) || ! (aspect > 0.0f))
        return r;

    float w = r.getWidth();
    float h = r.getHeight();
    // One side only ever grows, so r stays covered: 400 x 300 becomes 400 x 400 for aspect 1 and
    // about 533 x 300 for 16:9.
    if (aspect < w / h)
        h = w / aspect;
    else
        w = aspect * h;

    return { r.getX() + r.getWidth() / 2.0f - w / 2.0f, r.getY() + r.getHeight() / 2.0f - h / 2.0f, w, h };
}
