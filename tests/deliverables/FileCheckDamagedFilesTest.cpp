// Damaged files from the wild, each the smallest of its kind, through the built program's file
// check: each is answered with a failure and its reason, or, where only its metadata is odd, with
// the measurement of its intact audio; never a crash, a run without end, a sanitizer's report, a
// framework assertion (which only the checked build reports), or a complete measurement of samples
// the file does not hold.

#include "FileCheckProgramRun.h"
#include "ScopedTempFolder.h"
#include "TestFlacFiles.h"
#include "TestWavFiles.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace TestWavFiles;
namespace Flac = TestFlacFiles;

constexpr int rate = 48000;
const juce::String unreadable ("Could not read the audio file.");
const juce::String decodingFailed ("Audio decoding failed; partial measurements were discarded.");

// Three seconds of a stereo tone, 16 bits.
juce::MemoryBlock flacTone()
{
    return Flac::tone (2, 3 * rate, rate, 16);
}

juce::MemoryBlock withStreamInfo (std::initializer_list<std::pair<Flac::Field, juce::uint64>> fields)
{
    auto file = flacTone();
    for (const auto& [field, value] : fields)
        Flac::set (file, field, value);
    return file;
}

// Sixteen bytes in the middle of the frames, scrambled.
juce::MemoryBlock withDamagedFrame (juce::MemoryBlock file)
{
    auto* bytes = static_cast<juce::uint8*> (file.getData());
    const auto middle = (static_cast<size_t> (Flac::audioStart (file)) + file.getSize()) / 2;
    for (size_t i = middle; i < middle + 16; ++i)
        bytes[i] ^= 0x5a;
    return file;
}

juce::MemoryBlock streamInfoOf35Bytes()
{
    auto file = flacTone();
    const auto body = static_cast<size_t> (Flac::streamInfoBody);
    static_cast<juce::uint8*> (file.getData())[body - 1] = 35;
    const juce::uint8 extra = 0;
    file.insert (&extra, 1, body + 34);
    return file;
}

// A padding block after the stream header that declares more bytes than the file has left.
juce::MemoryBlock blockPastTheEnd()
{
    auto file = flacTone();
    auto* bytes = static_cast<juce::uint8*> (file.getData());
    for (const auto& block : Flac::blocks (file))
        bytes[block.headerOffset] &= 0x7f;

    const auto length = static_cast<juce::uint32> (file.getSize());
    const juce::uint8 padding[] = { 0x81, static_cast<juce::uint8> (length >> 16), static_cast<juce::uint8> (length >> 8),
                                    static_cast<juce::uint8> (length) };
    file.insert (padding, sizeof (padding), static_cast<size_t> (Flac::audioStart (file)));
    return file;
}

juce::MemoryBlock headerOnly()
{
    auto file = flacTone();
    file.setSize (42);
    static_cast<juce::uint8*> (file.getData())[4] |= 0x80;
    return file;
}

// 96 bytes: an RF64 header whose ds64 declares 2^63 - 1 sample bytes.
juce::MemoryBlock rf64OfLargestSize()
{
    return rf64 (format (2, rate, 16, false), juce::MemoryBlock (16, true), 4, 0x7fffffffffffffffull);
}

juce::MemoryBlock formatAfterData (int bits, bool floating)
{
    return riff ({ chunk ("data", sine (2, rate, rate, 0.3, 997.0, bits, floating)), format (2, rate, bits, floating) });
}

// Text that is not UTF-8 in an INFO list and in a cue label.
juce::MemoryBlock invalidUtf8Text()
{
    const juce::uint8 text[] = { 'a', 0xc3, 0x28, 0xff, 0xfe, 0x80, 'z', 0 };
    juce::MemoryBlock info ("INFOINAM", 8), labels ("adtllabl", 8);
    const juce::uint8 infoLength[] = { sizeof (text), 0, 0, 0 };
    info.append (infoLength, 4);
    info.append (text, sizeof (text));
    const juce::uint8 labelLength[] = { 4 + sizeof (text), 0, 0, 0, 1, 0, 0, 0 };
    labels.append (labelLength, 8);
    labels.append (text, sizeof (text));
    return riff ({ format (2, rate, 16, false), chunk ("LIST", info), chunk ("LIST", labels),
                   chunk ("data", sine (2, rate, rate, 0.3, 997.0, 16, false)) });
}
} // namespace

TEST (FileCheckProgram, DamagedFilesFailWithTheirReasonAndNeverMeasureInventedAudio)
{
    const ScopedTempFolder scratch ("zel-file-check-damaged");

    struct Case
    {
        const char* name;
        std::function<juce::MemoryBlock()> make;
        int code;
        juce::String text; // the failure, or for a measured file its layout
        int channels; // as reported
    };

    const Case cases[] = {
        { "intact.flac", flacTone, 0, "Stereo", 2 },
        { "5 channels of 6 bits, block size 0.flac",
          [] { return withStreamInfo ({ { Flac::channelsLessOne, 4 }, { Flac::bitsLessOne, 5 }, { Flac::maxBlockSize, 0 } }); },
          2, unreadable, 0 },
        { "stream header of 35 bytes.flac", streamInfoOf35Bytes, 2, unreadable, 0 },
        { "2^36-1 samples, damaged frame.flac",
          [] { return withDamagedFrame (withStreamInfo ({ { Flac::totalSamples, (1ull << 36) - 1 } })); }, 2, decodingFailed, 2 },
        { "10^7 samples, damaged frame.flac",
          [] { return withDamagedFrame (withStreamInfo ({ { Flac::totalSamples, 10000000 } })); }, 2, decodingFailed, 2 },
        { "damaged frame.flac", [] { return withDamagedFrame (flacTone()); }, 2, decodingFailed, 2 },
        { "8 channels over stereo.flac", [] { return withStreamInfo ({ { Flac::channelsLessOne, 7 } }); }, 2, decodingFailed, 8 },
        { "1 channel over stereo.flac", [] { return withStreamInfo ({ { Flac::channelsLessOne, 0 } }); }, 2, decodingFailed, 1 },
        { "8 bits over 16.flac", [] { return withStreamInfo ({ { Flac::bitsLessOne, 7 } }); }, 2, decodingFailed, 2 },
        { "block past the end.flac", blockPastTheEnd, 2, unreadable, 0 },
        { "header only.flac", headerOnly, 2, decodingFailed, 2 },
        { "rf64 of 2^63-1 bytes.wav", rf64OfLargestSize, 2, unreadable, 0 },
        { "mask 0x80000000.wav", [] { return sineFile (2, rate, rate, 0.3, 997.0, 16, false, 0x80000000u); }, 0,
          "Discrete #2 (channels without a speaker position weighted 1.0)", 2 },
        { "format after data.wav", [] { return formatAfterData (16, false); }, 2, unreadable, 0 },
        { "float64 format after data.wav", [] { return formatAfterData (64, true); }, 2, unreadable, 0 },
        { "invalid utf-8 text.wav", invalidUtf8Text, 0, "Stereo", 2 },
    };

    const auto json = scratch.file ("report.json");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = scratch.file (c.name);
        ASSERT_TRUE (write (input, c.make()));

        const auto run = FileCheckProgramRun::checkFile (input, json);
        ASSERT_EQ (run.end, FileCheckProgramRun::Run::End::exited) << run.describe();
        EXPECT_EQ (run.code, c.code) << run.output;
        EXPECT_FALSE (run.sanitizerReport()) << run.output;
        EXPECT_FALSE (run.frameworkAssertion()) << run.output;

        const auto entry = run.entry();
        ASSERT_TRUE (entry.isObject()) << run.output;
        EXPECT_EQ ((int) entry["channels"], c.channels);
        EXPECT_EQ ((bool) entry["complete"], c.code == 0) << entry["result"].toString();
        EXPECT_EQ (c.code == 0 ? entry["layout"].toString() : entry["result"].toString(), c.text);
    }
}
