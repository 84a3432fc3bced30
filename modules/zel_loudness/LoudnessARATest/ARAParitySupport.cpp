/*
 * Prepares processors, renderers and source audio for comparing ARA playback with plain-file
 * playback, and undoes the bindings afterwards. Work on files and targets is passed to the message
 * thread, while block rendering runs on the calling thread under the processor's render mutex. The
 * destructors take back what was opened, bound or added, so the targets and clips involved have to
 * outlive these objects.
 */
#include "LoudnessARATest/ARAParitySupport.h"
#include "LoudnessARATest/ARATestExpect.h"

#include "ara/LoudnessARARegionSequence.h"
#include "ara/LoudnessARATarget.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace ARAParity
{
// The result is a sample count, not a block count: 1 and 1024 give 1024, 1025 gives 2048.
// Subtracting 1 first keeps an exact multiple from gaining a block. Negative input gives 0.
int wholeBlocks (std::int64_t samples)
{
    return samples <= 0 ? 0 : static_cast<int> (blockSize * ((samples - 1) / blockSize + 1));
}

float magnitude (const juce::AudioBuffer<float>& buffer, int start, int count)
{
    // A range past the end is cut to what the buffer holds; a start at or beyond the end leaves no
    // samples and reads as 0.
    count = std::min (count, buffer.getNumSamples() - start);
    return buffer.hasBeenCleared() || count <= 0 ? 0.0f : buffer.getMagnitude (start, count);
}

ReferenceProcessor::ReferenceProcessor (int timingMode, double rate, const juce::AudioChannelSet& layout,
                                        const std::function<void (Loudness&)>& setUp)
{
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    LoudnessARATest::configureTestEngine (engine(), timingMode, blockSize, rate);
    // setUp runs between configuring and preparing: earlier, the configuration could overwrite its
    // settings; later, the engine would already be prepared without them.
    if (setUp)
        setUp (engine());
    LoudnessARATest::prepareARATestEngine (engine(), layout, rate);
    processor.getAudioFileDefault().setFadesEnabled (false);
}

ReferenceProcessor::~ReferenceProcessor()
{
    // A destructor that lets an exception out terminates the program, so a close step that throws
    // is swallowed here.
    try
    {
        if (! file().isFileClosed())
            runOnMessageThreadWithin ([this] { processor.closeCurrentAudioFile(); }, "close the reference file");
    }
    catch (...)
    {
    }
}

BoundProcessor::BoundProcessor (double rate)
{
    processor.setRateAndBufferSizeDetails (rate, blockSize);
}

BoundProcessor::~BoundProcessor()
{
    try
    {
        // The processor is a member and is destroyed after this body, so it still exists while the
        // targets let go of it.
        runOnMessageThreadWithin ([this]
                                  {
                                      for (auto* target : targets)
                                          target->releaseProcessor (&processor);
                                  },
                                  "release the processor from its targets");
    }
    catch (...)
    {
    }
}

// Only notes the target for the release in the destructor; the binding itself happens elsewhere.
// The target must not be null, because the destructor calls through it.
void BoundProcessor::bindTo (LoudnessARATarget* target)
{
    // A target bound more than once is listed once and so released once.
    if (std::find (targets.begin(), targets.end(), target) == targets.end())
        targets.push_back (target);
}

TrackPathsRenderer::TrackPathsRenderer (ARA::ARADocumentControllerRef controller, LoudnessARARegionSequence* track)
    : renderer (ARA::PlugIn::fromRef<ARA::PlugIn::DocumentController> (controller))
{
    if (track != nullptr)
        for (auto* region : track->getPlaybackRegions<juce::ARAPlaybackRegion>())
            regions.push_back (ARA::PlugIn::toRef (static_cast<ARA::PlugIn::PlaybackRegion*> (region)));
    // The refs are kept in a list of their own, so the destructor removes exactly what was added
    // here, even if the track's clips have changed in between.
    for (auto region : regions)
        renderer.addPlaybackRegion (region);
}

TrackPathsRenderer::~TrackPathsRenderer()
{
    for (auto region : regions)
        renderer.removePlaybackRegion (region);
}

juce::AudioBuffer<float> renderProcessBlocks (LoudnessAudioProcessor& processor, int channelCount, int length)
{
    juce::AudioBuffer<float> render (channelCount, length);
    render.clear();
    juce::AudioBuffer<float> block (channelCount, blockSize);
    // Held across all blocks, so that no other holder of the render mutex gets in between two of
    // them.
    const std::lock_guard<std::recursive_mutex> lock (processor.getRenderMutex());
    for (int offset = 0; offset < length; offset += blockSize)
    {
        block.clear();
        processor.processExportBlock (block);
        // The last block may be cut: a length of 2500 renders at 0, 1024 and 2048, and the third
        // copy takes 452 samples.
        for (int channel = 0; channel < channelCount; ++channel)
            render.copyFrom (channel, offset, block, channel, 0, std::min (blockSize, length - offset));
    }
    return render;
}

void startTarget (LoudnessAudioProcessor& processor, LoudnessARATarget* target)
{
    // The wait comes before the message-thread step, so that thread is not blocked while the
    // loading finishes.
    waitForARACondition ([&] { return target->collectDependencies(); });
    runOnMessageThreadWithin (
        [&]
        {
            // Both are declared outside the condition, so whatever the check stores in them lives
            // until the task has run. A refused start runs nothing and is not reported to the
            // caller.
            ARATargetTaskSource source;
            std::unique_ptr<juce::AudioFormatReader> reader;
            if (processor.canBeginARATargetTask (target, true, source, reader))
                processor.runARATargetTask (target, source);
        },
        "start a target");
}

bool optimizeOnMessageThread (LoudnessAudioFile& file, LoudnessAudioFilePlaybackState& state)
{
    // The step writes its answer here by reference, so the value is read after the call has
    // returned.
    bool optimized = false;
    runOnMessageThreadWithin ([&] { optimized = file.optimize (state); }, "optimise");
    return optimized;
}

void startPlaybackOnMessageThread (LoudnessAudioFile& file, LoudnessAudioFilePlaybackState& state)
{
    runOnMessageThreadWithin ([&] { file.startPlayback (state); }, "start playback");
}

std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    // createReaderFor hands over ownership and returns null when no registered format can read the
    // file.
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

DrumSource openDrumSource (juce::AudioFormatManager& formats, std::int64_t leastBlocks, bool readSamples)
{
    DrumSource source;
    // Resolved against the working directory, so the tests must be started from the folder that
    // contains test.
    source.file = juce::File::getCurrentWorkingDirectory().getChildFile ("test/Brelmar Drums 01 130-stereo.wav");
    source.reader = openReader (formats, source.file);
    ARA_TEST_EXPECT (source.reader != nullptr, "sourceReader != nullptr");
    if (source.reader == nullptr)
        return source;

    source.channelCount = static_cast<int> (source.reader->numChannels);
    source.sampleRate = source.reader->sampleRate;
    source.sampleCount = source.reader->lengthInSamples;
    source.layout = source.reader->getChannelLayout();
    ARA_TEST_EXPECT (source.channelCount == 2, "sourceChannelCount == 2");
    ARA_TEST_EXPECT (source.sampleRate > 0.0, "sourceSampleRate > 0.0");
    // The comparison is strict: a leastBlocks of 10 needs at least 10241 samples.
    ARA_TEST_EXPECT (source.sampleCount > blockSize * leastBlocks,
                     "sourceSampleCount > blockSize * " + std::to_string (leastBlocks) + "LL");
    if (readSamples)
    {
        // The buffer must have its full size before the read, which fills it from sample 0.
        // Without readSamples it stays empty.
        source.samples.setSize (source.channelCount, static_cast<int> (source.sampleCount));
        ARA_TEST_EXPECT (source.reader->read (&source.samples, 0, static_cast<int> (source.sampleCount), 0, true, true),
                         "sourceReader->read(&sourceBuffer, 0, static_cast<int>(sourceSampleCount), 0, true, true)");
    }
    return source;
}
} // namespace ARAParity
