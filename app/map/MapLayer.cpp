#include "app/map/MapLayer.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace pelmora {

namespace {

// The tile size the source positions are counted in; a tile of other pixels is sampled in
// proportion.
constexpr int CountedPixels = LevelTilePixels;

// A run of canvas columns that fall in one column of tiles.
struct ColumnRun
{
    int first = 0;
    int last = -1; // inclusive
    std::int64_t tile = 0;
    bool onMap = false; // false: the numbers were not finite
};

// The image of a tile as it can be sampled: 32-bit pixels.
QImage Sampleable(QImage image)
{
    if (image.isNull() || image.format() == QImage::Format_RGB32 ||
        image.format() == QImage::Format_ARGB32) {
        return image;
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

// What a run shows in the current row of tiles: the tile itself, or a coarser one with the
// levels it is coarser by.
struct RunSource
{
    QImage image;
    int coarserBy = 0;
};

} // namespace

MapComposition ComposeMap(QImage &map, const CanvasPlane &plane, int level,
                          const TileAtHand &tileAt, QRgb background, const TileAtHand &standIn,
                          int minLevel)
{
    MapComposition result;
    const int width = map.width();
    const int height = map.height();
    if (width <= 0 || height <= 0) {
        return result;
    }
    // Columns keep their source for every row: a canvas column is one longitude.
    std::vector<double> columnPixel(std::size_t(width), 0.0);
    std::vector<ColumnRun> runs;
    for (int column = 0; column < width; ++column) {
        const std::optional<TilePixel> source =
            SourceColumnOfCanvasColumn(plane, level, CountedPixels, column);
        const bool onMap = source.has_value();
        const std::int64_t tile = onMap ? source->tile : 0;
        columnPixel[std::size_t(column)] = onMap ? source->pixel : 0.0;
        if (runs.empty() || runs.back().onMap != onMap || runs.back().tile != tile) {
            runs.push_back({column, column, tile, onMap});
        } else {
            runs.back().last = column;
        }
    }

    std::vector<RunSource> sources(runs.size());
    std::optional<std::int64_t> tileRow;
    for (int row = 0; row < height; ++row) {
        auto *out = reinterpret_cast<QRgb *>(map.scanLine(row));
        const std::optional<TilePixel> source =
            SourceRowOfCanvasRow(plane, level, CountedPixels, row);
        if (!source) {
            std::fill_n(out, width, background);
            continue;
        }
        if (tileRow != source->tile) {
            // A new row of tiles: each run's tile looked up once for all its canvas rows.
            tileRow = source->tile;
            for (std::size_t k = 0; k < runs.size(); ++k) {
                sources[k] = {};
                if (!runs[k].onMap) {
                    continue;
                }
                const TileKey key{level, runs[k].tile, *tileRow};
                sources[k].image = Sampleable(tileAt(key));
                if (!sources[k].image.isNull()) {
                    continue;
                }
                result.missing.push_back(key);
                for (int up = 1; standIn && level - up >= minLevel; ++up) {
                    QImage image =
                        Sampleable(standIn({level - up, key.column >> up, key.row >> up}));
                    if (!image.isNull()) {
                        sources[k] = {std::move(image), up};
                        break;
                    }
                }
            }
        }
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const ColumnRun &run = runs[k];
            const QImage &image = sources[k].image;
            if (image.isNull()) {
                std::fill(out + run.first, out + run.last + 1, background);
                continue;
            }
            const int size = image.width();
            const int up = sources[k].coarserBy;
            // The place in the tile, counted in 256 pixels; in a coarser tile, the same place
            // of the world, 2^up times nearer its corner.
            const double reduce = std::ldexp(1.0, -up);
            const auto within = [&](std::int64_t tile, double pixel) {
                const double world = (double(tile) * CountedPixels + pixel) * reduce;
                return world - double(tile >> up) * CountedPixels;
            };
            const double toPixels = double(size) / CountedPixels;
            const double toRows = double(image.height()) / CountedPixels;
            const int sourceRow =
                std::clamp(int(within(*tileRow, source->pixel) * toRows), 0, image.height() - 1);
            const auto *in = reinterpret_cast<const QRgb *>(image.constScanLine(sourceRow));
            if (up == 0) {
                for (int column = run.first; column <= run.last; ++column) {
                    const int at = int(columnPixel[std::size_t(column)] * toPixels);
                    out[column] = in[std::min(at, size - 1)] | 0xFF000000u;
                }
            } else {
                for (int column = run.first; column <= run.last; ++column) {
                    const int at =
                        int(within(run.tile, columnPixel[std::size_t(column)]) * toPixels);
                    out[column] = in[std::clamp(at, 0, size - 1)] | 0xFF000000u;
                }
            }
        }
    }
    std::sort(result.missing.begin(), result.missing.end());
    result.missing.erase(std::unique(result.missing.begin(), result.missing.end()),
                         result.missing.end());
    return result;
}

void PaintAttribution(QImage &map, const QString &attribution)
{
    if (attribution.isEmpty() || map.isNull()) {
        return;
    }
    QPainter painter(&map);
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    constexpr int Room = 3;
    const QRect text(Room, map.height() - metrics.height() - Room,
                     metrics.horizontalAdvance(attribution), metrics.height());
    painter.fillRect(text.adjusted(-Room, -1, Room, Room), QColor(255, 255, 255, 190));
    painter.setPen(QColor(40, 40, 40));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, attribution);
}

void LayTrackOverMap(const QImage &track, const QImage &map, QRgb background, QImage &out)
{
    const int width = std::min({track.width(), map.width(), out.width()});
    const int height = std::min({track.height(), map.height(), out.height()});
    for (int row = 0; row < height; ++row) {
        const auto *drawn = reinterpret_cast<const QRgb *>(track.constScanLine(row));
        const auto *under = reinterpret_cast<const QRgb *>(map.constScanLine(row));
        auto *shown = reinterpret_cast<QRgb *>(out.scanLine(row));
        for (int column = 0; column < width; ++column) {
            shown[column] = drawn[column] == background ? under[column] : drawn[column];
        }
    }
}

} // namespace pelmora
