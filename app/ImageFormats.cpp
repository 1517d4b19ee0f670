#include "ImageFormats.h"

#include "OutputFile.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <png.h>

#include <csetjmp>
#include <string>

namespace pelmora {

namespace {

// Drawings are a few flat colours: zlib's fastest levels find nearly all there is to find,
// and filtering each row against the one above suits lines better than guessing per row.
constexpr int PngCompressionLevel = 2;

void AppendPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto *bytes = static_cast<QByteArray *>(png_get_io_ptr(png));
    try {
        bytes->append(reinterpret_cast<const char *>(data), qsizetype(length));
    } catch (...) {
        png_error(png, "out of memory"); // unwinds libpng's own way, never through its frames
    }
}

void FlushNothing(png_structp) {}

// The image as 8-bit RGB PNG. libpng reports failure by a long jump back to the setjmp here;
// nothing in this function's frame needs its destructor run when that happens.
bool WritePng(const QImage &image, QByteArray &bytes)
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
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // A 32-bit pixel is B, G, R and an unused byte in memory on a little-endian machine, and
    // R, G, B after the unused byte on a big-endian one.
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else {
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
    }
    for (int y = 0; y < image.height(); ++y) {
        png_write_row(png, image.constScanLine(y));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::optional<QByteArray> ImageFormatFor(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string::size_type dot = name.rfind('.');
    if (path == StandardOutputName || dot == std::string::npos || dot == 0) {
        return QByteArray("png");
    }
    const QByteArray suffix = QByteArray::fromStdString(name.substr(dot + 1)).toLower();
    if (suffix == "png") {
        return suffix; // written by libpng: no need to ask Qt's plugins
    }
    if (QImageWriter::supportedImageFormats().contains(suffix)) {
        return suffix;
    }
    return std::nullopt;
}

QString WritableImageFormats()
{
    return QString::fromLatin1(QImageWriter::supportedImageFormats().join(", "));
}

std::optional<QByteArray> EncodeImage(const QImage &image, const QByteArray &format)
{
    QByteArray bytes;
    if (format == "png") {
        const QImage pixels = image.format() == QImage::Format_RGB32
                                  ? image
                                  : image.convertToFormat(QImage::Format_RGB32);
        if (!WritePng(pixels, bytes)) {
            return std::nullopt;
        }
        return bytes;
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace pelmora
