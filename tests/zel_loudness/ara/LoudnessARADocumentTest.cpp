// The plug-in's ARA document and model objects, driven in process through the SDK's host dispatch
// the way a host drives the VST3 module: the factory's identity, the target lists through a run
// of host edits, the source-properties rule, a bound processor's document references and the
// teardown of objects and documents with loads and processors still attached.
#include "ExpectedJuceAssertions.h"
#include "AraTestHost.h"
#include "AraTestNames.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAEditorRenderer.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARAPlaybackRenderer.h"
#include "ara/LoudnessARARegionSequence.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
// These roles are passed twice to bindToARA, as the roles the host knows and as the roles it
// assigns, so a single processor gets a playback renderer and an editor renderer.
constexpr ARA::ARAPlugInInstanceRoleFlags allRoles =
    ARA::kARAPlaybackRendererRole | ARA::kARAEditorRendererRole | ARA::kARAEditorViewRole;

// The count grows over the whole run and is not reset between edits, so a test takes the
// difference around one step. The document keeps a pointer to the listener, which therefore has to
// be removed before it goes out of scope.
struct TargetsChangedCounter : LoudnessARADocumentListener
{
    void araTargetsChanged() override { ++count; }
    int count = 0;
};

// A null entry becomes the text "<null>" instead of being dereferenced, so a list with a hole in
// it fails the comparison with a readable message and does not crash the test.
std::vector<std::string> names (const LoudnessARADocument::TargetList& targets)
{
    std::vector<std::string> result;
    for (auto* target : targets)
        result.push_back (target != nullptr ? target->getARATargetName() : "<null>");
    return result;
}

// Overload for vectors of a concrete target type, as the lists per kind return them. Unlike the
// overload above it dereferences every entry, so the list must hold no null.
template <typename Target>
std::vector<std::string> names (const std::vector<Target*>& targets)
{
    std::vector<std::string> result;
    for (auto* target : targets)
        result.push_back (target->getARATargetName());
    return result;
}

using Names = std::vector<std::string>;

// A host document with the objects an edit run works on.
struct Scene
{
    // The refs start null and are filled in by the edits themselves, so an edit that renames,
    // moves or destroys an object depends on the earlier one that created it.
    AraTestHost host;
    ARA::ARAAudioSourceRef drums {};
    ARA::ARAAudioSourceRef unnamedSource {};
    ARA::ARAAudioModificationRef modification {};
    ARA::ARARegionSequenceRef lead {};
    ARA::ARARegionSequenceRef unnamedTrack {};
    ARA::ARAPlaybackRegionRef take {};
    ARA::ARAPlaybackRegionRef unnamedClip {};
};

// The three name lists describe the whole document after the step, not what the step added, while
// targetsChanged counts the notifications of this step alone.
struct EditStep
{
    const char* what;
    std::function<void (Scene&)> edit;
    Names tracks;
    Names clips;
    Names sources;
    int targetsChanged;
};

// Starts a load of target that waits for a committed dependency that never gets ready.
void startStalledLoad (LoudnessARATarget& target, LoudnessARATarget& committedDependency, std::atomic<bool>& ran)
{
    // A load can be started only by a caller that owns the loading resources. The ASSERT leaves
    // just this helper when the lock is taken, not the calling test, which is why tests check
    // isLoading() themselves afterwards.
    auto lock = target.tryLockLoadingResources();
    ASSERT_TRUE (lock.owns());
    // The work sets ran and returns true, so ran tells whether the load got past its dependency.
    // The caller has to set the dependency's stage to committed beforehand, and ran is captured by
    // reference, so it must outlive the load.
    target.startLoadingThread (lock, nullptr, { &committedDependency }, [&ran] { return ran = true; });
}
} // namespace

TEST (LoudnessARAFactory, ReportsThePluginsIdentityAndNothingItDoesNotOffer)
{
    const auto* factory = createARAFactory();
    ASSERT_NE (factory, nullptr);
    // Two calls have to return the same pointer: the factory is one lasting object and is not
    // built anew for each caller.
    EXPECT_EQ (factory, createARAFactory());

    EXPECT_EQ (factory->lowestSupportedApiGeneration, ARA::kARAAPIGeneration_2_0_Draft);
    EXPECT_EQ (factory->highestSupportedApiGeneration, ARA::kARAAPIGeneration_2_0_Final);
    EXPECT_STREQ (factory->factoryID, "com.ZELSoftware.ZELVantorin.factory");
    EXPECT_STREQ (factory->plugInName, "ZEL Vantorin ARA");
    EXPECT_STREQ (factory->manufacturerName, "ZEL Software");
    ASSERT_NE (factory->informationURL, nullptr);
    EXPECT_GT (std::strlen (factory->informationURL), 0u);
    EXPECT_STREQ (factory->version, "6.1.6");
    // ARA matches a stored document archive to a plug-in by this ID. Since the list of compatible
    // IDs below is empty, changing the ID would leave archives saved under the old one without a
    // match.
    EXPECT_STREQ (factory->documentArchiveID, "com.ZELSoftware.ZELVantorin.aradocumentarchive.1");
    // Each empty list is checked as a pair, a count of zero together with a null pointer, here and
    // for the content types below.
    EXPECT_EQ (factory->compatibleDocumentArchiveIDsCount, 0u);
    EXPECT_EQ (factory->compatibleDocumentArchiveIDs, nullptr);
    EXPECT_EQ (factory->analyzeableContentTypesCount, 0u);
    EXPECT_EQ (factory->analyzeableContentTypes, nullptr);
    EXPECT_EQ (factory->supportedPlaybackTransformationFlags, ARA::kARAPlaybackTransformationNoChanges);
    EXPECT_EQ (factory->supportsStoringAudioFileChunks, ARA::kARAFalse);
}

TEST (LoudnessARADocumentController, TwoHostDocumentsGetTwoControllersWithTheirOwnLocks)
{
    AraTestHost first ("first");
    AraTestHost second ("second");

    ASSERT_NE (first.getController(), nullptr);
    ASSERT_NE (second.getController(), nullptr);
    EXPECT_NE (first.getController(), second.getController());
    EXPECT_NE (first.getDocument(), second.getDocument());

    // An edit of the one leaves the other readable.
    std::atomic<bool> otherReadable { false };
    // The callback runs on this thread between the begin and the end of the first document's edit
    // cycle, so the lock of the first is held while the second is tried.
    first.edit ([&]
                {
                    // The attempt is made from a thread of its own, as a renderer would make it,
                    // so nothing that the editing thread holds can influence the answer. The
                    // returned lock is a temporary and is released within the same statement.
                    std::thread reader ([&] { otherReadable = second.getController()->readDocument (false).owns_lock(); });
                    // Joining inside the callback makes sure that the attempt falls within the
                    // edit cycle and that the captured references are still valid.
                    reader.join();
                });
    EXPECT_TRUE (otherReadable.load());
}

TEST (LoudnessARADocumentController, HoldsTheDocumentLockForWritingAcrossAnEditCycle)
{
    AraTestHost host;
    auto* controller = host.getController();

    // Starts as true, the wrong answer, so the test passes only if the reader ran and was really
    // turned away.
    std::atomic<bool> readWhileEditing { true };
    bool editingHere = false;
    host.edit ([&]
               {
                   // A renderer on another thread finds the lock taken; the edit's own thread holds it.
                   std::thread reader ([&] { readWhileEditing = controller->readDocument (false).owns_lock(); });
                   // The join would hang if readDocument (false) waited for the lock, because the
                   // edit cannot end before the reader does. With false the call has to return at
                   // once with a lock that owns nothing.
                   reader.join();
                   editingHere = controller->isEditingOnThisThread();
               });
    EXPECT_FALSE (readWhileEditing.load());
    EXPECT_TRUE (editingHere);
    // The mark of the editing thread goes with the cycle. If it stayed, this thread would still be
    // taken for the editor after the lock was given back.
    EXPECT_FALSE (controller->isEditingOnThisThread());

    EXPECT_TRUE (controller->readDocument (false).owns_lock());
}

TEST (LoudnessARADocument, KeepsItsTargetListsThroughARunOfHostEdits)
{
    Scene scene;
    auto* document = scene.host.getDocument();
    ASSERT_NE (document, nullptr);

    TargetsChangedCounter counter;
    document->addDocumentListener (&counter);

    // The steps build on each other and must run in this order. In the counts, a created source,
    // track or clip gives 2 notifications, so the step with two tracks expects 4; a rename or a
    // destroyed object gives 1, the move gives 3 and a modification none.
    const std::vector<EditStep> steps {
        { "a named source", [] (Scene& s) { s.drums = s.host.createSource ("Drums"); }, {}, {}, { "Drums" }, 2 },
        { "a source without a name", [] (Scene& s) { s.unnamedSource = s.host.createSource (nullptr); },
          {}, {}, { "Drums", "Unknown" }, 2 },
        // A modification belongs to no mode: nothing is rebuilt for it.
        { "a modification", [] (Scene& s) { s.modification = s.host.createModification (s.drums); },
          {}, {}, { "Drums", "Unknown" }, 0 },
        { "two tracks", [] (Scene& s)
          {
              s.lead = s.host.createTrack ("Lead", 0);
              s.unnamedTrack = s.host.createTrack (nullptr, 1);
          },
          { "Lead", "Unknown" }, {}, { "Drums", "Unknown" }, 4 },
        { "a clip added to a track", [] (Scene& s) { s.take = s.host.createClip (s.modification, s.lead, "Take"); },
          { "Lead", "Unknown" }, { "Take" }, { "Drums", "Unknown" }, 2 },
        { "a clip without a name", [] (Scene& s)
          { s.unnamedClip = s.host.createClip (s.modification, s.unnamedTrack, nullptr, 1.0, 1.0); },
          { "Lead", "Unknown" }, { "Take", "Unknown" }, { "Drums", "Unknown" }, 2 },
        // A rename changes no membership and still tells the listeners.
        { "a track renamed", [] (Scene& s) { s.host.renameTrack (s.lead, "Bass"); },
          { "Bass", "Unknown" }, { "Take", "Unknown" }, { "Drums", "Unknown" }, 1 },
        { "a clip renamed", [] (Scene& s) { s.host.updateClip (s.take, s.lead, "Take 2"); },
          { "Bass", "Unknown" }, { "Take 2", "Unknown" }, { "Drums", "Unknown" }, 1 },
        { "a source renamed", [] (Scene& s) { s.host.updateSource (s.drums, "Loop", 48000 * 3, 48000.0, 2); },
          { "Bass", "Unknown" }, { "Take 2", "Unknown" }, { "Loop", "Unknown" }, 1 },
        // Moving leaves the old track (the clip leaves the list) and joins the new one (it comes
        // back at the end).
        { "a clip moved to the other track", [] (Scene& s) { s.host.updateClip (s.take, s.unnamedTrack, "Take 2"); },
          { "Bass", "Unknown" }, { "Unknown", "Take 2" }, { "Loop", "Unknown" }, 3 },
        { "a clip destroyed", [] (Scene& s)
          { s.host.edit ([&] { s.host.destroyClip (s.unnamedClip); }); },
          { "Bass", "Unknown" }, { "Take 2" }, { "Loop", "Unknown" }, 1 },
        { "an empty track destroyed", [] (Scene& s)
          { s.host.edit ([&] { s.host.destroyTrack (s.lead); }); },
          { "Unknown" }, { "Take 2" }, { "Loop", "Unknown" }, 1 },
        { "a source without clips destroyed", [] (Scene& s)
          { s.host.edit ([&] { s.host.destroySource (s.unnamedSource); }); },
          { "Unknown" }, { "Take 2" }, { "Loop" }, 1 },
    };

    for (const auto& step : steps)
    {
        // The counter runs on through all steps. After the first four it stands at 2 + 2 + 0 + 4 =
        // 8, so the first clip is measured from 8 to 10 and yields its 2.
        const int before = counter.count;
        step.edit (scene);

        // The lists are fetched from the document again after each edit, and every check carries
        // the step's text, since a failure inside the loop would otherwise not tell which edit
        // caused it.
        EXPECT_EQ (names (document->getRegionSequenceTargets()), step.tracks) << step.what;
        EXPECT_EQ (names (document->getPlaybackRegionTargets()), step.clips) << step.what;
        EXPECT_EQ (names (document->getAudioSourceTargets()), step.sources) << step.what;
        // The mode lists are the kind lists, entry for entry.
        EXPECT_EQ (names (document->getTargets (ARA_TARGET_MODE_REGION_SEQUENCE)), step.tracks) << step.what;
        EXPECT_EQ (names (document->getTargets (ARA_TARGET_MODE_PLAYBACK_REGION)), step.clips) << step.what;
        EXPECT_EQ (names (document->getTargets (ARA_TARGET_MODE_AUDIO_SOURCE)), step.sources) << step.what;
        // ARA_TARGET_MODE_COUNT lies one past the last mode. Asking for it has to give an empty
        // list and must not index beyond the lists.
        EXPECT_TRUE (document->getTargets (ARA_TARGET_MODE_COUNT).empty()) << step.what;
        EXPECT_EQ (counter.count - before, step.targetsChanged) << step.what;
    }

    // The modification appears in none of the mode lists, but the document still keeps it in a
    // list of its own. It was created once and outlives the clip destroyed during the run.
    EXPECT_EQ (document->getAudioModificationTargets().size(), 1u);
    // The counter is declared after the scene and so is destroyed before it. Still registered, it
    // would leave the document with a dangling listener while the scene takes its objects down.
    document->removeDocumentListener (&counter);
}

// Each case is compared with a source of 144000 samples at 48000 Hz in two channels and differs
// from it in one value at most, so a failure points at the one comparison that went wrong.
struct SourcePropertiesCase
{
    const char* what;
    double rate;
    ARA::ARASampleCount samples;
    int channels;
    bool inputChanges;
};

class LoudnessARASourceProperties : public testing::TestWithParam<SourcePropertiesCase>
{
};

TEST_P (LoudnessARASourceProperties, OnlyAChangedFormatCountsAsAnInputChange)
{
    const auto& c = GetParam();
    AraTestHost host;
    const auto ref = host.createSource ("Source", 144000, 48000.0, 2);
    auto* source = AraTestHost::target<LoudnessARAAudioSource> (ref);
    ASSERT_NE (source, nullptr);

    // The struct is zeroed first, so the fields not set below, such as the persistent ID, are
    // null. structSize tells the ARA side how much of the struct the host filled in.
    ARA::ARAAudioSourceProperties properties {};
    properties.structSize = sizeof (properties);
    properties.name = "Source";
    properties.sampleCount = c.samples;
    properties.sampleRate = c.rate;
    properties.channelCount = c.channels;
    properties.channelArrangementDataType = ARA::kARAChannelArrangementUndefined;

    // The two hooks are called directly instead of through a host edit, because an edit would run
    // both and the pending mark set by the first could not be seen. The source's own properties
    // are not changed here, so the comparison is with the values it was created with.
    source->willUpdateAudioSourceProperties (source, juce::ARAAudioSource::PropertiesPtr (&properties));
    EXPECT_EQ (source->isFormatChangePending(), c.inputChanges) << c.what;

    // The update that follows takes the mark.
    source->didUpdateAudioSourceProperties (source);
    EXPECT_FALSE (source->isFormatChangePending()) << c.what;
}

// A NaN rate counts as a change because NaN compares unequal to every number, 48000 included. The
// sample count case differs by a single sample, so no tolerance is allowed there.
INSTANTIATE_TEST_SUITE_P (
    Updates, LoudnessARASourceProperties,
    testing::Values (SourcePropertiesCase { "same format", 48000.0, 144000, 2, false },
                     SourcePropertiesCase { "rate not a number", std::numeric_limits<double>::quiet_NaN(), 144000, 2, true },
                     SourcePropertiesCase { "other rate", 44100.0, 144000, 2, true },
                     SourcePropertiesCase { "other sample count", 48000.0, 144001, 2, true },
                     SourcePropertiesCase { "other channel count", 48000.0, 144000, 1, true }),
    NameFromDescription());

TEST (LoudnessARAModelObjects, ATrackHasASourceRangeOnlyWhileItsClipsPlayFromOneSource)
{
    AraTestHost host;
    const auto first = host.createSource ("first");
    const auto second = host.createSource ("second");
    const auto firstEdit = host.createModification (first);
    const auto secondEdit = host.createModification (second);
    const auto track = host.createTrack ("track");

    // At 48000 Hz, clip a covers 0.5 s to 0.75 s, samples 24000 to 36000, and clip b covers 1.0 s
    // to 1.5 s, samples 48000 to 72000. The track's range spans both with the gap between them,
    // which gives 24000 to 72000.
    host.createClip (firstEdit, track, "a", 0.5, 0.25);
    host.createClip (firstEdit, track, "b", 1.0, 0.5);

    auto* sequence = AraTestHost::target<LoudnessARARegionSequence> (track);
    ASSERT_NE (sequence, nullptr);

    LoudnessARAAudioSource* source = nullptr;
    LoudnessARATarget::SourceRange range;
    // An ASSERT, because source and range hold a meaningful answer only when the call returns
    // true.
    ASSERT_TRUE (sequence->getAnalysedSource (source, range));
    EXPECT_EQ (source, AraTestHost::target<LoudnessARAAudioSource> (first));
    EXPECT_EQ (range, LoudnessARATarget::SourceRange (24000, 72000));

    // An empty clip does not count; a clip of another source leaves the track without a range.
    host.createClip (secondEdit, track, "empty", 2.0, 0.0);
    EXPECT_TRUE (sequence->getAnalysedSource (source, range));
    // This clip has a length and belongs to the second source, so no single source range can
    // describe the track any more. The empty clip before it came from the same source and had no
    // such effect.
    host.createClip (secondEdit, track, "c", 0.0, 1.0);
    EXPECT_FALSE (sequence->getAnalysedSource (source, range));
    // A refusal also resets the output pointer. It still held the first source from the calls
    // above, so a caller that ignores the return value finds null and not the earlier answer.
    EXPECT_EQ (source, nullptr);
}

TEST (LoudnessARAModelObjects, ATrackOffersItsClipsByStartWithSharedNamesToldApartByTheirStart)
{
    AraTestHost host;
    const auto modification = host.createModification (host.createSource ("source"));
    const auto track = host.createTrack ("track");
    // The clips are created out of order on purpose. Sorted by start they are Intro at 0.0, Verse
    // at 1.5, the unnamed one at 1.5 and Verse at 62.0. Only the name Verse occurs twice, so only
    // those labels get a start time, in whole seconds: 1.5 becomes 00:00:01 and 62.0 becomes
    // 00:01:02.
    host.createClip (modification, track, "Verse", 62.0, 1.0);
    host.createClip (modification, track, "Intro", 0.0, 1.0);
    host.createClip (modification, track, "Verse", 1.5, 1.0);
    host.createClip (modification, track, nullptr, 1.5, 1.0);

    std::vector<std::string> labels;
    for (const auto& [target, label] : AraTestHost::target<LoudnessARARegionSequence> (track)->getClipTargets())
    {
        // The track hands its clips out as pointers to the common target type, so the cast
        // verifies that each one really is a playback region.
        EXPECT_NE (dynamic_cast<LoudnessARAPlaybackRegion*> (target), nullptr);
        labels.push_back (label);
    }

    // Equal starts keep the track's order.
    EXPECT_EQ (labels, (std::vector<std::string> { "Intro", "Verse \xc2\xb7 00:00:01", "Unknown", "Verse \xc2\xb7 00:01:02" }));
}

TEST (LoudnessARAModelObjects, AModificationsStoredRangeIsClampedToItsSource)
{
    AraTestHost host;
    // The source is 1000 samples long, which is the upper bound in the cases below.
    const auto source = host.createSource ("source", 1000);
    auto* modification = AraTestHost::target<LoudnessARAAudioModification> (host.createModification (source));
    ASSERT_NE (modification, nullptr);

    struct RangeCase
    {
        juce::int64 start, end, expectedStart, expectedEnd;
    };

    // An empty range, whether 0 to 0 or 5 to 5, stands for the whole source. Otherwise each end is
    // clamped by itself: -50 becomes 0 and 5000 becomes 1000. A range that starts past the end,
    // 2000 to 3000, comes back empty at 2000 and is not taken for the whole source.
    for (const auto& c : { RangeCase { 0, 0, 0, 1000 }, RangeCase { 5, 5, 0, 1000 }, RangeCase { 100, 200, 100, 200 },
                           RangeCase { -50, 200, 0, 200 }, RangeCase { 900, 5000, 900, 1000 }, RangeCase { 2000, 3000, 2000, 2000 } })
    {
        // A fresh record per case, so nothing but the two range ends differs from the defaults.
        LoudnessARAAudioModification::PersistentState record;
        record.sourceStart = c.start;
        record.sourceEnd = c.end;
        modification->setPersistentState (record);
        EXPECT_EQ (modification->getPersistentSourceRange(), LoudnessARATarget::SourceRange (c.expectedStart, c.expectedEnd))
            << c.start << ".." << c.end;
    }

    // The last record of the loop is still stored here. It has a range but neither a committed
    // stage nor analysis data, so a range alone does not count as a result, while the committed
    // stage set next does.
    EXPECT_FALSE (modification->hasPersistentResult());
    LoudnessARAAudioModification::PersistentState committed;
    committed.stage = ARA_TARGET_STAGE_COMMITTED;
    modification->setPersistentState (committed);
    EXPECT_TRUE (modification->hasPersistentResult());
}

TEST (LoudnessARAModelObjects, AClonedModificationTakesTheStoredStateOfTheOneItClones)
{
    AraTestHost host;
    const auto source = host.createSource ("source", 1000);
    const auto originalRef = host.createModification (source);
    auto* original = AraTestHost::target<LoudnessARAAudioModification> (originalRef);
    ASSERT_NE (original, nullptr);

    LoudnessARAAudioModification::PersistentState record;
    // Four arbitrary bytes stand in for an analysis. The test compares only their size, so they
    // need not be readable as one.
    record.analysis.append ("ANL1", 4);
    // The range 10 to 500 lies within the 1000 samples of the source, so clamping leaves it as it
    // is and the comparison below shows the copy.
    record.sourceStart = 10;
    record.sourceEnd = 500;
    original->setPersistentState (record);

    ARA::ARAAudioModificationRef cloneRef {};
    // sizeof does not evaluate its operand, so the struct can name its own size in its own
    // initializer. The null is the modification's user name-independent field order's second
    // member, here the host ref, and "clone" is the persistent ID.
    const ARA::ARAAudioModificationProperties properties { sizeof (properties), nullptr, "clone" };
    // The model may be changed only between the begin and the end of an edit cycle, so the direct
    // call to the SDK's host interface is wrapped in one.
    host.edit ([&] { cloneRef = host.getHost().cloneAudioModification (originalRef, nullptr, &properties); });
    host.adoptModification (cloneRef);
    auto* clone = AraTestHost::target<LoudnessARAAudioModification> (cloneRef);
    ASSERT_NE (clone, nullptr);

    EXPECT_EQ (clone->hasPersistentResult(), original->hasPersistentResult());
    EXPECT_EQ (clone->getPersistentSourceRange(), original->getPersistentSourceRange());
    EXPECT_EQ (clone->getPersistentAnalysisStateSize(), original->getPersistentAnalysisStateSize());
}

//==================================================================================================
TEST (LoudnessARAProcessorBinding, ABoundProcessorListensToItsDocumentUntilItGoes)
{
    AraTestHost host;
    auto* document = host.getDocument();
    const auto before = document->getDocumentListenerCount();

    {
        // The inner scope destroys the processor while the document is still alive, so the
        // listener count can be compared once more after the destructor ran.
        LoudnessAudioProcessor processor ("ZELTest");
        EXPECT_EQ (processor.getARADocument(), nullptr);

        ASSERT_NE (processor.bindToARA (host.getRef(), allRoles, allRoles), nullptr);
        EXPECT_TRUE (processor.isBoundToARA());
        EXPECT_EQ (processor.getARADocument(), document);
        // One processor registers one listener, however many roles it was bound with. The count is
        // compared with its value before the binding, so listeners the host may have added do not
        // matter.
        EXPECT_EQ (document->getDocumentListenerCount(), before + 1);
        EXPECT_NE (processor.getLoudnessPlaybackRenderer(), nullptr);
        EXPECT_NE (processor.getLoudnessEditorRenderer(), nullptr);
    }

    EXPECT_EQ (document->getDocumentListenerCount(), before);
}

TEST (LoudnessARAProcessorBinding, PreparingGivesBothRenderersTheirOwnerAndTheBlocksStaySilent)
{
    // The host destroys a clip that a renderer still plays, which the SDK reports.
    const ExpectedJuceAssertions expected;

    AraTestHost host;
    const auto source = host.createSource ("source");
    const auto modification = host.createModification (source);
    const auto track = host.createTrack ("track");
    const auto clip = host.createClip (modification, track, "clip");

    LoudnessAudioProcessor processor ("ZELTest");
    const auto* extension = processor.bindToARA (host.getRef(), allRoles, allRoles);
    ASSERT_NE (extension, nullptr);
    ARA::Host::PlugInExtensionInstance instance (extension);
    // The clip is assigned to the playback renderer and not removed again by the test, which is
    // what makes the later destroyClip hit a region still in use.
    instance.getPlaybackRenderer()->addPlaybackRegion (clip);

    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    // Preparing is what tells the renderers which processor they work for. The release further
    // down has to take both pointers back, so that neither renderer keeps an owner that may go
    // before it.
    EXPECT_EQ (processor.getLoudnessPlaybackRenderer()->getOwner(), &processor);
    EXPECT_EQ (processor.getLoudnessEditorRenderer()->getOwner(), &processor);

    juce::AudioBuffer<float> block (2, 512);
    juce::AudioBuffer<double> doubleBlock (2, 512);
    juce::MidiBuffer midi;

    // Real time with the host stopped: nothing renders, and the engine knows a bound processor
    // with no file of its own is stopped rather than idle.
    block.clear();
    processor.processBlock (block, midi);
    EXPECT_EQ (processor.getLoudness()->getPlaybackState(), 1);

    processor.setNonRealtime (true);
    for (int i = 0; i < 4; ++i)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            // Both buffers are filled with 0.5 before each pass, since processBlock works in
            // place. Without the refill, the second pass would start from silence and could not
            // show that the input is cleared.
            juce::FloatVectorOperations::fill (block.getWritePointer (channel), 0.5f, 512);
            std::fill (doubleBlock.getWritePointer (channel), doubleBlock.getWritePointer (channel) + 512, 0.5);
        }
        // The float and the double overload are both called in every pass, since each has to
        // silence its input by itself.
        processor.processBlock (block, midi);
        processor.processBlock (doubleBlock, midi);
        EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
        EXPECT_EQ (doubleBlock.getMagnitude (0, 512), 0.0);
    }

    processor.releaseResources();
    EXPECT_EQ (processor.getLoudnessPlaybackRenderer()->getOwner(), nullptr);
    EXPECT_EQ (processor.getLoudnessEditorRenderer()->getOwner(), nullptr);

    // Destroyed while the renderer still plays it: the renderer lets go of it first.
    host.edit ([&] { host.destroyClip (clip); });
    EXPECT_TRUE (processor.getLoudnessPlaybackRenderer()->getPlaybackRegions().empty());
}

TEST (LoudnessARAModelObjects, WithdrawnSamplesAccessStopsTheSourcesLoad)
{
    AraTestHost host;
    const auto ref = host.createSource ("source");
    const auto committedRef = host.createSource ("committed, never ready");
    auto* source = AraTestHost::target<LoudnessARAAudioSource> (ref);
    auto* committed = AraTestHost::target<LoudnessARAAudioSource> (committedRef);
    EXPECT_FALSE (source->hasHostSamplesAccess());

    // Access is switched through the SDK's host interface, inside an edit cycle, because a newly
    // created source starts without it.
    host.edit ([&] { host.getHost().enableAudioSourceSamplesAccess (ref, true); });
    EXPECT_TRUE (source->hasHostSamplesAccess());

    committed->setARATargetStage (ARA_TARGET_STAGE_COMMITTED);
    std::atomic<bool> ran { false };
    startStalledLoad (*source, *committed, ran);
    // Confirms that the load is really waiting. Without this the later check that nothing is
    // loading would pass even if no load had been started.
    ASSERT_TRUE (source->isLoading());

    // Withdrawing the access has to end the load before the edit returns: the next line finds it
    // gone without waiting. ran stays false because the load was stopped while it waited for its
    // dependency.
    host.edit ([&] { host.getHost().enableAudioSourceSamplesAccess (ref, false); });
    EXPECT_FALSE (source->isLoading());
    EXPECT_FALSE (ran.load());
    EXPECT_FALSE (source->hasHostSamplesAccess());
}

TEST (LoudnessARAProcessorBinding, AClipAboutToGoLeavesNoReferenceInABoundProcessor)
{
    // The derived class reaches the processor's clip pointers directly and sets all three at once,
    // without a selection made by the host.
    struct PointingProcessor : LoudnessAudioProcessor
    {
        PointingProcessor() : LoudnessAudioProcessor ("ZELTest") {}
        void pointAt (LoudnessARAPlaybackRegion* clip) { araClipAttached = araClipSelected = araClipRendered = clip; }
    };

    AraTestHost host;
    const auto modification = host.createModification (host.createSource ("source"));
    const auto track = host.createTrack ("track");
    const auto going = host.createClip (modification, track, "going");
    const auto staying = host.createClip (modification, track, "staying");

    PointingProcessor processor;
    ASSERT_NE (processor.bindToARA (host.getRef(), allRoles, allRoles), nullptr);

    // The processor points at the clip that stays while the other one is destroyed. A handler that
    // cleared the pointers for any destroyed clip, without comparing, would fail at the next
    // check.
    processor.pointAt (AraTestHost::target<LoudnessARAPlaybackRegion> (staying));
    host.edit ([&] { host.destroyClip (going); });
    EXPECT_EQ (processor.getARAClipAttached(), AraTestHost::target<LoudnessARAPlaybackRegion> (staying));

    // Now the clip that is pointed at goes, and all three pointers have to be null. One left
    // behind would dangle, since the region is destroyed with the edit.
    host.edit ([&] { host.destroyClip (staying); });
    EXPECT_EQ (processor.getARAClipAttached(), nullptr);
    EXPECT_EQ (processor.getARAClipSelected(), nullptr);
    EXPECT_EQ (processor.getARAClipRendered(), nullptr);
}

//==================================================================================================
struct TeardownCase
{
    const char* what;
    int kind; // 0 track, 1 source, 2 modification
};

class LoudnessARATeardown : public testing::TestWithParam<TeardownCase>
{
};

TEST_P (LoudnessARATeardown, AnObjectDestroyedWhileItsLoadWaitsJoinsTheLoadAndLeavesEveryList)
{
    const auto& c = GetParam();
    AraTestHost host;
    const auto source = host.createSource ("source");
    const auto modification = host.createModification (source);
    const auto track = host.createTrack ("track");
    const auto other = host.createSource ("committed, never ready");

    // The dependency is a source of its own that no case destroys, so the waiting load is ended by
    // the teardown of its target and not by the loss of what it waits for.
    auto* dependency = AraTestHost::target<LoudnessARAAudioSource> (other);
    dependency->setARATargetStage (ARA_TARGET_STAGE_COMMITTED);

    // The three kinds are unrelated pointer types, so the first two are cast to their common base
    // to give the conditional expression one type.
    LoudnessARATarget* target = c.kind == 0   ? static_cast<LoudnessARATarget*> (AraTestHost::target<LoudnessARARegionSequence> (track))
                                : c.kind == 1 ? static_cast<LoudnessARATarget*> (AraTestHost::target<LoudnessARAAudioSource> (source))
                                              : AraTestHost::target<LoudnessARAAudioModification> (modification);
    ASSERT_NE (target, nullptr);

    std::atomic<bool> ran { false };
    startStalledLoad (*target, *dependency, ran);
    ASSERT_TRUE (target->isLoading());

    host.edit ([&]
               {
                   if (c.kind == 0)
                       host.destroyTrack (track);
                   // The modification goes in every case, whatever its kind is. A source can be
                   // destroyed only after its modifications, so this line has to come before the
                   // one for the source.
                   host.destroyModification (modification);
                   if (c.kind == 1)
                       host.destroySource (source);
               });

    EXPECT_FALSE (ran.load()) << c.what;
    auto* document = host.getDocument();
    // The target has been destroyed by now, so its pointer is only compared with the listed ones
    // and not dereferenced.
    for (int mode = 0; mode < ARA_TARGET_MODE_COUNT; ++mode)
        for (auto* listed : document->getTargets (static_cast<ARATargetMode> (mode)))
            EXPECT_NE (listed, target) << c.what;
    // A modification belongs to no mode, so the loop above could not find it, and its own list has
    // to be checked separately.
    EXPECT_TRUE (document->getAudioModificationTargets().empty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P (Objects, LoudnessARATeardown,
                          testing::Values (TeardownCase { "track", 0 }, TeardownCase { "source", 1 },
                                           TeardownCase { "modification", 2 }),
                          NameFromDescription());

TEST (LoudnessARATeardown, TheDocumentDestroyedWithTwoProcessorsBoundLeavesThemNoReference)
{
    // The processors are declared outside the host's scope, so they outlive the document and can
    // show afterwards that they kept nothing of it.
    LoudnessAudioProcessor first ("ZELTest");
    LoudnessAudioProcessor second ("ZELTest");

    {
        AraTestHost host;
        const auto source = host.createSource ("source");
        const auto modification = host.createModification (source);
        const auto track = host.createTrack ("track");
        const auto clip = host.createClip (modification, track, "clip");
        const auto committed = host.createSource ("committed, never ready");

        ASSERT_NE (first.bindToARA (host.getRef(), allRoles, allRoles), nullptr);
        ASSERT_NE (second.bindToARA (host.getRef(), allRoles, allRoles), nullptr);
        EXPECT_EQ (host.getDocument()->getDocumentListenerCount(), 2u);

        // A load still waiting when everything goes.
        auto* dependency = AraTestHost::target<LoudnessARAAudioSource> (committed);
        dependency->setARATargetStage (ARA_TARGET_STAGE_COMMITTED);
        std::atomic<bool> ran { false };
        startStalledLoad (*AraTestHost::target<LoudnessARAPlaybackRegion> (clip), *dependency, ran);

        // The controller goes while both processors are bound and a load is waiting. It has to
        // stop the load and reset the document pointers before it returns, since the checks follow
        // at once. The host object itself lives on to the end of the scope.
        host.destroyController();
        EXPECT_FALSE (ran.load());
        EXPECT_EQ (first.getARADocument(), nullptr);
        EXPECT_EQ (second.getARADocument(), nullptr);
        EXPECT_EQ (first.getARAClipSelected(), nullptr);
        EXPECT_EQ (first.getARAClipRendered(), nullptr);
    }

    // Neither processor reaches back into what went.
    first.setPlayConfigDetails (2, 2, 48000.0, 256);
    // Preparing and releasing would go through any document, renderer or target pointer still
    // held, so this is where a leftover reference would show.
    first.prepareToPlay (48000.0, 256);
    first.releaseResources();
}
