#pragma once

// Whether an uncompressed WAV or AIFF file is shorter than its header says. The framework's
// readers take the sample count from the header and read silence where the file ends early, so
// a cut-off file would load as if it were whole; this compares the end of the declared sample
// data with the file's real size.

#include <juce_audio_formats/juce_audio_formats.h>

class AudioFileTruncation
{
public:
    // True when file is a WAV (RIFF, RIFX, RF64, BW64) or AIFF/AIFC file whose sample data, as
    // long as reader (opened on it) says, would end beyond the end of the file. False for every
    // other file and for files whose chunks cannot be followed.
    static bool isTruncated (const juce::File& file, const juce::AudioFormatReader& reader);

private:
    // The byte offset of the sample data in the file (of the first sample frame); -1 when the
    // file is neither WAV nor AIFF or has no sample data chunk.
    static juce::int64 findSampleDataStart (juce::InputStream& input);
};
