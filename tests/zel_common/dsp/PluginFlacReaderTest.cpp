// An intact FLAC file reads sample for sample as the framework's reader reads it, in order and
// at any position, whether or not its header declares the sample count.

#include "TestFlacFiles.h"

#include "dsp/PluginFlacAudioFormat.h"
#include "dsp/PluginFlacReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::unique_ptr<juce::AudioFormatReader> frameworkReader (const juce::MemoryBlock& file)
{
    juce::FlacAudioFormat flac;
    return std::unique_ptr<juce::AudioFormatReader> (
        flac.createReaderFor (new juce::MemoryInputStream (file, false), true));
}

std::unique_ptr<PluginFlacReader> ownReader (const juce::MemoryBlock& file)
{
    return PluginFlacReader::open (new juce::MemoryInputStream (file, false), true);
}

// count samples of every channel from start, as integers.
std::vector<std::vector<int>> samplesOf (juce::AudioFormatReader& reader, juce::int64 start, int count)
{
    std::vector<std::vector<int>> channels (reader.numChannels, std::vector<int> (static_cast<size_t> (count)));
    std::vector<int*> pointers;
    for (auto& channel : channels)
        pointers.push_back (channel.data());
    EXPECT_TRUE (reader.read (pointers.data(), static_cast<int> (pointers.size()), start, count, false));
    return channels;
}
} // namespace

TEST (PluginFlacReader, ReadsWhatTheFrameworksReaderReads)
{
    struct Case
    {
        int channels;
        int bits;
        int frames;
        bool countDeclared;
    };

    const Case cases[] = {
        { 1, 16, 48000, true },  { 2, 16, 30001, true }, { 2, 24, 48000, true }, { 6, 16, 20000, true },
        { 6, 24, 9000, true },   { 1, 24, 10, true },    { 2, 16, 30001, false }, { 6, 24, 9000, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, " << c.bits << " bits, " << c.frames << " frames"
                                         << (c.countDeclared ? "" : ", count not declared"));
        auto file = TestFlacFiles::tone (c.channels, c.frames, 48000.0, c.bits);
        if (! c.countDeclared)
            TestFlacFiles::set (file, TestFlacFiles::totalSamples, 0);

        const auto expected = frameworkReader (file);
        const auto reader = ownReader (file);
        ASSERT_NE (expected, nullptr);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, expected->numChannels);
        EXPECT_EQ (reader->sampleRate, expected->sampleRate);
        EXPECT_EQ (reader->bitsPerSample, expected->bitsPerSample);
        ASSERT_EQ (reader->lengthInSamples, c.frames);
        ASSERT_EQ (expected->lengthInSamples, c.frames);

        // In order, in the file check's blocks, then jumping about as playback does, and past the end.
        const auto length = static_cast<juce::int64> (c.frames);
        for (juce::int64 start = 0; start < length; start += 4096)
            ASSERT_EQ (samplesOf (*reader, start, 4096), samplesOf (*expected, start, 4096)) << "at " << start;

        for (const auto start : { length / 2, juce::int64 { 0 }, length - 7, length / 3, length / 3 + 100, juce::int64 { -5 } })
            ASSERT_EQ (samplesOf (*reader, start, 1000), samplesOf (*expected, start, 1000)) << "at " << start;
    }
}

TEST (PluginFlacReader, FormatReadsWithItsOwnReaderAndWritesWithTheFrameworks)
{
    juce::AudioFormatManager formats;
    PluginFlacAudioFormat::registerBasicFormats (formats);

    const auto file = TestFlacFiles::tone (2, 5000, 44100.0, 16);
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (file, false)));
    ASSERT_NE (reader, nullptr);
    EXPECT_NE (dynamic_cast<PluginFlacReader*> (reader.get()), nullptr);

    auto* flac = formats.findFormatForFileExtension ("flac");
    ASSERT_NE (flac, nullptr);
    juce::MemoryBlock written;
    std::unique_ptr<juce::AudioFormatWriter> writer (flac->createWriterFor (new juce::MemoryOutputStream (written, false), 44100.0, 2, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
}
