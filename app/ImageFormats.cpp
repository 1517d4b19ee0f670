#include "ImageFormats.h"

#include "OutputFile.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

namespace pelmora {

std::optional<QByteArray> ImageFormatFor(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string::size_type dot = name.rfind('.');
    if (path == StandardOutputName || dot == std::string::npos || dot == 0) {
        return QByteArray("png");
    }
    const QByteArray suffix = QByteArray::fromStdString(name.substr(dot + 1)).toLower();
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
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace pelmora
