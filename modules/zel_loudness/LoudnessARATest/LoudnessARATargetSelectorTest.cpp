// "Target selector": what a selector of a track's clips rests on, without a processor or audio.
// The track lists its clips by start time, telling apart only the names that repeat; a label
// too wide for its room loses its middle to an ellipsis; and a clip plays the result of the
// highest level that has one (track, then clip, then source).

#include "LoudnessARATest/ARATestExpect.h"
#include "LoudnessARATest/LoudnessARATest.h"

#include "ara/ARATargetMode.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"

#include <algorithm>

// Builds one document with a source, a modification and three clips on one track, then questions
// the target objects behind the host refs directly. The first half needs the clip edit closed
// before it reads the track's list, and the label check in the middle uses nothing from the
// document. The last part moves the source, track and clip through started and cleared states, and
// each expectation there builds on the state the previous steps left, so those steps cannot be
// reordered.
void LoudnessARATest::runARATargetSelectorTest()
{
    const auto sourceFile = juce::File::getCurrentWorkingDirectory().getChildFile ("test/Brelmar Drums 01 130-stereo.wav");
    // Declared before the document so that it is destroyed after it: its address is the host ref
    // of the audio source created below.
    ARATestAudioSourceHost audioSourceHost;
    ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, sourceFile), "audioSourceHost.open(m_formatManager, sourceFile)");

    LoudnessARATestDocument document ("ARA Target Selector Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                     "documentControllerInterface != nullptr && documentControllerRef != nullptr");
    // The slots must exist before the edit that creates the clips, because its lambda assigns them
    // by index. A slot's index is therefore the creation order, not the place on the track.
    document.playbackRegionRefs.resize (3);

    const auto sourceProperties = LoudnessARATestDocument::makeAudioSourceProperties (
        "ARA Target Selector Source", "zel-ara-target-selector-source", audioSourceHost);
    const auto modificationProperties = LoudnessARATestDocument::makeModificationProperties (
        "ARA Target Selector Modification", "zel-ara-target-selector-modification");
    document.edit ([&]
                   {
                       document.createAudioSource ("ARA Target Selector Context", "Lead Vocal",
                                                   reinterpret_cast<ARA::ARAAudioSourceHostRef> (&audioSourceHost), sourceProperties);
                       // Without a source there is nothing to hang a modification on, so the edit
                       // ends here and the later edit finds the modification ref null and creates
                       // no clips.
                       if (document.audioSourceRef == nullptr)
                           return;
                       document.audioModificationRef = documentControllerInterface->createAudioModification (
                           documentControllerRef, document.audioSourceRef,
                           reinterpret_cast<ARA::ARAAudioModificationHostRef> (&document.audioModificationToken),
                           &modificationProperties);
                   });
    ARA_TEST_EXPECT (document.regionSequenceRef != nullptr, "document.regionSequenceRef != nullptr");
    auto* regionSequence = dynamic_cast<LoudnessARARegionSequence*> (ARA::PlugIn::fromRef (document.regionSequenceRef));
    ARA_TEST_EXPECT (regionSequence != nullptr, "regionSequence != nullptr");
    // The track already exists but has no clips yet, so it must report nothing to load. The same
    // query has to turn true once the clips are in place.
    ARA_TEST_EXPECT (! regionSequence->hasLoadableContent(), "!regionSequence->hasAudioToProcess()");

    // Created in another order than they lie on the track: the one made last starts first.
    struct Clip
    {
        const char* name;
        double start;
    };
    // Creation order 0, 1, 2 has starts 65, 30 and 0 seconds, so the list must come back as 2, 1,
    // 0. "Take" occurs twice and "Intro" once, which covers both naming cases.
    const Clip clips[] = { { "Take", 65.0 }, { "Intro", 30.0 }, { "Take", 0.0 } };
    // At most one second, or the whole file if it is shorter, so clips starting at 0, 30 and 65
    // seconds cannot overlap. The cast keeps the division in floating point.
    const double duration = std::min (static_cast<double> (audioSourceHost.sampleCount) / audioSourceHost.sampleRate, 1.0);
    // Each clip is given the address of its own token as host ref. The array stands outside the
    // lambda so that those addresses stay valid after the edit.
    LoudnessARATestDocument::HostToken clipTokens[3];
    document.edit ([&]
                   {
                       if (document.audioModificationRef == nullptr)
                           return;
                       for (size_t i = 0; i < 3; ++i)
                       {
                           auto properties = LoudnessARATestDocument::makePlaybackRegionProperties (clips[i].name, 0.0, duration,
                                                                                                    clips[i].start);
                           // Puts the clip on the track under test; it has to be set before the
                           // properties are handed over in the next call.
                           properties.regionSequenceRef = document.regionSequenceRef;
                           document.playbackRegionRefs[i] = documentControllerInterface->createPlaybackRegion (
                               documentControllerRef, document.audioModificationRef,
                               reinterpret_cast<ARA::ARAPlaybackRegionHostRef> (&clipTokens[i]), &properties);
                       }
                   });
    for (const auto playbackRegionRef : document.playbackRegionRefs)
        ARA_TEST_EXPECT (playbackRegionRef != nullptr, "playbackRegionRef != nullptr");
    ARA_TEST_EXPECT (regionSequence->hasLoadableContent(), "regionSequence->hasAudioToProcess()");

    // Takes the creation index and returns the base pointer, so the result compares directly with
    // the list's entries. A ref of another type gives null.
    const auto clipOf = [&] (size_t index) -> LoudnessARATarget*
    { return dynamic_cast<LoudnessARAPlaybackRegion*> (ARA::PlugIn::fromRef (document.playbackRegionRefs[index])); };
    auto* introClip = dynamic_cast<LoudnessARAPlaybackRegion*> (clipOf (1));
    auto* audioSource = dynamic_cast<LoudnessARAAudioSource*> (ARA::PlugIn::fromRef (document.audioSourceRef));
    ARA_TEST_EXPECT (introClip != nullptr && audioSource != nullptr, "introClip != nullptr && audioSource != nullptr");

    const auto entries = regionSequence->getClipTargets();
    constexpr size_t clipCount = 3;
    // The count comes first because the checks below index three entries.
    ARA_TEST_EXPECT (entries.size() == clipCount, "entries.size() == clipCount");
    ARA_TEST_EXPECT (entries[0].first == clipOf (2),
                     "entries[0].target == ARA::PlugIn::fromRef<LoudnessARAPlaybackRegion>(document.playbackRegionRefs[2])");
    // The two escaped bytes are a middle dot in UTF-8. The space after them also ends the hex
    // escape, which would otherwise swallow the digits of the time.
    ARA_TEST_EXPECT (entries[0].second == "Take \xc2\xb7 00:00:00", "entries[0].name == \"Take \\xc2\\xb7 00:00:00\"");
    ARA_TEST_EXPECT (entries[1].first == introClip, "entries[1].target == introClip");
    // Starts at 30 seconds, yet carries no time because no other clip shares its name.
    ARA_TEST_EXPECT (entries[1].second == "Intro", "entries[1].name == \"Intro\"");
    ARA_TEST_EXPECT (entries[2].first == clipOf (0),
                     "entries[2].target == ARA::PlugIn::fromRef<LoudnessARAPlaybackRegion>(document.playbackRegionRefs[0])");
    // 65 seconds is one minute and five seconds, hence 00:01:05.
    ARA_TEST_EXPECT (entries[2].second == "Take \xc2\xb7 00:01:05", "entries[2].name == \"Take \\xc2\\xb7 00:01:05\"");

    {
        PluginLookAndFeelManager registry;
        PluginLookAndFeel lookAndFeel (registry, 0);
        lookAndFeel.applyThemeColours();
        const auto font = PluginLookAndFeel::createTextFont (11.0f).withPointHeight (11.0f);
        const juce::String label ("Lead Vocal Comp Take 3 (Bounce 2026-10-12) v4");
        // Half of the label's own measured width, so the label is too wide whatever font the
        // machine supplies.
        const float maximumWidth = PluginLookAndFeel::getTextWidth (font, label) / 2.0f;
        const auto truncatedName = lookAndFeel.getMiddleTruncatedText (label, font, maximumWidth);
        ARA_TEST_EXPECT (PluginLookAndFeel::getTextWidth (font, truncatedName) <= maximumWidth,
                         "GlyphArrangement::getStringWidth(font, truncatedName) <= maximumWidth");
        // Looks for the single ellipsis character, not three full stops, with both ends of the
        // label still readable.
        ARA_TEST_EXPECT (truncatedName.startsWith ("Lead Vocal") && truncatedName.endsWith (" v4") && truncatedName.containsChar (0x2026),
                         "truncatedName.startsWith(\"Lead Vocal\") && truncatedName.endsWith(\" v4\") && truncatedName.containsChar(0x2026)");
        ARA_TEST_EXPECT (lookAndFeel.getMiddleTruncatedText ("Intro", font, maximumWidth) == "Intro",
                         "lookAndFeel.getMiddleTruncatedText(\"Intro\", font, maximumWidth) == \"Intro\"");
    }

    // Starting a level gives it a result at once; clearing its state takes the result away.
    ARA_TEST_EXPECT (introClip->getPlayingARATargetMode() == ARA_TARGET_MODE_COUNT,
                     "introClip->getPlayingARATargetMode() == ARA_TARGET_MODE_COUNT");
    // Until now no level had a result, which the clip reports as ARA_TARGET_MODE_COUNT. The source
    // alone is enough to change that.
    audioSource->markARATargetStarted();
    ARA_TEST_EXPECT (introClip->getPlayingARATargetMode() == ARA_TARGET_MODE_AUDIO_SOURCE,
                     "introClip->getPlayingARATargetMode() == ARA_TARGET_MODE_AUDIO_SOURCE");
    regionSequence->markARATargetStarted();
    // Now source, track and clip all have a result at once, so only the ranking decides and the
    // track must win.
    introClip->markARATargetStarted();
    ARA_TEST_EXPECT (introClip->getPlayingARATargetMode() == ARA_TARGET_MODE_REGION_SEQUENCE,
                     "introClip->getPlayingARATargetMode() == ARA_TARGET_MODE_REGION_SEQUENCE");
    // Nothing was committed here, so this also has to drop a merely started state. Clip and source
    // remain started, and the clip outranks the source.
    regionSequence->clearCommittedState();
    ARA_TEST_EXPECT (introClip->getPlayingARATargetMode() == ARA_TARGET_MODE_PLAYBACK_REGION,
                     "introClip->getPlayingARATargetMode() == ARA_TARGET_MODE_PLAYBACK_REGION");
}
