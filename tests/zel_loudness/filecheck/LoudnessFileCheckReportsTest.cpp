// The HTML, CSV and JSON reports, byte for byte where their form is fixed.
#include "filecheck/LoudnessFileCheck.h"
#include "util/PluginUserPath.h"

#include <gtest/gtest.h>

using namespace LoudnessFileCheck;

namespace
{
constexpr auto inf = std::numeric_limits<double>::infinity();
constexpr auto NaN = std::numeric_limits<double>::quiet_NaN();

// Builds a stereo scan result with fixed metadata, so the reports can be compared as text. Any
// state other than Complete gets the same read error message, while the frame count and layout
// stay filled in.
Result result (const juce::String& path, std::array<double, metricCount> values, ScanState state = ScanState::Complete)
{
    Result r;
    r.file = juce::File (path);
    r.state = state;
    r.message = state == ScanState::Complete ? juce::String() : juce::String ("Could not read the audio file.");
    // A fixed time in milliseconds since 1970 keeps the reports the same from run to run.
    r.measuredAt = 1741940813589; // 2025-03-14T08:26:53.589Z
    // 96000 frames at 48000 Hz make the 2 seconds that the HTML and CSV texts expect.
    r.frames = 96000;
    r.sampleRate = 48000.0;
    r.channels = 2;
    r.layout = "Stereo";
    r.values = values;
    return r;
}

// The name and note contain quotes, angle brackets and an ampersand, so each report has to escape
// them in its own way. The single true peak limit leaves the other four metrics unjudged.
Profile peakProfile()
{
    Profile p;
    p.id = "peak";
    p.name = "Peak \"strict\" <test>";
    p.note = "Quote \" & more";
    p.limits = { { Metric::TruePeak, -inf, -1.0 } };
    return p;
}

int count (const juce::String& text, const juce::String& part)
{
    int n = 0;
    // A negative index ends the loop, so text without the part counts as 0. The search resumes one
    // character further on, not after the whole match.
    for (int i = text.indexOf (part); i >= 0; i = text.indexOf (i + 1, part))
        ++n;
    return n;
}
} // namespace

TEST (FileCheckReports, EscapingAndCsvCells)
{
    EXPECT_EQ (escapeHtml ("=A&B <chapter>.wav"), "=A&amp;B &lt;chapter&gt;.wav");
    // An entity already in the text is escaped again, so that it displays as typed. With
    // successive replacements the ampersand has to go first, or the entities made for quotes and
    // brackets would be damaged.
    EXPECT_EQ (escapeHtml ("\"it's\" &lt;"), "&quot;it&#39;s&quot; &amp;lt;");

    // Every cell is quoted and inner quotes are doubled. A leading equals, plus, minus, at sign,
    // tab, carriage return or line feed gets an apostrophe in front, so that a spreadsheet shows
    // text instead of running a formula. An equals sign further in, as in "a=b", is left alone.
    const std::pair<const char*, const char*> cells[] {
        { "", "\"\"" },
        { "plain", "\"plain\"" },
        { "say \"hi\"", "\"say \"\"hi\"\"\"" },
        { "=SUM(A1)", "\"'=SUM(A1)\"" },
        { "+1", "\"'+1\"" },
        { "-inf", "\"'-inf\"" },
        { "@cmd", "\"'@cmd\"" },
        { "\tx", "\"'\tx\"" },
        { "\rx", "\"'\rx\"" },
        { "\nx", "\"'\nx\"" },
        { "a=b", "\"a=b\"" },
    };
    for (const auto& [text, cell] : cells)
        EXPECT_EQ (csvCell (text), cell) << text;
}

TEST (FileCheckReports, HtmlDocument)
{
    const auto profile = peakProfile();
    const auto empty = html ({}, profile);
    // 27 is the length of the searched marker, so the result is the position right after it. A
    // missing marker would give 26 and fail the next check.
    const auto prefixEnd = empty.indexOf ("<h1>ZEL File Check</h1><h2>") + 27;
    // Pins the length of the fixed head of the page, not its content. Any edit to that head
    // changes this number and the offset used below.
    EXPECT_EQ (prefixEnd, 1031);
    EXPECT_TRUE (empty.startsWith ("<!doctype html><html lang=\"en\"><meta charset=\"utf-8\">"));
    EXPECT_EQ (empty.substring (1031), "Peak &quot;strict&quot; &lt;test&gt;</h2><p>Quote &quot; &amp; more</p><p><small>Whole-file RMS "
                                       "averages squared samples across all channels, including LFE and silence. Integrated uses "
                                       "BS.1770 K-weighting, gating (minimum 400 ms), and channel-layout weighting with LFE excluded; "
                                       "LRA follows EBU Tech 3342 and requires at least 3 seconds and measurable short-term loudness. "
                                       "LRA below 60 seconds is provisional and its limit is not evaluated. Peaks are maxima across "
                                       "all channels. Unavailable measurements and unselected limits are not evaluated. Limits use "
                                       "unrounded values. This report evaluates the selected audio limits only; it does not certify "
                                       "platform acceptance, noise floor, dialogue gating, encoding, or other delivery requirements. "
                                       "Results describe the file at measurement time.</small></p></html>");
    EXPECT_FALSE (empty.containsAnyOf ("\r\n"));

    const auto within = result ("/audio/=A&B <chapter>.wav", { -14, -20, NaN, -2, -1.5 });
    const auto page = html ({ within }, profile);
    // The expected time is formatted by the same call because toISO8601 writes local time, so a
    // literal would hold in one time zone only.
    const auto time = juce::Time (within.measuredAt).toISO8601 (true);
    EXPECT_TRUE (page.contains ("<section><h2>=A&amp;B &lt;chapter&gt;.wav</h2><p><strong class=\"within\">Within range</strong></p>"
                                "<p>/audio/=A&amp;B &lt;chapter&gt;.wav</p><p>2.000 seconds &middot; 48000 Hz &middot; 2 channel(s) "
                                "(Stereo)<br><small>Measured " + time + "</small></p><table><tr><th>Metric</th><th>Value</th>"
                                "<th>Selected limit</th><th>Result</th></tr><tr><td>Integrated</td><td>-14.00 LUFS</td><td>No limit "
                                "selected</td><td>Not evaluated</td></tr>"));
    // The unit follows even when there is no value.
    EXPECT_TRUE (page.contains ("<tr><td>LRA</td><td>Unavailable LU</td>"));
    EXPECT_TRUE (page.contains ("<tr><td>True peak</td><td class=\"within\">-1.50 dBTP</td><td>&lt;= -1.00 dBTP</td><td class=\"within\">Within range</td></tr></table></section>"));
    EXPECT_FALSE (page.contains ("class=\"outside\""));

    // A true peak of -0.5 exceeds the maximum of -1, which must switch both the overall verdict
    // and the table cell, leaving no "within" class on the page.
    const auto outside = html ({ result ("/a.wav", { -14, -20, NaN, -2, -0.5 }) }, profile);
    EXPECT_TRUE (outside.contains ("class=\"outside\""));
    EXPECT_FALSE (outside.contains ("class=\"within\""));

    const auto failed = result ("/missing.wav", { NaN, NaN, NaN, NaN, NaN }, ScanState::Failed);
    // A default profile has no limits, so nothing is judged and no class attribute may appear, not
    // even for the failed file.
    const auto unjudged = html ({ failed, within }, Profile {});
    EXPECT_FALSE (unjudged.contains ("class="));
    EXPECT_TRUE (unjudged.contains ("<strong>Could not read the audio file.</strong>"));
    EXPECT_EQ (count (unjudged, "<section>"), 2);
}

TEST (FileCheckReports, CsvDocument)
{
    const auto profile = peakProfile();
    // Limit and Status repeat after each metric, so readers must go by column position and not by
    // name.
    const juce::String header ("File,Profile,Result,Measured at,Duration (s),Sample rate (Hz),Channels,Channel layout,Integrated (LUFS),"
                               "Limit,Status,Whole-file RMS (dBFS),Limit,Status,LRA (LU),Limit,Status,Sample peak (dBFS),Limit,"
                               "Status,True peak (dBTP),Limit,Status,Profile note\r\n");
    EXPECT_EQ (writeCsvReport ({}, profile), header);
    // 8 columns about the file, 3 for each of 5 metrics and 1 for the note make 24.
    EXPECT_EQ (juce::StringArray::fromTokens (header.trimEnd(), ",", {}).size(), 24);

    auto formula = profile;
    // The leading equals sign checks that the profile name goes through the formula protection as
    // well.
    formula.name = "=" + profile.name;
    const auto silent = result ("/x \"q\".wav", { NaN, -inf, NaN, -inf, -inf });
    const auto failed = result ("/missing.wav", { NaN, NaN, NaN, NaN, NaN }, ScanState::Failed);
    const auto csv = writeCsvReport ({ silent, failed }, formula);
    ASSERT_TRUE (csv.startsWith (header));
    ASSERT_TRUE (csv.endsWith ("\r\n"));

    auto lines = juce::StringArray::fromLines (csv.substring (header.length()));
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 2);
    const auto time = juce::Time (silent.measuredAt).toISO8601 (true);
    // Text cells are quoted, but numbers and measured values are written bare. That is why -inf
    // carries no apostrophe here, although csvCell would add one. Silence lies under the peak
    // maximum, so the row is within range.
    EXPECT_EQ (lines[0], "\"/x \"\"q\"\".wav\",\"'=Peak \"\"strict\"\" <test>\",\"Within range\",\"" + time + "\",2.000000,48000,2,"
                         "\"Stereo\",Unavailable,\"No limit selected\",\"Not evaluated\",-inf,\"No limit selected\",\"Not evaluated\","
                         "Unavailable,\"No limit selected\",\"Not evaluated\",-inf,\"No limit selected\",\"Not evaluated\",-inf,"
                         "\"<= -1.00 dBTP\",\"Within range\",\"Quote \"\" & more\"");
    EXPECT_TRUE (lines[1].startsWith ("\"/missing.wav\",\"'=Peak \"\"strict\"\" <test>\",\"Could not read the audio file.\","));
    EXPECT_TRUE (lines[1].contains (",Unavailable,\"<= -1.00 dBTP\",\"Not evaluated\","));
}

TEST (FileCheckReports, JsonDocument)
{
    const auto profile = peakProfile();
    const auto silent = result ("/s.wav", { NaN, -inf, NaN, -inf, -inf });
    const auto failed = result ("/missing.wav", { NaN, NaN, NaN, NaN, NaN }, ScanState::Failed);
    const auto document = json ({ silent, failed }, profile);

    // Joins the property names in stored order, so the comparisons fix the order of the keys too.
    // Anything that is not an object gives an empty string.
    const auto keysOf = [] (const juce::var& v)
    {
        juce::StringArray keys;
        if (auto* object = v.getDynamicObject())
            for (const auto& p : object->getProperties())
                keys.add (p.name.toString());
        return keys.joinIntoString (",");
    };

    EXPECT_EQ (keysOf (document), "profile,profileName,note,files");
    EXPECT_EQ (document["profile"].toString(), "peak");
    ASSERT_EQ (document["files"].size(), 2);

    const auto file = document["files"][0];
    EXPECT_EQ (keysOf (file), "file,complete,result,measuredAt,frames,sampleRate,channels,layout,measurements");
    EXPECT_TRUE ((bool) file["complete"]);
    // Frame counts must stay 64-bit, since long files can exceed the range of a 32-bit integer.
    EXPECT_TRUE (file["frames"].isInt64());
    EXPECT_EQ ((juce::int64) file["frames"], 96000);
    EXPECT_EQ (file["layout"].toString(), "Stereo");
    EXPECT_EQ (file["measuredAt"].toString(), juce::Time (silent.measuredAt).toISO8601 (true));

    const auto measurements = file["measurements"];
    ASSERT_EQ (measurements.size(), metricCount);
    EXPECT_EQ (keysOf (measurements[0]), "metric,value,display,unit,limit,status");
    EXPECT_EQ (measurements[1]["metric"].toString(), "Whole-file RMS");
    // JSON has no infinity or NaN, so both silence and an unavailable value are stored as void.
    // Only the display text tells them apart.
    EXPECT_TRUE (measurements[1]["value"].isVoid());
    EXPECT_EQ (measurements[1]["display"].toString(), "-inf");
    EXPECT_TRUE (measurements[0]["value"].isVoid());
    EXPECT_EQ (measurements[0]["display"].toString(), "Unavailable");
    EXPECT_EQ (measurements[4]["limit"].toString(), "<= -1.00 dBTP");
    EXPECT_EQ (measurements[4]["status"].toString(), "Within range");

    const auto bad = document["files"][1];
    EXPECT_FALSE ((bool) bad["complete"]);
    EXPECT_EQ (bad["result"].toString(), "Could not read the audio file.");
    // A failed file still lists all five metrics, so readers can index the measurements without
    // checking first.
    ASSERT_EQ (bad["measurements"].size(), metricCount);
    for (int m = 0; m < metricCount; ++m)
    {
        EXPECT_TRUE (bad["measurements"][m]["value"].isVoid());
        EXPECT_EQ (bad["measurements"][m]["status"].toString(), "Not evaluated");
    }

    // -14.25 is exact in binary, so it prints without stray digits at 15 decimals.
    const auto finite = juce::JSON::toString (json ({ result ("/f.wav", { -14.25, -20, 3, -2, -1.5 }) }, profile), false, 15);
    EXPECT_TRUE (finite.contains ("\"value\": -14.25,")) << finite;
    EXPECT_TRUE (juce::JSON::toString (document, false, 15).contains ("\"value\": null,"));
}

TEST (FileCheckReports, SameFileSeesThroughLinksAndRelativeParts)
{
    // Only picks an unused name; the folder itself is created on the next line.
    const auto folder = juce::File::createTempFile ("zel-file-check-links");
    ASSERT_TRUE (folder.createDirectory());
    const auto input = folder.getChildFile ("input.wav");
    ASSERT_TRUE (input.replaceWithText ("x"));
    const auto link = folder.getChildFile ("link.wav");
    ASSERT_TRUE (input.createSymbolicLink (link, true));

    EXPECT_TRUE (isSameFile (link, input));
    // The folder "sub" is never created, so the path has to be reduced as text before the
    // comparison.
    EXPECT_TRUE (isSameFile (folder.getChildFile ("sub/../input.wav"), input));
    EXPECT_FALSE (isSameFile (folder.getChildFile ("other.wav"), input));
    // The same file name in another folder that does not exist must not count as a match.
    EXPECT_FALSE (isSameFile (folder.getChildFile ("new/input.wav"), input));
    folder.deleteRecursively();
}
