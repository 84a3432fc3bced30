/*
 * Builds a folder of write targets for tests and afterwards judges what a writer did to them. The
 * constructor makes each target on disk and lists it with its kind and whether a write should land
 * there. A test then loops over the list, holds a FullDisk object around each write, and passes
 * the target to check, which compares the disk with what was made. The mounted flag is shared: it
 * decides in FullDisk whether a size limit must play the full disk, and in the destructor whether
 * there is something to unmount.
 */
#include "WriterTargets.h"

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String kindOnDisk (const juce::File& file)
{
    // lstat looks at the path itself and does not follow a link, so a link that was replaced by a
    // regular file shows up as "regular" and not as "link".
    struct stat info {};
    if (lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return "missing";
    if (S_ISLNK (info.st_mode))
        return "link";
    if (S_ISDIR (info.st_mode))
        return "folder";
    if (S_ISFIFO (info.st_mode))
        return "fifo";
    if (S_ISCHR (info.st_mode))
        return "device";
    return S_ISREG (info.st_mode) ? "regular" : "other";
}

// Writes until the file system is full.
void fill (const juce::File& file)
{
    const int fd = open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;

    const std::vector<char> block (4096, 'x');
    // A short write still counts as progress. The loop ends at the first write that returns 0 or
    // an error, which on the small tmpfs comes after at most 16 blocks of 4096 bytes (64k).
    while (write (fd, block.data(), block.size()) > 0)
    {
    }
    close (fd);
}
} // namespace

WriterTargets::WriterTargets (const juce::File& scratch) : folder (scratch.getChildFile ("targets"))
{
    folder.createDirectory();

    // Only records the target; the caller makes the thing on disk. The path is returned by value,
    // so it stays valid when a later push_back moves the vector's elements.
    const auto add = [this] (const juce::String& kind, const juce::String& name, bool writable)
    {
        targets.push_back ({ kind, folder.getChildFile (name), writable });
        return targets.back().path;
    };

    add ("regular", "regular.out", true).replaceWithText (oldText);

    folder.getChildFile ("linked.out").replaceWithText (oldText);
    // The argument is the link to create, and it points at linked.out. That file is not in the
    // list, because check reaches it through the link.
    folder.getChildFile ("linked.out").createSymbolicLink (add ("link", "link.out", true), true);

    add ("empty folder", "empty-folder.out", false).createDirectory();

    const auto full = add ("folder", "folder.out", false);
    full.createDirectory();
    full.getChildFile ("inside").replaceWithText (oldText);

    mkfifo (add ("fifo", "fifo.out", false).getFullPathName().toRawUTF8(), 0644);

    // A node of the memory device, made here: /dev/null itself is never a target.
    if (mknod (folder.getChildFile ("device.out").getFullPathName().toRawUTF8(), S_IFCHR | 0644, makedev (1, 3)) == 0)
        targets.push_back ({ "device", folder.getChildFile ("device.out"), false });

    mountPoint = folder.getChildFile ("small-disk");
    mountPoint.createDirectory();
    // Mounting needs privileges the process may lack. A failure is no error here: the file then
    // goes into the ordinary folder and FullDisk limits the write instead.
    mounted = mount ("tmpfs", mountPoint.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") == 0;

    const auto onFullDisk = (mounted ? mountPoint : folder).getChildFile ("full-disk.out");
    onFullDisk.replaceWithText (oldText);
    targets.push_back ({ "full disk", onFullDisk, false });

    // Runs after full-disk.out has its old text; with the disk filled first there would be no room
    // for that text.
    if (mounted)
        fill (mountPoint.getChildFile ("filler"));
}

WriterTargets::~WriterTargets()
{
    // MNT_DETACH takes the mount out of the tree at once, even if a file on it is still open.
    if (mounted)
        umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH);
}

::testing::AssertionResult WriterTargets::check (const Target& target, const juce::String& expected) const
{
    const auto kind = kindOnDisk (target.path);
    // Maps the listed kind to a kindOnDisk answer: "full disk" gives "regular", "empty folder"
    // gives "folder", while "fifo", "device" and "link" stand for themselves.
    const auto made = target.kind == "regular" || target.kind == "full disk" ? juce::String ("regular")
                      : target.kind.contains ("folder")                        ? juce::String ("folder")
                                                                               : target.kind;
    if (kind != made)
        return ::testing::AssertionFailure() << target.kind << " became " << kind;

    if (target.kind == "link" && target.path.getLinkedTarget() != folder.getChildFile ("linked.out"))
        return ::testing::AssertionFailure() << "the link points elsewhere now";

    if (made == "regular" || target.kind == "link")
    {
        const auto content = target.path.loadFileAsString();
        // Loading through a link reads the file behind it, so one comparison serves both. The
        // "full disk" target is not writable and must therefore still hold oldText.
        const auto wanted = target.writable ? expected : juce::String (oldText);
        if (content != wanted)
            return ::testing::AssertionFailure() << target.kind << " holds \"" << content.substring (0, 80) << "\"";
    }

    if (target.kind == "folder" && target.path.getChildFile ("inside").loadFileAsString() != oldText)
        return ::testing::AssertionFailure() << "the folder's file changed";

    // No temporary file may be left behind next to the target.
    for (const auto& entry : juce::RangedDirectoryIterator (target.path.getParentDirectory(), false, "*",
                                                             juce::File::findFilesAndDirectories))
        if (entry.getFile().getFileName().startsWith ("." + target.path.getFileName()))
            return ::testing::AssertionFailure() << "left behind " << entry.getFile().getFileName();

    return ::testing::AssertionSuccess();
}

WriterTargets::FullDisk::FullDisk (const WriterTargets& targets, const Target& target)
{
    if (targets.mounted || target.kind != "full disk")
        return;

    rlimit current {};
    getrlimit (RLIMIT_FSIZE, &current);
    previousSoft = current.rlim_cur;
    previousHard = current.rlim_max;
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error instead,
    // and an ignored signal stays ignored in a program started meanwhile.
    previousHandler = std::signal (SIGXFSZ, SIG_IGN);

    rlimit small = current;
    // Only the soft limit drops, so the destructor may raise it again without privileges. A file
    // can then grow to 16 bytes, less than the 25 of oldText.
    small.rlim_cur = 16;
    limited = setrlimit (RLIMIT_FSIZE, &small) == 0;
}

WriterTargets::FullDisk::~FullDisk()
{
    if (! limited)
        return;

    rlimit previous { static_cast<rlim_t> (previousSoft), static_cast<rlim_t> (previousHard) };
    setrlimit (RLIMIT_FSIZE, &previous);
    // Comes after the limit is back, so no write can meet the small limit with the old handler in
    // place.
    std::signal (SIGXFSZ, previousHandler);
}
