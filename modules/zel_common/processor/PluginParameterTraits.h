#pragma once

// The parameter-traits document: one JSON file that describes every parameter of a store
// (whether the host sees it, whether it affects latency, its cached value and, for those the
// host sees, identifier, texts, default, current value, range and host flags), so that external
// tooling can compare builds. PluginAudioParameterState::dumpParameterTraits writes it.
//
// Messages go through juce::Logger, which prints them to the standard error stream when no
// logger is installed.

#include <juce_core/juce_core.h>

class PluginAudioProcessor;

// The document of the processor's host parameters and its current store, written to path
// (empty: "ZELVantorin-param-traits.json" in the working directory; relative paths are taken
// against the working directory, a leading "~" is the home folder). True when the file was
// written.
bool writeParameterTraits (PluginAudioProcessor& processor, const juce::String& path);
