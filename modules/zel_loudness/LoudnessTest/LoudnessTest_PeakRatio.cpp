/*
 * Checks peak holding first on a bare meter set and then through a whole engine. The first part
 * feeds steady blocks of 10 ms, one loud and then quiet ones, and counts them to know when each
 * hold must let go. The second part builds a quiet stereo signal with one short burst, plays it
 * through an engine set to the ratio meter and reads the held peak, current peak and short-term
 * loudness from the stream's meter set under its lock.
 */
#include "LoudnessTest/LoudnessTest.h"

#include "dsp/LoudnessConversions.h"
#include "dsp/LoudnessMeterSet.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterChoices.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// The meter set's peak holds (short-term window, RMS window, since the last reset) and the
// peak-to-short-term-ratio meter, its names and unit and an engine that runs with it selected.

void LoudnessTest::runMeterPeakRatioTest()
{
    // Compares with a tolerance of 0.001 and accepts finite values only: NaN fails the magnitude
    // test, and two equal infinities are a mismatch as well. The reported line is the one inside
    // this lambda, so the label is what identifies the failing check.
    const auto expectNear = [] (const char* label, float actual, float expected)
    {
        constexpr float tolerance = 0.001f;
        const auto finite = [] (float v) { return std::abs (v) <= std::numeric_limits<float>::max(); };

        if (finite (actual) && finite (expected) && std::abs (actual - expected) < tolerance)
            return;

        std::ostringstream text;
        text << label << " mismatch (actual: " << actual << ", expected: " << expected << ", tolerance: " << tolerance << ")";
        PluginTest::expect (false, text.str(), __FILE__, __LINE__, __func__);
    };

    constexpr double rate = 48000.0;
    const auto stereo = juce::AudioChannelSet::stereo();

    {
        LoudnessMeterSet meter;
        // 480 samples at 48000 Hz are 10 ms, so the windows set below span 30 blocks (300 ms) and
        // 120 blocks (1200 ms).
        meter.prepare (1, LOUDNESS_TYPE_SHORT_TERM, 480, 1, std::nullopt, rate);

        for (const auto type : { LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_INTEGRATED, LOUDNESS_TYPE_TRUE_PEAK, LOUDNESS_TYPE_PEAK })
            meter.addLoudnessType (type);

        meter.setRmsWindowMs (300.0f);
        meter.setShortTermWindowMs (1200.0f);
        meter.restartWindows (1);

        std::vector<float> block (480);
        // Fills the block with one constant value, so the sample peak is the level itself and does
        // not depend on where a waveform is cut.
        const auto feed = [&] (float db, int blocks)
        {
            std::fill (block.begin(), block.end(), dbToGainF (false, db));

            for (int b = 0; b < blocks; ++b)
                meter.process (0, block.data(), static_cast<int> (block.size()));
        };
        // Kind 0 is the current value, 1 the hold over the short-term window, 2 the hold over the
        // RMS window and 3 the hold since the last reset.
        const auto statistic = [&] (MeasurementType type, int kind) { return meter.getStatistic (0, type, kind); };

        feed (-6.0f, 1);
        // The meter's own current readings serve as the expected values later, so the checks test
        // the holding and not the accuracy of the peak measurement.
        const auto measuredHighTruePeak = statistic (LOUDNESS_TYPE_TRUE_PEAK, 0);
        const auto measuredHighSamplePeak = statistic (LOUDNESS_TYPE_PEAK, 0);
        LOUDNESS_TEST_EXPECT (std::isfinite(measuredHighTruePeak));
        LOUDNESS_TEST_EXPECT (std::isfinite(measuredHighSamplePeak));
        expectNear ("Short-Term true peak high", statistic (LOUDNESS_TYPE_TRUE_PEAK, 1), measuredHighTruePeak);
        expectNear ("RMS sample peak high", statistic (LOUDNESS_TYPE_PEAK, 2), measuredHighSamplePeak);
        expectNear ("Integrated reset true peak high", statistic (LOUDNESS_TYPE_TRUE_PEAK, 3), measuredHighTruePeak);

        feed (-30.0f, 1);
        const auto measuredLowTruePeak = statistic (LOUDNESS_TYPE_TRUE_PEAK, 0);
        const auto measuredLowSamplePeak = statistic (LOUDNESS_TYPE_PEAK, 0);
        LOUDNESS_TEST_EXPECT (std::isfinite(measuredLowTruePeak));
        LOUDNESS_TEST_EXPECT (std::isfinite(measuredLowSamplePeak));
        expectNear ("Short-Term true peak before expiry", statistic (LOUDNESS_TYPE_TRUE_PEAK, 1), measuredHighTruePeak);
        expectNear ("RMS sample peak before expiry", statistic (LOUDNESS_TYPE_PEAK, 2), measuredHighSamplePeak);

        // 31 blocks in: the loud block has left the 300 ms window, not the 1200 ms one.
        feed (-30.0f, 29);
        expectNear ("RMS sample peak after expiry", statistic (LOUDNESS_TYPE_PEAK, 2), measuredLowSamplePeak);
        expectNear ("Short-Term true peak after RMS expiry", statistic (LOUDNESS_TYPE_TRUE_PEAK, 1), measuredHighTruePeak);

        // Now 122 blocks in, and a window of 120 reaches back to block 3. That leaves out the loud
        // first block and also the second, which contains the drop from -6 to -30. The hold is
        // therefore compared with the current value.
        feed (-30.0f, 91);
        expectNear ("Short-Term true peak after expiry", statistic (LOUDNESS_TYPE_TRUE_PEAK, 1), statistic (LOUDNESS_TYPE_TRUE_PEAK, 0));
        // This hold has no window. After 1.22 s it must still show the first block, and only
        // restartWindows below may clear it.
        expectNear ("Integrated reset true peak before reset", statistic (LOUDNESS_TYPE_TRUE_PEAK, 3), measuredHighTruePeak);

        meter.restartWindows (1);
        feed (-30.0f, 1);
        expectNear ("Integrated reset true peak after reset", statistic (LOUDNESS_TYPE_TRUE_PEAK, 3), statistic (LOUDNESS_TYPE_TRUE_PEAK, 0));
    }

    // Two tones at -42 dB with a 10 ms burst at -6 dB 0.9 s before the end.
    constexpr int signalLength = 288000;
    juce::AudioBuffer<float> signal (2, signalLength);

    // The factors are angular frequencies, about 997 and 1301 Hz. The burst begins at sample
    // 244799, one before the block boundary at 244800 = 510 * 480, so it spreads over two
    // processing blocks, with 1 sample in the first and 479 in the second.
    for (int i = 0; i < signalLength; ++i)
    {
        const auto t = static_cast<float> (i) / 48000.0f;
        const auto g = i >= 244799 && i < 244799 + 480 ? dbToGainF (false, -6.0f) : dbToGainF (false, -42.0f);
        signal.setSample (0, i, std::sin (6264.3359375f * t) * g);
        signal.setSample (1, i, (g * 0.83f) * std::sin (8174.42431640625f * t + 0.37f));
    }

    struct
    {
        int meterType = 8;
        std::string compactName = "PSR";
        std::string fullName = "PSR (True Peak - Short-Term)";
        MeasurementType peakLoudnessType = meterTypeWithLink (3, true);
        MeasurementType levelLoudnessType = meterTypeWithLink (1, true);
    } const peakRatioCase;

    const auto loudnessType = LOUDNESS_TYPE_SHORT_TERM_LINKED;
    LOUDNESS_TEST_EXPECT (peakRatioCase.peakLoudnessType == LOUDNESS_TYPE_TRUE_PEAK_LINKED && peakRatioCase.levelLoudnessType == loudnessType);
    LOUDNESS_TEST_EXPECT (std::string(statisticName(peakRatioCase.meterType, false)) == peakRatioCase.compactName);
    LOUDNESS_TEST_EXPECT (std::string(statisticName(peakRatioCase.meterType, true)) == peakRatioCase.fullName);
    // The unit must be plain dB even though a loudness type is selected, because the meter shows
    // the difference of two levels.
    LOUDNESS_TEST_EXPECT (std::string(levelUnitSuffix(peakRatioCase.meterType, loudnessType)) == " dB");

    // Expectations stay on this fixture; the engine under test is a second one's.
    LoudnessTest engineFixture (2);
    auto& e = engineFixture.getLoudness();
    e.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    e.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 480.0f);
    e.setFloat (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, false, 300.0f);
    e.setFloat (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS, false, 1200.0f);
    e.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, loudnessType, false);
    e.setInt (PLUGIN_PARAM_INT_METER_TYPE_V2, peakRatioCase.meterType, false);
    // With the statistics display off, the peak and loudness types checked further down have to be
    // measured because of the selected meter type.
    e.setBool (PLUGIN_PARAM_BOOL_SHOW_STATS, false, false);
    e.setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP, false, false);
    e.setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, false, false);
    e.setBool (PLUGIN_PARAM_BOOL_LEARN_SOURCE, false, false);
    e.setBool (PLUGIN_PARAM_BOOL_LEARN_TARGET, false, false);
    // From here on the limiter, lookahead, gains and bypass are set to neutral values, so that the
    // chosen signal decides the readings.
    e.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 0, false);
    e.setInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, 0, false);
    e.setInt (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 1, false);
    e.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, 0.0f);
    e.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, 0.0f);
    e.setInt (PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS, 1, false);
    e.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_MS, false, 0.0f);
    e.setInt (PLUGIN_PARAM_INT_OUTPUT_TYPE, 0, false);
    e.setFloat (PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2, false, 0.0f);
    e.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, 0.0f);
    e.setFloat (PLUGIN_PARAM_FLOAT_DRY_WET, false, 0.0f);
    e.setBool (PLUGIN_PARAM_BOOL_BYPASS, false, false);

    e.setChannelSet (stereo);
    e.setSampleRate (480, 2, 2, rate);
    e.prepareToPlay (2, 2, false, rate);

    juce::AudioBuffer<float> block (2, 480);

    // 288000 / 480 is exactly 600 blocks, so the copy never reads past the end of the signal.
    // Another length would have to stay a multiple of 480.
    for (int p = 0; p < signalLength; p += 480)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, signal, c, p, 480);

        e.process (2, 2, block, p);
    }

    float heldTruePeak = 0.0f, currentTruePeak = 0.0f, shortTerm = 0.0f;
    {
        auto& stream = e.getDefaultStream();
        // The meter belongs to the stream, so it is read under the stream's mutex, and the three
        // values are copied out before the scope ends.
        const std::lock_guard<std::shared_mutex> lock (stream.mutex);
        const auto* meter = stream.getMeterSet (LoudnessStreamContext::sidechainSlot);
        LOUDNESS_TEST_EXPECT (meter != nullptr);
        const auto& actualMeter = *meter;
        LOUDNESS_TEST_EXPECT (actualMeter.hasLoudnessType(peakRatioCase.peakLoudnessType));
        LOUDNESS_TEST_EXPECT (actualMeter.hasLoudnessType(peakRatioCase.levelLoudnessType));
        heldTruePeak = actualMeter.getStatistic (0, peakRatioCase.peakLoudnessType, 1);
        currentTruePeak = actualMeter.getStatistic (0, peakRatioCase.peakLoudnessType, 0);
        shortTerm = actualMeter.getMeasurement (0, peakRatioCase.levelLoudnessType);
    }

    // The burst is still in the short-term window: held far above the current peak, and above the
    // window's loudness by a ratio that the tones alone would not give.
    LOUDNESS_TEST_EXPECT (std::isfinite(heldTruePeak) && std::isfinite(currentTruePeak) && std::isfinite(shortTerm));
    // The burst lies 36 dB above the tones, -6 against -42, which leaves 6 dB of room over the
    // limit of 30.
    LOUDNESS_TEST_EXPECT (heldTruePeak - currentTruePeak > 30.0f);
    // Averaging 10 ms of burst over 1200 ms lowers its energy by about 20.8 dB, which keeps the
    // held peak well clear of the window's loudness.
    LOUDNESS_TEST_EXPECT (heldTruePeak - shortTerm > 10.0f);
}
