/*
 * Shows measured files in a table, judges them against a chosen profile or typed limits, and saves
 * the list as HTML or CSV. Measurements and verdicts are kept apart: results holds only what was
 * measured, while cells, tooltips and reports are evaluated from profile when asked, so a new
 * target needs no new measuring. Files from the chooser, a drop or a recheck all pass through
 * checkFiles(), which measures in a progress window's thread and merges the list afterwards.
 * Changes of target, limits or list end in refreshProfile(), which brings profile, limitsValid,
 * status text, buttons, table and layout into step.
 */
#include "filecheck/LoudnessFileCheckDialog.h"

#include "filecheck/LoudnessFileCheckCli.h"
#include "gui/PluginChooserHook.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "util/PluginSafeFile.h"
#include "util/PluginUserPath.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
using namespace LoudnessFileCheck;

// The metric columns from left to right. Header and cells both go through this table, so its order
// can change without touching the stored values.
constexpr Metric columnMetrics[metricCount] = { Metric::Integrated, Metric::Rms, Metric::Lra, Metric::SamplePeak,
                                                Metric::TruePeak };

// Column ids, not positions: JUCE requires them to be above zero and unique. The five metrics take
// 4 to 8, so a new fixed column has to move firstMetricColumn.
constexpr int fileColumn = 1;
constexpr int resultColumn = 2;
constexpr int secondsColumn = 3;
constexpr int firstMetricColumn = 4;

// Translucent, because the cell labels lie on top of the row background and its shading and
// selection should show through.
const juce::Colour withinColour = juce::Colour (0xff2f9e5fu).withAlpha (0.35f);
const juce::Colour outsideColour = juce::Colour (0xffd9483bu).withAlpha (0.35f);

struct LimitField
{
    const char* label;
    const char* initialText;
};

// The order is a contract with refreshProfile(), which reads the editors by index and keeps its
// tooltip names and units in the same order. An empty text means no limit.
constexpr LimitField limitFields[LoudnessFileCheckDialog::limitCount] = {
    { "Minimum", "-24" }, { "Maximum", "-22" }, { "True peak max", "-1" }, { "Sample peak max", "" }, { "LRA max", "" },
};

struct ActionTexts
{
    const char* text;
    const char* tooltip;
};

// The entries must stand in the order of the action constants: the constructor labels the buttons
// by index but attaches their clicks by constant.
constexpr ActionTexts actionTexts[LoudnessFileCheckDialog::actionCount] = {
    { "Add files ...", "Add WAV or FLAC files and measure them" },
    { "Recheck all", "Measure every listed file again" },
    { "Remove", "Remove the selected file from the list" },
    { "Clear", "Remove all files from the list" },
    { "Save HTML ...", "Save a readable report for all listed files" },
    { "Save CSV ...", "Save a spreadsheet summary of all listed files" },
};

juce::String metricColumnName (Metric metric)
{
    return metricLabel (metric) + " (" + metricUnit (metric) + ")";
}

bool isMetricColumn (int column)
{
    return column >= firstMetricColumn && column < firstMetricColumn + metricCount;
}

// Indexes without a check, so isMetricColumn() has to hold first. Column 6 gives index 2, which is
// Lra.
Metric metricOfColumn (int column)
{
    return columnMetrics[column - firstMetricColumn];
}

juce::Colour statusColour (Status status)
{
    switch (status)
    {
        case Status::WithinRange: return withinColour;
        case Status::OutsideRange: return outsideColour;
        case Status::NotEvaluated: break;
    }
    // Reached for NotEvaluated, which leaves the cell uncoloured.
    return juce::Colours::transparentBlack;
}

// Gives the verdict to accessibility clients as text, since the cell otherwise shows it only as a
// colour. Cells without a verdict, such as the file name, get no description.
juce::String statusDescription (Status status)
{
    return status == Status::NotEvaluated ? juce::String() : statusName (status);
}
} // namespace

//==================================================================================================
void LoudnessFileCheckDialog::applyTheme (PluginLookAndFeelManager& manager, juce::Component& component)
{
    auto& lookAndFeel = manager.getLookAndFeel (1);
    manager.applyLookAndFeel (&component, &lookAndFeel, 1, lookAndFeel.getChangeCounter());
}

// Initial values are set without notification or before the callback is attached, so no widget
// calls refreshProfile() while others are still unfilled. The one call at the end then sets the
// whole state.
LoudnessFileCheckDialog::LoudnessFileCheckDialog (PluginLookAndFeelManager& managerToUse,
                                                  const std::optional<Profile>& leadingProfile)
    : manager (managerToUse)
{
    titleLabel.setText ("File Check", juce::dontSendNotification);
    titleLabel.setFont (manager.getFontB (26.0f));
    subtitleLabel.setText ("Check finished audio against selected limits. Drop WAV or FLAC files here.",
                           juce::dontSendNotification);

    targetLabel.setText ("Target", juce::dontSendNotification);
    targetCombo.setTitle ("Target");
    targetCombo.setTooltip ("Reference target or custom limits used to evaluate each file");
    profiles = loadProfiles();
    // Put in front so that it gets item id 1, which is the entry selected at the start.
    if (leadingProfile.has_value())
        profiles.insert (profiles.begin(), *leadingProfile);
    // Ids are index plus one, because a ComboBox uses 0 for no selection. With 6 profiles they get
    // ids 1 to 6, and the custom entry gets id 7 at index 6, which isCustomSelected() compares
    // with profiles.size().
    for (std::size_t i = 0; i < profiles.size(); ++i)
        targetCombo.addItem (profiles[i].name, static_cast<int> (i) + 1);
    targetCombo.addItem ("Custom limits", static_cast<int> (profiles.size()) + 1);
    targetCombo.setSelectedId (1, juce::dontSendNotification);
    targetCombo.onChange = [this] { refreshProfile(); };

    loudnessLabel.setText ("Loudness", juce::dontSendNotification);
    loudnessCombo.setTitle ("Loudness measurement");
    loudnessCombo.setTooltip ("Measurement the minimum and maximum apply to");
    loudnessCombo.addItem (metricColumnName (Metric::Integrated), 1);
    // refreshProfile() tests for this id, 2, to choose Rms; anything else means Integrated.
    loudnessCombo.addItem (metricColumnName (Metric::Rms), 2);
    loudnessCombo.setSelectedId (1, juce::dontSendNotification);
    loudnessCombo.onChange = [this] { refreshProfile(); };

    for (int i = 0; i < limitCount; ++i)
    {
        auto& label = limitLabels[static_cast<size_t> (i)];
        auto& editor = limitEditors[static_cast<size_t> (i)];
        label.setText (limitFields[i].label, juce::dontSendNotification);
        editor.setTitle (limitFields[i].label);
        editor.setFont (manager.getFontB (13.0f));
        editor.setText (limitFields[i].initialText, false);
        editor.onTextChange = [this] { refreshProfile(); };
    }

    for (int i = 0; i < actionCount; ++i)
    {
        auto& button = buttons[static_cast<size_t> (i)];
        button.setButtonText (actionTexts[i].text);
        button.setTooltip (actionTexts[i].tooltip);
        button.getProperties().set ("themed", true);
    }
    getButton (addFilesAction).onClick = [this] { addFiles(); };
    getButton (recheckAllAction).onClick = [this]
    {
        // The paths are copied out first, as checkFiles() changes results. They are full names of
        // listed files, so the new measurements replace their rows instead of adding any.
        juce::StringArray paths;
        for (const auto& result : results)
            paths.add (result.file.getFullPathName());
        checkFiles (paths);
    };
    getButton (removeAction).onClick = [this] { removeSelected(); };
    getButton (clearAction).onClick = [this] { clearResults(); };
    getButton (saveHtmlAction).onClick = [this] { saveReport (true); };
    getButton (saveCsvAction).onClick = [this] { saveReport (false); };

    table.setTitle ("File check results");
    table.setModel (this);
    table.setRowHeight (32);
    auto& header = table.getHeader();
    constexpr int columnFlags = juce::TableHeaderComponent::defaultFlags;
    header.addColumn ("File", fileColumn, 235, 140, 1600, columnFlags);
    header.addColumn ("Result", resultColumn, 150, 100, 400, columnFlags);
    header.addColumn ("Seconds", secondsColumn, 80, 65, 150, columnFlags);
    const auto headerFont = manager.getFontB (13.0f);
    for (int i = 0; i < metricCount; ++i)
    {
        const auto name = metricColumnName (columnMetrics[i]);
        // Wide enough for the header text, rounded up, plus 12 pixels, and at least 80. A text
        // 101.3 wide gives 102 + 12 = 114; one of 50 gives 62 and so 80. The same number serves as
        // the minimum width, so dragging a column cannot cut its title.
        const int width = juce::jmax (80, 12 + juce::roundToInt (std::ceil (headerFont.getStringWidthFloat (name))));
        header.addColumn (name, firstMetricColumn + i, width, width, 240, columnFlags);
    }
    header.setStretchToFitActive (true);

    noteEditor.setMultiLine (true, true);
    noteEditor.setReadOnly (true);
    noteEditor.setCaretVisible (false);
    noteEditor.setTitle ("Profile context");
    noteEditor.setFont (manager.getFontA (14.0f));

    for (auto* component : std::initializer_list<juce::Component*> { &titleLabel, &subtitleLabel, &targetLabel,
                                                                      &targetCombo, &noteEditor, &loudnessLabel,
                                                                      &loudnessCombo, &table, &statusLabel })
        addAndMakeVisible (component);
    for (int i = 0; i < limitCount; ++i)
    {
        addAndMakeVisible (limitLabels[static_cast<size_t> (i)]);
        addAndMakeVisible (limitEditors[static_cast<size_t> (i)]);
    }
    for (auto& button : buttons)
        addAndMakeVisible (button);

    applyTheme (manager, *this);
    setSize (dialogWidth, dialogHeight);
    // Has to come last: it reads the combos and editors and touches buttons, table and layout.
    refreshProfile();
}

LoudnessFileCheckDialog::~LoudnessFileCheckDialog()
{
    // The table is still alive while other members are being destroyed after this body, so it must
    // no longer ask the dialog for rows.
    table.setModel (nullptr);
    setLookAndFeel (nullptr);
}

//==================================================================================================
bool LoudnessFileCheckDialog::isCustomSelected() const
{
    // The custom entry follows the last profile. With nothing selected the index is -1, which does
    // not count as custom.
    return targetCombo.getSelectedItemIndex() == static_cast<int> (profiles.size());
}

// Rebuilds all state that depends on the target, the limit fields or the list. It measures
// nothing, so it can run on every keystroke in a limit field.
void LoudnessFileCheckDialog::refreshProfile()
{
    const bool custom = isCustomSelected();
    loudnessLabel.setVisible (custom);
    loudnessCombo.setVisible (custom);
    for (int i = 0; i < limitCount; ++i)
    {
        limitLabels[static_cast<size_t> (i)].setVisible (custom);
        limitEditors[static_cast<size_t> (i)].setVisible (custom);
    }

    const auto loudnessMetric = loudnessCombo.getSelectedId() == 2 ? Metric::Rms : Metric::Integrated;
    // The first two entries follow the loudness combo, so the tooltips of the minimum and maximum
    // name the metric and unit they apply to at the moment.
    const std::pair<juce::String, const char*> bounds[limitCount] = {
        { metricLabel (loudnessMetric), "minimum" }, { metricLabel (loudnessMetric), "maximum" },
        { "True peak", "maximum" },                  { "Sample peak", "maximum" },
        { "LRA", "maximum" },
    };
    const Metric units[limitCount] = { loudnessMetric, loudnessMetric, Metric::TruePeak, Metric::SamplePeak, Metric::Lra };
    for (int i = 0; i < limitCount; ++i)
        limitEditors[static_cast<size_t> (i)].setTooltip (bounds[i].first + " " + bounds[i].second + " in "
                                                          + metricUnit (units[i]) + ". Leave blank for no limit.");

    // A listed profile needs no parsing and counts as valid; only the typed texts can turn this
    // off.
    limitsValid = true;
    if (custom)
    {
        CustomLimits limits;
        limits.loudnessMetric = loudnessMetric;
        limits.minimum = limitEditors[0].getText();
        limits.maximum = limitEditors[1].getText();
        limits.truePeakMaximum = limitEditors[2].getText();
        limits.samplePeakMaximum = limitEditors[3].getText();
        limits.lraMaximum = limitEditors[4].getText();
        // The profile is replaced even when the texts are rejected, so readers of it have to look
        // at limitsValid before they use it for a verdict.
        limitsValid = customProfile (limits, profile);
    }
    else
    {
        const auto index = targetCombo.getSelectedItemIndex();
        // Without a valid selection the previous profile stays in place.
        if (index >= 0 && index < static_cast<int> (profiles.size()))
            profile = profiles[static_cast<size_t> (index)];
    }

    noteEditor.setText (profile.note, false);

    // Invalid limits come first, ahead of the hint for an empty list, because they block verdicts
    // and saving whatever is listed.
    if (! limitsValid)
        statusLabel.setText ("Enter finite numbers, minimum <= maximum, and a nonnegative LRA limit.",
                             juce::dontSendNotification);
    else if (results.empty())
        statusLabel.setText ("Add or drop WAV or FLAC files to check them.", juce::dontSendNotification);
    else
        statusLabel.setText (juce::String (results.size())
                                 + " file(s). Hover over a result or value for its limit and status.",
                             juce::dontSendNotification);

    const bool listed = ! results.empty();
    // Saving needs valid limits, since a report contains verdicts. Rechecking and removing need
    // only rows, because measuring does not use the profile.
    getButton (saveHtmlAction).setEnabled (limitsValid && listed);
    getButton (saveCsvAction).setEnabled (limitsValid && listed);
    getButton (recheckAllAction).setEnabled (listed);
    getButton (removeAction).setEnabled (listed);
    getButton (clearAction).setEnabled (listed);
    getButton (addFilesAction).setEnabled (true);

    // Needed even when the number of rows is the same: the table then asks
    // refreshComponentForCell() again, which renews texts and colours for the new profile.
    table.updateContent();
    repaint();
    // The custom row takes 54 pixels only while it is shown, so a change of target moves
    // everything below it.
    resized();
}

//==================================================================================================
void LoudnessFileCheckDialog::checkFiles (const juce::StringArray& paths)
{
    if (paths.isEmpty() || busy)
        return;

    // Keeps a second call, such as a drop during the measuring, from starting another run. The
    // setter restores the flag on every way out.
    const juce::ScopedValueSetter<bool> checking (busy, true);

    PluginProgressWindow progress ("Checking finished audio ...", progressReceiver);
    if (auto* window = progress.getWindowComponent())
        applyTheme (manager, *window);

    // The job runs on the progress window's thread: it touches nothing but its own list.
    std::vector<Result> measured;
    // Measures one file after the other into measured. The captures are references to this call's
    // locals, and results is left alone until the merge below, because the table reads it.
    progress.setTask ([&paths, &progress, &measured]
    {
        const int count = paths.size();
        for (int i = 0; i < count; ++i)
        {
            const auto file = LoudnessFileCheckCli::resolvePath (paths[i]);
            progress.setStatusMessage (file.getFileName() + " (" + juce::String (i + 1) + "/" + juce::String (count) + ")");

            measured.push_back (measure (file, [&progress, i, count] (double fraction)
            {
                // Turns the progress within one file into that of the batch: halfway through the
                // second of four files is (1 + 0.5) / 4 = 0.375.
                progress.setProgress ((i + fraction) / count);
                return ! progress.threadShouldExit();
            }));

            // A cancelled file ends the batch and stays as the last entry for the merge to judge.
            // A failed one does not stop the files after it.
            if (measured.back().state == ScanState::Cancelled)
                break;
        }
        return true;
    });

    for (auto& result : measured)
    {
        // Rows are matched by file, so a path that occurs twice in one batch ends up as one row
        // holding the later measurement.
        const auto listed = std::find_if (results.begin(), results.end(),
                                          [&result] (const Result& row) { return row.file == result.file; });
        if (listed == results.end())
            results.push_back (std::move (result));
        else if (result.state != ScanState::Cancelled)
            *listed = std::move (result);
    }

    // Comes before the selection, because the table has to know the new row count before a new
    // last row can be selected.
    refreshProfile();
    if (! results.empty())
        table.selectRow (static_cast<int> (results.size()) - 1, false, true);
}

void LoudnessFileCheckDialog::addFiles()
{
    PluginChooserHook::Request request;
    request.title = "Check finished audio files";
    request.patterns = "*.wav;*.flac";
    request.multiple = true;

    juce::StringArray paths;
    for (const auto& file : PluginChooserHook::chooseFiles (request))
        paths.add (file.getFullPathName());
    // Closing the chooser without a choice leaves paths empty, and checkFiles() then returns at
    // once.
    checkFiles (paths);
}

void LoudnessFileCheckDialog::removeSelected()
{
    const auto row = table.getSelectedRow();
    if (row >= 0 && row < static_cast<int> (results.size()))
        results.erase (results.begin() + row);
    // After the erase the next row moves up to the same index. Dropping the selection keeps a
    // second click on Remove from deleting it too.
    table.deselectAllRows();
    refreshProfile();
}

void LoudnessFileCheckDialog::clearResults()
{
    results.clear();
    table.deselectAllRows();
    refreshProfile();
}

// Saves the list as it is judged at this moment, with the profile the table is showing.
void LoudnessFileCheckDialog::saveReport (bool asHtml)
{
    // The same condition that enables the two save buttons, repeated so that the method also holds
    // when called in another way.
    if (! limitsValid || results.empty())
        return;

    // Drives the suggested file name as well as the chooser pattern, such as "*.csv".
    const juce::String extension = asHtml ? "html" : "csv";
    PluginChooserHook::Request request;
    request.kind = PluginChooserHook::Request::Kind::saveFile;
    request.title = "Save file-check report";
    request.initial = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                          .getChildFile ("ZEL File Check." + extension);
    request.patterns = "*." + extension;
    request.warnAboutOverwriting = true;

    const auto chosen = PluginChooserHook::chooseFiles (request);
    if (chosen.isEmpty())
        return;

    // Compared with links and relative parts resolved: a link or a "../" name of a listed WAV
    // would otherwise let the report replace the audio.
    const auto target = chosen.getFirst();
    for (const auto& result : results)
    {
        if (isSameFile (target, result.file))
        {
            statusLabel.setText ("A report cannot overwrite an input audio file.", juce::dontSendNotification);
            return;
        }
    }

    // Built only after the target has passed the comparison with every listed file.
    const auto document = asHtml ? html (results, profile) : writeCsvReport (results, profile);
    const auto written = PluginSafeFile::writeText (target, document, "\r\n");
    // This text stays until the next refreshProfile() replaces it with the file count or a hint.
    statusLabel.setText ((written.wasOk() ? "Saved " : "Could not save ") + target.getFullPathName(),
                         juce::dontSendNotification);
}

//==================================================================================================
bool LoudnessFileCheckDialog::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! files.isEmpty() && ! busy;
}

void LoudnessFileCheckDialog::filesDropped (const juce::StringArray& files, int, int)
{
    // Nothing is filtered by extension here; what measure() makes of a file is shown in its row.
    checkFiles (files);
}

//==================================================================================================
const Result* LoudnessFileCheckDialog::resultAt (int row) const
{
    // Null for a row outside the list, which callers test for. The pointer leads into results and
    // is good only until the list changes.
    return row >= 0 && row < static_cast<int> (results.size()) ? &results[static_cast<size_t> (row)] : nullptr;
}

int LoudnessFileCheckDialog::getNumRows()
{
    return static_cast<int> (results.size());
}

// The text for the cell label, also used as the first line of the Result tooltip. With invalid
// limits the Result column says so, while the measured values remain readable.
juce::String LoudnessFileCheckDialog::cellText (int row, int column) const
{
    const auto* result = resultAt (row);
    if (result == nullptr)
        return {};

    switch (column)
    {
        case fileColumn: return result->file.getFileName();
        case resultColumn: return limitsValid ? summaryText (*result, profile) : juce::String ("Invalid limits");
        case secondsColumn:
            // The rate is 0 until a measurement sets it, so it tells a missing duration from a
            // real one. 132300 frames at 44100 Hz give "3.000".
            return result->sampleRate > 0.0 ? juce::String (result->durationSeconds(), 3) : juce::String ("Unavailable");
        default: break;
    }

    return isMetricColumn (column) ? valueText (result->value (metricOfColumn (column))) : juce::String();
}

// Only the Result and metric columns carry a verdict. Invalid limits give none at all, because
// profile then does not stand for a usable set of limits.
Status LoudnessFileCheckDialog::cellStatus (int row, int column) const
{
    const auto* result = resultAt (row);
    if (result == nullptr || ! limitsValid)
        return Status::NotEvaluated;
    if (column == resultColumn)
        return result->summarize (profile);
    if (isMetricColumn (column))
        return result->evaluate (profile, metricOfColumn (column));
    return Status::NotEvaluated;
}

void LoudnessFileCheckDialog::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    const auto text = table.findColour (juce::ListBox::textColourId);
    const auto background = table.findColour (juce::ListBox::backgroundColourId);
    // A selected row swaps the table's text and background colours, and refreshComponentForCell()
    // swaps its text colour to match. Odd rows are mixed 3 percent toward the other colour, so the
    // striping also works when selected.
    const auto fill = selected ? text : background;
    const auto other = selected ? background : text;
    g.fillAll (row % 2 == 1 ? fill.interpolatedWith (other, 0.03f) : fill);
}

// Empty because the labels from refreshComponentForCell() draw the cells; the model interface
// still demands the override.
void LoudnessFileCheckDialog::paintCell (juce::Graphics&, int, int, int, int, bool)
{
}

// The table passes in the component it has for this cell and takes ownership of the one returned.
// A label is therefore reused and filled afresh, and anything else has to be deleted here before
// it is replaced.
juce::Component* LoudnessFileCheckDialog::refreshComponentForCell (int row, int column, bool selected,
                                                                   juce::Component* existing)
{
    auto* label = dynamic_cast<juce::Label*> (existing);
    if (label == nullptr)
    {
        delete existing;
        label = new juce::Label();
    }

    const auto status = cellStatus (row, column);
    label->setText (cellText (row, column), juce::dontSendNotification);
    label->setTitle (table.getHeader().getColumnName (column));
    label->setFont (manager.getFontB (14.0f));
    label->setBorderSize (juce::BorderSize<int> (0, 8, 0, 8));
    // Mouse events pass through to the row beneath, which keeps row selection and the cell
    // tooltips working.
    label->setInterceptsMouseClicks (false, false);
    label->setColour (juce::Label::textColourId,
                      table.findColour (selected ? juce::ListBox::backgroundColourId : juce::ListBox::textColourId));
    label->setColour (juce::Label::backgroundColourId, statusColour (status));
    label->setDescription (statusDescription (status));
    return label;
}

// Builds one tooltip line: label, value, unit, verdict and limit. It is used for a metric cell
// and, once per limit, for the Result cell.
juce::String LoudnessFileCheckDialog::metricLine (const Result& result, Metric metric) const
{
    const auto value = result.value (metric);
    auto line = metricLabel (metric) + ": " + valueText (value);
    // An unavailable value gets no unit. Minus infinity is a measurement of silence and keeps it.
    if (! std::isnan (value))
        line << " " << metricUnit (metric);

    // Tested before the profile is consulted, since its limits mean nothing while the typed texts
    // are rejected.
    if (! limitsValid)
        return line + ", invalid limits";
    if (! profile.findLimit (metric).has_value())
        return line + ", no limit selected";
    return line + ", " + statusName (result.evaluate (profile, metric)).toLowerCase() + " (limit "
           + limitText (profile, metric) + ")";
}

juce::String LoudnessFileCheckDialog::getCellTooltip (int row, int column)
{
    const auto* result = resultAt (row);
    if (result == nullptr)
        return {};

    switch (column)
    {
        case fileColumn: return result->file.getFullPathName() + "\nMeasured " + measuredAtText (*result);

        case resultColumn:
        {
            auto text = cellText (row, column);
            // The line for each limit is added only for a complete measurement; a failed or
            // cancelled file shows its summary alone.
            if (limitsValid && result->state == ScanState::Complete)
                for (const auto& limit : profile.limits)
                    text << "\n" << metricLine (*result, limit.metric);
            return text;
        }

        case secondsColumn:
            // Without a sample rate there is no format to describe, so the tooltip repeats the
            // cell text.
            if (result->sampleRate > 0.0)
                return juce::String (juce::roundToInt (result->sampleRate)) + " Hz, " + juce::String (result->channels)
                       + " channel(s), " + result->layout;
            return cellText (row, column);

        default: break;
    }

    if (! isMetricColumn (column))
        return {};
    const auto metric = metricOfColumn (column);
    return metricLine (*result, metric) + "\n" + metricDescription (metric);
}

//==================================================================================================
void LoudnessFileCheckDialog::lookAndFeelChanged()
{
    const auto text = getLookAndFeel().findColour (juce::TextEditor::textColourId);
    // A TextEditor keeps the colour its existing text was inserted with, so a new theme has to
    // recolour that text explicitly.
    noteEditor.applyColourToAllText (text);
    for (auto& editor : limitEditors)
    {
        editor.applyColourToAllText (text);
        editor.setTextToShowWhenEmpty ("No limit", text.withAlpha (0.5f));
    }
    // The cell labels hold copies of the table colours, taken in refreshComponentForCell(), and
    // need this to pick up the new ones.
    table.updateContent();
    repaint();
}

void LoudnessFileCheckDialog::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void LoudnessFileCheckDialog::resized()
{
    // removeFromTop and its kin take no more than is left, so a small dialog squeezes the lower
    // rows first.
    auto area = getLocalBounds().reduced (20);

    titleLabel.setBounds (area.removeFromTop (36));
    subtitleLabel.setBounds (area.removeFromTop (28));
    area.removeFromTop (10);

    auto targetRow = area.removeFromTop (30);
    targetLabel.setBounds (targetRow.removeFromLeft (60));
    targetCombo.setBounds (targetRow.removeFromLeft (390));

    area.removeFromTop (8);
    noteEditor.setBounds (area.removeFromTop (70));
    area.removeFromTop (10);

    // For a listed profile the empty rectangle hides the custom fields and takes nothing from the
    // area, so the table gains those 54 pixels.
    layOutCustomRow (isCustomSelected() ? area.removeFromTop (54) : juce::Rectangle<int>());

    area.removeFromTop (16);
    auto buttonRow = area.removeFromTop (32);
    // Four buttons of 112 with gaps of 8 use 480 pixels from the left; the save buttons are placed
    // from the right, with CSV outermost.
    for (const auto action : { addFilesAction, recheckAllAction, removeAction, clearAction })
    {
        getButton (action).setBounds (buttonRow.removeFromLeft (112));
        buttonRow.removeFromLeft (8);
    }
    getButton (saveCsvAction).setBounds (buttonRow.removeFromRight (116));
    buttonRow.removeFromRight (8);
    getButton (saveHtmlAction).setBounds (buttonRow.removeFromRight (116));

    area.removeFromTop (12);
    // Taken from the bottom before the table is placed, so the table gets whatever height remains
    // between buttons and status line.
    statusLabel.setBounds (area.removeFromBottom (28));
    area.removeFromBottom (8);
    table.setBounds (area);
}

void LoudnessFileCheckDialog::layOutCustomRow (juce::Rectangle<int> row)
{
    if (row.isEmpty())
    {
        loudnessLabel.setBounds ({});
        loudnessCombo.setBounds ({});
        for (int i = 0; i < limitCount; ++i)
        {
            limitLabels[static_cast<size_t> (i)].setBounds ({});
            limitEditors[static_cast<size_t> (i)].setBounds ({});
        }
        return;
    }

    const auto place = [] (juce::Rectangle<int> column, juce::Component& top, juce::Component& bottom)
    {
        // In the full row of 54 pixels the label takes 23 and the field below it the other 31.
        top.setBounds (column.removeFromTop (23));
        bottom.setBounds (column);
    };

    place (row.removeFromLeft (175), loudnessLabel, loudnessCombo);
    // Each of the five fields has a gap of 10 before it. A row of 860 leaves 685 after the
    // loudness column, so (685 - 50) / 5 = 127 each. The lower bound of 0 keeps a very narrow
    // dialog from producing negative widths.
    const int columnWidth = juce::jmax (0, row.getWidth() - limitCount * 10) / limitCount;
    for (int i = 0; i < limitCount; ++i)
    {
        row.removeFromLeft (10);
        place (row.removeFromLeft (columnWidth), limitLabels[static_cast<size_t> (i)],
               limitEditors[static_cast<size_t> (i)]);
    }
}
