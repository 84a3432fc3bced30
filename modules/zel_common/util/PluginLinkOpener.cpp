/*
 * Checks a link against a fixed grammar and hands it to xdg-open. isSafeAddress tests the scheme,
 * lets endOfAuthority walk the host and port, and goes through the rest from the position that
 * returns; open starts nothing until that check has passed. The list of started processes has no
 * lock, so calls to open must not overlap.
 */
#include "util/PluginLinkOpener.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
bool isHostCharacter (juce::juce_wchar c)
{
    // The limit of 128 keeps out letters and digits of other scripts, which isLetterOrDigit
    // accepts as well.
    return juce::CharacterFunctions::isLetterOrDigit (c) && c < 128;
}

bool isPathCharacter (juce::juce_wchar c)
{
    if (c < 128 && juce::CharacterFunctions::isLetterOrDigit (c))
        return true;

    // "%" is absent because isSafeAddress handles it with its two hex digits.
    return juce::String ("-._~/?#=+:@,").containsChar (c);
}

// "host[:port]" up to the first '/', '?' or '#'; returns the position after it, or -1.
int endOfAuthority (const juce::String& address, int start)
{
    int i = start;
    bool labelStart = true;

    for (; i < address.length(); ++i)
    {
        const auto c = address[i];

        if (c == '/' || c == '?' || c == '#' || c == ':')
            break;

        if (c == '.')
        {
            // A dot where a label should begin means an empty label, as in ".a" or "a..b".
            if (labelStart)
                return -1;
            labelStart = true;
        }
        else if (isHostCharacter (c) || (c == '-' && ! labelStart))
        {
            labelStart = false;
        }
        else
        {
            return -1;
        }
    }

    if (i == start || labelStart)
        return -1;

    if (i < address.length() && address[i] == ':')
    {
        const int portStart = ++i;
        // Takes five digits at most; a sixth stays at position i and fails the test below. That
        // test also refuses "user:12@host", where "@" follows the digits.
        while (i < address.length() && juce::CharacterFunctions::isDigit (address[i]) && i - portStart < 5)
            ++i;

        if (i == portStart || (i < address.length() && address[i] != '/' && address[i] != '?' && address[i] != '#'))
            return -1;
    }

    return i;
}

// Started browsers are kept until they end, so that they are reaped and leave no zombie.
std::vector<std::unique_ptr<juce::ChildProcess>>& launched()
{
    static std::vector<std::unique_ptr<juce::ChildProcess>> processes;
    return processes;
}
} // namespace

bool PluginLinkOpener::isSafeAddress (const juce::String& address)
{
    constexpr int schemeLength = 8;

    if (address.length() > maxLength || ! address.startsWithIgnoreCase ("https://"))
        return false;

    auto i = endOfAuthority (address, schemeLength);
    if (i < 0)
        return false;

    for (; i < address.length(); ++i)
    {
        const auto c = address[i];

        if (c == '%')
        {
            // Both digits must lie inside the text: an address ending in "%4" is refused.
            if (i + 2 >= address.length() || juce::CharacterFunctions::getHexDigitValue (address[i + 1]) < 0
                || juce::CharacterFunctions::getHexDigitValue (address[i + 2]) < 0)
                return false;
            // Skips the two digits; the loop's own step then passes the last one.
            i += 2;
        }
        else if (! isPathCharacter (c))
        {
            return false;
        }
    }

    return true;
}

bool PluginLinkOpener::open (const juce::String& address)
{
    if (! isSafeAddress (address))
    {
        // Cut to 200 characters and with line breaks replaced, so that a refused address stays on
        // one log line.
        juce::Logger::writeToLog ("Not opening the link \"" + address.substring (0, 200).replaceCharacters ("\r\n\t", "   ")
                                  + "\": it is not a plain https address.");
        return false;
    }

    auto& processes = launched();
    // Ended browsers are dropped here, at the next accepted link, not when they end.
    processes.erase (std::remove_if (processes.begin(), processes.end(), [] (const auto& p) { return ! p->isRunning(); }),
                     processes.end());

    auto process = std::make_unique<juce::ChildProcess>();

    // No output is read: the browser's messages go to /dev/null, not into a pipe nobody empties.
    if (! process->start (juce::StringArray { "xdg-open", address }, 0))
    {
        juce::Logger::writeToLog ("Could not start xdg-open to open " + address);
        return false;
    }

    processes.push_back (std::move (process));
    return true;
}
