// The stored analysis of an engine: a payload encoded from an engine that optimised a generated
// programme is restored into another engine, and payloads taken apart and put together again
// with one field changed are refused or accepted as a newer writer's would be; a long timeline,
// compressed in pieces, reads back as one zlib stream.
#include "../ara/OptimisedTestProgramme.h"
#include "engine/Loudness.h"
#include "engine/LoudnessARAAnalysisPersistenceFeature.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr double rate = OptimisedTestProgramme::rate;
constexpr int samples = OptimisedTestProgramme::samples;
constexpr int channels = OptimisedTestProgramme::channels;

// A payload taken apart with the framework's own little-endian stream readers, so that a test can
// change one field and put it together again; the section lengths and the uncompressed size are
// recomputed unless a case sets them.
struct PayloadParts
{
    std::uint32_t magic = 0;
    std::int32_t version = 0;
    double rate = 0.0;
    std::int64_t samples = 0;
    std::int32_t channels = 0, blockSize = 0, blocks = 0;

    std::string name;
    std::int32_t referenceTypes = 0;
    std::vector<std::vector<float>> references;
    std::vector<std::int32_t> referenceCounts; // as written; normally the vector sizes
    std::string referenceExtra;

    std::uint32_t timelineMagic = 0;
    std::int32_t codec = 0, timelineTypes = 0;
    std::vector<std::int32_t> channelCounts;
    std::int64_t uncompressedBytes = 0;
    std::string compressed;
    std::int64_t compressedSize = 0; // as written; normally compressed.size()
    std::string timelineExtra;
    std::string trailing;

    static PayloadParts parse (const juce::MemoryBlock& payload)
    {
        // Reads the payload in place without copying it, so every field is copied out before the
        // function returns.
        juce::MemoryInputStream in (payload, false);
        PayloadParts p;
        p.magic = static_cast<std::uint32_t> (in.readInt());
        p.version = in.readInt();
        p.rate = in.readDouble();
        p.samples = in.readInt64();
        p.channels = in.readInt();
        p.blockSize = in.readInt();
        p.blocks = in.readInt();

        const auto referenceLength = in.readInt64();
        // Taken right after the length was read, so it marks the first byte behind the section;
        // whatever the known fields leave before it becomes the extra bytes.
        const auto referenceEnd = in.getPosition() + referenceLength;
        p.name = readText (in, in.readInt());
        p.referenceTypes = in.readInt();
        for (int t = 0; t < 12; ++t)
        {
            // Twelve vectors are read whatever type count the payload names; those of further
            // types would end up in referenceExtra as raw bytes.
            const auto count = in.readInt();
            std::vector<float> values;
            for (int i = 0; i < count; ++i)
                values.push_back (in.readFloat());
            p.references.push_back (values);
            p.referenceCounts.push_back (count);
        }
        p.referenceExtra = readText (in, static_cast<int> (referenceEnd - in.getPosition()));

        const auto timelineLength = in.readInt64();
        // Same scheme as the reference section: the length does not include its own eight bytes.
        const auto timelineEnd = in.getPosition() + timelineLength;
        p.timelineMagic = static_cast<std::uint32_t> (in.readInt());
        p.codec = in.readInt();
        p.timelineTypes = in.readInt();
        for (int t = 0; t < p.timelineTypes; ++t)
            p.channelCounts.push_back (in.readInt());
        p.uncompressedBytes = in.readInt64();
        p.compressedSize = in.readInt64();
        p.compressed = readText (in, static_cast<int> (p.compressedSize));
        // Bytes between the compressed block and the section's end are kept as they are, so that
        // build can write them back unchanged.
        p.timelineExtra = readText (in, static_cast<int> (timelineEnd - in.getPosition()));
        p.trailing = readText (in, static_cast<int> (in.getNumBytesRemaining()));
        return p;
    }

    juce::MemoryBlock build() const
    {
        juce::MemoryOutputStream reference;
        writeText (reference, name);
        reference.writeInt (referenceTypes);
        for (size_t t = 0; t < references.size(); ++t)
        {
            // The count comes from its own field and not from the vector, so a case can declare
            // more values than it writes. Both lists need the same length.
            reference.writeInt (referenceCounts[t]);
            for (auto v : references[t])
                reference.writeFloat (v);
        }
        reference.write (referenceExtra.data(), referenceExtra.size());

        juce::MemoryOutputStream timeline;
        timeline.writeInt (static_cast<int> (timelineMagic));
        timeline.writeInt (codec);
        timeline.writeInt (timelineTypes);
        // Writes the channel counts that are there, not as many as timelineTypes says; a case
        // changing one has to change the other to keep the later fields in place.
        for (auto c : channelCounts)
            timeline.writeInt (c);
        timeline.writeInt64 (uncompressedBytes);
        timeline.writeInt64 (compressedSize);
        timeline.write (compressed.data(), compressed.size());
        timeline.write (timelineExtra.data(), timelineExtra.size());

        juce::MemoryOutputStream out;
        out.writeInt (static_cast<int> (magic));
        out.writeInt (version);
        out.writeDouble (rate);
        out.writeInt64 (samples);
        out.writeInt (channels);
        out.writeInt (blockSize);
        out.writeInt (blocks);
        // Section lengths are measured from what was just written, so extra bytes added by a case
        // stay inside their section.
        out.writeInt64 (static_cast<juce::int64> (reference.getDataSize()));
        out.write (reference.getData(), reference.getDataSize());
        out.writeInt64 (static_cast<juce::int64> (timeline.getDataSize()));
        out.write (timeline.getData(), timeline.getDataSize());
        out.write (trailing.data(), trailing.size());
        return out.getMemoryBlock();
    }

    std::vector<float> values() const
    {
        juce::MemoryInputStream source (compressed.data(), compressed.size(), false);
        juce::GZIPDecompressorInputStream zlib (source);
        juce::MemoryBlock bytes;
        zlib.readIntoMemoryBlock (bytes);
        // Four bytes per float; the vector is sized first and then filled in stream order.
        std::vector<float> result (bytes.getSize() / 4);
        juce::MemoryInputStream in (bytes, false);
        for (auto& v : result)
            v = in.readFloat();
        return result;
    }

    void setValues (const std::vector<float>& values)
    {
        juce::MemoryOutputStream raw;
        for (auto v : values)
            raw.writeFloat (v);
        setUncompressed (raw.getMemoryBlock());
    }

    // Replaces the zlib stream by the compression of bytes, with its sizes.
    void setUncompressed (const juce::MemoryBlock& bytes)
    {
        juce::MemoryOutputStream packed;
        {
            // The inner scope matters: destroying the compressor flushes the end of the zlib
            // stream into packed, which is read only afterwards.
            juce::GZIPCompressorOutputStream zlib (packed, 1);
            zlib.write (bytes.getData(), bytes.getSize());
        }
        compressed.assign (static_cast<const char*> (packed.getData()), packed.getDataSize());
        compressedSize = static_cast<std::int64_t> (compressed.size());
        uncompressedBytes = static_cast<std::int64_t> (bytes.getSize());
    }

    // The values per block (two per type and channel).
    std::int64_t valuesPerBlock() const
    {
        // Channel counts of 2 and 1, for example, give 4 + 2 = 6 values in a block.
        std::int64_t n = 0;
        for (auto c : channelCounts)
            n += 2 * c;
        return n;
    }

private:
    static std::string readText (juce::InputStream& in, int size)
    {
        // A negative size gives an empty text and reads nothing; otherwise the text has its full
        // size even where the stream ends early, with zeros for the rest.
        std::string text (static_cast<size_t> (std::max (size, 0)), '\0');
        if (size > 0)
            in.read (text.data(), size);
        return text;
    }

    static void writeText (juce::OutputStream& out, const std::string& text)
    {
        // The length goes first as a 32-bit count of bytes, matching the readInt that parse hands
        // to readText.
        out.writeInt (static_cast<int> (text.size()));
        out.write (text.data(), text.size());
    }
};

// What a restore may change of an engine, for the comparison after a refusal.
struct EngineSnapshot
{
    explicit EngineSnapshot (Loudness& engine)
    {
        {
            // Timeline and reference are copied under one lock, so that they belong to the same
            // moment. The state and the parameters are read after it is released.
            const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
            timeline = engine.getTimeline().getEntries();
            levels = engine.getReference().levels;
            normalised = engine.getReference().normalised;
            name = engine.getReference().referenceName;
        }
        state = engine.getOptimizationState();
        for (int i : { PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX,
                       PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE })
            distribution.push_back (engine.getFloat (i));
    }

    bool operator== (const EngineSnapshot& other) const
    {
        // The sizes are compared first, since std::equal reads as many entries from the second
        // range as the first one has. Values are compared exactly, so a NaN in either snapshot
        // would count as a change.
        const auto sameEntries = timeline.size() == other.timeline.size()
                                 && std::equal (timeline.begin(), timeline.end(), other.timeline.begin(),
                                                [] (const LoudnessTimelineEntry& a, const LoudnessTimelineEntry& b)
                                                { return a.values == b.values; });
        return sameEntries && levels == other.levels && normalised == other.normalised && name == other.name
               && state == other.state && distribution == other.distribution;
    }

    std::vector<LoudnessTimelineEntry> timeline;
    std::array<std::vector<float>, LOUDNESS_TYPE_COUNT> levels, normalised;
    juce::String name;
    int state = 0;
    std::vector<float> distribution;
};

// The first two values of every entry, in payload order.
std::vector<float> storedValues (Loudness& engine)
{
    // Locks the engine's timeline mutex itself; a caller must not hold it already, because a
    // shared_mutex cannot be locked twice by one thread.
    const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
    const auto& timeline = engine.getTimeline();
    std::vector<float> values;
    for (int block = 0; block < timeline.getBlockCount(); ++block)
        for (auto type : measurementTypeOrder)
            for (int channel = 0; channel < timeline.getChannelCount (type); ++channel)
                for (int i = 0; i < 2; ++i)
                    values.push_back (timeline.entryAt (block, type, channel).values[static_cast<size_t> (i)]);
    return values;
}

bool sameValues (const std::vector<float>& a, const std::vector<float>& b)
{
    // Plain equality already matches infinities of the same sign; the second test lets NaN match
    // NaN, which == never does.
    return a.size() == b.size()
           && std::equal (a.begin(), a.end(), b.begin(), [] (float x, float y) { return x == y || (std::isnan (x) && std::isnan (y)); });
}

void copyDistributionParameters (Loudness& from, Loudness& to)
{
    // The percentiles go along with the distribution values because the normalised reference is
    // recomputed from them after a restore.
    for (int i : { PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE,
                   PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX,
                   PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE })
        to.setFloatCompared (i, false, nullptr, from.getFloat (i));
}

struct AnalysisNotices : LoudnessListener
{
    void analysisChanged() override { ++count; }
    int count = 0;
};

class AnalysisPersistence : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto programme = OptimisedTestProgramme::write (folder, "programme.wav", 11);
        const auto reference = OptimisedTestProgramme::write (folder, "reference.wav", 12);
        // The payload of each test comes from this engine, so it has to be optimised before
        // createState, which refuses any other state.
        ASSERT_TRUE (source.optimise (programme, reference));
        ASSERT_TRUE (source.engine().withARAAnalysisPersistenceFeature().createState (payload, rate, samples, channels));
    }

    bool restore (Loudness& engine, const juce::MemoryBlock& state, double r = rate, std::int64_t n = samples,
                  int c = channels)
    {
        // The defaults describe the audio the payload was made from; a case overrides one of them
        // to ask for other audio.
        return engine.withARAAnalysisPersistenceFeature().restoreState (state, r, n, c);
    }

    // Declared first and therefore destroyed last, so the folder with the audio files outlives the
    // engine that read them.
    ScopedTempFolder folder { "zel-analysis-state" };
    OptimisedTestProgramme source;
    juce::MemoryBlock payload;
};
} // namespace

TEST_F (AnalysisPersistence, ARestoredEngineHoldsTheAnalysisItWasEncodedFrom)
{
    auto& from = source.engine();
    {
        // Preconditions: the block count fits the audio length and every type has reference
        // levels. With an empty vector the level comparison further down would prove nothing for
        // that type. The lock ends with this scope, before the restore.
        const std::lock_guard<std::shared_mutex> lock (from.getTimelineMutex());
        ASSERT_EQ (from.getTimeline().getBlockCount(),
                   LoudnessARAAnalysisPersistenceFeature::blockCountFor (samples, from.getBlockSizeSamples()));
        for (auto type : measurementTypeOrder)
            ASSERT_FALSE (from.getReference().levels[static_cast<size_t> (type)].empty()) << "type " << type;
    }

    OptimisedTestProgramme target;
    auto& to = target.engine();
    // With equal parameters the restore meets the minimum and maximum it recomputes, so the ranges
    // of both engines can be compared.
    copyDistributionParameters (from, to);

    AnalysisNotices notices;
    to.addListener (&notices);
    const auto restored = restore (to, payload);
    // Removed before the assertion, which leaves the function on failure: notices is destroyed
    // before target, and the engine would be left with a pointer to a dead listener.
    to.removeListener (&notices);
    ASSERT_TRUE (restored);

    EXPECT_EQ (to.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    EXPECT_TRUE (sameValues (storedValues (to), storedValues (from)));

    {
        // Two engines have two mutexes, so both can be held at once; the scope ends before the
        // range getters are called.
        const std::lock_guard<std::shared_mutex> fromLock (from.getTimelineMutex());
        const std::lock_guard<std::shared_mutex> toLock (to.getTimelineMutex());
        EXPECT_EQ (to.getReference().levels, from.getReference().levels);
        EXPECT_EQ (to.getReference().referenceName, "reference.wav");
        EXPECT_EQ (to.getReference().referenceName, from.getReference().referenceName);
        // The path does not travel with the analysis; the name alone does.
        EXPECT_TRUE (to.getReference().referencePath.isEmpty());
        // Recomputed from the levels at the same percentiles.
        EXPECT_EQ (to.getReference().normalised, from.getReference().normalised);
        EXPECT_EQ (to.getReference().ready, from.getReference().ready);
    }

    // The ranges recomputed from the restored data are those of the analysis itself.
    const auto minimum = from.getRangeMin (LOUDNESS_TYPE_AUTO, -1, 0);
    const auto maximum = from.getRangeMax (LOUDNESS_TYPE_AUTO, -1, 0);
    EXPECT_NEAR (to.getRangeMin (LOUDNESS_TYPE_AUTO, -1, 0), minimum, 1.0e-4f);
    EXPECT_NEAR (to.getRangeMax (LOUDNESS_TYPE_AUTO, -1, 0), maximum, 1.0e-4f);
    EXPECT_NEAR (to.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN), minimum, 1.0e-4f);
    EXPECT_NEAR (to.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX), maximum, 1.0e-4f);
    EXPECT_GE (notices.count, 1);

    // Encoding the restored engine gives the same payload back.
    juce::MemoryBlock again;
    // Byte equality covers more than the values: section order, name, reference counts and the
    // compressed stream have to come out the same too.
    ASSERT_TRUE (to.withARAAnalysisPersistenceFeature().createState (again, rate, samples, channels));
    EXPECT_EQ (again, payload);
}

TEST_F (AnalysisPersistence, TheDistributionParametersDecideAgainstTheRecomputedMinimumAndMaximum)
{
    auto& from = source.engine();
    const auto minimum = from.getRangeMin (LOUDNESS_TYPE_AUTO, -1, 0);
    const auto maximum = from.getRangeMax (LOUDNESS_TYPE_AUTO, -1, 0);
    // Centre and width describe the same range as minimum and maximum. From -30 to -10 they are
    // -20 and 20; lowering the minimum by 3 gives -21.5 and 23, which is why that case uses centre
    // - 1.5 and width + 3.
    const auto centre = 0.5f * (minimum + maximum);
    const auto width = maximum - minimum;
    ASSERT_GT (width, 1.0f);

    struct Case
    {
        const char* name;
        float min, max, loudness, range; // the parameters the restore meets
        float expectedMin, expectedMax;
    };

    // With the centre-and-width range type the published range comes from whatever the caches
    // hold, so it shows whether the parameters were pushed into them.
    const Case cases[] = {
        { "minimum and maximum agree, loudness and range do not: the recomputed range stays", minimum, maximum,
          centre + 5.0f, width - 2.0f, minimum, maximum },
        { "within the tolerance", minimum + 0.005f, maximum - 0.005f, centre - 4.0f, width + 3.0f, minimum, maximum },
        { "the minimum differs: the parameters win", minimum - 3.0f, maximum, centre - 1.5f, width + 3.0f,
          minimum - 3.0f, maximum },
        { "the maximum differs: the parameters win", minimum, maximum + 2.0f, centre + 1.0f, width + 2.0f, minimum,
          maximum + 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OptimisedTestProgramme target;
        auto& to = target.engine();
        // Type 1 is the centre-and-width range type the cases rely on. Each case gets an engine of
        // its own, so no cached range carries over.
        to.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 1, false);
        to.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, false, nullptr, c.min);
        to.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, false, nullptr, c.max);
        to.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, false, nullptr, c.loudness);
        to.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, false, nullptr, c.range);

        ASSERT_TRUE (restore (to, payload));
        // The tolerance of 0.001 is tighter than the 0.005 by which the second case is off, so the
        // check can tell the recomputed value from the parameter the restore met.
        EXPECT_NEAR (to.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN), c.expectedMin, 1.0e-3f);
        EXPECT_NEAR (to.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX), c.expectedMax, 1.0e-3f);
    }
}

TEST_F (AnalysisPersistence, EncodingNeedsAnOptimisedEngineOfThatAudio)
{
    struct Case
    {
        const char* name;
        double rate;
        std::int64_t samples;
        int channels;
    };

    // Each case changes one argument of a call that succeeded in SetUp, so the refusal can only
    // come from that argument.
    const Case cases[] = {
        { "another length", rate, samples - 48000, channels },
        { "another channel count", rate, samples, 1 },
        { "no channels", rate, samples, 0 },
        { "no samples", rate, 0, channels },
        { "rate 0", 0.0, samples, channels },
        { "rate NaN", std::nan (""), samples, channels },
        { "infinite rate", std::numeric_limits<double>::infinity(), samples, channels },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Filled beforehand to show that a refused encoding empties the block instead of leaving
        // old bytes a caller might store.
        juce::MemoryBlock state ("old", 3);
        EXPECT_FALSE (source.engine().withARAAnalysisPersistenceFeature().createState (state, c.rate, c.samples, c.channels));
        EXPECT_TRUE (state.isEmpty());
    }

    // Analysed, no longer optimised.
    source.engine().discardOptimization();
    ASSERT_EQ (source.engine().getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);
    juce::MemoryBlock state ("old", 3);
    // The same arguments as in SetUp; only the optimisation state differs now.
    EXPECT_FALSE (source.engine().withARAAnalysisPersistenceFeature().createState (state, rate, samples, channels));
    EXPECT_TRUE (state.isEmpty());
}

TEST_F (AnalysisPersistence, RefusedPayloadsLeaveTheEngineAsItWas)
{
    const auto real = PayloadParts::parse (payload);
    // Taking the payload apart and building it again must lose nothing, or the cases below could
    // be refused for a reason other than their edit.
    ASSERT_EQ (real.build(), payload);
    const auto values = real.values();
    ASSERT_EQ (static_cast<std::int64_t> (values.size()), real.valuesPerBlock() * real.blocks);

    using Edit = std::function<void (PayloadParts&)>;
    // A case either edits the payload or leaves the edit empty and asks for other audio through
    // the last three fields, which default to the payload's own.
    struct Case
    {
        const char* name;
        Edit edit;
        double rate = OptimisedTestProgramme::rate;
        std::int64_t samples = OptimisedTestProgramme::samples;
        int channels = OptimisedTestProgramme::channels;
    };

    const auto withValue = [values] (std::size_t index, float value)
    {
        // The inner function keeps its own copy of the values, so each case starts from the real
        // ones and changes a single index.
        return [values, index, value] (PayloadParts& p)
        {
            auto changed = values;
            changed[index] = value;
            // Sizes and compression are redone to match, which leaves the value itself as the only
            // reason to refuse.
            p.setValues (changed);
        };
    };

    const std::vector<Case> cases = {
        { "unsupported state version", [] (PayloadParts& p) { p.version = 2; } },
        { "another magic", [] (PayloadParts& p) { p.magic ^= 1; } },
        { "another sample rate", {}, 44100.0 },
        { "another sample count", {}, rate, samples + 1 },
        { "another channel count", {}, rate, samples, 1 },
        { "another stored block size", [] (PayloadParts& p) { p.blockSize += 1; } },
        { "another stored block count", [] (PayloadParts& p) { p.blocks += 1; } },
        { "reference type count 11", [] (PayloadParts& p) { p.referenceTypes = 11; } },
        { "reference vector running past the section",
          [] (PayloadParts& p) { p.referenceCounts.back() += static_cast<std::int32_t> (p.timelineExtra.size()) + 2; } },
        { "descending reference levels", [] (PayloadParts& p) { std::reverse (p.references[0].begin(), p.references[0].end()); } },
        { "NaN reference level", [] (PayloadParts& p) { p.references[3][0] = std::nanf (""); } },
        { "timeline magic other than TLN1", [] (PayloadParts& p) { p.timelineMagic ^= 0x100; } },
        { "codec 2", [] (PayloadParts& p) { p.codec = 2; } },
        { "timeline type count 11",
          [] (PayloadParts& p)
          {
              // The count and the list shrink together, so the fields after them stay where a
              // reader expects them and only the number of types is wrong.
              p.timelineTypes = 11;
              p.channelCounts.pop_back();
          } },
        { "per-channel type with one channel", [] (PayloadParts& p) { p.channelCounts[0] = 1; } },
        { "linked type with two channels", [] (PayloadParts& p) { p.channelCounts[6] = 2; } },
        { "uncompressed size one value short", [] (PayloadParts& p) { p.uncompressedBytes -= 4; } },
        { "uncompressed size one entry too many", [] (PayloadParts& p) { p.uncompressedBytes += 8; } },
        { "negative compressed size", [] (PayloadParts& p) { p.compressedSize = -1; } },
        { "compressed block running past the section",
          [] (PayloadParts& p) { p.compressedSize += static_cast<std::int64_t> (p.timelineExtra.size()) + 1; } },
        { "empty compressed block",
          [] (PayloadParts& p)
          {
              // Bytes and size are cleared together: the section is consistent, but there is no
              // stream to decompress.
              p.compressed.clear();
              p.compressedSize = 0;
          } },
        { "corrupt zlib stream",
          [] (PayloadParts& p)
          {
              // Inverts 16 bytes a third of the way in, for a stream of 300 bytes those from 100
              // to 115. No size changes, so only decompression can notice.
              for (std::size_t i = p.compressed.size() / 3; i < p.compressed.size() / 3 + 16; ++i)
                  p.compressed[i] = static_cast<char> (~p.compressed[i]);
          } },
        { "truncated zlib stream",
          [] (PayloadParts& p)
          {
              // Half the stream with a size to match: the section lengths agree, but the data ends
              // before the declared uncompressed size is reached.
              p.compressed.resize (p.compressed.size() / 2);
              p.compressedSize = static_cast<std::int64_t> (p.compressed.size());
          } },
        { "zlib stream holding a value more than declared",
          [values] (PayloadParts& p)
          {
              auto more = values;
              more.push_back (-20.0f);
              // Saved before setValues overwrites it and put back afterwards, so the stream yields
              // four bytes more than the payload declares.
              const auto declared = p.uncompressedBytes;
              p.setValues (more);
              p.uncompressedBytes = declared;
          } },
        { "NaN value", withValue (values.size() / 2, std::nanf ("")) },
        { "+infinity value", withValue (values.size() - 1, inf) },
        { "cut inside the header", [] (PayloadParts& p) { p.magic = 0; } },
    };

    // The target holds an analysis of other audio of the same shape, so anything applied shows.
    OptimisedTestProgramme target;
    ASSERT_TRUE (target.optimise (OptimisedTestProgramme::write (folder, "other.wav", 13)));
    auto& to = target.engine();
    // One snapshot serves all cases, because every refusal has to leave the engine in this state;
    // a payload that did change it would make the later comparisons fail as well.
    const EngineSnapshot before (to);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new copy for each case keeps edits from adding up. An empty edit is skipped because
        // calling an empty std::function throws.
        auto parts = real;
        if (c.edit)
            c.edit (parts);
        const auto changed = parts.build();
        EXPECT_FALSE (restore (to, changed, c.rate, c.samples, c.channels));
        EXPECT_TRUE (EngineSnapshot (to) == before);
    }

    // A payload cut short anywhere.
    for (const auto cut : { std::size_t { 0 }, std::size_t { 3 }, std::size_t { 40 }, payload.getSize() / 2, payload.getSize() - 1 })
    {
        SCOPED_TRACE ("cut at " + std::to_string (cut));
        // The fields up to the block count take 36 bytes and the reference length the next 8, so
        // cut 3 ends inside the magic and cut 40 halfway through that length. The last cut lacks a
        // single byte.
        juce::MemoryBlock shortened (payload.getData(), cut);
        EXPECT_FALSE (restore (to, shortened));
        EXPECT_TRUE (EngineSnapshot (to) == before);
    }

    // Another engine block size than the payload's.
    to.setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    to.setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, nullptr, static_cast<float> (real.blockSize * 2));
    // Confirms that the two parameters really changed the block size, without which the refusal
    // would not be tested.
    ASSERT_NE (to.getBlockSizeSamples(), real.blockSize);
    EXPECT_FALSE (restore (to, payload));
    // Only the state is compared here, since the snapshot was taken before the two parameter calls
    // above.
    EXPECT_EQ (to.getOptimizationState(), before.state);
}

TEST_F (AnalysisPersistence, WhatANewerWriterAddsIsReadPastAndMinusInfinityIsKept)
{
    const auto real = PayloadParts::parse (payload);
    const auto values = real.values();
    // The stride from one block to the next in the flat list of values.
    const auto perBlock = static_cast<std::size_t> (real.valuesPerBlock());

    struct Case
    {
        const char* name;
        std::function<void (PayloadParts&)> edit;
        std::vector<float> expected; // the values the engine must then hold
    };

    auto withMinusInfinity = values;
    // Each entry has two values, so index 1 is the second value of the first entry and size - 2
    // the first value of the last one; both positions are covered, at both ends of the data.
    withMinusInfinity[1] = -inf;
    withMinusInfinity[values.size() - 2] = -inf;
    // Had the analysis already held minus infinity in both places, the case would test nothing
    // new.
    ASSERT_FALSE (sameValues (withMinusInfinity, values));

    // A 13th timeline type of one channel: two more values at the end of every block.
    std::vector<float> thirteenTypes;
    for (std::size_t b = 0; b < values.size() / perBlock; ++b)
    {
        // Copies block b whole before the two new values follow. With 6 values per block, block 1
        // is the range from 6 up to 12.
        thirteenTypes.insert (thirteenTypes.end(), values.begin() + static_cast<std::ptrdiff_t> (b * perBlock),
                              values.begin() + static_cast<std::ptrdiff_t> ((b + 1) * perBlock));
        thirteenTypes.push_back (-3.0f);
        thirteenTypes.push_back (0.5f);
    }

    const std::vector<Case> cases = {
        { "13 reference types",
          [] (PayloadParts& p)
          {
              // The thirteenth vector is a count of 2 and two floats, 12 bytes in all. It goes
              // into the extra bytes because build writes the known vectors first and these
              // directly after them.
              p.referenceTypes = 13;
              juce::MemoryOutputStream extra;
              extra.writeInt (2);
              extra.writeFloat (-40.0f);
              extra.writeFloat (-20.0f);
              p.referenceExtra.assign (static_cast<const char*> (extra.getData()), extra.getDataSize());
          },
          values },
        { "13 timeline types",
          [thirteenTypes] (PayloadParts& p)
          {
              // Type count, channel list and values grow together, so the payload is consistent in
              // itself. The engine must still end up with the values of its own types, the two
              // extra ones per block skipped.
              p.timelineTypes = 13;
              p.channelCounts.push_back (1);
              p.setValues (thirteenTypes);
          },
          values },
        { "extra bytes at the end of the reference section", [] (PayloadParts& p) { p.referenceExtra = "newer"; }, values },
        { "extra bytes at the end of the timeline section", [] (PayloadParts& p) { p.timelineExtra = "newer fields"; }, values },
        { "extra bytes after the timeline section", [] (PayloadParts& p) { p.trailing = "more"; }, values },
        { "minus infinity values", [withMinusInfinity] (PayloadParts& p) { p.setValues (withMinusInfinity); },
          withMinusInfinity },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto parts = real;
        c.edit (parts);

        // A new engine for each case, so that nothing restored by the case before can make this
        // one pass.
        OptimisedTestProgramme target;
        ASSERT_TRUE (restore (target.engine(), parts.build()));
        EXPECT_EQ (target.engine().getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
        EXPECT_TRUE (sameValues (storedValues (target.engine()), c.expected));

        const std::lock_guard<std::shared_mutex> fromLock (source.engine().getTimelineMutex());
        EXPECT_EQ (target.engine().getReference().levels, source.engine().getReference().levels);
    }
}

TEST_F (AnalysisPersistence, TheEncodedBytesOfAKnownAnalysisStayAsTheyWere)
{
    // An analysis made of fixed levels and values, so that the pinned bytes depend on the payload
    // format alone and not on what the measurement computes.
    auto parts = PayloadParts::parse (payload);
    parts.name = "reference.wav";
    parts.referenceCounts.clear();
    for (size_t t = 0; t < parts.references.size(); ++t)
    {
        const auto low = -40.0f + static_cast<float> (t);
        // Ascending, since a descending vector is refused. For t = 3 the levels are -37, -29.5 and
        // -17.75; quarters are exact in a float, so no rounding enters the pinned bytes.
        parts.references[t] = { low, low + 7.5f, low + 19.25f };
        parts.referenceCounts.push_back (3);
    }

    std::vector<float> values (static_cast<size_t> (parts.valuesPerBlock() * parts.blocks));
    for (size_t i = 0; i < values.size(); i += 2)
    {
        // Even indices hold the first value of an entry: -infinity at 0, 46, 92 and so on,
        // otherwise steps of 0.5 between -60 and -4. Index 2 gives -59, index 114 gives -59.5.
        values[i] = i % 46 == 0 ? -inf : -60.0f + static_cast<float> (i % 113) * 0.5f;
        // Sixteenths from 0 to 1, again exact in a float: index 2 gives 2 / 16 = 0.125.
        values[i + 1] = static_cast<float> (i % 17) / 16.0f;
    }
    parts.setValues (values);

    OptimisedTestProgramme target;
    // The parts were compressed by this test, so they are restored first and encoded again; the
    // pinned bytes are those of createState and not of the helper above.
    ASSERT_TRUE (restore (target.engine(), parts.build()));
    juce::MemoryBlock encoded;
    ASSERT_TRUE (target.engine().withARAAnalysisPersistenceFeature().createState (encoded, rate, samples, channels));
    EXPECT_TRUE (sameValues (storedValues (target.engine()), values));

    // FNV-1a over the bytes.
    std::uint64_t hash = 14695981039346656037ull;
    // The cast to an unsigned byte is needed because a plain char may be negative, and sign
    // extension would then flip the upper bits of the hash. The multiplication wraps at 64 bits by
    // design.
    for (size_t i = 0; i < encoded.getSize(); ++i)
        hash = (hash ^ static_cast<std::uint8_t> (encoded[i])) * 1099511628211ull;

    // The bytes include the zlib stream, so another compression level or compressor can move both
    // numbers even if the fields stay the same.
    EXPECT_EQ (encoded.getSize(), 507046u);
    EXPECT_EQ (hash, 3819909781098520677ull);
}

TEST (AnalysisPersistenceOfALongTimeline, ItsPiecesMakeOneZlibStreamAndRestoreWhole)
{
    // Long enough for its values to be compressed in several pieces of their own.
    constexpr int blockSize = 1024;
    // Each type and channel contributes 40000 entries of two floats, 320000 bytes before
    // compression.
    constexpr int blocks = 40000;
    constexpr std::int64_t length = std::int64_t { blocks } * blockSize;
    Loudness engine;
    engine.setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    // With the unit set to 0 the size counts samples, so the length of 40000 * 1024 = 40960000
    // samples fits the number of blocks exactly.
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, nullptr, static_cast<float> (blockSize));
    engine.setChannelSet (juce::AudioChannelSet::stereo());
    engine.setSampleRate (blockSize, channels, channels, rate);
    engine.prepareToPlay (channels, channels, false, rate);
    {
        // The timeline is filled directly, so the test holds the mutex itself. It has to be
        // released before storedValues below, which locks it again.
        const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
        auto& timeline = engine.getTimeline();
        ASSERT_TRUE (timeline.initialize (channels, blocks));
        // A fixed start makes the sequence the same on every run; the unsigned arithmetic wraps at
        // 32 bits, which is well defined.
        std::uint32_t w = 2654435769u;
        for (int block = 0; block < blocks; ++block)
            for (auto type : measurementTypeOrder)
                for (int channel = 0; channel < timeline.getChannelCount (type); ++channel)
                {
                    w = w * 1664525u + 1013904223u;
                    auto& entry = timeline.entryAt (block, type, channel);
                    // Drops the low bits, which repeat quickly in such a generator. A result of
                    // 1234 is not divisible by 61 and gives 12.34 - 60 = -47.66; multiples of 61
                    // give -infinity, and the others lie between -60 and -12.
                    entry.values[0] = (w >> 8) % 61 == 0 ? -inf : static_cast<float> ((w >> 8) % 4801) * 0.01f - 60.0f;
                    entry.values[1] = static_cast<float> ((w >> 16) % 10001) * 0.0001f;
                }
    }
    // Set by hand because no audio was optimised here, and createState refuses an engine in
    // another state.
    engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    // Taken before encoding, because the restore below writes into this same engine.
    const auto expected = storedValues (engine);

    juce::MemoryBlock payload;
    ASSERT_TRUE (engine.withARAAnalysisPersistenceFeature().createState (payload, rate, length, channels));
    // The helper uses a single decompressor, which would stop at the end of the first piece if the
    // pieces were separate streams.
    EXPECT_TRUE (sameValues (PayloadParts::parse (payload).values(), expected)) << "read back by one zlib decompressor";

    ASSERT_TRUE (engine.withARAAnalysisPersistenceFeature().restoreState (payload, rate, length, channels));
    EXPECT_TRUE (engine.isOptimized());
    // Covers every block to the last one, so a piece lost or put back out of order would show.
    EXPECT_TRUE (sameValues (storedValues (engine), expected));
}
