#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <vector>

// The places a writer can be pointed at, made fresh in a folder of their own: a regular file
// and a link to one (a writer replaces them, the link staying a link), and what it must never
// replace: an empty folder, a folder with a file, a FIFO, a device node (mknod, when the
// process may make one), and a file on a full disk (a small tmpfs mounted here when mounting is
// allowed; otherwise the disk is full by a file-size limit, see FullDisk). Each kept target
// holds oldText, which a failed write must leave.
class WriterTargets
{
public:
    struct Target
    {
        juce::String kind;
        juce::File path;
        // Whether a complete write is expected to land there.
        bool writable = false;
    };

    static constexpr const char* oldText = "the file as it was before";

    explicit WriterTargets (const juce::File& folder);
    ~WriterTargets();

    WriterTargets (const WriterTargets&) = delete;
    WriterTargets& operator= (const WriterTargets&) = delete;

    const std::vector<Target>& all() const noexcept { return targets; }

    // After a writer ran against target: a writable one holds expected (a link still a link,
    // its target replaced); any other stands as it was made, with its old content.
    ::testing::AssertionResult check (const Target& target, const juce::String& expected) const;

    // Around the write to target: when it is the "full disk" one and no tmpfs could be
    // mounted, writes beyond a few bytes fail by the process's file-size limit (inherited by a
    // program started meanwhile). Nothing otherwise.
    class FullDisk
    {
    public:
        FullDisk (const WriterTargets& targets, const Target& target);
        ~FullDisk();

    private:
        bool limited = false;
        unsigned long long previousSoft = 0;
        unsigned long long previousHard = 0;
        void (*previousHandler) (int) = nullptr;
    };

private:
    juce::File folder;
    juce::File mountPoint;
    bool mounted = false;
    std::vector<Target> targets;
};
