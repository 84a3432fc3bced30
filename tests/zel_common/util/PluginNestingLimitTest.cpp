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
        { "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"<b>\">]><!-- <b><c><d> --><a><![CDATA[<b><c><d>]]></a>", false },
        { "<a><b><c><d>", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (xmlTooDeep (c.text, 3), c.tooDeep) << c.text;

    EXPECT_TRUE (xmlTooDeep (repeated ("<e>", 100000)));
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
