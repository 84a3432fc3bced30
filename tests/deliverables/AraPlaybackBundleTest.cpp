// The built bundle plays a host's document and reopens it, through the framework's ARA hosting:
// the host's audio is 6 s of stereo pink noise at about -30 LUFS, one clip plays it from
// modification second 0.5 at playback second 1.0 for 4 s, and the host bounces offline (its play
// head playing) or plays in real time. A loaded clip is analysed and optimised and plays through
// its engine, so the bounces that must equal the source have the plug-in bypassed before the
// prepare that seeds the clips. An archive stored with the source's stage set to committed
// reopens as an optimised source whose bounce meets its programme's target, measured by
// libebur128; stored again it carries the source's analysis, and a cut-off copy applies nothing.
// Each run is a child process, so that a fault on the way out shows as its exit status.
#include "AraBundleDocument.h"
#include "ChildTestRun.h"

#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <ebur128.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr const char* reportVariable = "ZEL_ARA_PLAYBACK_REPORT";
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr juce::int64 second = 48000;
constexpr ARA::ARASampleCount sourceSamples = 6 * second;
constexpr juce::int64 clipPlaybackStart = second;
constexpr juce::int64 clipModificationStart = second / 2;
constexpr juce::int64 clipLength = 4 * second;
constexpr const char* programme = "Broadcast - EBU R 128 Programme";

// The integrated loudness of a stereo buffer (or of its samples [start, end)), in LUFS.
double integratedLoudness (const juce::AudioBuffer<float>& audio, int start, int end)
{
    auto* state = ebur128_init (2, static_cast<unsigned long> (sampleRate), EBUR128_MODE_I);
    std::vector<float> interleaved (static_cast<std::size_t> (end - start) * 2);
    for (int i = start; i < end; ++i)
        for (int channel = 0; channel < 2; ++channel)
            interleaved[static_cast<std::size_t> (i - start) * 2 + static_cast<std::size_t> (channel)] = audio.getSample (channel, i);
    ebur128_add_frames_float (state, interleaved.data(), static_cast<std::size_t> (end - start));
    double loudness = 0.0;
    ebur128_loudness_global (state, &loudness);
    ebur128_destroy (&state);
    return loudness;
}

// 6 s of stereo pink noise (Paul Kellet's filter over seeded white noise, each channel its own),
// scaled to -30 LUFS; the same on every run.
const juce::AudioBuffer<float>& pinkNoise()
{
    static const juce::AudioBuffer<float> noise = []
    {
        juce::AudioBuffer<float> made (2, static_cast<int> (sourceSamples));
        juce::Random random (3342);
        for (int channel = 0; channel < 2; ++channel)
        {
            double b[7] {};
            for (int i = 0; i < made.getNumSamples(); ++i)
            {
                const double white = random.nextDouble() * 2.0 - 1.0;
                b[0] = 0.99886 * b[0] + white * 0.0555179;
                b[1] = 0.99332 * b[1] + white * 0.0750759;
                b[2] = 0.96900 * b[2] + white * 0.1538520;
                b[3] = 0.86650 * b[3] + white * 0.3104856;
                b[4] = 0.55000 * b[4] + white * 0.5329522;
                b[5] = -0.7616 * b[5] - white * 0.0168980;
                const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
                b[6] = white * 0.115926;
                made.setSample (channel, i, static_cast<float> (pink * 0.11));
            }
        }
        const auto loudness = integratedLoudness (made, 0, made.getNumSamples());
        made.applyGain (static_cast<float> (std::pow (10.0, (-30.0 - loudness) / 20.0)));
        return made;
    }();
    return noise;
}

// The source's samples as the host reads them: the noise, and silence outside it.
float sourceSample (int channel, juce::int64 at)
{
    return at >= 0 && at < sourceSamples ? pinkNoise().getSample (channel, static_cast<int> (at)) : 0.0f;
}

// What a clip placed at playbackStart, playing from modification sample modificationStart for
// clipLength samples, sounds like at host sample h: the noise, or silence outside the clip.
float placedNoise (int channel, juce::int64 h, juce::int64 playbackStart = clipPlaybackStart)
{
    if (h < playbackStart || h >= playbackStart + clipLength)
        return 0.0f;
    return pinkNoise().getSample (channel, static_cast<int> (h - playbackStart + clipModificationStart));
}

ARA::ARAPlaybackRegionProperties clipProperties (const juce::ARAHostModel::MusicalContext& context,
                                                 const juce::ARAHostModel::RegionSequence& track, juce::int64 playbackStart)
{
    auto properties = juce::ARAHostModel::PlaybackRegion::getEmptyProperties();
    properties.transformationFlags = ARA::kARAPlaybackTransformationNoChanges;
    properties.startInModificationTime = static_cast<double> (clipModificationStart) / sampleRate;
    properties.durationInModificationTime = static_cast<double> (clipLength) / sampleRate;
    properties.startInPlaybackTime = static_cast<double> (playbackStart) / sampleRate;
    properties.durationInPlaybackTime = static_cast<double> (clipLength) / sampleRate;
    properties.musicalContextRef = context.getPluginRef();
    properties.regionSequenceRef = track.getPluginRef();
    properties.name = "Clip";
    return properties;
}

// One host with the plug-in and a document of the noise and its clip (and, when asked, a second
// track whose clip starts half a second later).
class PlaybackSession : public BundleDocumentSession
{
public:
    explicit PlaybackSession (bool secondTrack = false)
        : BundleDocumentSession (std::make_unique<StereoSourceAudio> (sourceSample), "Playback document", sampleRate, blockSize)
    {
        if (! isValid())
            return;

        auto& host = dc();
        document.build (host, "Pink noise", "pink-noise", sourceSamples, "pink-noise-edit",
                        [] (const auto& context, const auto& track) { return clipProperties (context, track, clipPlaybackStart); });
        if (secondTrack)
        {
            const juce::ARAEditGuard guard (host);
            otherTrack = makeTrack (host, 11, "Track 2", 1, *document.context);
            otherClip = std::make_unique<juce::ARAHostModel::PlaybackRegion> (
                hostRef<ARA::ARAPlaybackRegionHostRef> (41), host, *document.modification,
                clipProperties (*document.context, *otherTrack, clipPlaybackStart + second / 2));
        }
    }

    ~PlaybackSession() override
    {
        if (controller == nullptr || otherTrack == nullptr)
            return;
        const juce::ARAEditGuard guard (dc());
        otherClip.reset();
        otherTrack.reset();
    }

    // The plug-in's own bypass, switched on as a user would before playing.
    bool bypass()
    {
        auto* parameter = hostedParameter (*instance, boolParameterInfo (PLUGIN_PARAM_BOOL_BYPASS).name);
        if (parameter == nullptr)
            return false;
        parameter->setValueNotifyingHost (1.0f);
        return true;
    }

    // The binding as playback renderer of every clip, and the prepare, on stereo buses.
    void play (bool offline)
    {
        bind ({ otherClip.get() });
        instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
        prepare (offline);
    }

    std::unique_ptr<juce::ARAHostModel::RegionSequence> otherTrack;
    std::unique_ptr<juce::ARAHostModel::PlaybackRegion> otherClip;
};

// The first sample of a bounce from host sample start that is not the expected one, as text, or
// empty when every sample is.
template <typename Expected>
std::string firstMismatch (const juce::AudioBuffer<float>& bounce, juce::int64 start, Expected&& expected)
{
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < bounce.getNumSamples(); ++i)
            if (bounce.getSample (channel, i) != expected (channel, start + i))
                return "channel " + std::to_string (channel) + " at host sample " + std::to_string (start + i) + ": "
                       + std::to_string (bounce.getSample (channel, i)) + " for " + std::to_string (expected (channel, start + i));
    return {};
}

void bounceTheSourceMovedAndSilentOutside()
{
    // Real time while the clip loads: each sample is the source's or silence, never another.
    {
        PlaybackSession session;
        ASSERT_TRUE (session.isValid());
        ASSERT_TRUE (session.bypass());
        session.play (false);
        const auto heard = session.bounce (clipPlaybackStart - 4 * blockSize, 200 * blockSize);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < heard.getNumSamples(); ++i)
            {
                const auto sample = heard.getSample (channel, i);
                ASSERT_TRUE (sample == 0.0f || sample == placedNoise (channel, clipPlaybackStart - 4 * blockSize + i))
                    << "channel " << channel << " at " << i;
            }
    }

    PlaybackSession session;
    ASSERT_TRUE (session.isValid());
    ASSERT_TRUE (session.bypass());
    session.play (true);
    const auto bounced = session.bounce (0, static_cast<int> (sourceSamples + second / 2));
    EXPECT_EQ (firstMismatch (bounced, 0, [] (int channel, juce::int64 h) { return placedNoise (channel, h); }), "");
    EXPECT_NEAR (integratedLoudness (bounced, static_cast<int> (clipPlaybackStart), static_cast<int> (clipPlaybackStart + clipLength)),
                 -30.0, 0.5);

    // Stopped, the transport plays nothing where the clip is.
    session.head.setPlaying (false);
    const auto stopped = session.bounce (clipPlaybackStart + second, 4 * blockSize);
    EXPECT_EQ (stopped.getMagnitude (0, stopped.getNumSamples()), 0.0f);
}

void bounceTwoTracksSummed()
{
    PlaybackSession session (true);
    ASSERT_TRUE (session.isValid());
    ASSERT_TRUE (session.bypass());
    session.play (true);
    const auto bounced = session.bounce (0, static_cast<int> (sourceSamples + second));
    EXPECT_EQ (firstMismatch (bounced, 0,
                              [] (int channel, juce::int64 h)
                              { return placedNoise (channel, h) + placedNoise (channel, h, clipPlaybackStart + second / 2); }),
               "");
}

double clipLoudness (PlaybackSession& session)
{
    const auto bounced = session.bounce (0, static_cast<int> (clipPlaybackStart + clipLength));
    return integratedLoudness (bounced, static_cast<int> (clipPlaybackStart), static_cast<int> (clipPlaybackStart + clipLength));
}

void reopenCommittedOptimised()
{
    // The programme is chosen before the first prepare, which seeds the targets with it.
    std::vector<char> committed;
    {
        PlaybackSession session;
        ASSERT_TRUE (session.isValid());
        ASSERT_TRUE (session.selectProgram (programme));
        session.play (true);
        committed = session.store();
    }
    const auto stage = viewSourceRecord (committed, "pink-noise").stageOffset;
    ASSERT_GT (stage, 0u);
    ASSERT_EQ (committed[stage], 0) << "a live source";
    committed[stage] = 1;

    // Reopened committed: the source loads, optimises and renders before the bounce plays it.
    double reopened = 0.0;
    std::vector<char> analysed;
    {
        PlaybackSession session;
        ASSERT_TRUE (session.isValid());
        ASSERT_TRUE (session.restore (committed));
        session.play (true);
        reopened = clipLoudness (session);
        EXPECT_NEAR (reopened, -23.0, 0.5);
        analysed = session.store();
    }

    const auto view = viewSourceRecord (analysed, "pink-noise");
    ASSERT_TRUE (view.analysis.has_value()) << "the stored source carries its analysis";
    ArchiveCursor header (*view.analysis);
    EXPECT_EQ (header.tag(), "ANL1");
    EXPECT_EQ (header.read<std::int32_t>(), 1);
    EXPECT_EQ (header.read<double>(), sampleRate);
    EXPECT_EQ (header.read<std::int64_t>(), sourceSamples);
    EXPECT_EQ (header.read<std::int32_t>(), 2);
    EXPECT_TRUE (header.ok);

    // Reopened with its analysis: the same loudness, and the same analysis stored again.
    {
        PlaybackSession session;
        ASSERT_TRUE (session.isValid());
        ASSERT_TRUE (session.restore (analysed));
        session.play (true);
        EXPECT_NEAR (clipLoudness (session), reopened, 0.1);
        EXPECT_EQ (viewSourceRecord (session.store(), "pink-noise").analysis, view.analysis);
    }

    // A cut-off copy applies nothing and the host hears of the failure: the targets take the
    // bypassed instance's settings on the prepare, as in a fresh document, and play the source.
    auto truncated = analysed;
    truncated.resize (truncated.size() - 7);
    {
        PlaybackSession session;
        ASSERT_TRUE (session.isValid());
        EXPECT_FALSE (session.restore (truncated));
        ASSERT_TRUE (session.bypass());
        session.play (true);
        const auto bounced = session.bounce (0, static_cast<int> (clipPlaybackStart + clipLength + second / 2));
        EXPECT_EQ (firstMismatch (bounced, 0, [] (int channel, juce::int64 h) { return placedNoise (channel, h); }), "");
    }
}

void reportOk()
{
    if (! testing::Test::HasFailure())
        juce::File (juce::String (childReportPath (reportVariable))).replaceWithText ("ok");
}
} // namespace

TEST (AraPlaybackBundleChild, BouncesTheSourceMovedAndSilentOutside)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of AraPlaybackBundle";
    bounceTheSourceMovedAndSilentOutside();
    reportOk();
}

TEST (AraPlaybackBundleChild, SumsTwoTracks)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of AraPlaybackBundle";
    bounceTwoTracksSummed();
    reportOk();
}

TEST (AraPlaybackBundleChild, ReopensACommittedSourceOptimised)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of AraPlaybackBundle";
    reopenCommittedOptimised();
    reportOk();
}

TEST (AraPlaybackBundle, AnOfflineBounceIsTheSourceMovedSampleExactlyAndTwoTracksSum)
{
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
    EXPECT_EQ (runChildTest ("AraPlaybackBundleChild.BouncesTheSourceMovedAndSilentOutside", {}, reportVariable), "ok");
    EXPECT_EQ (runChildTest ("AraPlaybackBundleChild.SumsTwoTracks", {}, reportVariable), "ok");
}

TEST (AraPlaybackBundle, AReopenedCommittedSourceMeetsItsProgrammeAndKeepsItsAnalysisACutOffArchivePlaysTheSource)
{
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
    EXPECT_EQ (runChildTest ("AraPlaybackBundleChild.ReopensACommittedSourceOptimised", {}, reportVariable), "ok");
}
