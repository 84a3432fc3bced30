// Every value a stored state can carry out of range, through the processor's three readers of
// stored state: the host's setStateInformation, a state file of the stand-alone program and a
// preset in the settings. Each restores clamped (or keeps the value the parameter had), then
// plays finite audio from an open file, allocates under a bound and saves only values in range.
#include "AllocationCounter.h"
#include "ChildTestRun.h"
#include "QuietProgress.h"
#include "ScopedTempFolder.h"
#include "../params/StoredValueCases.h"

#include "engine/Loudness.h"
#include "engine/LoudnessPresetStore.h"
#include "processor/LoudnessAudioProcessor.h"
#include "standalone/PluginStateFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr const char* reportVariable = "ZEL_STORED_VALUE_REPORT";
constexpr int batches = 6;

enum class Path
{
    hostState,
    stateFile,
    preset,
};

const char* pathName (Path path)
{
    switch (path)
    {
        case Path::stateFile: return "StateFile";
        case Path::preset: return "Preset";
        case Path::hostState:
        default: return "HostState";
    }
}

// A processor playing a short sine file offline, as a bounce renders it.
class PlayingProcessor
{
public:
    PlayingProcessor()
    {
        processor.getAudioFile()->progressReceiver = &receiver;
        processor.prepareToPlay (48000.0, 512);
        const auto file = folder.file ("sine.wav");
        std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 24, {}, 0));
        stream.release();
        juce::AudioBuffer<float> samples (2, 24000);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples.getNumSamples(); ++i)
                samples.setSample (c, i, 0.25f * std::sin (0.05f * static_cast<float> (i)));
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        writer.reset();
        processor.openAudioFiles (juce::StringArray (file.getFullPathName()));
        processor.setNonRealtime (true);
        processor.getStateInformation (defaultState);
    }

    // The default state, then the case's value through the path.
    void apply (Path path, const StoredValueCase& c)
    {
        processor.setStateInformation (defaultState.getData(), static_cast<int> (defaultState.getSize()));

        if (path == Path::preset)
        {
            applyPreset (c);
            return;
        }

        auto xml = juce::AudioProcessor::getXmlFromBinary (defaultState.getData(), static_cast<int> (defaultState.getSize()));
        ASSERT_NE (xml, nullptr);
        xml->setAttribute (c.id(), c.text);
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (*xml, state);

        if (path == Path::hostState)
        {
            processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            return;
        }

        const auto file = folder.file ("state.bin");
        ASSERT_TRUE (PluginStateFile::write (file, state).wasOk());
        // A refused file is one outcome the table allows; the processor is then unchanged.
        PluginStateFile::loadProcessorState (processor, file);
    }

    // Plays the file from its start: every sample finite.
    void expectFinitePlayback()
    {
        processor.releaseResources();
        processor.prepareToPlay (48000.0, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 8; ++block)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            buffer.clear();
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "block " << block << " sample " << i;
        }
    }

    void expectSavedInRange()
    {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (firstStoredValueOutOfRange (juce::ValueTree::fromXml (*xml)), "");
    }

private:
    // A user preset of the settings file that holds only the case's value.
    void applyPreset (const StoredValueCase& c)
    {
        const char* kinds[] = { "parametersFloat", "parametersInt", "parametersBool" };
        auto* values = new juce::DynamicObject();
        values->setProperty (c.id(), c.text);
        auto* preset = new juce::DynamicObject();
        preset->setProperty ("name", "Stored value case");
        preset->setProperty ("user", true);
        preset->setProperty (kinds[static_cast<int> (c.kind)], juce::var (values));
        auto* options = new juce::DynamicObject();
        options->setProperty ("version", 2);
        preset->setProperty ("options", juce::var (options));

        juce::PropertySet settings;
        auto* list = new juce::DynamicObject();
        list->setProperty ("presets", juce::Array<juce::var> { juce::var (preset) });
        settings.setValue ("presets", juce::JSON::toString (juce::var (list)));
        auto& store = LoudnessPresetStore::instance();
        store.loadFromSettings (settings);
        const auto entry = store.findPreset ("Stored value case");
        ASSERT_TRUE (entry.isObject());
        static_cast<LoudnessPresets<PRESET_TYPE_PRESET>&> (processor.getLoudnessDefault()).applyPreset (entry, true);
        store.loadFromSettings (juce::PropertySet());
    }

    ScopedTempFolder folder { "stored-values" };
    PluginProgressWindow::Receiver receiver = quietProgressReceiver();

public:
    LoudnessAudioProcessor processor { "ZELTest" };
    juce::MemoryBlock defaultState;
};

void runCase (PlayingProcessor& playing, Path path, const StoredValueCase& c)
{
    const ScopedAllocationCeiling ceiling (storedValueAllocationBound);
    playing.apply (path, c);
    playing.expectFinitePlayback();
    playing.expectSavedInRange();
    EXPECT_LE (ceiling.largest(), storedValueAllocationBound);
}

class StoredValueRangeChild : public testing::TestWithParam<std::tuple<Path, int>>
{
};

class StoredValueRange : public testing::TestWithParam<std::tuple<Path, int>>
{
};

std::string batchName (const testing::TestParamInfo<std::tuple<Path, int>>& info)
{
    return std::string (pathName (std::get<0> (info.param))) + std::to_string (std::get<1> (info.param));
}
} // namespace

TEST_P (StoredValueRangeChild, RestoresClampedPlaysFiniteAudioAndSavesValuesInRange)
{
    const auto [path, batch] = GetParam();
    std::unique_ptr<PlayingProcessor> playing;
    if (! runStoredValueBatch (reportVariable, batch, batches,
                               [&, path = path] (const StoredValueCase& c)
                               {
                                   if (playing == nullptr)
                                       playing = std::make_unique<PlayingProcessor>();
                                   runCase (*playing, path, c);
                               }))
        GTEST_SKIP() << "runs only as a child of StoredValueRange tests";
}

TEST_P (StoredValueRange, RestoresClampedPlaysFiniteAudioAndSavesValuesInRange)
{
    const auto filter = "*StoredValueRangeChild.*/" + batchName ({ GetParam(), 0 });
    EXPECT_EQ (runChildTest (filter, {}, reportVariable), "ok");
}

INSTANTIATE_TEST_SUITE_P (Batches, StoredValueRangeChild,
                          testing::Combine (testing::Values (Path::hostState, Path::stateFile, Path::preset),
                                            testing::Range (0, batches)),
                          batchName);
INSTANTIATE_TEST_SUITE_P (Batches, StoredValueRange,
                          testing::Combine (testing::Values (Path::hostState, Path::stateFile, Path::preset),
                                            testing::Range (0, batches)),
                          batchName);
