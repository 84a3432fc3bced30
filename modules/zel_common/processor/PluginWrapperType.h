#pragma once

// Which plug-in wrapper the processor runs in, as the framework numbers its wrapper types
// (juce::AudioProcessor::WrapperType).

// True inside a VST (1) or a VST3 (2) wrapper; the editor shows the VST logo then.
bool isModeOneOrTwo (int wrapperType) noexcept;
