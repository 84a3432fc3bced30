// Thousands of mutants of small PNG and JPEG files named as a theme's texture, through the
// look-and-feel manager's own path from the file name to the slot's picture: none may crash,
// hang, or make the code ask for more memory than the largest picture a texture may be; each
// gives its slot a picture, its own or the built-in one, and the built-in one with a line in the
// log. The mutants are the same on every run
// (fixed seeds); a failure names the mutant's number and what was done to its seed, which is
// enough to make it again.

#include "gui/PluginLookAndFeelManager.h"
#include "gui/PluginPictureFile.h"

#include "AllocationCounter.h"
#include "PictureFileMutator.h"
#include "ProgressWait.h"
#include "ScopedTempFolder.h"
#include "TestLogLines.h"
#include "TestPictureFiles.h"

#include <gtest/gtest.h>

#include <png.h>

#include <atomic>
#include <iostream>
#include <map>

namespace
{
constexpr int mutantsPerKind = 3000;
constexpr std::uint32_t firstSeed = 20261229;

// The largest picture a texture may be, in the framework's four bytes a pixel, and room for the
// decoders' own tables.
constexpr std::size_t allocationCeiling = static_cast<std::size_t> (PluginPictureFile::maxPixels) * 4 + 8 * 1024 * 1024;

struct Seed
{
    const char* name;
    juce::MemoryBlock bytes;
};

// A grey, interlaced PNG: the one layout the framework's writer does not make.
juce::MemoryBlock greyPng (int width, int height)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32> (width);
    image.height = static_cast<png_uint_32> (height);
    image.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> pixels (static_cast<size_t> (width * height));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<png_byte> (i * 7);

    png_alloc_size_t size = 0;
    png_image_write_to_memory (&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    juce::MemoryBlock bytes (size);
    png_image_write_to_memory (&image, bytes.getData(), &size, 0, pixels.data(), 0, nullptr);
    bytes.setSize (size);
    return bytes;
}

juce::MemoryBlock withAlpha (int width, int height)
{
    auto picture = TestPictureFiles::gradient (width, height).convertedToFormat (juce::Image::ARGB);
    picture.multiplyAllAlphas (0.5f);
    return TestPictureFiles::encode (juce::PNGImageFormat(), picture);
}

std::vector<Seed> pngSeeds()
{
    return { { "rgb.png", TestPictureFiles::png (24, 16) }, { "alpha.png", withAlpha (17, 9) }, { "grey.png", greyPng (13, 11) } };
}

std::vector<Seed> jpegSeeds()
{
    return { { "colour.jpg", TestPictureFiles::jpeg (24, 16) }, { "odd.jpg", TestPictureFiles::jpeg (17, 9) } };
}
} // namespace

TEST (PluginLookAndFeelTexturesFuzz, MutantsNeverCrashHangOrAllocateBeyondTheirBound)
{
    const ScopedTempFolder scratch ("zel-texture-fuzz");
    const std::vector<Seed> kinds[] = { pngSeeds(), jpegSeeds() };
    const char* const kindNames[] = { "PNG", "JPEG" };

    // A small slot and a small built-in picture keep each mutant quick; the path is the editor's.
    const auto builtIn = TestPictureFiles::jpeg (16, 16);
    PluginLookAndFeelManager manager;

    TestLogLines log;
    std::atomic<std::int64_t> done { 0 };
    const ProgressWait::StallWatchdog watchdog ("the texture mutants", [&] { return done.load(); });

    std::map<std::string, std::map<std::string, int>> outcomes;
    std::vector<std::string> failures;

    PluginLookAndFeelManager reference;
    reference.cachedImage (0, {}, 32, 32, builtIn.getData(), static_cast<int> (builtIn.getSize()));
    const auto builtInSlot = reference.cacheEntry (0, false);
    const auto showsBuiltIn = [&] (const juce::Image& slot)
    {
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (slot.getPixelAt (x, y) != builtInSlot.getPixelAt (x, y))
                    return false;
        return true;
    };

    for (int index = 0; index < 2 * mutantsPerKind; ++index, ++done)
    {
        const int kind = index % 2;
        const auto& seeds = kinds[kind];
        const auto& seed = seeds[static_cast<size_t> (index / 2) % seeds.size()];
        std::string description;
        PictureFileMutator mutator (firstSeed + static_cast<std::uint32_t> (index));
        const auto mutant = mutator.mutate (seed.bytes, description);

        // A new name each time, so that every mutant is decoded.
        const auto file = scratch.file ("mutant " + juce::String (index));
        ASSERT_TRUE (file.replaceWithData (mutant.getData(), mutant.getSize()));

        log.clear();
        bool rebuilt = false;
        std::size_t largest = 0;
        {
            const ScopedAllocationCeiling ceiling (allocationCeiling);
            rebuilt = manager.cachedImage (0, file.getFullPathName(), 32, 32, builtIn.getData(), static_cast<int> (builtIn.getSize()));
            largest = ceiling.largest();
        }
        file.deleteFile();

        const auto slot = manager.cacheEntry (0, false);
        const auto what = "mutant " + std::to_string (index) + " of " + seed.name + " (" + description + "): ";
        if (! rebuilt || ! slot.isValid())
            failures.push_back (what + "no picture in the slot");
        else if (largest > allocationCeiling)
            failures.push_back (what + "asked for " + std::to_string (largest) + " bytes at once");
        else if (const bool builtInShown = showsBuiltIn (slot); log.naming (file.getFullPathName() + " ") != (builtInShown ? 1 : 0))
            failures.push_back (what + (builtInShown ? "the built-in texture without its one log line" : "a log line for a picture shown"));

        ++outcomes[kindNames[kind]][showsBuiltIn (slot) ? "built-in texture" : "own picture"];
    }

    for (const auto& [kind, counts] : outcomes)
    {
        std::cout << kind << " mutants:";
        for (const auto& [outcome, count] : counts)
            std::cout << " " << outcome << " " << count;
        std::cout << "\n";
    }

    EXPECT_EQ (done.load(), 2 * mutantsPerKind);
    EXPECT_TRUE (failures.empty()) << failures.size() << " mutants failed; the first:\n" << failures.front();
    for (size_t i = 1; i < std::min<size_t> (failures.size(), 10); ++i)
        ADD_FAILURE() << failures[i];
}
