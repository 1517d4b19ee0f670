// The arithmetic of a web map under the track: Mercator, world tile positions, the level for a
// scale, the tiles a canvas needs and the source pixel each canvas pixel shows.
#include "draw/TileMath.h"
#include "draw/DrawTrack.h"
#include "draw/Projection.h"
#include "tests/support/LineEnds.h"
#include "tests/support/ScratchStore.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

// These are inputs that must come out as nothing usable: a NaN scale takes level 0, and a NaN or
// infinite canvas position gives no source pixel.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Infinity = std::numeric_limits<double>::infinity();

// A frame whose canvas pixel (0, 0) has its corner at longitude west and ordinate top (a
// latitude in "degrees", a Mercator ordinate in "mercator"): bounds whose north edge is the
// equator, moved there by the pan. west * scale and top * scale must be whole.
DrawingFrame Corner(MapProjection projection, double west, double top, double scale)
{
    DrawingFrame frame;
    frame.minX = 0;
    frame.maxY = 0;
    frame.minY = -1;
    frame.scale = scale;
    // llround turns the offset into a whole-pixel pan. It is exact only when west * scale and top
    // * scale are whole; for example, Corner(degrees, 170, 10, 4) gives pan.x =
    // llround(-LeftMargin - 680).
    frame.pan = {std::llround(-double(LeftMargin) - west * scale),
                 std::llround(-double(TopMargin) + top * scale)};
    frame.projection = projection;
    return frame;
}

std::string NameOf(MapProjection projection)
{
    // Anything but Degrees reads as "mercator"; this is used only to label traces.
    return projection == MapProjection::Degrees ? "degrees" : "mercator";
}

TEST(Mercator, OrdinatesOfKnownLatitudes)
{
    // Ordinates are scaled so that MercatorLatitudeLimit lands on 180, the same span as longitude.
    // Latitudes beyond it, up to either pole, are held at ±180.
    const struct
    {
        const char *name;
        double latitude;
        double y;
    } cases[] = {
        {"TheEquatorIsZero", 0, 0},
        {"FortyFiveNorth", 45, 50.498986710526211},
        {"FortyFiveSouth", -45, -50.498986710526211},
        {"Sixty", 60, 75.456129290216892},
        {"TheLimitIsTheTopOfTheWorld", MercatorLatitudeLimit, 180},
        {"TheLimitToEightPlacesIsHeldThere", 85.05112878, 180},
        {"NearThePoleIsHeld", 89.99, 180},
        {"ThePoleIsHeld", 90, 180},
        {"TheSouthPoleIsHeld", -90, -180},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(MercatorY(c.latitude), c.y, 1e-12);
    }
    // The equator must give exactly zero, not just a near value, and NaN must pass through rather
    // than be held at a limit.
    EXPECT_EQ(MercatorY(0), 0);
    EXPECT_TRUE(std::isnan(MercatorY(NaN)));
}

TEST(Mercator, RoundTripsBothWays)
{
    // Latitude then ordinate, and below ordinate then latitude, both within 1e-9. The ordinate
    // loop includes ±180, the held edge itself.
    for (const double latitude :
         {-85.05, -60.5, -33.8568, -1e-7, 0.0, 1e-7, 0.5, 33.3, 51.5074, 78.2, 84.999}) {
        SCOPED_TRACE(latitude);
        EXPECT_NEAR(LatitudeOfMercatorY(MercatorY(latitude)), latitude, 1e-9);
    }
    for (const double y : {-180.0, -179.9, -90.0, -1e-9, 0.0, 12.25, 90.0, 179.999, 180.0}) {
        SCOPED_TRACE(y);
        EXPECT_NEAR(MercatorY(LatitudeOfMercatorY(y)), y, 1e-9);
    }
    // The inverse of the top ordinate is the limit itself, so holding latitudes at 180 and
    // inverting agree.
    EXPECT_NEAR(LatitudeOfMercatorY(180), MercatorLatitudeLimit, 1e-12);
}

TEST(WorldTilePosition, KnownPlacesAtKnownLevels)
{
    // Positions are in tile units from the map's north-west corner: the whole part is the tile and
    // the fraction is how far across it. At level 0, London's column is (-0.1278 + 180) / 360 =
    // 0.499645, and at level 10 that times 1024 gives 511.63648.
    const struct
    {
        const char *name = "";
        GeoPoint place;
        int level = 0;
        TilePosition position;
        std::int64_t column = 0, row = 0;
    } cases[] = {
        {"LevelZeroIsOneTileForTheWorld",
         {-0.1278, 51.5074},
         0,
         {0.499645, 0.33252552261561821},
         0,
         0},
        {"MeridianAndEquatorAreTheCornerAtLevelOne", {0, 0}, 1, {1, 1}, 1, 1},
        {"LondonAtLevelTen", {-0.1278, 51.5074}, 10, {511.63648, 340.50613515839304}, 511, 340},
        {"SydneyAtLevelNineteen",
         {151.2153, -33.8568},
         19,
         {482367.24224, 314600.12007917714},
         482367,
         314600},
        {"HelsinkiAtLevelSeventeen",
         {24.9384, 60.1699},
         17,
         {74615.794346666667, 37939.225336930919},
         74615,
         37939},
        {"RioAtLevelFive",
         {-43.1729, -22.9068},
         5,
         {12.162408888888889, 18.092676605253532},
         12,
         18},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TilePosition got = WorldTilePosition(c.place, c.level);
        EXPECT_NEAR(got.column, c.position.column, 1e-9);
        EXPECT_NEAR(got.row, c.position.row, 1e-9);
        // floor, not a plain cast, picks the tile that holds the point.
        EXPECT_EQ(std::int64_t(std::floor(got.column)), c.column);
        EXPECT_EQ(std::int64_t(std::floor(got.row)), c.row);
    }
}

TEST(WorldTilePosition, TheMercatorLimitsAreTheEdgesOfTheMap)
{
    // Each level, from the coarsest to the default greatest, must put the limit corners exactly on
    // the map's edges.
    for (const int level : {0, 5, DefaultMaxTileLevel}) {
        SCOPED_TRACE(level);
        const double tilesAcross = double(TilesAcross(level));
        const TilePosition northWest = WorldTilePosition({-180, MercatorLatitudeLimit}, level);
        EXPECT_EQ(northWest.column, 0);
        EXPECT_EQ(northWest.row, 0);
        const TilePosition southEast = WorldTilePosition({180, -MercatorLatitudeLimit}, level);
        // The south-east corner comes out as tilesAcross, one past the last tile index, not held
        // inside the last tile.
        EXPECT_EQ(southEast.column, tilesAcross);
        EXPECT_EQ(southEast.row, tilesAcross);
        // Latitudes past the limit, 89 north and the south pole, are held on the same edge rows as
        // the limit itself.
        EXPECT_EQ(WorldTilePosition({0, 89}, level).row, northWest.row);
        EXPECT_EQ(WorldTilePosition({0, -90}, level).row, southEast.row);
    }
}

TEST(WorldTilePosition, RoundTripsToTheSamePlace)
{
    const GeoPoint places[] = {{-180, -85.05},       {-0.1278, 51.5074}, {0, 0},
                               {151.2153, -33.8568}, {179.9999, 84.9},   {-43.1729, -22.9068},
                               {12.5, 1e-8}};
    // HighestTileLevel is included so the round trip must keep 1e-9 degrees even where tile
    // numbers are largest.
    for (const int level : {0, 1, 10, 19, HighestTileLevel}) {
        for (const GeoPoint &place : places) {
            SCOPED_TRACE("level " + std::to_string(level) + " at " +
                         std::to_string(place.longitude) + ", " + std::to_string(place.latitude));
            const GeoPoint back = PlaceOfTilePosition(WorldTilePosition(place, level), level);
            EXPECT_NEAR(back.longitude, place.longitude, 1e-9);
            EXPECT_NEAR(back.latitude, place.latitude, 1e-9);
        }
    }
}

TEST(TileLevelForScale, TheLeastLevelAsFineAsTheDrawing)
{
    // The level is the least z whose fineness, 256 * 2^z / 360 pixels per degree, reaches the
    // scale, held between 0 and maxLevel. Level 10's fineness is 262144 / 360 = 728.18, so 728
    // takes 10, 729 needs 11, and the exact value stays at 10. Level 0's 0.711 makes 0.72 take
    // level 1. A scale of zero, below zero or NaN takes 0.
    const struct
    {
        const char *name;
        double scale;
        int maxLevel;
        int level;
    } cases[] = {
        {"TheSlidersLeast", MinDrawScale, DefaultMaxTileLevel, 10},
        {"TheFirstScale", InitialDrawScale, DefaultMaxTileLevel, 15},
        {"TheSlidersGreatest", MaxDrawScale, DefaultMaxTileLevel, 17},
        {"JustBelowLevelTensFineness", 728, DefaultMaxTileLevel, 10},
        {"JustAboveLevelTensFineness", 729, DefaultMaxTileLevel, 11},
        {"ExactlyLevelTensFineness", 256.0 * 1024 / 360, DefaultMaxTileLevel, 10},
        {"CoarserThanTheWholeWorld", 0.25, DefaultMaxTileLevel, 0},
        {"ExactlyTheWholeWorld", 256.0 / 360, DefaultMaxTileLevel, 0},
        {"JustFinerThanTheWholeWorld", 0.72, DefaultMaxTileLevel, 1},
        {"FinerThanTheSourceHolds", 1e7, DefaultMaxTileLevel, 19},
        {"ASourceThatStopsAtFourteen", MaxDrawScale, 14, 14},
        {"ASourceThatGoesFurther", 1e9, 25, 25},
        {"AMaximumBeyondTheLevelsIsHeld", Infinity, 99, HighestTileLevel},
        {"ANegativeMaximumIsHeldAtZero", MaxDrawScale, -3, 0},
        {"NoScaleTakesLevelZero", 0, DefaultMaxTileLevel, 0},
        {"ANegativeScaleTakesLevelZero", -500, DefaultMaxTileLevel, 0},
        {"NotANumberTakesLevelZero", NaN, DefaultMaxTileLevel, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TileLevelForScale(c.scale, c.maxLevel), c.level);
    }
    // The one-argument form gives the same 17 that the table gives MaxDrawScale with
    // DefaultMaxTileLevel.
    EXPECT_EQ(TileLevelForScale(MaxDrawScale), 17);
}

TEST(TileLevelForScale, EveryScaleOfTheSliderGetsTheLeastFineEnoughLevel)
{
    // Steps of 7 sample the whole slider. The two checks together make the level the least one
    // fine enough, and level - 1 is a real level because the slider's least scale already takes
    // 10.
    for (std::int32_t scale = MinDrawScale; scale <= MaxDrawScale; scale += 7) {
        SCOPED_TRACE(scale);
        const int level = TileLevelForScale(scale);
        const auto fineness = [](int z) { return 256.0 * double(TilesAcross(z)) / 360; };
        EXPECT_GE(fineness(level), scale);
        EXPECT_LT(fineness(level - 1), scale);
    }
}

// In "degrees" the plane must agree exactly, not to a tolerance, with Projection<double> plus the
// pan. This holds at the slider's extremes and for pans of either sign.
TEST(CanvasPlane, PlacesATrackPointWhereTheDrawingDoes)
{
    TrackData &store = ScratchStore<0>();
    store.MinX = 24.83f;
    store.MaxY = 60.31f;
    store.MinY = 60.08f;
    const float points[][2] = {{24.83f, 60.31f},
                               {24.83f, 60.08f},
                               {25.1234f, 60.2f},
                               {24.9384f, 60.1699f},
                               {25.3f, 60.0801f}};
    for (const std::int32_t scale : {MinDrawScale, 777, InitialDrawScale, MaxDrawScale}) {
        for (const PanOffset pan :
             {PanOffset{0, 0}, PanOffset{-1234, 987}, PanOffset{40000, -40000}}) {
            SCOPED_TRACE("scale " + std::to_string(scale) + " pan " + std::to_string(pan.x) + ", " +
                         std::to_string(pan.y));
            store.DrawScale = scale;
            const CanvasPlane plane(DrawingFrame::Of(store, DrawView{pan}, MapProjection::Degrees));
            const Projection<double> projection(store, scale);
            for (const auto &point : points) {
                const CanvasPoint got = plane.canvasOf({point[0], point[1]});
                EXPECT_EQ(got.x, projection.column(point[0]) + double(pan.x));
                EXPECT_EQ(got.y, projection.row(point[1]) + double(pan.y));
            }
        }
    }
}

// Points all over a canvas, drawn by the drawing itself in the view's projection: each lands on
// the pixel the plane puts it at, to within one, north of the map's limit too (where both hold
// it at the limit).
TEST(CanvasPlane, PutsPointsOnThePixelsTheDrawingDrawsThemOn)
{
    const struct
    {
        const char *name = "";
        float minX = 0, maxY = 0, minY = 0;
        std::int32_t scale = 0;
        PanOffset pan;
    } cases[] = {
        {"HelsinkiAtTheGreatestScale", 24.83f, 60.31f, 60.08f, MaxDrawScale, {-3000, 2500}},
        {"SydneyAtTheFirstScale", 151.1f, -33.7f, -34.0f, InitialDrawScale, {200, -300}},
        {"TheArcticAtTheLeastScale", 10.0f, 84.9f, 78.0f, MinDrawScale, {0, 600}},
        {"AcrossTheAntimeridian", 179.7f, -16.0f, -16.4f, 3000, {0, 0}},
        {"OverTheNorthLimit", -20.0f, 85.02f, 84.9f, MaxDrawScale, {0, 2000}},
    };
    for (const auto &c : cases) {
        for (const MapProjection projection : {MapProjection::Mercator, MapProjection::Degrees}) {
            SCOPED_TRACE(std::string(c.name) + " in " + NameOf(projection));
            const DrawView view{c.pan, ColourBy::Time, projection};
            // The bounds store only frames the plane the points are made from; the track store
            // takes the points.
            TrackData &store = ScratchStore<1>();
            // The plane's places at pixel centres across a 1920 x 1080 canvas, as singles.
            {
                TrackData &bounds = ScratchStore<2>();
                bounds.MinX = c.minX;
                bounds.MaxY = c.maxY;
                bounds.MinY = c.minY;
                bounds.DrawScale = c.scale;
                const CanvasPlane plane(DrawingFrame::Of(bounds, view));
                // Steps of 97 and 61 give 20 columns by 18 rows, 360 points in all. Each sits at
                // its pixel's centre, so truncation picks that pixel.
                for (int x = 0; x < 1920; x += 97) {
                    for (int y = 0; y < 1080; y += 61) {
                        const GeoPoint place = plane.placeOf({x + 0.5, y + 0.5});
                        // Storing the place as a float moves it slightly, which is why the checks
                        // below allow one pixel.
                        AppendTrackPoint(store, {float(place.longitude), float(place.latitude), 0,
                                                 0, 0, store.PointCount, store.PointCount});
                    }
                }
            }
            MakeOneSegment(store);
            // The track store gets the same bounds and scale as the frame its points came from, so
            // both planes are built from equal values.
            store.MinX = c.minX;
            store.MaxY = c.maxY;
            store.MinY = c.minY;
            store.DrawScale = c.scale;
            const CanvasPlane plane(DrawingFrame::Of(store, view));
            EXPECT_EQ(plane.projection(), projection);
            LineEndsSurface drawn;
            DrawTrack(drawn, store, view);
            // There must be one line end per point; a point lost from the drawing fails here,
            // before any pixel is compared.
            ASSERT_EQ(drawn.ends.size(), std::size_t(store.PointCount));
            int onTheSamePixel = 0;
            for (std::int32_t slot = 0; slot < store.PointCount; ++slot) {
                const CanvasPoint at = plane.canvasOfPlace({store.X[slot], store.Y[slot]});
                // The drawing truncates before the pan, toward zero.
                const auto pixel = [](double canvas, std::int64_t pan) {
                    // With pan 10 and canvas 3.5, trunc(-6.5) = -6, and adding 10 gives 4, where
                    // trunc(3.5) alone would give 3.
                    return std::int64_t(std::trunc(canvas - double(pan))) + pan;
                };
                // The recorded ends lack the pan; adding it puts them on the canvas the plane
                // works in.
                const std::int64_t x = drawn.ends[std::size_t(slot)].first + c.pan.x;
                const std::int64_t y = drawn.ends[std::size_t(slot)].second + c.pan.y;
                EXPECT_LE(std::abs(pixel(at.x, c.pan.x) - x), 1) << "slot " << slot;
                EXPECT_LE(std::abs(pixel(at.y, c.pan.y) - y), 1) << "slot " << slot;
                onTheSamePixel += pixel(at.x, c.pan.x) == x && pixel(at.y, c.pan.y) == y;
            }
            // Nearly all on the very pixel: the two differ only in the last places.
            EXPECT_GT(onTheSamePixel * 100, store.PointCount * 99);
        }
    }
}

TEST(CanvasPlane, RoundTripsBetweenCanvasAndPlane)
{
    // Fields run minX, maxY, minY, scale, pan, projection, as Corner sets them. The third frame
    // spans nearly the whole map under a pan of millions.
    const DrawingFrame frames[] = {
        {24.83, 60.31, 60.08, MaxDrawScale, {-1234, 987}, MapProjection::Degrees},
        {24.83, 60.31, 60.08, MaxDrawScale, {-1234, 987}, MapProjection::Mercator},
        {-179.5, 84.9, -84.9, MinDrawScale, {3000000, -2000000}, MapProjection::Mercator},
        {151.1, -33.7, -34.0, InitialDrawScale, {0, 0}, MapProjection::Degrees},
    };
    for (const DrawingFrame &frame : frames) {
        SCOPED_TRACE(NameOf(frame.projection) + " at scale " + std::to_string(frame.scale));
        const CanvasPlane plane(frame);
        for (const CanvasPoint canvas :
             {CanvasPoint{0, 0}, CanvasPoint{0.5, 1079.5}, CanvasPoint{1919.25, -3.75}}) {
            // Canvas to plane and back must hold within a millionth of a pixel, including
            // fractional and negative positions.
            const CanvasPoint back = plane.canvasOf(plane.planeOf(canvas));
            EXPECT_NEAR(back.x, canvas.x, 1e-6);
            EXPECT_NEAR(back.y, canvas.y, 1e-6);
        }
        for (const GeoPoint place :
             {GeoPoint{frame.minX, frame.maxY}, GeoPoint{25.0, 60.2}, GeoPoint{-170.0, -80.0}}) {
            // Places far outside the bounds, such as latitude -80, must round trip too, to 1e-9
            // degrees.
            const GeoPoint back = plane.placeOf(plane.canvasOfPlace(place));
            EXPECT_NEAR(back.longitude, place.longitude, 1e-9);
            EXPECT_NEAR(back.latitude, place.latitude, 1e-9);
        }
    }
}

TEST(TilesCovering, TheTilesACanvasNeeds)
{
    const MapProjection degrees = MapProjection::Degrees, mercator = MapProjection::Mercator;
    // Each range reads level, first and last column, then first and last row. Columns are not
    // wrapped, so -1 or 8 at level 3 (tiles 0..7) mean tiles past the antimeridian. Rows are held
    // to the map, and the range is empty when the canvas misses the map, has no width or height,
    // or lies beyond where tile numbers reach, as 9e18 degrees at level 30 does.
    const struct
    {
        const char *name = "";
        DrawingFrame frame;
        std::int64_t width = 0, height = 0;
        int level = 0;
        TileRange range; // compared as empty only, where empty
    } cases[] = {
        // Longitudes 0..100 are columns 2.0..3.11 of 90-degree tiles; latitudes 0..-50 rows
        // 2.0..2.64.
        {"InsideTheWorld", Corner(degrees, 0, 0, 1), 100, 50, 2, {2, 2, 3, 2, 2}},
        // Down to -90 degrees reaches the south edge; down to the ordinate -90 only the top of
        // row 3.
        {"DownToTheSouthPoleInDegrees", Corner(degrees, 0, 0, 1), 100, 90, 2, {2, 2, 3, 2, 3}},
        {"DownToOrdinateMinusNinety", Corner(mercator, 0, 0, 1), 100, 90, 2, {2, 2, 3, 2, 2}},
        // Longitudes 170..190 at level 3 (45-degree tiles): columns 7.78..8.22, latitudes
        // 10..0 rows 3.78..4.
        {"AcrossTheAntimeridianEastwards", Corner(degrees, 170, 10, 4), 80, 40, 3, {3, 7, 8, 3, 3}},
        {"AcrossTheAntimeridianWestwards",
         Corner(degrees, -190, 10, 4),
         80,
         40,
         3,
         {3, -1, 0, 3, 3}},
        {"WhollyBeyondTheAntimeridian", Corner(degrees, 190, 10, 4), 80, 40, 3, {3, 8, 8, 3, 3}},
        // Latitudes 100..70: from beyond the pole to row 0.895.
        {"OverTheNorthPole", Corner(degrees, 0, 100, 2), 2, 60, 2, {2, 2, 2, 0, 0}},
        {"AboveTheTopOfTheMercatorMap", Corner(mercator, 0, 200, 1), 10, 40, 2, {2, 2, 2, 0, 0}},
        {"BelowTheBottomToTheLastRow", Corner(mercator, 0, -170, 1), 10, 40, 2, {2, 2, 2, 3, 3}},
        {"WhollyNorthOfTheMapInDegrees", Corner(degrees, 0, 120, 2), 100, 60, 2, {}},
        {"JustNorthOfTheLimit", Corner(degrees, 0, 86, 1000), 100, 900, 10, {}},
        {"WhollySouthOfTheMapInDegrees", Corner(degrees, 0, -86, 1), 100, 60, 2, {}},
        {"WhollyAboveTheMercatorMap", Corner(mercator, 0, 250, 1), 100, 60, 2, {}},
        {"WhollyBelowTheMercatorMap", Corner(mercator, 0, -190, 1), 100, 60, 2, {}},
        // Longitudes 0..90 end where column 3 starts.
        {"EndingAtATileEdge", Corner(degrees, 0, 0, 1), 90, 1, 2, {2, 2, 2, 2, 2}},
        {"NoColumns", Corner(degrees, 10, 10, 1), 0, 60, 2, {}},
        {"NoRows", Corner(degrees, 10, 10, 1), 60, 0, 2, {}},
        // Longitudes -360..720 at level 0: the one tile four times over.
        {"WiderThanTheWorld", Corner(degrees, -360, 0, 1), 1080, 10, 0, {0, -1, 2, 0, 0}},
        {"FarBeyondWhereTileNumbersReach", Corner(degrees, 9e18, 0, 1), 100, 60, 30, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TileRange got = TilesCovering(CanvasPlane(c.frame), c.width, c.height, c.level);
        EXPECT_EQ(got.level, c.level);
        // An empty range's bounds are not compared; the test checks only that it is empty and
        // keeps the level.
        if (c.range.empty()) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        EXPECT_EQ(got.firstColumn, c.range.firstColumn);
        EXPECT_EQ(got.lastColumn, c.range.lastColumn);
        EXPECT_EQ(got.firstRow, c.range.firstRow);
        EXPECT_EQ(got.lastRow, c.range.lastRow);
    }
}

TEST(WrapTileColumn, ColumnsWrapAroundTheWorld)
{
    // Columns are taken modulo 2^level into 0..2^level - 1, with negatives counted from the east
    // end. At level 3, -9 + 16 = 7 and 17 - 16 = 1; at level 0 every column is 0; at level 19,
    // 524288 = 2^19 wraps to 0.
    const struct
    {
        int level;
        std::int64_t column, wrapped;
    } cases[] = {
        {0, 0, 0},  {0, -1, 0}, {0, 5, 0},  {3, 7, 7},  {3, 8, 0},
        {3, -1, 7}, {3, -8, 0}, {3, -9, 7}, {3, 17, 1}, {19, 524288, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + "/" + std::to_string(c.column));
        EXPECT_EQ(WrapTileColumn(c.level, c.column), c.wrapped);
    }
}

TEST(CanvasPixels, TheSourcePixelOfAKnownRowOrColumn)
{
    const MapProjection degrees = MapProjection::Degrees, mercator = MapProjection::Mercator;
    // A source is a tile index plus a fractional pixel within it, taken at the canvas pixel's
    // centre. At scale 1, column 0 covers longitudes 0..1; its centre 0.5 lies 0.5 * 512 / 360 =
    // 0.7111 pixels into tile 1 at level 1, and twice that in a 512-pixel tile. West of the
    // antimeridian, -180.5 wraps to 179.5, which is 179.5 * 1024 / 360 = 510.578 pixels into tile
    // 1.
    const struct
    {
        const char *name = "";
        DrawingFrame frame;
        bool isRow = true;
        std::int64_t pixel = 0;
        int level = 0, tilePixels = 0;
        std::optional<TilePixel> source;
    } cases[] = {
        // Row 0 shows latitude -0.5, whose ordinate is 0.5000127 degrees.
        {"JustSouthOfTheEquator", Corner(degrees, 0, 0, 1), true, 0, 1, 256,
         TilePixel{1, 0.71112013698427854}},
        {"TheSameRowOfA512PixelTile", Corner(degrees, 0, 0, 1), true, 0, 1, 512,
         TilePixel{1, 1.4222402739685571}},
        {"LondonsRow", Corner(degrees, 0, 52, 1000), true, 492, 10, 256,
         TilePixel{340, 129.45360782376957}},
        {"NorthOfTheMapInDegrees", Corner(degrees, 0, 90, 1), true, 0, 1, 256, std::nullopt},
        {"SouthOfTheMapInDegrees", Corner(degrees, 0, -85, 1), true, 0, 1, 256, std::nullopt},
        {"JustSouthOfTheEquatorInMercator", Corner(mercator, 0, 0, 1), true, 0, 1, 256,
         TilePixel{1, 0.71111111111111111}},
        {"TheTopRowOfTheMercatorMap", Corner(mercator, 0, 180, 1), true, 0, 1, 256,
         TilePixel{0, 0.71111111111111111}},
        {"AboveTheMercatorMap", Corner(mercator, 0, 181, 1), true, 0, 1, 256, std::nullopt},
        {"BelowTheMercatorMap", Corner(mercator, 0, -180, 1), true, 0, 1, 256, std::nullopt},
        {"EastOfTheMeridian", Corner(degrees, 0, 0, 1), false, 0, 1, 256,
         TilePixel{1, 0.71111111111111111}},
        {"EastOfTheAntimeridianWraps", Corner(degrees, 179, 0, 1), false, 1, 1, 256,
         TilePixel{0, 0.71111111111111111}},
        {"WestOfTheAntimeridianWraps", Corner(mercator, -181, 0, 1), false, 0, 1, 512,
         TilePixel{1, 510.57777777777778}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CanvasPlane plane(c.frame);
        const std::optional<TilePixel> got =
            c.isRow ? SourceRowOfCanvasRow(plane, c.level, c.tilePixels, c.pixel)
                    : SourceColumnOfCanvasColumn(plane, c.level, c.tilePixels, c.pixel);
        ASSERT_EQ(got.has_value(), c.source.has_value());
        if (got) {
            EXPECT_EQ(got->tile, c.source->tile);
            EXPECT_NEAR(got->pixel, c.source->pixel, 1e-6);
        }
    }
    const CanvasPlane plane(Corner(degrees, 0, 0, 1));
    // A canvas position that is not finite has no source row or column.
    EXPECT_FALSE(SourceRowAt(plane, 1, 256, NaN));
    EXPECT_FALSE(SourceColumnAt(plane, 1, 256, Infinity));
}

// The source position of every row, counted in source pixels from the top of the map.
std::vector<double> SourceRowsDown(const CanvasPlane &plane, int level, std::int64_t height)
{
    std::vector<double> rows;
    for (std::int64_t row = 0; row < height; ++row) {
        const std::optional<TilePixel> source = SourceRowOfCanvasRow(plane, level, 256, row);
        // Off-map rows become NaN. On-map rows become tile * 256 + pixel, one running count of
        // source pixels down the map.
        rows.push_back(source ? double(source->tile) * 256 + source->pixel : NaN);
    }
    return rows;
}

TEST(CanvasPixels, MercatorRowsStepEvenlyAndDegreesRowsDoNot)
{
    // Scale 500 takes level 10, so in "mercator" each canvas row moves 728.18 / 500 = 1.456 source
    // pixels.
    DrawingFrame frame{-10, 70, 40, 500, {0, 0}, MapProjection::Mercator};
    const int level = TileLevelForScale(frame.scale);
    const std::vector<double> mercator = SourceRowsDown(CanvasPlane(frame), level, 1080);
    // Source pixels per canvas pixel: 256 * 2^z / 360 over the scale.
    const double step = 256.0 * double(TilesAcross(level)) / 360 / frame.scale;
    for (std::size_t row = 1; row < mercator.size(); ++row) {
        SCOPED_TRACE(row);
        // The step is even to 1e-7 because vertically a Mercator canvas is a uniform scaling of
        // the tile map.
        EXPECT_NEAR(mercator[row] - mercator[row - 1], step, 1e-7);
    }
    // In "degrees" the step goes as the secant of the row's latitude.
    frame.projection = MapProjection::Degrees;
    const CanvasPlane plane(frame);
    const std::vector<double> degrees = SourceRowsDown(plane, level, 1080);
    const double bottom = LatitudeOfCanvasRow(plane, 1079), top = LatitudeOfCanvasRow(plane, 0);
    // Rows farther from the equator stretch as sec(latitude), so the bottom step over the top step
    // is cos(top) / cos(bottom). The 1e-3 allows for the secant changing within a row.
    EXPECT_NEAR((degrees[1079] - degrees[1078]) / (degrees[1] - degrees[0]),
                std::cos(top * std::numbers::pi / 180) / std::cos(bottom * std::numbers::pi / 180),
                1e-3);
}

// Where the drawing puts a latitude: draw/Projection.h in "degrees", and in "mercator" the same
// formula over the Mercator ordinates.
double DrawnRow(const TrackData &store, MapProjection projection, float latitude, PanOffset pan)
{
    if (projection == MapProjection::Degrees) {
        return Projection<double>(store, store.DrawScale).row(latitude) + double(pan.y);
    }
    const double scale = store.DrawScale;
    const double minY = MercatorY(store.MinY);
    // Both products are kept separate; at latitude MaxY they cancel exactly and the row is
    // TopMargin + pan.y.
    return (MercatorY(store.MaxY) - minY) * scale - (MercatorY(latitude) - minY) * scale +
           TopMargin + double(pan.y);
}

// Every row and column of a canvas shows, to a hundredth of a pixel, the place a track point
// there is drawn at: each row's latitude, as a track point holds it, is drawn at some position
// on the canvas, and the source pixel at that position must be that latitude's.
TEST(CanvasPixels, EveryPixelShowsThePlaceTheTrackIsDrawnAt)
{
    const struct
    {
        const char *name = "";
        float minX = 0, maxY = 0, minY = 0;
        std::int32_t scale = 0;
        PanOffset pan;
    } cases[] = {
        {"HelsinkiAtTheGreatestScale", 24.83f, 60.31f, 60.08f, MaxDrawScale, {-3000, 2500}},
        {"SydneyAtTheFirstScale", 151.1f, -33.7f, -34.0f, InitialDrawScale, {200, -300}},
        {"TheArcticAtTheLeastScale", 10.0f, 84.9f, 78.0f, MinDrawScale, {0, 600}},
        {"AcrossTheAntimeridian", 179.7f, -16.0f, -16.4f, 3000, {0, 0}},
        {"OverTheNorthLimit", -20.0f, 85.02f, 84.9f, MaxDrawScale, {0, 2000}},
    };
    // Every row and every column of a 1920 x 1080 canvas is checked, not a sample.
    const std::int64_t width = 1920, height = 1080;
    TrackData &store = ScratchStore<1>();
    for (const auto &c : cases) {
        store.MinX = c.minX;
        store.MaxY = c.maxY;
        store.MinY = c.minY;
        store.DrawScale = c.scale;
        const double scale = c.scale;
        // One level serves both projections, since the scale alone picks it.
        const int level = TileLevelForScale(scale);
        const double tilesAcross = double(TilesAcross(level));
        for (const MapProjection projection : {MapProjection::Degrees, MapProjection::Mercator}) {
            SCOPED_TRACE(std::string(c.name) + " in " + NameOf(projection));
            const CanvasPlane plane(DrawingFrame::Of(store, DrawView{c.pan}, projection));
            std::int64_t rowsOnTheMap = 0;
            double worstRow = 0;
            for (std::int64_t row = 0; row < height; ++row) {
                // The latitude is rounded to float as a stored track point would be, so the drawn
                // row is that of a real point.
                const auto latitude = float(LatitudeOfCanvasRow(plane, row));
                if (std::fabs(latitude) > MercatorLatitudeLimit) {
                    // Off the map: the drawing holds a point there at the map's edge.
                    EXPECT_FALSE(SourceRowOfCanvasRow(plane, level, 256, row)) << "row " << row;
                    continue;
                }
                const std::optional<TilePixel> source =
                    SourceRowAt(plane, level, 256, DrawnRow(store, projection, latitude, c.pan));
                ASSERT_TRUE(source.has_value()) << "row " << row;
                ++rowsOnTheMap;
                const double shown =
                    PlaceOfTilePosition({0, double(source->tile) + source->pixel / 256}, level)
                        .latitude;
                // The difference is taken in the projection's own vertical units; times the scale
                // it is canvas pixels, and it must stay under a hundredth.
                worstRow = std::max(worstRow, std::fabs(PlaneYOfLatitude(projection, shown) -
                                                        PlaneYOfLatitude(projection, latitude)) *
                                                  scale);
            }
            // At least one row must lie on the map, or the case would have tested nothing.
            EXPECT_GT(rowsOnTheMap, 0);
            EXPECT_LT(worstRow, 0.01);
            const Projection<double> columns(store, c.scale);
            double worstColumn = 0;
            for (std::int64_t column = 0; column < width; ++column) {
                const auto longitude = float(LongitudeOfCanvasColumn(plane, column));
                const std::optional<TilePixel> source =
                    SourceColumnAt(plane, level, 256, columns.column(longitude) + double(c.pan.x));
                ASSERT_TRUE(source.has_value()) << "column " << column;
                // Columns come back wrapped: whatever the longitude, the tile lies in
                // 0..tilesAcross - 1.
                ASSERT_GE(source->tile, 0);
                ASSERT_LT(double(source->tile), tilesAcross);
                const double shown =
                    PlaceOfTilePosition({double(source->tile) + source->pixel / 256, 0}, level)
                        .longitude;
                worstColumn = std::max(worstColumn,
                                       std::fabs(std::remainder(shown - longitude, 360)) * scale);
            }
            EXPECT_LT(worstColumn, 0.01);
        }
    }
}

TEST(TmsRow, MBTilesCountsRowsFromTheSouth)
{
    // TMS rows count from the south: tms = 2^level - 1 - row, so at level 10, row 340 is 1023 -
    // 340 = 683.
    const struct
    {
        int level;
        std::int64_t row, tms;
    } cases[] = {
        {0, 0, 0}, {1, 0, 1}, {1, 1, 0}, {10, 340, 683}, {19, 0, 524287}, {19, 524287, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + "/" + std::to_string(c.row));
        EXPECT_EQ(TmsRow(c.level, c.row), c.tms);
    }
}

} // namespace
