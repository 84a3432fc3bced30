#pragma once

// The visualisation's optimiser feature, enabled in this product. It keeps no state: the views
// of the optimised result (the target and output lanes, the combined view) are the component's
// own and follow the engine's optimisation state.

#include "util/PluginOptionalFeature.h"

class LoudnessVisualizationComponent;

class LoudnessVisualizationComponentOptimizerFeature
    : public PluginOptionalFeature<LoudnessVisualizationComponent, LoudnessVisualizationComponentOptimizerFeature>
{
};

// The detector equaliser's feature of the visualisation, compiled out of this product.
class LoudnessVisualizationComponentDetectorEQFeature;
