#include "app/map/MapLayer.h"
#include "tests/support/TilePattern.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cmath>
#include <functional>
#include <map>
#include <random>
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

// The tiles a kept map is made from: the pattern's, some of them missing (every third, with or
// without the next level up standing in), as palette tiles, or of 512 pixels.
enum class KeptTiles
{
    All,
    SomeMissing,
    StandIns,
    Palette,
    Of512
};

struct KeptCase
{
    std::string name;
    MapProjection projection;
    int ratio; // device pixels to each logical one
    KeptTiles tiles;
};

class KeptMap : public ::testing::TestWithParam<KeptCase>
{
};

// The pans of a drag and of jumps: small steps most of the time, now and then one across much
// of the canvas or beyond it, and none at all.
PanOffset NextPan(std::mt19937 &random, PanOffset pan, QSize size)
{
    const auto within = [&random](int reach) {
        return int(random() % unsigned(2 * reach + 1)) - reach;
    };
    switch (random() % 10) {
    case 0:
        return pan;
    case 1:
    case 2:
        return {pan.x + within(size.width() - 1), pan.y + within(size.height() - 1)};
    case 3:
        return {pan.x + within(3 * size.width()), pan.y};
    default:
        return {pan.x + within(6), pan.y + within(6)};
    }
}

// A map kept from pan to pan, the ring and the sources of its rows and columns moved with each,
// is at every pan the map made whole there, pixel for pixel, and misses the same tiles; laid
// under a blank track straight from the ring, and put in order when asked.
TEST_P(KeptMap, AtEveryPanTheMapMadeWhole)
{
    const KeptCase &c = GetParam();
    const bool mercator = c.projection == MapProjection::Mercator;
    // Bounds and a scale of many digits, so that the rows' arithmetic rounds as it may.
    DrawingFrame frame =
        FrameAt(8.4999321, mercator ? MercatorY(47.4012345) : 47.4012345,
                mercator ? MercatorY(47.3498765) : 47.3498765, 30017.0 * c.ratio, c.projection);
    const int level = TileLevelForScale(frame.scale);
    const QSize size(157 * c.ratio, 113 * c.ratio);
    QImage palette(256, 256, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(242, 239, 233), qRgb(170, 211, 223), qRgb(200, 250, 204)});
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            palette.setPixel(x, y, uint((x / 3 + y / 5) % 3));
        }
    }
    std::map<TileKey, QImage> made; // each tile made once
    const auto pattern = [&made](const TileKey &key, int pixels) {
        auto found = made.find(key);
        if (found == made.end()) {
            found = made.emplace(key, PatternTile(key.column, key.row, pixels)).first;
        }
        return found->second;
    };
    const TileAtHand tileAt = [&](const TileKey &key) {
        const bool missing = c.tiles == KeptTiles::SomeMissing || c.tiles == KeptTiles::StandIns;
        if (missing && (key.column + key.row) % 3 == 0) {
            return QImage();
        }
        if (c.tiles == KeptTiles::Palette) {
            return palette;
        }
        return pattern(key, c.tiles == KeptTiles::Of512 ? 512 : 256);
    };
    const TileAtHand standIn =
        c.tiles == KeptTiles::StandIns
            ? TileAtHand([&](const TileKey &key) { return pattern(key, 256); })
            : TileAtHand();
    QImage blank(size, QImage::Format_RGB32);
    blank.fill(Background);
    std::mt19937 random(20261217);
    MapUnderlay underlay;
    QImage laid(size, QImage::Format_RGB32);
    int strips = 0;
    for (int step = 0; step < 120; ++step) {
        const PanOffset pan = NextPan(random, frame.pan, size);
        strips += pan.x != frame.pan.x || pan.y != frame.pan.y;
        frame.pan = pan;
        SCOPED_TRACE("step " + std::to_string(step) + " at " + std::to_string(pan.x) + "," +
                     std::to_string(pan.y));
        const MapComposition kept =
            underlay.update(frame, size, level, tileAt, Background, standIn, 0);
        QImage whole(size, QImage::Format_RGB32);
        const MapComposition made =
            ComposeMap(whole, CanvasPlane(frame), level, tileAt, Background, standIn, 0);
        EXPECT_EQ(kept.missing, made.missing);
        underlay.layTrackOver(blank, PaintedBox{}, Background, laid);
        ASSERT_EQ(laid, whole);
        if (step % 5 == 4) { // now and then: the ring moved by several pans put in order
            ASSERT_EQ(underlay.image(), whole);
        }
    }
    EXPECT_GT(strips, 80);
    EXPECT_NE(underlay.image(), blank); // a map was made, not only its background
}

INSTANTIATE_TEST_SUITE_P(
    Pans, KeptMap,
    ::testing::Values(KeptCase{"Degrees", MapProjection::Degrees, 1, KeptTiles::All},
                      KeptCase{"Mercator", MapProjection::Mercator, 1, KeptTiles::All},
                      KeptCase{"DegreesAtRatio2", MapProjection::Degrees, 2, KeptTiles::All},
                      KeptCase{"MercatorAtRatio2", MapProjection::Mercator, 2, KeptTiles::All},
                      KeptCase{"SomeMissing", MapProjection::Degrees, 1, KeptTiles::SomeMissing},
                      KeptCase{"StandIns", MapProjection::Degrees, 1, KeptTiles::StandIns},
                      KeptCase{"MercatorStandIns", MapProjection::Mercator, 1, KeptTiles::StandIns},
                      KeptCase{"Palette", MapProjection::Degrees, 1, KeptTiles::Palette},
                      KeptCase{"Of512", MapProjection::Mercator, 1, KeptTiles::Of512}),
    [](const ::testing::TestParamInfo<KeptCase> &info) { return info.param.name; });

// The track laid over a kept map within the box of what it painted is the track laid over the
// whole map: where the box is known for the track's background, the track outside it is that
// background; a box not known, or known for another background, is not taken.
TEST(MapLayer, TheTrackLaidOverWithinItsPaintedBox)
{
    constexpr QRgb OtherGround = 0xFF000000;
    struct BoxCase
    {
        const char *name = nullptr;
        PaintedBox box;
        QRect drawn; // where the track has pixels of its own
    };
    const BoxCase cases[] = {
        {"known", {true, Background, 40, 30, 200, 150}, QRect(QPoint(40, 30), QPoint(200, 150))},
        {"known, a pixel wide", {true, Background, 120, 0, 120, 199}, QRect(120, 0, 1, 200)},
        {"beyond the canvas", {true, Background, -20, -5, 400, 260}, QRect(0, 0, 300, 200)},
        {"nothing painted", {true, Background, 0, 0, -1, -1}, QRect()},
        {"not known", {false, Background, 10, 10, 20, 20}, QRect(0, 0, 300, 200)},
        {"of another background", {true, OtherGround, 10, 10, 20, 20}, QRect(0, 0, 300, 200)},
    };
    const DrawingFrame start = FrameAt(8.50, 47.40, 47.35, 30000);
    const int level = TileLevelForScale(30000);
    const QSize size(300, 200);
    PatternSource source{256, {}, {}};
    for (const BoxCase &c : cases) {
        SCOPED_TRACE(c.name);
        MapUnderlay underlay;
        DrawingFrame frame = start;
        // Pans that leave the ring's origin inside it, both ways.
        for (const PanOffset pan : {PanOffset{0, 0}, PanOffset{-70, 45}, PanOffset{-131, 93}}) {
            frame.pan = pan;
            underlay.update(frame, size, level, std::cref(source), Background, {}, 0);
        }
        QImage track(size, QImage::Format_RGB32);
        track.fill(Background);
        for (int y = c.drawn.top(); y <= c.drawn.bottom(); ++y) {
            for (int x = c.drawn.left(); x <= c.drawn.right(); ++x) {
                if ((x * 7 + y * 3) % 5 == 0 || x == c.drawn.left() || x == c.drawn.right() ||
                    y == c.drawn.top() || y == c.drawn.bottom()) {
                    track.setPixel(x, y, qRgb(255, x % 256, y % 256));
                }
            }
        }
        QImage laid(size, QImage::Format_RGB32);
        underlay.layTrackOver(track, c.box, Background, laid);
        QImage whole(size, QImage::Format_RGB32);
        ComposeMap(whole, CanvasPlane(frame), level, std::cref(source), Background);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb drawn = track.pixel(x, y);
                ASSERT_EQ(laid.pixel(x, y), drawn != Background ? drawn : whole.pixel(x, y))
                    << x << "," << y;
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

// Over any map the attribution is its band laid over each pixel, premultiplied and rounded:
// channel by channel band + (map * (255 - alpha) + 127) / 255, opaque, found against the band
// itself as laid over black (the band's colour) and over white (its alpha); the track's own
// pixels stay.
TEST(MapLayer, AttributionBlendsItsBandOverEveryMap)
{
    struct BlendCase
    {
        const char *name;
        int width, height, ratio;
        bool underTrack;
    };
    const BlendCase cases[] = {
        {"wider than the band", 300, 60, 1, false},
        {"narrower than the band, odd", 101, 40, 1, true},
        {"at ratio 2, under a track", 451, 70, 2, true},
    };
    const QString text = QStringLiteral("\u00a9 OpenStreetMap contributors");
    std::mt19937 random(7);
    for (const BlendCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto ground = [&](QRgb colour) {
            QImage image(c.width, c.height, QImage::Format_RGB32);
            image.fill(colour);
            image.setDevicePixelRatio(c.ratio);
            return image;
        };
        QImage onBlack = ground(qRgb(0, 0, 0));
        QImage onWhite = ground(qRgb(255, 255, 255));
        PaintAttribution(onBlack, text);
        PaintAttribution(onWhite, text);
        QImage map = ground(0);
        QImage track(map.size(), QImage::Format_RGB32);
        track.fill(Background);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                map.setPixel(x, y,
                             qRgb(int(random() % 256), int(random() % 256), int(random() % 256)));
                if (c.underTrack && random() % 5 == 0) {
                    track.setPixel(x, y, qRgb(255, 0, int(random() % 256)));
                }
            }
        }
        QImage laid = map;
        PaintAttribution(laid, text, c.underTrack ? &track : nullptr, Background);
        int blended = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const QRgb top = onBlack.pixel(x, y);
                const QRgb bottom = map.pixel(x, y);
                QRgb expected = bottom;
                if (track.pixel(x, y) == Background) {
                    // Over white each channel is the band's plus its keep, 255 less its alpha;
                    // beyond the band, black and white themselves.
                    const int keep = qRed(onWhite.pixel(x, y)) - qRed(top);
                    const auto channel = [keep](int band, int under) {
                        return band + (under * keep + 127) / 255;
                    };
                    expected =
                        qRgb(channel(qRed(top), qRed(bottom)), channel(qGreen(top), qGreen(bottom)),
                             channel(qBlue(top), qBlue(bottom)));
                    blended += onBlack.pixel(x, y) != qRgb(0, 0, 0);
                }
                ASSERT_EQ(laid.pixel(x, y), expected) << x << "," << y;
            }
        }
        EXPECT_GT(blended, 300);
    }
}

} // namespace
