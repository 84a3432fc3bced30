// Loads the built VST3 bundle the way a host does and pushes audio through it.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
juce::File bundle()
{
    return juce::File (juce::String (ZEL_VST3_BUNDLE)).getLinkedTarget();
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::PluginDescription& description)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());
    if (found.isEmpty())
        return nullptr;

    description = *found[0];
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}
} // namespace

TEST (Vst3Bundle, DeclaresTheProductIdentity)
{
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();

    juce::PluginDescription description;
    auto plugin = loadPlugin (description);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (description.name, "ZEL Vantorin ARA");
    EXPECT_EQ (description.manufacturerName, "ZEL Software");
    EXPECT_EQ (description.version, "6.1.6");
    EXPECT_EQ (description.category, "Fx|Dynamics|Loudness|Mastering");
    EXPECT_FALSE (description.isInstrument);
}

TEST (Vst3Bundle, OffersThePluginsHostParameters)
{
    juce::PluginDescription description;
    auto plugin = loadPlugin (description);
    ASSERT_NE (plugin, nullptr);

    // The plug-in declares gainChangeWrite, its mode, delayCompensation and showCompanion on top
    // of what the program declares, and not playbackLoop. The VST3 wrapper appends one control of
    // its own after the 154 declarations, "Program", since the presets are programs; the host's
    // bypass is the declared "Bypass", so the wrapper adds none.
    const auto& parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), 155);
    EXPECT_EQ (parameters.getFirst()->getName (100), "Blocksize Units");
    EXPECT_EQ (parameters[153]->getName (100), "Gain Change Write Mode");

    juce::StringArray names;
    for (auto* parameter : parameters)
        names.add (parameter->getName (100));
    EXPECT_TRUE (names.contains ("Delay Compensation"));
    EXPECT_TRUE (names.contains ("Show Companion"));
    EXPECT_FALSE (names.contains ("Playback Loop"));
    EXPECT_TRUE (names.contains ("Program"));
    EXPECT_EQ (std::count (names.begin(), names.end(), juce::String ("Bypass")), 1);
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    EXPECT_EQ (plugin->getBypassParameter()->getName (100), "Bypass");
    EXPECT_LT (plugin->getBypassParameter()->getParameterIndex(), 154);
}

TEST (Vst3Bundle, ProcessesHostAudioAsSilenceWithoutAFile)
{
    juce::PluginDescription description;
    auto plugin = loadPlugin (description);
    ASSERT_NE (plugin, nullptr);

    // The plug-in renders what it plays, never the host's input: with nothing open every block
    // that leaves it is silent, whatever came in.
    constexpr int blockSize = 512;
    plugin->setPlayConfigDetails (2, 2, 48000.0, blockSize);
    plugin->prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, 0.5f * std::sin (0.01f * (float) (block * blockSize + i)) * (channel == 0 ? 1.0f : -1.0f));

        plugin->processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (buffer.getSample (channel, i), 0.0f) << "block " << block << " channel " << channel << " sample " << i;
    }

    plugin->releaseResources();
}

TEST (Vst3Bundle, StateSavedByOneInstanceRestoresIntoAnother)
{
    juce::PluginDescription description;
    auto first = loadPlugin (description);
    auto second = loadPlugin (description);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // Moved away from its default by the host, the way automation would.
    auto findByName = [] (juce::AudioPluginInstance& plugin, const juce::String& name) -> juce::AudioProcessorParameter*
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (100) == name)
                return parameter;
        return nullptr;
    };

    auto* source = findByName (*first, "Show Companion");
    ASSERT_NE (source, nullptr);
    const float moved = source->getValue() < 0.5f ? 1.0f : 0.0f;
    source->setValueNotifyingHost (moved);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 8u);

    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    auto* restored = findByName (*second, "Show Companion");
    ASSERT_NE (restored, nullptr);
    EXPECT_FLOAT_EQ (restored->getValue(), moved);
}
