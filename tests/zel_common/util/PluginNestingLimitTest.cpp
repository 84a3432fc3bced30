// Documents nested deeper than the framework's recursive parsers can take are found before they
// are parsed, in one pass, whatever the brackets inside strings, comments and values say.
#include "util/PluginNestingLimit.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string repeated (const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

bool jsonTooDeep (const std::string& text, int limit = PluginNestingLimit::maxDepth)
{
    return PluginNestingLimit::jsonTooDeep (text.data(), text.size(), limit);
}

bool xmlTooDeep (const std::string& text, int limit = PluginNestingLimit::maxDepth)
{
    return PluginNestingLimit::xmlTooDeep (text.data(), text.size(), limit);
}
} // namespace

TEST (PluginNestingLimit, JsonCountsArraysAndObjectsOutsideStrings)
{
    struct Case
    {
        std::string text;
        bool tooDeep;
    };

    const Case cases[] {
        { "[\"a\", {\"b\": [1, 2]}]", false },
        { repeated ("[", 3) + repeated ("]", 3), false },
        { repeated ("[", 4), true },
        { "[{\"k\": [{", true },
        { "[\"[[[[[[\", \"\\\"[[[[[\"]", false }, // brackets in strings, an escaped quote among them
        { "[] [] [] [] []", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (jsonTooDeep (c.text, 3), c.tooDeep) << c.text;

    EXPECT_FALSE (jsonTooDeep (repeated ("[", 256) + repeated ("]", 256)));
    EXPECT_TRUE (jsonTooDeep (repeated ("[", 100000)));
}

TEST (PluginNestingLimit, XmlCountsElementsOutsideCommentsAndValues)
{
    struct Case
    {
        std::string text;
        bool tooDeep;
    };

    const Case cases[] {
        { "<a><b><c/></b></a>", false },
        { "<a><b><c><d/></c></b></a>", true },
        { "<a><b/><b/><b/><b/><b/></a>", false },
        { "<a x=\"<b><c><d>\" y='>'><b><c></c></b></a>", false },
        { "<?xml version=\"1.0\"?><!-- <b><c><d> --><a><![CDATA[<b><c><d>]]></a>", false },
        { "<a>&lt;b&gt;&lt;c&gt;&#x3c;d>&#60;e>&amp;b;</a>", false },
        { "<a><b><c><d>", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (xmlTooDeep (c.text, 3), c.tooDeep) << c.text;

    EXPECT_TRUE (xmlTooDeep (repeated ("<e>", 100000)));
}

TEST (PluginNestingLimit, XmlFollowsTheFrameworkThroughDamagedMarkup)
{
    // The framework's parser goes on after an error in a tag (the rest is text, quotes and all),
    // skips comments inside tags and the character after a broken reference, expands a document
    // type's entities and a reference whose name is markup into elements, and reads characters
    // as it decodes them. Each of these nests as deep as its piece is repeated.
    struct Case
    {
        const char* what;
        std::string before, piece, after;
    };

    const Case cases[] {
        { "a character a tag cannot hold", "<r><s {\"a=\"", "<a>", "\"/></r>" },
        { "a quote in place of the equals sign", "<r><s x\"=\"", "<a>", "\"/></r>" },
        { "a comment inside a tag", "<r><s <!-- a=\" --> >", "<a>", "\"" },
        { "a processing instruction inside a tag", "<r><s <? a=\" ?> >", "<a>", "\"" },
        { "a hexadecimal reference broken by a closing tag", "<r>", "&#x</r><r>", "" },
        { "a decimal reference read on to its semicolon", "<r>", "&#1</r>;<r>", "" },
        { "a reference whose name is markup", "<r>&", "<a>", ";</r>" },
        { "an entity of the document type", "<!DOCTYPE r [<!ENTITY e \"", "<a>", "\">]><r>&e;</r>" },
        { "an overlong angle bracket", "<r>", "\xc0\xbc" "a>", "" },
        { "a stray continuation byte", "<r>", "\xbc" "a>", "" },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (xmlTooDeep (c.before + repeated (c.piece, 100000) + c.after)) << c.what;
}

TEST (PluginNestingLimit, XmlRefusesWhatTheFrameworkReadsByTheLocaleOrWithoutEnd)
{
    struct Case
    {
        std::string text;
        bool refused;
    };

    const Case cases[] {
        { "<r><?p?>text</r>", true }, // the parser skips the instruction and goes back to it for ever
        { "<r>&#x4", true },          // the parser steps past the end of the text
        { "<!DOCTYPE r><r/>", true },
        { "<r \xc3\xa9=\"1\"/>", true },
        { "<r>\xff</r>", true },
        { "<r>\xe0</r><r>", true },
        { "<r a=\"\xc3\xa9\">\xc3\xa9 \xe2\x82\xac<?p?><s/></r>", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (xmlTooDeep (c.text), c.refused) << c.text;

    // The parser stops at a zero byte.
    EXPECT_FALSE (xmlTooDeep (std::string ("<r>\0", 4) + repeated ("<a>", 100000)));
}

TEST (PluginNestingLimit, ReadsTheTextOfTheFrameworksBinaryForm)
{
    juce::XmlElement root ("ROOT");
    auto* level = &root;
    for (int i = 0; i < 300; ++i)
        level = level->createNewChildElement ("E");

    juce::MemoryBlock deep;
    juce::AudioProcessor::copyXmlToBinary (root, deep);
    EXPECT_TRUE (PluginNestingLimit::binaryXmlTooDeep (deep.getData(), deep.getSize()));

    juce::MemoryBlock flat;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("ROOT"), flat);
    EXPECT_FALSE (PluginNestingLimit::binaryXmlTooDeep (flat.getData(), flat.getSize()));

    // Not the binary form at all: the framework refuses it without parsing.
    const std::string text = repeated ("<e>", 1000);
    EXPECT_FALSE (PluginNestingLimit::binaryXmlTooDeep (text.data(), text.size()));
}
