#pragma once

// Opens a web address in the user's browser. The framework's own way (URL::launchInDefaultBrowser,
// Process::openDocument and so a HyperlinkButton's click) hands the address to "/bin/sh -c" inside
// double quotes, so an address from outside holding "$(...)", a backtick or a quote runs a command.
// Here the address must pass a strict grammar first, and it reaches "xdg-open" as one argument of
// an argument vector, with no shell in between.

#include <juce_core/juce_core.h>

class PluginLinkOpener
{
public:
    // Longer than any download or documentation address; a browser's own limit is about this.
    static constexpr int maxLength = 2048;

    // "https://", a host of letters, digits, dots and hyphens with an optional port, then only
    // the path, query and fragment characters of RFC 3986 that no shell gives a meaning (letters,
    // digits and - . _ ~ / ? # = + : @ , and % with two hex digits): no quote, no whitespace, no
    // control or non-ASCII character, no user name in front of the host.
    static bool isSafeAddress (const juce::String& address);

    // Starts "xdg-open <address>" from the program search path and returns at once; false, with a
    // log line, for an address refused by isSafeAddress or when the program cannot be started.
    static bool open (const juce::String& address);
};
