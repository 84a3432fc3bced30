#include "ScopedTempFolder.h"
#include "WriterTargets.h"
#include "processor/PluginAudioProcessor.h"
#include "processor/PluginParameterTraits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

namespace
{
class RecordingLogger : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override { messages.add (message); }

    juce::StringArray messages;
};

juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    for (const auto& property : object.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    return keys;
}

juce::StringArray keys (std::initializer_list<const char*> names)
{
    juce::StringArray result;
    for (const auto* name : names)
        result.add (name);
    return result;
}

class TraitsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folder.isDirectory());
        juce::Logger::setCurrentLogger (&logger);
    }

    void TearDown() override
    {
        juce::Logger::setCurrentLogger (nullptr);
        previousDirectory.setAsCurrentWorkingDirectory();
    }

    juce::var dumpAndRead (const juce::File& file)
    {
        EXPECT_TRUE (PluginAudioParameterState::dumpParameterTraits (processor, processor.getParams(),
                                                                     file.getFullPathName()));
        return juce::JSON::parse (file);
    }

    const ScopedTempFolder scratch { "zel-traits-test" };
    const juce::File folder = scratch.get();
    const juce::File previousDirectory = juce::File::getCurrentWorkingDirectory();
    RecordingLogger logger;
    PluginAudioProcessor processor;
};
} // namespace

TEST_F (TraitsTest, DocumentListsEveryParameterInOrder)
{
    const auto file = folder.getChildFile ("traits.json");
    const auto document = dumpAndRead (file);
    ASSERT_TRUE (document.isObject());

    EXPECT_EQ (keysOf (document),
               keys ({ "version", "pluginName", "pluginShortName", "generatedAtUtc", "floatEnumCount",
                       "floatSupportedCount", "floatParams", "intEnumCount", "intSupportedCount", "intParams",
                       "boolEnumCount", "boolSupportedCount", "boolParams" }));
    EXPECT_EQ (static_cast<int> (document["version"]), 1);
    EXPECT_EQ (document["pluginName"].toString(), "ZEL Vantorin");
    EXPECT_EQ (document["pluginShortName"].toString(), "ZELVantorin");

    const std::regex isoTime (R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(Z|[+-]\d{2}:\d{2}))");
    EXPECT_TRUE (std::regex_match (document["generatedAtUtc"].toString().toStdString(), isoTime))
        << document["generatedAtUtc"].toString();

    struct Kind
    {
        const char* name;
        int count, supported;
    };

    for (const auto& kind : { Kind { "float", 207, 92 }, Kind { "int", 75, 31 }, Kind { "bool", 87, 31 } })
    {
        const juce::String name (kind.name);
        const auto* entries = document[juce::Identifier (name + "Params")].getArray();
        ASSERT_NE (entries, nullptr);
        ASSERT_EQ (entries->size(), kind.count);
        EXPECT_EQ (static_cast<int> (document[juce::Identifier (name + "EnumCount")]), kind.count);

        int supported = 0;
        for (int i = 0; i < entries->size(); ++i)
        {
            EXPECT_EQ (static_cast<int> ((*entries)[i]["index"]), i);
            supported += static_cast<bool> ((*entries)[i]["supported"]) ? 1 : 0;
        }

        EXPECT_EQ (supported, kind.supported) << kind.name;
        EXPECT_EQ (static_cast<int> (document[juce::Identifier (name + "SupportedCount")]), supported);
    }

    // One line followed by CR LF, no byte-order mark.
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWithChar ('{'));
    EXPECT_TRUE (text.endsWith ("}\r\n"));
    EXPECT_EQ (text.indexOfChar ('\n'), text.length() - 1);

    EXPECT_EQ (logger.messages, juce::StringArray ("Wrote parameter traits to file: " + file.getFullPathName()));
}

TEST_F (TraitsTest, EntriesDescribeTheHostParameters)
{
    const auto document = dumpAndRead (folder.getChildFile ("traits.json"));
    const auto& floats = *document["floatParams"].getArray();
    const auto& ints = *document["intParams"].getArray();
    const auto& bools = *document["boolParams"].getArray();

    const auto attack = floats[PLUGIN_PARAM_FLOAT_ATTACK_MS];
    EXPECT_EQ (keysOf (attack),
               keys ({ "index", "supported", "latency", "latencyDeferred", "cachedValue", "id", "name", "label",
                       "description", "defaultValue", "currentValue", "parameterMin", "parameterMax",
                       "parameterInterval", "parameterSkew", "parameterSymmetricSkew", "parameterAutomatable",
                       "parameterMeta", "parameterCategory", "parameterCategoryName", "parameterMeterCategory" }));
    EXPECT_EQ (attack["id"].toString(), "attackMs");
    EXPECT_EQ (attack["label"].toString(), floatParameterLabel (PLUGIN_PARAM_FLOAT_ATTACK_MS));
    EXPECT_NEAR (static_cast<double> (attack["parameterSkew"]), 0.3440, 1.0e-4);
    EXPECT_FALSE (static_cast<bool> (attack["parameterSymmetricSkew"]));
    EXPECT_DOUBLE_EQ (static_cast<double> (attack["parameterMax"]), 3000.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (attack["parameterInterval"]), static_cast<double> (0.01f));
    EXPECT_DOUBLE_EQ (static_cast<double> (attack["defaultValue"]), 50.0);
    EXPECT_EQ (attack["parameterCategoryName"].toString(), "genericParameter");

    const auto inputGain = floats[PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2];
    EXPECT_DOUBLE_EQ (static_cast<double> (inputGain["parameterSkew"]), 0.5);
    EXPECT_TRUE (static_cast<bool> (inputGain["parameterSymmetricSkew"]));
    EXPECT_EQ (static_cast<int> (inputGain["parameterCategory"]), 65536);
    EXPECT_EQ (inputGain["parameterCategoryName"].toString(), "inputGain");

    const auto gainReduction = floats[PLUGIN_PARAM_FLOAT_GAIN_REDUCTION];
    EXPECT_EQ (static_cast<int> (gainReduction["parameterCategory"]), 131074);
    EXPECT_EQ (gainReduction["parameterCategoryName"].toString(), "compressorLimiterGainReductionMeter");
    EXPECT_TRUE (static_cast<bool> (gainReduction["parameterMeterCategory"]));
    EXPECT_FALSE (static_cast<bool> (gainReduction["parameterAutomatable"]));

    const auto blockSize = floats[PLUGIN_PARAM_FLOAT_BLOCK_SIZE];
    EXPECT_TRUE (static_cast<bool> (blockSize["latency"]));
    EXPECT_TRUE (static_cast<bool> (blockSize["latencyDeferred"]));
    EXPECT_FALSE (static_cast<bool> (floats[PLUGIN_PARAM_FLOAT_DITHER_STRENGTH]["latency"]));
    EXPECT_TRUE (static_cast<bool> (floats[PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET]["parameterMeta"]));

    const auto phaseMode = ints[PLUGIN_PARAM_INT_PHASE_MODE];
    EXPECT_TRUE (static_cast<bool> (phaseMode["latency"]));
    EXPECT_FALSE (static_cast<bool> (phaseMode["latencyDeferred"]));

    const auto units = ints[PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS];
    EXPECT_EQ (keysOf (units), keys ({ "index", "supported", "latency", "latencyDeferred", "cachedValue", "id", "name",
                                       "description", "defaultValue", "currentValue", "parameterMin", "parameterMax",
                                       "parameterAutomatable", "parameterMeta" }));
    EXPECT_EQ (static_cast<int> (units["defaultValue"]), 1);
    EXPECT_EQ (static_cast<int> (units["parameterMin"]), 0);
    EXPECT_EQ (static_cast<int> (units["parameterMax"]), 2);
    EXPECT_TRUE (static_cast<bool> (units["latencyDeferred"]));

    const auto delayCompensation = bools[PLUGIN_PARAM_BOOL_DELAY_COMPENSATION];
    EXPECT_EQ (keysOf (delayCompensation),
               keys ({ "index", "supported", "latency", "latencyDeferred", "cachedValue", "id", "name", "label",
                       "description", "defaultValue", "currentValue", "parameterAutomatable", "parameterMeta" }));
    EXPECT_TRUE (static_cast<bool> (delayCompensation["latency"]));
    EXPECT_TRUE (static_cast<bool> (delayCompensation["defaultValue"]));
    EXPECT_FALSE (static_cast<bool> (delayCompensation["parameterAutomatable"]));
}

TEST_F (TraitsTest, UnsupportedEntriesAndNonFiniteValues)
{
    auto& store = processor.getParams();
    store.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, true, std::numeric_limits<float>::quiet_NaN());
    store.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, true, -std::numeric_limits<float>::infinity());
    store.setFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, true, std::numeric_limits<float>::infinity());
    store.setFloat (PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, true, -23.5f);

    const auto document = dumpAndRead (folder.getChildFile ("traits.json"));
    const auto& floats = *document["floatParams"].getArray();

    const auto unsupported = floats[PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS];
    EXPECT_EQ (keysOf (unsupported), keys ({ "index", "supported", "latency", "latencyDeferred", "cachedValue" }));
    EXPECT_FALSE (static_cast<bool> (unsupported["supported"]));
    EXPECT_EQ (unsupported["cachedValue"].toString(), "nan");
    EXPECT_EQ (floats[PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS]["cachedValue"].toString(), "-inf");
    EXPECT_EQ (floats[PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS]["cachedValue"].toString(), "inf");
    EXPECT_TRUE (floats[PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS]["cachedValue"].isDouble());
    EXPECT_DOUBLE_EQ (static_cast<double> (floats[PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS]["cachedValue"]), -23.5);

    const auto timingMode = (*document["intParams"].getArray())[PLUGIN_PARAM_INT_TIMING_MODE_V3];
    EXPECT_EQ (keysOf (timingMode).size(), 5);
}

TEST_F (TraitsTest, PathsAreResolvedAndFoldersCreated)
{
    ASSERT_TRUE (folder.setAsCurrentWorkingDirectory());

    EXPECT_TRUE (writeParameterTraits (processor, {}));
    EXPECT_TRUE (folder.getChildFile ("ZELVantorin-param-traits.json").existsAsFile());

    EXPECT_TRUE (writeParameterTraits (processor, "out/traits.json"));
    EXPECT_TRUE (folder.getChildFile ("out/traits.json").existsAsFile());

    const auto nested = folder.getChildFile ("a/b/c/traits.json");
    EXPECT_TRUE (writeParameterTraits (processor, nested.getFullPathName()));
    EXPECT_TRUE (nested.existsAsFile());

    // The test programs run with a temporary home folder.
    const auto home = juce::File ("~");
    EXPECT_TRUE (writeParameterTraits (processor, "~/zel-traits/traits.json"));
    EXPECT_TRUE (home.getChildFile ("zel-traits/traits.json").existsAsFile());
    home.getChildFile ("zel-traits").deleteRecursively();
}

TEST_F (TraitsTest, FailuresAreReportedAndWriteNothing)
{
    const auto plainFile = folder.getChildFile ("plain.txt");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));

    const auto blocked = plainFile.getChildFile ("sub/traits.json");
    EXPECT_FALSE (writeParameterTraits (processor, blocked.getFullPathName()));
    EXPECT_FALSE (blocked.exists());
    ASSERT_EQ (logger.messages.size(), 2);
    EXPECT_EQ (logger.messages[0],
               "Failed to create parameter trait output directory: " + blocked.getParentDirectory().getFullPathName());
    EXPECT_TRUE (logger.messages[1].isNotEmpty());

    // A folder with contents where the file should be cannot be replaced by the document.
    logger.messages.clear();
    const auto folderInTheWay = folder.getChildFile ("taken");
    ASSERT_TRUE (folderInTheWay.createDirectory().wasOk());
    ASSERT_TRUE (folderInTheWay.getChildFile ("keep.txt").replaceWithText ("x"));
    EXPECT_FALSE (writeParameterTraits (processor, folderInTheWay.getFullPathName()));
    EXPECT_EQ (logger.messages,
               juce::StringArray ("Failed to write parameter traits to file: " + folderInTheWay.getFullPathName()));
    EXPECT_TRUE (folderInTheWay.getChildFile ("keep.txt").existsAsFile());
}

TEST_F (TraitsTest, ReplacesOnlyRegularFiles)
{
    const WriterTargets targets (folder);

    for (const auto& target : targets.all())
    {
        bool written = false;
        {
            const WriterTargets::FullDisk full (targets, target);
            written = writeParameterTraits (processor, target.path.getFullPathName());
        }

        EXPECT_EQ (written, target.writable) << target.kind;
        if (written)
        {
            EXPECT_TRUE (juce::JSON::parse (target.path.loadFileAsString()).hasProperty ("floatParams")) << target.kind;
        }
        EXPECT_TRUE (targets.check (target, written ? target.path.loadFileAsString() : juce::String()));
    }
}
