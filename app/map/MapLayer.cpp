#include "app/map/MapLayer.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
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
        image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_Indexed8) {
        return image;
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

// What a run shows in the current row of tiles: the tile itself, or a coarser one with the
// levels it is coarser by; for a tile of 8-bit pixels, its palette, a colour for every byte.
struct RunSource
{
    QImage image;
    int coarserBy = 0;
    std::vector<QRgb> palette;
};

// The 256 colours an 8-bit tile's bytes stand for, opaque; bytes past its table are black.
std::vector<QRgb> PaletteOf(const QImage &image)
{
    std::vector<QRgb> palette(256, 0xFF000000u);
    const QList<QRgb> table = image.colorTable();
    for (qsizetype k = 0; k < std::min<qsizetype>(table.size(), 256); ++k) {
        palette[std::size_t(k)] = table[k] | 0xFF000000u;
    }
    return palette;
}

} // namespace

std::vector<TileKey> TilesNeeded(const CanvasPlane &plane, int width, int height, int level)
{
    const TileRange range = TilesCovering(plane, width, height, level);
    std::vector<TileKey> keys;
    if (range.empty()) {
        return keys;
    }
    // At most the whole world: more columns than it has are the same tiles again.
    const std::int64_t columns =
        std::min(range.lastColumn - range.firstColumn + 1, TilesAcross(level));
    for (std::int64_t row = range.firstRow; row <= range.lastRow; ++row) {
        for (std::int64_t k = 0; k < columns; ++k) {
            keys.push_back({level, WrapTileColumn(level, range.firstColumn + k), row});
        }
    }
    return keys;
}

DrawingFrame DeviceDrawingFrame(const TrackData &store, const DrawView &view)
{
    DrawingFrame frame = DrawingFrame::Of(store, view);
    frame.scale *= view.pixelRatio;
    frame.pan = DevicePan(view.pan, view.pixelRatio);
    return frame;
}

MapComposition ComposeMap(QImage &map, const CanvasPlane &plane, int level,
                          const TileAtHand &tileAt, QRgb background, const TileAtHand &standIn,
                          int minLevel)
{
    return ComposeMapUnder(map, nullptr, plane, level, tileAt, background, standIn, minLevel);
}

MapComposition ComposeMapUnder(QImage &shown, const QImage *track, const CanvasPlane &plane,
                               int level, const TileAtHand &tileAt, QRgb background,
                               const TileAtHand &standIn, int minLevel)
{
    return ComposeMapArea(shown, track, plane, level, tileAt, background, standIn, minLevel,
                          shown.rect());
}

MapComposition ComposeMapArea(QImage &shown, const QImage *track, const CanvasPlane &plane,
                              int level, const TileAtHand &tileAt, QRgb background,
                              const TileAtHand &standIn, int minLevel, QRect area)
{
    QImage &map = shown;
    MapComposition result;
    const int width = map.width();
    area = area.intersected(map.rect());
    if (area.isEmpty()) {
        return result;
    }
    const int left = area.left();
    const int right = area.right() + 1;
    // Columns keep their source for every row: a canvas column is one longitude.
    std::vector<double> columnPixel(std::size_t(width), 0.0);
    std::vector<ColumnRun> runs;
    for (int column = left; column < right; ++column) {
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
    // The source column of each canvas column in tiles of a given size, worked out once for
    // each size met: the rows then only copy.
    std::map<int, std::vector<int>> sourceColumns;
    const auto columnsFor = [&](int size) -> const std::vector<int> & {
        auto found = sourceColumns.find(size);
        if (found == sourceColumns.end()) {
            std::vector<int> at(static_cast<std::size_t>(width));
            const double toPixels = double(size) / CountedPixels;
            for (auto column = std::size_t(left); column < std::size_t(right); ++column) {
                at[column] = std::min(int(columnPixel[column] * toPixels), size - 1);
            }
            found = sourceColumns.emplace(size, std::move(at)).first;
        }
        return found->second;
    };

    std::vector<RunSource> sources(runs.size());
    std::optional<std::int64_t> tileRow;
    // Where the track is given, its pixels stay wherever they are not its background: one
    // pass over the canvas, rather than one to make the map and one to lay the track over it.
    std::vector<QRgb> plainRow(std::size_t(width), background);
    for (int row = area.top(); row <= area.bottom(); ++row) {
        auto *out = reinterpret_cast<QRgb *>(map.scanLine(row));
        const QRgb *over = track != nullptr
                               ? reinterpret_cast<const QRgb *>(track->constScanLine(row))
                               : plainRow.data();
        const auto put = [over, background](QRgb *at, std::ptrdiff_t column, QRgb mapPixel) {
            const QRgb drawn = over[column];
            at[column] = drawn != background ? drawn : mapPixel;
        };
        const std::optional<TilePixel> source =
            SourceRowOfCanvasRow(plane, level, CountedPixels, row);
        if (!source) {
            std::copy(over + left, over + right, out + left);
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
                        sources[k] = {std::move(image), up, {}};
                        break;
                    }
                }
            }
        }
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const ColumnRun &run = runs[k];
            const QImage &image = sources[k].image;
            if (image.isNull()) {
                std::copy(over + run.first, over + run.last + 1, out + run.first);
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
            if (image.format() == QImage::Format_Indexed8) {
                if (sources[k].palette.empty()) {
                    sources[k].palette = PaletteOf(image);
                }
                const QRgb *colours = sources[k].palette.data();
                const uchar *in8 = image.constScanLine(sourceRow);
                if (up == 0) {
                    const int *at = columnsFor(size).data();
                    for (int column = run.first; column <= run.last; ++column) {
                        put(out, column, colours[in8[at[column]]]);
                    }
                } else {
                    for (int column = run.first; column <= run.last; ++column) {
                        const int at =
                            int(within(run.tile, columnPixel[std::size_t(column)]) * toPixels);
                        put(out, column, colours[in8[std::clamp(at, 0, size - 1)]]);
                    }
                }
                continue;
            }
            const auto *in = reinterpret_cast<const QRgb *>(image.constScanLine(sourceRow));
            if (up == 0) {
                const int *at = columnsFor(size).data();
                for (int column = run.first; column <= run.last; ++column) {
                    put(out, column, in[at[column]] | 0xFF000000u);
                }
            } else {
                for (int column = run.first; column <= run.last; ++column) {
                    const int at =
                        int(within(run.tile, columnPixel[std::size_t(column)]) * toPixels);
                    put(out, column, in[std::clamp(at, 0, size - 1)] | 0xFF000000u);
                }
            }
        }
    }
    std::sort(result.missing.begin(), result.missing.end());
    result.missing.erase(std::unique(result.missing.begin(), result.missing.end()),
                         result.missing.end());
    return result;
}

void LayTrackOverMap(const QImage &track, const QImage &map, QRgb background, QImage &out)
{
    const int width = std::min({track.width(), map.width(), out.width()});
    const int height = std::min({track.height(), map.height(), out.height()});
    for (int row = 0; row < height; ++row) {
        const auto *drawn = reinterpret_cast<const QRgb *>(track.constScanLine(row));
        const auto *under = reinterpret_cast<const QRgb *>(map.constScanLine(row));
        auto *shown = reinterpret_cast<QRgb *>(out.scanLine(row));
        // Four pixels at a time, a mask from the comparison choosing each: this runs at every
        // pan step over the whole canvas.
        using Lanes = std::uint32_t __attribute__((vector_size(16)));
        const Lanes ground = {background, background, background, background};
        int column = 0;
        for (; column + 4 <= width; column += 4) {
            Lanes track4;
            Lanes map4;
            std::memcpy(&track4, drawn + column, sizeof track4);
            std::memcpy(&map4, under + column, sizeof map4);
            const auto isGround = reinterpret_cast<Lanes>(track4 == ground);
            const Lanes chosen = (map4 & isGround) | (track4 & ~isGround);
            std::memcpy(shown + column, &chosen, sizeof chosen);
        }
        for (; column < width; ++column) {
            shown[column] = drawn[column] == background ? under[column] : drawn[column];
        }
    }
}

MapComposition MapUnderlay::update(const DrawingFrame &frame, QSize size, int level,
                                   const TileAtHand &tileAt, QRgb background,
                                   const TileAtHand &standIn, int minLevel)
{
    const CanvasPlane plane(frame);
    const auto samePlaneElsewhere = [&](const Made &made) {
        return made.level == level && made.frame.minX == frame.minX &&
               made.frame.maxY == frame.maxY && made.frame.minY == frame.minY &&
               made.frame.scale == frame.scale && made.frame.projection == frame.projection;
    };
    if (!m_made || m_image.size() != size || !samePlaneElsewhere(*m_made) ||
        std::abs(frame.pan.x - m_made->frame.pan.x) >= size.width() ||
        std::abs(frame.pan.y - m_made->frame.pan.y) >= size.height()) {
        if (m_image.size() != size) {
            m_image = QImage(size, QImage::Format_RGB32);
        }
        MapComposition made = ComposeMapArea(m_image, nullptr, plane, level, tileAt, background,
                                             standIn, minLevel, m_image.rect());
        m_made = Made{frame, level, made.missing};
        return made;
    }
    // What was made moves with the pan; the strips it uncovers are made now.
    const int dx = int(frame.pan.x - m_made->frame.pan.x);
    const int dy = int(frame.pan.y - m_made->frame.pan.y);
    const int width = size.width();
    const int height = size.height();
    const qsizetype stride = m_image.bytesPerLine() / qsizetype(sizeof(QRgb));
    auto *pixels = reinterpret_cast<QRgb *>(m_image.bits());
    const int from = std::max(0, -dx);
    const int count = width - std::abs(dx);
    const auto moveRow = [&](int to) {
        std::memmove(pixels + qsizetype(to) * stride + from + dx,
                     pixels + qsizetype(to - dy) * stride + from, std::size_t(count) * 4);
    };
    if (dy > 0) {
        for (int row = height - 1; row >= dy; --row) {
            moveRow(row);
        }
    } else {
        for (int row = 0; row < height + dy; ++row) {
            moveRow(row);
        }
    }
    MapComposition made;
    const auto makeArea = [&](QRect area) {
        MapComposition part = ComposeMapArea(m_image, nullptr, plane, level, tileAt, background,
                                             standIn, minLevel, area);
        made.missing.insert(made.missing.end(), part.missing.begin(), part.missing.end());
    };
    if (dy > 0) {
        makeArea(QRect(0, 0, width, dy));
    } else if (dy < 0) {
        makeArea(QRect(0, height + dy, width, -dy));
    }
    const int top = std::max(0, dy);
    const int rows = height - std::abs(dy);
    if (dx > 0) {
        makeArea(QRect(0, top, dx, rows));
    } else if (dx < 0) {
        makeArea(QRect(width + dx, top, -dx, rows));
    }
    // Tiles missing from the part moved still are, where the canvas still shows them.
    const std::vector<TileKey> shownNow = TilesNeeded(plane, width, height, level);
    for (const TileKey &key : m_made->missing) {
        if (std::find(shownNow.begin(), shownNow.end(), key) != shownNow.end()) {
            made.missing.push_back(key);
        }
    }
    std::sort(made.missing.begin(), made.missing.end());
    made.missing.erase(std::unique(made.missing.begin(), made.missing.end()), made.missing.end());
    m_made = Made{frame, level, made.missing};
    return made;
}

namespace {

// The attribution's band, its text on a pale ground, made once for each text and ratio: laying
// the text out is most of what painting it costs, and the map is made again at every pan step.
QImage AttributionBand(const QString &attribution, int ratio)
{
    static QString madeFor;
    static int madeAt = 0;
    static QImage band;
    if (band.isNull() || madeFor != attribution || madeAt != ratio) {
        QFont font;
        font.setPixelSize(10);
        const QFontMetrics metrics(font);
        constexpr int Room = 3;
        band = QImage((metrics.horizontalAdvance(attribution) + 2 * Room) * ratio,
                      (metrics.height() + Room + 1) * ratio, QImage::Format_ARGB32_Premultiplied);
        band.setDevicePixelRatio(ratio); // the painter's text at device pixels
        band.fill(QColor(255, 255, 255, 190));
        QPainter painter(&band);
        painter.setFont(font);
        painter.setPen(QColor(40, 40, 40));
        painter.drawText(QRect(Room, 1, band.width() / ratio - 2 * Room, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, attribution);
        madeFor = attribution;
        madeAt = ratio;
    }
    return band;
}

} // namespace

void PaintAttribution(QImage &map, const QString &attribution, const QImage *track, QRgb background)
{
    if (attribution.isEmpty() || map.isNull()) {
        return;
    }
    const QImage band = AttributionBand(attribution, int(std::ceil(map.devicePixelRatio())));
    // Laid over the corner by hand, premultiplied: out = band + map * (1 - alpha).
    const int width = std::min(band.width(), map.width());
    const int height = std::min(band.height(), map.height());
    for (int row = 0; row < height; ++row) {
        const auto *over = reinterpret_cast<const QRgb *>(band.constScanLine(row));
        const int canvasRow = map.height() - height + row;
        auto *under = reinterpret_cast<QRgb *>(map.scanLine(canvasRow));
        const auto *drawn = track != nullptr
                                ? reinterpret_cast<const QRgb *>(track->constScanLine(canvasRow))
                                : nullptr;
        for (int column = 0; column < width; ++column) {
            if (drawn != nullptr && drawn[column] != background) {
                continue; // the track's own pixel, over the attribution
            }
            const QRgb top = over[column];
            const int keep = 255 - qAlpha(top);
            const QRgb bottom = under[column];
            under[column] = qRgb(qRed(top) + (qRed(bottom) * keep + 127) / 255,
                                 qGreen(top) + (qGreen(bottom) * keep + 127) / 255,
                                 qBlue(top) + (qBlue(bottom) * keep + 127) / 255);
        }
    }
}

} // namespace pelmora
