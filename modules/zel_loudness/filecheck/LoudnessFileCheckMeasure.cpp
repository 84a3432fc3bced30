// The one-pass measurement of a finished WAV or FLAC file.
#include "filecheck/CheckedInputStream.h"
#include "filecheck/LoudnessFileCheck.h"

#include "dsp/LoudnessMeterSet.h"
#include "dsp/MeasurementType.h"
#include "dsp/PluginAudioLimits.h"
#include "dsp/PluginFlacAudioFormat.h"
#include "dsp/WavHeader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace LoudnessFileCheck
{
namespace
{
// Takes one audio file from path to finished result: it checks extension, header, channel count
// and sample rate, streams the samples once in blocks, then turns the totals into five values.
// Sample peak and RMS come from sums kept here; integrated loudness, LRA and true peak come from
// the LoudnessMeterSet. A stamp taken before reading must still match after the last block, or the
// values are dropped. The early exits go through failed or cancelled, so only a run that reaches
// the end becomes Complete.
constexpr int blockFrames = 4096;
constexpr int flushFrames = 64;

// The facts that must not change while the file is read.
struct FileStamp
{
    juce::int64 size = 0;
    juce::int64 modifiedMs = 0;

    static FileStamp of (const juce::File& file)
    {
        // Integer division cuts the time to whole seconds: 1234567 ms becomes 1234000, so stamps
        // that differ only in milliseconds compare equal.
        return { file.getSize(), file.getLastModificationTime().toMilliseconds() / 1000 * 1000 };
    }

    bool operator== (const FileStamp& other) const { return size == other.size && modifiedMs == other.modifiedMs; }
};

Result failed (Result result, const juce::String& message)
{
    result.state = ScanState::Failed;
    result.message = message;
    // Wipes every value so that no partial measurement survives; the file, the time and any format
    // facts gathered so far stay in the result.
    result.values.fill (std::numeric_limits<double>::quiet_NaN());
    return result;
}

Result cancelled (Result result)
{
    result = failed (std::move (result), "Cancelled");
    // Has to come after failed(), which has just set the state to Failed.
    result.state = ScanState::Cancelled;
    return result;
}

double decibels (double ratio, double factor)
{
    // Factor 10 suits a mean square and 20 an amplitude: 0.25 with 10 and 0.5 with 20 both give
    // about -6.02 dB. Silence yields minus infinity, which is a real result, unlike the NaN of a
    // failed one.
    return ratio > 0.0 ? factor * std::log10 (ratio) : -std::numeric_limits<double>::infinity();
}
} // namespace

Result measure (const juce::File& file, const ProgressCallback& progress)
{
    LoudnessMeterSet meters;
    return measure (file, meters, progress);
}

Result measure (const juce::File& file, LoudnessMeterSet& meters, const ProgressCallback& progress)
{
    Result result;
    result.file = file;
    result.measuredAt = juce::Time::currentTimeMillis();

    const auto keepGoing = [&progress] (double fraction) { return ! progress || progress (fraction); };

    // Asked before the file is touched, so while progress keeps answering false, the remaining
    // files of a batch come back quickly, each as a cancelled result.
    if (! keepGoing (0.0))
        return cancelled (std::move (result));

    if (! file.hasFileExtension ("wav;flac"))
        return failed (std::move (result), "Supported files: WAV and FLAC.");

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new PluginFlacAudioFormat(), false);

    // Before anything opens the file: a FIFO would block the open itself.
    const auto header = WavHeader::read (file);
    if (header.verdict == WavHeader::Verdict::tooManyChannels)
    {
        result.channels = header.channels;
        result.sampleRate = header.sampleRate;
        return failed (std::move (result), "Too many audio channels (at most " + juce::String (WavHeader::maxChannels) + ").");
    }

    if (header.verdict == WavHeader::Verdict::unsupportedFormat)
        return failed (std::move (result), "Unsupported sample format (supported: 8, 16, 24 or 32-bit PCM, 32 or 64-bit float).");

    std::unique_ptr<CheckedInputStream> stream;
    if (header.verdict != WavHeader::Verdict::unreadable)
        stream = std::make_unique<CheckedInputStream> (file);

    // A raw pointer, because ownership of the stream moves into createReader below. It is used
    // only after reader has proved non-null.
    auto* checked = stream.get();
    const auto stampBefore = FileStamp::of (file);

    std::unique_ptr<juce::AudioFormatReader> reader;
    if (stream != nullptr && stream->openedOk())
        reader = header.createReader (formats, std::move (stream));

    if (reader == nullptr)
        return failed (std::move (result), "Could not read the audio file.");

    checked->arm();
    result.frames = reader->lengthInSamples;
    result.sampleRate = reader->sampleRate;
    result.channels = static_cast<int> (reader->numChannels);

    if (result.channels < 1)
        return failed (std::move (result), "The file has no audio channels.");

    // A positive frame count is needed further down, where it divides both the progress fraction
    // and the RMS sum.
    if (result.frames <= 0 || ! PluginAudioLimits::isSupportedSampleRate (result.sampleRate))
        return failed (std::move (result), "Empty audio or unsupported sample rate (8-384 kHz).");

    const auto layout = reader->getChannelLayout();
    result.layout = layout.getDescription();
    if (WavHeader::hasUnassignedChannels (layout))
        result.layout += " (channels without a speaker position weighted 1.0)";

    meters.setLRAEnabled (true);
    meters.prepare (result.channels, LOUDNESS_TYPE_INTEGRATED_LINKED, blockFrames, 1, layout, result.sampleRate);
    meters.addLoudnessType (LOUDNESS_TYPE_TRUE_PEAK_LINKED);

    juce::AudioBuffer<float> buffer (result.channels, blockFrames);
    double peak = 0.0;
    double sumSquares = 0.0;

    for (juce::int64 position = 0; position < result.frames;)
    {
        if (! keepGoing (static_cast<double> (position) / static_cast<double> (result.frames)))
            return cancelled (std::move (result));

        // The last block may be short: 10000 frames are read as 4096, 4096 and 1808.
        const auto count = static_cast<int> (std::min<juce::int64> (blockFrames, result.frames - position));
        const auto readOk = reader->read (&buffer, 0, count, position, true, true);
        if (! readOk || checked->hasChanged())
            return failed (std::move (result), "Audio decoding failed; partial measurements were discarded.");

        for (int channel = 0; channel < result.channels; ++channel)
        {
            const auto* samples = buffer.getReadPointer (channel);
            for (int i = 0; i < count; ++i)
            {
                const auto x = static_cast<double> (samples[i]);
                // std::max would silently skip a NaN and leave a plausible peak, while the sum of
                // squares would stay NaN from then on; so one bad sample fails the whole file.
                if (! std::isfinite (x))
                    return failed (std::move (result), "Audio contains a non-finite sample.");

                peak = std::max (peak, std::abs (x));
                sumSquares += x * x;
            }

            meters.process (channel, samples, count);
        }

        position += count;
    }

    if (! keepGoing (1.0))
        return cancelled (std::move (result));

    if (! (FileStamp::of (file) == stampBefore))
        return failed (std::move (result), "The file changed while it was being measured. Recheck the finished file.");

    // The mean runs over all channels together: a stereo file with one channel constantly at 0.5
    // and the other silent has a mean square of 0.125, about -9.03 dB.
    const auto totalSamples = static_cast<double> (result.frames) * static_cast<double> (result.channels);
    result.values[static_cast<std::size_t> (Metric::Rms)] = decibels (sumSquares / totalSamples, 10.0);

    const auto samplePeak = decibels (peak, 20.0);
    result.values[static_cast<std::size_t> (Metric::SamplePeak)] = samplePeak;

    const auto integrated = static_cast<double> (meters.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false));
    if (std::isfinite (integrated))
        result.values[static_cast<std::size_t> (Metric::Integrated)] = integrated;

    meters.computeLRA();
    const auto lra = static_cast<double> (meters.getLRA());
    // LRA is stored only alongside a finite integrated value and from three seconds on, which is
    // 144000 frames at 48 kHz; otherwise its entry is left as it was.
    if (std::isfinite (integrated) && static_cast<double> (result.frames) >= 3.0 * result.sampleRate && std::isfinite (lra))
        result.values[static_cast<std::size_t> (Metric::Lra)] = lra;

    // These extra frames go in only after integrated loudness and LRA have been read, so they
    // cannot influence either; only the true peak is read afterwards.
    for (int channel = 0; channel < result.channels; ++channel)
        meters.process (channel, nullptr, flushFrames);

    const auto truePeak = static_cast<double> (meters.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK_LINKED, true));
    // True peak is never reported below sample peak: with a sample peak of -1.0, a meter reading
    // of -1.2 becomes -1.0, while -0.4 is kept.
    result.values[static_cast<std::size_t> (Metric::TruePeak)] = std::isnan (truePeak) ? samplePeak : std::max (samplePeak, truePeak);

    result.state = ScanState::Complete;
    return result;
}
} // namespace LoudnessFileCheck
