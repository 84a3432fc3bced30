// An export renders its file call by call while the host restores a state of other settings between two calls: the file is written with the
// settings the export began with, the restore waits for the export's end, and the export's result
// says that it waited.
#include "ScopedTempFolder.h"
#include "SteppedNoise.h"
#include "TestWavFiles.h"

#include "audiofile/LoudnessAudioFile.h"
#include "engine/LoudnessPresetStore.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <atomic>
#include <thread>

namespace
{
constexpr double rate = 48000.0;

// The processor as the host runs it, counting the export's render calls.
class CountingExportProcessor : public LoudnessAudioProcessor
{
public:
    CountingExportProcessor() : LoudnessAudioProcessor ("ZELTest") {}

    void processExportBlock (juce::AudioBuffer<float>& block) override
    {
        LoudnessAudioProcessor::processExportBlock (block);
        ++calls;
    }

    int calls = 0;
};

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> samples (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
    return samples;
}

struct ExportRun
{
    juce::AudioBuffer<float> written;
    LoudnessAudioFile::ExportResult result;
    int calls = 0;
    float ceilingAfter = 0.0f;
};

// Exports the programme at input with a ceiling of -1 dB; with restoreAt, the host restores a
// state whose ceiling is -9 dB from its own thread at that progress report of the export.
ExportRun exportWithRestore (const juce::File& input, const juce::File& output, int restoreAt)
{
    CountingExportProcessor processor;
    auto& engine = processor.getLoudnessDefault();
    auto& file = *processor.getAudioFile();

    PluginProgressWindow::Receiver hooks;
    hooks.threadShouldExit = [] { return false; };
    hooks.setStatusMessage = [] (const juce::String&) {};
    hooks.setProgress = [] (double) {};
    file.progressReceiver = &hooks;

    static_cast<LoudnessPresets<PRESET_TYPE_PRESET>&> (engine).applyPreset (
        LoudnessPresetStore::instance().findPreset ("Broadcast - EBU R 128 Programme"), true);

    engine.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING, false, -9.0f);
    juce::MemoryBlock other;
    processor.getStateInformation (other);
    engine.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING, false, -1.0f);

    processor.prepareToPlay (rate, 512);
    processor.openAudioFiles (juce::StringArray (input.getFullPathName()));

    ExportRun run;
    const bool optimised = file.getState() == AUDIO_FILE_STATE_LOADED && file.optimize (processor.getPlaybackStateDefault());
    EXPECT_TRUE (optimised);

    // The export reports its progress before each render call, between two calls that hold the
    // render lock: there the host restores, from its own thread, and returns.
    int reports = 0;
    hooks.setProgress = [&] (double)
    {
        if (++reports == restoreAt)
            std::thread ([&] { processor.setStateInformation (other.getData(), static_cast<int> (other.getSize())); }).join();
    };

    if (optimised)
        file.exportFile (processor.getPlaybackStateDefault(), output.getFullPathName(), true);
    file.progressReceiver = nullptr;

    run.result = file.getLastExportResult();
    run.calls = processor.calls;
    run.ceilingAfter = engine.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING);
    run.written = readWav (output);
    return run;
}
} // namespace

TEST (LoudnessAudioFileExportRestore, AHostRestoreMidFileWaitsForTheEndAndTheResultSaysSo)
{
    ScopedTempFolder folder ("export-restore");
    const auto input = folder.file ("programme.wav");
    {
        const auto programme = SteppedNoise::make (2, rate, 20.0, { -30.0f, -8.0f, -20.0f, -2.0f, -45.0f, -14.0f },
                                                   0x2545f491u, 0);
        ASSERT_TRUE (TestWavFiles::writeFloat (input, programme, rate));
    }

    const auto alone = exportWithRestore (input, folder.file ("alone.wav"), 0);
    ASSERT_TRUE (alone.result.written);
    ASSERT_GT (alone.written.getNumSamples(), 0);
    EXPECT_EQ (alone.result.restoresDeferred, 0);
    ASSERT_GT (alone.calls, 8);

    const auto restored = exportWithRestore (input, folder.file ("restored.wav"), alone.calls / 2 + 1);
    ASSERT_TRUE (restored.result.written);
    EXPECT_EQ (restored.result.restoresDeferred, 1) << "the restore waited for the export";
    EXPECT_FLOAT_EQ (restored.ceilingAfter, -9.0f) << "and was applied after it";

    ASSERT_EQ (restored.written.getNumSamples(), alone.written.getNumSamples());
    ASSERT_EQ (restored.written.getNumChannels(), alone.written.getNumChannels());
    int differing = 0;
    for (int c = 0; c < alone.written.getNumChannels(); ++c)
        for (int i = 0; i < alone.written.getNumSamples(); ++i)
            differing += alone.written.getSample (c, i) != restored.written.getSample (c, i) ? 1 : 0;
    EXPECT_EQ (differing, 0) << "the file was written with the settings the export began with";
}
