#include "processor/PluginWrapperType.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

TEST (PluginWrapperType, OnlyVstAndVst3WrappersCount)
{
    using Processor = juce::AudioProcessor;

    struct Case
    {
        Processor::WrapperType type;
        bool vst;
    };

    const Case cases[] = {
        { Processor::wrapperType_Undefined, false }, { Processor::wrapperType_VST, true },
        { Processor::wrapperType_VST3, true },       { Processor::wrapperType_AudioUnit, false },
        { Processor::wrapperType_AAX, false },       { Processor::wrapperType_Standalone, false },
        { Processor::wrapperType_LV2, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isModeOneOrTwo (c.type), c.vst) << c.type;
}
