// Writes that never replace what is not a regular file and never leave a partial file; reads
// that never block on a FIFO, never swallow a device and never exceed their cap.
#include "util/PluginSafeFile.h"

#include "ScopedTempFolder.h"
#include "WriterTargets.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST (PluginSafeFile, WritesOnlyRegularFilesAndKeepsEveryOtherTarget)
{
    const ScopedTempFolder scratch ("zel-safe-write");
    const WriterTargets targets (scratch.get());
    const juce::String text ("the new content, long enough that a full disk cannot hold it");

    for (const auto& target : targets.all())
    {
        juce::Result written = juce::Result::ok();
        {
            const WriterTargets::FullDisk full (targets, target);
            written = PluginSafeFile::writeText (target.path, text);
        }

        EXPECT_EQ (written.wasOk(), target.writable) << target.kind << ": " << written.getErrorMessage();
        EXPECT_TRUE (targets.check (target, text));
    }
}

TEST (PluginSafeFile, KeepsTheModeOfAReplacedFileAndRefusesAMissingFolder)
{
    const ScopedTempFolder scratch ("zel-safe-write-mode");
    const auto file = scratch.file ("private.txt");
    ASSERT_TRUE (file.replaceWithText ("old"));
    ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), 0600), 0);

    ASSERT_TRUE (PluginSafeFile::writeText (file, "a\nb", "\r\n").wasOk());
    EXPECT_EQ (file.loadFileAsString(), "a\r\nb");

    struct stat info {};
    ASSERT_EQ (stat (file.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    EXPECT_TRUE (PluginSafeFile::writeText (scratch.file ("absent/file.txt"), "x").failed());
    EXPECT_FALSE (scratch.file ("absent").exists());

    // A link that leads nowhere is not a regular file either.
    ASSERT_TRUE (scratch.file ("nowhere").createSymbolicLink (scratch.file ("dangling"), true));
    EXPECT_TRUE (PluginSafeFile::writeText (scratch.file ("dangling"), "x").failed());
    EXPECT_FALSE (scratch.file ("nowhere").exists());
}

TEST (PluginSafeFile, ReadsRegularFilesWithinTheCapOnly)
{
    const ScopedTempFolder scratch ("zel-safe-read");
    const WriterTargets targets (scratch.get());

    struct Case
    {
        juce::File file;
        std::size_t cap;
        PluginSafeFile::ReadStatus status;
    };

    using Status = PluginSafeFile::ReadStatus;
    const auto regular = targets.all()[0].path;
    const auto size = static_cast<std::size_t> (regular.getSize());
    std::vector<Case> cases {
        { regular, size, Status::ok },
        { regular, size - 1, Status::tooLarge },
        { targets.all()[1].path, 1024, Status::ok }, // a link to a regular file
        { scratch.file ("absent"), 1024, Status::missing },
    };

    for (const auto& target : targets.all())
        if (! target.writable && target.kind != "full disk")
            cases.push_back ({ target.path, 1024, Status::notRegular });

    for (const auto& c : cases)
    {
        juce::MemoryBlock block;
        EXPECT_EQ (PluginSafeFile::read (c.file, c.cap, block), c.status) << c.file.getFullPathName();
        EXPECT_EQ (block.toString(), c.status == Status::ok ? juce::String (WriterTargets::oldText) : juce::String())
            << c.file.getFullPathName();
    }
}
