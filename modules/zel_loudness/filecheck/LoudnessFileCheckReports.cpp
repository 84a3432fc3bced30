// The HTML, CSV and JSON reports of the file check.
#include "filecheck/LoudnessFileCheck.h"

#include <cmath>
#include <cstdlib>

namespace LoudnessFileCheck
{
namespace
{
// Renders the same results and profile as an HTML page, a CSV table or a JSON tree. Each writer
// walks the results in list order and, for each one, the metrics in the order of this array, so
// reordering it moves the HTML rows, the CSV columns and the JSON entries together. Verdicts are
// not stored: summaryText and evaluate work them out against the profile passed in, so one
// measurement can be reported under different profiles. Nothing here writes to disk; the caller
// gets the finished text or var.
constexpr Metric allMetrics[] = { Metric::Integrated, Metric::Rms, Metric::Lra, Metric::SamplePeak, Metric::TruePeak };

// Ends inside an open h2, so html() has to continue with the profile name and close that heading
// itself.
const char* const htmlPrefix =
    "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
    "<title>ZEL File Check</title><style>body{font:16px system-ui,sans-serif;color:#202b35;background:#f5f7f8;"
    "margin:32px auto;padding:0 24px;max-width:1100px}h1{font-size:32px}h2{overflow-wrap:anywhere}section{background:"
    "white;padding:24px;margin:24px 0;border:1px solid #d6dde1;border-radius:8px}table{border-collapse:collapse;"
    "width:100%}td,th{text-align:left;padding:10px;border-bottom:1px solid #d6dde1}p{line-height:1.5;overflow-wrap:"
    "anywhere}small{color:#53616b}@media(max-width:600px){body{margin:16px auto;padding:0 12px}section{padding:12px}"
    "table{font-size:13px;table-layout:fixed}td,th{padding:8px 4px;overflow-wrap:anywhere}}.within{color:#17663a;"
    "background:#e2f3e8}.outside{color:#a8261b;background:#fce9e7}strong.within,strong.outside{padding:2px 8px;"
    "border-radius:4px}@media print{section{break-inside:avoid}body{margin:0}*{-webkit-print-color-adjust:exact;"
    "print-color-adjust:exact}}</style><h1>ZEL File Check</h1><h2>";

const char* const htmlFooter =
    "<p><small>Whole-file RMS averages squared samples across all channels, including LFE and silence. Integrated "
    "uses BS.1770 K-weighting, gating (minimum 400 ms), and channel-layout weighting with LFE excluded; LRA follows "
    "EBU Tech 3342 and requires at least 3 seconds and measurable short-term loudness. LRA below 60 seconds is "
    "provisional and its limit is not evaluated. Peaks are maxima across all channels. Unavailable measurements and "
    "unselected limits are not evaluated. Limits use unrounded values. This report evaluates the selected audio "
    "limits only; it does not certify platform acceptance, noise floor, dialogue gating, encoding, or other delivery "
    "requirements. Results describe the file at measurement time.</small></p></html>";

// The leading space lets the result be appended directly to a tag name; any other status adds
// nothing, and the cell stays uncoloured. The class names must match those in the style block of
// htmlPrefix.
juce::String classAttribute (Status status)
{
    if (status == Status::WithinRange)
        return " class=\"within\"";
    if (status == Status::OutsideRange)
        return " class=\"outside\"";
    return {};
}

juce::String wholeNumber (double value)
{
    return juce::String (static_cast<juce::int64> (std::llround (value)));
}

} // namespace

juce::String escapeHtml (const juce::String& text)
{
    // The ampersand has to be replaced first. Done later, it would hit the entities just inserted
    // and turn &lt; into &amp;lt;, which a browser shows as literal text.
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;").replace ("'", "&#39;");
}

juce::String csvCell (const juce::String& text)
{
    auto cell = text;
    // Spreadsheets may read a cell that starts with one of these characters as a formula; the
    // apostrophe makes it plain text. It goes in before the quoting, so it ends up inside the
    // quotes: =a"b becomes "'=a""b".
    if (cell.isNotEmpty() && juce::String ("=+-@\t\r\n").containsChar (cell[0]))
        cell = "'" + cell;
    return "\"" + cell.replace ("\"", "\"\"") + "\"";
}

juce::String measuredAtText (const Result& result)
{
    return juce::Time (result.measuredAt).toISO8601 (true);
}

juce::String html (const std::vector<Result>& results, const Profile& profile)
{
    juce::String page (htmlPrefix);
    page << escapeHtml (profile.name) << "</h2><p>" << escapeHtml (profile.note) << "</p>";

    for (const auto& result : results)
    {
        // File names, paths, layouts and profile texts can hold any character, so they pass
        // through escapeHtml before they reach the page.
        page << "<section><h2>" << escapeHtml (result.file.getFileName()) << "</h2><p><strong"
             << classAttribute (result.summarize (profile)) << ">" << escapeHtml (summaryText (result, profile))
             << "</strong></p><p>" << escapeHtml (result.file.getFullPathName()) << "</p>";

        page << "<p>" << juce::String (result.durationSeconds(), 3) << " seconds &middot; "
             << wholeNumber (result.sampleRate) << " Hz &middot; " << result.channels << " channel(s)";
        if (result.layout.isNotEmpty())
            page << " (" << escapeHtml (result.layout) << ")";
        page << "<br><small>Measured " << escapeHtml (measuredAtText (result)) << "</small></p>";

        page << "<table><tr><th>Metric</th><th>Value</th><th>Selected limit</th><th>Result</th></tr>";
        for (const auto metric : allMetrics)
        {
            const auto status = result.evaluate (profile, metric);
            // Used on both the value cell and the result cell, so the two always share a colour.
            const auto cls = classAttribute (status);
            page << "<tr><td>" << metricLabel (metric) << "</td><td" << cls << ">" << valueText (result.value (metric))
                 << " " << metricUnit (metric) << "</td><td>" << escapeHtml (limitText (profile, metric)) << "</td><td"
                 << cls << ">" << statusName (status) << "</td></tr>";
        }
        page << "</table></section>";
    }

    return page + htmlFooter;
}

juce::String writeCsvReport (const std::vector<Result>& results, const Profile& profile)
{
    // Eight fixed columns, three for each of the five metrics and the note make 24. The row loop
    // below must write its cells in the same order and number, or the values slide under the wrong
    // headings.
    juce::String csv ("File,Profile,Result,Measured at,Duration (s),Sample rate (Hz),Channels,Channel layout");
    for (const auto metric : allMetrics)
        csv << "," << metricLabel (metric) << " (" << metricUnit (metric) << "),Limit,Status";
    csv << ",Profile note\r\n";

    for (const auto& result : results)
    {
        csv << csvCell (result.file.getFullPathName()) << "," << csvCell (profile.name) << ","
            << csvCell (summaryText (result, profile)) << "," << csvCell (measuredAtText (result)) << ","
            << juce::String (result.durationSeconds(), 6) << "," << wholeNumber (result.sampleRate) << ","
            << result.channels << "," << csvCell (result.layout);

        for (const auto metric : allMetrics)
            csv << "," << valueText (result.value (metric)) << "," << csvCell (limitText (profile, metric)) << ","
                << csvCell (statusName (result.evaluate (profile, metric)));

        csv << "," << csvCell (profile.note) << "\r\n";
    }

    return csv;
}

juce::var json (const std::vector<Result>& results, const Profile& profile)
{
    juce::Array<juce::var> files;
    for (const auto& result : results)
    {
        juce::Array<juce::var> measurements;
        for (const auto metric : allMetrics)
        {
            const auto value = result.value (metric);
            // The var made from this pointer below takes shared ownership through the reference
            // count, so nothing here is deleted by hand.
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("metric", metricLabel (metric));
            // JSON has no NaN or infinity, so such a value becomes null. The RMS of a silent file,
            // minus infinity, is one case; display still carries its text form.
            entry->setProperty ("value", std::isfinite (value) ? juce::var (value) : juce::var());
            entry->setProperty ("display", valueText (value));
            entry->setProperty ("unit", metricUnit (metric));
            entry->setProperty ("limit", limitText (profile, metric));
            entry->setProperty ("status", statusName (result.evaluate (profile, metric)));
            measurements.add (juce::var (entry));
        }

        auto* file = new juce::DynamicObject();
        file->setProperty ("file", result.file.getFullPathName());
        // False for failed and cancelled results alike; the result text below is where the two can
        // be told apart.
        file->setProperty ("complete", result.state == ScanState::Complete);
        file->setProperty ("result", summaryText (result, profile));
        file->setProperty ("measuredAt", measuredAtText (result));
        // Frames and sample rate are given unrounded and no duration is written; a reader can
        // divide them, 144000 frames at 48000 Hz being 3 seconds.
        file->setProperty ("frames", result.frames);
        file->setProperty ("sampleRate", result.sampleRate);
        file->setProperty ("channels", result.channels);
        file->setProperty ("layout", result.layout);
        file->setProperty ("measurements", measurements);
        files.add (juce::var (file));
    }

    auto* root = new juce::DynamicObject();
    // The id goes out next to the display name, which here, unlike in the HTML and CSV reports, is
    // not the only way to identify the profile.
    root->setProperty ("profile", profile.id);
    root->setProperty ("profileName", profile.name);
    root->setProperty ("note", profile.note);
    root->setProperty ("files", files);
    return juce::var (root);
}
} // namespace LoudnessFileCheck
