// The emulated host document driving the plug-in's own document controller in process: the
// model objects it makes through the controller's interface, a store into the test archive and a
// restore from it, and a teardown that leaves no reader behind; a document the factory gives no
// controller makes no ARA call and fails what needs one.
#include "LoudnessARATest/ARAArchiveProbes.h"
#include "LoudnessARATest/ARATestAudioSourceHost.h"
#include "LoudnessARATest/ARATestFaults.h"
#include "LoudnessARATest/LoudnessARATestDocument.h"

#include "../LoudnessTest/SuiteFailure.h"
#include "ara/ARAArchiveReader.h"

#include "MessageDispatch.h"
#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace
{
// Drives the plug-in's document controller from an emulated host document, in process and without
// an audio workstation. A document obtains its controller on construction, makes model objects
// inside an edit, then stores them to and restores them from a test archive. Whatever the plug-in
// reads audio through must outlive the document, so the reader count is checked after it has gone.
// The last test makes the factory refuse a controller, and also shows by timing whether a teardown
// waits for the message thread.
TEST (LoudnessARATestDocument, MakesItsObjectsStoresThemAndRestoresThem)
{
    ScopedTempFolder folder ("ara-test-document");
    const auto file = folder.file ("tone.wav");
    {
        // The inner block ends the writer before the file is opened for reading, since destroying
        // it completes the WAV header and closes the stream.
        juce::AudioBuffer<float> tone (2, 4800);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int channel = 0; channel < 2; ++channel)
                tone.setSample (channel, i, 0.25f * std::sin (0.05f * static_cast<float> (i)));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, juce::AudioChannelSet::stereo(), 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Declared outside the document's block because the plug-in holds its address as the host
    // reference and reads through it until teardown.
    ARATestAudioSourceHost sourceHost;
    ASSERT_TRUE (sourceHost.open (formats, file));

    {
        LoudnessARATestDocument document ("Test Document");
        ASSERT_NE (document.interfaceStruct, nullptr);
        ASSERT_NE (document.documentControllerRef, nullptr);

        ARA::ARAAudioSourceProperties properties {};
        // The size tells the plug-in how far the structure is filled in, here up to and including
        // the channel arrangement. Members not set below stay zero from the initialiser.
        properties.structSize = ARA_IMPLEMENTED_STRUCT_SIZE (ARAAudioSourceProperties, channelArrangement);
        properties.name = "Tone";
        properties.persistentID = "tone-source";
        properties.sampleCount = sourceHost.sampleCount;
        properties.sampleRate = sourceHost.sampleRate;
        properties.channelCount = sourceHost.channelCount;
        // ARA allows model objects to be created only within an edit cycle. The source comes
        // first, because the clip's modification is made from it. The clip lasts the whole file:
        // 4800 / 48000 = 0.1 seconds.
        document.edit ([&]
                       {
                           document.createAudioSource ("Context", "Sequence", reinterpret_cast<ARA::ARAAudioSourceHostRef> (&sourceHost),
                                                       properties);
                           document.createClip ("ARA Source Clip", static_cast<double> (sourceHost.sampleCount) / sourceHost.sampleRate);
                       });
        ASSERT_NE (document.musicalContextRef, nullptr);
        ASSERT_NE (document.regionSequenceRef, nullptr);
        ASSERT_NE (document.audioSourceRef, nullptr);
        ASSERT_NE (document.audioModificationRef, nullptr);
        ASSERT_NE (document.playbackRegionRef, nullptr);

        // The plug-in may create readers only once the host has enabled sample access, so this
        // follows the edit and precedes the store.
        document.interfaceStruct->enableAudioSourceSamplesAccess (document.documentControllerRef, document.audioSourceRef,
                                                                  ARA::kARATrue);
        // The call above goes straight to the controller's interface, so the document's own record
        // of the access is set by hand.
        document.samplesAccessEnabled = true;

        // ARA's filters point at arrays they do not own, so the lists are named variables that
        // outlive the calls using them.
        const std::vector<ARA::ARAAudioSourceRef> sources { document.audioSourceRef };
        const std::vector<ARA::ARAAudioModificationRef> modifications { document.audioModificationRef };
        LoudnessARATestArchive archive;
        ASSERT_TRUE (document.store (archive, LoudnessARATestDocument::makeStoreFilter (sources, modifications)));
        EXPECT_GT (archive.writeCount, 0);
        EXPECT_TRUE (archive.lastFailure.empty());

        juce::MemoryInputStream stream (archive.bytes.data(), archive.bytes.size(), false);
        ARAArchiveReader reader (stream);
        // The header's two counts show that the filter let through one source and one
        // modification.
        EXPECT_EQ (readARAArchiveHeader (reader), (std::pair<std::int32_t, std::int32_t> { 1, 1 }));

        const std::vector<ARA::ARAPersistentID> sourceIDs { "tone-source" };
        // The clip's name also serves as the persistent ID of its modification, so the restore has
        // to ask for it by that name.
        const std::vector<ARA::ARAPersistentID> modificationIDs { "ARA Source Clip" };
        EXPECT_TRUE (document.restore (archive, LoudnessARATestDocument::makeRestoreFilter (sourceIDs, modificationIDs)));

        // Nothing changed content since the controller was made, so nothing is delivered twice.
        document.notifyModelUpdates();
        const auto again = document.notifyModelUpdates();
        EXPECT_EQ (again.audioSource + again.audioModification + again.playbackRegion, 0);
    }

    EXPECT_EQ (sourceHost.liveReaderCount.load(), 0) << "every reader the plug-in made is gone with the document";
}

TEST (LoudnessARATestDocument, TwoDocumentsShareTheProcessesARAAndEachTearsDownAlone)
{
    // Held by pointer so it can go while the second is still alive. As a plain local declared
    // first, it would be destroyed last.
    auto first = std::make_unique<LoudnessARATestDocument> ("First");
    LoudnessARATestDocument second ("Second");
    ASSERT_NE (first->documentControllerRef, nullptr);
    ASSERT_NE (second.documentControllerRef, nullptr);
    first.reset();

    // The second still works after the first went.
    second.edit ([&] { second.createSequence ("Context", "Sequence"); });
    EXPECT_NE (second.regionSequenceRef, nullptr);
}

// Destroys the document on another thread while this one, the message thread, runs no messages;
// whether the teardown finished without it, in a while far longer than a loaded machine takes.
bool tearsDownWithoutTheMessageThread (std::unique_ptr<LoudnessARATestDocument>& document)
{
    // The async policy forces a separate thread; a deferred task would run on this one at the
    // final get. Capturing by reference works because that get comes before the function returns.
    auto teardown = std::async (std::launch::async, [&document] { document.reset(); });
    const auto finished = teardown.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    // If the teardown is waiting for this thread, running messages in short rounds lets it finish.
    // The result was taken beforehand, so a teardown completed here still counts as having needed
    // the message thread.
    for (int i = 0; i < 1000 && teardown.wait_for (std::chrono::seconds (0)) != std::future_status::ready; ++i)
        dispatch (10);
    // Joins the teardown and passes on an exception thrown in it.
    teardown.get();
    return finished;
}

TEST (LoudnessARATestDocument, ARefusedControllerMakesNoARACallAndFailsWhatNeedsOne)
{
    // The chosen fault stays in force until another is chosen, so the destructor takes it back
    // even when an assertion leaves the test early.
    struct RefusedControllers
    {
        RefusedControllers() { ARATestFaults::choose (ARATestFaults::REFUSED_DOCUMENT_CONTROLLER); }
        ~RefusedControllers() { ARATestFaults::choose (ARATestFaults::NONE); }
    };

    {
        const RefusedControllers refused;
        auto document = std::make_unique<LoudnessARATestDocument> ("Refused");
        EXPECT_EQ (document->interfaceStruct, nullptr);
        EXPECT_EQ (document->documentControllerRef, nullptr);

        const std::string needs = " needs a controller: interfaceStruct != nullptr && documentControllerRef != nullptr";
        bool bodyRan = false;
        LoudnessARATestArchive archive;
        // The failure text is expected to begin its condition with the operation's name, so these
        // labels are part of the check. The body flag and the write count then show that nothing
        // ran before the refusal.
        const std::pair<const char*, std::function<void()>> operations[] = {
            { "edit", [&] { document->edit ([&] { bodyRan = true; }); } },
            { "restore", [&] { document->restore (archive, LoudnessARATestDocument::makeRestoreFilter ({}, {})); } },
            { "store", [&] { document->store (archive, LoudnessARATestDocument::makeStoreFilter ({}, {})); } },
        };
        for (const auto& [name, operation] : operations)
        {
            const auto failure = failureOf (operation);
            EXPECT_NE (failure.find (name + needs), std::string::npos) << failure;
        }
        EXPECT_FALSE (bodyRan);
        EXPECT_EQ (archive.writeCount, 0);

        const auto changes = document->notifyModelUpdates();
        EXPECT_EQ (changes.audioSource + changes.audioModification + changes.playbackRegion, 0);
        EXPECT_TRUE (tearsDownWithoutTheMessageThread (document)) << "no controller: nothing to wait for";
    }

    // A document with a controller lets the message thread run what the plug-in posted first.
    auto accepted = std::make_unique<LoudnessARATestDocument> ("Accepted");
    ASSERT_NE (accepted->documentControllerRef, nullptr);
    // A false result means the full ten-second wait ran out, so this line takes at least that long
    // when it passes.
    EXPECT_FALSE (tearsDownWithoutTheMessageThread (accepted));
}
} // namespace
