// What may reach the browser: only plain https addresses, and those as one argument of
// "xdg-open" with no shell in between.
#include "util/PluginLinkOpener.h"

#include "BrowserRecorder.h"

#include <gtest/gtest.h>

TEST (PluginLinkOpener, OnlyPlainHttpsAddressesPassTheGrammar)
{
    // A percent sign needs two hexadecimal digits after it, so "%20" passes while "%2" and "%zz"
    // fail. A port may be neither empty nor six digits long. '&' is refused although it is
    // ordinary in a query, which is why the passing row joins its values with '+'.
    const struct
    {
        // A juce::String and not a character pointer, because the last two rows are built at run
        // time. The final one is its 18-character prefix longer than maxLength.
        juce::String address;
        bool safe;
    } cases[] = {
        { "https://www.zelsoftware.example/vantorin/", true },
        { "HTTPS://x", true },
        { "https://updates.example.com:8443/update/latest.json?os=linux&arch=x64", false }, // '&'
        { "https://updates.example.com:8443/update/latest.json?os=linux+x64#top", true },
        { "https://x.example/a%20b/~user/file-1.2_3.zip", true },
        { "https://x.example/a%2", false },
        { "https://x.example/a%zz", false },
        { "https://", false },
        { "https:///etc/passwd", false },
        { "https://.example/", false },
        { "https://x..example/", false },
        { "https://-x.example/", false },
        { "https://x.example:/", false },
        { "https://x.example:123456/", false },
        { "https://user@x.example/", false },
        { "http://x.example/", false },
        { "file:///etc/passwd", false },
        { " https://x.example/", false },
        { "https://x.example/$(touch marker)", false },
        { "https://x.example/`touch marker`", false },
        { "https://x.example/\"; touch marker; \"", false },
        { "https://x.example/'", false },
        { "https://x.example/a b", false },
        { "https://x.example/a\tb", false },
        { "https://x.example/a\nb", false },
        { "https://x.example/a;b", false },
        { "https://x.example/a|b", false },
        { "https://x.example/a\\b", false },
        { "https://x.example/a<b>", false },
        { "https://x.example/" + juce::String::charToString (0x00e9), false },
        { "https://x.example/" + juce::String::repeatedString ("a", PluginLinkOpener::maxLength), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PluginLinkOpener::isSafeAddress (c.address), c.safe) << c.address;
}

TEST (PluginLinkOpener, AnAddressReachesXdgOpenVerbatimAsOneArgumentAndAHostileOneNever)
{
    const BrowserRecorder browser;
    // Each would create the marker file if a shell read it: by substitution, by closing a quote
    // and starting a new command, or by backticks.
    const juce::String hostile[] = {
        "https://x.example/$(touch " + browser.marker().getFullPathName() + ")",
        "https://x.example/\"; touch " + browser.marker().getFullPathName() + "; \"",
        "https://x.example/`touch " + browser.marker().getFullPathName() + "`",
    };

    // The refused addresses go first, so a browser call started by one of them would add to the
    // count checked below.
    for (const auto& address : hostile)
        EXPECT_FALSE (PluginLinkOpener::open (address)) << address;

    const juce::String address = "https://www.zelsoftware.example/vantorin/6.2.0/download?os=linux#notes";
    ASSERT_TRUE (PluginLinkOpener::open (address));
    // A true result from open does not say that the call has been recorded yet, so the test waits
    // for it.
    ASSERT_TRUE (browser.waitForCalls (1));

    const auto calls = browser.recorded();
    ASSERT_EQ (calls.size(), 1) << "a refused address starts nothing";
    // Joining the arguments with newlines checks number and text at once: a split address or an
    // extra argument would put a newline into the result.
    EXPECT_EQ (calls[0].joinIntoString ("\n").toStdString(), address.toStdString()) << "one argument, the address itself";
    EXPECT_FALSE (browser.marker().exists());
}
