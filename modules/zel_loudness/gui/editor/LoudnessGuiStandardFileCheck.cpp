// The file-check windows the standard GUI opens: its own file-check window and the review of an
// export's files.

#include "gui/editor/LoudnessGuiStandard.h"

#include "engine/Loudness.h"
#include "filecheck/LoudnessFileCheckDialog.h"
#include "gui/PluginChooserHook.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterIndex.h"

#include <cmath>
#include <limits>
#include <optional>

namespace
{
// The one compensation mode in which the export review gets a loudness target; in every other mode
// the target stays empty.
constexpr int integratedCompensation = 2;
} // namespace

void LoudnessGuiStandard::openFileCheck (const juce::StringArray& paths)
{
    if (lookAndFeelManager == nullptr)
        return;

    // The window is built on the first call and reused after that, so later paths go to the same
    // window.
    if (fileCheckWindow == nullptr)
        fileCheckWindow = std::make_unique<LoudnessFileCheckWindow> (*lookAndFeelManager);
    fileCheckWindow->showAndCheck (paths);
}

void LoudnessGuiStandard::openExportReview (const juce::StringArray& exportedFiles)
{
    if (engine == nullptr || lookAndFeelManager == nullptr)
        return;

    std::optional<double> target;
    // A centre of minus infinity, which targetCentre() returns when no row gives a finite value,
    // also leaves the target empty.
    if (engine->getInt (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE) == integratedCompensation)
        if (const auto centre = targetCentre (*engine); std::isfinite (centre))
            target = centre;

    const auto profile = LoudnessFileCheck::exportProfile (engine->getInt (PLUGIN_PARAM_INT_LIMITER_MODE),
                                                           engine->getFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING), target);

    // Unlike fileCheckWindow this window is a local, destroyed when the function returns, and it
    // gets the profile that the export settings produce.
    LoudnessFileCheckWindow review (*lookAndFeelManager, profile);
    review.setName ("ZEL Export Review");
    review.setVisible (true);
    review.toFront (true);
    review.getDialog().checkFiles (exportedFiles);
    PluginChooserHook::runModal (review);
}

// Averages the middle of the target range over the measured rows. Two rows centred on -14 and -16
// give -15.
float LoudnessGuiStandard::targetCentre (const Loudness& engine)
{
    const auto type = engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    // A linked type has one row for all channels. The lower bound of 1 keeps a row to read when
    // the channel count is 0.
    const int rows = isLinkedMeasurementType (type) ? 1 : juce::jmax (1, engine.getSrcChannelCount());

    // Rows beyond a table, and every row of an empty one, read as the table's default range:
    // -70 to 0 for minimum/maximum (centre -35), loudness -70 with range 0 for loudness/range.
    const auto rangeRows = engine.copyRangeRows();
    const auto& ranges = rangeRows.distribution;
    const auto& centres = rangeRows.centres;
    const bool peak = isPeakMeasurementType (type);

    double sum = 0.0;
    int counted = 0;
    for (int row = 0; row < rows; ++row)
    {
        float low = 0.0f, high = 0.0f;
        switch (engine.getInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE))
        {
            case 0:
                low = ranges.getMin (type, row);
                high = ranges.getMax (type, row);
                break;
            case 1:
                // Here the minimum slot holds the centre and the maximum slot the full width: -14
                // with width 4 gives -16 to -12.
                low = centres.getMin (type, row) - centres.getMax (type, row) / 2.0f;
                high = centres.getMin (type, row) + centres.getMax (type, row) / 2.0f;
                break;
            default:
                // These limits don't depend on the row, so each row adds the same centre and the
                // mean equals it.
                low = engine.getFloat (peak ? PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS : PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS);
                high = engine.getFloat (peak ? PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS : PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS);
                break;
        }

        const auto centre = (low + high) / 2.0f;
        // One infinite limit would spoil the whole sum, so such a row is left out of both the sum
        // and the count.
        if (std::isfinite (centre))
        {
            sum += centre;
            ++counted;
        }
    }

    return counted > 0 ? static_cast<float> (sum / counted) : -std::numeric_limits<float>::infinity();
}
