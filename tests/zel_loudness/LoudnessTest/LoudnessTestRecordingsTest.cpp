/*
 * Writes or generates the test recordings and checks the properties other suites build on:
 * identical bytes on every rerun, channel layouts, rates and lengths, noise levels, and the
 * silences between drum hits. Files are written to a temporary folder and opened again through the
 * format manager, while the noise and most of the drum checks work on the generated buffers.
 * Loudness is measured with libebur128. A recording changed so that a check here fails may also
 * upset the suites whose limits are quoted beside the checks.
 */
#include "LoudnessTest/LoudnessTestRecordings.h"

#include "ScopedTempFolder.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

namespace
{
using Recordings = LoudnessTestRecordings;

// Returns null when no registered format can open the file, so callers check before use. The
// caller owns the reader, which outlives the local format manager.
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

// Loads the whole file into memory; the length is narrowed to int, which suits recordings of a few
// seconds.
juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> audio (static_cast<int> (reader.numChannels), static_cast<int> (reader.lengthInSamples));
    reader.read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

struct Loudness
{
    // Starts at minus infinity, the reading for silence, so a measurement that yields nothing does
    // not look loud.
    double integrated = -HUGE_VAL;
    // Starts at plus infinity, so that the first reading always replaces it; it stays there if the
    // audio is too short for a reading.
    double quietestMomentary = HUGE_VAL;
};

// An independent meter over the whole file: integrated loudness and the quietest momentary value
// once the first window is full.
Loudness measure (const juce::AudioBuffer<float>& audio, double rate)
{
    const auto channels = static_cast<unsigned int> (audio.getNumChannels());
    auto* state = ebur128_init (channels, static_cast<unsigned long> (rate), EBUR128_MODE_M | EBUR128_MODE_I);
    // A tenth of a second: 4410 frames at 44100 Hz.
    const auto hop = static_cast<int> (rate / 10);
    std::vector<float> frames (static_cast<std::size_t> (hop) * channels);
    Loudness result;

    // Takes whole hops only, so a remainder shorter than a hop is not measured. Five seconds at
    // 44100 Hz are 220500 frames, exactly 50 hops.
    for (int start = 0; start + hop <= audio.getNumSamples(); start += hop)
    {
        // The buffer keeps its channels apart but the meter wants them interleaved: in stereo,
        // frame 3 of channel 1 goes to index 3 * 2 + 1 = 7.
        for (int i = 0; i < hop; ++i)
            for (unsigned int c = 0; c < channels; ++c)
                frames[static_cast<std::size_t> (i) * channels + c] = audio.getSample (static_cast<int> (c), start + i);

        ebur128_add_frames_float (state, frames.data(), static_cast<std::size_t> (hop));

        // At start = 4 * hop five hops, or 500 ms, have been added, so the 400 ms momentary window
        // holds signal throughout. Earlier readings could include the empty start and pull the
        // minimum down.
        if (double momentary = 0.0; start >= 4 * hop && ebur128_loudness_momentary (state, &momentary) == EBUR128_SUCCESS)
            result.quietestMomentary = std::min (result.quietestMomentary, momentary);
    }

    // Read after the last hop, since it gates over everything added, and before the state is
    // destroyed.
    ebur128_loudness_global (state, &result.integrated);
    ebur128_destroy (&state);
    return result;
}
} // namespace

TEST (LoudnessTestRecordings, RerunsWriteTheSameBytes)
{
    ScopedTempFolder first ("zel-recordings-a");
    ScopedTempFolder second ("zel-recordings-b");
    ASSERT_TRUE (Recordings::writeAll (first.get()).wasOk());
    ASSERT_TRUE (Recordings::writeAll (second.get()).wasOk());
    // Over an existing set, as a rebuild does.
    ASSERT_TRUE (Recordings::writeAll (second.get()).wasOk());

    const auto files = first.get().getChildFile ("test").findChildFiles (juce::File::findFiles, false);
    // Also keeps the loop below from passing on an empty list.
    EXPECT_EQ (files.size(), 5);

    for (const auto& file : files)
    {
        juce::MemoryBlock a, b;
        ASSERT_TRUE (file.loadFileAsData (a));
        // Paired by name, so the order in which the folder is listed does not matter, and a file
        // absent from the second set fails to load.
        ASSERT_TRUE (second.get().getChildFile ("test").getChildFile (file.getFileName()).loadFileAsData (b));
        EXPECT_TRUE (a == b) << file.getFileName();
    }
}

TEST (LoudnessTestRecordings, EachFileOpensWithItsChannelSet)
{
    ScopedTempFolder folder ("zel-recordings");
    ASSERT_TRUE (Recordings::writeAll (folder.get()).wasOk());

    using Set = juce::AudioChannelSet;
    // The drum loops are given in steps of 30 / 130 s, about 0.231 s: 16 steps last 3.692 s and 12
    // steps 2.769 s.
    const struct
    {
        const char* name;
        Set layout;
        double rate;
        double seconds;
    } cases[] = {
        { Recordings::pinkNoiseName, Set::stereo(), 44100.0, 5.0 },
        { Recordings::drumLoopStereoName, Set::stereo(), 44100.0, 16 * 30.0 / 130.0 },
        { Recordings::drumLoopMonoName, Set::mono(), 44100.0, 12 * 30.0 / 130.0 },
        { Recordings::noiseWithGainRampName, Set::mono(), 44100.0, 6.0 },
        { Recordings::surround71Name, Recordings::surround71Layout(), 48000.0, 2.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto reader = openReader (folder.get().getChildFile ("test").getChildFile (c.name));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getChannelLayout(), c.layout);
        EXPECT_EQ (static_cast<int> (reader->numChannels), c.layout.size());
        EXPECT_EQ (reader->sampleRate, c.rate);
        // A millisecond is about 44 samples at 44100 Hz, which leaves room for lengths rounded to
        // whole samples.
        EXPECT_NEAR (static_cast<double> (reader->lengthInSamples) / c.rate, c.seconds, 0.001);
    }
}

TEST (LoudnessTestRecordings, SurroundFileHasTheSpeakerMaskAndSignalInEveryChannel)
{
    ScopedTempFolder folder ("zel-recordings-71");
    const auto file = folder.file ("71.wav");
    ASSERT_TRUE (Recordings::writeSurround71 (file).wasOk());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto* data = static_cast<const char*> (bytes.getData());
    const std::string_view text (data, bytes.getSize());
    const auto fmt = text.find ("fmt ");
    ASSERT_NE (fmt, std::string_view::npos);
    // The extensible format's channel mask sits 20 bytes into the chunk body.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (data + fmt + 8 + 20), 0x63Fu);

    const auto reader = openReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getChannelLayout().getTypeOfChannel (3), juce::AudioChannelSet::LFE);
    const auto audio = readAll (*reader);

    // Includes the LFE, so a channel left silent or written to the wrong place fails under its own
    // index.
    for (int c = 0; c < audio.getNumChannels(); ++c)
        EXPECT_GT (juce::Decibels::gainToDecibels (audio.getRMSLevel (c, 0, audio.getNumSamples())), -30.0f) << c;
}

TEST (LoudnessTestRecordings, PinkNoiseStaysClearOfTheSuitesThresholds)
{
    const auto audio = Recordings::pinkNoise();
    const auto level = measure (audio, Recordings::sampleRate);

    // The distribution suite divides by the distance of each reading from -20 and -28: the
    // quietest reading, of either channel or of the pair, lies well above both.
    EXPECT_GT (level.quietestMomentary, -16.0);

    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        SCOPED_TRACE (c);
        // Each channel is copied out and metered as mono. The meter sums channel powers, so one
        // channel of an equally loud pair reads about 3 LU below the pair and lies closer to the
        // limit.
        juce::AudioBuffer<float> channel (1, audio.getNumSamples());
        channel.copyFrom (0, 0, audio, c, 0, audio.getNumSamples());
        EXPECT_GT (measure (channel, Recordings::sampleRate).quietestMomentary, -16.0);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (audio.getRMSLevel (c, 0, audio.getNumSamples())), -15.0f, 0.01f);

        // Below full scale, and far above the soft-limiting suite's -12 dBFS threshold, so that a
        // limiter that does nothing shows.
        const auto peak = juce::Decibels::gainToDecibels (audio.getMagnitude (c, 0, audio.getNumSamples()));
        EXPECT_LT (peak, 0.0f);
        // 3 dB above the threshold of -12, so the peaks clearly reach into the limiter's range.
        EXPECT_GT (peak, -9.0f);
    }
}

TEST (LoudnessTestRecordings, DrumHitsEndInSilenceShorterThanTheShortestWindow)
{
    // Every hit, the last one included, is followed by digital silence that a 300 ms window
    // always spans with some of a hit in it.
    const auto longestGap = static_cast<int> (0.3 * Recordings::sampleRate);

    for (const auto hits : { Recordings::drumHitCount, Recordings::drumHitCount - 1 })
        for (const auto channels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (hits) + " hits, " + juce::String (channels) + " channels");
            const auto audio = Recordings::drumLoop (channels, hits);

            for (int c = 0; c < channels; ++c)
            {
                int gaps = 0, run = 0, longest = 0;
                const auto* samples = audio.getReadPointer (c);

                for (int i = 0; i < audio.getNumSamples(); ++i)
                {
                    // Counts exact zeros only, so quiet sound ends a run just as loud sound does.
                    run = samples[i] == 0.0f ? run + 1 : 0;
                    // A run passes 1000 once, so each silence of at least 1000 samples, about 23
                    // ms, counts once however long it lasts, and a few zero samples inside a hit
                    // do not count.
                    gaps += run == 1000 ? 1 : 0;
                    longest = std::max (longest, run);
                }

                // As many silences as hits, with sound on the first sample, means that the last
                // hit is followed by one too.
                EXPECT_EQ (gaps, hits);
                EXPECT_NE (samples[0], 0.0f);
                // The limit on the gap is asked of the full loop alone; with one hit fewer, only
                // the count and the first sample are checked.
                if (hits == Recordings::drumHitCount)
                {
                    EXPECT_LT (longest, longestGap);
                }
            }
        }
}

TEST (LoudnessTestRecordings, DrumLoopsSoundFromSample2560AndDifferInLength)
{
    ScopedTempFolder folder ("zel-recordings-loops");
    ASSERT_TRUE (Recordings::writeAll (folder.get()).wasOk());
    const auto stereo = openReader (folder.get().getChildFile ("test").getChildFile (Recordings::drumLoopStereoName));
    const auto mono = openReader (folder.get().getChildFile ("test").getChildFile (Recordings::drumLoopMonoName));
    ASSERT_NE (stereo, nullptr);
    ASSERT_NE (mono, nullptr);

    // The ARA suites' minimums: the quarter spans of the clip edits, more than twelve 1024-sample
    // blocks for the parity tests, and a source swap that changes the sample count.
    EXPECT_GE (stereo->lengthInSamples, 32768);
    EXPECT_GT (mono->lengthInSamples, 12 * 1024);
    EXPECT_NE (mono->lengthInSamples, stereo->lengthInSamples);

    // Plain pointers for the loop; the two owners above keep the readers alive.
    for (auto* reader : { stereo.get(), mono.get() })
    {
        SCOPED_TRACE (static_cast<int> (reader->numChannels));
        EXPECT_EQ (reader->sampleRate, 44100.0);
        // Longer than two seconds and shorter than five: 88200 to 220500 samples, with the loops
        // at about 162831 and 122123.
        EXPECT_GT (reader->lengthInSamples, 2 * 44100);
        EXPECT_LT (reader->lengthInSamples, 5 * 44100);
        const auto audio = readAll (*reader);

        // A render restarted at sample 2560 hears the first hit at once, well above the 0.001
        // the ARA suites take for sound.
        for (int c = 0; c < audio.getNumChannels(); ++c)
            EXPECT_GT (audio.getMagnitude (c, 2560, 256), 0.01f) << c;
    }
}
