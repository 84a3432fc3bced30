#pragma once

// The names a level of the ARA stack goes by in the editor's chips and texts and in the
// processor's prompts. Any value but a clip's or a source's level is a track's.

#include <juce_core/juce_core.h>

// "Source", "Clip" or "Track".
juce::String araTargetLevelLabel (int level);
// The label lower-cased: "source", "clip" or "track".
juce::String araTargetLevelName (int level);
