#pragma once

// Whether two parameter-state trees describe the same settings of a target, leaving out the
// display-only parameters (history lengths and units, colours and view ranges, bucket, shader
// and panel values, raster and delta views, histogram hold, dark mode, statistics). Two invalid
// trees match, an invalid one matches no valid one. Only parameters present in both trees are
// compared, each by variant equality.

#include <juce_data_structures/juce_data_structures.h>

bool parameterStatesMatch (const juce::ValueTree& a, const juce::ValueTree& b);

// The identifiers of the parameters the comparison leaves out.
const juce::Array<juce::Identifier>& displayOnlyParameterIds();
