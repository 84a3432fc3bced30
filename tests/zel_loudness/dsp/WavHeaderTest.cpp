// The header check in front of the framework's WAV reader: which files get a reader, and the
// speaker layout a mask gives.
#include "dsp/WavHeader.h"

#include "ScopedTempFolder.h"
#include "TestWavFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using Set = juce::AudioChannelSet;
using Type = juce::AudioChannelSet::ChannelType;
using Verdict = WavHeader::Verdict;
using namespace TestWavFiles;

Set channels (std::initializer_list<Type> types)
{
    return Set::channelSetWithChannels (juce::Array<Type> (types));
}

Type discrete (int index)
{
    return static_cast<Type> (Set::discreteChannel0 + index);
}
} // namespace

TEST (WavHeader, MasksAssignTheirLowestBitsInOrder)
{
    struct Case
    {
        const char* name;
        juce::uint32 mask;
        int channels;
        Set layout;
        bool unassigned; // some channel has no speaker position
    };

    const Case cases[] = {
        { "every bit on stereo", 0xffffffffu, 2, Set::stereo(), false },
        { "5.1", 0x3f, 6, Set::create5point1(), false },
        { "more bits than channels", 0x3f, 2, Set::stereo(), false },
        { "no mask on mono", 0, 1, Set::mono(), false },
        { "no mask on stereo", 0, 2, Set::stereo(), false },
        { "no mask on three", 0, 3, Set::discreteChannels (3), true },
        { "no mask on four", 0, 4, Set::discreteChannels (4), true },
        { "channels beyond the mask", 0x3, 4, channels ({ Type::left, Type::right, discrete (0), discrete (1) }), true },
        { "a reserved bit has no position", 0x80000001u, 2, channels ({ Type::left, discrete (0) }), true },
        { "top back right is the last position", 0x20000, 1, channels ({ Type::topRearRight }), false },
    };

    for (const auto& c : cases)
    {
        const auto layout = WavHeader::layoutForMask (c.mask, c.channels);
        EXPECT_EQ (layout, c.layout) << c.name << ": " << layout.getDescription();
        EXPECT_EQ (layout.size(), c.channels) << c.name;
        EXPECT_EQ (WavHeader::hasUnassignedChannels (layout), c.unassigned) << c.name;
    }

    EXPECT_FALSE (WavHeader::hasUnassignedChannels (Set::create7point1point4()));
}

TEST (WavHeader, OnlyFilesTheFrameworkReadsSafelyGetAReader)
{
    const ScopedTempFolder folder ("zel-wav-header");
    const auto zeros = [] (std::size_t bytes) { return juce::MemoryBlock (bytes, true); };
    const auto data = sine (2, 4800, 48000, 0.5, 997.0, 16, false);

    juce::MemoryBlock labels;
    labels.append ("adtl", 4);
    // A list of odd length whose pad byte the file lacks: it ends with its last byte.
    const auto unpadded = [&data] (const char* type)
    {
        juce::MemoryBlock list;
        list.append (type, 4);
        list.append ("x", 1);
        auto bytes = riff ({ format (2, 48000, 16, false), chunk ("data", data), chunk ("LIST", list) });
        bytes.setSize (bytes.getSize() - 1);
        return bytes;
    };

    // Every case is a path made in the folder: a file of the given bytes, or something else there.
    enum class Kind
    {
        file,
        folder,
        fifo,
        missing,
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        Verdict verdict;
        bool opens;
        int channels; // as the header declares them
        Kind kind = Kind::file;
    };

    const Case cases[] = {
        { "plain.wav", riff ({ format (2, 48000, 16, false), chunk ("data", data) }), Verdict::readable, true, 2 },
        { "float64.wav", sineFile (2, 480, 48000, 0.5, 997.0, 64, true), Verdict::readable, true, 2 },
        { "cut data.wav", riff ({ format (2, 48000, 16, false), chunk ("data", data, 1000000u) }), Verdict::readable, true, 2 },
        { "cue labels cut.wav", riff ({ format (2, 48000, 16, false), chunk ("data", data), chunk ("LIST", labels, 100u) }),
          Verdict::unreadable, false, 2 },
        { "labels unpadded.wav", unpadded ("adtl"), Verdict::unreadable, false, 2 },
        { "info unpadded.wav", unpadded ("INFO"), Verdict::readable, true, 2 },
        { "bext beyond the end.wav", riff ({ format (2, 48000, 16, false), chunk ("bext", zeros (600), 0x7fffffffu), chunk ("data", data) }),
          Verdict::unreadable, false, 2 },
        { "unknown chunk beyond the end.wav", riff ({ format (2, 48000, 16, false), chunk ("data", data), chunk ("junk", zeros (8), 0x7fffffffu) }),
          Verdict::readable, true, 2 },
        { "64 channels.wav", riff ({ format (64, 48000, 16, false), chunk ("data", zeros (64 * 2 * 10)) }), Verdict::readable, true, 64 },
        { "65 channels.wav", riff ({ format (65, 48000, 16, false), chunk ("data", zeros (65 * 2 * 10)) }), Verdict::tooManyChannels, false, 65 },
        { "65535 channels.wav", riff ({ format (65535, 48000, 16, false), chunk ("data", zeros (100)) }), Verdict::tooManyChannels, false, 65535 },
        { "8 bits.wav", riff ({ format (1, 48000, 8, false), chunk ("data", zeros (100)) }), Verdict::readable, true, 1 },
        { "20 bits.wav", riff ({ format (1, 48000, 20, false), chunk ("data", zeros (300)) }), Verdict::unsupportedFormat, false, 1 },
        { "16-bit float.wav", riff ({ format (1, 48000, 16, true), chunk ("data", zeros (200)) }), Verdict::unsupportedFormat, false, 1 },
        { "extensible 24.wav", riff ({ format (2, 48000, 24, false, 0x3u), chunk ("data", zeros (600)) }), Verdict::readable, true, 2 },
        { "no format.wav", riff ({ chunk ("data", data) }), Verdict::unreadable, false, 0 },
        { "not riff.wav", [] { juce::MemoryBlock b; b.append ("fLaC not really", 15); return b; }(), Verdict::other, false, 0 },
        // Not regular files: refused without opening them.
        { "folder.wav", {}, Verdict::unreadable, false, 0, Kind::folder },
        { "pipe.flac", {}, Verdict::unreadable, false, 0, Kind::fifo },
        { "missing.wav", {}, Verdict::unreadable, false, 0, Kind::missing },
    };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.file (c.name);
        if (c.kind == Kind::file)
            ASSERT_TRUE (write (file, c.bytes));
        else if (c.kind == Kind::folder)
            ASSERT_TRUE (file.createDirectory());
        else if (c.kind == Kind::fifo)
            ASSERT_EQ (mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);

        const auto header = WavHeader::read (file);
        EXPECT_EQ (header.verdict, c.verdict);
        EXPECT_EQ (header.channels, c.channels);

        // A stream on a FIFO would wait for a writer; the refused verdict already keeps every
        // reader away.
        if (c.kind != Kind::fifo)
        {
            const auto reader = header.createReader (formats, file.createInputStream());
            EXPECT_EQ (reader != nullptr, c.opens);
        }
    }
}

TEST (WavHeader, DoubleFloatSamplesReadAsTheirNearestFloats)
{
    const ScopedTempFolder folder ("zel-wav-float64");
    const auto doubles = folder.file ("float64.wav");
    const auto singles = folder.file ("float32.wav");
    ASSERT_TRUE (write (doubles, sineFile (3, 10000, 44100, 0.8, 440.0, 64, true, 0x7u)));
    ASSERT_TRUE (write (singles, sineFile (3, 10000, 44100, 0.8, 440.0, 32, true, 0x7u)));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto reader = WavHeader::read (doubles).createReader (formats, doubles.createInputStream());
    const auto reference = WavHeader::read (singles).createReader (formats, singles.createInputStream());
    ASSERT_NE (reader, nullptr);
    ASSERT_NE (reference, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 10000);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->getChannelLayout(), Set::createLCR());

    // Read in odd pieces from odd places, and past the end, which reads as silence.
    juce::AudioBuffer<float> got (3, 10100);
    juce::AudioBuffer<float> expected (3, 10100);
    expected.clear();
    ASSERT_TRUE (reference->read (&expected, 0, 10000, 0, true, true));
    for (int start = 0; start < 10100; start += 3333)
        ASSERT_TRUE (reader->read (&got, start, std::min (3333, 10100 - start), start, true, true));

    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 10100; ++i)
            ASSERT_EQ (got.getSample (c, i), expected.getSample (c, i)) << c << " " << i;
}
