#pragma once

// A processor base whose host parameters mirror a test engine, as the product's processor
// mirrors its current engine, with the state calls of the product wired to that engine.

#include "../engine/LoudnessTestEngine.h"
#include "engine/LoudnessHistograms.h"
#include "params/PluginParameterCatalogue.h"
#include "processor/LoudnessABSlots.h"
#include "processor/LoudnessStateTree.h"
#include "processor/PluginAudioProcessor.h"

#include <vector>

class LoudnessStateTestProcessor : public PluginAudioProcessor
{
public:
    LoudnessStateTestProcessor()
    {
        // The host parameters were built on the base's own store; the engine takes their ranges,
        // as a store the host parameters are registered from does.
        for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
            if (const auto* parameter = getHostFloatParameter (i))
                engine.setFloatRange (i, parameter->range.start, parameter->range.end, parameter->range.interval);
        for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
            if (const auto* parameter = getHostIntParameter (i))
                engine.setIntRange (i, parameter->getRange().getStart(), parameter->getRange().getEnd());

        engine.addListener (static_cast<PluginParamsListener&> (*this));
        syncHost();
    }

    ~LoudnessStateTestProcessor() override { engine.removeListener (static_cast<PluginParamsListener&> (*this)); }

    PluginParams& getParams() override { return engine; }
    const PluginParams& getParams() const override { return engine; }

    void syncHost()
    {
        for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
            setHostFloat (i, true, engine.getFloat (i));
        for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
            setHostInt (i, engine.getInt (i), true);
        for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
            setHostBool (i, engine.getBool (i), true);
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        LoudnessStateTree::write (*this, *this, engine, slots, block);
        return block;
    }

    bool load (const void* data, int size)
    {
        return LoudnessStateTree::restore (*this, *this, engine, engine, slots, data, size, 0.0, [this] { syncHost(); });
    }

    bool load (const juce::MemoryBlock& block) { return load (block.getData(), static_cast<int> (block.getSize())); }

    // Every parameter value, for comparing whole settings.
    std::vector<float> values() const
    {
        std::vector<float> all;
        for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
            all.push_back (engine.getFloat (i));
        for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
            all.push_back (static_cast<float> (engine.getInt (i)));
        for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
            all.push_back (engine.getBool (i) ? 1.0f : 0.0f);
        return all;
    }

    // A stereo snapshot in slot kind, channel n counting n + 1 in every bin.
    void fillSnapshot (int kind)
    {
        const int bins = LoudnessHistograms::binCountFor (LoudnessHistograms::levelMinimum,
                                                          LoudnessHistograms::levelMaximum,
                                                          LoudnessHistograms::levelBinWidth);
        const std::lock_guard<std::mutex> lock (engine.getSnapshotMutex());
        auto& snapshots = engine.getSnapshots();
        snapshots.resize (2);
        for (int channel = 0; channel < 2; ++channel)
        {
            const std::vector<std::int32_t> counts (static_cast<std::size_t> (bins), channel + 1);
            snapshots.setChannelBuckets (kind, channel, bins, counts.data(), true);
        }
    }

    SettledTestEngine engine;
    LoudnessABSlots slots;
};
