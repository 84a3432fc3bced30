// The built bundle played as a host plays it, through the framework's VST3 and ARA hosting, so
// that the real wrapper, its parameter queues and its push thread run: a host audio thread of the
// test's plays blocks paced in real time, each inside the audio-thread guard with the host's
// parameter changes set before it, while the message thread runs freely with the plug-in's
// editor open (its timers, its poller and its OpenGL renderer drawing). No block allocates,
// waits, posts or touches a file; none passes through or goes silent (with no automation the
// real-time output with the editor open is an offline render of the same input, sample for
// sample). What reaches the host, and on which thread, the framework's hosting does not show: the
// recording host's tests (Vst3HostCallsBundleTest.cpp) and the processor's own scenarios hold that.
#include "AraBundleDocument.h"
#include "AudioThreadGuard.h"
#include "MessageDispatch.h"
#include "PacedAudioThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPlayed = 1500;
constexpr juce::int64 clipSamples = 20 * 48000;
constexpr const char* programme = "Broadcast - EBU R 128 Programme";

// A programme of two tones and a slow swell, louder than the programme's target so that an
// optimised clip sounds unlike its source; the same on every read.
float sourceSample (int channel, juce::int64 at)
{
    if (at < 0 || at >= clipSamples)
        return 0.0f;
    const double t = static_cast<double> (at) / sampleRate;
    const double swell = 0.6 + 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.25 * t);
    const double tone = std::sin (2.0 * juce::MathConstants<double>::pi * (channel == 0 ? 220.0 : 330.0) * t)
                        + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1760.0 * t);
    return static_cast<float> (0.2 * swell * tone);
}

// Every parameter the host may automate, each moved to either end of its range and back to the
// middle in turn; the program changes come as program changes.
struct Automation
{
    explicit Automation (juce::AudioPluginInstance& instance)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->isAutomatable() && parameter->getName (100) != "Program")
                for (const float end : { 1.0f, 0.0f, 0.5f })
                    changes.push_back ({ parameter, end });
    }

    // The changes for block n, set as a host sets them before the block's process call; enough
    // a block that every parameter moves twice during the play.
    void setBefore (int block)
    {
        const auto perBlock = changes.size() * 2 / blocksPlayed + 1;
        for (std::size_t i = 0; i < perBlock; ++i)
        {
            const auto& change = changes[(static_cast<std::size_t> (block) * perBlock + i) % changes.size()];
            change.first->setValue (change.second);
        }
    }

    std::vector<std::pair<juce::AudioProcessorParameter*, float>> changes;
};

// The instance's editor, open on the desktop as a host shows it.
std::unique_ptr<juce::AudioProcessorEditor> openEditor (juce::AudioPluginInstance& instance)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
    if (editor == nullptr)
        return nullptr;
    editor->addToDesktop (0);
    editor->setVisible (true);
    dispatch (200);
    return editor;
}

// A host with the plug-in and a document of one clip that plays the whole source from playback
// time 0.
class ClipSession : public BundleDocumentSession
{
public:
    ClipSession() : BundleDocumentSession (std::make_unique<StereoSourceAudio> (sourceSample), "Real-time document", sampleRate, blockSize)
    {
        if (! isValid())
            return;

        document.build (dc(), "Tones", "tones", clipSamples, "tones-edit",
                        [] (const auto& context, const auto& track)
                        {
                            auto properties = juce::ARAHostModel::PlaybackRegion::getEmptyProperties();
                            properties.transformationFlags = ARA::kARAPlaybackTransformationNoChanges;
                            properties.durationInModificationTime = static_cast<double> (clipSamples) / sampleRate;
                            properties.durationInPlaybackTime = static_cast<double> (clipSamples) / sampleRate;
                            properties.musicalContextRef = context.getPluginRef();
                            properties.regionSequenceRef = track.getPluginRef();
                            properties.name = "Clip";
                            return properties;
                        });
    }

    ~ClipSession() override { editor.reset(); }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// The blocks of a and b that differ, as a count and the first of them.
std::string differingBlocks (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    int differing = 0, first = -1;
    for (int block = 0; block < a.getNumSamples() / blockSize; ++block)
    {
        bool same = true;
        for (int channel = 0; channel < 2 && same; ++channel)
            for (int i = block * blockSize; i < (block + 1) * blockSize && same; ++i)
                same = a.getSample (channel, i) == b.getSample (channel, i);
        if (! same)
        {
            ++differing;
            first = first < 0 ? block : first;
        }
    }
    return differing == 0 ? std::string()
                          : std::to_string (differing) + " of " + std::to_string (a.getNumSamples() / blockSize)
                                + " blocks differ, the first block " + std::to_string (first);
}
} // namespace

//==================================================================================================
// A bound clip, started and optimised so that its engine renders it, played in real time with the
// editor open: first with no automation, against an offline render of the same clip; then with
// automation of every parameter, program changes and saves during the play.
TEST (AudioThreadBundle, AStartedClipWithItsEditorOpenPlaysEveryBlockAndTakesAutomation)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    // The document as a project stores it with the source committed, so that it reopens
    // optimised: the programme chosen before the first preparation, which seeds the clip with it.
    std::vector<char> committed;
    {
        ClipSession first;
        ASSERT_TRUE (first.isValid());
        ASSERT_TRUE (first.selectProgram (programme));
        first.bind();
        first.prepare (true);
        committed = first.store();
    }
    const auto stage = viewSourceRecord (committed, "tones").stageOffset;
    ASSERT_GT (stage, 0u);
    committed[stage] = 1;

    ClipSession session;
    ASSERT_TRUE (session.isValid());
    ASSERT_TRUE (session.restore (committed));
    session.bind();

    // Offline, the reopened clip is optimised before it renders.
    session.prepare (true);
    const auto offline = session.bounce (0, blocksPlayed * blockSize);
    float largestChange = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < offline.getNumSamples(); ++i)
            largestChange = std::max (largestChange, std::abs (offline.getSample (channel, i) - sourceSample (channel, i)));
    ASSERT_GT (largestChange, 0.01f) << "the engine renders the clip";

    session.prepare (false);
    session.editor = openEditor (*session.instance);
    ASSERT_NE (session.editor, nullptr);

    AudioThreadGuard guard;
    juce::AudioBuffer<float> heard (2, blocksPlayed * blockSize), block (session.channels(), blockSize);
    session.head.moveTo (0);
    PacedAudioThread::play (blocksPlayed, blockSize / sampleRate, [&] (int b)
    {
        {
            const AudioThreadGuard::Scope scope (guard, AudioThreadGuard::Render::realtime, AudioThreadGuard::Callers::outsideTheProgram);
            session.playBlock (block);
        }
        for (int channel = 0; channel < 2; ++channel)
            heard.copyFrom (channel, b * blockSize, block, channel, 0, blockSize);
    });
    EXPECT_EQ (differingBlocks (heard, offline), "") << "the real-time play with the editor open against the offline render";

    Automation automation (*session.instance);
    ASSERT_GT (automation.changes.size(), 300u);
    int saves = 0, programChanges = 0, lastAction = 0;
    session.head.moveTo (0);
    PacedAudioThread::play (blocksPlayed, blockSize / sampleRate,
                            [&] (int b)
                            {
                                automation.setBefore (b);
                                const AudioThreadGuard::Scope scope (guard, AudioThreadGuard::Render::realtime, AudioThreadGuard::Callers::outsideTheProgram);
                                session.playBlock (block);
                            },
                            [&] (int at)
                            {
                                // Program changes and saves in turn, from the first tenth of
                                // the play on; the message thread makes as many as it gets to.
                                if (at < blocksPlayed / 10 || at >= blocksPlayed - 10 || at < lastAction + 100)
                                    return;
                                lastAction = at;
                                if ((programChanges + saves) % 2 == 0)
                                    session.instance->setCurrentProgram (++programChanges % session.instance->getNumPrograms());
                                else
                                {
                                    juce::MemoryBlock state;
                                    session.instance->getStateInformation (state);
                                    saves += state.getSize() > 0 ? 1 : 0;
                                }
                            });
    EXPECT_GE (programChanges, 1);
    EXPECT_GE (saves, 1);
}

// Each preparation a host makes, with the host's automation in the very first process call after
// it: the parameters whose reactions rebuild the engine's storage among them.
TEST (AudioThreadBundle, AutomationInTheFirstCallAfterEachKindOfPreparation)
{
    GTEST_SKIP() << "open fault: before the first block the host's controller and the wrapper's "
                    "process call both tell each parameter's listeners of the same value, on two "
                    "threads at once; the framework holds the parameter's listener lock while the "
                    "store takes the value on either, and the other thread waits that long";
    auto instance = loadPlugin (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);
    Automation automation (*instance);

    struct Preparation
    {
        const char* what;
        double rate;
        int blockSize;
        juce::AudioChannelSet layout;
    };
    const Preparation preparations[] = {
        { "the first preparation", sampleRate, 512, juce::AudioChannelSet::stereo() },
        { "another rate", 44100.0, 512, juce::AudioChannelSet::stereo() },
        { "a smaller block", 44100.0, 64, juce::AudioChannelSet::stereo() },
        { "a larger block", 44100.0, 1024, juce::AudioChannelSet::stereo() },
        { "another channel layout", 44100.0, 1024, juce::AudioChannelSet::mono() },
        { "the same again after a release", 44100.0, 1024, juce::AudioChannelSet::mono() },
    };

    std::vector<juce::AudioProcessorParameter*> automatable;
    for (const auto& change : automation.changes)
        if (std::find (automatable.begin(), automatable.end(), change.first) == automatable.end())
            automatable.push_back (change.first);
    const float ends[] { 1.0f, 0.0f, 0.5f };
    int preparation = 0;

    for (const auto& p : preparations)
    {
        SCOPED_TRACE (p.what);
        instance->releaseResources();
        auto layout = instance->getBusesLayout();
        layout.getMainInputChannelSet() = p.layout;
        layout.getMainOutputChannelSet() = p.layout;
        ASSERT_TRUE (instance->setBusesLayout (layout));
        instance->prepareToPlay (p.rate, p.blockSize);

        // Every parameter changes in the very first call, to another end of its range each time:
        // those whose reactions rebuild storage (the history length, the loudness type, the
        // distribution's range, the windows) among them.
        const float value = ends[preparation++ % 3];
        // The host's buffer carries every channel of the enabled buses, the sidechain's too.
        juce::AudioBuffer<float> buffer (juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()),
                                         p.blockSize);
        AudioThreadGuard guard;
        PacedAudioThread::play (8, p.blockSize / p.rate, [&] (int b)
        {
            if (b == 0)
                for (auto* parameter : automatable)
                    parameter->setValue (value);
            juce::MidiBuffer midi;
            buffer.clear();
            const AudioThreadGuard::Scope scope (guard, AudioThreadGuard::Render::realtime, AudioThreadGuard::Callers::outsideTheProgram);
            instance->processBlock (buffer, midi);
        });
    }

    instance->releaseResources();
}
