// An export's render calls played inside the audio-thread guard: the optimised, compensated export
// of a programme (both render passes, the limiter, the history and the file written behind the
// render) never allocates, waits for a lock, posts a message or touches a file in a render call,
// also while the host restores a state mid-file from a thread of its own. The calls are offline:
// they take the engine's mutexes as they find them free, which the guard's offline scope allows.
// Made as the VST3 wrapper makes it, the processor sends the host nothing for the restore: a
// restore is no edit, whenever it is applied.
#include "AudioThreadGuard.h"
#include "MessageDispatch.h"
#include "QuietProgress.h"
#include "ScopedTempFolder.h"
#include "SteppedNoise.h"
#include "TestWavFiles.h"
#include "../processor/Vst3WrapperEar.h"

#include "audiofile/LoudnessAudioFile.h"
#include "engine/LoudnessPresetStore.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace
{
constexpr double rate = 48000.0;

// The processor as the host runs it, each export render call inside the guard.
class GuardedExportProcessor : public LoudnessAudioProcessor
{
public:
    explicit GuardedExportProcessor (AudioThreadGuard& guardToUse) : LoudnessAudioProcessor ("ZELTest"), guard (guardToUse) {}

    void processExportBlock (juce::AudioBuffer<float>& block) override
    {
        const AudioThreadGuard::Scope scope (guard, AudioThreadGuard::Render::offline);
        LoudnessAudioProcessor::processExportBlock (block);
        ++calls;
    }

    AudioThreadGuard& guard;
    int calls = 0;
};
} // namespace

TEST (AudioThreadExport, TheRenderCallsOfACompensatedExportWithAHostRestoreMidFile)
{
    ScopedTempFolder folder ("audio-thread-export");
    const auto input = folder.file ("programme.wav");
    {
        const auto programme = SteppedNoise::make (2, rate, 10.0, { -30.0f, -8.0f, -20.0f, -2.0f, -45.0f, -14.0f },
                                                   0x9e3779b9u, 1);
        ASSERT_TRUE (TestWavFiles::writeFloat (input, programme, rate));
    }

    AudioThreadGuard guard;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    GuardedExportProcessor processor (guard);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    auto& engine = processor.getLoudnessDefault();
    auto& file = *processor.getAudioFile();
    auto hooks = quietProgressReceiver();
    file.progressReceiver = &hooks;

    static_cast<LoudnessPresets<PRESET_TYPE_PRESET>&> (engine).applyPreset (
        LoudnessPresetStore::instance().findPreset ("Broadcast - EBU R 128 Programme"), true);
    juce::MemoryBlock restored;
    processor.getStateInformation (restored);

    processor.prepareToPlay (rate, 512);
    processor.openAudioFiles (juce::StringArray (input.getFullPathName()));
    ASSERT_EQ (file.getState(), AUDIO_FILE_STATE_LOADED);
    ASSERT_TRUE (file.optimize (processor.getPlaybackStateDefault()));
    ASSERT_TRUE (file.hasCompensation()) << "both render passes run";

    // Between two render calls of the applying pass the host restores from a thread of its own.
    bool restoredMidFile = false;
    hooks.setProgress = [&] (double progress)
    {
        if (progress > 0.5 && ! std::exchange (restoredMidFile, true))
            std::thread ([&] { processor.setStateInformation (restored.getData(), static_cast<int> (restored.getSize())); })
                .join();
    };

    // What the wrapper hears from here on would reach the host.
    WrapperEar ear;
    processor.addListener (&ear);
    const auto output = folder.file ("exported.wav");
    EXPECT_TRUE (file.exportFile (processor.getPlaybackStateDefault(), output.getFullPathName(), true));
    file.progressReceiver = nullptr;
    dispatch (50);
    processor.removeListener (&ear);

    // Heard on the message thread, a change is an edit the wrapper sends the host; from another
    // thread it goes out as an output change of the host's next block, as the meters do.
    std::string edits;
    for (const auto& h : ear.all())
        if (h.thread == std::this_thread::get_id())
            edits += processor.getParameters()[h.index]->getName (100).toStdString() + "\n";
    EXPECT_EQ (edits, "") << "the restore reached the host as edits";

    EXPECT_GT (processor.calls, 20);
    EXPECT_TRUE (restoredMidFile);
    EXPECT_EQ (file.getLastExportResult().restoresDeferred, 1);
    EXPECT_TRUE (output.existsAsFile());
    EXPECT_EQ (guard.offenceCount(), 0u) << guard.takeOffence();
}
