#pragma once

// Turns a reference recording into a results record: the file is read into memory block by
// block, a temporary engine with the analysing engine's analysis settings measures it, and its
// results, with the file's path and name, replace the record. Nothing of the record changes
// unless the whole load succeeds.
//
// Progress runs from 0 to 0.5 while reading and from 0.5 to 1 while analysing; the progress
// callable is consulted once per block read and answers false to cancel.
//
// The recording is held whole as 32-bit floats, one audio buffer of the file's length rounded up
// to whole blocks. A file whose length does not fit such a buffer is refused before anything is
// allocated, never cut short.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <limits>

class Loudness;
class LoudnessResults;

class LoudnessReferenceDistribution
{
public:
    using Progress = std::function<bool (double)>;

    // The most samples per channel, after rounding up to whole blocks, that a buffer can hold.
    static constexpr std::int64_t maxBufferSamples = std::numeric_limits<int>::max();

    static constexpr const char* tooLongText = "The reference audio file is too long to load.";
    static constexpr const char* noMemoryText = "There is not enough memory to load the reference audio file.";

    // Loads reference from the audio file at path, analysed like engine analyses its own audio,
    // with readers from formats (given the basic formats when it has none). False for an empty
    // path, a missing or unreadable file, a cancel, a refused length and an analysis without
    // results; refusal, when given, then receives the text for the user of a refusal (too long,
    // no memory) and stays as it is otherwise.
    static bool loadFromFile (LoudnessResults& reference, const juce::String& path, const Loudness& engine,
                              juce::AudioFormatManager& formats, const Progress& progress,
                              juce::String* refusal = nullptr);

    // Registers the framework's basic formats in a manager that has none.
    static void ensureFormats (juce::AudioFormatManager& formats);

    // The text of path after its last "/"; the whole path when it has none.
    static juce::String fileNameOf (const juce::String& path);

private:
    static bool load (LoudnessResults& reference, const juce::String& path, const Loudness& engine,
                      juce::AudioFormatManager& formats, const Progress& progress, juce::String* refusal);
};
