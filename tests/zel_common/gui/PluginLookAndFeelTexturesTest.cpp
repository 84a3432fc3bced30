#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"

#include "AllocationCounter.h"
#include "ProgressWait.h"
#include "ScopedTempFolder.h"
#include "TestLogLines.h"
#include "TestPictureFiles.h"

#include <juce_opengl/juce_opengl.h>

#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace
{
using Manager = PluginLookAndFeelManager;

juce::Image embeddedPicture (int index)
{
    const auto embedded = Manager::embeddedTexture (index);
    return juce::ImageFileFormat::loadFrom (embedded.data, static_cast<size_t> (embedded.size));
}

bool build (Manager& manager, int index, const juce::String& fileName)
{
    const auto embedded = Manager::embeddedTexture (index);
    return manager.cachedImage (index, fileName, embedded.width, embedded.height, embedded.data, embedded.size);
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); y += 37)
        for (int x = 0; x < a.getWidth(); x += 41)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

void darkTheme (Manager& manager)
{
    PluginParams params;
    for (int i = PLUGIN_PARAM_FLOAT_SOURCE_R; i <= PLUGIN_PARAM_FLOAT_OUTPUT_B; ++i)
        params.setFloat (i, true, 40.0f);
    params.setBoolChecked (PLUGIN_PARAM_BOOL_PREFER_DARK, false, true);
    manager.loadColoursFromParams (params);
}

class PluginLookAndFeelTextures : public testing::Test
{
protected:
    ScopedTempFolder folder { "zel-textures" };
    Manager manager;
};

TEST_F (PluginLookAndFeelTextures, EmbeddedPicturesHaveTheirSlotSizes)
{
    const std::pair<int, int> sizes[] = { { 1024, 1024 }, { 1024, 576 }, { 1024, 1024 }, { 1024, 1024 } };
    for (int index = 0; index < 4; ++index)
    {
        const auto picture = embeddedPicture (index);
        EXPECT_EQ (picture.getWidth(), sizes[index].first) << index;
        EXPECT_EQ (picture.getHeight(), sizes[index].second) << index;
    }
    EXPECT_EQ (Manager::embeddedTexture (4).data, nullptr);
}

TEST_F (PluginLookAndFeelTextures, OneNameBuildsOnceAndPurgeForcesARebuild)
{
    EXPECT_TRUE (build (manager, 1, {}));
    EXPECT_FALSE (build (manager, 1, {}));
    const auto software = manager.cacheEntry (1, false);
    EXPECT_EQ (software.getFormat(), juce::Image::RGB);
    EXPECT_TRUE (samePixels (software, embeddedPicture (1)));

    // No OpenGL context here: no context copy, no context cache.
    EXPECT_TRUE (manager.cacheEntry (1, true).isNull());
    EXPECT_FALSE (manager.hasCacheForContext());

    manager.purgeCache();
    EXPECT_TRUE (build (manager, 1, {}));
    EXPECT_FALSE (build (manager, 1, {}));
}

TEST_F (PluginLookAndFeelTextures, UnusableFilesGiveTheEmbeddedPicture)
{
    const auto garbage = folder.file ("garbage.jpg");
    garbage.replaceWithText ("not a picture at all");

    // A valid picture, but one byte over the limit: never decoded.
    const auto oversized = folder.file ("oversized.png");
    {
        juce::Image red (juce::Image::RGB, 8, 8, false);
        red.clear (red.getBounds(), juce::Colours::red);
        juce::FileOutputStream out (oversized);
        juce::PNGImageFormat().writeImageToStream (red, out);
    }
    std::filesystem::resize_file (oversized.getFullPathName().toStdString(),
                                  static_cast<std::uintmax_t> (Manager::maxTextureFileBytes + 1));

    const juce::String names[] = { folder.file ("missing.jpg").getFullPathName(), garbage.getFullPathName(),
                                   oversized.getFullPathName() };
    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        Manager fresh;
        EXPECT_TRUE (build (fresh, 2, name));
        EXPECT_TRUE (samePixels (fresh.cacheEntry (2, false), embeddedPicture (2)));
        // The name is remembered: not tried again until it changes.
        EXPECT_FALSE (build (fresh, 2, name));
    }
}

TEST_F (PluginLookAndFeelTextures, UserFileIsStretchedOverTheSlot)
{
    const auto file = folder.file ("green.png");
    {
        juce::Image green (juce::Image::RGB, 16, 9, false);
        green.clear (green.getBounds(), juce::Colour (0, 200, 0));
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (green, out);
    }

    EXPECT_TRUE (build (manager, 1, file.getFullPathName()));
    const auto image = manager.cacheEntry (1, false);
    ASSERT_EQ (image.getWidth(), 1024);
    EXPECT_EQ (image.getPixelAt (512, 288), juce::Colour (0, 200, 0));
    EXPECT_NEAR (image.getPixelAt (0, 0).getGreen(), 200, 4);
    EXPECT_NEAR (image.getPixelAt (1023, 575).getGreen(), 200, 4);

    // Back to the embedded picture when the name goes.
    EXPECT_TRUE (build (manager, 1, {}));
    EXPECT_TRUE (samePixels (manager.cacheEntry (1, false), embeddedPicture (1)));
}

TEST_F (PluginLookAndFeelTextures, PngAndJpegFilesShowTheirPixels)
{
    const juce::MemoryBlock files[] = { TestPictureFiles::png (64, 48), TestPictureFiles::jpeg (64, 48) };
    for (const auto& bytes : files)
    {
        const auto file = folder.file ("picture");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        SCOPED_TRACE (juce::String::toHexString (bytes.getData(), 4));

        // What the framework's loader makes of the valid file, drawn as the slot draws it.
        juce::Image expected (juce::Image::RGB, 1024, 576, true, juce::SoftwareImageType());
        {
            juce::Graphics g (expected);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize()), expected.getBounds().toFloat(),
                         juce::RectanglePlacement::stretchToFit);
        }

        Manager fresh;
        EXPECT_TRUE (build (fresh, 1, file.getFullPathName()));
        EXPECT_TRUE (samePixels (fresh.cacheEntry (1, false), expected));
    }
}

struct DamagedTexture
{
    const char* name;
    // Puts the damaged file (or what stands in its place) in the folder; answers its path.
    std::function<juce::File (const juce::File& folder)> make;
};

void PrintTo (const DamagedTexture& damaged, std::ostream* out)
{
    *out << damaged.name;
}

juce::File written (const juce::File& folder, const char* name, const juce::MemoryBlock& bytes)
{
    const auto file = folder.getChildFile (name);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

juce::MemoryBlock cutTo (juce::MemoryBlock bytes, size_t size)
{
    bytes.setSize (size);
    return bytes;
}

// A bit flipped in the PNG's last image data chunk, ahead of its checksum and the end chunk.
juce::MemoryBlock withBadChecksum (juce::MemoryBlock bytes)
{
    bytes[bytes.getSize() - 20] ^= 0x10;
    return bytes;
}

using namespace TestPictureFiles;

const DamagedTexture damagedTextures[] = {
    { "TruncatedPng", [] (const juce::File& folder) { return written (folder, "cut.png", cutTo (png (64, 48), 79)); } },
    { "PngWithABadChecksum", [] (const juce::File& folder) { return written (folder, "crc.png", withBadChecksum (png (64, 48))); } },
    { "PngOfAMillionByAMillionPixels",
      [] (const juce::File& folder) { return written (folder, "huge.png", withPngSize (png (64, 48), 1000000, 1000000)); } },
    { "PngOf12000By12000Pixels",
      [] (const juce::File& folder) { return written (folder, "large.png", withPngSize (png (64, 48), 12000, 12000)); } },
    { "Fifo",
      [] (const juce::File& folder)
      {
          const auto fifo = folder.getChildFile ("fifo.png");
          mkfifo (fifo.getFullPathName().toRawUTF8(), 0600);
          return fifo;
      } },
    { "Directory",
      [] (const juce::File& folder)
      {
          const auto directory = folder.getChildFile ("folder.png");
          directory.createDirectory();
          return directory;
      } },
    { "Device", [] (const juce::File&) { return juce::File ("/dev/zero"); } },
    { "EmptyFile", [] (const juce::File& folder) { return written (folder, "empty.png", {}); } },
    { "TruncatedJpeg",
      [] (const juce::File& folder)
      {
          const auto whole = jpeg (64, 48);
          return written (folder, "cut.jpg", cutTo (whole, whole.getSize() / 2));
      } },
    { "JpegOf65535By65535Pixels",
      [] (const juce::File& folder) { return written (folder, "huge.jpg", withJpegSize (jpeg (64, 48), 65535, 65535)); } },
};

class PluginLookAndFeelDamagedTextures : public testing::TestWithParam<DamagedTexture>
{
};

TEST_P (PluginLookAndFeelDamagedTextures, FallBackToTheBuiltInTextureWithOneLogLine)
{
    const ScopedTempFolder folder ("zel-damaged-texture");
    const auto path = GetParam().make (folder.get()).getFullPathName();
    const TestLogLines log;
    Manager manager;

    {
        // A FIFO would hold the decode until a writer came, which none does.
        const ProgressWait::StallWatchdog watchdog ("the decode of a damaged texture");
        // The built-in picture and the slot take about 3 MB each; a damaged file adds little.
        const ScopedAllocationCeiling ceiling (16 * 1024 * 1024);
        EXPECT_TRUE (build (manager, 2, path));
    }

    EXPECT_TRUE (samePixels (manager.cacheEntry (2, false), embeddedPicture (2)));
    EXPECT_EQ (log.naming ("Texture file " + path), 1);
    EXPECT_EQ (log.naming ("the built-in texture is shown instead"), 1);

    // Not tried again until the name changes.
    EXPECT_FALSE (build (manager, 2, path));
    EXPECT_EQ (log.naming ("Texture file " + path), 1);
}

INSTANTIATE_TEST_SUITE_P (Cases, PluginLookAndFeelDamagedTextures, testing::ValuesIn (damagedTextures),
                          [] (const testing::TestParamInfo<DamagedTexture>& tested) { return tested.param.name; });

// A 4 x 4 texture whose pixel (c, r) is (60c, 60r, 0), so every drawn pixel names its source.
juce::Image gridTexture()
{
    juce::Image grid (juce::Image::RGB, 4, 4, false, juce::SoftwareImageType());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            grid.setPixelAt (c, r, juce::Colour (static_cast<juce::uint8> (60 * c), static_cast<juce::uint8> (60 * r), 0));
    return grid;
}

juce::Image drawnTexture (Manager& manager, juce::Rectangle<float> area, bool cover, int width, int height)
{
    juce::Image target (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (target);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    PluginLookAndFeel::drawTexture (manager, g, area, false, 3, 0, 1.0f, cover);
    return target;
}

TEST_F (PluginLookAndFeelTextures, TextureDrawsOnlyInTheDarkPaletteAndCoversCentred)
{
    manager.fillImage (3, "grid", gridTexture(), nullptr);

    // Before any load the normal colour is black: dark. A light theme draws nothing.
    PluginParams light;
    for (int i = PLUGIN_PARAM_FLOAT_SOURCE_R; i <= PLUGIN_PARAM_FLOAT_OUTPUT_B; ++i)
        light.setFloat (i, true, 230.0f);
    manager.loadColoursFromParams (light);
    const auto nothing = drawnTexture (manager, { 0.0f, 0.0f, 8.0f, 4.0f }, true, 8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ (nothing.getPixelAt (x, y).getAlpha(), 0);

    darkTheme (manager);

    // Twice as wide as the texture and as high: scaled by 2, the overflow cut off equally at the
    // top and the bottom.
    const auto covered = drawnTexture (manager, { 0.0f, 0.0f, 8.0f, 4.0f }, true, 8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ (covered.getPixelAt (x, y), juce::Colour (static_cast<juce::uint8> (60 * (x / 2)),
                                                                static_cast<juce::uint8> (60 * ((y + 2) / 2)), 0))
                << x << "," << y;

    // Without cover the texture is tiled at its natural size from the area's corner.
    const auto tiled = drawnTexture (manager, { 2.0f, 1.0f, 6.0f, 3.0f }, false, 8, 4);
    EXPECT_EQ (tiled.getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_EQ (tiled.getPixelAt (2, 1), juce::Colour (0, 0, 0));
    EXPECT_EQ (tiled.getPixelAt (7, 3), juce::Colour (60, 120, 0));
    EXPECT_EQ (tiled.getPixelAt (5, 1), juce::Colour (180, 0, 0));

    // No texture in the slot: nothing.
    Manager empty;
    darkTheme (empty);
    const auto none = drawnTexture (empty, { 0.0f, 0.0f, 8.0f, 4.0f }, true, 8, 4);
    EXPECT_EQ (none.getPixelAt (3, 2).getAlpha(), 0);
}

//==================================================================================================
// OpenGL contexts: each window's context runs its jobs on its own render thread.

class GLWindow : public juce::Component, private juce::OpenGLRenderer
{
public:
    GLWindow()
    {
        setSize (64, 64);
        addToDesktop (0);
        setVisible (true);
        context.setRenderer (this);
        context.setComponentPaintingEnabled (false);
        context.setContinuousRepainting (false);
        context.attachTo (*this);
    }

    ~GLWindow() override { context.detach(); }

    bool waitUntilReady()
    {
        return ProgressWait::until ([this] { return ready.load(); }, ProgressWait::noProgress,
                                    [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); });
    }

    template <typename Job>
    void run (Job&& job)
    {
        context.executeOnGLThread ([&job] (juce::OpenGLContext&) { job(); }, true);
    }

    const void* address() const { return &context; }

private:
    void newOpenGLContextCreated() override { ready = true; }
    void renderOpenGL() override {}
    void openGLContextClosing() override {}

    juce::OpenGLContext context;
    std::atomic<bool> ready { false };
};

TEST_F (PluginLookAndFeelTextures, EachOpenGLContextGetsItsOwnTexture)
{
    setenv ("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    GLWindow first, second;
    ASSERT_TRUE (first.waitUntilReady());
    ASSERT_TRUE (second.waitUntilReady());

    // A slot without a copy for the current context is drawn from its software image.
    manager.fillImage (3, "grid", gridTexture(), nullptr);
    darkTheme (manager);
    juce::Image drawn;
    first.run ([&] { drawn = drawnTexture (manager, { 0.0f, 0.0f, 8.0f, 4.0f }, true, 8, 4); });
    EXPECT_EQ (drawn.getPixelAt (7, 3), juce::Colour (180, 120, 0));

    const auto buildAll = [this]
    {
        bool changed = false;
        for (int index = 0; index < 4; ++index)
            changed = build (manager, index, {}) || changed;
        return changed;
    };

    bool firstBuilt = false, firstAgain = true, firstHas = false, secondBuilt = false, secondHas = false;
    juce::Image firstCopy, secondCopy;
    first.run ([&] { firstBuilt = buildAll(); firstAgain = buildAll(); firstHas = manager.hasCacheForContext(); firstCopy = manager.cacheEntry (0, true); });
    second.run ([&] { secondBuilt = buildAll(); secondHas = manager.hasCacheForContext(); secondCopy = manager.cacheEntry (0, true); });

    EXPECT_TRUE (firstBuilt);
    EXPECT_FALSE (firstAgain);
    EXPECT_TRUE (firstHas);
    EXPECT_TRUE (secondBuilt);
    EXPECT_TRUE (secondHas);
    ASSERT_TRUE (firstCopy.isValid());
    ASSERT_TRUE (secondCopy.isValid());
    EXPECT_NE (juce::OpenGLImageType::getFrameBufferFrom (firstCopy), nullptr);
    EXPECT_NE (firstCopy.getPixelData(), secondCopy.getPixelData());
    firstCopy = {};
    secondCopy = {};

    // Closing the first context's textures leaves the second's.
    bool firstAfterPurge = true, secondAfterPurge = false;
    first.run ([&] { manager.purgeCache(); firstAfterPurge = manager.hasCacheForContext(); });
    second.run ([&] { secondAfterPurge = manager.hasCacheForContext(); });
    EXPECT_FALSE (firstAfterPurge);
    EXPECT_TRUE (secondAfterPurge);

    // Without a context every slot and every copy is rebuilt.
    manager.purgeCache();
    bool secondRebuilt = false, secondStale = true;
    second.run ([&] { secondStale = manager.hasCacheForContext(); secondRebuilt = buildAll(); });
    EXPECT_FALSE (secondStale);
    EXPECT_TRUE (secondRebuilt);

    // Every copy goes on its own thread before the contexts close.
    first.run ([&] { manager.purgeCache(); });
    second.run ([&] { manager.purgeCache(); });
}
} // namespace
