#pragma once

#include <QByteArrayView>
#include <QImage>

#include <functional>
#include <optional>

namespace pelmora {

// Memory for an 8-bit image of width x height pixels: a null image where it has none.
using MakeIndexedImage = std::function<QImage(int width, int height)>;

// The sides a palette PNG may have to be read here: a tile's, with room to spare.
inline constexpr int LargestPalettePngSide = 4096;

// The tiles most street maps serve, read by libpng straight into an 8-bit image: a PNG of
// colour type palette at 2, 4 or 8 bits a pixel, without transparency, at most
// LargestPalettePngSide pixels a side. The image is the one Qt's reader makes of the same bytes:
// Format_Indexed8, the palette's colours opaque as its colour table, every byte past the table
// made 0. For any other image, and for bytes libpng stops at, none: they are left to Qt's reader,
// which also says what they are. Qt's reader sets itself up at its first use and copies its
// rows; this reads a tile in a third of its time or less, and needs no application object. memory,
// where given, makes the image (an image of another size or format from it is not used); where it
// has none, the image is allocated.
[[nodiscard]] std::optional<QImage> ReadPalettePng(QByteArrayView bytes,
                                                   const MakeIndexedImage &memory = {});

} // namespace pelmora
