#pragma once

// The processor as the framework's VST3 wrapper makes it and hears it: what reaches the wrapper's
// listener is what the wrapper sends the host (an edit from its message thread, an output change
// of the host's next block from anywhere else), with the thread it came on.

#include "processor/LoudnessAudioProcessor.h"

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A processor made as the framework's VST3 wrapper makes it (its push thread runs).
inline std::unique_ptr<LoudnessAudioProcessor> makeAsVst3()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<LoudnessAudioProcessor> ("ZELTest");
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

class WrapperEar : public juce::AudioProcessorListener
{
public:
    struct Heard
    {
        int index;
        float value;
        std::thread::id thread;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        heard.push_back ({ index, value, std::this_thread::get_id() });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<Heard> of (int index) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::vector<Heard> found;
        for (const auto& entry : heard)
            if (entry.index == index)
                found.push_back (entry);
        return found;
    }

    std::vector<Heard> all() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return heard;
    }

private:
    mutable std::mutex mutex;
    std::vector<Heard> heard;
};
