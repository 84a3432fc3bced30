/*
 * Measures an audio file with a private engine set up like the given one, and hands the results
 * over as the reference. loadFromFile wraps load, which reads the whole file into memory, copies
 * the analysis settings, runs the fast analysis and collects its results. The progress callback
 * spans both halves, and a false from it abandons the load. The caller's reference is touched only
 * in the last step, so a load that is refused or cancelled before it leaves the old one in place.
 */
#include "engine/LoudnessReferenceDistribution.h"

#include "dsp/PluginFlacAudioFormat.h"
#include "engine/Loudness.h"
#include "engine/LoudnessFastAnalysis.h"
#include "engine/LoudnessResults.h"
#include "params/PluginParameterIndex.h"

#include <algorithm>
#include <memory>
#include <new>

namespace
{
// Of the outcomes other than read, only tooLong gives the caller a refusal text.
enum class ReadOutcome
{
    read,
    cancelled,
    failed,
    tooLong
};

// The length rounded up to whole blocks; -1 when that does not fit a buffer.
std::int64_t bufferLength (std::int64_t samples, int blockSize) noexcept
{
    // Zero needs its own answer, since the rounding below would make it a whole block. With blocks
    // of 512, 1000 samples give 999 / 512 + 1 = 2 blocks, or 1024 samples.
    if (samples == 0)
        return 0;

    const std::int64_t block = blockSize;
    const auto blocks = (samples - 1) / block + 1;

    // Compares block counts, not samples, so that the product below is formed only once it is
    // known to fit.
    if (blocks > LoudnessReferenceDistribution::maxBufferSamples / block)
        return -1;

    return blocks * block;
}

// The whole of the reader's audio into buffer, one block at a time, zeros up to the last whole
// block. Progress runs from 0 towards 0.5.
ReadOutcome readWhole (juce::AudioFormatReader& reader, int blockSize, juce::AudioBuffer<float>& buffer,
                       const LoudnessReferenceDistribution::Progress& progress)
{
    const auto length = reader.lengthInSamples;

    if (length < 0)
        return ReadOutcome::failed;

    const auto padded = bufferLength (length, blockSize);

    if (padded < 0)
        return ReadOutcome::tooLong;

    // The true argument clears the memory. The reads below fill only the file's own samples, so
    // this is where the zeros at the end come from.
    buffer.setSize (static_cast<int> (reader.numChannels), static_cast<int> (padded), false, true, false);
    // The lower limit of 1 avoids a division by zero for an empty file.
    const auto progressScale = 0.5 / static_cast<double> (std::max<std::int64_t> (length, 1));

    for (std::int64_t pos = 0; pos < length; pos += blockSize)
    {
        if (! progress (progressScale * static_cast<double> (pos)))
            return ReadOutcome::cancelled;

        // The last read may be short: 1000 samples in blocks of 512 are read as 512 and 488,
        // leaving 24 zeros.
        const auto count = static_cast<int> (std::min<std::int64_t> (blockSize, length - pos));

        if (! reader.read (&buffer, static_cast<int> (pos), count, pos, true, true))
            return ReadOutcome::failed;
    }

    return ReadOutcome::read;
}

// What the analysis of a reference depends on, so that its levels compare with the engine's own;
// written as any edit is, so that the analyser's own parameter handling runs.
void copyAnalysisSettings (const Loudness& from, Loudness& to, int blockSize)
{
    to.setBoolChecked (PLUGIN_PARAM_BOOL_ANALYZE_ALL, from.getAnalyzeAll(), false);
    to.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, from.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), false);
    // Unit and size are set as a pair, not copied, because blockSize is already in samples
    // whatever unit the engine's own setting uses.
    to.setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    to.setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, nullptr, static_cast<float> (blockSize));
    to.setBoolChecked (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION, from.getEnableGainCorrection(), false);
    to.setIntChecked (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, from.getInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2), false);

    for (const int index : { PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS,
                             PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS })
        to.setFloatCompared (index, false, nullptr, from.getFloat (index));
}
} // namespace

bool LoudnessReferenceDistribution::loadFromFile (LoudnessResults& reference, const juce::String& path,
                                                  const Loudness& engine, juce::AudioFormatManager& formats,
                                                  const Progress& progress, juce::String* refusal)
{
    // The buffer, the analyser and its workers all allocate; running out of memory is a refusal
    // like any other, not the end of the thread the load runs on.
    try
    {
        return load (reference, path, engine, formats, progress, refusal);
    }
    catch (const std::bad_alloc&)
    {
        // Unwinding has already destroyed load's buffer and analyser, so their memory is free
        // again before the text is assigned.
        if (refusal != nullptr)
            *refusal = noMemoryText;

        return false;
    }
}

bool LoudnessReferenceDistribution::load (LoudnessResults& reference, const juce::String& path, const Loudness& engine,
                                          juce::AudioFormatManager& formats, const Progress& progress,
                                          juce::String* refusal)
{
    if (path.isEmpty())
        return false;

    // A relative path is resolved against the working directory; an absolute one is taken as it
    // is.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

    if (! file.existsAsFile())
        return false;

    ensureFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return false;

    // One block size serves the padding and the analyser, so the buffer holds a whole number of
    // the analyser's blocks.
    const int blockSize = engine.getBlockSizeSamples();
    juce::AudioBuffer<float> buffer;
    const auto outcome = readWhole (*reader, blockSize, buffer, progress);

    if (outcome == ReadOutcome::tooLong && refusal != nullptr)
        *refusal = tooLongText;

    if (outcome != ReadOutcome::read)
        return false;

    const auto channels = buffer.getNumChannels();
    const auto sampleRate = reader->sampleRate;
    const auto layout = reader->getChannelLayout();
    // Sample rate and layout had to be copied out first. Resetting the reader here releases the
    // file before the analysis starts.
    reader.reset();

    if (! progress (0.5))
        return false;

    // Results are collected in a local object, so a stopped analysis can't leave the reference
    // half filled. The inner scope destroys the analyser before the hand-over.
    LoudnessResults local;
    {
        auto analyser = std::make_unique<Loudness>();
        copyAnalysisSettings (engine, *analyser, blockSize);
        analyser->setChannelSet (layout);
        analyser->setSampleRate (blockSize, channels, channels, sampleRate);
        analyser->prepareToPlay (channels, channels, true, sampleRate);

        // Maps the analyser's 0 to 1 onto the second half: a fraction of 0.5 is reported as 0.75.
        const auto analysed = analyser->fastAnalyze (buffer, [&progress] (float fraction)
                                                     { return progress (0.5 + 0.5 * static_cast<double> (fraction)); });

        if (! analysed || ! analyser->collectResults (local))
            return false;
    }

    local.referencePath = path;
    local.referenceName = fileNameOf (path);
    LoudnessResults::moveAssign (reference, local);
    return true;
}

// A manager that already knows formats is left alone, so repeated loads with the same one register
// them once.
void LoudnessReferenceDistribution::ensureFormats (juce::AudioFormatManager& formats)
{
    if (formats.getNumKnownFormats() > 0)
        return;

    formats.clearFormats();
    PluginFlacAudioFormat::registerBasicFormats (formats);
}

// A path without a slash comes back whole; "audio/ref.wav" gives "ref.wav".
juce::String LoudnessReferenceDistribution::fileNameOf (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false);
}
