#include "draw/TileMath.h"

#include "draw/Projection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace pelmora {

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();
// Tile numbers beyond this are no place a canvas could show; they stay clear of int64's ends.
constexpr double TileNumberReach = 0x1p62;

double Radians(double degrees)
{
    return degrees * (std::numbers::pi / 180);
}
double Degrees(double radians)
{
    return radians * (180 / std::numbers::pi);
}

double TilesAcrossReal(int level)
{
    return std::ldexp(1.0, level);
}

bool WithinReach(double tiles)
{
    return std::fabs(tiles) < TileNumberReach;
} // false for NaN

// The world row of an ordinate of the plane; below 0 or at and beyond 2^z where it lies north
// or south of the map. In "degrees" a latitude past the limit is not held, as MercatorY holds
// it, but sent off the map.
double WorldRowOfPlaneY(MapProjection projection, double y, double tilesAcross)
{
    double mercator = y;
    if (projection == MapProjection::Degrees) {
        if (y > MercatorLatitudeLimit) {
            return -Infinity;
        }
        if (y < -MercatorLatitudeLimit) {
            return Infinity;
        }
        mercator = MercatorY(y);
    }
    return (180 - mercator) / 360 * tilesAcross;
}

double WorldColumnOfLongitude(double longitude, double tilesAcross)
{
    return (longitude + 180) / 360 * tilesAcross;
}

// A world position split into its tile and the pixel within it.
TilePixel SplitIntoTile(double tiles, int tilePixels)
{
    const double tile = std::floor(tiles);
    return {static_cast<std::int64_t>(tile), (tiles - tile) * tilePixels};
}

} // namespace

double LatitudeOfMercatorY(double y)
{
    return Degrees(std::atan(std::sinh(Radians(y))));
}

TilePosition WorldTilePosition(GeoPoint place, int level)
{
    const double tilesAcross = TilesAcrossReal(level);
    return {WorldColumnOfLongitude(place.longitude, tilesAcross),
            (180 - MercatorY(place.latitude)) / 360 * tilesAcross};
}

GeoPoint PlaceOfTilePosition(TilePosition position, int level)
{
    const double tilesAcross = TilesAcrossReal(level);
    return {position.column / tilesAcross * 360 - 180,
            LatitudeOfMercatorY(180 - position.row / tilesAcross * 360)};
}

std::int64_t TilesAcross(int level)
{
    return std::int64_t{1} << level;
}

int TileLevelForScale(double pixelsPerDegree, int maxLevel)
{
    const int highest = std::clamp(maxLevel, 0, HighestTileLevel);
    if (!(pixelsPerDegree > 0)) {
        return 0;
    }
    for (int level = 0; level < highest; ++level) {
        if (LevelTilePixels * TilesAcrossReal(level) / 360 >= pixelsPerDegree) {
            return level;
        }
    }
    return highest;
}

double PlaneYOfLatitude(MapProjection projection, double latitudeDegrees)
{
    return projection == MapProjection::Mercator ? MercatorY(latitudeDegrees) : latitudeDegrees;
}

double LatitudeOfPlaneY(MapProjection projection, double y)
{
    return projection == MapProjection::Mercator ? LatitudeOfMercatorY(y) : y;
}

DrawingFrame DrawingFrame::Of(const TrackData &store, const DrawView &view)
{
    return Of(store, view, view.projection);
}

DrawingFrame DrawingFrame::Of(const TrackData &store, const DrawView &view,
                              MapProjection projection)
{
    return {store.MinX, store.MaxY, store.MinY, double(store.DrawScale), view.pan, projection};
}

CanvasPlane::CanvasPlane(const DrawingFrame &frame)
    : m_projection(frame.projection), m_scale(frame.scale), m_minX(frame.minX),
      m_minY(PlaneYOfLatitude(frame.projection, frame.minY)),
      m_extent((PlaneYOfLatitude(frame.projection, frame.maxY) - m_minY) * m_scale),
      m_panX(double(frame.pan.x)), m_panY(double(frame.pan.y))
{
}

// In the order draw/Projection.h works it: across, then the margin, then the pan; the extent
// less the distance up, then the margin, then the pan.
CanvasPoint CanvasPlane::canvasOf(PlanePoint point) const
{
    const double across = (point.x - m_minX) * m_scale;
    const double down = (point.y - m_minY) * m_scale;
    return {across + LeftMargin + m_panX, m_extent - down + TopMargin + m_panY};
}

PlanePoint CanvasPlane::planeOf(CanvasPoint point) const
{
    const double across = point.x - m_panX - LeftMargin;
    const double down = m_extent + TopMargin + m_panY - point.y;
    return {across / m_scale + m_minX, down / m_scale + m_minY};
}

CanvasPoint CanvasPlane::canvasOfPlace(GeoPoint place) const
{
    return canvasOf({place.longitude, PlaneYOfLatitude(m_projection, place.latitude)});
}

GeoPoint CanvasPlane::placeOf(CanvasPoint point) const
{
    const PlanePoint onPlane = planeOf(point);
    return {onPlane.x, LatitudeOfPlaneY(m_projection, onPlane.y)};
}

TileRange TilesCovering(const CanvasPlane &plane, std::int64_t width, std::int64_t height,
                        int level)
{
    const TileRange none{level};
    if (width <= 0 || height <= 0) {
        return none;
    }
    const double tilesAcross = TilesAcrossReal(level);
    const PlanePoint northWest = plane.planeOf({0, 0});
    const PlanePoint southEast = plane.planeOf({double(width), double(height)});
    const double west = WorldColumnOfLongitude(northWest.x, tilesAcross);
    const double east = WorldColumnOfLongitude(southEast.x, tilesAcross);
    // Held to the map, so that a canvas wholly north of it comes to [0, 0) and wholly south to
    // [2^z, 2^z): no rows.
    const double top = std::clamp(WorldRowOfPlaneY(plane.projection(), northWest.y, tilesAcross),
                                  0.0, tilesAcross);
    const double bottom = std::clamp(WorldRowOfPlaneY(plane.projection(), southEast.y, tilesAcross),
                                     0.0, tilesAcross);
    if (!WithinReach(west) || !WithinReach(east) || !WithinReach(top) || !WithinReach(bottom)) {
        return none;
    }
    // A tile is needed where it overlaps the canvas: not the one whose west edge is the
    // canvas's east edge.
    return {level, static_cast<std::int64_t>(std::floor(west)),
            static_cast<std::int64_t>(std::ceil(east)) - 1,
            static_cast<std::int64_t>(std::floor(top)),
            static_cast<std::int64_t>(std::ceil(bottom)) - 1};
}

std::int64_t WrapTileColumn(int level, std::int64_t column)
{
    const std::int64_t tiles = TilesAcross(level);
    const std::int64_t rest = column % tiles;
    return rest < 0 ? rest + tiles : rest;
}

double LatitudeOfCanvasRow(const CanvasPlane &plane, std::int64_t row)
{
    return LatitudeOfPlaneY(plane.projection(), plane.planeOf({0, double(row) + 0.5}).y);
}

double LongitudeOfCanvasColumn(const CanvasPlane &plane, std::int64_t column)
{
    return plane.planeOf({double(column) + 0.5, 0}).x;
}

std::optional<TilePixel> SourceRowAt(const CanvasPlane &plane, int level, int tilePixels,
                                     double canvasY)
{
    const double tilesAcross = TilesAcrossReal(level);
    // In "mercator" straight from the ordinate, affine in canvasY; in "degrees" through the
    // latitude the row shows.
    const double row =
        WorldRowOfPlaneY(plane.projection(), plane.planeOf({0, canvasY}).y, tilesAcross);
    if (!(row >= 0 && row < tilesAcross)) {
        return std::nullopt;
    }
    return SplitIntoTile(row, tilePixels);
}

std::optional<TilePixel> SourceRowOfCanvasRow(const CanvasPlane &plane, int level, int tilePixels,
                                              std::int64_t row)
{
    return SourceRowAt(plane, level, tilePixels, double(row) + 0.5);
}

std::optional<TilePixel> SourceColumnAt(const CanvasPlane &plane, int level, int tilePixels,
                                        double canvasX)
{
    const double column =
        WorldColumnOfLongitude(plane.planeOf({canvasX, 0}).x, TilesAcrossReal(level));
    if (!WithinReach(column)) {
        return std::nullopt;
    }
    TilePixel source = SplitIntoTile(column, tilePixels);
    source.tile = WrapTileColumn(level, source.tile);
    return source;
}

std::optional<TilePixel> SourceColumnOfCanvasColumn(const CanvasPlane &plane, int level,
                                                    int tilePixels, std::int64_t column)
{
    return SourceColumnAt(plane, level, tilePixels, double(column) + 0.5);
}

std::int64_t TmsRow(int level, std::int64_t row)
{
    return TilesAcross(level) - 1 - row;
}

} // namespace pelmora
