#include "app/map/PalettePng.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pelmora {

namespace {

struct ByteSource
{
    const unsigned char *at;
    std::size_t left;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t length)
{
    auto *source = static_cast<ByteSource *>(png_get_io_ptr(png));
    if (length > source->left) {
        png_error(png, "truncated");
    }
    std::memcpy(out, source->at, length);
    source->at += length;
    source->left -= length;
}

// Qt's reader keeps its warnings to a logging category that is off by default: so here. An
// error is no one's to hear either: the bytes go on to Qt's reader, which has its own word.
void Quiet(png_structp, png_const_charp) {}

[[noreturn]] void Stop(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Out of the frame that may be jumped from: the table is an object with a destructor.
void SetColourTable(QImage &image, png_const_colorp palette, int colours)
{
    QList<QRgb> table(colours);
    for (int k = 0; k < colours; ++k) {
        table[k] = qRgb(palette[k].red, palette[k].green, palette[k].blue);
    }
    image.setColorTable(table);
}

// What the header says, and whether this reader takes the image.
struct Header
{
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int colours = 0;
    bool taken = false;
};

// As Qt's reader does: a byte past the table stands for its first colour. Sixteen bytes at
// once, a mask from the comparison clearing those past it: every pixel of every tile passes
// here.
void ZeroPastTable(uchar *pixels, std::size_t count, int colours)
{
    if (colours >= 256) {
        return; // every byte is in the table
    }
    const auto last = std::uint8_t(colours - 1);
    using Lanes = std::uint8_t __attribute__((vector_size(16)));
    const Lanes limit = Lanes{} + last;
    std::size_t at = 0;
    for (; at + sizeof(Lanes) <= count; at += sizeof(Lanes)) {
        Lanes lanes;
        std::memcpy(&lanes, pixels + at, sizeof lanes);
        lanes &= ~reinterpret_cast<Lanes>(lanes > limit);
        std::memcpy(pixels + at, &lanes, sizeof lanes);
    }
    for (; at < count; ++at) {
        if (pixels[at] > last) {
            pixels[at] = 0;
        }
    }
}

// Reads the header and, where the image is one of ours, its rows into image. libpng ends a
// failed read by a long jump back to the setjmp here: this frame holds nothing with a
// destructor, and the image it fills lives in the caller's. rows has a place for each row.
bool ReadInto(png_structp png, png_infop info, ByteSource &source, Header &header, QImage &image,
              std::vector<png_bytep> &rows, const MakeIndexedImage &memory)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_read_fn(png, &source, ReadBytes);
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_MAXIMUM_INFLATE_WINDOW)
    // As Qt's reader sets it: streams whose distances reach past their stated window read too.
    png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#endif
    png_read_info(png, info);
    int depth = 0;
    int type = 0;
    png_get_IHDR(png, info, &header.width, &header.height, &depth, &type, nullptr, nullptr,
                 nullptr);
    png_colorp palette = nullptr;
    int colours = 0;
    // One bit a pixel Qt makes a two-colour image of; transparency a table with alpha, laid
    // over the ground after: both left to it.
    if (type != PNG_COLOR_TYPE_PALETTE || (depth != 2 && depth != 4 && depth != 8) ||
        png_get_valid(png, info, PNG_INFO_tRNS) != 0 ||
        png_get_PLTE(png, info, &palette, &colours) == 0 || colours < 1 || colours > 256 ||
        header.width > png_uint_32(LargestPalettePngSide) ||
        header.height > png_uint_32(LargestPalettePngSide)) {
        return true;
    }
    header.colours = colours;
    const int width = int(header.width);
    const int height = int(header.height);
    if (memory) {
        image = memory(width, height);
    }
    if (image.isNull() || image.width() != width || image.height() != height ||
        image.format() != QImage::Format_Indexed8) {
        image = QImage(width, height, QImage::Format_Indexed8);
        if (image.isNull()) {
            return true; // no memory for it: Qt's reader has its own word for that
        }
    }
    SetColourTable(image, palette, colours);
    if (depth < 8) {
        png_set_packing(png); // a byte a pixel
    }
    static_cast<void>(png_set_interlace_handling(png));
    png_read_update_info(png, info);
    rows.resize(header.height);
    for (int row = 0; row < height; ++row) {
        rows[std::size_t(row)] = image.scanLine(row);
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    header.taken = true;
    return true;
}

} // namespace

std::optional<QImage> ReadPalettePng(QByteArrayView bytes, const MakeIndexedImage &memory)
{
    constexpr std::size_t Signature = 8;
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    if (std::size_t(bytes.size()) < Signature || png_sig_cmp(data, 0, Signature) != 0) {
        return std::nullopt;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Stop, Quiet);
    if (png == nullptr) {
        return std::nullopt;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    ByteSource source{data, std::size_t(bytes.size())};
    Header header;
    QImage image;
    std::vector<png_bytep> rows;
    const bool read = ReadInto(png, info, source, header, image, rows, memory);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read || !header.taken) {
        return std::nullopt;
    }
    for (int row = 0; row < image.height(); ++row) {
        ZeroPastTable(image.scanLine(row), std::size_t(image.width()), header.colours);
    }
    return image;
}

} // namespace pelmora
