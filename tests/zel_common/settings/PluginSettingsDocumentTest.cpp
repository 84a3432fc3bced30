// The settings document's values read as the framework's reader reads them, entities decoded in
// one pass however many a value holds, those left to the framework bounded, and a damaged file kept as a copy before it is written over.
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

TEST (PluginSettingsDocument, EntitiesTheFrameworkWouldDecodeTooSlowlyAreRefusedAtOnce)
{
    const ScopedTempFolder scratch ("zel-settings-framework-entities");
    const auto file = scratch.file ("entities.settings");
    const auto quotes = juce::String::repeatedString ("&quot;", 2'000'000);

    const auto declared = [] (const juce::String& references)
    {
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES [ <!ENTITY e \"" + juce::String::repeatedString ("x", 10000)
               + "\"> ]>\n<PROPERTIES><VALUE name=\"k\" " + references + "</VALUE></PROPERTIES>";
    };
    const char* const tooMany = "holds too many entities to read";

    // 12 MB of entities in each place the framework's reader decodes them itself (minutes each),
    // and thousands of references to an entity the file declares (in an attribute 24 kB of them
    // took minutes; in a value's text 60 kB make 200 MB). A value's XML with a few thousand
    // entities is still read.
    const struct
    {
        juce::String document;
        const char* problem; // null: read
    } cases[] = {
        { "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP name=\"" + quotes + "\"/></VALUE></PROPERTIES>", tooMany },
        { "<PROPERTIES><VALUE name=\"presets\" val=\"" + quotes + "&nbsp;\"/></PROPERTIES>", tooMany },
        { "<PROPERTIES><VALUE name=\"presets\" val=\"x\" val=\"" + quotes + "\"/></PROPERTIES>", tooMany },
        { "<PROPERTIES other=\"" + quotes + "\"><VALUE name=\"presets\" val=\"x\"/></PROPERTIES>", tooMany },
        { declared ("val=\"" + juce::String::repeatedString ("&e;", 8000) + "\">"), "declares a document type" },
        { declared (">" + juce::String::repeatedString ("&e;", 20000)), "declares a document type" },
        { "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP name=\"" + quotes.substring (0, 6 * 4000)
              + "\"/></VALUE></PROPERTIES>",
          nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.document.substring (0, 60));
        ASSERT_TRUE (file.replaceWithText (c.document));

        std::map<juce::String, juce::String> values;
        const auto started = std::chrono::steady_clock::now();
        const auto outcome = PluginSettingsDocument::read (file, values);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

        EXPECT_LT (seconds, 30.0);
        if (c.problem != nullptr)
        {
            EXPECT_EQ (outcome.status, PluginSettingsDocument::Status::notSettings);
            EXPECT_EQ (outcome.problem, c.problem);
            EXPECT_TRUE (values.empty());
        }
        else
        {
            EXPECT_EQ (outcome.status, PluginSettingsDocument::Status::ok);
            EXPECT_EQ (values, frameworkValues (file));
        }
    }
}

TEST (PluginSettingsDocument, AValueOfXmlTooDeepOrSlowToParseIsWrittenAsTextAndReadBack)
{
    const ScopedTempFolder scratch ("zel-settings-deep-value");
    const auto file = scratch.file ("deep.settings");

    juce::StringPairArray values;
    const auto deep = juce::String::repeatedString ("<a>", 100000);
    values.set ("unknownKey", deep);
    // A value read from a file whose XML declares a document type: the framework would expand
    // its entity anew at each of 8,000 references, minutes at the next save.
    const auto declared = "<!DOCTYPE a [ <!ENTITY e \"" + juce::String::repeatedString ("x", 10000) + "\"> ]><a b=\""
                          + juce::String::repeatedString ("&e;", 8000) + "\"/>";
    values.set ("declaredKey", declared);
    values.set ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\"/>");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE (file.replaceWithText (PluginSettingsDocument::toXmlText (values)));
    EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count(), 30.0);

    const auto read = readValues (file);
    EXPECT_EQ (read.at ("unknownKey"), deep);
    EXPECT_EQ (read.at ("declaredKey"), declared);
    EXPECT_EQ (read.at ("audioSetup"), "<DEVICESETUP deviceType=\"ALSA\"/>");
}
