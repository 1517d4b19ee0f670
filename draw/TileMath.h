#pragma once

#include "draw/DrawView.h"
#include "draw/Projection.h"
#include "track/TrackStore.h"

#include <cstdint>
#include <optional>

// The arithmetic of a web map (Web Mercator, square tiles numbered from the north-west, 2^z of
// them each way at level z) drawn under the track: where a place lies among the tiles, which
// level suits a scale, which tiles a canvas needs, and which source pixel each canvas pixel
// shows. No drawing and no tiles here, only numbers.
//
// Levels run from 0 to HighestTileLevel; a level outside that range is not handled.

namespace pelmora {

// The level a source goes to unless it says otherwise.
inline constexpr int DefaultMaxTileLevel = 19;
// Beyond this the tile numbers of a level would not fit 32 bits.
inline constexpr int HighestTileLevel = 30;
// The tile size the choice of level counts in. A source of 512-pixel tiles is used at the same
// level as it is: its tiles cover the same ground with twice the pixels, finer than needed.
inline constexpr int LevelTilePixels = 256;

// The latitude of a Mercator ordinate in degree units, the inverse of MercatorY (which
// draw/Projection.h holds, with MercatorLatitudeLimit). Not held: an ordinate beyond +-180 gives
// a latitude beyond the limit, towards the pole.
[[nodiscard]] double LatitudeOfMercatorY(double y);

struct GeoPoint
{
    double longitude = 0;
    double latitude = 0;
};

// A world position at a level in tiles: the column from 180 W, the row from the top of the map,
// fractional. Tile (c, r) covers [c, c + 1) x [r, r + 1).
struct TilePosition
{
    double column = 0;
    double row = 0;
};

// The slippy-map position of a place: column = (lon + 180) / 360 * 2^z, row from the Mercator
// ordinate, (180 - MercatorY(lat)) / 360 * 2^z. The longitude is not wrapped, so a place east of
// 180 E lies beyond the last column.
[[nodiscard]] TilePosition WorldTilePosition(GeoPoint place, int level);
// The place at a world position, the inverse of WorldTilePosition.
[[nodiscard]] GeoPoint PlaceOfTilePosition(TilePosition position, int level);

// 2^level, the tiles each way at a level.
[[nodiscard]] std::int64_t TilesAcross(int level);

// The least level whose 256-pixel tiles are at least as fine as the drawing east to west:
// 256 * 2^z / 360 >= pixelsPerDegree, held within [0, maxLevel] (maxLevel itself held within
// [0, HighestTileLevel]). Such tiles are finer north to south as well, in either projection.
// A scale that is not a positive number takes level 0.
[[nodiscard]] int TileLevelForScale(double pixelsPerDegree, int maxLevel = DefaultMaxTileLevel);

// The ordinate of a latitude in the plane the drawing measures rows in (MapProjection, in
// draw/Projection.h), and the latitude of an ordinate.
[[nodiscard]] double PlaneYOfLatitude(MapProjection projection, double latitudeDegrees);
[[nodiscard]] double LatitudeOfPlaneY(MapProjection projection, double y);

// A point of the drawing's plane: x the longitude, y the projection's ordinate.
struct PlanePoint
{
    double x = 0;
    double y = 0;
};

// A position on the canvas in pixels, continuous: pixel (c, r) covers [c, c + 1) x [r, r + 1),
// its centre at (c + 0.5, r + 0.5). The drawing truncates a projected point to its pixel, so a
// point of the track lies inside the pixel it is drawn on.
struct CanvasPoint
{
    double x = 0;
    double y = 0;
};

// What places the plane on the canvas: the store's bounds (longitude and latitudes in degrees,
// as the store holds them; in "mercator" their ordinates are taken here), the scale in pixels
// per degree (the store's DrawScale), the view's pan and the projection.
struct DrawingFrame
{
    double minX = 0;
    double maxY = 0;
    double minY = 0;
    double scale = 1;
    PanOffset pan;
    MapProjection projection = MapProjection::Degrees;

    // In the view's projection, or in the one given.
    [[nodiscard]] static DrawingFrame Of(const TrackData &store, const DrawView &view);
    [[nodiscard]] static DrawingFrame Of(const TrackData &store, const DrawView &view,
                                         MapProjection projection);
};

// The drawing's projection both ways, in double: a point goes to
//   x = (X - MinX) * scale + LeftMargin + pan.x
//   y = (MaxY - MinY) * scale - (Y - MinY) * scale + TopMargin + pan.y
// worked as draw/Projection.h works it, with Y the projection's ordinate. The scale must be a
// positive number.
class CanvasPlane
{
public:
    explicit CanvasPlane(const DrawingFrame &frame);

    [[nodiscard]] CanvasPoint canvasOf(PlanePoint point) const;
    [[nodiscard]] PlanePoint planeOf(CanvasPoint point) const;
    // The same, from and to longitude and latitude.
    [[nodiscard]] CanvasPoint canvasOfPlace(GeoPoint place) const;
    [[nodiscard]] GeoPoint placeOf(CanvasPoint point) const;

    [[nodiscard]] MapProjection projection() const { return m_projection; }
    [[nodiscard]] double scale() const { return m_scale; }

private:
    MapProjection m_projection;
    double m_scale;
    double m_minX;
    double m_minY; // the projection's ordinate of the bounds' south edge
    double m_extent;
    double m_panX;
    double m_panY;
};

// The tiles of a level a canvas needs, inclusive. Rows are held within [0, 2^z): north and south
// of the map there is nothing to show. Columns wrap, because longitude does: the canvas beyond
// 180 E shows the world's west again, which is where those places are, so the map runs on across
// the antimeridian as a track that crosses it does. The columns are given unwrapped, so that
// they say where a tile lies (column k spans longitudes -180 + k * 360 / 2^z onwards, and may be
// negative or beyond 2^z - 1); WrapTileColumn gives the tile to fetch. A canvas wider than the
// world needs some tiles twice.
struct TileRange
{
    int level = 0;
    std::int64_t firstColumn = 0;
    std::int64_t lastColumn = -1;
    std::int64_t firstRow = 0;
    std::int64_t lastRow = -1;

    [[nodiscard]] bool empty() const { return lastColumn < firstColumn || lastRow < firstRow; }
    friend bool operator==(const TileRange &, const TileRange &) = default;
};

// The tiles covering a canvas of width x height pixels: empty where the canvas has no pixel or
// lies wholly north or south of the map.
[[nodiscard]] TileRange TilesCovering(const CanvasPlane &plane, std::int64_t width,
                                      std::int64_t height, int level);

// The tile in [0, 2^z) an unwrapped column shows.
[[nodiscard]] std::int64_t WrapTileColumn(int level, std::int64_t column);

// A place in a source: the tile's column or row, and the pixel within it, fractional, counted
// as canvas pixels are (source pixel p covers [p, p + 1)).
struct TilePixel
{
    std::int64_t tile = 0;
    double pixel = 0;
};

// What the canvas rows and columns show. In "degrees" a canvas row is one latitude, and its
// source row follows Mercator; in "mercator" the source row is affine in the canvas row. The
// functions of a pixel row or column take its centre; the ...At ones take any canvas position.
[[nodiscard]] double LatitudeOfCanvasRow(const CanvasPlane &plane, std::int64_t row);
[[nodiscard]] double LongitudeOfCanvasColumn(const CanvasPlane &plane, std::int64_t column);

// The source row a canvas row shows in tiles of tilePixels at a level; none north or south of
// the map (or where the numbers are not finite).
[[nodiscard]] std::optional<TilePixel> SourceRowAt(const CanvasPlane &plane, int level,
                                                   int tilePixels, double canvasY);
[[nodiscard]] std::optional<TilePixel> SourceRowOfCanvasRow(const CanvasPlane &plane, int level,
                                                            int tilePixels, std::int64_t row);
// The source column a canvas column shows, its tile wrapped into [0, 2^z); none only where the
// numbers are not finite.
[[nodiscard]] std::optional<TilePixel> SourceColumnAt(const CanvasPlane &plane, int level,
                                                      int tilePixels, double canvasX);
[[nodiscard]] std::optional<TilePixel> SourceColumnOfCanvasColumn(const CanvasPlane &plane,
                                                                  int level, int tilePixels,
                                                                  std::int64_t column);

// The row of a tile as MBTiles numbers it, from the south.
[[nodiscard]] std::int64_t TmsRow(int level, std::int64_t row);

} // namespace pelmora
