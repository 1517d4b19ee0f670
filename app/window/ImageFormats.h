#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

class QImage;

// Which file formats images are written in, chosen by the name they are written to.
namespace pelmora {

// The format for an image written to path, by its suffix in any case: PNG for standard output
// and for a name with no suffix. Nothing when Qt cannot write that suffix.
std::optional<QByteArray> ImageFormatFor(const std::string &path);

// The suffixes Qt can write, for messages: "bmp, jpeg, jpg, png, ...".
QString WritableImageFormats();

// The image in format; nothing when the encoder fails.
std::optional<QByteArray> EncodeImage(const QImage &image, const QByteArray &format);

} // namespace pelmora
