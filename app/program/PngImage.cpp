#include "app/program/PngImage.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <vector>

namespace pelmora {

namespace {

// Drawings are a few flat colours: zlib's fastest levels find nearly all there is to find,
// and filtering each row against the one above suits lines better than guessing per row.
constexpr int PngCompressionLevel = 2;

void AppendPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto *bytes = static_cast<std::string *>(png_get_io_ptr(png));
    try {
        bytes->append(reinterpret_cast<const char *>(data), length);
    } catch (...) {
        png_error(png, "out of memory"); // unwinds libpng's own way, never through its frames
    }
}

void FlushNothing(png_structp) {}

// libpng reports failure by a long jump back to the setjmp here; nothing in this function's
// frame needs its destructor run when that happens.
bool WritePng(const Pixel *pixels, int width, int height, std::ptrdiff_t stride, std::string &bytes,
              std::uint8_t *row)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &bytes, AppendPngBytes, FlushNothing);
    png_set_compression_level(png, PngCompressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const Pixel *from = pixels + std::ptrdiff_t(y) * stride;
        for (std::size_t x = 0; x < std::size_t(width); ++x) {
            row[3 * x] = std::uint8_t(from[x] >> 16);
            row[3 * x + 1] = std::uint8_t(from[x] >> 8);
            row[3 * x + 2] = std::uint8_t(from[x]);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::optional<std::string> EncodePng(const Pixel *pixels, int width, int height,
                                     std::ptrdiff_t stride)
{
    std::string bytes;
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    if (width <= 0 || height <= 0 || !WritePng(pixels, width, height, stride, bytes, row.data())) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace pelmora
