/*
 * Maps icon tags to glyph text through a hash map that the first getIconGlyph call fills from
 * iconGlyphTable. Text that is not a known tag comes back as it was, so callers need not test it
 * first. Both containers are function-local statics, and neither is changed after it is built.
 */
#include "gui/PluginIconGlyphs.h"

#include "gui/PluginLookAndFeel.h"

#include <string>
#include <unordered_map>

const std::vector<std::pair<const char*, juce::juce_wchar>>& iconGlyphTable()
{
    // Code points may repeat, tags should not: "<next>" and "<optimize>" both give 0xe5c8, so a
    // glyph can't be traced back to one tag.
    static const std::vector<std::pair<const char*, juce::juce_wchar>> table {
        { "<edit>", 0xe3c9 },        { "<settings>", 0xe8b8 },    { "<reset>", 0xf053 },
        { "<open>", 0xeaf3 },        { "<close>", 0xe5cd },       { "<play>", 0xe037 },
        { "<pause>", 0xe034 },       { "<stop>", 0xe047 },        { "<back>", 0xe5c4 },
        { "<next>", 0xe5c8 },        { "<optimize>", 0xe5c8 },    { "<export>", 0xe2c4 },
        { "<link>", 0xe157 },        { "<link_off>", 0xe16f },    { "<sync>", 0xe627 },
        { "<sync_disabled>", 0xe628 }, { "<check_box>", 0xe834 }, { "<check_box_outline_blank>", 0xe835 },
        { "<timer>", 0xe425 },       { "<last_page>", 0xe5dd },   { "<restart>", 0xf053 },
        { "<flash_on>", 0xe3e7 },    { "<flash_off>", 0xe3e6 },   { "<layers>", 0xe53b },
        { "<layers_clear>", 0xe53c }, { "<tune>", 0xe429 },       { "<graphic_eq>", 0xe1b8 },
        { "<fullscreen>", 0xe5d0 },  { "<fullscreen_exit>", 0xe5d1 }, { "<expand_less>", 0xe5cf },
        { "<expand_more>", 0xe5ce }, { "<lock>", 0xe897 },        { "<lock_open>", 0xe898 },
        { "<visibility>", 0xe8f4 },  { "<search>", 0xe8b6 },
    };
    return table;
}

juce::String getIconGlyph (const juce::String& text)
{
    // A function-local static: the runtime builds it once, even with several threads asking.
    static const std::unordered_map<std::string, juce::juce_wchar> glyphs = []
    {
        std::unordered_map<std::string, juce::juce_wchar> map;
        // emplace keeps the first entry of a repeated tag and drops later ones silently.
        for (const auto& [tag, codePoint] : iconGlyphTable())
            map.emplace (tag, codePoint);
        return map;
    }();

    // Ordinary button text leaves here, before the cost of a std::string conversion and a hash.
    if (! text.startsWithChar ('<'))
        return text;

    if (const auto found = glyphs.find (text.toStdString()); found != glyphs.end())
        return juce::String::charToString (found->second);

    // Text that starts with '<' but matches no tag is shown literally.
    return text;
}

juce::Font createMonoTypeface (float height)
{
    // The look-and-feel's text font is this same maker; it builds a new typeface per call.
    return PluginLookAndFeel::createTextFont (height);
}
