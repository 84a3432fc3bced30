// The built bundle under the framework's ARA hosting follows the host's edits: a clip moved in an
// edit cycle moves the offline bounce with it, new source audio announced by a content update is
// read again and bounced, samples access switched off stops every read and switched on again
// gives one full read, and a program change while the instance shows a clip tells the host that
// the document's state changed and reaches the clip's modification and its next archive.
// Each run is a child process of its own, so that a fault on the way out shows as the child's exit
// status.
#include "AraBundleHost.h"
#include "AraBundleDocument.h"
#include "ChildTestRun.h"
#include "ExpectedJuceAssertions.h"

#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr const char* reportVariable = "ZEL_ARA_EDITING_REPORT";
constexpr double sampleRate = 48000.0;
// Far above what a load, an analysis or a host notification takes on two loaded cores.
constexpr int untilDoneMs = 120000;
constexpr int blockSize = 512;
constexpr ARA::ARASampleCount sourceSamples = 3 * 48000;
// The source is silent before its lead-in, so the first sound of a bounce marks where its clip
// starts playing the source; a new take of the source's audio starts later.
constexpr ARA::ARASampleCount firstTakeLeadIn = 12000;
constexpr ARA::ARASampleCount secondTakeLeadIn = 24000;

using Reads = std::vector<std::pair<ARA::ARASamplePosition, ARA::ARASampleCount>>;

// What the host's side of the session shares: its audio (a tone at its peak from the end of a
// lead-in that the test may change, as a host whose user replaced the source's audio), every read
// the plug-in made, and what the plug-in told the host through model updates.
struct HostSide
{
    std::atomic<ARA::ARASampleCount> leadIn { firstTakeLeadIn };
    std::atomic<int> readDelayMs { 0 };
    std::atomic<int> modificationContentChanges { 0 };
    std::atomic<int> analysesCompleted { 0 };

    Reads takeReads()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (reads, {});
    }

    std::size_t readCount()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return reads.size();
    }

    void noteRead (ARA::ARASamplePosition position, ARA::ARASampleCount count)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        reads.emplace_back (position, count);
    }

private:
    std::mutex mutex;
    Reads reads;
};

class HostAudio : public ARA::Host::AudioAccessControllerInterface
{
public:
    explicit HostAudio (HostSide& owner) : host (owner) {}

    ARA::ARAAudioReaderHostRef createAudioReaderForSource (ARA::ARAAudioSourceHostRef, bool use64Bit) noexcept override
    {
        // Every reader this host hands out reads 32-bit samples.
        return use64Bit ? nullptr : hostRef<ARA::ARAAudioReaderHostRef> (1000);
    }

    bool readAudioSamples (ARA::ARAAudioReaderHostRef, ARA::ARASamplePosition position, ARA::ARASampleCount count,
                           void* const buffers[]) noexcept override
    {
        host.noteRead (position, count);
        if (const auto delay = host.readDelayMs.load(); delay > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (delay));

        const auto leadIn = host.leadIn.load();
        for (int channel = 0; channel < 2; ++channel)
            for (ARA::ARASampleCount i = 0; i < count; ++i)
            {
                const auto at = position + i;
                static_cast<float*> (buffers[channel])[i] =
                    at >= leadIn && at < sourceSamples
                        ? 0.25f * static_cast<float> (std::cos (2.0 * juce::MathConstants<double>::pi * 441.0
                                                                * static_cast<double> (at - leadIn) / sampleRate))
                        : 0.0f;
            }
        return true;
    }

    void destroyAudioReader (ARA::ARAAudioReaderHostRef) noexcept override {}

private:
    HostSide& host;
};

class HostUpdates : public ARA::Host::ModelUpdateControllerInterface
{
public:
    explicit HostUpdates (HostSide& owner) : host (owner) {}

    void notifyAudioSourceAnalysisProgress (ARA::ARAAudioSourceHostRef, ARA::ARAAnalysisProgressState state, float) noexcept override
    {
        if (state == ARA::kARAAnalysisProgressCompleted)
            ++host.analysesCompleted;
    }
    void notifyAudioSourceContentChanged (ARA::ARAAudioSourceHostRef, const ARA::ARAContentTimeRange*,
                                          ARA::ContentUpdateScopes) noexcept override {}
    void notifyAudioModificationContentChanged (ARA::ARAAudioModificationHostRef, const ARA::ARAContentTimeRange*,
                                                ARA::ContentUpdateScopes) noexcept override
    {
        ++host.modificationContentChanges;
    }
    void notifyPlaybackRegionContentChanged (ARA::ARAPlaybackRegionHostRef, const ARA::ARAContentTimeRange*,
                                             ARA::ContentUpdateScopes) noexcept override {}

private:
    HostSide& host;
};

// A clip playing the source's first two seconds from the given time on the timeline.
OneClipDocument::ClipProperties clipAt (double start)
{
    return [start] (const juce::ARAHostModel::MusicalContext& context, const juce::ARAHostModel::RegionSequence& track)
    {
        auto properties = juce::ARAHostModel::PlaybackRegion::getEmptyProperties();
        properties.transformationFlags = ARA::kARAPlaybackTransformationNoChanges;
        properties.startInModificationTime = 0.0;
        properties.durationInModificationTime = 2.0;
        properties.startInPlaybackTime = start;
        properties.durationInPlaybackTime = 2.0;
        properties.musicalContextRef = context.getPluginRef();
        properties.regionSequenceRef = track.getPluginRef();
        properties.name = "Clip";
        return properties;
    };
}

// The plug-in with one document of one clip at 0.5 s, bound with every role (through the
// component's entry, so that the host can select) and playing the clip. Samples access is given
// unless the test says otherwise.
struct EditingSession
{
    explicit EditingSession (HostSide& hostSide) : host (hostSide)
    {
        instance = loadPlugin (sampleRate, blockSize);
        if (instance == nullptr)
            return;
        factory = araFactoryOf (*instance);
        if (factory.get() == nullptr)
            return;

        controller = juce::ARAHostDocumentController::create (factory, "Editing document", std::make_unique<HostAudio> (host),
                                                              std::make_unique<CollectingArchive> (archive), nullptr,
                                                              std::make_unique<HostUpdates> (host));
        if (controller == nullptr)
            return;

        auto& dc = controller->getDocumentController();
        document.build (dc, "Tone", "tone", sourceSamples, "tone-edit", clipAt (0.5));
        dc.enableAudioSourceSamplesAccess (document.source->getPluginRef(), true);

        extension = bindWithEditorView (*instance, dc);
        if (extension == nullptr)
            return;
        playback = std::make_unique<juce::ARAHostModel::PlaybackRendererInterface> (
            juce::ARAHostModel::PlugInExtensionInstance (extension).getPlaybackRendererInterface());
        playback->add (*document.clip);
        instance->setPlayHead (&head);
        instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    }

    ~EditingSession()
    {
        if (controller == nullptr)
            return;
        auto& dc = controller->getDocumentController();
        if (playback != nullptr && document.clip != nullptr)
            playback->remove (*document.clip);
        document.removeClip (dc);
        playback.reset();
        instance.reset();
        document.removeRest (dc);
        controller.reset();
    }

    bool isReady() const { return playback != nullptr; }
    ARA::Host::DocumentController& dc() { return controller->getDocumentController(); }

    // An offline bounce of the first four seconds, the left channel. An offline block waits until
    // what it plays has loaded.
    std::vector<float> bounce()
    {
        instance->setNonRealtime (true);
        instance->prepareToPlay (sampleRate, blockSize);
        head.moveTo (0);

        std::vector<float> left;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int block = 0; block < static_cast<int> (4 * sampleRate) / blockSize; ++block)
        {
            buffer.clear();
            instance->processBlock (buffer, midi);
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            head.advance (blockSize);
        }

        instance->releaseResources();
        instance->setNonRealtime (false);
        return left;
    }

    // Plays in real time for a while, as a host does, asking for model updates between blocks;
    // with done, until done holds, and the time only ends a wait that never gets there.
    void play (int milliseconds, const std::function<bool()>& done = {})
    {
        instance->prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
        while (juce::Time::getMillisecondCounter() < deadline && ! (done && done()))
        {
            buffer.clear();
            instance->processBlock (buffer, midi);
            head.advance (blockSize);
            dc().notifyModelUpdates();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        instance->releaseResources();
    }

    std::vector<char> storeModification()
    {
        archive.clear();
        std::vector<ARA::ARAAudioModificationRef> modifications { document.modification->getPluginRef() };
        const ARA::ARAStoreObjectsFilter filter { sizeof (ARA::ARAStoreObjectsFilter), ARA::kARATrue, 0, nullptr,
                                                  modifications.size(), modifications.data() };
        EXPECT_TRUE (dc().storeObjectsToArchive (hostRef<ARA::ARAArchiveWriterHostRef> (50), &filter));
        return archive;
    }

    HostSide& host;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::ARAFactoryWrapper factory;
    std::vector<char> archive;
    std::unique_ptr<juce::ARAHostDocumentController> controller;
    OneClipDocument document;
    const ARA::ARAPlugInExtensionInstance* extension = nullptr;
    std::unique_ptr<juce::ARAHostModel::PlaybackRendererInterface> playback;
    PlayingHead head;
};

// Where a bounce first sounds, or -1 when it stays silent.
std::ptrdiff_t firstSound (const std::vector<float>& samples)
{
    const auto found = std::find_if (samples.begin(), samples.end(), [] (float value) { return std::abs (value) > 1.0e-4f; });
    return found == samples.end() ? -1 : found - samples.begin();
}

// Reads in the order of their positions, to compare what two loads read.
Reads sorted (Reads reads)
{
    std::sort (reads.begin(), reads.end());
    return reads;
}

// The parameter tree of the one modification record's first stored state (its live tree).
std::unique_ptr<juce::XmlElement> storedModificationState (const std::vector<char>& archive)
{
    static constexpr char tag[] = { 'A', 'P', 'R', 'M' };
    const auto found = std::search (archive.begin(), archive.end(), std::begin (tag), std::end (tag));
    if (found == archive.end() || archive.end() - found < 12)
        return nullptr;

    std::int64_t length = 0;
    std::memcpy (&length, &*(found + 4), sizeof (length));
    const auto* payload = &*(found + 12);
    if (length <= 0 || length > archive.end() - (found + 12))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (payload, static_cast<int> (length));
}

void reportOk()
{
    if (! testing::Test::HasFailure())
        juce::File (juce::String (childReportPath (reportVariable))).replaceWithText ("ok");
}

//==================================================================================================
void moveTheClip()
{
    HostSide host;
    EditingSession session (host);
    ASSERT_TRUE (session.isReady());

    const auto before = session.bounce();
    const auto start = firstSound (before);
    ASSERT_GE (start, static_cast<std::ptrdiff_t> (sampleRate / 2 + firstTakeLeadIn)) << "the clip starts at 0.5 s";

    {
        const juce::ARAEditGuard guard (session.dc());
        session.document.clip->update (clipAt (1.0) (*session.document.context, *session.document.track));
    }
    const auto after = session.bounce();
    ASSERT_EQ (firstSound (after), start + 24000);

    // Not only the onset: what the clip plays is the same audio, later by exactly the move.
    float largestDifference = 0.0f;
    for (std::size_t i = static_cast<std::size_t> (start); i + 24000 < after.size(); ++i)
        largestDifference = std::max (largestDifference, std::abs (after[i + 24000] - before[i]));
    EXPECT_LT (largestDifference, 1.0e-5f);
}

// The user replaced the source's audio with the second take, and the host says so.
void replaceTheAudio (EditingSession& session)
{
    session.host.leadIn = secondTakeLeadIn;
    const juce::ARAEditGuard guard (session.dc());
    session.dc().updateAudioSourceContent (session.document.source->getPluginRef(), nullptr,
                                           ARA::ContentUpdateScopes::samplesAreAffected());
}

void updateTheContent()
{
    HostSide host;
    EditingSession session (host);
    ASSERT_TRUE (session.isReady());

    const auto before = session.bounce();
    const auto firstLoad = sorted (host.takeReads());
    ASSERT_FALSE (firstLoad.empty());
    const auto start = firstSound (before);
    ASSERT_GT (start, 0);

    replaceTheAudio (session);
    const auto after = session.bounce();
    EXPECT_EQ (sorted (host.takeReads()), firstLoad) << "the new audio is read again, whole";
    EXPECT_EQ (firstSound (after), start + secondTakeLeadIn - firstTakeLeadIn) << "and the bounce plays it";
}

void switchSamplesAccess()
{
    HostSide host;
    EditingSession session (host);
    ASSERT_TRUE (session.isReady());
    const auto start = firstSound (session.bounce());
    const auto fullLoad = sorted (host.takeReads());
    ASSERT_FALSE (fullLoad.empty());

    // Slow reads keep the reload going when the host withdraws access.
    host.readDelayMs = 5;
    replaceTheAudio (session);
    session.play (untilDoneMs, [&host] { return host.readCount() > 0; });
    ASSERT_GT (host.readCount(), 0u) << "the reload started";
    session.dc().enableAudioSourceSamplesAccess (session.document.source->getPluginRef(), false);
    host.takeReads();
    host.readDelayMs = 0;

    session.play (500);
    EXPECT_TRUE (host.takeReads().empty()) << "no read once access is off";

    session.dc().enableAudioSourceSamplesAccess (session.document.source->getPluginRef(), true);
    const auto bounced = session.bounce();
    // Every block of the new audio is read as often as in a full load. The reload that access
    // resumes and the one the clip restarts can overlap, which reads a block once more; that
    // race is known (it wastes reads, never samples) and is tolerated here, nothing beyond it.
    std::map<Reads::value_type, int> wanted, read;
    for (const auto& r : fullLoad)
        ++wanted[r];
    for (const auto& r : host.takeReads())
        ++read[r];
    EXPECT_EQ (read.size(), wanted.size()) << "one new full read, of the same blocks";
    for (const auto& [block, count] : wanted)
    {
        EXPECT_GE (read[block], count) << block.first << " read whole";
        EXPECT_LE (read[block], count + 1) << block.first << " read at most once more";
    }
    EXPECT_EQ (firstSound (bounced), start + secondTakeLeadIn - firstTakeLeadIn) << "of the new audio";
}

// Tells what the host hears from the instance.
struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++stateChanges;
    }
    std::atomic<int> stateChanges { 0 };
};

void changeTheProgram()
{
    HostSide host;
    EditingSession session (host);
    ASSERT_TRUE (session.isReady());
    ASSERT_NE (session.extension->editorViewInterface, nullptr);

    // Shown in the instance, the clip is what the host's parameters and programs act on.
    ARA::Host::EditorView view (session.extension);
    const auto clipRef = session.document.clip->getPluginRef();
    const ARA::ARAViewSelection selection { ARA_IMPLEMENTED_STRUCT_SIZE (ARAViewSelection, timeRange), 1, &clipRef, 0, nullptr,
                                            nullptr };
    view.notifySelection (&selection);
    session.play (untilDoneMs, [&host] { return host.analysesCompleted.load() > 0; });

    const auto& gainInfo = floatParameterInfo (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2);
    auto* gain = hostedParameter (*session.instance, gainInfo.name);
    ASSERT_NE (gain, nullptr);
    gain->setValueNotifyingHost (0.25f);
    session.play (100);

    const auto& windowInfo = floatParameterInfo (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS);
    constexpr int program = 1;
    constexpr double programWindow = 25.0;
    ASSERT_EQ (session.instance->getProgramName (program), "Mixing & Mastering - Tight (look-ahead)");
    ASSERT_NE (windowInfo.defaultValue, programWindow);

    HostListener listener;
    session.instance->addListener (&listener);
    host.modificationContentChanges = 0;
    {
        // Until an editor hands it the host's run loop, the framework's plug-in side serves its
        // messages on a thread of its own, and the framework's hosting asserts on a restart
        // request from there (and copes with it). That thread tells the host the state changed just
        // before it asks for the restart, so where assertions are reported the scope lasts until
        // each such request has come.
        const ExpectedJuceAssertions restartOffTheHostsThread;
        session.instance->setCurrentProgram (program);
        session.play (untilDoneMs, [&]
        {
            const auto told = listener.stateChanges.load();
            return told > 0 && (! ExpectedJuceAssertions::areReported() || restartOffTheHostsThread.count() >= told)
                   && host.modificationContentChanges.load() > 0;
        });
    }
    session.instance->removeListener (&listener);

    EXPECT_GT (listener.stateChanges, 0) << "the host is told to store the document again";
    EXPECT_GT (host.modificationContentChanges.load(), 0) << "the clip's modification changed";

    const auto state = storedModificationState (session.storeModification());
    ASSERT_NE (state, nullptr);
    EXPECT_DOUBLE_EQ (state->getDoubleAttribute (windowInfo.id), programWindow);
    EXPECT_FLOAT_EQ (static_cast<float> (state->getDoubleAttribute (gainInfo.id)), gainInfo.defaultValue)
        << "the program loads over a reset";
}
} // namespace

TEST (AraEditingBundleChild, MovesTheClip)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of AraEditingBundle";
    moveTheClip();
    reportOk();
}

TEST (AraEditingBundleChild, UpdatesTheContent)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of AraEditingBundle";
    updateTheContent();
    reportOk();
}

TEST (AraEditingBundleChild, SwitchesSamplesAccess)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of AraEditingBundle";
    switchSamplesAccess();
    reportOk();
}

TEST (AraEditingBundleChild, ChangesTheProgram)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of AraEditingBundle";
    changeTheProgram();
    reportOk();
}

TEST (AraEditingBundle, TheBounceFollowsTheHostsEditsOfTheClipAndItsSource)
{
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
    for (const auto* child : { "AraEditingBundleChild.MovesTheClip", "AraEditingBundleChild.UpdatesTheContent" })
        EXPECT_EQ (runChildTest (child, {}, reportVariable), "ok") << child;
}

TEST (AraEditingBundle, SamplesAccessOffStopsEveryReadAndOnGivesOneFullRead)
{
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
    EXPECT_EQ (runChildTest ("AraEditingBundleChild.SwitchesSamplesAccess", {}, reportVariable), "ok");
}

TEST (AraEditingBundle, AProgramChangeOnAShownClipReachesTheHostAndTheClipsNextArchive)
{
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
    EXPECT_EQ (runChildTest ("AraEditingBundleChild.ChangesTheProgram", {}, reportVariable), "ok");
}
