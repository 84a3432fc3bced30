// The built-in profiles, the custom and export-target profiles, the verdicts and their texts.
#include "filecheck/LoudnessFileCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace LoudnessFileCheck;

namespace
{
// An infinite bound means the limit is open on that side: minimum -inf leaves only a ceiling,
// maximum inf only a floor. As a measured value, -inf is the level of digital silence.
constexpr auto inf = std::numeric_limits<double>::infinity();
// Marks a measurement that could not be made. NaN never equals itself, so the tests check how it
// is judged or printed and never compare the number.
constexpr auto NaN = std::numeric_limits<double>::quiet_NaN();

// Holds the parts of a built-in profile that are compared in table form. The note is missing
// because its full text has a test of its own.
struct ExpectedProfile
{
    const char* id;
    const char* name;
    // Zero accepts any channel count. A nonzero count means a file with a different count is not
    // judged at all.
    int channels;
    // Order matters, since expectLimits compares entry by entry.
    std::vector<Limit> limits;
};

// Compares two limit lists field by field, so that a failure names the entry and the bound. Exact
// equality works because the bounds are short decimal values or infinities, and an infinity equals
// itself.
void expectLimits (const std::vector<Limit>& actual, const std::vector<Limit>& expected, const juce::String& context)
{
    // Guards the indexing below. A failed ASSERT leaves only this helper, so a caller that loops
    // over cases still goes on to its next case.
    ASSERT_EQ (actual.size(), expected.size()) << context;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (actual[i].metric, expected[i].metric) << context << " limit " << i;
        EXPECT_EQ (actual[i].minimum, expected[i].minimum) << context << " limit " << i;
        EXPECT_EQ (actual[i].maximum, expected[i].maximum) << context << " limit " << i;
    }
}

// Builds a finished scan without reading audio. The values must come in Metric order: Integrated,
// whole-file RMS, LRA, sample peak, true peak. The file length is given in seconds because the LRA
// verdict depends on it.
Result completeResult (int channels, double seconds, std::array<double, metricCount> values)
{
    Result result;
    result.state = ScanState::Complete;
    result.channels = channels;
    result.sampleRate = 48000.0;
    // There is no duration field to set here, so length is expressed as frames over sample rate:
    // 60 seconds becomes 2880000 frames at 48000 Hz. The cast drops any fraction of a frame.
    result.frames = (juce::int64) (seconds * 48000.0);
    result.values = values;
    return result;
}

// Makes a minimal profile for the verdict and text tests. With the default of zero channels the
// profile accepts every channel count, so only tests about channel mismatch need to pass the
// second argument.
Profile profileWith (std::vector<Limit> limits, int channels = 0)
{
    Profile profile;
    profile.id = "test";
    profile.limits = std::move (limits);
    profile.channels = channels;
    return profile;
}
} // namespace

// The order of the profiles is part of the contract: the help text lists the target IDs in the
// same order, and other checks take the ACX profile by its place at the end.
TEST (FileCheckProfiles, BuiltInProfilesInResourceOrder)
{
    // Most loudness ranges are a centre with a tolerance: -14 with 1 LU on each side gives -15 to
    // -13, EBU R 128 uses -23 with 0.5, and ATSC A/85 uses -24 with 2. Only the two podcast
    // profiles demand a channel count, and only the ACX profile uses RMS and sample peak instead
    // of Integrated and true peak.
    const std::vector<ExpectedProfile> expected {
        { "measure-only", "Measurements only", 0, {} },
        { "spotify", "Spotify Reference", 0, { { Metric::Integrated, -15.0, -13.0 }, { Metric::TruePeak, -inf, -1.0 } } },
        { "soundcloud", "SoundCloud Reference", 0, { { Metric::Integrated, -15.0, -13.0 }, { Metric::TruePeak, -inf, -1.0 } } },
        { "tidal", "Tidal Reference", 0, { { Metric::Integrated, -15.0, -13.0 }, { Metric::TruePeak, -inf, -1.0 } } },
        { "youtube", "YouTube Reference", 0, { { Metric::Integrated, -15.0, -13.0 }, { Metric::TruePeak, -inf, -1.0 } } },
        { "amazon-music", "Amazon Music Reference", 0, { { Metric::Integrated, -15.0, -13.0 }, { Metric::TruePeak, -inf, -2.0 } } },
        { "deezer", "Deezer Reference", 0, { { Metric::Integrated, -16.0, -14.0 }, { Metric::TruePeak, -inf, -1.0 } } },
        { "apple-music", "Apple Music Reference", 0, { { Metric::Integrated, -17.0, -15.0 }, { Metric::TruePeak, -inf, -1.0 } } },
        { "social-media", "Social Media Short Form", 0, { { Metric::Integrated, -17.0, -15.0 }, { Metric::TruePeak, -inf, -1.0 } } },
        { "podcast-stereo", "Podcast Episode (Stereo)", 2, { { Metric::Integrated, -17.0, -15.0 }, { Metric::TruePeak, -inf, -1.0 } } },
        { "podcast-mono", "Podcast Episode (Mono)", 1, { { Metric::Integrated, -20.0, -18.0 }, { Metric::TruePeak, -inf, -1.0 } } },
        { "ebu-r128", "EBU R 128 Programme", 0, { { Metric::Integrated, -23.5, -22.5 }, { Metric::TruePeak, -inf, -1.0 } } },
        { "atsc-a85", "ATSC A/85 Short Form", 0, { { Metric::Integrated, -26.0, -22.0 }, { Metric::TruePeak, -inf, -2.0 } } },
        { "acx-chapter", "ACX Chapter (RMS and peak)", 0, { { Metric::Rms, -23.0, -18.0 }, { Metric::SamplePeak, -inf, -3.0 } } },
    };

    const auto profiles = loadProfiles();
    // Stops the test on a size mismatch, because the loop would otherwise index past the end of
    // the shorter list.
    ASSERT_EQ (profiles.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (profiles[i].id, expected[i].id);
        EXPECT_EQ (profiles[i].name, expected[i].name) << expected[i].id;
        EXPECT_EQ (profiles[i].channels, expected[i].channels) << expected[i].id;
        // Here a note only has to exist, so a profile without one is reported by its ID. The
        // wording is compared in the next test.
        EXPECT_TRUE (profiles[i].note.isNotEmpty()) << expected[i].id;
        expectLimits (profiles[i].limits, expected[i].limits, expected[i].id);
    }

    // This note repeats the numbers of the profile's own limits, -23 to -18 for RMS and -3 for
    // sample peak. A change to those limits therefore has to change the text as well.
    EXPECT_EQ (profiles.back().note, "Checks whole-file RMS (-23 to -18 dBFS) and sample peak (at most -3 dBFS). Noise floor, "
                                     "encoding, chapter spacing, and other ACX delivery requirements are not evaluated.");
}

// Each note is written as several adjacent string literals, which the compiler joins without a
// separator. Each piece that is followed by another must therefore carry its own trailing space,
// or two words run together and the comparison fails.
TEST (FileCheckProfiles, EveryNoteIsTheShippedTextVerbatim)
{
    // The notes are quoted by reports and users' delivery checklists; a reworded note is a
    // changed statement about a distributor, so each is compared whole.
    const std::vector<std::pair<juce::String, juce::String>> expected {
        { "measure-only",
          "Measure the finished file without applying target limits." },
        { "spotify",
          "Spotify's Normal setting adjusts playback toward -14 LUFS; this is not an upload acceptance band. "
          "Spotify measures track and album loudness and adjusts Normal playback toward -14 LUFS. Its current "
          "artist guidance recommends keeping masters below -1 dBTP, or below -2 dBTP when a master is louder "
          "than -14 LUFS, to reduce additional distortion during encoding. Playback mode, album normalization, "
          "device behavior, and available peak headroom can change the applied gain, so a -14 LUFS master is a "
          "reference choice rather than a submission requirement." },
        { "soundcloud",
          "SoundCloud recommends -14 LUFS Integrated and below -1 dBTP; this is playback guidance, not an "
          "upload acceptance band. SoundCloud applies loudness normalization during playback and recommends "
          "mastering to -14 LUFS Integrated with peaks below -1 dBTP. For masters louder than -14 LUFS, its "
          "guidance recommends keeping peaks below -2 dBTP to reduce distortion during transcoding. The "
          "uploaded source remains a creative master, so this reference does not require every upload to be "
          "normalized to exactly -14 LUFS." },
        { "tidal",
          "Tidal provides loudness-normalization controls but does not currently publish a numeric mastering "
          "requirement; -14 LUFS is a working playback reference. Tidal can normalize playback volume, and "
          "listeners can change normalization behavior. The public support material does not define -14 LUFS as "
          "a submission requirement. This page therefore treats -14 LUFS and -1 dBTP as a practical comparison "
          "reference for a high-quality stereo master, not a guaranteed playback level or delivery "
          "specification." },
        { "youtube",
          "YouTube adjusts playback volume but does not publish -14 LUFS as an upload requirement; this is a "
          "practical production reference. YouTube can automatically adjust playback volume and offers Stable "
          "volume on supported content. Its public help does not define a numeric mastering or upload target. A "
          "-14 LUFS Integrated and -1 dBTP stereo reference remains useful for pre-upload comparison, but "
          "playback behavior can vary by content, device, feature availability, and user controls." },
        { "amazon-music",
          "Amazon Music exposes a Loudness Normalization playback option but does not publish -14 LUFS as a "
          "delivery requirement. Amazon Music listeners can enable Loudness Normalization for more consistent "
          "playback. Its public help does not specify a numeric upload or mastering target. This page therefore "
          "uses -14 LUFS Integrated and -2 dBTP as a conservative working reference that leaves extra encoding "
          "headroom, not as an Amazon acceptance rule." },
        { "deezer",
          "Deezer has historically described a -15 LUFS normalization target, but it is not a current public "
          "delivery requirement. Deezer has historically described approximately -15 LUFS for normalized "
          "playback while noting that the behavior could change. Treat -15 LUFS Integrated and -1 dBTP as a "
          "legacy comparison reference, not a submission rule. A shared streaming master may reasonably use a "
          "different artistic loudness and be adjusted during playback." },
        { "apple-music",
          "Apple leaves mastering loudness to artistic and technical judgment; -16 LUFS is a working Sound "
          "Check playback reference, not an Apple delivery target. Apple Digital Masters guidance says "
          "mastering loudness is an artistic and technical choice. Sound Check can normalize playback, while "
          "Apple's production guidance emphasizes auditioning encoded results and leaving headroom to avoid "
          "clipping. This page uses -16 LUFS Integrated and -1 dBTP as a useful Sound Check comparison "
          "reference without presenting it as an official submission requirement." },
        { "social-media",
          "TikTok and Instagram do not publish -16 LUFS as a universal delivery requirement; this is a "
          "conservative production convention. Short-form social platforms transcode audio and can change "
          "playback behavior over time. Their public creator guidance does not establish one universal numeric "
          "upload target. A -16 LUFS Integrated and -1 dBTP reference is a conservative starting point for "
          "intelligible mobile playback and codec headroom, not a promise of normalization behavior or "
          "acceptance." },
        { "podcast-stereo",
          "Apple Podcasts recommends audio around -16 LKFS, with a +/-1 dB tolerance and true peak no higher "
          "than -1 dBFS. For stereo podcasts, -16 LUFS is a common production target and aligns with Apple "
          "Podcasts' current recommendation. It is a useful starting point rather than a universal platform "
          "acceptance rule: distributors and players may apply their own normalization, and delivery chains may "
          "impose additional format, metadata, and encoding requirements." },
        { "podcast-mono",
          "A mono stream duplicated across two playback channels measures about 3 LU higher unless channel "
          "metadata or the player compensates for it. The -19 LUFS mono convention aims to align a raw "
          "single-channel file with common -16 LUFS stereo playback. It is not a universal platform "
          "requirement. AES TD1008 documents the 3 LU change caused by duplicating mono into two channels and "
          "recommends correct channel-mode metadata or player compensation; actual behavior therefore depends "
          "on the distribution and playback chain." },
        { "ebu-r128",
          "EBU R 128 recommends average programme loudness of -23 LUFS and the use of Loudness Range and "
          "Maximum True Peak descriptors. EBU R 128 version 5.0 recommends an average programme loudness of -23 "
          "LUFS. The normal tolerance is +/-0.5 LU, while +/-1.0 LU is permitted for live programmes where the "
          "normal tolerance is not practical. EBU production guidance recommends a -1 dBTP ceiling for generic "
          "linear audio and commonly -2 dBTP before data-reduction codecs. Broadcaster and distribution "
          "specifications can impose different delivery limits." },
        { "atsc-a85",
          "ATSC A/85:2026-07 specifies -24 LKFS full-program loudness for short-form content without metadata, "
          "approximately +/-2 LU measurement tolerance, and -2 dBTP. ATSC A/85:2026-07 distinguishes short-form "
          "content from long-form dialogue-anchored content. This page and its Purpose presets cover the clean "
          "full-program short-form path at -24 LKFS without metadata and -2 dBTP. They do not claim long-form "
          "dialogue-gated compliance, CALM Act certification, metadata authoring, channel-layout validation, or "
          "broadcaster acceptance." },
        { "acx-chapter",
          "Checks whole-file RMS (-23 to -18 dBFS) and sample peak (at most -3 dBFS). Noise floor, encoding, "
          "chapter spacing, and other ACX delivery requirements are not evaluated." },
    };

    const auto profiles = loadProfiles();
    // Adding a profile to the resource fails here until its note is added to the list above in the
    // same position.
    ASSERT_EQ (profiles.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        // The ID is compared along with the note, so a swapped pair shows up as an ordering error
        // and not just as two wrong texts.
        EXPECT_EQ (profiles[i].id, expected[i].first);
        EXPECT_EQ (profiles[i].note, expected[i].second) << expected[i].first;
    }
}

// Pins the start and the end of the help text exactly, and covers the option lines between them
// only by counting line feeds. Removing every line feed shortens the text by one character each,
// so the difference in length is their number. An extra line in the middle is noticed, a reworded
// one is not.
TEST (FileCheckProfiles, HelpTextListsTheOptionsAndEveryTargetId)
{
    const auto text = helpText();
    EXPECT_TRUE (text.startsWith ("\nFinished-file checks (WAV and FLAC, any channel layout):\n  --check-file=<path>    Check a file; repeat for a batch.\n"));
    // The ID list follows the profile order, so a new, renamed or moved profile also changes this
    // literal.
    EXPECT_TRUE (text.endsWith ("\n        2 = invalid input, measurement, or report error.\n  Target IDs: measure-only spotify soundcloud "
                                "tidal youtube amazon-music deezer apple-music social-media podcast-stereo podcast-mono ebu-r128 "
                                "atsc-a85 acx-chapter\n"));
    // A leading line feed, then ten lines.
    EXPECT_EQ (text.length() - text.removeCharacters ("\n").length(), 11);
}

// Custom limits arrive as text, as a user would type them. The table fixes which spellings count
// as numbers, which combinations are refused, and in which order the accepted limits are stored.
TEST (FileCheckProfiles, CustomLimitTexts)
{
    struct Case
    {
        Metric metric;
        const char* minimum;
        const char* maximum;
        const char* truePeak;
        const char* samplePeak;
        const char* lra;
        // The expected return value of customProfile. It can be true with no limits at all, as in
        // the first case, where every field is blank.
        bool valid;
        // Expected in the order loudness, true peak, sample peak, LRA, whatever fields were filled
        // in. Each refused case expects an empty list.
        std::vector<Limit> limits;
    };

    // A blank field sets no bound, and a single loudness bound leaves the other side infinite.
    // Surrounding spaces, a plus sign and an exponent are accepted, so "+1.5e1" is 15. Trailing
    // text, "nan", "inf", hexadecimal, a decimal comma, a lone minus and the overflowing "1e400"
    // are refused. Equal bounds such as -14 and -14 pass, but -18 to -23 is reversed and fails. An
    // LRA maximum may be 0 but not -1. The loudness metric must be Integrated or RMS; true peak is
    // refused even when all fields are blank.
    const Case cases[] {
        { Metric::Integrated, "", "", "", "", "", true, {} },
        { Metric::Rms, "-23", "-18", "-1", "-3", "8", true,
          { { Metric::Rms, -23.0, -18.0 }, { Metric::TruePeak, -inf, -1.0 }, { Metric::SamplePeak, -inf, -3.0 }, { Metric::Lra, -inf, 8.0 } } },
        { Metric::Integrated, " -23.5 ", "-18", "", "", "", true, { { Metric::Integrated, -23.5, -18.0 } } },
        { Metric::Integrated, "-23", "", "", "", "", true, { { Metric::Integrated, -23.0, inf } } },
        { Metric::Integrated, "", "-13", "", "", "", true, { { Metric::Integrated, -inf, -13.0 } } },
        { Metric::Integrated, "-14", "-14", "", "", "0", true, { { Metric::Integrated, -14.0, -14.0 }, { Metric::Lra, -inf, 0.0 } } },
        { Metric::Integrated, "+1.5e1", "", "", "", "", true, { { Metric::Integrated, 15.0, inf } } },
        { Metric::Integrated, "-18", "-23", "", "", "", false, {} },
        { Metric::Integrated, "-23junk", "", "", "", "", false, {} },
        { Metric::Integrated, "nan", "", "", "", "", false, {} },
        { Metric::Integrated, "inf", "", "", "", "", false, {} },
        { Metric::Integrated, "0x10", "", "", "", "", false, {} },
        { Metric::Integrated, "-23,5", "", "", "", "", false, {} },
        { Metric::Integrated, "1e400", "", "", "", "", false, {} },
        { Metric::Integrated, "-", "", "", "", "", false, {} },
        { Metric::Integrated, "", "", "x", "", "", false, {} },
        { Metric::Integrated, "", "", "", "-3 dB", "", false, {} },
        { Metric::Integrated, "", "", "", "", "-1", false, {} },
        { Metric::TruePeak, "", "", "", "", "", false, {} },
        { Metric::Lra, "-1", "", "", "", "", false, {} },
    };

    for (const auto& c : cases)
    {
        // Starting with a juce::String makes the following plus signs join text; two bare
        // character pointers cannot be added.
        const auto context = juce::String (c.minimum) + " | " + c.maximum + " | " + c.truePeak + " | " + c.samplePeak + " | " + c.lra;
        CustomLimits limits;
        limits.loudnessMetric = c.metric;
        limits.minimum = c.minimum;
        limits.maximum = c.maximum;
        limits.truePeakMaximum = c.truePeak;
        limits.samplePeakMaximum = c.samplePeak;
        limits.lraMaximum = c.lra;

        Profile out;
        // Fills the output with a leftover limit and channel count, to prove that customProfile
        // resets what it is given and does not append to it. If the old true peak entry survived,
        // even the all-blank case would fail.
        out.limits.push_back ({ Metric::TruePeak, 0.0, 0.0 });
        out.channels = 3;
        // The checks after this one run for refused input too: ID, name and a channel count of
        // zero are expected whether or not the limits were accepted.
        EXPECT_EQ (customProfile (limits, out), c.valid) << context;
        EXPECT_EQ (out.id, "custom") << context;
        EXPECT_EQ (out.name, "Custom limits") << context;
        EXPECT_EQ (out.channels, 0) << context;
        expectLimits (out.limits, c.limits, context);
    }
}

// The first argument selects the limiter mode: 0 is off, 1 limits true peak and 2 limits sample
// peak. The second is the ceiling, and the optional third is the Integrated target.
TEST (FileCheckProfiles, ExportTargetProfile)
{
    // With the limiter off the ceiling of -1 is ignored, so no limit results and the note has to
    // explain why.
    const auto none = exportProfile (0, -1.0, std::nullopt);
    EXPECT_EQ (none.id, "export-target");
    EXPECT_EQ (none.name, "Export target");
    EXPECT_TRUE (none.limits.empty());
    EXPECT_TRUE (none.note.startsWith ("With the limiter off"));

    // The ceiling becomes the maximum of the true peak limit unchanged, and the note prints it
    // with two decimals.
    const auto truePeak = exportProfile (1, -1.0, std::nullopt);
    expectLimits (truePeak.limits, { { Metric::TruePeak, -inf, -1.0 } }, "true peak");
    EXPECT_EQ (truePeak.note, "Checks what the Optimizer export settings guarantee: true peak at most -1.00 dBTP (limiter "
                              "ceiling). Choose a reference target to check delivery requirements.");

    // The loudness target is widened by 1 LU each way, so -14 gives -15 to -13, and this limit
    // comes before the peak limit. Mode 2 moves the ceiling to the sample peak metric, and the
    // unit in the note changes from dBTP to dBFS.
    const auto both = exportProfile (2, -2.0, -14.0);
    expectLimits (both.limits, { { Metric::Integrated, -15.0, -13.0 }, { Metric::SamplePeak, -inf, -2.0 } }, "both");
    EXPECT_EQ (both.note, "Checks what the Optimizer export settings guarantee: Integrated within 1.00 LU of the -14.00 LUFS "
                          "target center (Integrated compensation) and sample peak at most -2.00 dBFS (limiter ceiling). "
                          "Choose a reference target to check delivery requirements.");

    // A mode outside the known values yields no limit rather than falling back to one of the peak
    // types.
    expectLimits (exportProfile (7, -1.0, std::nullopt).limits, {}, "unknown mode");
}

// Checks the verdict for each metric and the overall verdict side by side, since the summary is
// not simply the worst or the last of the single results.
TEST (FileCheckVerdicts, EvaluateAndSummarize)
{
    const Profile peakAndLoudness = profileWith ({ { Metric::Integrated, -15.0, -13.0 }, { Metric::TruePeak, -inf, -1.0 } });
    // The LRA cases below use a value of 50 against this maximum of 5, so the length of the file
    // alone decides whether the breach is reported.
    const Profile lraOnly = profileWith ({ { Metric::Lra, -inf, 5.0 } });
    const Profile stereoOnly = profileWith ({ { Metric::TruePeak, -inf, -1.0 } }, 2);
    // Both entries are for the same metric. A value of -30 breaks the first range but fits the
    // second, so the expected OutsideRange shows that the first entry counts.
    const Profile twoRmsLimits = profileWith ({ { Metric::Rms, -20.0, -10.0 }, { Metric::Rms, -99.0, 0.0 } });
    const Profile measureOnly = profileWith ({});

    struct Case
    {
        const char* what;
        Result result;
        // Points at the local profiles above, which outlive the table.
        const Profile* profile;
        Status summary;
        // Indexed by the numeric value of Metric, in the same order as the measured values.
        std::array<Status, metricCount> perMetric;
    };

    const auto W = Status::WithinRange, O = Status::OutsideRange, N = Status::NotEvaluated;
    // Uses the same values as the "within" case, so the different verdict can only come from the
    // cancelled state.
    auto cancelled = completeResult (2, 10, { -14, -20, 3, -2, -1.5 });
    cancelled.state = ScanState::Cancelled;

    // One breach makes the summary OutsideRange, even if another limited metric is unavailable.
    // Without a breach, an unavailable metric makes it NotEvaluated, although the peak passed.
    // Bounds are inclusive and compared unrounded: -12.999 fails a maximum of -13 although it
    // would print as -13.00. Silence at -inf satisfies a pure maximum; the mono silence case is
    // unjudged because its profile wants two channels. LRA is judged at 60 seconds but not at 30.
    const Case cases[] {
        { "within", completeResult (2, 10, { -14, -20, 3, -2, -1.5 }), &peakAndLoudness, W, { W, N, N, N, W } },
        { "bounds inclusive", completeResult (2, 10, { -13, -20, 3, -2, -1 }), &peakAndLoudness, W, { W, N, N, N, W } },
        { "just above", completeResult (2, 10, { -12.999, -20, 3, -2, -1 }), &peakAndLoudness, O, { O, N, N, N, W } },
        { "no integrated, peak passes", completeResult (2, 0.3, { NaN, -20, NaN, -2, -1.5 }), &peakAndLoudness, N, { N, N, N, N, W } },
        { "no integrated, peak fails", completeResult (2, 0.3, { NaN, -20, NaN, -2, -0.5 }), &peakAndLoudness, O, { N, N, N, N, O } },
        { "silence under a peak maximum", completeResult (1, 10, { NaN, -inf, NaN, -inf, -inf }), &stereoOnly, N, { N, N, N, N, N } },
        { "silence in stereo", completeResult (2, 10, { NaN, -inf, NaN, -inf, -inf }), &stereoOnly, W, { N, N, N, N, W } },
        { "short LRA never judged", completeResult (2, 30, { -14, -20, 50, -2, -1 }), &lraOnly, N, { N, N, N, N, N } },
        { "long LRA judged", completeResult (2, 60, { -14, -20, 50, -2, -1 }), &lraOnly, O, { N, N, O, N, N } },
        { "first limit of a metric", completeResult (2, 10, { -14, -30, 3, -2, -1 }), &twoRmsLimits, O, { N, O, N, N, N } },
        { "measure only", completeResult (2, 10, { -14, -20, 3, -2, -1 }), &measureOnly, N, { N, N, N, N, N } },
        { "cancelled", cancelled, &peakAndLoudness, N, { N, N, N, N, N } },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.result.summarize (*c.profile), c.summary) << c.what;
        // Covers metrics without a limit as well, which must come back as NotEvaluated and not as
        // passing.
        for (int m = 0; m < metricCount; ++m)
            EXPECT_EQ (c.result.evaluate (*c.profile, (Metric) m), c.perMetric[(size_t) m]) << c.what << " metric " << m;
    }
}

// The summary text is the status name unless there is a more specific reason to show, namely a
// channel mismatch or the message of a failed scan.
TEST (FileCheckVerdicts, SummaryTexts)
{
    // Relies on ACX being the last built-in profile.
    const auto acx = loadProfiles().back();
    // Silence passes the sample peak maximum of -3 but lies below the RMS minimum of -23, so the
    // file is out of range. Being quiet is only acceptable where no floor is set.
    EXPECT_EQ (summaryText (completeResult (1, 10, { NaN, -inf, NaN, -inf, -inf }), acx), "Outside range");

    const Profile stereo = profileWith ({ { Metric::TruePeak, -inf, -1.0 } }, 2);
    // The true peak of -1.5 would pass, so the text shows that the channel count is tested before
    // the values. The next line repeats the values in stereo and passes.
    EXPECT_EQ (summaryText (completeResult (1, 10, { -14, -20, 3, -2, -1.5 }), stereo), "Not evaluated: profile requires 2 channel(s).");
    EXPECT_EQ (summaryText (completeResult (2, 10, { -14, -20, 3, -2, -1.5 }), stereo), "Within range");

    // No state is set here, and the message is returned as it stands, without regard to the
    // channel count the profile asks for.
    Result failed;
    failed.message = "Could not read the audio file.";
    EXPECT_EQ (summaryText (failed, stereo), "Could not read the audio file.");
}

TEST (FileCheckTexts, ValuesLimitsAndNames)
{
    // Numbers are printed with two decimals and keep their sign even when they round to zero, as
    // -0.004 does. An unavailable value becomes a word, while silence stays visible as "-inf".
    const std::pair<double, const char*> values[] {
        { -14.2, "-14.20" }, { 0.0, "0.00" }, { -0.004, "-0.00" }, { 3.14159, "3.14" }, { -120.555, "-120.56" },
        { NaN, "Unavailable" }, { -inf, "-inf" },
    };
    for (const auto& [value, text] : values)
        EXPECT_EQ (valueText (value), text) << value;

    // The four entries cover each shape of limit: both bounds, only a maximum, only a minimum, and
    // neither. A limit with two open ends still counts as present, so its text is the unit alone,
    // unlike a metric with no entry.
    const Profile profile = profileWith ({ { Metric::Integrated, -15.0, -13.0 }, { Metric::TruePeak, -inf, -1.0 },
                                           { Metric::Rms, -23.0, inf }, { Metric::Lra, -inf, inf } });
    EXPECT_EQ (limitText (profile, Metric::Integrated), ">= -15.00, <= -13.00 LUFS");
    EXPECT_EQ (limitText (profile, Metric::TruePeak), "<= -1.00 dBTP");
    EXPECT_EQ (limitText (profile, Metric::Rms), ">= -23.00 dBFS");
    EXPECT_EQ (limitText (profile, Metric::Lra), " LU");
    EXPECT_EQ (limitText (profile, Metric::SamplePeak), "No limit selected");

    // The position in these arrays is the numeric value of the metric. Reordering the enum would
    // also shift the meaning of every five-value list in the tests.
    const char* keys[] = { "integrated", "rms", "lra", "samplePeak", "truePeak" };
    const char* labels[] = { "Integrated", "Whole-file RMS", "LRA", "Sample peak", "True peak" };
    const char* units[] = { "LUFS", "dBFS", "LU", "dBFS", "dBTP" };
    for (int m = 0; m < metricCount; ++m)
    {
        EXPECT_EQ (metricKey ((Metric) m), keys[m]);
        EXPECT_EQ (metricLabel ((Metric) m), labels[m]);
        EXPECT_EQ (metricUnit ((Metric) m), units[m]);
        EXPECT_TRUE (metricDescription ((Metric) m).isNotEmpty());
        // Each key must lead back to the metric it came from.
        EXPECT_EQ (parseMetricKey (keys[m]), std::optional<Metric> ((Metric) m));
    }
    // 5 is one past the last metric and -1 lies before the first; both must give empty text
    // instead of reading outside a table.
    EXPECT_EQ (metricLabel ((Metric) 5), "");
    EXPECT_EQ (metricKey ((Metric) -1), "");
    // Keys are case sensitive: "truePeak" is known, "TruePeak" is not.
    EXPECT_FALSE (parseMetricKey ("TruePeak").has_value());
    EXPECT_FALSE (parseMetricKey ("").has_value());

    EXPECT_EQ (statusName (Status::WithinRange), "Within range");
    EXPECT_EQ (statusName (Status::OutsideRange), "Outside range");
    EXPECT_EQ (statusName (Status::NotEvaluated), "Not evaluated");
    EXPECT_EQ (statusName ((Status) 3), "");
}
