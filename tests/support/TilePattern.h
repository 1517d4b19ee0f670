#pragma once

#include <QColor>
#include <QDir>
#include <QImage>
#include <QString>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>

// Tiles whose every pixel says where it is: the pixel of the world (counted in the tiles of
// its level, from 180 W and from the top of the map) in its colour, modulo 4096 each way: red
// the column modulo 256, green the row modulo 256, blue sixteen times the column's 256s
// modulo 16 and the row's 256s modulo 16. A test reads back which place of the world a map
// shows at any pixel.
namespace pelmora::testing {

inline constexpr std::int64_t PatternPeriod = 4096;

inline QRgb PatternColour(std::int64_t worldColumn, std::int64_t worldRow)
{
    const auto x = std::uint32_t(((worldColumn % PatternPeriod) + PatternPeriod) % PatternPeriod);
    const auto y = std::uint32_t(((worldRow % PatternPeriod) + PatternPeriod) % PatternPeriod);
    return qRgb(int(x & 0xFF), int(y & 0xFF), int((x >> 8) << 4 | y >> 8));
}

struct PatternPlace
{
    std::int64_t column = 0; // modulo PatternPeriod
    std::int64_t row = 0;
};

inline PatternPlace DecodePattern(QRgb colour)
{
    const auto r = std::uint32_t(qRed(colour)), g = std::uint32_t(qGreen(colour)),
               b = std::uint32_t(qBlue(colour));
    return {std::int64_t((b >> 4) << 8 | r), std::int64_t((b & 0xF) << 8 | g)};
}

// The tile (column, row) of the pattern at any level, size pixels square: a tile of 512 pixels
// covers the same ground with each 256-pixel place split in four, and says the finer place.
inline QImage PatternTile(std::int64_t column, std::int64_t row, int size = 256)
{
    QImage tile(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            tile.setPixel(x, y, PatternColour(column * size + x, row * size + y));
        }
    }
    return tile;
}

// Where a place is among the world's pixels at a level, by the textbook formulas (written
// apart from the program's own): x = (lon + 180) / 360 * 256 * 2^z,
// y = (1 - ln(tan(pi / 4 + lat / 2)) / pi) / 2 * 256 * 2^z.
inline double WorldPixelX(double longitude, int level, int tilePixels = 256)
{
    return (longitude + 180.0) / 360.0 * tilePixels * std::ldexp(1.0, level);
}
inline double WorldPixelY(double latitude, int level, int tilePixels = 256)
{
    const double phi = latitude * std::numbers::pi / 180.0;
    return (1.0 - std::log(std::tan(std::numbers::pi / 4 + phi / 2)) / std::numbers::pi) / 2.0 *
           tilePixels * std::ldexp(1.0, level);
}

// The distance between two places modulo the pattern's period, the short way round.
inline std::int64_t PatternDistance(std::int64_t a, std::int64_t b)
{
    const std::int64_t d = (((a - b) % PatternPeriod) + PatternPeriod) % PatternPeriod;
    return std::min(d, PatternPeriod - d);
}

// Writes the pattern's tiles of level, columns and rows inclusive, into folder as
// Z/X/Y.<suffix>, as a tile folder holds them; false if any write fails.
inline bool WritePatternFolder(const QString &folder, int level, std::int64_t firstColumn,
                               std::int64_t lastColumn, std::int64_t firstRow, std::int64_t lastRow,
                               const char *suffix = "png", int size = 256)
{
    for (std::int64_t x = firstColumn; x <= lastColumn; ++x) {
        const QString columnFolder = QStringLiteral("%1/%2/%3").arg(folder).arg(level).arg(x);
        if (!QDir().mkpath(columnFolder)) {
            return false;
        }
        for (std::int64_t y = firstRow; y <= lastRow; ++y) {
            if (!PatternTile(x, y, size)
                     .save(QStringLiteral("%1/%2.%3").arg(columnFolder).arg(y).arg(suffix))) {
                return false;
            }
        }
    }
    return true;
}

} // namespace pelmora::testing
