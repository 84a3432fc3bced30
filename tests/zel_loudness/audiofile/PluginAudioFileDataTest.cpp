#include "audiofile/PluginAudioFileData.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A reader of a known signal (channel c, sample k = c + k / 1000) that records the requests it
// serves and can be told to fail.
class SignalReader : public juce::AudioFormatReader
{
public:
    SignalReader (int channels, juce::int64 length) : juce::AudioFormatReader (nullptr, "signal")
    {
        numChannels = static_cast<unsigned int> (channels);
        lengthInSamples = length;
        sampleRate = 44100.0;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        requests.emplace_back (startSampleInFile, numSamples);

        if (failing)
            return false;

        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destChannels[c] == nullptr)
                continue;

            auto* out = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;

            for (int k = 0; k < numSamples; ++k)
                out[k] = value (c, startSampleInFile + k);
        }

        return true;
    }

    static float value (int channel, juce::int64 sample) { return static_cast<float> (channel) + static_cast<float> (sample) / 1000.0f; }

    std::vector<std::pair<juce::int64, int>> requests;
    bool failing = false;
};

struct Attached
{
    explicit Attached (SignalReader& reader) { data.attachReader (reader, -1); }
    PluginAudioFileData data;
};
} // namespace

TEST (PluginAudioFileData, AttachTakesTheReadersFormatAndLengthUnlessOneIsGiven)
{
    SignalReader reader (2, 1000);
    PluginAudioFileData data;

    data.attachReader (reader, -1);
    EXPECT_EQ (data.numChannels, 2);
    EXPECT_EQ (data.lengthInSamples, 1000);
    EXPECT_EQ (data.sampleRate, 44100.0);
    ASSERT_TRUE (data.channelLayout.has_value());
    EXPECT_EQ (*data.channelLayout, juce::AudioChannelSet::stereo());

    data.attachReader (reader, 300);
    EXPECT_EQ (data.lengthInSamples, 300);
}

TEST (PluginAudioFileData, ReadingInBlocksPadsTheSamplesToAWholeBlock)
{
    SignalReader reader (2, 1000);
    Attached attached (reader);
    auto& data = attached.data;
    std::vector<double> progress;

    ASSERT_TRUE (data.readSamples (reader, 512, 0, [&] (double fraction) { progress.push_back (fraction); return true; }));

    const std::vector<std::pair<juce::int64, int>> requests { { 0, 512 }, { 512, 488 } };
    EXPECT_EQ (reader.requests, requests);
    EXPECT_EQ (progress, (std::vector<double> { 0.0, 0.512 }));
    ASSERT_EQ (data.samples.getNumSamples(), 1024);
    ASSERT_EQ (data.samples.getNumChannels(), 2);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_FLOAT_EQ (data.samples.getSample (c, 0), SignalReader::value (c, 0));
        EXPECT_FLOAT_EQ (data.samples.getSample (c, 511), SignalReader::value (c, 511));
        EXPECT_FLOAT_EQ (data.samples.getSample (c, 999), SignalReader::value (c, 999));
        EXPECT_EQ (data.samples.getMagnitude (c, 1000, 24), 0.0f);
    }
}

TEST (PluginAudioFileData, ReadingStartsAtTheGivenFileSample)
{
    SignalReader reader (1, 5000);
    PluginAudioFileData data;
    data.attachReader (reader, 256);

    ASSERT_TRUE (data.readSamples (reader, 256, 4000, {}));
    EXPECT_EQ (data.samples.getNumSamples(), 256);
    EXPECT_FLOAT_EQ (data.samples.getSample (0, 0), SignalReader::value (0, 4000));
    EXPECT_FLOAT_EQ (data.samples.getSample (0, 255), SignalReader::value (0, 4255));
}

TEST (PluginAudioFileData, ACancelOrAFailedReadStopsAtThatBlock)
{
    {
        SignalReader reader (2, 2000);
        Attached attached (reader);
        auto& data = attached.data;
        int calls = 0;

        EXPECT_FALSE (data.readSamples (reader, 512, 0, [&] (double) { return ++calls < 2; }));
        EXPECT_EQ (calls, 2);
        EXPECT_EQ (reader.requests.size(), 1u);
    }
    {
        SignalReader reader (2, 2000);
        Attached attached (reader);
        auto& data = attached.data;
        reader.failing = true;

        EXPECT_FALSE (data.readSamples (reader, 512, 0, {}));
        EXPECT_EQ (reader.requests.size(), 1u);
    }
}

TEST (PluginAudioFileData, ReadingRefusesAnUnusableFormat)
{
    struct Case
    {
        int channels;
        int length;
        int blockSize;
    };

    for (const auto& test : { Case { 2, 100, 0 }, Case { 0, 100, 64 }, Case { 2, -1, 64 } })
    {
        SignalReader reader (2, 100);
        PluginAudioFileData data;
        data.attachReader (reader, -1);
        data.numChannels = test.channels;
        data.lengthInSamples = test.length;

        EXPECT_FALSE (data.readSamples (reader, test.blockSize, 0, {}));
        EXPECT_TRUE (reader.requests.empty());
    }
}

TEST (PluginAudioFileData, AnEmptyFileReadsAsNoSamples)
{
    SignalReader reader (2, 0);
    Attached attached (reader);
    auto& data = attached.data;

    EXPECT_TRUE (data.readSamples (reader, 512, 0, {}));
    EXPECT_EQ (data.samples.getNumSamples(), 0);
}

TEST (PluginAudioFileData, LayoutsAreCompatibleWhenTheyShareAChannelOrAreMonoAndStereo)
{
    using Set = std::optional<juce::AudioChannelSet>;

    struct Case
    {
        Set a;
        Set b;
        bool compatible;
    };

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto surround = juce::AudioChannelSet::create5point1();
    const auto quad = juce::AudioChannelSet::quadraphonic();
    const auto discrete = juce::AudioChannelSet::discreteChannels (2);

    const Case cases[] {
        { mono, stereo, true },      { stereo, mono, true },     { surround, stereo, true }, { stereo, surround, true },
        { mono, mono, true },        { mono, quad, false },      { discrete, stereo, false },
        { std::nullopt, stereo, false }, { stereo, std::nullopt, false }, { std::nullopt, std::nullopt, false },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE ((test.a ? test.a->getDescription() : juce::String ("none")) + " / "
                      + (test.b ? test.b->getDescription() : juce::String ("none")));
        EXPECT_EQ (PluginAudioFileData::isLayoutCompatible (test.a, test.b), test.compatible);
    }
}

TEST (PluginAudioFileData, IndexOfFindsTheFirstEqualEntry)
{
    const std::vector<int> list { 3, 5, 3, 0 };

    EXPECT_EQ (PluginAudioFileData::indexOf (list, 3), 0);
    EXPECT_EQ (PluginAudioFileData::indexOf (list, 5), 1);
    EXPECT_EQ (PluginAudioFileData::indexOf (list, 0), 3);
    EXPECT_EQ (PluginAudioFileData::indexOf (list, 7), -1);
    EXPECT_EQ (PluginAudioFileData::indexOf (list, -1), -1);
    EXPECT_EQ (PluginAudioFileData::indexOf ({}, 1), -1);
}
