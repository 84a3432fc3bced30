// Writes the self-tests' recordings below the folder given: zel_test_recordings <folder>
// (the self-test run is then started in that folder).

#include "LoudnessTest/LoudnessTestRecordings.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: zel_test_recordings <folder>\n";
        return 1;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto result = LoudnessTestRecordings::writeAll (folder);

    if (result.failed())
    {
        std::cerr << result.getErrorMessage() << "\n";
        return 1;
    }

    return 0;
}
