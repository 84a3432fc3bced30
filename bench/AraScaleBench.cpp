// Times a host's blocks on ARA documents of growing size, and idle instances outside ARA: each case
// builds its document on the in-process ARA test host, waits until every target has loaded, then
// plays 1,500 blocks of 256 samples at 48 kHz in real time on an audio thread of its own, paced as
// a host paces them, while the main thread runs the message loop. It prints one JSON object per
// case:
//
//   zel_ara_scale_bench [--seconds n] [case...]
//
// Cases: "ara-1", "ara-8", "ara-32", "ara-200" (one track, that many clips of n seconds of stereo
// noise, each on a source and a modification of its own, placed one after another; the playhead
// starts at the middle clip's start, so one clip is under it at a time), "ara-8x8" (8 tracks, one
// clip each, all 8 under the playhead at once, one instance per track, as a host gives each track
// its own), "unbound-1" and "unbound-16" (instances bound to no document rendering silence), and
// "vst3-unbound-1" and "vst3-unbound-16" (the same through the built VST3 module). n is
// whole seconds from 1 to 600, 30 without the option. Without a case every case runs; several
// cases run one process each, so that each peak memory is its own.
//
// Per case: the time of one host block (every instance's processBlock of that block) as mean,
// median, 99th percentile and worst in microseconds, the same mean per instance, the share of the
// block's real-time budget, the process's resident memory before the document or the instances
// were made and once everything had loaded, its peak, and that growth per clip (or instance). The
// instances are the plug-in's processor called as a host calls it, without a VST3 wrapper, except
// in the "vst3-" cases. The settings folder is a temporary one.

#include "AraTestHost.h"
#include "AraTestLoading.h"
#include "BenchSupport.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARAPlaybackRenderer.h"
#include "ara/LoudnessARARegionSequence.h"
#include "processor/LoudnessAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using bench::number;
using bench::sampleRate;
using bench::residentMiB;
constexpr int blockSize = 256;
constexpr int blocks = 1500;
constexpr int defaultSeconds = 30;
constexpr int maxSeconds = 600;

struct Case
{
    const char* name;
    int tracks;        // with ARA: one instance per track
    int clipsPerTrack; // 0: unbound instances, as many as tracks
    bool hostedModule = false; // unbound instances of the built VST3 module, through the framework's hosting
};

constexpr Case cases[] = { { "ara-1", 1, 1 },          { "ara-8", 1, 8 },           { "ara-32", 1, 32 },
                           { "ara-200", 1, 200 },      { "ara-8x8", 8, 1 },         { "unbound-1", 1, 0 },
                           { "unbound-16", 16, 0 },    { "vst3-unbound-1", 1, 0, true }, { "vst3-unbound-16", 16, 0, true } };

double peakResidentMiB()
{
    return static_cast<double> (bench::peakResidentKiB()) / 1024.0;
}

// Stereo noise at -20 dBFS that depends only on channel and source position, so that every read
// of a span gives the same samples.
void fillNoise (int channel, ARA::ARASamplePosition position, ARA::ARASampleCount count, float* out)
{
    for (ARA::ARASampleCount i = 0; i < count; ++i)
    {
        auto state = static_cast<std::uint64_t> (position + i) * 2 + static_cast<std::uint64_t> (channel) + 0x9e3779b97f4a7c15u;
        state = (state ^ (state >> 30)) * 0xbf58476d1ce4e5b9u;
        state = (state ^ (state >> 27)) * 0x94d049bb133111ebu;
        state ^= state >> 31;
        out[i] = 0.1f * (static_cast<float> (state >> 40) / 8388608.0f - 1.0f);
    }
}

class PlayingHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const auto samples = time.load();
        info.setIsPlaying (true);
        info.setTimeInSamples (samples);
        info.setTimeInSeconds (static_cast<double> (samples) / sampleRate);
        info.setBpm (120.0);
        return info;
    }

    std::atomic<juce::int64> time { 0 };
};

struct Result
{
    std::vector<double> blockMicros;
    double baselineMiB = 0.0, loadedMiB = 0.0, peakMiB = 0.0;
    double setupSeconds = 0.0;
    float largest = 0.0f;
    bool ok = false;
};

// The instances play blocks from start on, paced at the real-time rate, on an audio thread; the
// message loop runs meanwhile.
template <typename Instance>
void play (std::vector<std::unique_ptr<Instance>>& instances, juce::int64 start, Result& result)
{
    std::vector<PlayingHead> heads (instances.size());
    std::vector<juce::AudioBuffer<float>> buffers;
    for (std::size_t i = 0; i < instances.size(); ++i)
    {
        instances[i]->setPlayHead (&heads[i]);
        buffers.emplace_back (bench::channels, blockSize);
    }

    result.blockMicros.assign (blocks, 0.0);
    std::atomic<bool> done { false };

    std::thread audio ([&]
                       {
                           const auto blockDuration = std::chrono::duration<double> (blockSize / sampleRate);
                           const auto first = std::chrono::steady_clock::now();
                           juce::MidiBuffer midi;

                           for (int block = 0; block < blocks; ++block)
                           {
                               std::this_thread::sleep_until (first + std::chrono::duration_cast<std::chrono::steady_clock::duration> (block * blockDuration));

                               for (std::size_t i = 0; i < instances.size(); ++i)
                               {
                                   heads[i].time.store (start + static_cast<juce::int64> (block) * blockSize);
                                   buffers[i].clear();
                               }

                               const auto before = std::chrono::steady_clock::now();
                               for (std::size_t i = 0; i < instances.size(); ++i)
                                   instances[i]->processBlock (buffers[i], midi);
                               result.blockMicros[static_cast<std::size_t> (block)] =
                                   std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - before).count();

                               for (auto& buffer : buffers)
                                   result.largest = std::max (result.largest, buffer.getMagnitude (0, blockSize));
                           }

                           done.store (true);
                       });

    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    audio.join();

    for (auto& instance : instances)
        instance->setPlayHead (nullptr);
}

void prepare (juce::AudioProcessor& processor)
{
    processor.setPlayConfigDetails (bench::channels, bench::channels, sampleRate, blockSize);
    processor.setNonRealtime (false);
    processor.prepareToPlay (sampleRate, blockSize);
}

// An instance of the built module as a host loads it, or null.
std::unique_ptr<juce::AudioPluginInstance> loadModule (juce::VST3PluginFormat& format)
{
#ifndef ZEL_VST3_BUNDLE
    juce::ignoreUnused (format);
    return nullptr;
#else
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (juce::String (ZEL_VST3_BUNDLE)).getLinkedTarget().getFullPathName());
    if (found.isEmpty())
        return nullptr;

    juce::String error;
    return format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
#endif
}

Result runUnbound (int count, bool hostedModule)
{
    Result result;
    result.baselineMiB = residentMiB();
    const auto began = std::chrono::steady_clock::now();
    juce::VST3PluginFormat format;
    std::vector<std::unique_ptr<juce::AudioProcessor>> instances;
    for (int i = 0; i < count; ++i)
    {
        if (hostedModule)
            instances.push_back (loadModule (format));
        else
            instances.push_back (std::make_unique<LoudnessAudioProcessor>());
        if (instances.back() == nullptr)
            return result;
        prepare (*instances.back());
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    result.setupSeconds = bench::secondsSince (began);
    result.loadedMiB = residentMiB();

    play (instances, 0, result);
    result.peakMiB = peakResidentMiB();

    for (auto& instance : instances)
        instance->releaseResources();
    result.ok = true;
    return result;
}

Result runDocument (const Case& shape, int seconds)
{
    Result result;
    result.baselineMiB = residentMiB();
    const auto began = std::chrono::steady_clock::now();
    const auto clipSamples = static_cast<ARA::ARASampleCount> (seconds) * static_cast<ARA::ARASampleCount> (sampleRate);

    AraTestHost host ("Bench document");
    host.setSignal (fillNoise);
    std::vector<ARA::ARARegionSequenceRef> tracks;
    std::vector<std::vector<ARA::ARAPlaybackRegionRef>> trackClips (static_cast<std::size_t> (shape.tracks));
    // Every target, and whether it must end ready: a modification or a track that keeps no result
    // of its own loads nothing.
    std::vector<std::pair<LoudnessARATarget*, bool>> targets;

    for (int t = 0; t < shape.tracks; ++t)
    {
        const auto name = "track " + std::to_string (t + 1);
        tracks.push_back (host.createTrack (name.c_str(), t));
        targets.push_back ({ AraTestHost::target<LoudnessARARegionSequence> (tracks.back()), false });

        for (int c = 0; c < shape.clipsPerTrack; ++c)
        {
            const auto id = std::to_string (t * shape.clipsPerTrack + c + 1);
            const auto source = host.createSource (("source " + id).c_str(), clipSamples, sampleRate, bench::channels,
                                                   ("source-" + id).c_str());
            host.enableAccess (source, true);
            const auto modification = host.createModification (source, ("modification-" + id).c_str());
            const auto clip = host.createPlacedClip (modification, tracks.back(), ("clip " + id).c_str(), 0.0, seconds,
                                                     static_cast<double> (c) * seconds, seconds);
            trackClips[static_cast<std::size_t> (t)].push_back (clip);
            targets.push_back ({ AraTestHost::target<LoudnessARAAudioSource> (source), true });
            targets.push_back ({ AraTestHost::target<LoudnessARAAudioModification> (modification), false });
            targets.push_back ({ AraTestHost::target<LoudnessARAPlaybackRegion> (clip), true });
        }
    }

    constexpr ARA::ARAPlugInInstanceRoleFlags roles =
        ARA::kARAPlaybackRendererRole | ARA::kARAEditorRendererRole | ARA::kARAEditorViewRole;
    std::vector<std::unique_ptr<LoudnessAudioProcessor>> instances;
    std::vector<std::unique_ptr<ARA::Host::PlugInExtensionInstance>> extensions;

    for (int t = 0; t < shape.tracks; ++t)
    {
        instances.push_back (std::make_unique<LoudnessAudioProcessor>());
        extensions.push_back (std::make_unique<ARA::Host::PlugInExtensionInstance> (
            instances.back()->bindToARA (host.getRef(), roles, roles)));
        for (auto clip : trackClips[static_cast<std::size_t> (t)])
            extensions.back()->getPlaybackRenderer()->addPlaybackRegion (clip);
        prepare (*instances.back());
    }

    result.ok = true;
    for (const auto& [target, mustBeReady] : targets)
    {
        const auto ended = ProgressWait::until ([target] { return hasLoadEnded (*target); }, ProgressWait::noProgress,
                                                [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (1); });
        result.ok = result.ok && ended && (target->isReady() || ! mustBeReady);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    result.setupSeconds = bench::secondsSince (began);
    result.loadedMiB = residentMiB();

    if (result.ok)
        play (instances, static_cast<juce::int64> (shape.clipsPerTrack / 2) * clipSamples, result);
    result.peakMiB = peakResidentMiB();

    for (std::size_t t = 0; t < instances.size(); ++t)
    {
        instances[t]->releaseResources();
        for (auto clip : trackClips[t])
            extensions[t]->getPlaybackRenderer()->removePlaybackRegion (clip);
    }
    return result;
}

double percentile (std::vector<double> values, double fraction)
{
    std::sort (values.begin(), values.end());
    const auto index = static_cast<std::size_t> (fraction * static_cast<double> (values.size() - 1) + 0.5);
    return values[std::min (index, values.size() - 1)];
}

std::string report (const Case& shape, int seconds, const Result& result)
{
    const auto instances = shape.tracks;
    const auto clips = shape.tracks * shape.clipsPerTrack;
    double sum = 0.0;
    for (const auto micros : result.blockMicros)
        sum += micros;
    const auto mean = sum / static_cast<double> (result.blockMicros.size());
    const auto budgetMicros = 1.0e6 * blockSize / sampleRate;
    const auto grown = result.loadedMiB - result.baselineMiB;

    std::string text = "{\"case\": \"" + std::string (shape.name) + "\", \"instances\": " + std::to_string (instances)
                       + ", \"clips\": " + std::to_string (clips);
    if (clips > 0)
        text += ", \"clipSeconds\": " + std::to_string (seconds)
                + ", \"underPlayhead\": " + std::to_string (shape.tracks);
    text += ", \"blocks\": " + std::to_string (blocks) + ", \"blockSize\": " + std::to_string (blockSize)
            + ", \"meanMicros\": " + number (mean) + ", \"medianMicros\": " + number (percentile (result.blockMicros, 0.5))
            + ", \"p99Micros\": " + number (percentile (result.blockMicros, 0.99))
            + ", \"worstMicros\": " + number (*std::max_element (result.blockMicros.begin(), result.blockMicros.end()))
            + ", \"meanMicrosPerInstance\": " + number (mean / instances)
            + ", \"budgetShare\": " + number (mean / budgetMicros)
            + ", \"baselineMiB\": " + number (result.baselineMiB) + ", \"loadedMiB\": " + number (result.loadedMiB)
            + ", \"peakMiB\": " + number (result.peakMiB)
            + ", \"grownMiBPer" + (clips > 0 ? "Clip" : "Instance") + "\": " + number (grown / (clips > 0 ? clips : instances))
            + ", \"setupSeconds\": " + number (result.setupSeconds) + ", \"largestSample\": " + number (result.largest) + "}";
    return text;
}

int runCase (const Case& shape, int seconds)
{
    return bench::runInTemporaryHome ("zel_ara_scale_bench", [&]
    {
        const auto result = shape.clipsPerTrack > 0 ? runDocument (shape, seconds) : runUnbound (shape.tracks, shape.hostedModule);
        if (! result.ok)
        {
            std::cerr << "zel_ara_scale_bench: " << shape.name << ": a target or the module did not load\n";
            return 1;
        }
        std::cout << report (shape, seconds, result) << std::endl;
        return 0;
    });
}

const Case* findCase (const char* name)
{
    for (const auto& shape : cases)
        if (std::strcmp (shape.name, name) == 0)
            return &shape;
    return nullptr;
}
} // namespace

int main (int argc, char** argv)
{
    auto seconds = defaultSeconds;
    std::vector<const Case*> chosen;
    auto usable = true;

    for (int i = 1; i < argc && usable; ++i)
    {
        if (std::strcmp (argv[i], "--seconds") == 0)
            usable = i + 1 < argc && bench::parseSeconds (argv[++i], maxSeconds, seconds);
        else if (const auto* shape = findCase (argv[i]))
            chosen.push_back (shape);
        else
            usable = false;
    }

    if (! usable)
    {
        std::cerr << "usage: zel_ara_scale_bench [--seconds 1 to " << maxSeconds << "] [case...]; cases:";
        for (const auto& shape : cases)
            std::cerr << ' ' << shape.name;
        std::cerr << '\n';
        return 1;
    }

    if (chosen.size() == 1)
        return runCase (*chosen.front(), seconds);

    if (chosen.empty())
        for (const auto& shape : cases)
            chosen.push_back (&shape);

    // One process per case: a peak resident size covers the whole life of a process.
    auto result = 0;
    for (const auto* shape : chosen)
    {
        auto secondsText = std::to_string (seconds);
        char option[] = "--seconds";
        char* arguments[] = { argv[0], option, secondsText.data(), const_cast<char*> (shape->name), nullptr };
        const auto child = fork();
        if (child == 0)
        {
            execv ("/proc/self/exe", arguments);
            _exit (127);
        }
        int status = 0;
        if (child < 0 || waitpid (child, &status, 0) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            result = 1;
    }
    return result;
}
