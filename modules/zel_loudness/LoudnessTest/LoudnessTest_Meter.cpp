/*
 * Feeds known audio block by block into LoudnessMeterSet objects and compares the readings with
 * figures that can be worked out by hand. A meter is first prepared with channel count, type,
 * block size, layout and rate, then given its windows and modes, and then fed one block per
 * channel before its readings are taken. Linked types are judged by the value at index 0,
 * per-channel types by the value at the channel's own index. The engine from getLoudness() is
 * shared state: the first test writes parameters into it and copies its block size and window
 * lengths to the meters, while the layout test reads only the gain correction switch.
 */
#include "LoudnessTest/LoudnessTest.h"

#include "dsp/LoudnessConversions.h"
#include "dsp/LoudnessMeterSet.h"
#include "dsp/WeightingCurve.h"

#include <array>
#include <cmath>
#include <vector>

// The meter tests of "LoudnessMeter": the level conversions, the meter set's windows and
// adaptive edges on the drum loop, a tone's RMS and integrated values, and the channel weights of
// the framework's layouts. They drive the meter set directly; only the drum loop goes through
// the engine, whose own per-block checks then apply.

namespace
{
// Rate of the synthesised tones only; the drum loop meters run at the rate of the file's reader.
constexpr double toneRate = 48000.0;
} // namespace

//==================================================================================================
// Conversions, silence, the drum loop and a tone

void LoudnessTest::runLoudnessMeterTest (const char* drumLoop)
{
    for (const auto loudness : { -60.0f, -50.0f, -40.0f, -30.0f, -20.0f, -10.0f, 0.0f, 10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 60.0f })
    {
        // Plain 20 * log10 arithmetic as the independent reference: -20 dB gives a gain of 0.1,
        // and 0 dB gives 1.
        const auto gainCur = std::pow (10.0f, 0.05f * loudness);

        for (const auto lufs : { false, true })
        {
            const auto gain = dbToGainF (lufs, loudness);
            const auto loudnessCur = gainToDb (lufs, gainCur);

            if (! lufs)
            {
                LOUDNESS_TEST_EXPECT (levelsEqual(gain, gainCur));
                LOUDNESS_TEST_EXPECT (levelsEqual(loudness, loudnessCur));
            }
            else
            {
                LOUDNESS_TEST_EXPECT (gain != gainCur);
                // The LUFS figure for a gain lies 0.691 below its dB figure, so a gain of 0.1
                // reads -20 dB but -20.691 LUFS. The opposite direction is only required to differ
                // from the plain gain.
                LOUDNESS_TEST_EXPECT (levelsEqual(loudness - loudnessCur, 0.691f));
            }
        }

        const auto loudnessDb = gainToDb (false, gainCur);
        const auto loudnessLUFS = gainToDb (true, gainCur);
        // Converts level to level without a gain in between. Both directions must agree with the
        // figures taken from the gain, which fixes the sign of the offset: -20 dB has to become
        // -20.691 LUFS and come back as -20 dB.
        const auto loudnessDbLUFS = dbToLufs (true, loudnessDb);
        const auto loudnessLUFSDb = lufsToDb (true, loudnessLUFS);
        LOUDNESS_TEST_EXPECT (levelsEqual(loudnessDb, loudnessLUFSDb));
        LOUDNESS_TEST_EXPECT (levelsEqual(loudnessLUFS, loudnessDbLUFS));
    }

    for (const auto lufs : { false, true })
    {
        const auto loudnessSilence = gainToDb (lufs, 0.0f);
        // Silence has to be exactly minus infinity in both units, with no floor value. Threshold
        // comparisons such as v < -80.0f further down then also hold for a silent window.
        LOUDNESS_TEST_EXPECT (loudnessSilence == -INFINITY);
    }

    constexpr unsigned int InputChannelCount = 2;
    readFile (drumLoop);
    // The reader is dereferenced below for the sample rate given to prepare, so it has to exist
    // before the meter cases start.
    LOUDNESS_TEST_EXPECT (m_reader != nullptr && m_reader->numChannels == InputChannelCount);

    auto& e = getLoudness();
    // The number beside each type is how many channel readings are taken per block: one for a
    // linked type, two for a per-channel type. Both audio channels are fed to the meters either
    // way.
    const std::pair<MeasurementType, int> meterCases[] = {
        { LOUDNESS_TYPE_SHORT_TERM_LINKED, 1 }, { LOUDNESS_TYPE_MOMENTARY_LINKED, 1 }, { LOUDNESS_TYPE_RMS_LINKED, 1 },
        { LOUDNESS_TYPE_SHORT_TERM, 2 },        { LOUDNESS_TYPE_MOMENTARY, 2 },        { LOUDNESS_TYPE_RMS, 2 },
    };

    for (const auto& [type, channelCount] : meterCases)
    {
        e.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, type, false);
        e.setInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE, 5, false);
        e.setFloat (PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS, false, -50.0f);
        e.setFloat (PLUGIN_PARAM_FLOAT_KNEE, false, 0.0f);
        e.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1, false);
        e.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, false, 1.0f);
        e.setInt (PLUGIN_PARAM_INT_RELEASE_UNITS, 1, false);
        e.setFloat (PLUGIN_PARAM_FLOAT_RELEASE_MS, false, 0.0f);
        e.setInt (PLUGIN_PARAM_INT_ATTACK_UNITS, 1, false);
        e.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS, false, 0.0f);

        // Read after the block size parameters are set, because the callback passes this count to
        // process. The blocks delivered by readFile have to hold at least that many samples per
        // channel.
        const auto blockSamples = e.getBlockSizeSamples();

        // A and B without adaptive edges (B with history buffers), C with them at -80 dB.
        std::array<LoudnessMeterSet, 3> meters;

        for (std::size_t k = 0; k < meters.size(); ++k)
        {
            auto& meter = meters[k];
            // The third argument is the only thing that differs between A and B, so the equal
            // expectations for both show that the history buffers do not change the result. B and
            // C differ only in the adaptive settings below.
            meter.prepare (2, type, k == 0 ? 0 : blockSamples, 1, std::nullopt, m_reader->sampleRate);
            meter.setRmsWindowMs (e.getFloat (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS));
            meter.setMomentaryWindowMs (e.getFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS));
            meter.setShortTermWindowMs (e.getFloat (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS));
        }

        meters[2].adaptiveEdges = true;
        meters[2].adaptiveMode = LoudnessMeterSet::adaptiveThresholdCrossing;
        meters[2].adaptiveThreshold = -80.0f;
        // Comes last, once mode and threshold are in place, so that the windows start over under
        // the adaptive settings.
        meters[2].restartWindows (1);

        // Two-level switch per meter: it goes low below -80 and high again only above -20, and
        // anything in between keeps the state. Readings of -10, -85, -50 and -15 thus give two
        // flips, at -85 and at -15. Starting high means that a meter which reads silence on its
        // first block counts a flip at once.
        std::array<bool, 3> isHigh { true, true, true };
        std::array<int, 3> flipCount {};

        ReadFileArgs args;
        args.filename = drumLoop;
        // type and channelCount are captured by copy under their own names because they are
        // structured bindings, which a lambda cannot portably capture by reference before C++20.
        // The remaining references point to this iteration's locals, which the callback uses while
        // readFile runs.
        args.onBlock = [&, type = type, channelCount = channelCount] (int, juce::AudioBuffer<float>& block)
        {
            for (int c = 0; c < 2; ++c)
                for (auto& meter : meters)
                    meter.process (c, block.getReadPointer (c), blockSamples);

            for (int i = 0; i < channelCount; ++i)
                for (std::size_t k = 0; k < meters.size(); ++k)
                {
                    // Both channels of a per-channel type share one switch per meter. If both fall
                    // below -80 in the same block, the first one flips it and the second finds it
                    // already low, so the drop counts once.
                    const auto v = meters[k].getMeasurement (i, type);

                    if (isHigh[k] && v < -80.0f)
                    {
                        isHigh[k] = false;
                        ++flipCount[k];
                    }
                    else if (! isHigh[k] && v > -20.0f)
                    {
                        isHigh[k] = true;
                        ++flipCount[k];
                    }
                }
        };

        LOUDNESS_TEST_EXPECT (readFile(std::move(args)));
        LOUDNESS_TEST_EXPECT (isHigh[0] == true);
        // Without adaptive edges the reading must never drop below -80 at any block, not merely
        // end up high.
        LOUDNESS_TEST_EXPECT (flipCount[0] == 0);
        LOUDNESS_TEST_EXPECT (isHigh[1] == true);
        LOUDNESS_TEST_EXPECT (flipCount[1] == 0);
        LOUDNESS_TEST_EXPECT (isHigh[2] == false);
        // The count agrees with the final state: starting high, 31 alternating flips are 16 drops
        // and 15 rises, which ends low. The same number is expected for all six types, so a change
        // to edge handling that affects only one window length shows up here.
        LOUDNESS_TEST_EXPECT (flipCount[2] == 31);
    }

    // A 100 Hz sine whose RMS level is -18 dB, on two identical channels.
    constexpr float contourlessTargetDb = -18.0f;
    // The peak of a sine is its RMS times the square root of 2: -18 dB is a gain of about 0.1259,
    // which gives a peak of about 0.178.
    const auto amplitude = dbToGainF (false, contourlessTargetDb) * 1.4142135f;
    juce::AudioBuffer<float> tone (2, 288000);

    for (int j = 0; j < tone.getNumSamples(); ++j)
    {
        // 628.3185 is 2 * pi * 100, so one period lasts 480 samples at 48000. The 300 ms RMS
        // window of 14400 samples then holds 30 whole periods, and the reading does not ripple
        // with the phase.
        const auto sample = static_cast<float> (std::sin (j * 628.3185307179587 / toneRate)) * amplitude;
        tone.setSample (0, j, sample);
        tone.setSample (1, j, sample);
    }

    const auto linked480 = checkLoudnessMeasurements (tone, LOUDNESS_TYPE_RMS_LINKED, 1, 480);
    const auto linked960 = checkLoudnessMeasurements (tone, LOUDNESS_TYPE_RMS_LINKED, 1, 960);
    const auto split480 = checkLoudnessMeasurements (tone, LOUDNESS_TYPE_RMS, 1, 480);
    const auto split960 = checkLoudnessMeasurements (tone, LOUDNESS_TYPE_RMS, 1, 960);
    const auto weightedLinked480 = checkLoudnessMeasurements (tone, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, 480);

    // Two identical channels still have to read -18 dB when linked. Adding their powers would give
    // about -15 dB and fail.
    LOUDNESS_TEST_EXPECT (std::abs(linked480.rms0 - contourlessTargetDb) < 0.15f);
    LOUDNESS_TEST_EXPECT (std::abs(linked480.integrated0 - contourlessTargetDb) < 0.15f);
    LOUDNESS_TEST_EXPECT (std::abs(linked480.rms0 - linked480.integrated0) < 0.05f);

    // Doubling the block length must not move the reading: 480 and 960 samples divide the same
    // tone into 600 and 300 blocks.
    LOUDNESS_TEST_EXPECT (std::abs(linked960.rms0 - linked480.rms0) < 0.01f);
    LOUDNESS_TEST_EXPECT (std::abs(linked960.integrated0 - linked480.integrated0) < 0.01f);

    LOUDNESS_TEST_EXPECT (std::abs(split480.rms0 - contourlessTargetDb) < 0.15f);
    LOUDNESS_TEST_EXPECT (std::abs(split480.rms1 - contourlessTargetDb) < 0.15f);
    LOUDNESS_TEST_EXPECT (std::abs(split480.integrated0 - contourlessTargetDb) < 0.15f);
    LOUDNESS_TEST_EXPECT (std::abs(split480.integrated1 - contourlessTargetDb) < 0.15f);
    LOUDNESS_TEST_EXPECT (std::abs(split480.rms0 - split480.rms1) < 0.001f);
    LOUDNESS_TEST_EXPECT (std::abs(split480.integrated0 - split480.integrated1) < 0.001f);

    LOUDNESS_TEST_EXPECT (std::abs(split960.rms0 - split480.rms0) < 0.01f);
    LOUDNESS_TEST_EXPECT (std::abs(split960.integrated0 - split480.integrated0) < 0.01f);

    LOUDNESS_TEST_EXPECT (std::abs(weightedLinked480.rms0 - contourlessTargetDb) < 0.15f);
    // Integrated mode 0 applies weighting that pulls the 100 Hz tone down by more than 5 dB, while
    // the RMS value of the same meter stays at -18 dB. With mode 1 above, both values agree to
    // within 0.05 dB.
    LOUDNESS_TEST_EXPECT (weightedLinked480.integrated0 < weightedLinked480.rms0 - 5.0f);
}

// Runs the whole tone through a new meter and returns its RMS and integrated values for both
// channel indexes, linked or per channel depending on type. The tone length has to be a multiple
// of blockSamples, because each step reads a full block from its start position.
LoudnessTest::ToneMeasurements LoudnessTest::checkLoudnessMeasurements (const juce::AudioBuffer<float>& tone,
                                                                       MeasurementType type, int integratedGeneration,
                                                                       int blockSamples)
{
    const auto linked = ! LoudnessTimeline::isPerChannel (type);
    const auto rmsType = linked ? LOUDNESS_TYPE_RMS_LINKED : LOUDNESS_TYPE_RMS;
    const auto integratedType = linked ? LOUDNESS_TYPE_INTEGRATED_LINKED : LOUDNESS_TYPE_INTEGRATED;

    LoudnessMeterSet meter;
    meter.prepare (2, type, blockSamples, 1, std::nullopt, toneRate);
    meter.setIntegratedMode (integratedGeneration);
    // Callers pass either an RMS or an integrated type, so one of these two repeats what prepare
    // already got. Adding both lets one run deliver both kinds of value, whichever type it was
    // prepared with.
    meter.addLoudnessType (rmsType);
    meter.addLoudnessType (integratedType);
    meter.setWeightingKind (WEIGHTING_CURVE_A);
    meter.setRmsWindowMs (300.0f);
    meter.setMomentaryWindowMs (400.0f);
    meter.setShortTermWindowMs (3000.0f);
    meter.adaptiveEdges = false;

    for (int start = 0; start < tone.getNumSamples(); start += blockSamples)
        for (int c = 0; c < 2; ++c)
            meter.process (c, tone.getReadPointer (c, start), blockSamples);

    // The order has to match the members of ToneMeasurements: both RMS values first, then both
    // integrated ones.
    return { meter.getMeasurement (0, rmsType), meter.getMeasurement (1, rmsType), meter.getMeasurement (0, integratedType),
             meter.getMeasurement (1, integratedType) };
}

//==================================================================================================
// Channel layouts

void LoudnessTest::runLoudnessChannelLayoutTest (const ToneLayout& toneLayout)
{
    const std::uint8_t gainCorrection = getLoudness().getBool (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION) ? 1 : 0;

    // One second of a 1 kHz sine of peak 0.1 in one channel, silence in the others.
    const auto measureChannelTone = [&] (const juce::AudioChannelSet& channelSet, MeasurementType type, int index)
    {
        // A caller can substitute the layout given to the meter; without a function the channel
        // set itself is used. Channel count and index still come from channelSet, so a substitute
        // has to keep the same channel order.
        const auto layout = toneLayout ? toneLayout (channelSet) : channelSet;
        const auto channels = channelSet.size();
        LoudnessMeterSet meter;
        meter.prepare (channels, type, 480, gainCorrection, layout, toneRate);
        meter.adaptiveEdges = false;
        std::vector<std::vector<float>> buffers (static_cast<std::size_t> (channels), std::vector<float> (480, 0.0f));
        auto& toneBuffer = buffers[static_cast<std::size_t> (index)];

        for (int b = 0; b < 100; ++b)
        {
            // The phase runs on across blocks through 480 * b + i, which avoids clicks at the
            // joins. 6283.185 is 2 * pi * 1000, so each block holds ten periods of 48 samples, and
            // 100 blocks make 48000 samples.
            for (int i = 0; i < 480; ++i)
                toneBuffer[static_cast<std::size_t> (i)] =
                    static_cast<float> (static_cast<double> (0.1f) * std::sin ((480 * b + i) / toneRate * 6283.185307179586));

            for (int c = 0; c < channels; ++c)
                meter.process (c, buffers[static_cast<std::size_t> (c)].data(), 480);
        }

        // A linked type yields one value for the whole layout, read at index 0 wherever the tone
        // was placed.
        return meter.getMeasurement (LoudnessTimeline::isPerChannel (type) ? index : 0, type);
    };

    using Channel = juce::AudioChannelSet;
    const auto channelSet714 = juce::AudioChannelSet::create7point1point4();
    // Pins the order in which JUCE numbers the 7.1.4 channels, since buffers and process calls go
    // by these indexes: LFE is 3, topFrontLeft 6 and topRearLeft 8.
    const std::vector<int> expectedChannelTypes { Channel::left, Channel::right, Channel::centre, Channel::LFE,
                                                  Channel::leftSurroundSide, Channel::rightSurroundSide,
                                                  Channel::topFrontLeft, Channel::topFrontRight, Channel::topRearLeft,
                                                  Channel::topRearRight, Channel::leftSurroundRear, Channel::rightSurroundRear };
    LOUDNESS_TEST_EXPECT (channelSet714.size() == static_cast<int>(expectedChannelTypes.size()));

    for (int channel = 0; channel < channelSet714.size(); ++channel)
        LOUDNESS_TEST_EXPECT (channelSet714.getTypeOfChannel(channel) == expectedChannelTypes[static_cast<size_t>(channel)]);

    {
        LoudnessMeterSet stereoMeter;
        // With no layout given, both channels of a two-channel meter have to count.
        stereoMeter.prepare (2, LOUDNESS_TYPE_MOMENTARY, 480, gainCorrection, std::nullopt, toneRate);
        LOUDNESS_TEST_EXPECT (stereoMeter.channelIsUsed(0));
        LOUDNESS_TEST_EXPECT (stereoMeter.channelIsUsed(1));
    }

    {
        const auto channelSet71 = juce::AudioChannelSet::create7point1();
        const auto sideIndex = channelSet71.getChannelIndexForType (Channel::leftSurroundSide);
        const auto rearIndex = channelSet71.getChannelIndexForType (Channel::leftSurroundRear);
        LoudnessMeterSet splitMeter;
        splitMeter.prepare (channelSet71.size(), LOUDNESS_TYPE_MOMENTARY, 480, gainCorrection, channelSet71, toneRate);
        LOUDNESS_TEST_EXPECT (splitMeter.channelIsUsed(sideIndex));
        LOUDNESS_TEST_EXPECT (splitMeter.channelIsUsed(rearIndex));

        const auto sideSplit = measureChannelTone (channelSet71, LOUDNESS_TYPE_MOMENTARY, sideIndex);
        const auto rearSplit = measureChannelTone (channelSet71, LOUDNESS_TYPE_MOMENTARY, rearIndex);
        LOUDNESS_TEST_EXPECT (std::isfinite(sideSplit));
        LOUDNESS_TEST_EXPECT (std::isfinite(rearSplit));
        // The tone is the same in both runs, so the difference is the channel weight alone. A
        // power factor of 1.41 on the side channel gives 10 * log10(1.41), or about 1.49 dB.
        LOUDNESS_TEST_EXPECT (std::abs((sideSplit - rearSplit) - 1.5f) < 0.25f);
    }

    const auto lfeIndex = channelSet714.getChannelIndexForType (Channel::LFE);
    const auto topFrontLeftIndex = channelSet714.getChannelIndexForType (Channel::topFrontLeft);
    const auto topRearLeftIndex = channelSet714.getChannelIndexForType (Channel::topRearLeft);
    {
        LoudnessMeterSet splitMeter;
        splitMeter.prepare (channelSet714.size(), LOUDNESS_TYPE_MOMENTARY, 480, gainCorrection, channelSet714, toneRate);
        // The LFE channel is left out of the measurement, which is why a tone placed there reads
        // as infinite at the end of this test.
        LOUDNESS_TEST_EXPECT (!splitMeter.channelIsUsed(lfeIndex));
        LOUDNESS_TEST_EXPECT (splitMeter.channelIsUsed(topFrontLeftIndex));
        LOUDNESS_TEST_EXPECT (splitMeter.channelIsUsed(topRearLeftIndex));
    }

    const auto topFrontSplit = measureChannelTone (channelSet714, LOUDNESS_TYPE_MOMENTARY, topFrontLeftIndex);
    const auto topFrontLinked = measureChannelTone (channelSet714, LOUDNESS_TYPE_MOMENTARY_LINKED, topFrontLeftIndex);
    const auto topRearSplit = measureChannelTone (channelSet714, LOUDNESS_TYPE_MOMENTARY, topRearLeftIndex);
    const auto topRearLinked = measureChannelTone (channelSet714, LOUDNESS_TYPE_MOMENTARY_LINKED, topRearLeftIndex);
    const auto lfeSplit = measureChannelTone (channelSet714, LOUDNESS_TYPE_MOMENTARY, lfeIndex);
    const auto lfeLinked = measureChannelTone (channelSet714, LOUDNESS_TYPE_MOMENTARY_LINKED, lfeIndex);
    LOUDNESS_TEST_EXPECT (std::isfinite(topFrontSplit));
    LOUDNESS_TEST_EXPECT (std::isfinite(topFrontLinked));
    LOUDNESS_TEST_EXPECT (std::isfinite(topRearSplit));
    LOUDNESS_TEST_EXPECT (std::isfinite(topRearLinked));
    // With the tone in one channel and silence elsewhere, the linked value has to equal that
    // channel's own value. Averaging over the 12 channels would put it about 10.8 dB lower.
    LOUDNESS_TEST_EXPECT (std::abs(topFrontSplit - topFrontLinked) < 0.25f);
    LOUDNESS_TEST_EXPECT (std::abs(topRearSplit - topRearLinked) < 0.25f);
    LOUDNESS_TEST_EXPECT (std::isinf(lfeSplit));
    // Holds for the linked value too: the only sounding channel is excluded and the rest are
    // silent, so no energy is left to sum.
    LOUDNESS_TEST_EXPECT (std::isinf(lfeLinked));
}
