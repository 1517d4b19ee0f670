#pragma once

#include "draw/PixelSurface.h"
#include "draw/TileMath.h"

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

// The map under the track: the canvas's pixels resampled from a source's tiles, and the
// track laid over them. The track is drawn on its own canvas as it always is; where that
// canvas still shows its background, the map shows through, so the track's pixels are never
// touched by the map.
namespace pelmora {

// The frame of a canvas of device pixels, view's pixel ratio to each logical one: the scale
// and the pan the track's drawing takes there (DevicePan), so that map and track agree pixel
// for pixel.
[[nodiscard]] DrawingFrame DeviceDrawingFrame(const TrackData &store, const DrawView &view);

// A tile of a source: its level, its column in [0, 2^level) and its row from the north.
struct TileKey
{
    int level = 0;
    std::int64_t column = 0;
    std::int64_t row = 0;
    friend bool operator==(const TileKey &, const TileKey &) = default;
    friend bool operator<(const TileKey &a, const TileKey &b)
    {
        return std::tie(a.level, a.column, a.row) < std::tie(b.level, b.column, b.row);
    }
};

// The tile's image where it is at hand now; a null image where it is not. Tiles are square,
// of any size (256 and 512 pixels are usual): the same ground whatever their pixels.
using TileAtHand = std::function<QImage(const TileKey &)>;

// The tiles of a level a canvas of width x height shows, each once (a canvas wider than the
// world shows some twice).
[[nodiscard]] std::vector<TileKey> TilesNeeded(const CanvasPlane &plane, int width, int height,
                                               int level);

struct MapComposition
{
    // The tiles of the chosen level the canvas needed that were not at hand, each once.
    std::vector<TileKey> missing;
};

// Paints every pixel of map (Format_RGB32, the canvas's size) with the source pixel its
// centre shows at level: in "degrees" each canvas row is one latitude, so one row of the
// Mercator tiles, and each column one longitude. Where the tile is not at hand the pixel is
// the background, or, where standIn is given, the same place in the nearest coarser tile it
// has (down to minLevel), scaled up. North and south of the map it is the background.
MapComposition ComposeMap(QImage &map, const CanvasPlane &plane, int level,
                          const TileAtHand &tileAt, QRgb background, const TileAtHand &standIn = {},
                          int minLevel = 0);

// The same under a track's canvas (the same size and format): shown takes the track's pixels
// where they are not its background, and the map's where they are, in one pass.
MapComposition ComposeMapUnder(QImage &shown, const QImage *track, const CanvasPlane &plane,
                               int level, const TileAtHand &tileAt, QRgb background,
                               const TileAtHand &standIn = {}, int minLevel = 0);

// The same for the pixels of area alone; the rest of shown is left as it is.
MapComposition ComposeMapArea(QImage &shown, const QImage *track, const CanvasPlane &plane,
                              int level, const TileAtHand &tileAt, QRgb background,
                              const TileAtHand &standIn, int minLevel, QRect area);

// The track's canvas laid over a map of the same size: out takes the track's pixels where they
// are not its background, and the map's where they are. out may be the track itself.
void LayTrackOverMap(const QImage &track, const QImage &map, QRgb background, QImage &out);

// The map under a canvas kept from one drawing to the next: a pan by whole pixels moves what
// was made (in either projection a canvas row or column shows the same place wherever the
// pan puts it) and makes only what the pan uncovers. Anything else, and tiles come since,
// make it whole again.
//
// A pan moves no pixel: the image is kept as a ring, canvas pixel (x, y) at ((x + originX)
// mod width, (y + originY) mod height), and a pan moves the origin. The source row of each
// canvas row and the source column of each column are kept with the plane's ordinate or
// longitude they were worked out for, and worked out again only where that is not the one the
// pan gives now: the rounding of a new pan may change it.
class MapUnderlay
{
public:
    // The map for frame (its plane, at device pixels) on a canvas of size at level: the tiles
    // missing are those of the whole canvas, the parts moved included.
    MapComposition update(const DrawingFrame &frame, QSize size, int level,
                          const TileAtHand &tileAt, QRgb background, const TileAtHand &standIn,
                          int minLevel);
    // Tiles have come, or gone: the next update makes the whole map.
    void invalidate() { m_made.reset(); }
    // The map, canvas pixel (x, y) at (x, y): the ring is put in that order when asked.
    [[nodiscard]] const QImage &image() const;
    // The same as LayTrackOverMap(track, image(), background, out), straight from the ring.
    // Outside painted, where it is known for this background, the track is its background,
    // so there the map's pixels are copied without a look at the track's.
    void layTrackOver(const QImage &track, const PaintedBox &painted, QRgb background,
                      QImage &out) const;

private:
    // A canvas row's or column's source, and the plane's coordinate it was worked out for:
    // NaN, equal to none, until it is.
    struct KeptSource
    {
        double plane = std::numeric_limits<double>::quiet_NaN();
        bool onMap = false;
        std::int64_t tile = 0;
        double pixel = 0;
    };
    struct Made
    {
        DrawingFrame frame;
        int level = 0;
        std::vector<TileKey> missing;
    };
    // Makes the canvas's area (within the canvas) into the ring.
    void makeArea(const CanvasPlane &plane, int level, const TileAtHand &tileAt, QRgb background,
                  const TileAtHand &standIn, int minLevel, QRect area,
                  std::vector<TileKey> &missing);

    mutable QImage m_image;
    mutable int m_originX = 0;
    mutable int m_originY = 0;
    std::vector<KeptSource> m_rows;
    std::vector<KeptSource> m_columns;
    std::optional<Made> m_made;
};

// The attribution in the lower left corner of the map, small, on a pale band so it reads over
// any map; under the track, where one is given: none of its pixels is painted over. At the
// map's device pixel ratio: the text is as large as at 1, in finer pixels.
void PaintAttribution(QImage &map, const QString &attribution, const QImage *track = nullptr,
                      QRgb background = 0);

} // namespace pelmora
