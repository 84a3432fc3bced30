#pragma once

// A file stream that notices when the audio reader on it ran short of data. The framework's
// readers fill a short read with zeros and still report success, so a file cut after its header
// was written would otherwise measure as if it ended in silence. Once armed (after the reader
// has parsed the header) a read that returns nothing, a short read of a WAV file, or reaching
// the end of the stream marks the stream as changed; the flag is never cleared.

#include <juce_core/juce_core.h>

namespace LoudnessFileCheck
{
class CheckedInputStream : public juce::FileInputStream
{
public:
    explicit CheckedInputStream (const juce::File& file);

    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;

    void arm() noexcept { armed = true; }
    bool hasChanged() const noexcept { return changed; }

private:
    const bool isWav;
    bool armed = false;
    bool changed = false;
};
} // namespace LoudnessFileCheck
