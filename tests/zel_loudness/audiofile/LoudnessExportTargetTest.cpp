#include "audiofile/LoudnessExportTarget.h"

#include <gtest/gtest.h>

TEST (LoudnessExportTarget, NamesStayInsideTheExportFolder)
{
    struct Case
    {
        const char* directory;
        const char* pattern;
        const char* name;
        const char* target; // null when refused
    };

    const Case cases[] {
        { "/music/out", "%filename%-optimized", "song", "/music/out/song-optimized.wav" },
        { "/music/out", "%filename%", "song.final", "/music/out/song.final.wav" },
        { "/music/out", "master", "song", "/music/out/master.wav" },
        { "/music/out", "%filename%/%filename%", "song", "/music/out/song/song.wav" },
        { "/music/out", "a//./%filename%", "song", "/music/out/a/song.wav" },
        { "/music/out", "%FILENAME%", "song", "/music/out/%FILENAME%.wav" },
        { "/music/out", "../%filename%", "song", nullptr },
        { "/music/out", "sub/../../%filename%", "song", nullptr },
        { "/music/out", "%filename%/x", "..", nullptr },
        { "/music/out", "/etc/%filename%", "song", nullptr },
        { "/music/out", "~/%filename%", "song", nullptr },
        { "music/out", "%filename%", "song", nullptr },
        { "", "%filename%", "song", nullptr },
    };

    for (const auto& c : cases)
    {
        juce::File target ("/untouched");
        const auto result = LoudnessExportTarget::resolve (c.directory, c.pattern, c.name, target);

        if (c.target == nullptr)
        {
            EXPECT_TRUE (result.failed()) << c.pattern << " " << c.name;
            EXPECT_TRUE (result.getErrorMessage().isNotEmpty());
            EXPECT_EQ (target, juce::File ("/untouched"));
        }
        else
        {
            EXPECT_TRUE (result.wasOk()) << c.pattern << ": " << result.getErrorMessage();
            EXPECT_EQ (target.getFullPathName(), juce::String (c.target)) << c.pattern;
        }
    }
}
