#include "app/map/MapLayer.h"
#include "tests/support/TilePattern.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cmath>
#include <functional>
#include <map>
#include <string>

using namespace pelmora;
using namespace pelmora::testing;

namespace {

constexpr QRgb Background = 0xFFEFEFEF;

DrawingFrame FrameAt(double west, double north, double south, double scale,
                     MapProjection projection = MapProjection::Degrees, PanOffset pan = {})
{
    DrawingFrame frame;
    frame.minX = west;
    frame.maxY = north;
    frame.minY = south;
    frame.scale = scale;
    frame.pan = pan;
    frame.projection = projection;
    return frame;
}

// The pattern's tiles, made as they are asked for, with those a test leaves out missing.
struct PatternSource
{
    int size = 256;
    std::map<TileKey, bool> leftOut;
    mutable std::map<TileKey, int> asked;

    QImage operator()(const TileKey &key) const
    {
        ++asked[key];
        if (leftOut.contains(key)) {
            return {};
        }
        return PatternTile(key.column, key.row, size);
    }
};

struct AlignmentCase
{
    std::string name;
    DrawingFrame frame;
    int width, height;
    int tileSize;
};

class MapAlignment : public ::testing::TestWithParam<AlignmentCase>
{
};

// Every pixel of the map shows the place of the world the canvas pixel's centre is, to within
// one source pixel, by the textbook formulas; beyond the map's north and south edges it shows
// the background.
TEST_P(MapAlignment, EveryPixelShowsItsPlace)
{
    const AlignmentCase &c = GetParam();
    const CanvasPlane plane(c.frame);
    const int level = TileLevelForScale(c.frame.scale);
    QImage map(c.width, c.height, QImage::Format_RGB32);
    PatternSource source{c.tileSize, {}, {}};
    const MapComposition made = ComposeMap(map, plane, level, std::cref(source), Background);
    EXPECT_TRUE(made.missing.empty());
    const int finer = c.tileSize / 256;
    int shown = 0;
    for (int row = 0; row < c.height; ++row) {
        for (int column = 0; column < c.width; ++column) {
            const GeoPoint place = plane.placeOf({column + 0.5, row + 0.5});
            const QRgb pixel = map.pixel(column, row);
            if (std::fabs(place.latitude) > MercatorLatitudeLimit) {
                ASSERT_EQ(pixel, Background) << column << "," << row;
                continue;
            }
            const PatternPlace seen = DecodePattern(pixel);
            const auto x =
                std::int64_t(std::floor(WorldPixelX(place.longitude, level, 256 * finer)));
            const auto y =
                std::int64_t(std::floor(WorldPixelY(place.latitude, level, 256 * finer)));
            ASSERT_LE(PatternDistance(seen.column, x), 1) << column << "," << row;
            ASSERT_LE(PatternDistance(seen.row, y), 1) << column << "," << row;
            ++shown;
        }
    }
    EXPECT_GT(shown, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, MapAlignment,
    ::testing::Values(
        // A city walk at the slider's middle, a country at a small scale, the pan moved.
        AlignmentCase{"Zurich", FrameAt(8.50, 47.40, 47.35, 30000), 300, 200, 256},
        AlignmentCase{"Alps", FrameAt(6.0, 47.8, 45.8, 300, MapProjection::Degrees, {-40, 25}), 280,
                      240, 256},
        // Tiles of 512 pixels give the finer place, at the same level.
        AlignmentCase{"Tiles of 512", FrameAt(-0.2, 51.55, 51.45, 5000), 200, 150, 512},
        // Across the antimeridian: the map runs on from the world's west.
        AlignmentCase{"Antimeridian", FrameAt(179.8, -16.6, -16.9, 2000), 240, 120, 256},
        // Over the north edge of the map: background beyond it.
        AlignmentCase{"North edge", FrameAt(20.0, 86.0, 84.5, 150), 200, 260, 256},
        AlignmentCase{
            "Mercator",
            FrameAt(10.0, MercatorY(60.1), MercatorY(59.9), 4000, MapProjection::Mercator), 220,
            200, 256}),
    [](const ::testing::TestParamInfo<AlignmentCase> &info) {
        std::string name;
        for (const char ch : info.param.name) {
            if (std::isalnum(static_cast<unsigned char>(ch))) {
                name += ch;
            }
        }
        return name;
    });

// A tile not at hand leaves the background, is told once however many rows need it, and
// with a stand-in the coarser tile's same place shows meanwhile.
TEST(MapLayer, MissingTilesAndCoarserStandIns)
{
    const CanvasPlane plane(FrameAt(8.50, 47.40, 47.35, 30000));
    const int level = TileLevelForScale(30000);
    QImage map(300, 200, QImage::Format_RGB32);
    PatternSource all{256, {}, {}};
    ASSERT_TRUE(ComposeMap(map, plane, level, std::cref(all), Background).missing.empty());
    ASSERT_GE(all.asked.size(), 2u);
    // Leave out the first tile the canvas needs: its pixels are the background, the rest the map.
    const TileKey gone = all.asked.begin()->first;
    PatternSource some{256, {{gone, true}}, {}};
    const MapComposition made = ComposeMap(map, plane, level, std::cref(some), Background);
    ASSERT_EQ(made.missing.size(), 1u);
    EXPECT_EQ(made.missing.front(), gone);
    int background = 0, drawn = 0;
    for (int row = 0; row < map.height(); ++row) {
        for (int column = 0; column < map.width(); ++column) {
            (map.pixel(column, row) == Background ? background : drawn) += 1;
        }
    }
    EXPECT_GT(background, 0);
    EXPECT_GT(drawn, 0);

    // The stand-in is the coarser level's tile: its place is the canvas's place at that level.
    PatternSource coarser{256, {{gone, true}}, {}};
    const MapComposition stoodIn =
        ComposeMap(map, plane, level, std::cref(some), Background, std::cref(coarser));
    ASSERT_EQ(stoodIn.missing.size(), 1u);
    EXPECT_TRUE(coarser.asked.contains({level - 1, gone.column >> 1, gone.row >> 1}));
    for (int row = 0; row < map.height(); ++row) {
        for (int column = 0; column < map.width(); ++column) {
            ASSERT_NE(map.pixel(column, row), Background);
        }
    }
    // Where the missing tile's pixels were, the coarser place shows.
    for (int row = 0; row < map.height(); row += 7) {
        for (int column = 0; column < map.width(); column += 7) {
            const GeoPoint place = plane.placeOf({column + 0.5, row + 0.5});
            const auto x = std::int64_t(std::floor(WorldPixelX(place.longitude, level)));
            const auto y = std::int64_t(std::floor(WorldPixelY(place.latitude, level)));
            if (x / 256 != gone.column || y / 256 != gone.row) {
                continue;
            }
            const PatternPlace seen = DecodePattern(map.pixel(column, row));
            EXPECT_LE(PatternDistance(seen.column, (x >> 1)), 1);
            EXPECT_LE(PatternDistance(seen.row, (y >> 1)), 1);
        }
    }
}

// Under a track, the track's pixels stay exactly as drawn; only its background lets the map
// through, the same map as made alone.
TEST(MapLayer, UnderATrackItsPixelsStay)
{
    const CanvasPlane plane(FrameAt(8.50, 47.40, 47.35, 30000));
    const int level = TileLevelForScale(30000);
    QImage track(300, 200, QImage::Format_RGB32);
    track.fill(Background);
    for (int x = 5; x < 295; ++x) {
        track.setPixel(x, 100 + x / 10, qRgb(255, 0, x % 256)); // a line in the ramp's colours
    }
    track.setPixel(3, 3, 0xFFFFFFFF); // white is the ramp's end, not the background
    for (int x = 4; x < 60; ++x) {
        track.setPixel(x, 195, qRgb(0, 0, 0)); // through the attribution's corner
    }
    PatternSource source{256, {}, {}};
    QImage alone(track.size(), QImage::Format_RGB32);
    ComposeMap(alone, plane, level, std::cref(source), Background);
    QImage shown(track.size(), QImage::Format_RGB32);
    ComposeMapUnder(shown, &track, plane, level, std::cref(source), Background);
    for (int y = 0; y < track.height(); ++y) {
        for (int x = 0; x < track.width(); ++x) {
            const QRgb expected =
                track.pixel(x, y) == Background ? alone.pixel(x, y) : track.pixel(x, y);
            ASSERT_EQ(shown.pixel(x, y), expected) << x << "," << y;
        }
    }
    // The attribution goes under the track too.
    QImage attributed = shown;
    PaintAttribution(attributed, QStringLiteral("Test tiles"), &track, Background);
    EXPECT_NE(attributed, shown);
    for (int y = 0; y < track.height(); ++y) {
        for (int x = 0; x < track.width(); ++x) {
            if (track.pixel(x, y) != Background) {
                ASSERT_EQ(attributed.pixel(x, y), track.pixel(x, y));
            }
        }
    }
}

// A pan moves the map made before and makes only what it uncovers: the map then is the one made
// whole for that pan (to within the pixel its arithmetic may round to), in either projection,
// and the tiles it misses are the same.
TEST(MapLayer, APanMovesTheMapAndMakesWhatItUncovers)
{
    for (const MapProjection projection : {MapProjection::Degrees, MapProjection::Mercator}) {
        SCOPED_TRACE(projection == MapProjection::Degrees ? "degrees" : "mercator");
        const double north = projection == MapProjection::Mercator ? MercatorY(47.40) : 47.40;
        const double south = projection == MapProjection::Mercator ? MercatorY(47.35) : 47.35;
        DrawingFrame frame = FrameAt(8.50, north, south, 30000, projection);
        const int level = TileLevelForScale(30000);
        const QSize size(300, 200);
        PatternSource source{256, {}, {}};
        // One tile the first view shows is missing: told while the canvas shows it.
        source.leftOut[TilesNeeded(CanvasPlane(frame), size.width(), size.height(), level)[1]] =
            true;
        MapUnderlay underlay;
        const PanOffset pans[] = {{0, 0},   {3, 0},     {0, -7},   {-40, 25}, {299, 0},
                                  {-1, -1}, {120, 150}, {300, 10}, {5, -199}};
        for (const PanOffset pan : pans) {
            SCOPED_TRACE(std::to_string(pan.x) + "," + std::to_string(pan.y));
            frame.pan = pan;
            const MapComposition moved =
                underlay.update(frame, size, level, std::cref(source), Background, {}, 0);
            QImage whole(size, QImage::Format_RGB32);
            const MapComposition made =
                ComposeMap(whole, CanvasPlane(frame), level, std::cref(source), Background);
            EXPECT_EQ(moved.missing, made.missing);
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x) {
                    const PatternPlace a = DecodePattern(underlay.image().pixel(x, y));
                    const PatternPlace b = DecodePattern(whole.pixel(x, y));
                    ASSERT_LE(PatternDistance(a.column, b.column), 1) << x << "," << y;
                    ASSERT_LE(PatternDistance(a.row, b.row), 1) << x << "," << y;
                }
            }
        }
    }
}

// A palette tile is sampled through its palette: the same map as its colours in 32 bits give,
// its own tile and as a coarser stand-in.
TEST(MapLayer, PaletteTilesAsTheirColours)
{
    QImage palette(256, 256, QImage::Format_Indexed8);
    palette.setColorTable(
        {qRgb(242, 239, 233), qRgb(255, 255, 255), qRgb(200, 250, 204), qRgb(170, 211, 223)});
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            palette.setPixel(x, y, uint((x / 16 + 3 * (y / 8)) % 4));
        }
    }
    QImage direct = palette.convertToFormat(QImage::Format_RGB32); // returned by copy, as tiles are
    const CanvasPlane plane(FrameAt(8.50, 47.40, 47.35, 30000));
    const int level = TileLevelForScale(30000);
    QImage fromPalette(300, 200, QImage::Format_RGB32);
    QImage fromColours(300, 200, QImage::Format_RGB32);
    ComposeMap(
        fromPalette, plane, level, [&](const TileKey &) { return palette; }, Background);
    ComposeMap(
        fromColours, plane, level, [&](const TileKey &) { return direct; }, Background);
    EXPECT_EQ(fromPalette, fromColours);
    const TileAtHand none = [](const TileKey &) { return QImage(); };
    ComposeMap(fromPalette, plane, level, none, Background,
               [&](const TileKey &) { return palette; });
    ComposeMap(fromColours, plane, level, none, Background,
               [&](const TileKey &) { return direct; });
    EXPECT_EQ(fromPalette, fromColours);
    EXPECT_NE(fromPalette.pixel(0, 0), Background);
}

// The attribution goes in the lower left corner and nowhere else; none, nothing.
TEST(MapLayer, AttributionInTheLowerLeftCorner)
{
    QImage plain(300, 120, QImage::Format_RGB32);
    plain.fill(qRgb(20, 90, 20));
    QImage none = plain;
    PaintAttribution(none, {});
    EXPECT_EQ(none, plain);
    QImage marked = plain;
    PaintAttribution(marked, QStringLiteral("\u00a9 OpenStreetMap contributors"));
    int changed = 0;
    for (int y = 0; y < marked.height(); ++y) {
        for (int x = 0; x < marked.width(); ++x) {
            if (marked.pixel(x, y) != plain.pixel(x, y)) {
                ++changed;
                ASSERT_GT(y, marked.height() - 25) << x << "," << y;
                ASSERT_LT(x, 220) << x << "," << y;
            }
        }
    }
    EXPECT_GT(changed, 100);
}

} // namespace
