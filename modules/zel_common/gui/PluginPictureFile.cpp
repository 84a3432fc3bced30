#include "gui/PluginPictureFile.h"

#include "util/PluginSafeFile.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <png.h>

namespace
{
// The decoders write straight into the framework's pixels, in its byte order.
static_assert (juce::PixelARGB::indexB == 0 && juce::PixelARGB::indexG == 1 && juce::PixelARGB::indexR == 2
               && juce::PixelARGB::indexA == 3);
static_assert (juce::PixelRGB::indexB == 0 && juce::PixelRGB::indexG == 1 && juce::PixelRGB::indexR == 2);

// A progressive JPEG may be made of any number of scans, each one a pass over the whole picture;
// real encoders write about a dozen.
constexpr int maxJpegScans = 100;
// The decoder's own working memory; a picture within the pixel bound needs far less.
constexpr long maxJpegWorkingBytes = 256L * 1024 * 1024;

juce::uint32 bigEndian32 (const juce::uint8* bytes) noexcept
{
    return (juce::uint32 { bytes[0] } << 24) | (juce::uint32 { bytes[1] } << 16) | (juce::uint32 { bytes[2] } << 8) | bytes[3];
}

int bigEndian16 (const juce::uint8* bytes) noexcept
{
    return (bytes[0] << 8) | bytes[1];
}

bool withinBounds (juce::uint32 width, juce::uint32 height, juce::String& problem)
{
    if (width == 0 || height == 0 || width > static_cast<juce::uint32> (PluginPictureFile::maxSide)
        || height > static_cast<juce::uint32> (PluginPictureFile::maxSide)
        || juce::int64 { width } * height > PluginPictureFile::maxPixels)
    {
        problem = "declares a picture of " + juce::String (width) + " x " + juce::String (height)
                  + " pixels, which no texture may be";
        return false;
    }
    return true;
}

//==================================================================================================
// PNG: the header's first chunk must be IHDR, which holds the dimensions.
constexpr juce::uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

bool isPng (const juce::uint8* bytes, std::size_t size) noexcept
{
    return size >= sizeof (pngSignature) && std::memcmp (bytes, pngSignature, sizeof (pngSignature)) == 0;
}

juce::Image decodePng (const juce::uint8* bytes, std::size_t size, juce::String& problem)
{
    if (size < 8 + 8 + 13 + 4 || bigEndian32 (bytes + 8) != 13 || std::memcmp (bytes + 12, "IHDR", 4) != 0)
    {
        problem = "is a PNG file without its header";
        return {};
    }

    const auto width = bigEndian32 (bytes + 16);
    const auto height = bigEndian32 (bytes + 20);
    if (! withinBounds (width, height, problem))
        return {};

    // libpng's simplified reader catches its own errors and answers 0 on any of them.
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    const auto damaged = [&]
    {
        problem = "is a damaged PNG picture (" + juce::String::fromUTF8 (png.message) + ")";
        return juce::Image();
    };

    if (png_image_begin_read_from_memory (&png, bytes, size) == 0)
        return damaged();

    if (png.width != width || png.height != height)
    {
        png_image_free (&png);
        problem = "is a damaged PNG picture (its header is read two ways)";
        return {};
    }

    png.format = PNG_FORMAT_BGRA;
    juce::Image picture (juce::Image::ARGB, static_cast<int> (width), static_cast<int> (height), false,
                         juce::SoftwareImageType());
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readWrite);

    if (png_image_finish_read (&png, nullptr, pixels.data, pixels.lineStride, nullptr) == 0)
        return damaged();

    for (int y = 0; y < pixels.height; ++y)
    {
        auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
        for (int x = 0; x < pixels.width; ++x)
            pixel[x].premultiply();
    }

    return picture;
}

//==================================================================================================
// JPEG: the dimensions are in the first start-of-frame segment, found by walking the segments.
bool isJpeg (const juce::uint8* bytes, std::size_t size) noexcept
{
    return size >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}

bool jpegDimensions (const juce::uint8* bytes, std::size_t size, juce::uint32& width, juce::uint32& height)
{
    for (std::size_t at = 2; at + 4 <= size;)
    {
        if (bytes[at] != 0xff)
            return false;

        const auto marker = bytes[at + 1];
        if (marker == 0xff) // fill byte
        {
            ++at;
            continue;
        }

        // Markers without a segment: the restart markers and TEM.
        if ((marker >= 0xd0 && marker <= 0xd7) || marker == 0x01)
        {
            at += 2;
            continue;
        }

        // The image's end or its scan data before any frame header.
        if (marker == 0xd9 || marker == 0xda)
            return false;

        const auto length = static_cast<std::size_t> (bigEndian16 (bytes + at + 2));
        if (length < 2 || at + 2 + length > size)
            return false;

        // SOF0 to SOF15, except DHT, JPG and DAC, which share the range.
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
        {
            if (length < 7)
                return false;
            height = static_cast<juce::uint32> (bigEndian16 (bytes + at + 5));
            width = static_cast<juce::uint32> (bigEndian16 (bytes + at + 7));
            return true;
        }

        at += 2 + length;
    }

    return false;
}

struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFailed (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1);
}

// Level -1 is a warning, which libjpeg gives for damaged data it decodes past (a cut file is
// filled in grey): the picture is refused. Other levels are traces.
void jpegMessage (j_common_ptr info, int level)
{
    if (level < 0)
        jpegFailed (info);
}

void jpegSilent (j_common_ptr) {}

void jpegProgress (j_common_ptr info)
{
    if (reinterpret_cast<j_decompress_ptr> (info)->input_scan_number > maxJpegScans)
        jpegFailed (info);
}

// libjpeg's errors leave by a jump back into this function; only plain data lives in its frame,
// so that nothing is skipped that would need destroying.
bool decodeJpegRows (const juce::uint8* bytes, std::size_t size, juce::uint32 width, juce::uint32 height,
                     juce::uint8* firstRow, std::size_t lineStride)
{
    jpeg_decompress_struct info;
    std::memset (&info, 0, sizeof (info));
    JpegErrors errors;
    jpeg_progress_mgr progress;
    std::memset (&progress, 0, sizeof (progress));

    info.err = jpeg_std_error (&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.emit_message = jpegMessage;
    errors.manager.output_message = jpegSilent;

    if (setjmp (errors.jump) != 0)
    {
        jpeg_destroy_decompress (&info);
        return false;
    }

    jpeg_create_decompress (&info);
    info.mem->max_memory_to_use = maxJpegWorkingBytes;
    progress.progress_monitor = jpegProgress;
    info.progress = &progress;
    jpeg_mem_src (&info, bytes, static_cast<unsigned long> (size));
    jpeg_read_header (&info, TRUE);

    bool decoded = info.image_width == width && info.image_height == height;
    if (decoded)
    {
        info.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress (&info);
        decoded = info.output_width == width && info.output_height == height && info.output_components == 3;
    }

    while (decoded && info.output_scanline < info.output_height)
    {
        JSAMPROW row = firstRow + lineStride * info.output_scanline;
        decoded = jpeg_read_scanlines (&info, &row, 1) == 1;
    }

    if (decoded)
        jpeg_finish_decompress (&info);

    jpeg_destroy_decompress (&info);
    return decoded;
}

juce::Image decodeJpeg (const juce::uint8* bytes, std::size_t size, juce::String& problem)
{
    juce::uint32 width = 0, height = 0;
    if (! jpegDimensions (bytes, size, width, height))
    {
        problem = "is a JPEG file without a frame header";
        return {};
    }

    if (! withinBounds (width, height, problem))
        return {};

    juce::Image picture (juce::Image::RGB, static_cast<int> (width), static_cast<int> (height), false,
                         juce::SoftwareImageType());
    {
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
        if (pixels.pixelStride == 3
            && decodeJpegRows (bytes, size, width, height, pixels.data, static_cast<std::size_t> (pixels.lineStride)))
            return picture;
    }

    problem = "is a damaged JPEG picture";
    return {};
}
} // namespace

//==================================================================================================
juce::Image PluginPictureFile::decode (const void* data, std::size_t size, juce::String& problem)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (isPng (bytes, size))
        return decodePng (bytes, size, problem);

    if (isJpeg (bytes, size))
        return decodeJpeg (bytes, size, problem);

    problem = size == 0 ? "is empty" : "is neither a PNG nor a JPEG picture";
    return {};
}

juce::Image PluginPictureFile::load (const juce::File& file, std::size_t maxBytes, juce::String& problem)
{
    juce::MemoryBlock bytes;

    switch (PluginSafeFile::read (file, maxBytes, bytes))
    {
        case PluginSafeFile::ReadStatus::ok: return decode (bytes.getData(), bytes.getSize(), problem);
        case PluginSafeFile::ReadStatus::missing: problem = "does not exist"; break;
        case PluginSafeFile::ReadStatus::notRegular: problem = "is not a regular file"; break;
        case PluginSafeFile::ReadStatus::tooLarge: problem = "is larger than " + juce::String (maxBytes) + " bytes"; break;
        case PluginSafeFile::ReadStatus::failed: problem = "cannot be read"; break;
    }

    return {};
}
