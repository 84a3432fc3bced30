// The framework's wrappers (VST3 module, stand-alone holder) ask this entry for the processor.
#include "LoudnessEditorWiring.h"

#include "processor/LoudnessAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    installLoudnessEditors();
    return LoudnessAudioProcessor::createLoudnessProcessor();
}
