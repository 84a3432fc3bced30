#pragma once

// In the checked build (ZEL_CHECKED_BUILD) the framework's assertions are evaluated in Release and
// reported through its logger; built as it ships, there are none. The test programs install a
// logger that fails the running test on one, except while an ExpectedJuceAssertions lives: a test
// that feeds invalid input on purpose (bad bytes, a host breaking the API's rules) expects the
// framework or the SDK to complain about it, and checks what the code does after the complaint.

class ExpectedJuceAssertions
{
public:
    ExpectedJuceAssertions();
    ~ExpectedJuceAssertions();

    ExpectedJuceAssertions (const ExpectedJuceAssertions&) = delete;
    ExpectedJuceAssertions& operator= (const ExpectedJuceAssertions&) = delete;

    // The assertions logged, on any thread, since this scope began: a test whose assertion comes
    // from another thread waits for it before the scope ends.
    int count() const;

    // Whether this build reports failed assertions at all; without, count() stays 0.
    static bool areReported();

    // Installed by the test programs' entry for the whole run.
    static void installLogger();
    static void removeLogger();

private:
    const int seenBefore;
};
