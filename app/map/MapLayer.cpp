#include "app/map/MapLayer.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace pelmora {

namespace {

// The tile size the source positions are counted in; a tile of other pixels is sampled in
// proportion.
constexpr int CountedPixels = LevelTilePixels;

// How many canvas rows ahead a strip asks for the tile rows it will read.
constexpr int ReadAhead = 8;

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
// What every canvas row of the run asks of it is worked out once for the row of tiles.
struct RunSource
{
    QImage image;
    int coarserBy = 0;
    std::vector<QRgb> palette;
    const uchar *bits = nullptr;
    qsizetype bytesPerLine = 0;
    int size = 0; // pixels across
    int height = 0;
    double reduce = 1;   // 2^-coarserBy
    double toPixels = 1; // the tile's pixels to the 256 positions are counted in
    double toRows = 1;
    const int *columnsAt = nullptr; // the source column of each canvas column, not coarser
};

// The place in a tile, counted in 256 pixels; in a coarser tile, the same place of the world,
// 2^up times nearer its corner.
double Within(std::int64_t tile, double pixel, int up, double reduce)
{
    const double world = (double(tile) * CountedPixels + pixel) * reduce;
    return world - double(tile >> up) * CountedPixels;
}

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

namespace {

// A canvas column's or row's source, for the composing of an area: its tile and the place in
// it, counted in 256 pixels. Off the map (north or south of it, or numbers not finite), the
// tile and the place are 0.
struct Placed
{
    bool onMap = false;
    std::int64_t tile = 0;
    double pixel = 0;
};

template<class Source> void Place(Source &to, const std::optional<TilePixel> &source)
{
    to.onMap = source.has_value();
    to.tile = to.onMap ? source->tile : 0;
    to.pixel = to.onMap ? source->pixel : 0.0;
}

// Paints the pixels of area from the sources of its columns and rows (indexed by canvas column
// and row), rowAt(row) giving where the area's left column of a canvas row goes, the rest of
// the row after it. UnderTrack: the track's pixels stay wherever they are not its background,
// one pass over the canvas rather than one to make the map and one to lay the track over it.
template<bool UnderTrack, class Source, class RowAt>
void ComposeFrom(const RowAt &rowAt, const QImage *track, const Source *columns, const Source *rows,
                 int level, const TileAtHand &tileAt, QRgb background, const TileAtHand &standIn,
                 int minLevel, QRect area, std::vector<TileKey> &missing)
{
    const int left = area.left();
    const int right = area.right() + 1;
    // Columns keep their source for every row: a canvas column is one longitude.
    std::vector<ColumnRun> runs;
    for (int column = left; column < right; ++column) {
        const Source &source = columns[column];
        if (runs.empty() || runs.back().onMap != source.onMap || runs.back().tile != source.tile) {
            runs.push_back({column, column, source.tile, source.onMap});
        } else {
            runs.back().last = column;
        }
    }
    // The source column of each canvas column of the area in tiles of a given size (counted
    // from the area's left column), worked out once for each size met: the rows then only copy.
    std::vector<std::pair<int, std::vector<int>>> sourceColumns;
    const auto columnsFor = [&](int size) -> const int * {
        for (const auto &[madeFor, at] : sourceColumns) {
            if (madeFor == size) {
                return at.data();
            }
        }
        std::vector<int> at(std::size_t(right - left));
        const double toPixels = double(size) / CountedPixels;
        for (int column = left; column < right; ++column) {
            at[std::size_t(column - left)] =
                std::min(int(columns[column].pixel * toPixels), size - 1);
        }
        sourceColumns.emplace_back(size, std::move(at));
        return sourceColumns.back().second.data();
    };

    std::vector<RunSource> sources(runs.size());
    std::optional<std::int64_t> tileRow;
    for (int row = area.top(); row <= area.bottom(); ++row) {
        QRgb *out = rowAt(row);
        const QRgb *over = nullptr;
        if constexpr (UnderTrack) {
            over = reinterpret_cast<const QRgb *>(track->constScanLine(row)) + left;
        }
        // Both indexed from the area's left column.
        // Captured whole: each form of the composer uses some of these only.
        const auto put = [&](int at, QRgb mapPixel) {
            if constexpr (UnderTrack) {
                const QRgb drawn = over[at];
                out[at] = drawn != background ? drawn : mapPixel;
            } else {
                out[at] = mapPixel;
            }
        };
        const auto plain = [&](int first, int last) {
            if constexpr (UnderTrack) {
                std::copy(over + first, over + last + 1, out + first);
            } else {
                std::fill(out + first, out + last + 1, background);
            }
        };
        const Source &source = rows[row];
        if (!source.onMap) {
            plain(0, right - left - 1);
            continue;
        }
        if (tileRow != source.tile) {
            // A new row of tiles: each run's tile looked up once for all its canvas rows.
            tileRow = source.tile;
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
                missing.push_back(key);
                for (int up = 1; standIn && level - up >= minLevel; ++up) {
                    QImage image =
                        Sampleable(standIn({level - up, key.column >> up, key.row >> up}));
                    if (!image.isNull()) {
                        sources[k] = {std::move(image), up, {}};
                        break;
                    }
                }
            }
            for (RunSource &source : sources) {
                const QImage &image = source.image;
                if (image.isNull()) {
                    continue;
                }
                source.bits = image.constBits();
                source.bytesPerLine = image.bytesPerLine();
                source.size = image.width();
                source.height = image.height();
                source.reduce = std::ldexp(1.0, -source.coarserBy);
                source.toPixels = double(source.size) / CountedPixels;
                source.toRows = double(source.height) / CountedPixels;
                if (image.format() == QImage::Format_Indexed8) {
                    source.palette = PaletteOf(image);
                }
                if (source.coarserBy == 0) {
                    source.columnsAt = columnsFor(source.size);
                }
            }
        }
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const ColumnRun &run = runs[k];
            const int first = run.first - left;
            const int last = run.last - left;
            const RunSource &tile = sources[k];
            if (tile.bits == nullptr) {
                plain(first, last);
                continue;
            }
            const int size = tile.size;
            const int up = tile.coarserBy;
            const auto lineOf = [&](double rowPixel) {
                const int sourceRow =
                    std::clamp(int(Within(*tileRow, rowPixel, up, tile.reduce) * tile.toRows), 0,
                               tile.height - 1);
                return tile.bits + qsizetype(sourceRow) * tile.bytesPerLine;
            };
            const uchar *line = lineOf(source.pixel);
            // A narrow strip reads a few pixels of each of many rows of a tile, far apart in
            // memory: the row needed some canvas rows on is asked for ahead.
            if (row + ReadAhead <= area.bottom()) {
                const Source &ahead = rows[row + ReadAhead];
                if (ahead.onMap && ahead.tile == *tileRow) {
                    const int pixelBytes = tile.palette.empty() ? 4 : 1;
                    __builtin_prefetch(lineOf(ahead.pixel) +
                                       (up == 0 ? tile.columnsAt[first] * pixelBytes : 0));
                }
            }
            const auto columnAt = [&](int column) {
                const double pixel = columns[column + left].pixel;
                return std::clamp(int(Within(run.tile, pixel, up, tile.reduce) * tile.toPixels), 0,
                                  size - 1);
            };
            if (!tile.palette.empty()) {
                const QRgb *colours = tile.palette.data();
                if (up == 0) {
                    const int *at = tile.columnsAt;
                    for (int column = first; column <= last; ++column) {
                        put(column, colours[line[at[column]]]);
                    }
                } else {
                    for (int column = first; column <= last; ++column) {
                        put(column, colours[line[columnAt(column)]]);
                    }
                }
                continue;
            }
            const auto *in = reinterpret_cast<const QRgb *>(line);
            if (up == 0) {
                const int *at = tile.columnsAt;
                for (int column = first; column <= last; ++column) {
                    put(column, in[at[column]] | 0xFF000000u);
                }
            } else {
                for (int column = first; column <= last; ++column) {
                    put(column, in[columnAt(column)] | 0xFF000000u);
                }
            }
        }
    }
}

void SortOnce(std::vector<TileKey> &keys)
{
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

// The track's pixels where they are not its background, the map's where they are, for count
// pixels. Lanes of pixels at a time, a mask from the comparison choosing each: this runs at
// every pan step over all the track may cover.
template<class Lanes>
[[gnu::always_inline]] inline void LayLanes(const QRgb *drawn, const QRgb *under, QRgb *shown,
                                            int count, QRgb background)
{
    constexpr int Width = int(sizeof(Lanes) / sizeof(QRgb));
    Lanes ground;
    for (int lane = 0; lane < Width; ++lane) {
        ground[lane] = background;
    }
    int column = 0;
    for (; column + Width <= count; column += Width) {
        Lanes track;
        Lanes map;
        std::memcpy(&track, drawn + column, sizeof track);
        std::memcpy(&map, under + column, sizeof map);
        const auto isGround = reinterpret_cast<Lanes>(track == ground);
        const Lanes chosen = (map & isGround) | (track & ~isGround);
        std::memcpy(shown + column, &chosen, sizeof chosen);
    }
    for (; column < count; ++column) {
        shown[column] = drawn[column] == background ? under[column] : drawn[column];
    }
}

using FourPixels = std::uint32_t __attribute__((vector_size(16)));

void LayRunFour(const QRgb *drawn, const QRgb *under, QRgb *shown, int count, QRgb background)
{
    LayLanes<FourPixels>(drawn, under, shown, count, background);
}

#if defined(__x86_64__)
using EightPixels = std::uint32_t __attribute__((vector_size(32)));

[[gnu::target("avx2")]] void LayRunEight(const QRgb *drawn, const QRgb *under, QRgb *shown,
                                         int count, QRgb background)
{
    LayLanes<EightPixels>(drawn, under, shown, count, background);
}
#endif

void LayRun(const QRgb *drawn, const QRgb *under, QRgb *shown, int count, QRgb background)
{
#if defined(__x86_64__)
    // Eight lanes where the processor has them (most x86-64 ones), four on any other.
    static const bool eight = __builtin_cpu_supports("avx2") != 0;
    if (eight) {
        LayRunEight(drawn, under, shown, count, background);
        return;
    }
#endif
    LayRunFour(drawn, under, shown, count, background);
}

// a mod n for n > 0, in [0, n).
int Wrapped(int a, int n)
{
    const int rest = a % n;
    return rest < 0 ? rest + n : rest;
}

// The ring's row or column of canvas row or column at, both in [0, n).
int RingPlace(int at, int origin, int n)
{
    const int place = at + origin;
    return place >= n ? place - n : place;
}

} // namespace

MapComposition ComposeMapArea(QImage &shown, const QImage *track, const CanvasPlane &plane,
                              int level, const TileAtHand &tileAt, QRgb background,
                              const TileAtHand &standIn, int minLevel, QRect area)
{
    MapComposition result;
    area = area.intersected(shown.rect());
    if (area.isEmpty()) {
        return result;
    }
    std::vector<Placed> columns(std::size_t(shown.width()));
    for (int column = area.left(); column <= area.right(); ++column) {
        Place(columns[std::size_t(column)],
              SourceColumnOfCanvasColumn(plane, level, CountedPixels, column));
    }
    std::vector<Placed> rows(std::size_t(shown.height()));
    for (int row = area.top(); row <= area.bottom(); ++row) {
        Place(rows[std::size_t(row)], SourceRowOfCanvasRow(plane, level, CountedPixels, row));
    }
    const int left = area.left();
    const auto rowAt = [&shown, left](int row) {
        return reinterpret_cast<QRgb *>(shown.scanLine(row)) + left;
    };
    if (track != nullptr) {
        ComposeFrom<true>(rowAt, track, columns.data(), rows.data(), level, tileAt, background,
                          standIn, minLevel, area, result.missing);
    } else {
        ComposeFrom<false>(rowAt, track, columns.data(), rows.data(), level, tileAt, background,
                           standIn, minLevel, area, result.missing);
    }
    SortOnce(result.missing);
    return result;
}

void LayTrackOverMap(const QImage &track, const QImage &map, QRgb background, QImage &out)
{
    const int width = std::min({track.width(), map.width(), out.width()});
    const int height = std::min({track.height(), map.height(), out.height()});
    for (int row = 0; row < height; ++row) {
        LayRun(reinterpret_cast<const QRgb *>(track.constScanLine(row)),
               reinterpret_cast<const QRgb *>(map.constScanLine(row)),
               reinterpret_cast<QRgb *>(out.scanLine(row)), width, background);
    }
}

void MapUnderlay::makeArea(const CanvasPlane &plane, int level, const TileAtHand &tileAt,
                           QRgb background, const TileAtHand &standIn, int minLevel, QRect area,
                           std::vector<TileKey> &missing)
{
    area = area.intersected(m_image.rect());
    if (area.isEmpty()) {
        return;
    }
    // A source kept for the same coordinate of the plane is the one worked out now would be.
    for (int row = area.top(); row <= area.bottom(); ++row) {
        KeptSource &kept = m_rows[std::size_t(row)];
        const double y = plane.planeOf({0, double(row) + 0.5}).y;
        if (!(y == kept.plane)) {
            kept.plane = y;
            Place(kept, SourceRowOfCanvasRow(plane, level, CountedPixels, row));
        }
    }
    for (int column = area.left(); column <= area.right(); ++column) {
        KeptSource &kept = m_columns[std::size_t(column)];
        const double x = plane.planeOf({double(column) + 0.5, 0}).x;
        if (!(x == kept.plane)) {
            kept.plane = x;
            Place(kept, SourceColumnOfCanvasColumn(plane, level, CountedPixels, column));
        }
    }
    const int width = m_image.width();
    const int height = m_image.height();
    const qsizetype stride = m_image.bytesPerLine() / qsizetype(sizeof(QRgb));
    QRgb *pixels = reinterpret_cast<QRgb *>(m_image.bits());
    // The ring's columns run on from the origin and wrap once: the area in at most two parts,
    // each whole in the ring's rows.
    const int wrapAt = width - m_originX; // the first canvas column kept at ring column 0
    const auto makePart = [&](int first, int last, int ringFirst) {
        if (first > last) {
            return;
        }
        const int originY = m_originY;
        const auto rowAt = [=](int row) {
            return pixels + qsizetype(RingPlace(row, originY, height)) * stride + ringFirst;
        };
        ComposeFrom<false>(rowAt, nullptr, m_columns.data(), m_rows.data(), level, tileAt,
                           background, standIn, minLevel,
                           QRect(QPoint(first, area.top()), QPoint(last, area.bottom())), missing);
    };
    makePart(area.left(), std::min(area.right(), wrapAt - 1), area.left() + m_originX);
    const int second = std::max(area.left(), wrapAt);
    makePart(second, area.right(), second - wrapAt);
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
        m_originX = 0;
        m_originY = 0;
        // Another plane, or level: no source kept holds.
        m_rows.assign(std::size_t(std::max(size.height(), 0)), KeptSource{});
        m_columns.assign(std::size_t(std::max(size.width(), 0)), KeptSource{});
        MapComposition made;
        makeArea(plane, level, tileAt, background, standIn, minLevel, m_image.rect(), made.missing);
        SortOnce(made.missing);
        m_made = Made{frame, level, made.missing};
        return made;
    }
    // What was made moves with the pan, the ring's origin and the sources kept with it; the
    // strips it uncovers are made now.
    const int dx = int(frame.pan.x - m_made->frame.pan.x);
    const int dy = int(frame.pan.y - m_made->frame.pan.y);
    const int width = size.width();
    const int height = size.height();
    m_originX = Wrapped(m_originX - dx, width);
    m_originY = Wrapped(m_originY - dy, height);
    const auto shift = [](std::vector<KeptSource> &kept, int by) {
        if (by > 0) {
            std::move_backward(kept.begin(), kept.end() - by, kept.end());
            std::fill(kept.begin(), kept.begin() + by, KeptSource{});
        } else if (by < 0) {
            std::move(kept.begin() - by, kept.end(), kept.begin());
            std::fill(kept.end() + by, kept.end(), KeptSource{});
        }
    };
    shift(m_rows, dy);
    shift(m_columns, dx);
    MapComposition made;
    const auto makeStrip = [&](QRect area) {
        makeArea(plane, level, tileAt, background, standIn, minLevel, area, made.missing);
    };
    if (dy > 0) {
        makeStrip(QRect(0, 0, width, dy));
    } else if (dy < 0) {
        makeStrip(QRect(0, height + dy, width, -dy));
    }
    const int top = std::max(0, dy);
    const int rows = height - std::abs(dy);
    if (dx > 0) {
        makeStrip(QRect(0, top, dx, rows));
    } else if (dx < 0) {
        makeStrip(QRect(width + dx, top, -dx, rows));
    }
    // Tiles missing from the part moved still are, where the canvas still shows them.
    const std::vector<TileKey> shownNow = TilesNeeded(plane, width, height, level);
    for (const TileKey &key : m_made->missing) {
        if (std::find(shownNow.begin(), shownNow.end(), key) != shownNow.end()) {
            made.missing.push_back(key);
        }
    }
    SortOnce(made.missing);
    m_made = Made{frame, level, made.missing};
    return made;
}

const QImage &MapUnderlay::image() const
{
    if (m_originX == 0 && m_originY == 0) {
        return m_image;
    }
    const int width = m_image.width();
    const int height = m_image.height();
    QImage inOrder(m_image.size(), QImage::Format_RGB32);
    for (int row = 0; row < height; ++row) {
        const auto *ring = reinterpret_cast<const QRgb *>(
            m_image.constScanLine(RingPlace(row, m_originY, height)));
        auto *to = reinterpret_cast<QRgb *>(inOrder.scanLine(row));
        std::copy(ring + m_originX, ring + width, to);
        std::copy(ring, ring + m_originX, to + (width - m_originX));
    }
    m_image = std::move(inOrder);
    m_originX = 0;
    m_originY = 0;
    return m_image;
}

void MapUnderlay::layTrackOver(const QImage &track, const PaintedBox &painted, QRgb background,
                               QImage &out) const
{
    const int ringWidth = m_image.width();
    const int ringHeight = m_image.height();
    const int width = std::min({track.width(), ringWidth, out.width()});
    const int height = std::min({track.height(), ringHeight, out.height()});
    if (width <= 0 || height <= 0) {
        return;
    }
    // Where the track may differ from its background; all of it where that is not known.
    const bool boxKnown = painted.known && painted.background == background;
    const int boxLeft = boxKnown ? std::max(painted.left, 0) : 0;
    const int boxRight = boxKnown ? std::min(painted.right, width - 1) : width - 1;
    const int boxTop = boxKnown ? std::max(painted.top, 0) : 0;
    const int boxBottom = boxKnown ? std::min(painted.bottom, height - 1) : height - 1;
    const int wrapAt = ringWidth - m_originX; // the first canvas column kept at ring column 0
    // Each image's rows reached from its first, its bits taken once rather than through a Qt
    // call (and its check for sharing) on every row.
    const auto *ringPixels = reinterpret_cast<const QRgb *>(m_image.constBits());
    const auto *trackPixels = reinterpret_cast<const QRgb *>(track.constBits());
    auto *outPixels = reinterpret_cast<QRgb *>(out.bits());
    const qsizetype ringStride = m_image.bytesPerLine() / qsizetype(sizeof(QRgb));
    const qsizetype trackStride = track.bytesPerLine() / qsizetype(sizeof(QRgb));
    const qsizetype outStride = out.bytesPerLine() / qsizetype(sizeof(QRgb));
    for (int row = 0; row < height; ++row) {
        const QRgb *ring = ringPixels + RingPlace(row, m_originY, ringHeight) * ringStride;
        const QRgb *drawn = trackPixels + row * trackStride;
        QRgb *shown = outPixels + row * outStride;
        // Canvas columns [first, end), the map's in the ring's one or two parts.
        const auto lay = [&](int first, int end, bool underTrack) {
            while (first < end) {
                const int part = first < wrapAt ? std::min(end, wrapAt) : end;
                const QRgb *under = ring + (first < wrapAt ? first + m_originX : first - wrapAt);
                if (underTrack) {
                    LayRun(drawn + first, under, shown + first, part - first, background);
                } else {
                    std::memcpy(shown + first, under, std::size_t(part - first) * sizeof(QRgb));
                }
                first = part;
            }
        };
        if (row < boxTop || row > boxBottom || boxLeft > boxRight) {
            lay(0, width, false);
            continue;
        }
        lay(0, boxLeft, false);
        lay(boxLeft, boxRight + 1, true);
        lay(boxRight + 1, width, false);
    }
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

// Four pixels of the band laid over the map, each channel top + (bottom * keep + 127) / 255
// with keep 255 less the band's alpha, opaque, as qRgb makes it: the sixteen channels at once
// in 16 bits, the division by 255 exact for every product of two bytes (less than 65535) as
// (v + 1 + (v >> 8)) >> 8. The track's own pixels stay, chosen by a mask as the track is laid
// over the map.
void LayBandFour(const QRgb *over, QRgb *under, const QRgb *drawn, QRgb background)
{
    using Bytes = std::uint8_t __attribute__((vector_size(16)));
    using Shorts = std::uint16_t __attribute__((vector_size(32)));
    using Pixels = std::uint32_t __attribute__((vector_size(16)));
    Bytes top8;
    Bytes bottom8;
    std::memcpy(&top8, over, sizeof top8);
    std::memcpy(&bottom8, under, sizeof bottom8);
    const auto top = __builtin_convertvector(top8, Shorts);
    const auto bottom = __builtin_convertvector(bottom8, Shorts);
    // Each pixel's alpha (its fourth byte) in all four of its channels.
    const Shorts keep = 255 - __builtin_shufflevector(top, top, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11,
                                                      11, 15, 15, 15, 15);
    const Shorts product = bottom * keep + 127;
    const Shorts blended = top + ((product + 1 + (product >> 8)) >> 8);
    Pixels laid;
    const auto laid8 = __builtin_convertvector(blended, Bytes);
    std::memcpy(&laid, &laid8, sizeof laid);
    laid |= 0xFF000000u;
    if (drawn != nullptr) {
        Pixels track;
        Pixels map;
        std::memcpy(&track, drawn, sizeof track);
        std::memcpy(&map, under, sizeof map);
        const auto isGround = reinterpret_cast<Pixels>(track == background);
        laid = (laid & isGround) | (map & ~isGround);
    }
    std::memcpy(under, &laid, sizeof laid);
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
        int column = 0;
        for (; column + 4 <= width; column += 4) {
            LayBandFour(over + column, under + column, drawn != nullptr ? drawn + column : nullptr,
                        background);
        }
        for (; column < width; ++column) {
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
