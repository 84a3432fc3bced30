/*
 * Checks the loudness measurement code from the bottom up: filter arithmetic first, then the
 * conversion from energy to loudness, then complete measurements. Apart from the filter and
 * conversion checks, which use worked-out values, most of the test is comparative: the same audio
 * goes through differently configured measurements and the results must agree. A single queued
 * entry point runs the stages in order, and every stage builds its own filters, states or meters,
 * so no measurement state carries over. The pink noise stage also needs a WAV file and the
 * engine's current settings, while the later stages generate their own signals.
 */
#include "LoudnessTest/LoudnessTest.h"

#include "PluginTests/PluginTests.h"
#include "dsp/Ebur128State.h"
#include "dsp/FourthOrderFilter.h"
#include "dsp/LoudnessContourIIR.h"
#include "dsp/LoudnessConversions.h"
#include "dsp/LoudnessMeterSet.h"
#include "dsp/WeightedLevelAnalysis.h"
#include "engine/LoudnessProcessingRows.h"

#include <array>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

// The measurement library below the engine: filters, conversions, the measurement state fed
// through the engine's block FIFO with and without history buffers, meter sets with and without
// history buffers and loudness range, and the loudness range of stepped tones.

namespace
{
// Frame counts here are worked out at this rate, as is the 24000 Hz probe, which is its Nyquist
// frequency. Changing it means recalculating them.
constexpr double libraryRate = 48000.0;
constexpr double twoPi = 6.283185307179586;
constexpr int segmentFrames = 960000; // 20 s
} // namespace

void LoudnessTest::startEburTests (PluginTests* tests)
{
    // The queued callback captures nothing and builds its own LoudnessTest, so it doesn't depend
    // on the object that queued it still existing.
    tests->queueTest (suiteName (1), "Ebur128Test", [] { LoudnessTest (1).runEburTest(); }, true);
}

void LoudnessTest::runEburTest()
{
    // One explicit section, y[n] = x[n] + 0.5 y[n-1], on two interleaved channels.
    {
        LoudnessContourIIR filter;
        filter.setSections (2, { { 1.0, 0.0, 0.0, -0.5, 0.0 } }, libraryRate);
        // At 0 Hz the gain is 1 / (1 - 0.5) = 2. At Nyquist the feedback term changes sign, giving
        // 1 / (1 + 0.5) = 2/3.
        LOUDNESS_TEST_EXPECT (std::abs(filter.getMagnitude(0.0) - 2.0) < 0.000000000001);
        LOUDNESS_TEST_EXPECT (std::abs(filter.getMagnitude(24000.0) - (2.0 / 3.0)) < 0.000000000001);

        const float input[] = { 1.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        // Channel 0 gets an impulse of 1 and decays 1, 0.5, 0.25; channel 1 gets 2 and decays 2,
        // 1, 0.5. Feedback leaking between the interleaved channels would break both sequences.
        const std::array<double, 6> expected { 1.0, 2.0, 0.5, 1.0, 0.25, 0.5 };
        std::array<double, 6> output {}, resetOutput {};
        filter.processInterleaved (input, output.data(), 3, 1.0);

        for (std::size_t i = 0; i < output.size(); ++i)
            LOUDNESS_TEST_EXPECT (std::abs(output[i] - expected[i]) < 0.000000000001);

        // Without clearing the feedback memory, the second run would start from the tail of the
        // first. The comparison is exact because identical input from a cleared state must repeat
        // the same arithmetic.
        filter.reset();
        filter.processInterleaved (input, resetOutput.data(), 3, 1.0);
        LOUDNESS_TEST_EXPECT (output == resetOutput);
    }

    {
        LoudnessContourIIR aWeighting, cWeighting, itu468, ecma418;
        aWeighting.designAWeighting (1, libraryRate);
        cWeighting.designCWeighting (1, libraryRate);
        itu468.designItu468 (1, libraryRate);
        ecma418.designEcma418 (1, libraryRate);

        for (auto* filter : { &aWeighting, &cWeighting, &itu468, &ecma418 })
            checkWeightingFilter (*filter);

        FourthOrderFilter kWeighting;
        kWeighting.design (1, false, libraryRate);
        checkWeightingFilter (kWeighting);

        // With the flag set, the gain at 1 kHz must be 1, so the design is normalised there.
        kWeighting.design (1, true, libraryRate);
        LOUDNESS_TEST_EXPECT (std::abs(kWeighting.getMagnitude(1000.0) - 1.0) < 0.000000000001);
    }

    for (const auto loudness : { -23.0, -18.0, -13.0 })
    {
        // Inverse of the formula loudness = -0.691 + 10 log10(energy). For -23 the energy is
        // 10^-2.2309, about 0.00588, which must convert back to -23.
        const auto energy = std::pow (10.0, (loudness + 0.691) / 10.0);
        const auto outLoudness = energyToLufs (energy);
        LOUDNESS_TEST_EXPECT (levelsEqual(static_cast<float>(loudness), static_cast<float>(outLoudness)));
    }

    // The momentary loudness of the pink noise through the engine's block FIFO, for three host
    // block sizes: a state with history buffers reads what one without them reads.
    const auto blockSize = getLoudness().getBlockSizeSamples();
    const auto gainCorrection = getLoudness().getBool (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION) ? 1u : 0u;

    for (const auto hostBlock : { blockSize, 2 * blockSize, blockSize / 2 })
    {
        m_reader.reset();
        // The path is relative, so the test has to run from the directory that contains the test
        // folder.
        m_reader.reset (getFormatManager().createReaderFor (
            juce::File::getCurrentWorkingDirectory().getChildFile ("test/pink-noise-5s-stereo.wav")));
        LOUDNESS_TEST_EXPECT (m_reader != nullptr);

        const auto length = static_cast<int> (m_reader->lengthInSamples);
        inputBuffer.setSize (static_cast<int> (m_reader->numChannels), length);
        m_reader->read (&inputBuffer, 0, length, 0, true, true);
        // Rounds the length up to whole host blocks and fills the added tail with silence, so the
        // loop below can always read a full block. With 1000 frames and a block of 512, this gives
        // 1024.
        inputBuffer.setSize (inputBuffer.getNumChannels(), (length + hostBlock - 1) / hostBlock * hostBlock, true, true);

        std::map<int, double> baselines;

        // Zero has to come first: that pass records the baselines which the second pass looks up.
        for (const auto history : { 0, hostBlock })
        {
            LoudnessProcessingRows<float> rows;
            rows.configure (1, blockSize, 0);
            auto* state = Ebur128State::create (1, static_cast<std::uint64_t> (m_reader->sampleRate), 31, history, gainCorrection);
            LOUDNESS_TEST_EXPECT (state != nullptr);
            state->setChannel (0, Ebur128State::EBUR128_LEFT);

            for (int p = 0; p < inputBuffer.getNumSamples(); p += hostBlock)
            {
                const auto* samples = inputBuffer.getNumSamples() > 0 ? inputBuffer.getReadPointer (0, p) : nullptr;
                rows.processRow (0, samples, p, hostBlock, 1.0f);

                // A host block may complete no engine block, one or two. At half size, every
                // second host block completes one; at double size, the loop runs twice and o
                // separates the two results in the baseline key.
                for (int o = 0; rows.getUnreadCount (0) >= blockSize; o += getLoudness().getBlockSizeSamples())
                {
                    const auto& row = rows.getRow (0);
                    state->addFramesFloat (row.samples.data() + row.readOffset,
                                           static_cast<std::size_t> (getLoudness().getBlockSizeSamples()));
                    double result = 0.0;
                    state->loudnessMomentary (&result);

                    if (history == 0)
                    {
                        baselines[p + o] = result;
                    }
                    else
                    {
                        const auto baseline = baselines[p + o];
                        LOUDNESS_TEST_EXPECT (levelsEqual(static_cast<float>(baseline), static_cast<float>(result), 0.01f));
                    }

                    // Must follow the read above, since it consumes the block; without it the
                    // unread count would not fall and the loop would not end.
                    rows.advance (0);
                }
            }

            Ebur128State::destroy (state);
        }
    }

    // Ten minutes of noise in four levels, silence among them, fed in uneven chunks.
    {
        constexpr int noiseFrames = 4 * segmentFrames;
        // 600 s at 48 kHz, which is seven and a half passes over the 80 s noise buffer.
        constexpr std::int64_t feedFrames = 28800000;
        const float amplitudes[] = { 0.5f, 0.001f, 0.0f, 0.05f };
        juce::AudioBuffer<float> noise (2, noiseFrames);
        // The fixed seed makes the noise the same on every run.
        juce::Random random (3342);

        for (int k = 0; k < noiseFrames; ++k)
        {
            const auto amplitude = amplitudes[k / segmentFrames];
            noise.setSample (0, k, (2.0f * random.nextFloat() - 1.0f) * amplitude);
            noise.setSample (1, k, (2.0f * random.nextFloat() - 1.0f) * amplitude);
        }

        LoudnessMeterSet unoptimized, optimized, withoutLRA;
        const std::tuple<LoudnessMeterSet*, bool, int> sets[] = {
            { &unoptimized, true, 0 }, { &optimized, true, 4096 }, { &withoutLRA, false, 0 },
        };

        for (const auto& [set, lra, history] : sets)
        {
            set->setLRAEnabled (lra);
            set->prepare (2, LOUDNESS_TYPE_INTEGRATED_LINKED, history, 1, std::nullopt, libraryRate);
        }

        const int chunkSizes[] = { 997, 4096, 1500, 8192 };

        for (std::int64_t total = 0, chunk = 0; total < feedFrames; chunk = (chunk + 1) % 4)
        {
            const auto start = static_cast<int> (total % noiseFrames);
            // A chunk also stops at the end of the noise buffer, so reads never run past it. In
            // the first pass, 4092 frames remain when an 8192 chunk is due, so 4092 are fed and
            // the next chunk starts at frame 0.
            const auto length = static_cast<int> (
                std::min ({ static_cast<std::int64_t> (chunkSizes[chunk]), feedFrames - total, static_cast<std::int64_t> (noiseFrames - start) }));

            for (int c = 0; c < 2; ++c)
                for (const auto& [set, lra, history] : sets)
                    set->process (c, noise.getReadPointer (c, start), length);

            total += length;
        }

        for (const auto& [set, lra, history] : sets)
            set->computeLRA();

        const auto integrated = unoptimized.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED);
        // Needed for the exact comparison below, where two equal infinities would otherwise pass.
        LOUDNESS_TEST_EXPECT (std::isfinite(integrated));
        LOUDNESS_TEST_EXPECT (std::abs(integrated - optimized.getMeasurement(0, LOUDNESS_TYPE_INTEGRATED_LINKED)) < 0.0001f);
        LOUDNESS_TEST_EXPECT (std::isfinite(optimized.getLRA()));
        LOUDNESS_TEST_EXPECT (std::abs(unoptimized.getLRA() - optimized.getLRA()) < 0.0001f);
        // Exact equality: turning loudness range on must not alter the integrated result at all.
        LOUDNESS_TEST_EXPECT (integrated == withoutLRA.getMeasurement(0, LOUDNESS_TYPE_INTEGRATED_LINKED));
        LOUDNESS_TEST_EXPECT (!std::isfinite(withoutLRA.getLRA()));
    }

    for (const auto& lraCase : loudnessRangeReferences())
    {
        const auto tone = lraCase.makeTone();
        const auto frames = tone.getNumSamples();

        LoudnessMeterSet meter;
        meter.setLRAEnabled (true);
        meter.prepare (2, LOUDNESS_TYPE_INTEGRATED_LINKED, 4096, 1, juce::AudioChannelSet::stereo(), libraryRate);

        for (int start = 0; start < frames; start += 4096)
        {
            // The last block may be shorter than 4096. Both channels receive the same count, which
            // keeps them aligned.
            const auto count = std::min (4096, frames - start);
            meter.process (0, tone.getReadPointer (0, start), count);
            meter.process (1, tone.getReadPointer (1, start), count);
        }

        meter.computeLRA();
        const auto expectedLra = lraCase.lra;
        LOUDNESS_TEST_EXPECT (std::abs(meter.getLRA() - expectedLra) <= 1.0f);
    }
}
