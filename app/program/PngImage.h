#pragma once

#include "draw/PixelSurface.h"

#include <cstddef>
#include <optional>
#include <string>

namespace pelmora {

// Rows of pixels as an 8-bit RGB PNG file, written by libpng at a light compression level;
// nothing when libpng fails.
std::optional<std::string> EncodePng(const Pixel *pixels, int width, int height,
                                     std::ptrdiff_t stride);

} // namespace pelmora
