// The palette PNG reader gives, for every PNG it takes, the very image Qt's reader gives, and
// leaves every other to Qt's. The PNGs are written here by libpng, each showing one thing.
#include "app/map/PalettePng.h"

#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QtEndian>

#include <csetjmp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

struct PngShape
{
    int width = 256;
    int height = 256;
    int colourType = PNG_COLOR_TYPE_PALETTE;
    int depth = 8;
    int colours = 3;      // the palette's entries
    int largestIndex = 2; // the pixels run through 0..largestIndex
    int transparent = 0;  // entries with an alpha of their own
    bool interlaced = false;
};

void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

void FlushNothing(png_structp) {}

// A pixel's sample: its index in a palette, its level in gray, every channel of RGB.
int Sample(const PngShape &shape, int x, int y)
{
    const int top =
        shape.colourType == PNG_COLOR_TYPE_PALETTE ? shape.largestIndex : (1 << shape.depth) - 1;
    return (x / 3 + 7 * y) % (top + 1);
}

// libpng ends a failed write by a long jump to the setjmp here; nothing in this frame has a
// destructor but the rows, made before it.
bool WriteRows(png_structp png, png_infop info, const PngShape &shape, QByteArray &out,
               const std::vector<png_bytep> &rows, const std::vector<png_color> &palette,
               const std::vector<png_byte> &alpha)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_write_fn(png, &out, AppendBytes, FlushNothing);
    png_set_check_for_invalid_index(png, 0); // bytes past the table are what some rows show
    png_set_IHDR(png, info, png_uint_32(shape.width), png_uint_32(shape.height), shape.depth,
                 shape.colourType, shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (shape.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (!alpha.empty()) {
            png_set_tRNS(png, info, alpha.data(), int(alpha.size()), nullptr);
        }
    }
    png_write_info(png, info);
    if (shape.depth < 8) {
        png_set_packing(png);
    }
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    return true;
}

QByteArray WritePng(const PngShape &shape)
{
    const int channels = shape.colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    std::vector<std::vector<png_byte>> pixels(std::size_t(shape.height));
    std::vector<png_bytep> rows;
    for (int y = 0; y < shape.height; ++y) {
        std::vector<png_byte> &row = pixels[std::size_t(y)];
        for (int x = 0; x < shape.width; ++x) {
            for (int channel = 0; channel < channels; ++channel) {
                row.push_back(png_byte(Sample(shape, x + channel, y)));
            }
        }
        rows.push_back(row.data());
    }
    std::vector<png_color> palette;
    palette.reserve(std::size_t(shape.colours));
    for (int k = 0; k < shape.colours; ++k) {
        palette.push_back({png_byte(40 * k + 15), png_byte(255 - 9 * k), png_byte(77 * k)});
    }
    std::vector<png_byte> alpha(std::size_t(shape.transparent), png_byte(128));
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool written = WriteRows(png, info, shape, out, rows, palette, alpha);
    png_destroy_write_struct(&png, &info);
    return written ? out : QByteArray();
}

// The first chunk of a kind in a PNG, from its length field: -1 where there is none.
qsizetype ChunkAt(const QByteArray &png, const char *kind)
{
    for (qsizetype at = 8; at + 8 <= png.size();) {
        const auto length = qFromBigEndian<quint32>(png.constData() + at);
        if (png.mid(at + 4, 4) == kind) {
            return at;
        }
        at += 12 + qsizetype(length);
    }
    return -1;
}

QByteArray Truncated(QByteArray png)
{
    png.truncate(ChunkAt(png, "IDAT") + 8 + 40);
    return png;
}

QByteArray WithBrokenImageCrc(QByteArray png)
{
    const qsizetype at = ChunkAt(png, "IDAT");
    const auto length = qFromBigEndian<quint32>(png.constData() + at);
    png[at + 8 + qsizetype(length)] = char(png[at + 8 + qsizetype(length)] ^ 0x5A);
    return png;
}

// The stream's own checksum (its last four bytes) wrong, the chunk's made right again: what an
// encoder that gets it wrong writes.
QByteArray WithBrokenStreamChecksum(QByteArray png)
{
    const qsizetype at = ChunkAt(png, "IDAT");
    const auto length = qsizetype(qFromBigEndian<quint32>(png.constData() + at));
    png[at + 8 + length - 1] = char(png[at + 8 + length - 1] ^ 0x5A);
    const quint32 crc = quint32(
        crc32(0, reinterpret_cast<const Bytef *>(png.constData() + at + 4), uInt(length + 4)));
    qToBigEndian(crc, png.data() + at + 8 + length);
    return png;
}

struct ReadCase
{
    const char *name;
    QByteArray bytes;
    bool taken; // read here; otherwise left to Qt's reader
};

std::vector<ReadCase> Cases()
{
    const QByteArray plain = WritePng({});
    return {
        {"8 bits, three colours", plain, true},
        {"8 bits, bytes past the table", WritePng({.colours = 5, .largestIndex = 11}), true},
        {"8 bits, a whole table", WritePng({.colours = 256, .largestIndex = 255}), true},
        {"8 bits, one colour", WritePng({.colours = 1, .largestIndex = 0}), true},
        {"4 bits, bytes past the table", WritePng({.depth = 4, .colours = 9, .largestIndex = 15}),
         true},
        {"2 bits", WritePng({.depth = 2, .colours = 4, .largestIndex = 3}), true},
        {"interlaced", WritePng({.interlaced = true}), true},
        {"not square, odd sizes", WritePng({.width = 131, .height = 7}), true},
        {"as wide as may be", WritePng({.width = LargestPalettePngSide, .height = 2}), true},
        {"too wide", WritePng({.width = LargestPalettePngSide + 1, .height = 2}), false},
        {"too tall", WritePng({.width = 2, .height = LargestPalettePngSide + 1}), false},
        {"1 bit", WritePng({.depth = 1, .colours = 2, .largestIndex = 1}), false},
        {"transparency", WritePng({.transparent = 2}), false},
        {"RGB", WritePng({.colourType = PNG_COLOR_TYPE_RGB}), false},
        {"gray", WritePng({.colourType = PNG_COLOR_TYPE_GRAY}), false},
        {"cut off in its pixels", Truncated(plain), false},
        {"its pixels' checksum wrong", WithBrokenImageCrc(plain), false},
        {"its stream's checksum wrong", WithBrokenStreamChecksum(plain), false},
        {"a PNG's first bytes alone", plain.left(8), false},
        {"not a PNG", QByteArray("\xFF\xD8\xFF\xE0 a JPEG's start, and no more"), false},
        {"nothing", QByteArray(), false},
    };
}

TEST(PalettePng, TakesPaletteTilesAndReadsThemAsQtDoes)
{
    for (const ReadCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty() && std::string(c.name) != "nothing");
        const std::optional<QImage> read = ReadPalettePng(c.bytes);
        ASSERT_EQ(read.has_value(), c.taken);
        if (read) {
            const QImage qt = QImage::fromData(c.bytes);
            ASSERT_EQ(qt.format(), QImage::Format_Indexed8);
            EXPECT_EQ(read->format(), QImage::Format_Indexed8);
            EXPECT_EQ(read->colorTable(), qt.colorTable());
            EXPECT_EQ(*read, qt);
        }
    }
}

// Read into the memory given where it fits; where what it gives does not fit, into memory of
// its own, the image the same.
TEST(PalettePng, ReadsIntoTheMemoryGivenWhereItFits)
{
    const QByteArray png = WritePng({.width = 200, .height = 100, .colours = 5, .largestIndex = 9});
    const QImage qt = QImage::fromData(png);
    std::vector<uchar> memory(std::size_t{256} * 256, 77);
    const struct
    {
        const char *name;
        int width;
        int height;
        QImage::Format format;
        bool intoIt;
    } cases[] = {
        {"fits", 200, 100, QImage::Format_Indexed8, true},
        {"another size", 100, 200, QImage::Format_Indexed8, false},
        {"another format", 50, 100, QImage::Format_RGB32, false},
        {"none", 0, 0, QImage::Format_Indexed8, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        const std::optional<QImage> read = ReadPalettePng(png, [&](int width, int height) {
            ++asked;
            EXPECT_EQ(width, 200);
            EXPECT_EQ(height, 100);
            // Over the test's memory, rows a slot's width apart, as the tiles' memory gives.
            return c.width == 0 ? QImage()
                                : QImage(memory.data(), c.width, c.height, 256, c.format);
        });
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(*read, qt);
        EXPECT_EQ(read->constBits() == memory.data(), c.intoIt);
    }
}

} // namespace
