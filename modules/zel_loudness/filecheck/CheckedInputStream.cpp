#include "filecheck/CheckedInputStream.h"

namespace LoudnessFileCheck
{
CheckedInputStream::CheckedInputStream (const juce::File& file)
    : juce::FileInputStream (file),
      isWav (file.hasFileExtension ("wav"))
{
}

bool CheckedInputStream::isExhausted()
{
    const auto exhausted = juce::FileInputStream::isExhausted();
    if (armed && exhausted)
        changed = true;
    return exhausted;
}

int CheckedInputStream::read (void* destBuffer, int maxBytesToRead)
{
    const auto bytesRead = juce::FileInputStream::read (destBuffer, maxBytesToRead);

    // A FLAC decoder reads in chunks that legitimately come back short at the end of the file;
    // a WAV reader asks for exactly the frames the header declares.
    if (armed && maxBytesToRead > 0 && (bytesRead <= 0 || (isWav && bytesRead < maxBytesToRead)))
        changed = true;

    return bytesRead;
}
} // namespace LoudnessFileCheck
