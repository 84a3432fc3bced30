#pragma once

// Small valid PNG and JPEG files for the texture tests, and the edits that damage them in place:
// a PNG header field rewritten with or without its checksum mended, a JPEG frame header's size.

#include <juce_graphics/juce_graphics.h>

#include <zlib.h>

namespace TestPictureFiles
{
// A picture whose every pixel differs from its neighbours, so that a decoder's mistake shows.
inline juce::Image gradient (int width, int height)
{
    juce::Image picture (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixelAt (x, y, juce::Colour (static_cast<juce::uint8> (x * 255 / width), static_cast<juce::uint8> (y * 255 / height),
                                                    static_cast<juce::uint8> ((x + y) * 4)));
    return picture;
}

inline juce::MemoryBlock encode (juce::ImageFileFormat&& format, const juce::Image& picture)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (picture, out);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock png (int width, int height) { return encode (juce::PNGImageFormat(), gradient (width, height)); }
inline juce::MemoryBlock jpeg (int width, int height) { return encode (juce::JPEGImageFormat(), gradient (width, height)); }

inline void putBigEndian32 (juce::MemoryBlock& file, size_t offset, juce::uint32 value)
{
    for (int i = 3; i >= 0; --i, value >>= 8)
        file[offset + static_cast<size_t> (i)] = static_cast<char> (value & 0xff);
}

// The PNG's IHDR (the chunk right after the signature) declaring width x height, its checksum
// matching, so that only the dimensions can refuse it.
inline juce::MemoryBlock withPngSize (juce::MemoryBlock file, juce::uint32 width, juce::uint32 height)
{
    putBigEndian32 (file, 16, width);
    putBigEndian32 (file, 20, height);
    putBigEndian32 (file, 29, static_cast<juce::uint32> (crc32 (0, static_cast<const Bytef*> (file.getData()) + 12, 17)));
    return file;
}

// The JPEG's first frame header declaring width x height.
inline juce::MemoryBlock withJpegSize (juce::MemoryBlock file, int width, int height)
{
    const auto* bytes = static_cast<const juce::uint8*> (file.getData());
    for (size_t at = 2; at + 9 < file.getSize(); at += 2 + static_cast<size_t> ((bytes[at + 2] << 8) | bytes[at + 3]))
    {
        if (bytes[at + 1] == 0xc0 || bytes[at + 1] == 0xc2)
        {
            file[at + 5] = static_cast<char> (height >> 8);
            file[at + 6] = static_cast<char> (height & 0xff);
            file[at + 7] = static_cast<char> (width >> 8);
            file[at + 8] = static_cast<char> (width & 0xff);
            break;
        }
    }
    return file;
}
} // namespace TestPictureFiles
