#pragma once

// A stream that reads as the stream it owns, except for a few four-byte words given in advance,
// which read as the replacement bytes wherever a read covers them. It lets the framework's WAV
// reader see a header with the fields it mishandles taken out, without copying the file.

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <vector>

class PatchedInputStream : public juce::InputStream
{
public:
    struct Patch
    {
        juce::int64 offset = 0; // from the start of the stream
        std::array<char, 4> bytes {};
    };

    PatchedInputStream (std::unique_ptr<juce::InputStream> source, std::vector<Patch> patches);

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }
    int read (void* destBuffer, int maxBytesToRead) override;

private:
    const std::unique_ptr<juce::InputStream> source;
    const std::vector<Patch> patches;

    JUCE_DECLARE_NON_COPYABLE (PatchedInputStream)
};
