/*
 * Checks how an audio file gets from disk into a loudness engine: test files are written or
 * damaged in a temporary folder, passed to a Loader, and then the file, engine, playback state,
 * status texts and window title are compared with what went in. A load reports reading, then
 * analysis, and ends loaded, closed after an error, or still in the loading state after a cancel.
 * Buffer tests bypass the loader and fill a file object by hand. Cases that depend on the process
 * itself run in a child process, which returns its findings as one line of text in a report file.
 * Dialog tests must arrange their answer before the call that opens the dialog, because that call
 * does not return until it is answered.
 */
#include "AudioFileTestLoader.h"

#include "audiofile/LoudnessAudioFilePlaybackState.h"
#include "dsp/PluginDecodedAudioFormat.h"
#include "util/PluginHostKind.h"
#include "params/PluginParameterIndex.h"
#include "util/PluginAudioDeviceAccess.h"

#include "../engine/LoudnessTestEngine.h"
#include "ChildTestRun.h"
#include "ScopedTempFolder.h"
#include "TestFlacFiles.h"
#include "TestWavFiles.h"
#include "MessageDispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>

#include <dlfcn.h>
#include <sys/stat.h>

namespace
{
using namespace AudioFileTestLoading;

constexpr double pi = 3.14159265358979323846;
// Compared with the last status of a failed load as a whole string, so a change of wording in the
// loader has to be made here too.
constexpr const char* unreadable = "Error: Failed to read file (unsupported file type?)";
// The window's title while no file name is shown: after a failed or cancelled load, and for an
// empty name.
constexpr const char* productName = "ZEL Vantorin";

// A 1 kHz tone at half scale; each channel has its own phase.
juce::AudioBuffer<float> tone (int channels, int length, double rate)
{
    // The channel number is added to the phase in radians, so channel 0 starts at 0 and channel 1
    // at 0.5 × sin 1 ≈ 0.42. Channels that were swapped or copied over each other would therefore
    // fail a comparison by sample.
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, 0.5f * static_cast<float> (std::sin (2.0 * pi * 1000.0 * i / rate + c)));
    return buffer;
}

// Writes the whole buffer in the given format and returns false if the file, the writer or the
// writing fails. A FileOutputStream starts at the end of an existing file, so callers pass paths
// that do not exist yet. The file is complete only when this returns, since the writer finishes
// its header as it is destroyed.
bool writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio, double rate,
                 int bits, int quality = 0)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, static_cast<unsigned int> (audio.getNumChannels()), bits, {}, quality));
    if (writer == nullptr)
        return false;

    // A writer that was created owns the stream and deletes it, so the unique_ptr has to let go.
    // After a refused creation it must keep the stream, which is why this follows the null check.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// Looks at the output as well as the start, because a child process can be started without the
// program in it ever running. Only text beginning with "ffmpeg" counts.
bool ffmpegWorks()
{
    juce::ChildProcess probe;
    return probe.start (juce::StringArray { "ffmpeg", "-version" }, juce::ChildProcess::wantStdOut)
           && probe.readAllProcessOutput().startsWith ("ffmpeg");
}

// Converts source to target with the given codec arguments and counts as done only if ffmpeg exits
// with 0 and leaves a file that is not empty. The container follows from the target's extension,
// so the name matters as much as the codec.
bool encodeWithFfmpeg (const juce::File& source, const juce::File& target, const juce::StringArray& codec)
{
    juce::StringArray command { "ffmpeg", "-v", "error", "-y", "-i", source.getFullPathName() };
    // ffmpeg applies options to the next file on its command line: the codec arguments must stand
    // after the input and before the target.
    command.addArray (codec);
    command.add (target.getFullPathName());

    juce::ChildProcess encoder;
    if (! encoder.start (command, juce::ChildProcess::wantStdErr))
        return false;
    // Reading to the end waits for the encoder to close its output and keeps a full pipe from
    // blocking it; the exit code is asked for afterwards. With "-v error" there is text only if
    // something went wrong.
    const auto errors = encoder.readAllProcessOutput();
    if (errors.isNotEmpty())
        std::cout << "ffmpeg: " << errors << "\n";
    return encoder.getExitCode() == 0 && target.getSize() > 0;
}

double rmsDb (const juce::AudioBuffer<float>& audio, int channel, int start, int count)
{
    return 20.0 * std::log10 (audio.getRMSLevel (channel, start, count));
}

} // namespace

//==================================================================================================
// Formats

TEST (LoudnessAudioFileFormats, EveryReadableFormatOpens)
{
    ScopedTempFolder folder ("zel-audiofile-formats");
    const auto withFfmpeg = ffmpegWorks();
    if (! withFfmpeg)
        std::cout << "ffmpeg is not installed: the Opus and MP3 files are not checked\n";

    // One second at each of the two rates. The native encoders take either one, while the ffmpeg
    // cases start from the 48 kHz WAV file below.
    const auto source44 = tone (2, 44100, 44100.0);
    const auto source48 = tone (2, 48000, 48000.0);
    const auto sourceWav = folder.file ("source48.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudio (wav, sourceWav, source48, 48000.0, 24));

    struct Case
    {
        // Serves as file name, trace label and expected window title at once; its extension also
        // tells ffmpeg which container to write.
        const char* name;
        // Creates the file at the given path. The lambdas refer to the source buffers and the
        // source WAV file, which outlive the table.
        std::function<bool (const juce::File&)> make;
        double rate;
        int length;
        int lengthTolerance; // samples a lossy codec may add or drop
        float sampleTolerance; // 0 for lossy codecs, which are checked by level only
        bool needsFfmpeg;
    };

    // The sample tolerances follow the stored width: 1/32768 is one step of 16 bits, and 1.0e-6 is
    // a little over eight steps of 24 bits. The length tolerance is 0 except for MP3, which may
    // come out anywhere from 44544 to 51456 samples.
    const Case cases[] = {
        { "16 bit.wav", [&] (const juce::File& f) { juce::WavAudioFormat w; return writeAudio (w, f, source44, 44100.0, 16); },
          44100.0, 44100, 0, 1.0f / 32768.0f, false },
        { "float.wav", [&] (const juce::File& f) { juce::WavAudioFormat w; return writeAudio (w, f, source44, 44100.0, 32); },
          44100.0, 44100, 0, 1.0e-7f, false },
        { "24 bit.aiff", [&] (const juce::File& f) { juce::AiffAudioFormat a; return writeAudio (a, f, source44, 44100.0, 24); },
          44100.0, 44100, 0, 1.0e-6f, false },
        { "24 bit.flac", [&] (const juce::File& f) { juce::FlacAudioFormat a; return writeAudio (a, f, source48, 48000.0, 24); },
          48000.0, 48000, 0, 1.0e-6f, false },
        { "vorbis.ogg", [&] (const juce::File& f) { juce::OggVorbisAudioFormat a; return writeAudio (a, f, source44, 44100.0, 16, 8); },
          44100.0, 44100, 0, 0.0f, false },
        { "opus.opus", [&] (const juce::File& f) { return encodeWithFfmpeg (sourceWav, f, { "-c:a", "libopus", "-b:a", "160k" }); },
          48000.0, 48000, 0, 0.0f, true },
        { "lame.mp3", [&] (const juce::File& f) { return encodeWithFfmpeg (sourceWav, f, { "-c:a", "libmp3lame", "-b:a", "256k" }); },
          48000.0, 48000, 3456, 0.0f, true },
    };

    for (const auto& c : cases)
    {
        if (c.needsFfmpeg && ! withFfmpeg)
            continue;

        SCOPED_TRACE (c.name);
        const auto path = folder.file (c.name);
        ASSERT_TRUE (c.make (path));

        // A new loader for each format, so that the statuses, engine state and window title seen
        // below cannot be left over from the format before.
        Loader loader;
        ASSERT_TRUE (loader.load ({ path.getFullPathName() }));

        const auto& file = loader.file;
        EXPECT_EQ (file.getState(), AUDIO_FILE_STATE_LOADED);
        EXPECT_EQ (loader.engine.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);
        EXPECT_EQ (file.numChannels, 2);
        EXPECT_EQ (file.sampleRate, c.rate);
        EXPECT_NEAR (file.lengthInSamples, c.length, c.lengthTolerance);
        ASSERT_EQ (file.files.size(), 1u);
        EXPECT_EQ (file.files.front(), path);
        EXPECT_TRUE (loader.receiver.statuses.contains ("reading audio samples ..."));
        EXPECT_TRUE (loader.receiver.statuses.contains ("analyzing loudness ..."));
        EXPECT_EQ (loader.window.getName(), juce::String (c.name));
        EXPECT_EQ (loader.engine.getChannelSet(), juce::AudioChannelSet::stereo());

        // Files at 44.1 kHz were made from the first tone and the others from the second, so the
        // rate alone finds the right reference.
        const auto& expected = c.rate == 44100.0 ? source44 : source48;
        for (int channel = 0; channel < 2; ++channel)
        {
            // Samples 10000 to 29999 lie well inside even the shortest accepted file, away from
            // the ends where a lossy codec may fade or pad. As the tone is steady, a codec's delay
            // does not change its level there. Exact formats get 0.01 dB, lossy ones 0.5 dB.
            EXPECT_NEAR (rmsDb (file.samples, channel, 10000, 20000), rmsDb (expected, channel, 10000, 20000),
                         c.sampleTolerance > 0.0f ? 0.01 : 0.5);

            // Lossy files skip this: their waveform differs from the source even when the level is
            // right. The assertion ends the test at the first wrong sample instead of reporting
            // thousands.
            if (c.sampleTolerance > 0.0f)
                for (int i = 0; i < c.length; ++i)
                    ASSERT_NEAR (file.samples.getSample (channel, i), expected.getSample (channel, i), c.sampleTolerance);
        }
    }
}

TEST (LoudnessAudioFileFormats, OpusFormatRefusesWhatIsNotOpus)
{
    // The factory returns a plain pointer that the caller has to delete, hence the unique_ptr.
    const std::unique_ptr<juce::AudioFormat> format (PluginDecodedAudioFormat::createOpus());
    auto& opus = *format;
    EXPECT_EQ (opus.getFileExtensions(), juce::StringArray (".opus"));
    EXPECT_EQ (opus.getPossibleSampleRates(), juce::Array<int> (48000));

    // Starts with the four bytes that open an Ogg page, so a check of these alone would accept it;
    // the refusal has to come from what follows.
    const char text[] = "OggS but not really an Ogg Opus stream, only text.";
    // The last argument makes the stream refer to the text without copying it, which works because
    // the array outlives both streams.
    auto* stream = new juce::MemoryInputStream (text, sizeof (text), false);
    EXPECT_EQ (opus.createReaderFor (stream, false), nullptr);
    delete stream; // kept by the caller when asked to

    // Here the format is told to delete the stream when opening fails, so the test must not delete
    // it again.
    EXPECT_EQ (opus.createReaderFor (new juce::MemoryInputStream (text, sizeof (text), false), true), nullptr);
    // The format only reads. It returns no writer even before there is a stream to write to.
    EXPECT_EQ (opus.createWriterFor (nullptr, 48000.0, 2, 16, {}, 0), nullptr);
}

//==================================================================================================
// Loading

TEST (LoudnessAudioFileLoading, UnreadableFilesShowTheErrorAndLeaveEverythingAsItWas)
{
    // Collects files that must be refused for different reasons, then runs them all through one
    // loop with the same expectations. Where a file's fault lies in its header, the test first
    // confirms what the framework's reader makes of it.
    ScopedTempFolder folder ("zel-audiofile-unreadable");

    const auto text = folder.file ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("This is not audio at all, only some text in a file named like one."));
    const auto notes = folder.file ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("Neither is this."));

    // A WAV file cut short: its header still declares the whole second.
    const auto truncated = folder.file ("truncated.wav");
    {
        juce::WavAudioFormat wav;
        ASSERT_TRUE (writeAudio (wav, truncated, tone (2, 44100, 44100.0), 44100.0, 16));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (truncated.loadFileAsData (bytes));
        // The tone takes 44100 × 2 channels × 2 bytes = 176400 bytes. Cutting 10000 bytes from the
        // end removes 2500 frames, while the header stays as it was.
        ASSERT_TRUE (truncated.replaceWithData (bytes.getData(), bytes.getSize() - 10000));

        // The framework's reader opens it as if it were whole and would read silence at the end.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (truncated), true));
        // Proves the premise: opening succeeds with the full 44100 samples, so the refusal below
        // has to rest on something other than a reader that fails to open.
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 44100);
    }

    // Compressed files cut short: their readers give up (MP3) or read silence (FLAC) before the
    // length the stream header declares.
    const auto cutInHalf = [] (const juce::File& file)
    {
        // The file is overwritten only after it was read completely; the second half of its bytes
        // is then gone, while the header at the front survives.
        juce::MemoryBlock bytes;
        return file.loadFileAsData (bytes) && file.replaceWithData (bytes.getData(), bytes.getSize() / 2);
    };
    const auto truncatedFlac = folder.file ("truncated.flac");
    {
        juce::FlacAudioFormat flac;
        ASSERT_TRUE (writeAudio (flac, truncatedFlac, tone (2, 48000, 48000.0), 48000.0, 16));
        ASSERT_TRUE (cutInHalf (truncatedFlac));
    }
    // Declared outside the branch because the list of bad files below names it in any case.
    // Without ffmpeg nothing exists at this path.
    const auto truncatedMp3 = folder.file ("truncated.mp3");
    const auto withFfmpeg = ffmpegWorks();
    if (withFfmpeg)
    {
        const auto source = folder.file ("source.wav");
        juce::WavAudioFormat wav;
        ASSERT_TRUE (writeAudio (wav, source, tone (2, 48000, 48000.0), 48000.0, 16));
        ASSERT_TRUE (encodeWithFfmpeg (source, truncatedMp3, { "-c:a", "libmp3lame", "-b:a", "256k" }));
        ASSERT_TRUE (cutInHalf (truncatedMp3));
    }
    else
    {
        std::cout << "ffmpeg is not installed: the cut-off MP3 file is not checked\n";
    }

    // Only a path: no file is ever created here.
    const auto vanished = folder.file ("vanished.wav");

    // FLAC files whose stream header declares more samples than the sample buffer can count (the
    // framework's reader keeps 32 bits of the count): cut to int, both would be negative lengths.
    const auto declaring = [&folder] (const char* name, juce::uint64 declared)
    {
        const auto flac = folder.file (name);
        juce::FlacAudioFormat format;
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this lambda has to
        // return a file.
        EXPECT_TRUE (writeAudio (format, flac, tone (2, 4800, 48000.0), 48000.0, 16));
        juce::MemoryBlock bytes;
        EXPECT_TRUE (flac.loadFileAsData (bytes));

        // "fLaC", the block header, then STREAMINFO: the total sample count is the low 36 bits
        // of the eight bytes from offset 18.
        auto* info = static_cast<juce::uint8*> (bytes.getData()) + 18;
        // The upper half of this byte belongs to the field before the count and must be kept; only
        // the lower half takes bits 32 to 35. For 2^31 + 4800 those bits are 0.
        info[3] = static_cast<juce::uint8> ((info[3] & 0xf0) | ((declared >> 32) & 0x0f));
        // Stores the low 32 bits with the highest byte first: 2^31 + 4800 becomes 80 00 12 C0 in
        // hexadecimal.
        for (int i = 0; i < 4; ++i)
            info[4 + i] = static_cast<juce::uint8> (declared >> (8 * (3 - i)));

        EXPECT_TRUE (flac.replaceWithData (bytes.getData(), bytes.getSize()));
        // Opening the patched file again shows that the right bits were hit: the reader must
        // report exactly the declared count.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (flac), true));
        EXPECT_NE (reader, nullptr);
        if (reader != nullptr)
        {
            EXPECT_EQ (static_cast<juce::uint64> (reader->lengthInSamples), declared);
        }
        return flac;
    };
    // Cut to a 32-bit int this would be -2147478848, and the one below -1. Only 4800 samples are
    // really in either file.
    const auto pastInt = declaring ("past-int.flac", (juce::uint64 (1) << 31) + 4800);
    const auto largest = declaring ("largest.flac", 0xffffffffu);

    // FLAC files whose stream header contradicts their stereo 16-bit frames: the framework's reader
    // would make up the missing channels or shift the samples by the wrong width.
    const auto contradicting = [&folder] (const char* name, TestFlacFiles::Field field, juce::uint64 value)
    {
        // Changes one header field of a valid one-second file and leaves the encoded frames alone,
        // so header and frames disagree about exactly one thing.
        auto bytes = TestFlacFiles::tone (2, 48000, 48000.0, 16);
        TestFlacFiles::set (bytes, field, value);
        const auto flac = folder.file (name);
        EXPECT_TRUE (flac.replaceWithData (bytes.getData(), bytes.getSize()));
        return flac;
    };
    // The header stores both of these as one less than the value, so 7 stands for eight channels
    // here and for eight bits below.
    const auto eightChannels = contradicting ("8 channels.flac", TestFlacFiles::channelsLessOne, 7);
    const auto eightBits = contradicting ("8 bits.flac", TestFlacFiles::bitsLessOne, 7);

    // What the framework's readers would hang on or allocate gigabytes for, and what they would
    // read as silence: none of it reaches them.
    using namespace TestWavFiles;
    // A directory, though its name ends like that of an audio file.
    const auto folderNamedFlac = folder.file ("album.flac");
    ASSERT_TRUE (folderNamedFlac.createDirectory());
    // Opening a named pipe for reading waits until somebody opens it for writing, which nobody
    // does here. A loader that simply opened it would never return.
    const auto fifo = folder.file ("pipe.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // One frame of 3000 channels at 16 bits takes 6000 bytes, so the 60000 bytes hold ten complete
    // frames; the channel count is what sets this file apart.
    const auto manyChannels = folder.file ("3000.wav");
    ASSERT_TRUE (write (manyChannels, riff ({ format (3000, 48000, 16, false), chunk ("data", juce::MemoryBlock (60000, true)) })));
    // The audio is in order, but the chunk after it declares 2147483647 bytes and brings only 100.
    const auto hugeMetadata = folder.file ("bext.wav");
    ASSERT_TRUE (write (hugeMetadata, riff ({ format (1, 48000, 16, false), chunk ("data", sine (1, 4800, 48000, 0.5, 997.0, 16, false)),
                                              chunk ("bext", juce::MemoryBlock (100, true), 0x7fffffffu) })));
    const auto twelveBits = folder.file ("12bit.wav");
    ASSERT_TRUE (write (twelveBits, riff ({ format (1, 48000, 12, false), chunk ("data", juce::MemoryBlock (9600, true)) })));

    // Every entry must end the same way, whatever is wrong with it. To cover another kind of bad
    // file, create it above and add it here.
    for (const auto& bad : { text, notes, truncated, truncatedFlac, truncatedMp3, vanished, folderNamedFlac, fifo, manyChannels,
                             hugeMetadata, twelveBits, pastInt, largest, eightChannels, eightBits })
    {
        // Without ffmpeg this path would only repeat the case of the missing file.
        if (bad == truncatedMp3 && ! withFfmpeg)
            continue;

        SCOPED_TRACE (bad.getFileName().toStdString());

        Loader loader;
        // Both settings are given known values before the load, so that the checks below notice if
        // a failed load changes them.
        loader.engine.setBool (PLUGIN_PARAM_BOOL_SHOW_STATS, true, false);
        loader.engine.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 2, false);

        EXPECT_FALSE (loader.load ({ bad.getFullPathName() }));

        // The error must be the last status; anything reported after it would replace it on the
        // display.
        EXPECT_EQ (loader.receiver.statuses.strings.getLast(), juce::String (unreadable));
        // An error closes the file, unlike a cancelled job, which leaves it in the loading state.
        EXPECT_EQ (loader.file.getState(), AUDIO_FILE_STATE_CLOSED);
        EXPECT_EQ (loader.engine.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_IDLE);
        EXPECT_EQ (loader.file.numChannels, 0);
        EXPECT_EQ (loader.file.samples.getNumSamples(), 0);
        EXPECT_EQ (loader.engine.getChannelSet(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE (loader.engine.getBool (PLUGIN_PARAM_BOOL_SHOW_STATS));
        EXPECT_EQ (loader.engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 2);
        EXPECT_EQ (loader.window.getName(), juce::String (productName));
        EXPECT_FALSE (loader.logHas ("opt 1>2"));
    }
}

TEST (LoudnessAudioFileLoading, SamplesAreReadInEngineBlocksAndPaddedWithSilence)
{
    ScopedTempFolder folder ("zel-audiofile-blocks");
    const auto path = folder.file ("short.wav");
    // 1000 samples are deliberately no round block length. Stored as 32-bit floats they come back
    // unchanged, which allows the exact comparison below.
    const auto audio = tone (1, 1000, 48000.0);
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudio (wav, path, audio, 48000.0, 32));

    Loader loader;
    ASSERT_TRUE (loader.load ({ path.getFullPathName() }));

    const auto& samples = loader.file.samples;
    // The file keeps its true length of 1000 although its buffer has 1024 samples. Code that walks
    // the buffer by its own size also gets the 24 silent samples at the end.
    EXPECT_EQ (loader.file.lengthInSamples, 1000);
    ASSERT_EQ (samples.getNumSamples(), 1024);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (samples.getSample (0, i), audio.getSample (0, i));
    EXPECT_EQ (samples.getMagnitude (0, 1000, 24), 0.0f);
}

TEST (LoudnessAudioFileLoading, NonFiniteSamplesLoadAsSilenceAndDoubleFloatFilesLoad)
{
    ScopedTempFolder folder ("zel-audiofile-samples");
    auto audio = tone (2, 4800, 48000.0);
    // The damaged values sit near the start, in the middle and on the very last sample, in both
    // channels, so that a clean-up missing one channel or the end of the file would show.
    audio.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    audio.setSample (1, 2000, std::numeric_limits<float>::infinity());
    audio.setSample (1, 4799, -std::numeric_limits<float>::infinity());
    const auto damaged = folder.file ("damaged.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudio (wav, damaged, audio, 48000.0, 32));

    // The same sine is written in 64 and in 32 bits. Both must give identical floats once loaded,
    // so the 32-bit file serves as the reference.
    const auto doubles = folder.file ("float64.wav");
    ASSERT_TRUE (TestWavFiles::write (doubles, TestWavFiles::sineFile (2, 4800, 48000, 0.5, 997.0, 64, true)));
    const auto singles = folder.file ("float32.wav");
    ASSERT_TRUE (TestWavFiles::write (singles, TestWavFiles::sineFile (2, 4800, 48000, 0.5, 997.0, 32, true)));

    {
        Loader loader;
        ASSERT_TRUE (loader.load ({ damaged.getFullPathName() }));
        const auto& samples = loader.file.samples;
        // An exact comparison is enough: NaN equals nothing and infinity is not 0, so either one
        // left in place would fail.
        EXPECT_EQ (samples.getSample (0, 10), 0.0f);
        EXPECT_EQ (samples.getSample (1, 2000), 0.0f);
        EXPECT_EQ (samples.getSample (1, 4799), 0.0f);
        // The neighbour of a damaged sample keeps its value; only the damaged sample itself is
        // silenced.
        EXPECT_EQ (samples.getSample (0, 11), audio.getSample (0, 11));
    }

    juce::AudioBuffer<float> expected;
    {
        Loader loader;
        ASSERT_TRUE (loader.load ({ singles.getFullPathName() }));
        // Copies the audio, because the loader that owns it is destroyed at the end of this block.
        expected = loader.file.samples;
    }

    Loader loader;
    ASSERT_TRUE (loader.load ({ doubles.getFullPathName() }));
    EXPECT_EQ (loader.file.lengthInSamples, 4800);
    EXPECT_EQ (loader.file.channelLayout, juce::AudioChannelSet::stereo());
    // An assertion, because the loop below may index both buffers only if they are equally long.
    ASSERT_EQ (loader.file.samples.getNumSamples(), expected.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4800; ++i)
            ASSERT_EQ (loader.file.samples.getSample (c, i), expected.getSample (c, i)) << c << " " << i;
}

TEST (LoudnessAudioFileLoading, WithoutReplacingTheListOnlyTheFirstPathLoads)
{
    ScopedTempFolder folder ("zel-audiofile-list");
    juce::WavAudioFormat wav;
    const auto first = folder.file ("first.wav"), second = folder.file ("second.wav"), listed = folder.file ("listed.wav");
    // The three files differ in length (4800, 9600 and 2400 samples), so the length alone tells
    // which one was loaded.
    ASSERT_TRUE (writeAudio (wav, first, tone (1, 4800, 48000.0), 48000.0, 16));
    ASSERT_TRUE (writeAudio (wav, second, tone (2, 9600, 48000.0), 48000.0, 16));
    ASSERT_TRUE (writeAudio (wav, listed, tone (2, 2400, 48000.0), 48000.0, 16));

    Loader loader;
    ASSERT_TRUE (loader.load ({ listed.getFullPathName() }));
    // With false, the audio comes from the first path while the list still names the file loaded
    // before. Audio and list may therefore belong to different files.
    ASSERT_TRUE (loader.load ({ first.getFullPathName(), second.getFullPathName() }, false));

    EXPECT_EQ (loader.file.lengthInSamples, 4800);
    EXPECT_EQ (loader.file.numChannels, 1);
    EXPECT_EQ (loader.file.files, std::vector<juce::File> { listed });

    // With true, the list takes over both paths in the order given, and again the first one
    // supplies the audio: 9600 samples.
    ASSERT_TRUE (loader.load ({ second.getFullPathName(), first.getFullPathName() }, true));
    EXPECT_EQ (loader.file.lengthInSamples, 9600);
    EXPECT_EQ (loader.file.files, (std::vector<juce::File> { second, first }));
}

TEST (LoudnessAudioFileLoading, TheEngineFollowsTheFileWhileLoadingAndReturnsToTheOutputLayout)
{
    ScopedTempFolder folder ("zel-audiofile-layout");
    const auto path = folder.file ("mono.wav");
    juce::WavAudioFormat wav;
    // Mono at 44.1 kHz, so the file's layout differs from the stereo output and both layouts leave
    // a trace in the log.
    ASSERT_TRUE (writeAudio (wav, path, tone (1, 24000, 44100.0), 44100.0, 16));

    Loader loader;
    ASSERT_TRUE (loader.load ({ path.getFullPathName() }));

    const auto mono = std::find (loader.log.begin(), loader.log.end(), "layout Mono");
    ASSERT_NE (mono, loader.log.end());
    // The search starts at the mono entry, so the stereo layout has to come after it. An earlier
    // stereo entry does not count.
    EXPECT_NE (std::find (mono, loader.log.end(), "layout Stereo"), loader.log.end());
    EXPECT_EQ (loader.engine.getChannelSet(), juce::AudioChannelSet::stereo());

    // The engine runs the file's own format; the state plays it on the output's.
    EXPECT_EQ (loader.engine.getSrcChannelCount(), 1);
    EXPECT_EQ (loader.engine.getSampleRate(), 44100.0f);
    // One entry for each output channel, holding the file channel it plays: both outputs take the
    // file's only channel, 0.
    EXPECT_EQ (loader.state.channelMap, (std::vector<int> { 0, 0 }));
    EXPECT_NE (loader.state.getConverter(), nullptr);
    // All statuses are joined first so that one search finds the word in any of them. Mono played
    // on stereo is not a mismatch.
    EXPECT_FALSE (loader.receiver.statuses.joinIntoString ("|").contains ("Warning"));
}

TEST (LoudnessAudioFileLoading, AnalysisShowsItsViewAndClosingGivesTheSettingsBack)
{
    ScopedTempFolder folder ("zel-audiofile-view");
    const auto path = folder.file ("view.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudio (wav, path, tone (2, 48000, 48000.0), 48000.0, 16));

    Loader loader;
    auto& engine = loader.engine;
    // Histogram hold and raster type start with values other than those the analysis sets (true
    // and 5). Without that difference neither the change nor its reversal could be seen.
    engine.setBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, false, false);
    engine.setBool (PLUGIN_PARAM_BOOL_SHOW_STATS, true, false);
    engine.setBool (PLUGIN_PARAM_BOOL_LIVE_MONITORING, true, false);
    engine.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 1, false);

    ASSERT_TRUE (loader.load ({ path.getFullPathName() }));
    EXPECT_TRUE (engine.getBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD));
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 5);

    // Closing restores the values from before the load and detaches the file from the playback
    // state.
    loader.file.close (&loader.state, true);
    EXPECT_FALSE (engine.getBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD));
    EXPECT_TRUE (engine.getBool (PLUGIN_PARAM_BOOL_SHOW_STATS));
    EXPECT_TRUE (engine.getBool (PLUGIN_PARAM_BOOL_LIVE_MONITORING));
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 1);
    EXPECT_EQ (loader.state.getFile(), nullptr);

    // Closing a closed file tells nobody and leaves the settings as they are.
    engine.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 3, false);
    // The log is emptied so that entries of the load and the first close cannot be taken for
    // entries of the second. The raster type is 3 by now: restoring the old saved settings a
    // second time would bring back 1.
    loader.log.clear();
    loader.file.close (&loader.state, true);
    EXPECT_FALSE (loader.logHas ("analysis"));
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 3);

    // A file that goes while open gives its engine the saved settings back.
    {
        // Locals are destroyed in reverse order, so the file goes first, while the state it was
        // loaded into and that state's owner still exist.
        TestOwner owner;
        LoudnessAudioFilePlaybackState state (owner);
        LoudnessAudioFile other (engine, true);
        other.progressReceiver = &loader.receiver.hooks;
        ASSERT_TRUE (other.loadFiles (state, { path.getFullPathName() }, true));
        // The analysis has replaced the 3 with its own 5, so the 3 seen after the block can only
        // come from the file's destruction.
        EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 5);
    }
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 3);
}

TEST (LoudnessAudioFileLoading, CancelledJobsLeaveTheEngineIdleAndNeverAnalysed)
{
    ScopedTempFolder folder ("zel-audiofile-cancel");
    const auto path = folder.file ("cancel.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudio (wav, path, tone (2, 96000, 48000.0), 48000.0, 16));

    // One job is cancelled before there is any audio to analyse, the other once the analysis has
    // been announced. Both must leave the engine idle.
    for (const auto* step : { "reading audio samples ...", "analyzing loudness ..." })
    {
        SCOPED_TRACE (step);
        Loader loader;
        loader.receiver.cancelAt = step;

        EXPECT_FALSE (loader.load ({ path.getFullPathName() }));
        EXPECT_EQ (loader.engine.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_IDLE);
        EXPECT_FALSE (loader.logHas ("opt 2>3"));
        // The file is not closed by a cancel: it stays in the loading state, and code that handles
        // a refused load must not expect the closed state alone.
        EXPECT_EQ (loader.file.getState(), AUDIO_FILE_STATE_LOADING);
        EXPECT_EQ (loader.window.getName(), juce::String (productName));
    }
}

//==================================================================================================
// The audio buffers

namespace
{
// A file holding length source samples of channels channels, 0.001 × (sample + 1) + channel.
void fillSource (LoudnessAudioFile& file, int channels, int length)
{
    // Puts audio straight into the public fields, without a file on disk or an analysis. No value
    // is 0, so silence can be told from source samples: 100 samples of channel 0 run from 0.001 to
    // 0.1, and channel 1 starts at 1.001. The file's state is not changed.
    file.samples.setSize (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            file.samples.setSample (c, i, 0.001f * static_cast<float> (i + 1) + static_cast<float> (c));
    file.numChannels = channels;
    file.lengthInSamples = length;
    file.sampleRate = 48000.0;
}
} // namespace

TEST (LoudnessAudioFileBuffers, ReadIntoBufferMapsChannelsAndRefusesRangesOutsideTheFile)
{
    SettledTestEngine engine;
    LoudnessAudioFile file (engine, true);
    fillSource (file, 1, 100);

    // Two channels show that mono goes to both sides; four show what happens to channels the mono
    // file has nothing for.
    for (const int channels : { 2, 4 })
    {
        juce::AudioBuffer<float> destination (channels, 10);
        // Clears each channel and leaves a 9 at its start. The 9 must be replaced in every
        // channel, by audio in the first two and by silence in the rest, so a channel that is
        // merely skipped is found.
        for (int c = 0; c < channels; ++c)
            destination.applyGain (c, 0, 10, 0.0f), destination.setSample (c, 0, 9.0f);

        // Samples 90 to 99 reach exactly to the end of the file and are still allowed.
        ASSERT_TRUE (file.readIntoBuffer (destination, 90, 10));
        for (int i = 0; i < 10; ++i)
        {
            EXPECT_EQ (destination.getSample (0, i), file.samples.getSample (0, 90 + i));
            EXPECT_EQ (destination.getSample (1, i), file.samples.getSample (0, 90 + i));
        }
        for (int c = 2; c < channels; ++c)
            EXPECT_EQ (destination.getMagnitude (c, 0, 10), 0.0f);
    }

    juce::AudioBuffer<float> destination (1, 10);
    struct Range
    {
        int start, count;
    };
    // The first range ends at 101 of 100 samples, the second starts before the file and the third
    // is empty. The last lies inside the file but needs 11 samples of a destination that holds 10.
    for (const auto& r : { Range { 91, 10 }, Range { -1, 5 }, Range { 0, 0 }, Range { 0, 11 } })
        EXPECT_FALSE (file.readIntoBuffer (destination, r.start, r.count)) << r.start << " + " << r.count;
}

TEST (LoudnessAudioFileBuffers, RenderedSamplesAreSwappedReadAndCounted)
{
    SettledTestEngine engine;
    LoudnessAudioFile file (engine, true);
    fillSource (file, 2, 100);

    juce::AudioBuffer<float> rendered (2, 100);
    // Each value names its own place: 1042 is sample 42 of channel 1. Whole numbers of this size
    // are exact as floats.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            rendered.setSample (c, i, static_cast<float> (c * 1000 + i));

    // The file takes the audio over and the caller's buffer comes back without channels or
    // samples, so it cannot be used again without a new size.
    file.swapSampleBuffer (rendered);
    EXPECT_EQ (rendered.getNumChannels(), 0);
    EXPECT_EQ (rendered.getNumSamples(), 0);
    // 2 channels × 100 samples × 4 bytes = 800 bytes. Two buffers of that size would make 1600.
    EXPECT_EQ (file.getMemoryUsage(), 2 * 100 * 4);

    std::vector<float> left (20, -1.0f), right (20, -1.0f);
    // A null pointer skips its channel, here the second rendered one. The third pointer has no
    // rendered channel behind it, and its buffer must stay untouched.
    float* destination[] = { left.data(), nullptr, right.data() };
    // Copies ten samples from position 90 of the file to position 5 of the destination, so left[5]
    // to left[14] receive 90 to 99 and left[4] keeps its -1.
    EXPECT_TRUE (file.readSamples (destination, 3, 5, 90, 10));
    EXPECT_EQ (left[4], -1.0f);
    EXPECT_EQ (left[5], 90.0f);
    EXPECT_EQ (left[14], 99.0f);
    EXPECT_EQ (right[5], -1.0f); // only the two rendered channels are read

    // The same limits as for the source: past the end, before the start and an empty range are all
    // refused.
    EXPECT_FALSE (file.readSamples (destination, 3, 0, 91, 10));
    EXPECT_FALSE (file.readSamples (destination, 3, 0, -1, 10));
    EXPECT_FALSE (file.readSamples (destination, 3, 0, 0, 0));

    // Once there is rendered audio the source can be dropped; the rendered samples stay.
    file.releaseSourceIfRendered();
    EXPECT_EQ (file.samples.getNumSamples(), 0);
    EXPECT_EQ (file.renderedSamples.getNumSamples(), 100);
}

TEST (LoudnessAudioFileBuffers, CommitTakesOnlyAudioOfTheSameLength)
{
    SettledTestEngine engine, loadedEngine;

    // First equal lengths, then one sample less. A difference of a single sample is enough for the
    // refusal.
    for (const int loadedLength : { 100, 99 })
    {
        LoudnessAudioFile file (engine, false), loaded (loadedEngine, false);
        fillSource (file, 2, 100);
        fillSource (loaded, 2, loadedLength);
        // Both gains are set in every round. The first commit gives the engine -2.5, which would
        // otherwise still be there when the second round expects an untouched 0.
        loadedEngine.withOptimizerCompensationFeature().setGainDeltaDb (-2.5f);
        engine.withOptimizerCompensationFeature().setGainDeltaDb (0.0f);

        // The rendered audio is 100 samples long in both rounds, so only the length that
        // fillSource set can decide the outcome.
        juce::AudioBuffer<float> rendered (2, 100);
        rendered.clear();
        loaded.swapSampleBuffer (rendered);

        const auto same = loadedLength == 100;
        EXPECT_EQ (file.commitLoadedAudio (loaded), same);
        EXPECT_EQ (file.renderedSamples.getNumSamples(), same ? 100 : 0);
        // The loaded file ends up without rendered audio even when the commit is refused: a
        // refused commit cannot be tried again with the same object.
        EXPECT_EQ (loaded.renderedSamples.getNumSamples(), 0);
        EXPECT_EQ (engine.withOptimizerCompensationFeature().getGainDeltaDb(), same ? -2.5f : 0.0f);
    }
}

TEST (LoudnessAudioFileBuffers, ReleasingAudioClosesSilently)
{
    SettledTestEngine engine;
    EngineLog log;
    EngineEventRecorder recorder (log);
    LoudnessAudioFile file (engine, true);
    fillSource (file, 2, 100);
    // The state is set before the recorder listens, so the log can only contain what releaseAudio
    // causes.
    file.setState (AUDIO_FILE_STATE_LOADED);
    engine.addListener (&recorder);

    file.releaseAudio();
    EXPECT_EQ (file.getState(), AUDIO_FILE_STATE_CLOSED);
    EXPECT_EQ (file.samples.getNumSamples(), 0);
    EXPECT_TRUE (log.empty());
    // The recorder was created after the engine and is destroyed before it, so the engine must not
    // keep a pointer to it.
    engine.removeListener (&recorder);
}

//==================================================================================================
// Window title

TEST (LoudnessAudioFileWindow, TitleIsTheNameShortenedFrom76Characters)
{
    Loader loader;
    const auto longName = juce::String::repeatedString ("a", 76);

    struct Case
    {
        juce::String name, title;
    };

    // 75 characters are left alone; 76 are cut to 72 plus three dots, which is 75 again. The empty
    // name comes last and puts the program's name back, which the final check relies on.
    for (const auto& c : { Case { "song.wav", "song.wav" }, Case { juce::String::repeatedString ("b", 75), juce::String::repeatedString ("b", 75) },
                           Case { longName, longName.substring (0, 72) + "..." }, Case { {}, productName } })
    {
        loader.file.updateWindowTitle (loader.state, c.name);
        EXPECT_EQ (loader.window.getName(), c.title);
    }

    // Without a document window around the editor (the plug-in) nothing happens.
    loader.window.clearContentComponent();
    // The editor no longer has a window above it, so the title must still be the one from the last
    // case.
    loader.file.updateWindowTitle (loader.state, "elsewhere.wav");
    EXPECT_EQ (loader.window.getName(), juce::String (productName));
}

//==================================================================================================
// The layout warning, which needs a display for its dialog

namespace
{
// Presses the button of the next dialog that comes up modally, remembering the dialog's title.
void answerNextDialog (const juce::String& button, juce::String& title)
{
    // Queued before the dialog exists and run by the dialog's own modal loop. It looks only once:
    // if no alert is modal when it runs, nothing is pressed. The title is held by reference and
    // has to outlive the call that opens the dialog.
    juce::MessageManager::callAsync ([button, &title]
                                     {
                                         auto* dialog = dynamic_cast<juce::AlertWindow*> (
                                             juce::Component::getCurrentlyModalComponent());
                                         if (dialog == nullptr)
                                             return;

                                         title = dialog->getName();
                                         // The button is found by its exact text; if none matches,
                                         // the dialog stays open.
                                         for (auto* child : dialog->getChildren())
                                             if (auto* b = dynamic_cast<juce::Button*> (child))
                                                 if (b->getButtonText() == button)
                                                     b->triggerClick();
                                     });
}
} // namespace

TEST (LoudnessAudioFileWarning, MismatchedLayoutsAskWhetherToReconfigure)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display for the dialog";

    ScopedTempFolder folder ("zel-audiofile-warning");
    const auto path = folder.file ("stereo.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudio (wav, path, tone (2, 24000, 48000.0), 48000.0, 16));

    // Only asking to reconfigure while the settings really open gives up the load. Declining loads
    // the file, and so does asking to reconfigure when no settings can be opened.
    struct Case
    {
        bool reconfigure;
        bool settingsOpen; // the stand-alone program opens its device settings
        bool loads;
    };

    for (const auto& c : { Case { false, true, true }, Case { true, true, false }, Case { true, false, true } })
    {
        SCOPED_TRACE (c.reconfigure);
        Loader loader;
        // No channel type of the file is one of the output's.
        loader.engine.setChannelSet (juce::AudioChannelSet::discreteChannels (2));

        int opened = 0;
        // Counts the calls and returns true, the sign that the settings were opened. Otherwise the
        // hook is left as the loader has it.
        if (c.settingsOpen)
            loader.file.showAudioSettingsDialog = [&opened] { return ++opened > 0; };

        juce::String title;
        // Has to come before the load, which blocks inside the dialog until a button is pressed.
        answerNextDialog (c.reconfigure ? "Reconfigure Device" : "Continue Without Playback", title);

        EXPECT_EQ (loader.load ({ path.getFullPathName() }), c.loads);
        EXPECT_EQ (title, "Channel type mismatch");
        EXPECT_TRUE (loader.receiver.statuses.contains ("Warning: No compatible playback channels for preview"));
        EXPECT_EQ (opened, c.reconfigure && c.settingsOpen ? 1 : 0);
        EXPECT_EQ (loader.file.getState(), c.loads ? AUDIO_FILE_STATE_LOADED : AUDIO_FILE_STATE_CLOSED);

        // Loaded without playback: the state plays silence on every output channel.
        if (c.loads)
            EXPECT_EQ (loader.state.channelMap, (std::vector<int> { -1, -1 }));
    }
}

TEST (LoudnessAudioFileWarning, HooksThatAnswerQuestionsStandInForTheDialog)
{
    ScopedTempFolder folder ("zel-audiofile-answers");
    const auto path = folder.file ("stereo.wav");
    juce::WavAudioFormat wav;
    // No check for a display is needed in this test, as the hook answers in place of a window.
    ASSERT_TRUE (writeAudio (wav, path, tone (2, 24000, 48000.0), 48000.0, 16));

    for (const auto confirm : { false, true })
    {
        SCOPED_TRACE (confirm);
        Loader loader;
        loader.engine.setChannelSet (juce::AudioChannelSet::discreteChannels (2));
        loader.file.showAudioSettingsDialog = [] { return true; };

        juce::StringArray asked;
        // Receives the question as text and returns the answer: true stands for the confirming
        // button. The texts are collected so that a second question would be noticed.
        loader.receiver.hooks.answerQuestion = [&] (const juce::String& title, const juce::String& message)
        {
            asked.add (title + ": " + message);
            return confirm;
        };

        // Confirming opens the settings, whose hook returns true, so the load is given up;
        // declining loads the file without playback.
        EXPECT_EQ (loader.load ({ path.getFullPathName() }), ! confirm);
        ASSERT_EQ (asked.size(), 1);
        EXPECT_TRUE (asked[0].startsWith ("Channel type mismatch: Playback is disabled")) << asked[0];
        EXPECT_TRUE (loader.receiver.statuses.contains ("Warning: No compatible playback channels for preview"));
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    }
}

TEST (LoudnessAudioFileWarning, DeclinedOrConfirmlessDialogsNeverRunTheAction)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display for the dialog";

    Loader loader;
    // The window is given the receiver's hooks, so the status texts of the dialogs arrive in the
    // receiver's list.
    PluginProgressWindow progress ("job ...", &loader.receiver.hooks);
    int calls = 0;
    const auto action = [&calls] { return ++calls > 0; };

    struct Case
    {
        const char* confirm;
        const char* pressed;
        bool result;
    };

    // An empty confirm text stands for a dialog that offers only the declining button. The
    // action's own result is returned only when confirm was pressed.
    for (const auto& c : { Case { "Yes", "No", false }, Case { "", "No", false }, Case { "Yes", "Yes", true } })
    {
        juce::String title;
        answerNextDialog (c.pressed, title);
        EXPECT_EQ (loader.file.showWarningDialog (progress, "asking ...", "Question", "Well?", c.confirm, "No", action),
                   c.result);
        EXPECT_EQ (title, "Question");
    }

    // Three dialogs but one call: the action ran for the confirmed question alone.
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (loader.receiver.statuses, juce::StringArray ({ "asking ...", "asking ...", "asking ..." }));
}

//==================================================================================================
// A self-test run ("--test") has no job windows and no layout warning

namespace
{
// Parent and child must use the same name: the parent hands over the report's path under it, and a
// child test that finds no path skips itself.
constexpr const char* headlessReport = "ZEL_AUDIOFILE_HEADLESS_REPORT";
}

TEST (LoudnessAudioFileHeadless, LoadsWithoutWindowsNeverWaitForOne)
{
    // The child's two findings arrive as one text. The argument "--test" belongs to a whole
    // process, which is why this cannot run within the current one.
    EXPECT_EQ (runChildTest ("LoudnessAudioFileHeadless.ChildLoadsWithoutWindows", { "--test" }, headlessReport),
               "unreadable closed, mismatch loaded");
}

// Runs only as the child of the test above.
TEST (LoudnessAudioFileHeadless, ChildLoadsWithoutWindows)
{
    const auto* reportPath = childReportPath (headlessReport);
    if (reportPath == nullptr)
        GTEST_SKIP() << "runs only as a child of LoadsWithoutWindowsNeverWaitForOne";

    // Only the program has a command line; the child plays the program.
    setPluginRunsStandalone (true);

    ScopedTempFolder folder ("zel-audiofile-headless");
    const auto text = folder.file ("text.wav");
    text.replaceWithText ("not audio");
    const auto stereo = folder.file ("stereo.wav");
    juce::WavAudioFormat wav;
    writeAudio (wav, stereo, tone (2, 4800, 48000.0), 48000.0, 16);

    juce::String report;

    {
        Loader loader;
        // Without a receiver there are no hooks to answer questions, so the load has to manage
        // with what the program itself would do.
        loader.file.progressReceiver = nullptr;

        // Nobody could close the error's window: the load must end by itself.
        const auto loaded = loader.load ({ text.getFullPathName() });
        // Results go into the report instead of assertions, as the parent compares only the text.
        report << (! loaded && loader.file.getState() == AUDIO_FILE_STATE_CLOSED ? "unreadable closed" : "unreadable open");

        loader.engine.setChannelSet (juce::AudioChannelSet::discreteChannels (2));
        // Here a mismatch must load without asking, since nobody could answer.
        report << (loader.load ({ stereo.getFullPathName() }) ? ", mismatch loaded" : ", mismatch refused");
    }

    // Written last: a child that hangs or crashes on the way leaves no report, and the parent's
    // comparison fails.
    juce::File (reportPath).replaceWithText (report);
}

//==================================================================================================
// The playback warning of a load behind its progress window: a warning raised inside the window's
// modal loop once took no clicks, and the program had to be killed.

namespace
{
constexpr const char* windowedReport = "ZEL_AUDIOFILE_WINDOWED_REPORT";

// The display's own pointer, moved and pressed through the X test extension (loaded at run time,
// as the framework loads the X library): the clicks arrive as the user's do.
class DisplayPointer
{
public:
    // If a library or one of the five functions is missing, display stays null and isAvailable()
    // returns false; nothing is thrown.
    DisplayPointer()
    {
        x11 = dlopen ("libX11.so.6", RTLD_LAZY);
        xtst = dlopen ("libXtst.so.6", RTLD_LAZY);
        if (x11 == nullptr || xtst == nullptr)
            return;

        // The library's pointer types are written as void* and its time type as unsigned long, so
        // no X header is needed. The signatures must match the real ones, because a looked-up
        // symbol carries no type the compiler could check.
        openDisplay = reinterpret_cast<void* (*) (const char*)> (dlsym (x11, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XCloseDisplay"));
        flush = reinterpret_cast<int (*) (void*)> (dlsym (x11, "XFlush"));
        motion = reinterpret_cast<int (*) (void*, int, int, int, unsigned long)> (dlsym (xtst, "XTestFakeMotionEvent"));
        button = reinterpret_cast<int (*) (void*, unsigned int, int, unsigned long)> (dlsym (xtst, "XTestFakeButtonEvent"));
        // The connection is opened only when all five functions were found, so a non-null display
        // also means that click() can call them. Null selects the display named in the
        // environment.
        if (openDisplay != nullptr && closeDisplay != nullptr && flush != nullptr && motion != nullptr && button != nullptr)
            display = openDisplay (nullptr);
    }

    // The connection closes while its code is still loaded, and the extension is unloaded before
    // the library it builds on.
    ~DisplayPointer()
    {
        if (display != nullptr)
            closeDisplay (display);
        if (xtst != nullptr)
            dlclose (xtst);
        if (x11 != nullptr)
            dlclose (x11);
    }

    // Must be true before click() is called, which uses the function pointers without checking
    // them.
    bool isAvailable() const noexcept { return display != nullptr; }

    // A left click at the centre of the component as it is on the screen.
    void click (const juce::Component& component) const
    {
        const auto centre = component.getScreenBounds().getCentre();
        // Screen -1 means the one the pointer is on. The pointer has to be over the component
        // before the button goes down.
        motion (display, -1, centre.x, centre.y, 0);
        // Button 1 goes down and then up, each after a delay of 10 milliseconds.
        button (display, 1, 1, 10);
        button (display, 1, 0, 10);
        // Xlib collects requests on the client's side; without this the events could remain there
        // unsent.
        flush (display);
    }

private:
    void* x11 = nullptr;
    void* xtst = nullptr;
    void* display = nullptr;
    void* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (void*) = nullptr;
    int (*flush) (void*) = nullptr;
    int (*motion) (void*, int, int, int, unsigned long) = nullptr;
    int (*button) (void*, unsigned int, int, unsigned long) = nullptr;
};

// Clicks the named button of the first alert that comes up over the load, remembering its title.
class AlertClicker : private juce::Timer
{
public:
    // Keeps a reference to the pointer, which therefore has to outlive the clicker.
    AlertClicker (const DisplayPointer& pointerToUse, juce::String buttonToPress)
        : pointer (pointerToUse), button (std::move (buttonToPress))
    {
        // The timer runs on the message thread and is served by a modal loop too, so it goes on
        // ticking while the load is blocked in its dialog.
        startTimer (100);
    }

    ~AlertClicker() override { stopTimer(); }

    juce::String title;

private:
    // Looks ten times a second, since the alert appears at an unknown moment, possibly after a
    // progress window. As long as the alert is up the click is repeated, so one lost click does no
    // harm.
    void timerCallback() override
    {
        auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        // The click needs the button's place on the screen, which is meaningful only once the
        // alert is showing.
        if (alert == nullptr || ! alert->isShowing())
            return;

        for (auto* child : alert->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == button)
            {
                title = alert->getName();
                pointer.click (*b);
            }
    }

    const DisplayPointer& pointer;
    juce::String button;
};
} // namespace

TEST (LoudnessAudioFileWindowedWarningAlone, EitherAnswerEndsTheWarningWithOrWithoutADevice)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display for the windows";

    // The order of the four parts follows the child's loops: the outer one goes from an open
    // device to none, the inner one from declining to reconfiguring. No "--test" is passed, so the
    // windows do appear.
    EXPECT_EQ (runChildTest ("LoudnessAudioFileWindowedWarningAlone.ChildAnswersEachWarning", {}, windowedReport),
               "Channel type mismatch, Continue Without Playback: loaded, settings 0; "
               "Channel type mismatch, Reconfigure Device: closed, settings 1; "
               "No audio device, Continue Without Playback: loaded, settings 0; "
               "No audio device, Reconfigure Device: closed, settings 1; ");
}

// Runs only as the child of the test above.
TEST (LoudnessAudioFileWindowedWarningAlone, ChildAnswersEachWarning)
{
    const auto* reportPath = childReportPath (windowedReport);
    if (reportPath == nullptr)
        GTEST_SKIP() << "runs only as a child of EitherAnswerEndsTheWarningWithOrWithoutADevice";

    // A warning that takes no clicks would leave this child hanging: it ends itself, far beyond
    // its four loads of a quarter of a second of audio.
    std::thread ([] {
        std::this_thread::sleep_for (std::chrono::seconds (120));
        // Ends the process at once, without destructors or exit handlers, so it works even while
        // the main thread is stuck in a modal loop. The parent then finds no matching report.
        std::_Exit (2);
    }).detach();

    const DisplayPointer pointer;
    ASSERT_TRUE (pointer.isAvailable());

    ScopedTempFolder folder ("zel-audiofile-windowed");
    const auto stereo = folder.file ("stereo.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudio (wav, stereo, tone (2, 12000, 48000.0), 48000.0, 16));

    juce::String report;

    for (const bool deviceOpen : { true, false })
        for (const char* button : { "Continue Without Playback", "Reconfigure Device" })
        {
            // The stand-alone program's device: open on an output none of whose channel types the
            // file has, or none at all (then even a stereo output plays nothing).
            int settingsShown = 0;
            // The first function tells whether a device is open, the second stands for showing its
            // settings and counts. It refers to a local of this round, so it must be removed
            // before the round ends.
            PluginAudioDeviceAccess::install ({ [deviceOpen] { return deviceOpen; }, [&settingsShown] { ++settingsShown; } });

            Loader loader;
            loader.file.progressReceiver = nullptr;
            // Without a device the stereo layout is left alone: file and output then match, and
            // the missing device is the only reason for a warning.
            if (deviceOpen)
                loader.engine.setChannelSet (juce::AudioChannelSet::discreteChannels (2));

            bool done = false;
            bool loaded = false;

            // As the editor's button does: the load starts from the user's click.
            juce::TextButton open ("Open file(s) ...");
            open.onClick = [&]
            {
                // Blocks inside the click handler until the warning is answered. Only afterwards
                // is done set, which ends the loop below.
                loaded = loader.load ({ stereo.getFullPathName() });
                done = true;
            };
            open.setBounds (200, 200, 240, 60);
            open.addToDesktop (0);
            open.setVisible (true);
            // Waits until the button is really on the screen, as a click needs its position, but
            // gives up after 100 rounds.
            for (int i = 0; i < 100 && ! open.isShowing(); ++i)
                dispatch (20);
            dispatch (200);

            // Created before the click, because once the load has started this function does not
            // continue until the warning is gone.
            AlertClicker clicker (pointer, button);
            pointer.click (open);
            // Has no limit of its own; the thread started above ends the process if the load never
            // returns.
            while (! done)
                dispatch (20);

            EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
            EXPECT_EQ (loader.file.getState(), loaded ? AUDIO_FILE_STATE_LOADED : AUDIO_FILE_STATE_CLOSED);
            // One part of the text the parent expects, for example "No audio device, Reconfigure
            // Device: closed, settings 1; ". An alert that was never clicked would leave the title
            // empty.
            report << clicker.title << ", " << button << ": " << (loaded ? "loaded" : "closed") << ", settings "
                   << settingsShown << "; ";

            // Removes the functions that refer to this round's counter before the counter goes out
            // of scope.
            PluginAudioDeviceAccess::remove();
        }

    juce::File (reportPath).replaceWithText (report);
}
