#pragma once

// The product-independent part of the plug-in processor: a stereo in, stereo out framework
// processor with a parameter store that the host sees through the parameter bridge, the saved
// editor size, and neutral answers to every host question the product does not care about.
// The product's processor derives from it and overrides processing, editor creation, programs,
// state and the choice of store.
//
// From construction on, the store, the bridge and the host parameters agree: the store is reset
// to its defaults, every declared parameter gets a host parameter with that default, and every
// later store change is pushed to the host on the thread that made it.

#include "params/PluginParams.h"
#include "params/PluginParamsListener.h"
#include "processor/PluginAudioParameterState.h"
#include "processor/PluginBusesProperties.h"
#include "processor/PluginEditorState.h"
#include "util/PluginProductName.h"

#include <juce_audio_processors/juce_audio_processors.h>

class PluginAudioProcessor : public juce::AudioProcessor,
                             public PluginEditorState,
                             public PluginAudioParameterState,
                             public PluginParamsListener
{
public:
    static constexpr const char* pluginName = pluginProductName;
    static constexpr const char* pluginShortName = "ZELVantorin";

    // Stereo "Input" and "Output" buses.
    PluginAudioProcessor();
    // The buses the product's processor declares (see makeBusesProperties).
    explicit PluginAudioProcessor (const PluginBusesProperties& buses);
    ~PluginAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The editor size and every host parameter value, as one "ZELVantorin" XML element.
    void getStateInformation (juce::MemoryBlock& destination) override;
    // Unreadable data or a tree of another type leaves parameters and editor size unchanged.
    void setStateInformation (const void* data, int sizeInBytes) override;

    // setStateInformation with its outcome: false when the data was refused and nothing
    // changed. The host's form cannot answer; a state file loaded on the user's behalf must.
    virtual bool restoreState (const void* data, int sizeInBytes);

    //==============================================================================
    // The store the host parameters feed.
    virtual PluginParams& getParams();
    virtual const PluginParams& getParams() const;

    // Store -> host: the new value is pushed to the host parameter with the internal flag.
    void floatParameterChanged (int index, bool internal, float oldValue, float newValue) override;
    void intParameterChanged (int index, int oldValue, int newValue, bool internal) override;
    void boolParameterChanged (int index, bool oldValue, bool newValue, bool internal) override;

    // Host -> store, on the thread of the host change.
    void applyHostParameter (int hostIndex, float value) override;

    // Channels of the first input bus; 0 without one.
    int mainInputChannels() const;

protected:
    // Sized by the product's processor to run double-precision blocks through a float engine.
    juce::AudioBuffer<float> scratchBuffer;
    PluginParams params;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginAudioProcessor)
};
