// Loads the built VST3 bundle through the framework's own ARA hosting, as an ARA host does: its
// ARA factory, two host documents with a generated source, a modification, two tracks and a clip,
// the instance bound as playback and editor renderer playing while the host plays, edits after
// release and the teardown in both orders; the document archive a host gets when it stores; and
// the source's load once an instance is prepared, with its reads, reader calls and progress as the
// host sees them.
// Each run is a child process of its own, so that a fault on the way out shows as the child's exit
// status.
#include "AraBundleDocument.h"
#include "ChildTestRun.h"
#include "ProgressWait.h"

#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Parent and child tests pass this same name to runChildTest and childReportPath. A child test
// that finds no path under it skips itself, so the two sides must not use different names.
constexpr const char* reportVariable = "ZEL_ARA_BUNDLE_REPORT";
constexpr double sampleRate = 48000.0;
// 144000 samples. GeneratedAudio answers silence from this position on, and HostDocument declares
// its source with the same length, so the two stay in step.
constexpr ARA::ARASampleCount sourceSamples = 3 * 48000;
constexpr int blockSize = 512;

// The host's audio: a 3 s stereo tone at 48 kHz, generated as it is read.
class GeneratedAudio : public ARA::Host::AudioAccessControllerInterface
{
public:
    // The reference handed out is the address of a bool that remembers the sample size asked for.
    // The bool lives on the heap, so its address holds when the vector grows or closes a gap after
    // another reader has gone.
    ARA::ARAAudioReaderHostRef createAudioReaderForSource (ARA::ARAAudioSourceHostRef, bool use64Bit) noexcept override
    {
        readers.push_back (std::make_unique<bool> (use64Bit));
        return reinterpret_cast<ARA::ARAAudioReaderHostRef> (readers.back().get());
    }

    bool readAudioSamples (ARA::ARAAudioReaderHostRef reader, ARA::ARASamplePosition position, ARA::ARASampleCount count,
                           void* const buffers[]) noexcept override
    {
        // Reads the sample size straight through the reference without searching the vector, so
        // the reader must still exist: after destroyAudioReader the address is dangling.
        const bool use64Bit = *reinterpret_cast<const bool*> (reader);
        for (int channel = 0; channel < 2; ++channel)
        {
            for (ARA::ARASampleCount i = 0; i < count; ++i)
            {
                const auto at = position + i;
                // The position may lie outside the source: sample -1 and sample 144000 both give
                // silence, 0 and 143999 give the tone. Both channels carry the same signal.
                const double value = at >= 0 && at < sourceSamples
                                         ? 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * static_cast<double> (at) / sampleRate)
                                         : 0.0;
                // The buffers hold doubles or floats according to how the reader was made, not
                // according to anything in this call. Writing the wrong type would overrun the
                // floats or half fill the doubles.
                if (use64Bit)
                    static_cast<double*> (buffers[channel])[i] = value;
                else
                    static_cast<float*> (buffers[channel])[i] = static_cast<float> (value);
            }
        }
        return true;
    }

    void destroyAudioReader (ARA::ARAAudioReaderHostRef reader) noexcept override
    {
        // Finds the reader by comparing addresses. A reference that is not in the list removes
        // nothing.
        readers.erase (std::remove_if (readers.begin(), readers.end(),
                                       [reader] (const auto& entry)
                                       { return reinterpret_cast<ARA::ARAAudioReaderHostRef> (entry.get()) == reader; }),
                       readers.end());
    }

private:
    // Owns the flags behind the references. Making and destroying readers changes this list, while
    // reading samples does not touch it.
    std::vector<std::unique_ptr<bool>> readers;
};

// One host document: a generated source, its modification, two tracks and a clip on the first.
struct HostDocument
{
    // When the controller cannot be made, the model objects all stay null and the caller has to
    // check controller before it uses the document. destroyModel makes the same check, so it can
    // be called either way.
    explicit HostDocument (juce::ARAFactoryWrapper factory, const char* name)
        : controller (juce::ARAHostDocumentController::create (factory, name, std::make_unique<GeneratedAudio>(),
                                                                std::make_unique<NoArchive>()))
    {
        if (controller == nullptr)
            return;

        auto& dc = controller->getDocumentController();
        // ARA lets a host change the model only inside an edit cycle. The guard opens one here and
        // closes it at the end of the constructor, so the plug-in gets the whole model as one
        // edit.
        const juce::ARAEditGuard guard (dc);

        // Parents come first, because each object is made with a plug-in reference of an earlier
        // one: the tracks need the context, the modification needs the source, and the clip needs
        // the modification, the context and a track.
        context = makeContext (dc);
        for (int i = 0; i < 2; ++i)
            tracks[i] = makeTrack (dc, 10 + i, i == 0 ? "Track 1" : "Track 2", i, *context);

        source = makeSource (dc, 20, "Generated tone", "generated-tone", sourceSamples, sampleRate);
        modification = makeModification (dc, 30, *source, "generated-tone-edit");

        // clipProperties reads context and tracks[0], so it can only be called once both have been
        // made.
        clip = std::make_unique<juce::ARAHostModel::PlaybackRegion> (hostRef<ARA::ARAPlaybackRegionHostRef> (40), dc, *modification,
                                                                      clipProperties (0, "Clip"));
    }

    // Serves the constructor and the later move alike: only the track index (0 or 1) and the name
    // differ, so an update built from it changes nothing else about the clip.
    ARA::ARAPlaybackRegionProperties clipProperties (int track, const char* name) const
    {
        auto properties = juce::ARAHostModel::PlaybackRegion::getEmptyProperties();
        properties.transformationFlags = ARA::kARAPlaybackTransformationNoChanges;
        properties.startInModificationTime = 0.0;
        properties.durationInModificationTime = 2.0;
        // The modification's seconds 0 to 2 play at 0.5 to 2.5 s in the song. The silent half
        // second in front is longer than what runHostSession plays. The two durations are equal
        // because the clip asks for no time stretching.
        properties.startInPlaybackTime = 0.5;
        properties.durationInPlaybackTime = 2.0;
        properties.musicalContextRef = context->getPluginRef();
        properties.regionSequenceRef = tracks[track]->getPluginRef();
        properties.name = name;
        return properties;
    }

    // Children first, as the host must before its document goes.
    void destroyModel()
    {
        // Must run while the controller still exists, since the edit cycle and each object's
        // removal go through it. Leaving the objects to the destructor would remove them outside
        // an edit cycle.
        if (controller == nullptr)
            return;

        const juce::ARAEditGuard guard (controller->getDocumentController());
        // runHostSession has already removed the clip by the time it calls this. Resetting an
        // empty pointer does nothing, so the same order serves with or without a clip.
        clip.reset();
        modification.reset();
        source.reset();
        tracks[1].reset();
        tracks[0].reset();
        context.reset();
    }

    // Declared first so that it is destroyed last, after any model objects that still refer to it.
    std::unique_ptr<juce::ARAHostDocumentController> controller;
    std::unique_ptr<juce::ARAHostModel::MusicalContext> context;
    std::unique_ptr<juce::ARAHostModel::RegionSequence> tracks[2];
    std::unique_ptr<juce::ARAHostModel::AudioSource> source;
    std::unique_ptr<juce::ARAHostModel::AudioModification> modification;
    std::unique_ptr<juce::ARAHostModel::PlaybackRegion> clip;
};

// The whole session of a host with the plug-in; the controller goes before or after the instance.
void runHostSession (bool controllerFirst)
{
    // Takes the plug-in through load, factory, two documents, binding, playback, edits and
    // teardown. A failed ASSERT returns from this function only; the calling test still goes on to
    // reportOk, which then withholds its "ok".
    auto instance = loadPlugin (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);

    const auto factory = araFactoryOf (*instance);
    ASSERT_NE (factory.get(), nullptr);
    const auto& info = *factory.get();
    EXPECT_EQ (info.lowestSupportedApiGeneration, ARA::kARAAPIGeneration_2_0_Draft);
    EXPECT_EQ (info.highestSupportedApiGeneration, ARA::kARAAPIGeneration_2_0_Final);
    EXPECT_STREQ (info.factoryID, "com.ZELSoftware.ZELVantorin.factory");
    EXPECT_STREQ (info.plugInName, "ZEL Vantorin ARA");
    EXPECT_STREQ (info.manufacturerName, "ZEL Software");
    EXPECT_STREQ (info.version, "6.1.6");
    // CollectingArchive gives out the same identifier when an archive is read back, so the two
    // texts have to change together.
    EXPECT_STREQ (info.documentArchiveID, "com.ZELSoftware.ZELVantorin.aradocumentarchive.1");
    EXPECT_EQ (info.compatibleDocumentArchiveIDsCount, 0u);
    EXPECT_EQ (info.analyzeableContentTypesCount, 0u);
    // The clips made in these tests ask for exactly this flag set, so they stay within what the
    // factory offers.
    EXPECT_EQ (info.supportedPlaybackTransformationFlags, ARA::kARAPlaybackTransformationNoChanges);

    // Two documents from one factory live side by side. The instance is bound to the first alone;
    // the second is there to exist during playback and to be torn down along with it.
    auto first = std::make_unique<HostDocument> (factory, "First document");
    auto second = std::make_unique<HostDocument> (factory, "Second document");
    ASSERT_NE (first->controller, nullptr);
    ASSERT_NE (second->controller, nullptr);

    constexpr auto roles = ARA::kARAPlaybackRendererRole | ARA::kARAEditorRendererRole;
    // The roles go in twice: once as those the host knows about and once as those it gives to this
    // instance. With both the same, the plug-in can tell that the editor view role is known to
    // neither.
    auto extension = first->controller->bindDocumentToPluginInstance (*instance, roles, roles);
    ASSERT_TRUE (extension.isValid());
    auto playback = std::make_unique<juce::ARAHostModel::PlaybackRendererInterface> (extension.getPlaybackRendererInterface());
    auto editor = std::make_unique<juce::ARAHostModel::EditorRendererInterface> (extension.getEditorRendererInterface());
    ASSERT_TRUE (playback->isValid());
    ASSERT_TRUE (editor->isValid());
    // The clip goes to both renderers and is never taken out again, which sets up the removal
    // further down, where it disappears while they still hold it.
    playback->add (*first->clip);
    editor->add (*first->clip);

    PlayingHead head;
    instance->setPlayHead (&head);
    instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // 20 blocks of 512 samples make 10240 samples, about 0.21 s. The clip starts at 0.5 s, sample
    // 24000, so the play head stays in front of it throughout and each block has to come out
    // silent.
    for (int block = 0; block < 20; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.5f, blockSize);
        // The buffer goes in filled with 0.5, so silence afterwards shows that the plug-in wrote
        // over its input. Passing the input through, or leaving the buffer alone, would give a
        // magnitude of 0.5.
        instance->processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f) << "block " << block;
        head.advance (blockSize);
    }

    instance->releaseResources();

    // Edits after release: the clip moves to the other track under a new name, then goes while
    // both renderers still have it.
    {
        // The move has an edit cycle to itself and ends before the removal begins, so the plug-in
        // handles them as two separate edits instead of one in which the clip is simply gone.
        const juce::ARAEditGuard guard (first->controller->getDocumentController());
        first->clip->update (first->clipProperties (1, "Moved clip"));
    }
    {
        const juce::ARAEditGuard guard (first->controller->getDocumentController());
        first->clip.reset();
    }

    // Both branches take the model down before its controller, and the two renderer interfaces
    // before the instance they came from. What differs is whether the plug-in instance outlives
    // the documents or the documents outlive it.
    if (controllerFirst)
    {
        // Needs the controllers, so it comes before the documents themselves are reset.
        first->destroyModel();
        second->destroyModel();
        first.reset();
        second.reset();
        playback.reset();
        editor.reset();
        instance.reset();
    }
    else
    {
        // Here the instance goes while the first document, to which it is bound, still has its
        // tracks, source and modification. These are then removed through a controller that has no
        // instance left.
        playback.reset();
        editor.reset();
        instance.reset();
        first->destroyModel();
        second->destroyModel();
        first.reset();
        second.reset();
    }
}

// What expectArchive looks for in one source record, in the order the archive holds it: text,
// double, 64-bit count, 32-bit count. The widths matter, as a field read at the wrong size shifts
// everything after it.
struct StoredSource
{
    std::string id;
    double rate = 0.0;
    std::int64_t samples = 0;
    std::int32_t channels = 0;
};

// The "APRM" payload in the framework's binary XML form: magic, text length, text, a zero.
std::unique_ptr<juce::XmlElement> parameterState (const std::vector<char>& payload)
{
    // The cursor works on the payload alone, so its positions count from the start of the block
    // and not of the archive.
    ArchiveCursor cursor (payload);
    const auto magic = cursor.read<std::uint32_t>();
    const auto length = cursor.read<std::uint32_t>();
    EXPECT_EQ (magic, 0x21324356u);
    // 4 bytes of magic, 4 of length and the closing zero make 9 bytes around the text: a text of
    // 100 bytes needs a payload of 109. Asking for the exact size also keeps the text below from
    // reaching past the payload. ok comes first because a failed read leaves length at zero.
    if (! cursor.ok || static_cast<std::size_t> (length) + 9 != payload.size())
        return nullptr;
    // The text begins at byte 8, behind the magic and the length. Text that is not well-formed XML
    // gives null as well, so callers have a single case to check.
    return juce::parseXML (juce::String::fromUTF8 (payload.data() + 8, static_cast<int> (length)));
}

// The target state of a record: a fresh target is in stage 0 with its live tree alone, the
// parameters as attributes, each at its default.
void expectFreshTargetState (ArchiveCursor& cursor)
{
    // The cursor has passed the stage, the tag and the whole block before the first ASSERT can
    // return. A bad parameter state therefore leaves the cursor at the end of the target state,
    // and the caller can still check the record's length.
    EXPECT_EQ (cursor.read<std::int32_t>(), 0);
    EXPECT_EQ (cursor.tag(), "APRM");
    const auto state = parameterState (cursor.block());
    ASSERT_NE (state, nullptr);
    EXPECT_TRUE (state->hasTagName ("LoudnessParameterState"));
    // A target with more than its live tree would show here as child elements.
    EXPECT_EQ (state->getNumChildElements(), 0);
    const auto& gain = floatParameterInfo (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2);
    ASSERT_TRUE (state->hasAttribute (gain.id));
    // The value passes through text and a double on its way back, so it is compared as a float
    // with a small tolerance instead of exactly.
    EXPECT_FLOAT_EQ (static_cast<float> (state->getDoubleAttribute (gain.id)), gain.defaultValue);
}

// Parses a whole archive of sources and modifications; the record lengths must chain and the
// archive end after the last modification record.
void expectArchive (const std::vector<char>& archive, const std::vector<StoredSource>& sources,
                    const std::vector<std::string>& modifications)
{
    // Works through the archive once from front to back. Each read moves the shared cursor,
    // expectFreshTargetState's included, so the order of the checks is the file format itself and
    // none can be moved or left out.
    ArchiveCursor cursor (archive);
    EXPECT_EQ (cursor.tag(), "LARA");
    EXPECT_EQ (cursor.read<std::int32_t>(), 1);
    // The two counts stop the function when they are wrong, unlike the checks around them: the
    // loops below run over the expected lists, and with other counts they would take one kind of
    // record for another.
    ASSERT_EQ (cursor.read<std::int32_t>(), static_cast<std::int32_t> (sources.size()));
    ASSERT_EQ (cursor.read<std::int32_t>(), static_cast<std::int32_t> (modifications.size()));

    for (const auto& expected : sources)
    {
        const auto length = cursor.read<std::int64_t>();
        // Taken after the length has been read, because the length covers the record without its
        // own 8 bytes.
        const auto start = cursor.getPosition();
        EXPECT_EQ (cursor.string(), expected.id);
        EXPECT_EQ (cursor.read<double>(), expected.rate);
        EXPECT_EQ (cursor.read<std::int64_t>(), expected.samples);
        EXPECT_EQ (cursor.read<std::int32_t>(), expected.channels);
        expectFreshTargetState (cursor);
        // The fields read so far must use up the record exactly. Stored analysis would follow the
        // target state inside the same record and make the length larger than the distance read.
        EXPECT_EQ (cursor.getPosition() - start, static_cast<std::size_t> (length)) << "no analysis, nothing else";
    }

    for (const auto& expected : modifications)
    {
        // A modification record has the shape of a source record, except that two 64-bit numbers
        // stand where the rate, sample count and channel count would be.
        const auto length = cursor.read<std::int64_t>();
        const auto start = cursor.getPosition();
        EXPECT_EQ (cursor.string(), expected);
        EXPECT_EQ (cursor.read<std::int64_t>(), 0);
        EXPECT_GT (cursor.read<std::int64_t>(), 0);
        expectFreshTargetState (cursor);
        EXPECT_EQ (cursor.getPosition() - start, static_cast<std::size_t> (length)) << "no analysis, nothing else";
    }

    // Once a read has failed, ok stays false and later reads give empty values, so this one check
    // covers the whole walk.
    EXPECT_TRUE (cursor.ok);
    EXPECT_TRUE (cursor.atEnd()) << "no track record without a stored track state";
}

void storeDocumentArchive()
{
    // Stores one document three times through different filters: everything, the second source
    // with its modification, and nothing. The instance is needed for its factory only; it is never
    // bound or prepared.
    auto instance = loadPlugin (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);
    const auto factory = araFactoryOf (*instance);
    ASSERT_NE (factory.get(), nullptr);

    // CollectingArchive keeps a reference to this vector, so it is declared before the controller
    // that owns the archive and outlives it.
    std::vector<char> archive;
    auto controller = juce::ARAHostDocumentController::create (factory, "Stored document", std::make_unique<GeneratedAudio>(),
                                                               std::make_unique<CollectingArchive> (archive));
    ASSERT_NE (controller, nullptr);
    auto& dc = controller->getDocumentController();

    std::unique_ptr<juce::ARAHostModel::MusicalContext> context;
    std::unique_ptr<juce::ARAHostModel::RegionSequence> track;
    std::unique_ptr<juce::ARAHostModel::AudioSource> sources[2];
    std::unique_ptr<juce::ARAHostModel::AudioModification> modifications[2];
    std::unique_ptr<juce::ARAHostModel::PlaybackRegion> clips[2];
    // The sources differ in ID, rate and length (144000 samples at 48 kHz, 88200 at 44.1 kHz), so
    // a record mixed up with the other one, or written with the wrong rate, cannot pass.
    const std::vector<StoredSource> expected { { "tone-a", 48000.0, 3 * 48000, 2 }, { "tone-b", 44100.0, 2 * 44100, 2 } };
    const std::vector<std::string> edits { "tone-a-edit", "tone-b-edit" };
    {
        const juce::ARAEditGuard guard (dc);
        context = makeContext (dc);
        track = makeTrack (dc, 10, "Track", 0, *context);

        for (std::size_t i = 0; i < 2; ++i)
        {
            // The persistent ID also serves as the name. Host references run 20 and 21 for the
            // sources, 30 and 31 for the modifications, so no two objects of a kind share one.
            sources[i] = makeSource (dc, 20 + static_cast<int> (i), expected[i].id.c_str(), expected[i].id.c_str(),
                                     expected[i].samples, expected[i].rate);
            modifications[i] = makeModification (dc, 30 + static_cast<int> (i), *sources[i], edits[i].c_str());
        }

        // Both clips play the first modification, at 0 s and 1.5 s. The second source and its
        // modification have no clip at all and must be stored just the same.
        for (int i = 0; i < 2; ++i)
            clips[i] = std::make_unique<juce::ARAHostModel::PlaybackRegion> (
                hostRef<ARA::ARAPlaybackRegionHostRef> (40 + i), dc, *modifications[0],
                rowClipProperties (*context, *track, i, i == 0 ? "First" : "Second"));
    }

    // The framework's hosting has no archive call of its own: the store goes through the SDK's.
    const auto store = [&] (std::vector<ARA::ARAAudioSourceRef> storedSources,
                            std::vector<ARA::ARAAudioModificationRef> storedModifications)
    {
        // CollectingArchive makes the vector longer when needed but never shorter. Without the
        // clear, a small archive written after a large one would keep the large one's tail and
        // fail the check for the archive's end.
        archive.clear();
        // The filter only points at the two lists. They are the lambda's own parameters and so
        // live until the store call has returned. kARATrue asks for the document's data in
        // addition to the listed objects.
        const ARA::ARAStoreObjectsFilter filter { sizeof (ARA::ARAStoreObjectsFilter), ARA::kARATrue,
                                                  storedSources.size(), storedSources.data(),
                                                  storedModifications.size(), storedModifications.data() };
        EXPECT_TRUE (dc.storeObjectsToArchive (hostRef<ARA::ARAArchiveWriterHostRef> (50), &filter));
        // Returned as a copy, so that a later store, which clears and refills the vector, cannot
        // change an archive already handed out.
        return archive;
    };

    expectArchive (store ({ sources[0]->getPluginRef(), sources[1]->getPluginRef() },
                          { modifications[0]->getPluginRef(), modifications[1]->getPluginRef() }),
                   expected, edits);
    // With the filter naming only the second pair, both counts must be 1 and the first source must
    // leave no trace, although it is still in the document.
    expectArchive (store ({ sources[1]->getPluginRef() }, { modifications[1]->getPluginRef() }), { expected[1] }, { edits[1] });

    // An empty filter leaves the bare 16 bytes: the tag, the number 1 in little-endian order, then
    // a zero count of sources and a zero count of modifications.
    const std::vector<char> header { 'L', 'A', 'R', 'A', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ (store ({}, {}), header);

    {
        // Done by hand because the local variables would otherwise be destroyed outside an edit
        // cycle. Clips go before their modification, modifications before their sources, and the
        // track and context once no clip refers to them.
        const juce::ARAEditGuard guard (dc);
        clips[1].reset();
        clips[0].reset();
        modifications[1].reset();
        modifications[0].reset();
        sources[1].reset();
        sources[0].reset();
        track.reset();
        context.reset();
    }
    controller.reset();
    instance.reset();
}

// The output gain a source record's "APRM" holds, or NaN.
double storedGain (const std::vector<char>& archive)
{
    // Follows the same layout as expectArchive, but reads past the fields it does not need. They
    // still have to be read one by one at their right widths, since the ID's length varies and the
    // parameters have no fixed position.
    ArchiveCursor cursor (archive);
    if (cursor.tag() != "LARA" || cursor.read<std::int32_t>() != 1 || cursor.read<std::int32_t>() != 1)
        return std::nan ("");
    // The count of modifications may be anything: the source record comes first, and nothing
    // behind it is looked at.
    cursor.read<std::int32_t>();
    cursor.read<std::int64_t>();
    cursor.string();
    cursor.read<double>();
    cursor.read<std::int64_t>();
    cursor.read<std::int32_t>();
    cursor.read<std::int32_t>();
    if (cursor.tag() != "APRM")
        return std::nan ("");
    const auto state = parameterState (cursor.block());
    const auto* id = floatParameterInfo (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2).id;
    // ok is checked here for all the skipped fields together. NaN is a useful answer for failure
    // because it compares equal to nothing, itself included, so a broken archive cannot pass as
    // the default or as the seeded gain.
    return cursor.ok && state != nullptr && state->hasAttribute (id) ? state->getDoubleAttribute (id) : std::nan ("");
}

// The first prepare seeds the source's engine from the instance's: a parameter the host moved
// before it shows in the source's next archive, one moved afterwards does not.
void seedOnTheFirstPrepare()
{
    // Stores the source at four moments: untouched, after the gain moved but before any prepare,
    // after the first prepare, and after a second move and prepare. Comparing the four tells which
    // step hands the parameter over.
    auto instance = loadPlugin (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);
    const auto factory = araFactoryOf (*instance);
    ASSERT_NE (factory.get(), nullptr);

    std::vector<char> archive;
    auto controller = juce::ARAHostDocumentController::create (factory, "Seeded document", std::make_unique<GeneratedAudio>(),
                                                               std::make_unique<CollectingArchive> (archive));
    ASSERT_NE (controller, nullptr);
    auto& dc = controller->getDocumentController();

    OneClipDocument document;
    document.build (dc, "tone", "tone", 3 * 48000, "tone-edit",
                    [] (const auto& context, const auto& track) { return rowClipProperties (context, track, 0, "Clip"); });

    // Lists the source alone, with no modifications, which gives the one-source archive that
    // storedGain expects. Each call writes a new archive, so the answer is the source's state at
    // that moment.
    const auto store = [&]
    {
        archive.clear();
        std::vector<ARA::ARAAudioSourceRef> sources { document.source->getPluginRef() };
        const ARA::ARAStoreObjectsFilter filter { sizeof (ARA::ARAStoreObjectsFilter), ARA::kARATrue, 1, sources.data(), 0,
                                                  nullptr };
        EXPECT_TRUE (dc.storeObjectsToArchive (hostRef<ARA::ARAArchiveWriterHostRef> (50), &filter));
        return storedGain (archive);
    };

    const auto& info = floatParameterInfo (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2);
    // Two keys of the same parameter are in use: the hosted instance is searched by its name, the
    // stored state by its id.
    auto* gain = hostedParameter (*instance, info.name);
    ASSERT_NE (gain, nullptr);
    EXPECT_FLOAT_EQ (static_cast<float> (store()), info.defaultValue);

    constexpr auto roles = ARA::kARAPlaybackRendererRole | ARA::kARAEditorRendererRole;
    auto extension = controller->bindDocumentToPluginInstance (*instance, roles, roles);
    ASSERT_TRUE (extension.isValid());
    auto playback = std::make_unique<juce::ARAHostModel::PlaybackRendererInterface> (extension.getPlaybackRendererInterface());
    // The clip links the renderer to the source. Through it the prepare below can find which
    // source to seed.
    playback->add (*document.clip);

    // Moved before the first prepare: the instance's own engine holds it, and the prepare hands
    // it to the source.
    gain->setValueNotifyingHost (0.25f);
    // Tells apart a seed on prepare from one at the moment the parameter moves: the host has
    // already set the gain, yet the source must still store its default.
    EXPECT_FLOAT_EQ (static_cast<float> (store()), info.defaultValue) << "nothing is seeded before a prepare";
    instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    const auto seeded = store();
    EXPECT_FALSE (std::isnan (seeded));
    // The 0.25 set above is a position in the parameter's 0 to 1 range, while the archive holds
    // the gain in its own units. The check therefore asks for a clear distance from the default
    // instead of an exact value.
    EXPECT_GT (std::abs (seeded - info.defaultValue), 1.0) << seeded;

    // Moved afterwards, and prepared again: the source keeps what it was seeded with.
    gain->setValueNotifyingHost (0.75f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // One block is played between the move and the second prepare, so the instance has run with
    // the new value before it is prepared again.
    instance->processBlock (buffer, midi);
    instance->releaseResources();
    instance->prepareToPlay (sampleRate, blockSize);
    // Compared exactly: the source's value has not been touched, so storing it again must give the
    // same number. A second seeding would bring in the gain from position 0.75.
    EXPECT_EQ (store(), seeded);
    instance->releaseResources();

    // The clip has to go before the renderer interface, and the source only after the instance.
    // The removal is split into two edit cycles to make room for the two resets between them.
    document.removeClip (dc);
    playback.reset();
    instance.reset();
    document.removeRest (dc);
    controller.reset();
}

//==================================================================================================
// Loading on prepare: the host's audio is 5 s of generated stereo at 48 kHz, served by an audio
// access controller that records every read and every reader it makes or destroys, and the host
// asks for model updates between its blocks, recording the analysis progress it hears.

constexpr ARA::ARASampleCount loadedSamples = 5 * 48000;

// What the host saw during one loading session, filled in by RecordingAudio and RecordingUpdates
// and read by the session and its test. Both hold it by reference, so it must outlive the
// controller that owns them. The mutex guards the two lists; the counters and flags are atomic and
// need no lock.
struct HostRecord
{
    std::mutex mutex;
    std::vector<std::pair<ARA::ARASamplePosition, ARA::ARASampleCount>> reads;
    std::vector<std::pair<ARA::ARAAnalysisProgressState, float>> progress;
    // Readers alive at this moment: up by one when a reader is made, down by one when it is
    // destroyed. A count other than zero after the teardown means that makes and destroys did not
    // pair up.
    std::atomic<int> readers { 0 };
    std::atomic<int> misplacedReaderCalls { 0 };
    // A depth instead of a flag, so that one Allowed inside another does not end the permission
    // early.
    std::atomic<int> allowedDepth { 0 };
    std::atomic<bool> readsFail { false };
    // The thread that constructs the record counts as the model thread. The record must therefore
    // be made on the thread that goes on to run the session.
    const std::thread::id modelThread = std::this_thread::get_id();

    // Counts a call made outside an Allowed scope or from another thread. It only counts, because
    // the call may come from any thread and in the middle of plug-in code; the test checks the
    // total at the end.
    void noteReaderCall()
    {
        if (allowedDepth.load() <= 0 || std::this_thread::get_id() != modelThread)
            ++misplacedReaderCalls;
    }

    // The calls inside which the host lets a plug-in make and destroy its readers.
    struct Allowed
    {
        // Opens the permission for exactly as long as the object lives, early returns included. It
        // has to be a named variable: a temporary would close it again at once.
        explicit Allowed (HostRecord& owner) : record (owner) { ++record.allowedDepth; }
        ~Allowed() { --record.allowedDepth; }
        HostRecord& record;
    };
};

class RecordingAudio : public ARA::Host::AudioAccessControllerInterface
{
public:
    explicit RecordingAudio (HostRecord& owner) : record (owner) {}

    ARA::ARAAudioReaderHostRef createAudioReaderForSource (ARA::ARAAudioSourceHostRef, bool) noexcept override
    {
        record.noteReaderCall();
        // The first reader gets 1001. Reading and destroying ignore the reference, so it only has
        // to differ from null.
        return hostRef<ARA::ARAAudioReaderHostRef> (1000 + ++record.readers);
    }

    bool readAudioSamples (ARA::ARAAudioReaderHostRef, ARA::ARASamplePosition position, ARA::ARASampleCount count,
                           void* const buffers[]) noexcept override
    {
        {
            // Held just for the append and released before the pause and the sample loop, so a
            // slow read does not block the host thread when it looks at the lists or notes
            // progress.
            const std::lock_guard<std::mutex> lock (record.mutex);
            // Noted before the outcome is known, so failed reads are in the list too and the
            // session can tell a load that failed from one that never began.
            record.reads.emplace_back (position, count);
        }
        // A failing read takes a moment, as a failing disk's does. The SDK reports nothing of an
        // analysis that starts and completes between two model updates, which the host asks for
        // only between its blocks: a load that failed at once could pass unheard.
        if (record.readsFail)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        for (int channel = 0; channel < 2; ++channel)
            for (ARA::ARASampleCount i = 0; i < count; ++i)
            {
                const auto at = position + i;
                // The channel number shifts the phase, so left and right differ. A failing read
                // still fills the buffers, with zeros, and leaves no stale samples behind. Floats
                // are written whatever size was asked for; makeSource declares that the source
                // gains nothing from 64-bit samples.
                static_cast<float*> (buffers[channel])[i] =
                    record.readsFail || at < 0 || at >= loadedSamples
                        ? 0.0f
                        : 0.25f * static_cast<float> (std::sin (0.05 * static_cast<double> (at) + channel));
            }
        return ! record.readsFail;
    }

    void destroyAudioReader (ARA::ARAAudioReaderHostRef) noexcept override
    {
        record.noteReaderCall();
        --record.readers;
    }

private:
    HostRecord& record;
};

class RecordingUpdates : public ARA::Host::ModelUpdateControllerInterface
{
public:
    explicit RecordingUpdates (HostRecord& owner) : record (owner) {}

    void notifyAudioSourceAnalysisProgress (ARA::ARAAudioSourceHostRef, ARA::ARAAnalysisProgressState state,
                                            float value) noexcept override
    {
        // The test reads the list under the same mutex, so entries may arrive on whichever thread
        // reports them.
        const std::lock_guard<std::mutex> lock (record.mutex);
        record.progress.emplace_back (state, value);
    }
    void notifyAudioSourceContentChanged (ARA::ARAAudioSourceHostRef, const ARA::ARAContentTimeRange*,
                                          ARA::ContentUpdateScopes) noexcept override {}
    void notifyAudioModificationContentChanged (ARA::ARAAudioModificationHostRef, const ARA::ARAContentTimeRange*,
                                                ARA::ContentUpdateScopes) noexcept override {}
    void notifyPlaybackRegionContentChanged (ARA::ARAPlaybackRegionHostRef, const ARA::ARAContentTimeRange*,
                                             ARA::ContentUpdateScopes) noexcept override {}

private:
    HostRecord& record;
};

// Decides two things in runLoadingSession: whether the source's samples are opened to the plug-in,
// and whether the host's reads succeed.
enum class LoadingCase
{
    normal,
    // The source is in the document and the instance is prepared, but samples access is never
    // turned on.
    noSamplesAccess,
    // Access is given, and then each read answers false.
    failingReads
};

// The whole session: the document built, samples access given (unless not), the instance bound
// and prepared, and blocks played with model updates between them until the host heard the
// analysis complete (or 10 s passed). Answers false when the plug-in read nothing at all.
bool runLoadingSession (LoadingCase loadingCase, HostRecord& record)
{
    auto instance = loadPlugin (sampleRate, blockSize);
    EXPECT_NE (instance, nullptr);
    // Answers true although nothing was read: the failure is already recorded, and true keeps
    // reportLoading from writing "nothing read" over what is really a failed load. ASSERT is no
    // option here, as it cannot return a value.
    if (instance == nullptr)
        return true;
    const auto factory = araFactoryOf (*instance);

    // The null is the content access the host does not offer; it holds the place so that the model
    // update controller can be given after it.
    auto controller = juce::ARAHostDocumentController::create (factory, "Loading document",
                                                               std::make_unique<RecordingAudio> (record),
                                                               std::make_unique<NoArchive>(), nullptr,
                                                               std::make_unique<RecordingUpdates> (record));
    EXPECT_NE (controller, nullptr);
    if (controller == nullptr)
        return true;
    auto& dc = controller->getDocumentController();

    OneClipDocument document;
    {
        // Spans the whole build, and with it the end of the edit cycle, which build closes before
        // it returns.
        const HostRecord::Allowed allowed (record);
        document.build (dc, "Generated", "generated", loadedSamples, "generated-edit",
                        [] (const auto& context, const auto& track)
                        {
                            auto properties = juce::ARAHostModel::PlaybackRegion::getEmptyProperties();
                            properties.transformationFlags = ARA::kARAPlaybackTransformationNoChanges;
                            // 5 s at 48 kHz are all 240000 samples, so the clip covers the source
                            // from end to end.
                            properties.durationInModificationTime = 5.0;
                            properties.durationInPlaybackTime = 5.0;
                            properties.musicalContextRef = context.getPluginRef();
                            properties.regionSequenceRef = track.getPluginRef();
                            properties.name = "Clip";
                            return properties;
                        });
    }

    // Set before access is granted, since the plug-in may start to read from then on. Any later
    // and the first reads could still succeed.
    record.readsFail = loadingCase == LoadingCase::failingReads;
    if (loadingCase != LoadingCase::noSamplesAccess)
    {
        const HostRecord::Allowed allowed (record);
        dc.enableAudioSourceSamplesAccess (document.source->getPluginRef(), true);
    }

    constexpr auto roles = ARA::kARAPlaybackRendererRole | ARA::kARAEditorRendererRole;
    auto extension = controller->bindDocumentToPluginInstance (*instance, roles, roles);
    EXPECT_TRUE (extension.isValid());
    auto playback = std::make_unique<juce::ARAHostModel::PlaybackRendererInterface> (extension.getPlaybackRendererInterface());
    playback->add (*document.clip);

    PlayingHead head;
    instance->setPlayHead (&head);
    instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // No Allowed scope is open here, nor while binding and playing. A reader made or destroyed
    // from the prepare, from a block or from a loading thread counts as misplaced.
    instance->prepareToPlay (sampleRate, blockSize);

    const auto heardCompleted = [&record]
    {
        const std::lock_guard<std::mutex> lock (record.mutex);
        // Only the newest entry counts, so a completion followed by a new start is not taken for
        // the end.
        return ! record.progress.empty() && record.progress.back().first == ARA::kARAAnalysisProgressCompleted;
    };

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto playBlock = [&]
    {
        buffer.clear();
        instance->processBlock (buffer, midi);
        head.advance (blockSize);
        // The plug-in's progress reaches RecordingUpdates through this call. Without it
        // heardCompleted would stay false, however far the load had come.
        dc.notifyModelUpdates();
        // Leaves the loading thread some time. A block stands for about 10.7 ms of audio, so the
        // host still plays far faster than real time.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };

    if (loadingCase == LoadingCase::noSamplesAccess)
    {
        // A second in which a load could start, were it allowed to.
        for (const auto end = juce::Time::getMillisecondCounter() + 1000u; juce::Time::getMillisecondCounter() < end && ! heardCompleted();)
            playBlock();
    }
    else
    {
        // As long as the load goes on reading and reporting, however slowly.
        const auto reported = [&record]
        {
            const std::lock_guard<std::mutex> lock (record.mutex);
            // Both lists only grow, so the sum changes whenever a read or a progress entry comes
            // in and stands still only when the load does.
            return static_cast<std::int64_t> (record.reads.size() + record.progress.size());
        };
        ProgressWait::until (heardCompleted, reported, playBlock);
    }

    instance->releaseResources();
    // Not inside an Allowed scope: removing the clip must not make or destroy a reader. Only the
    // removal of the rest, in which the source itself goes, may do that.
    document.removeClip (dc);
    playback.reset();
    instance.reset();
    {
        const HostRecord::Allowed allowed (record);
        document.removeRest (dc);
    }
    // Takes RecordingAudio and RecordingUpdates with it, so nothing writes to the record after
    // this and its counts are final when the caller reads them.
    controller.reset();

    const std::lock_guard<std::mutex> lock (record.mutex);
    return ! record.reads.empty();
}

void expectProgressStartedRisingCompleted (HostRecord& record)
{
    const std::lock_guard<std::mutex> lock (record.mutex);
    const auto& progress = record.progress;
    // Stops here when there are fewer than two entries: front and back need at least one, and
    // start and completion must be two separate ones.
    ASSERT_GE (progress.size(), 2u);
    EXPECT_EQ (progress.front().first, ARA::kARAAnalysisProgressStarted);
    EXPECT_EQ (progress.back().first, ARA::kARAAnalysisProgressCompleted);
    // Looks at the entries between the first and the last; with just two entries it does not run.
    // Each value is compared with the one before it, the first update with the start's own value.
    // Equal neighbours pass, a step back does not.
    for (std::size_t i = 1; i + 1 < progress.size(); ++i)
    {
        EXPECT_EQ (progress[i].first, ARA::kARAAnalysisProgressUpdated);
        EXPECT_GE (progress[i].second, progress[i - 1].second);
        EXPECT_LE (progress[i].second, 1.0f);
        EXPECT_GE (progress[i].second, 0.0f);
    }
}

// Writes one of three outcomes: "nothing read", "ok", or no text at all when an expectation
// failed. The parent accepts only "ok", so the first text serves to show in its failure message
// why the child did not pass.
void reportLoading (bool readSomething)
{
    const juce::File report (juce::String (childReportPath (reportVariable)));
    if (! readSomething)
        report.replaceWithText ("nothing read");
    else if (! testing::Test::HasFailure())
        report.replaceWithText ("ok");
}

// Called last in a child test, because HasFailure knows only the failures recorded so far.
// Anything checked after it could fail with "ok" already written.
void reportOk()
{
    if (! testing::Test::HasFailure())
        juce::File (juce::String (childReportPath (reportVariable))).replaceWithText ("ok");
}
} // namespace

TEST (AraBundleChild, ControllerGoesFirst)
{
    // In an ordinary run of the whole test program there is no report path, and the child tests
    // skip themselves. They do their work only when a parent test starts them.
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of AraBundle";
    runHostSession (true);
    reportOk();
}

TEST (AraBundleChild, InstanceGoesFirst)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of AraBundle";
    runHostSession (false);
    reportOk();
}

TEST (AraBundleChild, StoresTheDocumentArchive)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of AraBundle";
    storeDocumentArchive();
    reportOk();
}

TEST (AraBundleChild, SeedsTheSourceOnTheFirstPrepare)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of AraBundle";
    seedOnTheFirstPrepare();
    reportOk();
}

TEST (AraBundle, AParameterMovedBeforeTheFirstPrepareShowsInTheSourcesArchiveAndOneMovedAfterDoesNot)
{
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
    // The filter is the child's suite and test name as plain text, so renaming the child test
    // means changing it here as well.
    EXPECT_EQ (runChildTest ("AraBundleChild.SeedsTheSourceOnTheFirstPrepare", {}, reportVariable), "ok");
}

TEST (AraBundle, AHostStoringTheDocumentGetsTheArchiveOfItsSourcesAndModifications)
{
    // Checked first, so that a bundle that was not built fails with its path instead of as a child
    // that could not load the plug-in.
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
    EXPECT_EQ (runChildTest ("AraBundleChild.StoresTheDocumentArchive", {}, reportVariable), "ok");
}

TEST (AraBundle, AHostSessionThroughTheFrameworksARAHostingEndsCleanInEitherTeardownOrder)
{
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
    // Each order gets a process of its own, so nothing the first teardown leaves behind can help
    // or harm the second.
    EXPECT_EQ (runChildTest ("AraBundleChild.ControllerGoesFirst", {}, reportVariable), "ok");
    EXPECT_EQ (runChildTest ("AraBundleChild.InstanceGoesFirst", {}, reportVariable), "ok");
}

TEST (AraBundleChild, LoadsTheSourceOnPrepare)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of AraBundle";
    HostRecord record;
    const bool read = runLoadingSession (LoadingCase::normal, record);

    if (read)
    {
        // The reads cover the source exactly: sorted, each starts where the last ended.
        auto reads = record.reads;
        // Reads are noted in order of arrival, which need not follow the source. Sorting the pairs
        // orders them by position.
        std::sort (reads.begin(), reads.end());
        ARA::ARASamplePosition covered = 0;
        for (const auto& [position, count] : reads)
        {
            // An overlap passes, a gap does not: with 1000 samples covered, a read of 500 from 900
            // extends the cover to 1400, while one starting at 1500 fails.
            EXPECT_LE (position, covered) << "a gap before " << position;
            EXPECT_GE (position, 0);
            covered = std::max (covered, position + count);
        }
        // Exact in both directions: a load that stops short leaves the cover below 240000, and a
        // read past the source's end pushes it above.
        EXPECT_EQ (covered, loadedSamples);
        expectProgressStartedRisingCompleted (record);
    }
    EXPECT_EQ (record.misplacedReaderCalls.load(), 0);
    EXPECT_EQ (record.readers.load(), 0) << "every reader destroyed";
    reportLoading (read);
}

TEST (AraBundleChild, ReadsNothingWithoutSamplesAccess)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of AraBundle";
    HostRecord record;
    // A session that could not be set up answers true and fails here, so a plug-in that did not
    // load is not mistaken for one that kept from reading.
    EXPECT_FALSE (runLoadingSession (LoadingCase::noSamplesAccess, record));
    EXPECT_EQ (record.misplacedReaderCalls.load(), 0);
    // Having read nothing is the wanted result in this case, so "ok" is written directly;
    // reportLoading would report "nothing read".
    if (! testing::Test::HasFailure())
        juce::File (juce::String (childReportPath (reportVariable))).replaceWithText ("ok");
}

TEST (AraBundleChild, AFailingReadStillEndsInCompleted)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of AraBundle";
    HostRecord record;
    const bool read = runLoadingSession (LoadingCase::failingReads, record);
    // Without a single read there was no failing load to judge, so the progress is left unchecked
    // and reportLoading says that nothing was read.
    if (read)
        expectProgressStartedRisingCompleted (record);
    EXPECT_EQ (record.misplacedReaderCalls.load(), 0);
    reportLoading (read);
}

TEST (AraBundle, APreparedInstanceLoadsItsSourceAndReportsProgressToTheHost)
{
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
    EXPECT_EQ (runChildTest ("AraBundleChild.ReadsNothingWithoutSamplesAccess", {}, reportVariable), "ok");

    for (const auto* child : { "AraBundleChild.LoadsTheSourceOnPrepare", "AraBundleChild.AFailingReadStillEndsInCompleted" })
    {
        // The child's name is added to the message because both runs share this line and a failure
        // would not show which one it was.
        EXPECT_EQ (runChildTest (child, {}, reportVariable), "ok") << child;
    }
}
