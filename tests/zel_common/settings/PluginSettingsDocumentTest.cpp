// The settings document's values read as the framework's reader reads them, entities decoded in
// one pass however many a value holds, and a damaged file kept as a copy before it is written over.
#include "settings/PluginSettingsDocument.h"

#include "ScopedTempFolder.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace
{
std::map<juce::String, juce::String> readValues (const juce::File& file)
{
    std::map<juce::String, juce::String> values;
    EXPECT_EQ (PluginSettingsDocument::read (file, values).status, PluginSettingsDocument::Status::ok);
    return values;
}

std::map<juce::String, juce::String> frameworkValues (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.doNotSave = true;
    juce::PropertiesFile framework (file, options);
    std::map<juce::String, juce::String> values;
    const auto& all = framework.getAllProperties();
    for (int i = 0; i < all.size(); ++i)
        values[all.getAllKeys()[i]] = all.getAllValues()[i];
    return values;
}
} // namespace

TEST (PluginSettingsDocument, ValuesReadAsTheFrameworkReadsThemEntitiesAndAll)
{
    const ScopedTempFolder scratch ("zel-settings-document");
    const auto file = scratch.file ("entities.settings");

    const char* const documents[] = {
        // As the framework writes them: quotes, angle brackets, ampersands, line breaks, text.
        R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="presets" val="[{&quot;name&quot;: &quot;a &amp; b&quot;, &quot;t&quot;: &quot;&lt;x&gt;&quot;}]"/>
  <VALUE name="lines" val="one&#13;&#10;two&#9;tab"/>
  <VALUE name="plain" val="no entities here"/>
  <VALUE name="audioSetup"><DEVICESETUP deviceType="ALSA" name="a &amp; b"/></VALUE>
</PROPERTIES>
)",
        // What a hand or another writer may leave: other cases, hexadecimal and wide characters,
        // single quotes, an entity in a name, a repeated attribute, one the framework treats alone.
        R"(<PROPERTIES>
  <VALUE name='single' val='&QUOT;q&Quot; &APOS; &#x263A; &#X1F600; &#233;'/>
  <VALUE name="a&amp;b" val="named"/>
  <VALUE name="twice" val="first &amp;" val="second &amp;"/>
  <VALUE name="odd" val="&#0; &#xD800; &#99999999; &nbsp; &#;"/>
  <OTHER name="notAValue" val="x"/>
  <!-- <VALUE name="commented" val="&amp;"/> -->
  <VALUE val="&amp;no name"/>
</PROPERTIES>)",
    };

    for (const auto* document : documents)
    {
        SCOPED_TRACE (document);
        ASSERT_TRUE (file.replaceWithText (document));
        EXPECT_EQ (readValues (file), frameworkValues (file));
    }

    EXPECT_EQ (readValues (file).at ("single"), juce::CharPointer_UTF8 ("\"q\" ' \xe2\x98\xba \xf0\x9f\x98\x80 \xc3\xa9"));
}

TEST (PluginSettingsDocument, AValueOfManyEntitiesReadsInTimeProportionalToItsSize)
{
    const ScopedTempFolder scratch ("zel-settings-entities");
    const auto file = scratch.file ("entities.settings");

    // 12 MB of quotes, as thousands of the user's own presets are stored: the framework's reader
    // grows the value by one exact reallocation per entity and took minutes; one pass takes well
    // under a second, so the bound holds on any machine.
    juce::MemoryOutputStream text;
    text << "<PROPERTIES><VALUE name=\"presets\" val=\"";
    for (int i = 0; i < 2'000'000; ++i)
        text << "&quot;";
    text << "\"/></PROPERTIES>";
    ASSERT_TRUE (file.replaceWithData (text.getData(), text.getDataSize()));

    const auto started = std::chrono::steady_clock::now();
    const auto values = readValues (file);
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    EXPECT_LT (seconds, 30.0);
    ASSERT_EQ (values.count ("presets"), 1u);
    EXPECT_EQ (values.at ("presets"), juce::String::repeatedString ("\"", 2'000'000));
}

TEST (PluginSettingsDocument, AValueOfXmlTooDeepToParseIsWrittenAsTextAndReadBack)
{
    const ScopedTempFolder scratch ("zel-settings-deep-value");
    const auto file = scratch.file ("deep.settings");

    juce::StringPairArray values;
    const auto deep = juce::String::repeatedString ("<a>", 100000);
    values.set ("unknownKey", deep);
    values.set ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\"/>");
    ASSERT_TRUE (file.replaceWithText (PluginSettingsDocument::toXmlText (values)));

    const auto read = readValues (file);
    EXPECT_EQ (read.at ("unknownKey"), deep);
    EXPECT_EQ (read.at ("audioSetup"), "<DEVICESETUP deviceType=\"ALSA\"/>");
}
