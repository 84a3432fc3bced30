/*
 * Judges a base-64 text by its form alone, without decoding it.
 */
#include "engine/LoudnessBase64Text.h"

bool LoudnessBase64Text::isIntact (const juce::String& text)
{
    static const juce::String alphabet (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+");

    const auto dot = text.indexOfChar ('.');

    // Ten digits at most, so bytes * 8 below cannot overflow 64 bits.
    if (dot <= 0 || dot > 10 || ! text.substring (0, dot).containsOnly ("0123456789"))
        return false;

    const auto bytes = text.substring (0, dot).getLargeIntValue();
    const auto data = text.substring (dot + 1);

    // Six bits per character, rounded up: 4 bytes take 37 / 6 = 6 characters.
    if (static_cast<juce::int64> (data.length()) != (bytes * 8 + 5) / 6)
        return false;

    return data.containsOnly (alphabet);
}
