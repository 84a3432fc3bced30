#pragma once

// Pictures that users name by file (a theme's textures): PNG or JPEG, read and decoded so that no
// file can crash, freeze or exhaust the program. The file is read as PluginSafeFile reads (a
// regular file only, never waiting on a FIFO, within a size cap); the picture's dimensions are
// read from its own header and bounded before anything the size of the picture is allocated; and
// the bytes are decoded by libpng's and libjpeg's own calls with their errors caught there, where
// the framework's loaders, built on Debian against the same libraries, return from the libraries'
// fatal-error handlers and so run on into freed stack or past the end of a damaged file.
//
// Damage to the picture itself fails the whole picture, a half-decoded one is never shown: for a
// PNG any error libpng raises (a bad checksum of a critical chunk, missing or surplus image data),
// for a JPEG also libjpeg's warnings, given where it would fill what is missing in grey.

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace PluginPictureFile
{
inline constexpr int maxSide = 8192;
inline constexpr juce::int64 maxPixels = juce::int64 { 4096 } * 4096;

// The picture of the file, or a null image with what went wrong in problem (a phrase that
// follows the file's name).
juce::Image load (const juce::File& file, std::size_t maxBytes, juce::String& problem);

// The same for bytes already in memory.
juce::Image decode (const void* data, std::size_t size, juce::String& problem);
} // namespace PluginPictureFile
