#pragma once

// Where the visualisation's text boxes go: axis labels, the hover text next to the pointer, the
// status and notice panels and the capture bubbles all take their box from place, by an anchor
// code (placement 0 to 10) relative to a point. Placement 10 is a bubble that keeps clear of a
// rectangle (the hovered item): when its box comes within 12 pixels of it, the best of five
// candidate positions is taken (evaluatePanelCandidate). Plain data; the 2D layer draws the box.

#include <juce_graphics/juce_graphics.h>

#include <vector>

class LoudnessTextPanel
{
public:
    static constexpr float avoidMargin = 12.0f;

    // The lines of a text and their measures in the label font.
    struct Text
    {
        juce::StringArray lines;
        float maxLineWidth = 0.0f;
        float fontHeight = 0.0f;

        // With multiLine the text's lines, trailing empty ones dropped while more than one is left.
        static Text measure (const juce::Font& font, const juce::String& text, bool multiLine);
        int lineCount() const noexcept { return juce::jmax (1, lines.size()); }
    };

    struct Box
    {
        bool drawn = false;           // false for a position that is not finite
        juce::Rectangle<float> rect;  // whole pixels
        float placementWidth = 0.0f;  // what callers stacking panels step by
        float placementHeight = 0.0f;
    };

    struct Request
    {
        juce::Rectangle<float> bounds;
        int placement = 0;
        bool padded = false;
        float x = 0.0f;
        float y = 0.0f;
        bool clamp = false;
        juce::Rectangle<float> avoid;
    };

    static Box place (const Text& text, const Request& request);

    // Where each line of a placed box is drawn (top-left justified): from (X + 5, Y + 5), each
    // next line fontH + gap lower with its position rounded, the box's width and a line's height.
    static std::vector<juce::Rectangle<float>> lineRects (const Text& text, const Box& box);

    // One candidate position of a placement-10 box of size (boxW, boxH).
    struct Candidate
    {
        juce::Rectangle<float> rect;
        bool overlaps = false;
        float overlapArea = 0.0f;
        float distance = 0.0f; // squared, between the centres of rect and of the unmoved box
    };

    static Candidate evaluatePanelCandidate (float x, float y, float boxW, float boxH, const juce::Rectangle<float>& bounds,
                                             bool clamp, const juce::Rectangle<float>& zone,
                                             juce::Point<float> unmovedCentre) noexcept;

private:
    static juce::Rectangle<float> clampInto (juce::Rectangle<float> box, const juce::Rectangle<float>& bounds) noexcept;
};
