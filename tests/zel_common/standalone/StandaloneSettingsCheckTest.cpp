#include "standalone/StandaloneSettingsCheck.h"

#include <gtest/gtest.h>

using StandaloneSettingsCheck::isFrameworkBase64;

TEST (StandaloneSettingsCheck, TakesWhatTheFrameworkWritesOfEverySize)
{
    juce::Random random (7);
    for (size_t size = 0; size < 200; ++size)
    {
        juce::MemoryBlock block (size);
        random.fillBitsRandomly (block.getData(), size);
        const auto text = block.toBase64Encoding();
        EXPECT_TRUE (isFrameworkBase64 (text, size)) << text;
        if (size > 0)
        {
            EXPECT_FALSE (isFrameworkBase64 (text, size - 1)) << text;
        }
    }
}

TEST (StandaloneSettingsCheck, RefusesWhatTheFrameworkWouldDecodeUnsafely)
{
    const char* const refused[] = {
        "-1.AAAA",            // a negative count: the largest block there is
        "2000000000.AAAA",    // more bytes than the characters hold
        "3.AAA",              // one character short of three bytes
        "3.AAAAA",            // one too many
        "+3.AAAA",            // a sign
        " 3.AAAA",            // a space
        "3.AA A",             // a character outside the alphabet
        "3.AA=A",
        "AAAA",               // no count at all
        ".AAAA",
        "99999999999.AAAA",   // more digits than any count
    };
    for (const auto* text : refused)
        EXPECT_FALSE (isFrameworkBase64 (text, 1 << 20)) << text;
}
