#include "dsp/PatchedInputStream.h"

PatchedInputStream::PatchedInputStream (std::unique_ptr<juce::InputStream> sourceToUse, std::vector<Patch> patchesToApply)
    : source (std::move (sourceToUse)),
      patches (std::move (patchesToApply))
{
}

int PatchedInputStream::read (void* destBuffer, int maxBytesToRead)
{
    const auto start = source->getPosition();
    const auto bytesRead = source->read (destBuffer, maxBytesToRead);
    auto* bytes = static_cast<char*> (destBuffer);

    for (const auto& patch : patches)
        for (int i = 0; i < 4; ++i)
            if (const auto at = patch.offset + i; at >= start && at < start + bytesRead)
                bytes[at - start] = patch.bytes[static_cast<size_t> (i)];

    return bytesRead;
}
