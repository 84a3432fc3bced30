#include "processor/PluginProductInfo.h"

#include "processor/PluginAudioProcessor.h"

const char* PluginProductInfo::version() noexcept
{
    return ZEL_PRODUCT_VERSION;
}

const juce::String& PluginProductInfo::nameAndVersion()
{
    static const juce::String text = juce::String (PluginAudioProcessor::pluginName) + " v" + version();
    return text;
}
