#include "../../zel_common/gui/TestLogLines.h"
#include "ExpectedJuceAssertions.h"
#include "LoudnessStateTestProcessor.h"

#include "engine/LoudnessGlobals.h"
#include "params/LoudnessStateSerialization.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>

namespace
{
juce::String xmlText (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, static_cast<int> (block.getSize()) - 9);
}

juce::MemoryBlock binaryOf (const juce::String& xml)
{
    juce::MemoryBlock block;
    const auto element = juce::parseXML (xml);
    juce::AudioProcessor::copyXmlToBinary (*element, block);
    return block;
}

float changed (const PluginParams& store, int index)
{
    const float current = store.getFloat (index);
    const float up = store.clampFloat (index, current + 1.0f);
    return up != current ? up : store.clampFloat (index, current - 1.0f);
}

class LoudnessStateTreeFixture : public testing::Test
{
protected:
    void TearDown() override
    {
        LoudnessGlobals::setLoadPresetVisuals (true);
        LoudnessGlobals::setLoadPresetRanges (false);
    }

    LoudnessStateTestProcessor processor;
};
} // namespace

TEST_F (LoudnessStateTreeFixture, WritesTheBinaryHeaderAndTheChildrenLast)
{
    for (const bool withSnapshot : { false, true })
    {
        if (withSnapshot)
            processor.fillSnapshot (2);

        const auto block = processor.save();
        const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
        ASSERT_GT (block.getSize(), 9u);
        EXPECT_EQ (0, std::memcmp (bytes, "VC2!", 4));
        const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
        EXPECT_EQ (block.getSize() - 9, length);
        EXPECT_EQ (0, bytes[block.getSize() - 1]);

        const auto xml = juce::parseXML (xmlText (block));
        ASSERT_NE (nullptr, xml);
        EXPECT_TRUE (xml->hasTagName (PluginAudioProcessor::pluginShortName));
        EXPECT_EQ (withSnapshot, xml->getChildByName ("Snapshots") != nullptr);
        ASSERT_GT (xml->getNumChildElements(), 0);
        EXPECT_TRUE (xml->getChildElement (xml->getNumChildElements() - 1)->hasTagName ("ABSlotsStringIDs"));
        EXPECT_EQ (withSnapshot ? 2 : 1, xml->getNumChildElements());

        // Outputs are never saved; the first attribute is the first stored float.
        EXPECT_FALSE (xml->hasAttribute (floatParameterId (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION)));
        EXPECT_FALSE (xml->hasAttribute (floatParameterId (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE)));
        EXPECT_TRUE (xml->hasAttribute ("editorWidth"));
        EXPECT_TRUE (xml->hasAttribute ("presetMatchHint"));
        EXPECT_TRUE (xml->hasAttribute (floatParameterId (PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS)));
    }
}

TEST_F (LoudnessStateTreeFixture, RoundTripsIntoAFreshEngine)
{
    const int floats[] = { PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS,
                           PLUGIN_PARAM_FLOAT_LIMITER_CEILING };
    for (const int index : floats)
        processor.engine.setFloat (index, false, changed (processor.engine, index));
    processor.engine.setIntChecked (PLUGIN_PARAM_INT_BALLISTICS_TYPE, 1, false);
    processor.engine.setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_COMPANION, ! processor.engine.getBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION), false);
    processor.width = 1300;
    processor.fillSnapshot (0);

    const auto block = processor.save();
    LoudnessStateTestProcessor fresh;
    ASSERT_TRUE (fresh.load (block));

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (LoudnessStateSerialization::storesFloat (i))
            EXPECT_FLOAT_EQ (processor.engine.getFloat (i), fresh.engine.getFloat (i)) << floatParameterId (i);
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (LoudnessStateSerialization::storesInt (i))
            EXPECT_EQ (processor.engine.getInt (i), fresh.engine.getInt (i)) << intParameterId (i);
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (LoudnessStateSerialization::storesBool (i))
            EXPECT_EQ (processor.engine.getBool (i), fresh.engine.getBool (i)) << boolParameterId (i);

    EXPECT_EQ (1300, fresh.width);
    const std::lock_guard<std::mutex> lock (fresh.engine.getSnapshotMutex());
    ASSERT_NE (nullptr, fresh.engine.getSnapshots().getSnapshot (0, 1));
    EXPECT_EQ (2, fresh.engine.getSnapshots().getSnapshot (0, 1)[0]);
}

TEST_F (LoudnessStateTreeFixture, RoundsSavedValuesAsTheFrameworkConverts)
{
    const auto intId = intParameterId (PLUGIN_PARAM_INT_BALLISTICS_TYPE);
    const auto boolId = boolParameterId (PLUGIN_PARAM_BOOL_SHOW_COMPANION);
    const auto outputId = floatParameterId (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE);
    const auto absentIndex = PLUGIN_PARAM_FLOAT_DITHER_STRENGTH;
    const float absentValue = changed (processor.engine, absentIndex);
    processor.engine.setFloat (absentIndex, false, absentValue);

    struct Case
    {
        const char* intText;
        const char* boolText;
        int expectedInt;
        bool expectedBool;
    };
    const Case cases[] = { { "2.7", "0.5", 2, false }, { "1.2", "0.6", 1, true }, { "1e30", "abc", 3, false } };

    for (const auto& c : cases)
    {
        const auto block = binaryOf (juce::String ("<ZELVantorin ") + intId + "=\"" + c.intText + "\" " + boolId + "=\""
                                     + c.boolText + "\" " + outputId + "=\"5\"/>");
        ASSERT_TRUE (processor.load (block));
        EXPECT_EQ (processor.engine.clampInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE, c.expectedInt),
                   processor.engine.getInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE)) << c.intText;
        EXPECT_EQ (c.expectedBool, processor.engine.getBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION)) << c.boolText;
        EXPECT_EQ (0.0f, processor.engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE));
        EXPECT_EQ (absentValue, processor.engine.getFloat (absentIndex)) << "absent keys keep the current value";
    }
}

TEST_F (LoudnessStateTreeFixture, OldPresetSwitchesReachOnlyTheirOwnSettingAndLeaveTheState)
{
    struct Case
    {
        const char* attributes;
        bool visuals, ranges;
    };
    const Case cases[] = {
        { "loadPresetVisuals=\"0\"", false, false },
        { "loadPresetVisuals=\"1\"", true, false },
        { "loadPresetRanges=\"1\"", true, true },
        { "loadPresetRanges=\"0\" loadPresetVisuals=\"1\"", true, false },
    };

    for (const auto& c : cases)
    {
        LoudnessGlobals::setLoadPresetVisuals (true);
        LoudnessGlobals::setLoadPresetRanges (false);
        ASSERT_TRUE (processor.load (binaryOf (juce::String ("<ZELVantorin presetMatchHint=\"Podcast\" ") + c.attributes + "/>")));
        EXPECT_EQ (c.visuals, LoudnessGlobals::getLoadPresetVisuals()) << c.attributes;
        EXPECT_EQ (c.ranges, LoudnessGlobals::getLoadPresetRanges()) << c.attributes;
        EXPECT_EQ (juce::String ("Podcast"), processor.engine.LoudnessPresets<PRESET_TYPE_PRESET>::currentName);

        const auto xml = juce::parseXML (xmlText (processor.save()));
        EXPECT_FALSE (xml->hasAttribute ("loadPresetVisuals"));
        EXPECT_FALSE (xml->hasAttribute ("loadPresetRanges"));
    }
}

// Refused data replaces nothing of the tree, and the restore goes on from the tree as it stands:
// a setting the engine took since, unknown to the tree, goes back to the tree's.
TEST_F (LoudnessStateTreeFixture, RefusedDataChangesNothingInTheTreeAndReappliesIt)
{
    processor.engine.setFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, false, changed (processor.engine, PLUGIN_PARAM_FLOAT_DITHER_STRENGTH));
    processor.fillSnapshot (3);
    const auto good = processor.save();
    const auto before = processor.values();
    const auto treeBefore = processor.getStateTree().createCopy();

    const auto withSnapshots = [&] (const juce::String& snapshots)
    { return binaryOf ("<ZELVantorin ditherStrength=\"0\">" + snapshots + "</ZELVantorin>"); };
    const juce::MemoryBlock refused[] = {
        juce::MemoryBlock(),
        juce::MemoryBlock (good.getData(), 8),
        binaryOf ("<OtherPlugin ditherStrength=\"0\"/>"),
        withSnapshots ("<Snapshots channelCount=\"100000\"/>"),
        withSnapshots ("<Snapshots channelCount=\"1\"><Source binCount=\"9001\" base64:channel_0_buckets=\"999999999999.AAAA\"/></Snapshots>"),
        binaryOf ("<ZELVantorin ditherStrength=\"0\"><ABSlotsStringIDs base64:x=\"999999999999.AAAA\"/></ZELVantorin>"),
    };

    for (const auto& data : refused)
    {
        processor.engine.setFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, true,
                                   changed (processor.engine, PLUGIN_PARAM_FLOAT_DITHER_STRENGTH));
        ASSERT_NE (before, processor.values());
        EXPECT_FALSE (processor.load (data));
        EXPECT_EQ (before, processor.values());
        EXPECT_TRUE (processor.getStateTree().isEquivalentTo (treeBefore));
    }
}

TEST_F (LoudnessStateTreeFixture, AStateThatDeclaresADocumentTypeIsRefusedAtOnceAndLogged)
{
    // 8,000 references to a 10 kB entity in an attribute: a 34 kB state the framework's parser
    // would take minutes over (its binary form written by hand, as parsing it is the fault).
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE ZELVantorin [ <!ENTITY e \""
                      + juce::String::repeatedString ("x", 10000) + "\"> ]>\n<ZELVantorin ditherStrength=\"0\" other=\""
                      + juce::String::repeatedString ("&e;", 8000) + "\"/>";
    juce::MemoryOutputStream state;
    state.writeInt (0x21324356);
    state.writeInt (static_cast<int> (text.getNumBytesAsUTF8()) + 1);
    state << text;
    state.writeByte (0);

    processor.engine.setFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, false, changed (processor.engine, PLUGIN_PARAM_FLOAT_DITHER_STRENGTH));
    const auto before = processor.values();
    const TestLogLines log;

    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE (processor.load (state.getData(), static_cast<int> (state.getDataSize())));
    EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count(), 30.0);
    EXPECT_EQ (before, processor.values());
    EXPECT_EQ (log.naming ("Plug-in state: declares a document type"), 1);
}

TEST_F (LoudnessStateTreeFixture, SurvivesCorruptedCopiesOfARealState)
{
    // The corrupted bytes hold invalid UTF-8, which the framework's string reading reports.
    const ExpectedJuceAssertions expected;

    processor.engine.setFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, false, changed (processor.engine, PLUGIN_PARAM_FLOAT_DITHER_STRENGTH));
    processor.fillSnapshot (0);
    processor.slots.storeABSlot (1, processor.engine, processor);
    const auto good = processor.save();
    const auto* goodBytes = static_cast<const std::uint8_t*> (good.getData());

    std::mt19937 random (20240611u);
    int refusedCount = 0;

    for (int round = 0; round < 300; ++round)
    {
        ASSERT_TRUE (processor.load (good));
        const auto before = processor.values();
        std::vector<std::uint8_t> bytes (goodBytes, goodBytes + good.getSize());

        switch (round % 4)
        {
            case 0: bytes.resize (std::uniform_int_distribution<std::size_t> (0, bytes.size() - 1) (random)); break;
            case 1:
                for (int flips = 0; flips < 8; ++flips)
                    bytes[std::uniform_int_distribution<std::size_t> (0, bytes.size() - 1) (random)] ^=
                        static_cast<std::uint8_t> (1u << (random() % 8));
                break;
            case 2:
            {
                // A huge decimal count wherever a digit stands.
                auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes.data()) + 8, static_cast<int> (bytes.size()) - 9);
                const int at = text.indexOfAnyOf ("0123456789", std::uniform_int_distribution<int> (0, text.length() - 1) (random));
                if (at >= 0)
                    text = text.replaceSection (at, 1, "99999999999999");
                const auto block = binaryOf (text);
                bytes.assign (static_cast<const std::uint8_t*> (block.getData()),
                              static_cast<const std::uint8_t*> (block.getData()) + block.getSize());
                break;
            }
            default:
            {
                const std::uint32_t length = random();
                std::memcpy (bytes.data() + 4, &length, 4);
                break;
            }
        }

        if (! processor.load (bytes.data(), static_cast<int> (bytes.size())))
        {
            ++refusedCount;
            ASSERT_EQ (before, processor.values()) << "round " << round;
        }
    }

    EXPECT_GT (refusedCount, 0);
}
