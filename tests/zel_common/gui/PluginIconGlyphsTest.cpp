#include "gui/PluginIconGlyphs.h"
#include "gui/PluginLookAndFeel.h"

#include <gtest/gtest.h>

TEST (PluginIconGlyphs, TagsBecomeOneGlyphAndOtherTextsPassThrough)
{
    struct Case
    {
        const char* text;
        juce::juce_wchar glyph; // 0: unchanged
    };

    const Case cases[] = {
        { "<edit>", 0xe3c9 },        { "<optimize>", 0xe5c8 }, { "<next>", 0xe5c8 },
        { "<reset>", 0xf053 },       { "<restart>", 0xf053 },  { "<expand_less>", 0xe5cf },
        { "<expand_more>", 0xe5ce }, { "<EDIT>", 0 },          { "edit", 0 },
        { "<edit", 0 },              { "", 0 },                { "Open file", 0 },
    };

    for (const auto& c : cases)
    {
        const auto shown = getIconGlyph (c.text);
        if (c.glyph == 0)
            EXPECT_EQ (shown, juce::String (c.text)) << c.text;
        else
            EXPECT_EQ (shown, juce::String::charToString (c.glyph)) << c.text;
    }
    // The table size is pinned, so adding or removing a tag needs this number changed as well.
    EXPECT_EQ (iconGlyphTable().size(), 35u);
}

TEST (PluginIconGlyphs, EveryTagHasItsGlyphInTheBundledIconFont)
{
    const auto font = PluginLookAndFeel::createSymbolicFont (13.0f);
    // The raw pointer is borrowed from font, which has to stay in scope for the whole loop.
    auto* typeface = font.getTypefacePtr().get();
    ASSERT_NE (typeface, nullptr);

    for (const auto& [tag, codePoint] : iconGlyphTable())
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface->getGlyphPositions (juce::String::charToString (codePoint), glyphs, offsets);
        ASSERT_EQ (glyphs.size(), 1) << tag;
        // Index 0 is the font's missing-glyph box.
        EXPECT_GT (glyphs[0], 0) << tag;
        juce::Path outline;
        // A glyph can have a valid index and still be blank, which the index check alone would let
        // through.
        EXPECT_TRUE (typeface->getOutlineForGlyph (glyphs[0], outline) && ! outline.isEmpty()) << tag;
    }
}

TEST (PluginIconGlyphs, TheMonospacedFontIsTwoPixelsBelowItsNominalHeight)
{
    for (const auto [nominal, height] : { std::pair { 13.0f, 11.0f }, std::pair { 24.0f, 22.0f } })
    {
        const auto font = createMonoTypeface (nominal);
        EXPECT_FLOAT_EQ (font.getHeight(), height);
        EXPECT_EQ (font.getTypefaceName(), "JetBrains Mono");
    }
}
