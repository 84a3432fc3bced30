/*
 * Sizes a text, finds a box for it near an anchor and divides that box into line rectangles.
 * measure comes first, since place builds the box from its line count and widths, and lineRects
 * needs the same text together with the placed box. Placement is an offset chosen by number,
 * followed by optional clamping; one placement also tries to dodge a given rectangle by comparing
 * candidate positions.
 */
#include "gui/visualization/LoudnessTextPanel.h"

#include <algorithm>
#include <cmath>

namespace
{
bool positive (const juce::Rectangle<float>& r) noexcept
{
    return r.getWidth() > 0.0f && r.getHeight() > 0.0f;
}

float roundEven (float v) noexcept
{
    // Uses the current rounding mode, by default ties to even: 2.5 gives 2 and 3.5 gives 4, unlike
    // the std::round calls used for the final box.
    return std::nearbyint (v);
}
} // namespace

LoudnessTextPanel::Text LoudnessTextPanel::Text::measure (const juce::Font& font, const juce::String& text, bool multiLine)
{
    Text t;
    t.fontHeight = font.getHeight();

    if (multiLine)
    {
        t.lines.addLines (text);

        // Trailing blank lines would only make the box taller; the first line stays even if it is
        // blank.
        while (t.lines.size() > 1 && t.lines[t.lines.size() - 1].isEmpty())
            t.lines.remove (t.lines.size() - 1);
    }

    // Guarantees at least one line, which the height formula in place and the loop in lineRects
    // count on.
    if (t.lines.isEmpty())
        t.lines.add (text);

    for (const auto& line : t.lines)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, line, 0.0f, 0.0f);
        t.maxLineWidth = std::max (t.maxLineWidth, glyphs.getBoundingBox (0, -1, true).getWidth());
    }

    return t;
}

juce::Rectangle<float> LoudnessTextPanel::clampInto (juce::Rectangle<float> box, const juce::Rectangle<float>& b) noexcept
{
    const auto w = box.getWidth(), h = box.getHeight();
    auto x = box.getX(), y = box.getY();
    // A box too large for the bounds starts at their edge and is cut to their size. Within 0 ...
    // 100, a box of 30 at 90 moves to 70, and one of 120 ends up at 0 with a width of 100.
    x = x < b.getX() ? b.getX() : std::min (x, b.getX() + std::max (b.getWidth() - w, 0.0f));
    y = y < b.getY() ? b.getY() : std::min (y, b.getY() + std::max (b.getHeight() - h, 0.0f));
    return { x, y, std::min (b.getWidth(), w), std::min (b.getHeight(), h) };
}

LoudnessTextPanel::Candidate LoudnessTextPanel::evaluatePanelCandidate (float x, float y, float boxW, float boxH,
                                                                        const juce::Rectangle<float>& bounds, bool clamp,
                                                                        const juce::Rectangle<float>& e,
                                                                        juce::Point<float> unmovedCentre) noexcept
{
    Candidate c;
    c.rect = { x, y, boxW, boxH };

    if (clamp)
        c.rect = clampInto (c.rect, bounds);

    const auto& r = c.rect;
    // The comparisons are strict, so boxes that only touch do not overlap.
    c.overlaps = positive (e) && positive (r) && e.getRight() > r.getX() && e.getBottom() > r.getY()
                 && r.getRight() > e.getX() && r.getBottom() > e.getY();

    const auto ox = std::min (e.getRight(), r.getRight()) - std::max (e.getX(), r.getX());
    const auto oy = std::min (e.getBottom(), r.getBottom()) - std::max (e.getY(), r.getY());
    // Each extent is tested by itself, because two negative ones would multiply to a positive
    // area.
    c.overlapArea = ox < 0.0f || oy < 0.0f ? 0.0f : ox * oy;

    const auto d = r.getCentre() - unmovedCentre;
    // The squared distance is enough, as candidates are only compared with one another.
    c.distance = d.x * d.x + d.y * d.y;
    return c;
}

LoudnessTextPanel::Box LoudnessTextPanel::place (const Text& text, const Request& q)
{
    const auto n = static_cast<float> (text.lineCount());
    const auto fontH = text.fontHeight;
    const auto gap = text.lineCount() > 1 ? 2.0f : 0.0f;

    const auto w0 = text.maxLineWidth + 6.0f;
    // Two lines of height 12 and width 100 give 2 + 24 + 6 = 32 here and a width of 106; the
    // padded box is 110 by 35.
    const auto h0 = (n - 1.0f) * gap + n * fontH + 6.0f;
    const auto bw = w0 + 4.0f;
    const auto bh = h0 + 3.0f;

    Box box;
    // This size only steers the offsets below; the box itself is bw by bh either way.
    box.placementWidth = q.padded ? bw : w0;
    box.placementHeight = q.padded ? bh : h0;
    const auto W = box.placementWidth;
    const auto H = box.placementHeight;

    // An anchor that is NaN or infinite gets the placement size but no rectangle, and drawn is not
    // set.
    if (! std::isfinite (q.x) || ! std::isfinite (q.y))
        return box;

    const auto& b = q.bounds;
    float dx = 0.0f, dy = 0.0f;

    // The offsets apply to the anchor before bh is subtracted, so dy = 0 ends the box at q.y, and
    // a padded dy = H starts it there. The half-width terms in 1, 5 and 8 centre a padded box when
    // q.x is the right edge of the bounds.
    switch (q.placement)
    {
        case 0: dx = 0.0f; dy = H; break;
        case 1: dx = -(W / 2.0f + b.getWidth() / 2.0f); dy = H; break;
        case 2: dx = -W / 2.0f; dy = H; break;
        case 3: dx = -W; dy = -H; break;
        case 4: dx = 0.0f; dy = -H / 2.0f; break;
        case 5: dx = -(W / 2.0f + b.getWidth() / 2.0f); dy = b.getHeight() / 2.0f - H / 2.0f; break;
        case 6: dx = -W; dy = fontH / 2.0f + 6.0f; break;
        case 7: break;
        case 8: dx = -(W / 2.0f + b.getWidth() / 2.0f); dy = 2.5f * H; break;
        case 9: dx = -W; dy = 0.0f; break;
        case 10: dx = -W / 2.0f; dy = -10.0f; break;
        default: break;
    }

    const auto left = roundEven (q.x + dx);
    const auto top = roundEven (q.y + dy) - bh;
    juce::Rectangle<float> rect { left, top, bw, bh };

    if (q.clamp)
        rect = clampInto (rect, b);

    if (q.placement == 10)
    {
        auto e = q.avoid.expanded (avoidMargin);
        e = { e.getX(), e.getY(), std::max (0.0f, e.getWidth()), std::max (0.0f, e.getHeight()) };
        // Parts of the avoided area outside the bounds are dropped, so they can neither trigger a
        // move nor shift the candidates.
        e = e.getIntersection (b);

        const auto meets = positive (e) && positive (rect) && e.intersects (rect);

        if (meets)
        {
            const auto centre = rect.getCentre();
            // The unmoved position comes first, then one candidate past each side of the avoided
            // area, each shifted along one axis only.
            const float corners[5][2] = { { left, top },
                                          { e.getRight() + avoidMargin, top },
                                          { e.getX() - avoidMargin - bw, top },
                                          { left, e.getBottom() + avoidMargin },
                                          { left, e.getY() - avoidMargin - bh } };

            auto best = evaluatePanelCandidate (corners[0][0], corners[0][1], bw, bh, b, q.clamp, e, centre);

            for (int i = 1; i < 5; ++i)
            {
                const auto c = evaluatePanelCandidate (corners[i][0], corners[i][1], bw, bh, b, q.clamp, e, centre);
                // A free candidate beats an overlapping one. Free ones compare by distance,
                // overlapping ones by area and then distance; on a full tie the earlier candidate
                // stays.
                const auto better = c.overlaps != best.overlaps
                                        ? ! c.overlaps
                                        : (c.overlaps ? (c.overlapArea < best.overlapArea
                                                         || (c.overlapArea == best.overlapArea && c.distance < best.distance))
                                                      : c.distance < best.distance);
                if (better)
                    best = c;
            }

            rect = best.rect;
        }
    }

    box.drawn = true;
    box.rect = { std::round (rect.getX()), std::round (rect.getY()), std::round (rect.getWidth()), std::round (rect.getHeight()) };
    return box;
}

std::vector<juce::Rectangle<float>> LoudnessTextPanel::lineRects (const Text& text, const Box& box)
{
    std::vector<juce::Rectangle<float>> rects;

    if (! box.drawn)
        return rects;

    const auto r = box.rect;
    const auto n = text.lineCount();

    if (n == 1)
    {
        rects.push_back ({ r.getX() + 5.0f, r.getY() + 5.0f, r.getWidth(), r.getHeight() });
        return rects;
    }

    // The 2 matches the line gap that place adds to the height; change them together.
    const auto step = text.fontHeight + 2.0f;
    auto y = r.getY() + 5.0f;

    // y accumulates unrounded so that rounding errors do not add up: with a step of 14.4 the lines
    // start 5, 19 and 34 below the box's y.
    for (int i = 0; i < n; ++i, y += step)
        rects.push_back ({ r.getX() + 5.0f, std::round (y), r.getWidth(), std::round (step) });

    return rects;
}
