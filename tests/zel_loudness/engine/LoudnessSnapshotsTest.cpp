#include "engine/LoudnessSnapshots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr int levelBins = 9002;
constexpr int gainBins = 14002;

std::vector<std::int32_t> pattern (int bins, int seed)
{
    std::vector<std::int32_t> values (static_cast<size_t> (bins));
    for (int b = 0; b < bins; ++b)
        values[static_cast<size_t> (b)] = static_cast<std::int32_t> ((b * 7919 + seed * 104729) % 100003 - 50000);
    values.front() = std::numeric_limits<std::int32_t>::min();
    values.back() = std::numeric_limits<std::int32_t>::max();
    return values;
}

// Everything a slot holds that a read may change, flattened for comparison.
std::vector<std::vector<std::int32_t>> dump (const LoudnessSnapshots& s)
{
    std::vector<std::vector<std::int32_t>> out { { s.getChannelCount() } };
    for (int k = 0; k < LoudnessSnapshots::kindCount; ++k)
    {
        out.push_back ({ k, s.getSnapshotBinCount (k) });
        for (int c = 0; c < s.getChannelCount(); ++c)
        {
            const auto* bins = s.getSnapshot (k, c);
            out.push_back ({ c, bins != nullptr, s.isCapturePending (k, c) });
            if (bins != nullptr)
                out.emplace_back (bins, bins + s.getSnapshotBinCount (k));
        }
    }
    return out;
}

juce::MemoryBlock littleEndian (const std::vector<std::int32_t>& values)
{
    juce::MemoryBlock bytes (values.size() * 4);
    auto* out = static_cast<std::uint8_t*> (bytes.getData());
    for (const auto v : values)
        for (int shift = 0; shift < 32; shift += 8)
            *out++ = static_cast<std::uint8_t> (static_cast<std::uint32_t> (v) >> shift);
    return bytes;
}

struct TempFile
{
    juce::TemporaryFile temp { ".xml" };
    const juce::File& file() const { return temp.getFile(); }
};

void expectSnapshot (const LoudnessSnapshots& s, int kind, int channel, const std::vector<std::int32_t>& expected)
{
    const auto* bins = s.getSnapshot (kind, channel);
    ASSERT_NE (bins, nullptr) << "kind " << kind << " channel " << channel;
    ASSERT_EQ (s.getSnapshotBinCount (kind), static_cast<int> (expected.size()));
    EXPECT_EQ (std::vector<std::int32_t> (bins, bins + expected.size()), expected) << "kind " << kind << " channel " << channel;
}
} // namespace

TEST (LoudnessSnapshots, KindNames)
{
    const std::pair<int, const char*> cases[] { { 0, "Source" }, { 1, "Normal" }, { 2, "Target" },
                                                { 3, "Output" }, { 4, "Source" }, { -1, "Source" } };
    for (const auto& [kind, name] : cases)
        EXPECT_STREQ (LoudnessSnapshots::kindName (kind), name) << kind;
}

TEST (LoudnessSnapshots, AttachCaptureCopyClearAndResize)
{
    LoudnessSnapshots s;
    s.resize (2);
    const auto live0 = pattern (4, 1), live1 = pattern (4, 2), other = pattern (4, 3);

    // Attaching alone copies nothing.
    s.setChannelBuckets (2, 0, 4, live0.data(), false);
    EXPECT_EQ (s.getAttached (2, 0), live0.data());
    EXPECT_EQ (s.getAttachedBinCount (2), 4);
    EXPECT_EQ (s.getSnapshot (2, 0), nullptr);

    // An armed slot copies each channel's next attached bins once.
    s.clearSlot (2, true);
    EXPECT_TRUE (s.isCapturePending (2, 0) && s.isCapturePending (2, 1));
    s.setChannelBuckets (2, 0, 4, live0.data(), false);
    expectSnapshot (s, 2, 0, live0);
    EXPECT_FALSE (s.isCapturePending (2, 0));
    EXPECT_TRUE (s.isCapturePending (2, 1));
    EXPECT_EQ (s.getSnapshot (2, 1), nullptr);

    // A copy into channel 1 leaves channel 0 alone, and the copy owns its bins.
    s.setChannelBuckets (2, 1, 4, live1.data(), true);
    expectSnapshot (s, 2, 0, live0);
    expectSnapshot (s, 2, 1, live1);
    EXPECT_NE (s.getSnapshot (2, 1), live1.data());
    EXPECT_FALSE (s.isCapturePending (2, 1));
    s.setChannelBuckets (2, 0, 4, other.data(), false);
    expectSnapshot (s, 2, 0, live0);

    // Ignored requests.
    const auto before = dump (s);
    s.setChannelBuckets (2, 0, -1, other.data(), true);
    s.setChannelBuckets (2, 0, 4, nullptr, true);
    s.setChannelBuckets (2, 2, 4, other.data(), true);
    s.setChannelBuckets (-1, 0, 4, other.data(), true);
    s.setChannelBuckets (4, 0, 4, other.data(), true);
    s.clearSlot (4, false);
    EXPECT_EQ (dump (s), before);

    // Growing keeps the channels, shrinking drops the surplus, the bin counts stay.
    s.resize (3);
    expectSnapshot (s, 2, 1, live1);
    EXPECT_EQ (s.getSnapshot (2, 2), nullptr);
    s.resize (1);
    EXPECT_EQ (s.getChannelCount(), 1);
    expectSnapshot (s, 2, 0, live0);

    s.clearSlot (2, false);
    EXPECT_EQ (s.getSnapshot (2, 0), nullptr);
    EXPECT_EQ (s.getSnapshotBinCount (2), 0);
    EXPECT_FALSE (s.isCapturePending (2, 0));

    s.resize (-4);
    EXPECT_EQ (s.getChannelCount(), 0);
}

TEST (LoudnessSnapshots, ChannelCopiesOfAnotherLengthThanTheSlotAreNotHandedOut)
{
    LoudnessSnapshots s;
    s.resize (2);
    const auto shortBins = pattern (4, 1), longBins = pattern (6, 2);
    s.setChannelBuckets (0, 0, 4, shortBins.data(), true);
    s.setChannelBuckets (0, 1, 6, longBins.data(), true);

    // Channel 0's copy is shorter than the slot's count now says; reading it would overrun.
    EXPECT_EQ (s.getSnapshot (0, 0), nullptr);
    expectSnapshot (s, 0, 1, longBins);

    const auto tree = s.writeSnapshots (2, 0, false);
    const auto source = tree.getChildWithName ("Source");
    EXPECT_FALSE (source.hasProperty ("channel_0_buckets"));
    ASSERT_NE (source["channel_1_buckets"].getBinaryData(), nullptr);
    EXPECT_EQ (source["channel_1_buckets"].getBinaryData()->getSize(), 24u);
}

TEST (LoudnessSnapshots, ExportedFileFormat)
{
    LoudnessSnapshots s;
    s.resize (2);
    const std::vector<std::int32_t> first { 1, -1, 0x01020304, std::numeric_limits<std::int32_t>::min() };
    const std::vector<std::int32_t> second { 0, 2, 3, 4 };
    s.setChannelBuckets (3, 0, 4, first.data(), true);
    s.setChannelBuckets (3, 1, 4, second.data(), true);
    s.setChannelBuckets (0, 0, 4, second.data(), true);

    TempFile out;
    ASSERT_TRUE (s.exportToFile (3, out.file()));

    const auto text = out.file().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Snapshots"));
    ASSERT_EQ (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getAttributeName (0), "channelCount");
    EXPECT_EQ (xml->getAttributeValue (0), "2");
    EXPECT_EQ (xml->getAttributeName (1), "measurementType");
    EXPECT_EQ (xml->getAttributeValue (1), "Output");

    ASSERT_EQ (xml->getNumChildElements(), 1);
    const auto* output = xml->getChildElement (0);
    EXPECT_TRUE (output->hasTagName ("Output"));
    ASSERT_EQ (output->getNumAttributes(), 3);
    EXPECT_EQ (output->getAttributeName (0), "binCount");
    EXPECT_EQ (output->getAttributeValue (0), "4");
    EXPECT_EQ (output->getAttributeName (1), "base64:channel_0_buckets");
    EXPECT_EQ (output->getAttributeName (2), "base64:channel_1_buckets");

    // The byte count, a dot, then 6 bits per character from the low bits of the first byte up.
    const auto bins = output->getAttributeValue (1);
    EXPECT_TRUE (bins.startsWith ("16."));
    EXPECT_EQ (bins.length(), 3 + 22);
    juce::MemoryBlock decoded;
    ASSERT_TRUE (decoded.fromBase64Encoding (bins));
    EXPECT_EQ (decoded, littleEndian (first));
    const std::uint8_t expectedBytes[] { 0x01, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0x80 };
    EXPECT_EQ (decoded, juce::MemoryBlock (expectedBytes, sizeof (expectedBytes)));
    EXPECT_EQ (bins, "16." + littleEndian (first).toBase64Encoding().fromFirstOccurrenceOf (".", false, false));

    // A kind without snapshots writes no file.
    TempFile none;
    none.file().deleteFile();
    EXPECT_FALSE (s.exportToFile (2, none.file()));
    EXPECT_FALSE (none.file().exists());

    // The all-kinds form has no measurementType and only the kinds that hold snapshots.
    const auto all = s.writeSnapshots (2, 0, false);
    EXPECT_FALSE (all.hasProperty ("measurementType"));
    ASSERT_EQ (all.getNumChildren(), 2);
    EXPECT_TRUE (all.getChild (0).hasType ("Source"));
    EXPECT_TRUE (all.getChild (1).hasType ("Output"));
}

TEST (LoudnessSnapshots, AllKindsRoundTripThroughXml)
{
    LoudnessSnapshots written;
    written.resize (2);
    const auto a = pattern (levelBins, 1), b = pattern (levelBins, 2), c = pattern (gainBins, 3), d = pattern (levelBins, 4);
    written.setChannelBuckets (0, 0, levelBins, a.data(), true);
    written.setChannelBuckets (0, 1, levelBins, b.data(), true);
    written.setChannelBuckets (1, 1, levelBins, d.data(), true);
    written.setChannelBuckets (3, 0, gainBins, c.data(), true);

    const auto xmlText = written.writeSnapshots (2, 0, false).toXmlString();
    const auto xml = juce::parseXML (xmlText);
    ASSERT_NE (xml, nullptr);
    ASSERT_TRUE (LoudnessSnapshots::checkXml (*xml).wasOk());

    LoudnessSnapshots restored;
    restored.resize (5);
    restored.setChannelBuckets (2, 4, levelBins, a.data(), true);
    const auto result = restored.read (juce::ValueTree::fromXml (*xml), 0, false);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_EQ (restored.getChannelCount(), 2);
    expectSnapshot (restored, 0, 0, a);
    expectSnapshot (restored, 0, 1, b);
    expectSnapshot (restored, 1, 1, d);
    expectSnapshot (restored, 3, 0, c);
    EXPECT_EQ (restored.getSnapshot (1, 0), nullptr);
    EXPECT_EQ (restored.getSnapshot (3, 1), nullptr);
    EXPECT_EQ (restored.getSnapshot (2, 0), nullptr) << "the old channel 4 went with the resize";
    EXPECT_EQ (restored.getSnapshot (2, 1), nullptr);

    // The same through a file, one kind at a time, into another kind.
    TempFile file;
    ASSERT_TRUE (written.exportToFile (3, file.file()));
    LoudnessSnapshots imported;
    imported.resize (2);
    const auto importResult = imported.importFromFile (2, file.file());
    ASSERT_TRUE (importResult.wasOk()) << importResult.getErrorMessage();
    expectSnapshot (imported, 2, 0, c);
    EXPECT_EQ (imported.getSnapshot (2, 1), nullptr);
    EXPECT_EQ (imported.getSnapshot (3, 0), nullptr);
}

TEST (LoudnessSnapshots, OneKindReadCoversTheChannelsBothHave)
{
    LoudnessSnapshots source;
    source.resize (2);
    const auto a = pattern (levelBins, 1), b = pattern (levelBins, 2), kept = pattern (levelBins, 9);
    source.setChannelBuckets (0, 0, levelBins, a.data(), true);
    source.setChannelBuckets (0, 1, levelBins, b.data(), true);
    TempFile file;
    ASSERT_TRUE (source.exportToFile (0, file.file()));

    // An engine with one channel takes channel 0 only, into whichever kind it imports.
    LoudnessSnapshots mono;
    mono.resize (1);
    ASSERT_TRUE (mono.importFromFile (2, file.file()).wasOk());
    EXPECT_EQ (mono.getChannelCount(), 1);
    expectSnapshot (mono, 2, 0, a);
    EXPECT_EQ (mono.getSnapshot (0, 0), nullptr);

    // Channels the file lacks keep their snapshot.
    LoudnessSnapshots wide;
    wide.resize (3);
    wide.setChannelBuckets (0, 2, levelBins, kept.data(), true);
    ASSERT_TRUE (wide.importFromFile (0, file.file()).wasOk());
    expectSnapshot (wide, 0, 0, a);
    expectSnapshot (wide, 0, 1, b);
    expectSnapshot (wide, 0, 2, kept);

    EXPECT_TRUE (wide.read (source.writeSnapshots (2, 0, true), 7, true).failed());
}

TEST (LoudnessSnapshots, WrongSizeChannelsAreSkippedAndAZeroChannelStateEmptiesEverything)
{
    const auto old0 = pattern (levelBins, 5), fresh1 = pattern (levelBins, 6);

    LoudnessSnapshots s;
    s.resize (2);
    s.setChannelBuckets (2, 0, levelBins, old0.data(), true);

    auto shortBytes = littleEndian (old0);
    shortBytes.setSize (shortBytes.getSize() - 4);

    juce::ValueTree tree ("Snapshots");
    tree.setProperty ("channelCount", 2, nullptr);
    juce::ValueTree target ("Target");
    target.setProperty ("binCount", levelBins, nullptr);
    target.setProperty ("channel_0_buckets", juce::var (shortBytes), nullptr);
    target.setProperty ("channel_1_buckets", juce::var (littleEndian (fresh1)), nullptr);
    tree.appendChild (target, nullptr);

    ASSERT_TRUE (s.read (tree, 0, false).wasOk());
    expectSnapshot (s, 2, 0, old0);
    expectSnapshot (s, 2, 1, fresh1);

    // A non-positive bin count skips the kind.
    target.setProperty ("binCount", 0, nullptr);
    target.setProperty ("channel_1_buckets", juce::var (littleEndian (old0)), nullptr);
    ASSERT_TRUE (s.read (tree, 0, false).wasOk());
    expectSnapshot (s, 2, 1, fresh1);

    juce::ValueTree empty ("Snapshots");
    empty.setProperty ("channelCount", 0, nullptr);
    ASSERT_TRUE (s.read (empty, 0, false).wasOk());
    EXPECT_EQ (s.getChannelCount(), 0);
}

TEST (LoudnessSnapshots, HostileFilesAreRefusedAndChangeNothing)
{
    const auto valid = littleEndian (pattern (levelBins, 1)).toBase64Encoding();
    auto withStar = valid.toStdString();
    withStar[withStar.size() / 2] = '*';

    struct Case
    {
        const char* name;
        std::string text;
    };

    auto file = [&valid] (const std::string& channels, const std::string& bins, const std::string& data)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Snapshots channelCount=\"" + channels
             + "\" measurementType=\"Source\"><Source binCount=\"" + bins + "\" base64:channel_0_buckets=\""
             + (data.empty() ? valid.toStdString() : data) + "\"/></Snapshots>";
    };

    const Case cases[] {
        { "a billion channels", file ("1000000000", "9002", "") },
        { "one channel above the maximum", file ("65", "9002", "") },
        { "negative channels", file ("-1", "9002", "") },
        { "channel count beyond 64 bits", file ("99999999999999999999999", "9002", "") },
        { "unknown bin count", file ("1", "4", "") },
        { "bin count one short", file ("1", "9001", "") },
        { "largest int bin count", file ("1", "2147483647", "") },
        { "bin count beyond 32 bits", file ("1", "99999999999", "") },
        { "base64 without a byte count", file ("1", "9002", "AAAA") },
        { "base64 with a negative byte count", file ("1", "9002", "-1.") },
        { "base64 claiming two gigabytes", file ("1", "9002", "2000000000.AAAA") },
        { "base64 with a character outside its alphabet", file ("1", "9002", withStar) },
        { "base64 shorter than its byte count", file ("1", "9002", valid.dropLastCharacters (3).toStdString()) },
        { "another root element", "<Presets channelCount=\"1\"/>" },
        { "text content", "<Snapshots channelCount=\"1\">hello</Snapshots>" },
        { "not XML", "this is not a snapshot" },
        { "empty", "" },
    };

    const auto kept = pattern (levelBins, 7);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessSnapshots s;
        s.resize (1);
        s.setChannelBuckets (0, 0, levelBins, kept.data(), true);
        s.clearSlot (2, true);
        const auto before = dump (s);

        TempFile f;
        ASSERT_TRUE (f.file().replaceWithText (c.text));
        const auto result = s.importFromFile (0, f.file());

        EXPECT_TRUE (result.failed());
        EXPECT_FALSE (result.getErrorMessage().isEmpty());
        EXPECT_EQ (dump (s), before);
    }

    // The file itself is sound: one edit back and it is read.
    TempFile good;
    ASSERT_TRUE (good.file().replaceWithText (file ("1", "9002", "")));
    LoudnessSnapshots s;
    s.resize (1);
    EXPECT_TRUE (s.importFromFile (0, good.file()).wasOk());
    expectSnapshot (s, 0, 0, pattern (levelBins, 1));

    TempFile missing;
    missing.file().deleteFile();
    EXPECT_TRUE (s.importFromFile (0, missing.file()).failed());
}

TEST (LoudnessSnapshots, HostileStateTreesAreRefusedBeforeAnythingChanges)
{
    const auto good = littleEndian (pattern (levelBins, 1));

    struct Case
    {
        const char* name;
        juce::var channels;
        juce::var targetBins;
        bool damagedTarget;
    };

    const Case cases[] {
        { "a billion channels", 1000000000, levelBins, false },
        { "channels as a huge 64-bit number", juce::var (juce::int64 { 1 } << 40), levelBins, false },
        { "channels as NaN", std::numeric_limits<double>::quiet_NaN(), levelBins, false },
        { "channels as 1e300", 1.0e300, levelBins, false },
        { "channels as text", "100000", levelBins, false },
        { "unknown bin count in a later kind", 1, 5, false },
        { "bin count above 32 bits", 1, juce::var (juce::int64 { 1 } << 33), false },
        { "base64 the conversion could not decode", 1, levelBins, true },
    };

    const auto kept = pattern (levelBins, 7);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // A sound Source kind comes first, so any change before the checks would show.
        juce::ValueTree tree ("Snapshots");
        tree.setProperty ("channelCount", c.channels, nullptr);
        juce::ValueTree source ("Source");
        source.setProperty ("binCount", levelBins, nullptr);
        source.setProperty ("channel_0_buckets", juce::var (good), nullptr);
        tree.appendChild (source, nullptr);
        juce::ValueTree target ("Target");
        target.setProperty ("binCount", c.targetBins, nullptr);
        target.setProperty ("channel_0_buckets", juce::var (good), nullptr);
        if (c.damagedTarget)
            target.setProperty ("base64:channel_1_buckets", "AAAA", nullptr);
        tree.appendChild (target, nullptr);

        LoudnessSnapshots s;
        s.resize (2);
        s.setChannelBuckets (0, 0, levelBins, kept.data(), true);
        const auto before = dump (s);

        const auto result = s.read (tree, 0, false);
        EXPECT_TRUE (result.failed());
        EXPECT_FALSE (result.getErrorMessage().isEmpty());
        EXPECT_EQ (dump (s), before);
    }

    LoudnessSnapshots s;
    EXPECT_TRUE (s.read (juce::ValueTree ("LoudnessParameterState"), 0, false).failed());
    EXPECT_TRUE (s.read (juce::ValueTree(), 0, false).failed());
}
