#pragma once

// Whether a WAV, AIFF or FLAC file is shorter than its header says. The framework's readers take
// the sample count from the header and read silence where the file ends early, so a cut-off file
// would load as if it were whole. For uncompressed files this compares the end of the declared
// sample data with the file's real size; for FLAC, whose frames have no fixed size, it asks the
// decoder to find the last declared sample.

#include <juce_audio_formats/juce_audio_formats.h>

class AudioFileTruncation
{
public:
    // True when file is a WAV (RIFF, RIFX, RF64, BW64) or AIFF/AIFC file whose sample data, as
    // long as reader (opened on it) says, would end beyond the end of the file, or a FLAC file
    // in which the last sample its stream header declares cannot be found. False for every other
    // file and for files whose chunks cannot be followed.
    static bool isTruncated (const juce::File& file, const juce::AudioFormatReader& reader);

private:
    static bool isFlac (juce::InputStream& input);

    // True when the decoder cannot seek to the last of the declared samples: the frames holding
    // it are missing.
    static bool flacEndsBefore (const juce::File& file, juce::int64 declaredSamples);

    // The byte offset of the sample data in the file (of the first sample frame); -1 when the
    // file is neither WAV nor AIFF or has no sample data chunk.
    static juce::int64 findSampleDataStart (juce::InputStream& input);
};
