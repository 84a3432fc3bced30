#include "util/PluginSafeFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
juce::String systemError (const char* step, int error)
{
    return juce::String (step) + ": " + juce::String::fromUTF8 (std::strerror (error));
}

// Where the bytes for path must go: path itself when nothing or a regular file stands there,
// the final target of a link that ends at a regular file. Empty, with the reason, otherwise.
juce::String writeTarget (const juce::String& path, juce::String& reason)
{
    struct stat info {};
    if (lstat (path.toRawUTF8(), &info) != 0)
    {
        if (errno == ENOENT)
            return path;

        reason = systemError ("cannot inspect the path", errno);
        return {};
    }

    if (S_ISREG (info.st_mode))
        return path;

    if (! S_ISLNK (info.st_mode))
    {
        reason = "not a regular file";
        return {};
    }

    char resolved[PATH_MAX];
    if (realpath (path.toRawUTF8(), resolved) == nullptr || stat (resolved, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        reason = "a link that does not lead to a regular file";
        return {};
    }

    return juce::String::fromUTF8 (resolved);
}

bool writeAll (int fd, const char* bytes, std::size_t size, int& error)
{
    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }

        bytes += written;
        size -= static_cast<std::size_t> (written);
    }

    return true;
}

constexpr std::size_t copyBlockBytes = 1 << 16;

// Replaces file (as PluginSafeFile::write does) with what fill writes to the new file's
// descriptor; fill answers an empty string or why it failed.
juce::Result replaceFile (const juce::File& file, const std::function<juce::String (int fd)>& fill)
{
    juce::String reason;
    const auto target = writeTarget (file.getFullPathName(), reason);
    if (target.isEmpty())
        return juce::Result::fail (reason);

    const auto targetFile = juce::File (target);
    if (! targetFile.getParentDirectory().isDirectory())
        return juce::Result::fail ("the folder does not exist");

    // Hidden and unique, next to the target, so that the final rename stays on one file system.
    auto pattern = targetFile.getParentDirectory().getChildFile ("." + targetFile.getFileName() + ".XXXXXX")
                       .getFullPathName().toStdString();
    const int fd = mkostemp (pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return juce::Result::fail (systemError ("cannot create a temporary file", errno));

    const auto fail = [&] (const juce::String& message)
    {
        unlink (pattern.c_str());
        return juce::Result::fail (message);
    };

    // A replaced file keeps its permissions and owner; a new one gets what the user's mask allows.
    struct stat existing {};
    if (stat (target.toRawUTF8(), &existing) == 0)
    {
        [[maybe_unused]] const int owned = fchown (fd, existing.st_uid, existing.st_gid);
        fchmod (fd, existing.st_mode & 07777);
    }
    else
    {
        const auto mask = umask (0);
        umask (mask);
        fchmod (fd, 0666 & ~mask);
    }

    if (const auto failed = fill (fd); failed.isNotEmpty())
    {
        close (fd);
        return fail (failed);
    }

    if (fsync (fd) != 0)
    {
        const int error = errno;
        close (fd);
        return fail (systemError ("flush failed", error));
    }

    if (close (fd) != 0)
        return fail (systemError ("close failed", errno));

    if (rename (pattern.c_str(), target.toRawUTF8()) != 0)
        return fail (systemError ("cannot replace the file", errno));

    return juce::Result::ok();
}
} // namespace

juce::Result PluginSafeFile::write (const juce::File& file, const void* data, std::size_t size)
{
    return replaceFile (file, [data, size] (int fd)
    {
        int error = 0;
        return writeAll (fd, static_cast<const char*> (data), size, error) ? juce::String() : systemError ("write failed", error);
    });
}

juce::Result PluginSafeFile::copy (const juce::File& source, const juce::File& destination)
{
    // Without waiting, as a read: a FIFO put in place of the file never blocks the copy.
    const int from = open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (from < 0)
        return juce::Result::fail (systemError ("cannot open the file", errno));

    struct stat info {};
    if (fstat (from, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        close (from);
        return juce::Result::fail ("not a regular file");
    }

    const auto copied = replaceFile (destination, [from] (int fd)
    {
        std::vector<char> block (copyBlockBytes);
        for (;;)
        {
            const auto got = ::read (from, block.data(), block.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return systemError ("read failed", errno);
            if (got == 0)
                return juce::String();

            int error = 0;
            if (! writeAll (fd, block.data(), static_cast<std::size_t> (got), error))
                return systemError ("write failed", error);
        }
    });

    close (from);
    return copied;
}

juce::Result PluginSafeFile::writeText (const juce::File& file, const juce::String& text, const char* lineEnding)
{
    juce::MemoryOutputStream bytes;
    bytes.writeText (text, false, false, lineEnding);
    return write (file, bytes.getData(), bytes.getDataSize());
}

PluginSafeFile::ReadStatus PluginSafeFile::read (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& block)
{
    block.reset();

    // Without waiting: opening a FIFO for reading would otherwise block until a writer came.
    const int fd = open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadStatus::missing : ReadStatus::failed;

    const auto finish = [fd, &block] (ReadStatus status)
    {
        close (fd);
        if (status != ReadStatus::ok)
            block.reset();
        return status;
    };

    struct stat info {};
    if (fstat (fd, &info) != 0)
        return finish (ReadStatus::failed);

    if (! S_ISREG (info.st_mode))
        return finish (ReadStatus::notRegular);

    if (info.st_size < 0 || static_cast<std::uint64_t> (info.st_size) > maxBytes)
        return finish (ReadStatus::tooLarge);

    // One pass; a file that grew past the cap since fstat is refused as well.
    block.setSize (static_cast<std::size_t> (info.st_size) + 1, false);
    std::size_t filled = 0;

    for (;;)
    {
        if (filled == block.getSize())
        {
            if (block.getSize() > maxBytes)
                return finish (ReadStatus::tooLarge);
            block.setSize (std::min (maxBytes + 1, block.getSize() * 2), false);
        }

        const auto got = ::read (fd, static_cast<char*> (block.getData()) + filled, block.getSize() - filled);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return finish (ReadStatus::failed);
        }

        if (got == 0)
            break;

        filled += static_cast<std::size_t> (got);
        if (filled > maxBytes)
            return finish (ReadStatus::tooLarge);
    }

    block.setSize (filled, false);
    return finish (ReadStatus::ok);
}
