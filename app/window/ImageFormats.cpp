/*
 * Picks an image format from a file name's suffix and encodes an image in it: PNG through libpng,
 * and every other format through Qt's image writer into a memory buffer.
 */
#include "app/window/ImageFormats.h"

#include "app/program/OutputFile.h"
#include "app/program/PngImage.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <string>

namespace pelmora {

std::optional<QByteArray> ImageFormatFor(const std::string &path)
{
    const QByteArray suffix = QByteArray::fromStdString(ImageSuffix(path));
    // No suffix also means PNG, so standard output and a bare name such as map get a PNG.
    if (suffix.isEmpty() || suffix == "png") {
        return QByteArray("png"); // written by libpng: no need to ask Qt's plugins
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
        // EncodePng reads 32-bit pixels, so any other layout is converted first; the stride is
        // bytesPerLine / 4 pixels, as each RGB32 pixel takes four bytes.
        const QImage pixels = image.format() == QImage::Format_RGB32
                                  ? image
                                  : image.convertToFormat(QImage::Format_RGB32);
        const std::optional<std::string> png =
            EncodePng(reinterpret_cast<const Pixel *>(pixels.constBits()), pixels.width(),
                      pixels.height(), pixels.bytesPerLine() / 4);
        if (!png) {
            return std::nullopt;
        }
        return QByteArray::fromStdString(*png);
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
