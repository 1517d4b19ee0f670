// The map under the track, from the command line and in the window: the track's pixels stay
// exactly as they are, and every other pixel shows the place of the world it stands for.
#include "app/map/EarlyTiles.h"
#include "app/map/MapLayer.h"
#include "app/program/EarlyLoad.h"
#include "app/window/WindowCommandLine.h"
#include "draw/TrackView.h"
#include "tests/app/window/MapPictureCheck.h"
#include "tests/app/window/PelmoraProcess.h"
#include "tests/app/window/WindowHarness.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LoopbackTileServer.h"
#include "tests/support/MBTilesWriter.h"
#include "tests/support/TilePattern.h"
#include "track/TrackFile.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

using namespace pelmora;
using namespace pelmora::testing;

namespace {

using Finished = FinishedRun;

Finished Pelmora(const QStringList &arguments, const QString &cacheHome)
{
    return RunPelmoraBesideEvents(arguments, cacheHome);
}

const std::string Walk = Fixture("walk.gpx");

// The template of the server's tiles under path: braces as a user types them.
QString TilesAt(const LoopbackTileServer &server, const QString &path)
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(path);
}

// Where --render --fit puts the walk on an image of the default size.
CanvasPlane FittedWalkPlane(int width, int height,
                            MapProjection projection = MapProjection::Degrees)
{
    LoadTrackFile(Walk, TrackStore);
    const TrackFit fit = FitTrack(TrackStore, width, height, projection);
    TrackStore.DrawScale = fit.scale;
    return CanvasPlane(DrawingFrame::Of(TrackStore, DrawView{fit.pan, ColourBy::Time, projection}));
}

class MapRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        folder = scratch.filePath(QStringLiteral("tiles"));
        plane.emplace(FittedWalkPlane(DefaultImageWidth, DefaultImageHeight));
        level = TileLevelForScale(plane->scale());
        range = TilesCovering(*plane, DefaultImageWidth, DefaultImageHeight, level);
        ASSERT_FALSE(range.empty());
    }

    QImage render(const QStringList &more, Finished &finished, const QString &name)
    {
        const QString out = scratch.filePath(name);
        finished = Pelmora(QStringList{QStringLiteral("--render"), QString::fromStdString(Walk),
                                       QStringLiteral("--fit"), QStringLiteral("-o"), out} +
                               more,
                           scratch.filePath(QStringLiteral("cache")));
        return QImage(out).convertToFormat(QImage::Format_RGB32);
    }

    QTemporaryDir scratch;
    QString folder;
    std::optional<CanvasPlane> plane;
    int level = 0;
    TileRange range;
};

TEST_F(MapRender, FromATileFolderUnderTheTrack)
{
    ASSERT_TRUE(WritePatternFolder(folder, level, range.firstColumn, range.lastColumn,
                                   range.firstRow, range.lastRow));
    Finished plainRun, mapRun;
    const QImage plain = render({}, plainRun, QStringLiteral("plain.png"));
    const QImage withMap =
        render({QStringLiteral("--map"), folder}, mapRun, QStringLiteral("map.png"));
    ASSERT_EQ(plainRun.status, 0) << plainRun.err;
    EXPECT_EQ(mapRun.status, 0) << mapRun.err;
    EXPECT_EQ(mapRun.err, "");
    EXPECT_GT(ExpectTrackOverPatternMap(withMap, plain, *plane, level), 200000);
}

// From an MBTiles file, its rows counted from the south, its attribution from its metadata, in
// the corner under the track.
TEST_F(MapRender, FromAnMBTilesFile)
{
    std::vector<MBTile> tiles;
    for (std::int64_t x = range.firstColumn; x <= range.lastColumn; ++x) {
        for (std::int64_t y = range.firstRow; y <= range.lastRow; ++y) {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            PatternTile(x, y).save(&buffer, "PNG");
            tiles.push_back({level, x, TmsRow(level, y), png.toStdString()});
        }
    }
    const std::string file = scratch.filePath(QStringLiteral("walk.mbtiles")).toStdString();
    MakeMBTiles(file, tiles, Metadata{{"name", "Walk"}, {"attribution", "Test map"}});
    Finished plainRun, mapRun;
    const QImage plain = render({}, plainRun, QStringLiteral("plain.png"));
    const QImage withMap = render({QStringLiteral("--map"), QString::fromStdString(file)}, mapRun,
                                  QStringLiteral("map.png"));
    ASSERT_EQ(plainRun.status, 0) << plainRun.err;
    EXPECT_EQ(mapRun.status, 0) << mapRun.err;
    EXPECT_GT(ExpectTrackOverPatternMap(withMap, plain, *plane, level, 20), 200000);
    int attribution = 0;
    for (int y = withMap.height() - 14; y < withMap.height(); ++y) {
        for (int x = 0; x < 60; ++x) {
            const GeoPoint place = plane->placeOf({x + 0.5, y + 0.5});
            const PatternPlace seen = DecodePattern(withMap.pixel(x, y));
            const auto column = std::int64_t(std::floor(WorldPixelX(place.longitude, level)));
            attribution += PatternDistance(seen.column, column) > 1 ? 1 : 0;
        }
    }
    EXPECT_GT(attribution, 200); // the band and its text, not the map
}

// In the true-shape projection the track is drawn in Mercator, and the map's tiles, Mercator
// themselves, agree with it as well.
TEST_F(MapRender, InTheTrueShapeProjection)
{
    const CanvasPlane mercator =
        FittedWalkPlane(DefaultImageWidth, DefaultImageHeight, MapProjection::Mercator);
    const int mercatorLevel = TileLevelForScale(mercator.scale());
    const TileRange needed =
        TilesCovering(mercator, DefaultImageWidth, DefaultImageHeight, mercatorLevel);
    ASSERT_TRUE(WritePatternFolder(folder, mercatorLevel, needed.firstColumn, needed.lastColumn,
                                   needed.firstRow, needed.lastRow));
    const QStringList trueShape{QStringLiteral("--projection"), QStringLiteral("mercator")};
    Finished degreesRun, plainRun, mapRun;
    const QImage degrees = render({}, degreesRun, QStringLiteral("degrees.png"));
    const QImage plain = render(trueShape, plainRun, QStringLiteral("plain.png"));
    const QImage withMap = render(trueShape + QStringList{QStringLiteral("--map"), folder}, mapRun,
                                  QStringLiteral("map.png"));
    ASSERT_EQ(plainRun.status, 0) << plainRun.err;
    EXPECT_EQ(mapRun.status, 0) << mapRun.err;
    EXPECT_NE(plain, degrees); // a walk at 34 S is taller in its true shape
    EXPECT_GT(ExpectTrackOverPatternMap(withMap, plain, mercator, mercatorLevel), 200000);

    Finished wrong;
    render({QStringLiteral("--projection"), QStringLiteral("round")}, wrong,
           QStringLiteral("wrong.png"));
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("--projection takes degrees or mercator, not \"round\"."),
              std::string::npos)
        << wrong.err;
}

TEST_F(MapRender, MissingTilesLeaveTheBackgroundAndAreTold)
{
    // Every tile but the first column's.
    ASSERT_TRUE(WritePatternFolder(folder, level, range.firstColumn + 1, range.lastColumn,
                                   range.firstRow, range.lastRow));
    Finished finished;
    const QImage withMap =
        render({QStringLiteral("--map"), folder}, finished, QStringLiteral("map.png"));
    const auto missing = range.lastRow - range.firstRow + 1;
    EXPECT_EQ(finished.status, 1);
    EXPECT_EQ(finished.err, "pelmora: " + std::to_string(missing) + " map tile" +
                                (missing == 1 ? "" : "s") + " missing: " + std::to_string(missing) +
                                " not in the map folder\n");
    ASSERT_FALSE(withMap.isNull()); // written all the same
    EXPECT_EQ(withMap.pixel(0, 0), CanvasBackground);
    EXPECT_NE(withMap.pixel(withMap.width() - 1, withMap.height() / 2), CanvasBackground);
}

TEST_F(MapRender, FromATileServerThenFromTheCache)
{
    LoopbackTileServer server;
    ASSERT_TRUE(server.isListening());
    const QString url = TilesAt(server, QStringLiteral("/max-age/3600/{z}/{x}/{y}.png"));
    Finished plainRun, first, second;
    const QImage plain = render({}, plainRun, QStringLiteral("plain.png"));
    const QImage fetched =
        render({QStringLiteral("--map"), url}, first, QStringLiteral("fetched.png"));
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    const int tiles =
        int((range.lastColumn - range.firstColumn + 1) * (range.lastRow - range.firstRow + 1));
    EXPECT_EQ(server.requestCount(), tiles);
    // The attribution (the server's host name) stands in the lower left corner: the rows above
    // it are the map's alone.
    EXPECT_GT(ExpectTrackOverPatternMap(fetched, plain, *plane, level, 20), 200000);
    bool attributed = false;
    for (int x = 0; x < 40; ++x) {
        const QRgb pixel = fetched.pixel(x, fetched.height() - 8);
        const GeoPoint place = plane->placeOf({x + 0.5, fetched.height() - 7.5});
        attributed |= PatternDistance(DecodePattern(pixel).column,
                                      std::int64_t(WorldPixelX(place.longitude, level))) > 1;
    }
    EXPECT_TRUE(attributed);

    // Fresh in the cache: the same picture with no request at all.
    const QImage cached =
        render({QStringLiteral("--map"), url}, second, QStringLiteral("cached.png"));
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(server.requestCount(), tiles);
    EXPECT_EQ(cached, fetched);
}

// At --scale-factor 2 a template with {r} is asked for its "@2x" tiles, twice the pixels of the
// same ground, at the level of the logical scale; the map lies under the track's device pixels
// where the drawing at pixel ratio 2 puts them.
TEST_F(MapRender, AtScaleFactorTwoATemplateWithRGivesDoubleTiles)
{
    LoopbackTileServer server;
    ASSERT_TRUE(server.isListening());
    const QStringList twice{QStringLiteral("--scale-factor"), QStringLiteral("2")};
    Finished plainRun, mapRun;
    const QImage plain = render(twice, plainRun, QStringLiteral("plain.png"));
    const QImage withMap =
        render(twice + QStringList{QStringLiteral("--map"),
                                   TilesAt(server, QStringLiteral("/{z}/{x}/{y}{r}.png"))},
               mapRun, QStringLiteral("map.png"));
    ASSERT_EQ(plainRun.status, 0) << plainRun.err;
    EXPECT_EQ(mapRun.status, 0) << mapRun.err;
    EXPECT_EQ(withMap.size(), QSize(DefaultImageWidth, DefaultImageHeight) * 2);
    ASSERT_GT(server.requestCount(), 0);
    for (const QString &path : server.requestOrder()) {
        EXPECT_TRUE(path.startsWith(QStringLiteral("/%1/").arg(level))) << path.toStdString();
        EXPECT_TRUE(path.endsWith(QStringLiteral("@2x.png"))) << path.toStdString();
    }
    // Each device pixel's centre, half a logical pixel's, in the logical plane of the fit; the
    // attribution in the lowest 20 logical rows.
    int mapPixels = 0;
    for (int y = 0; y < plain.height() - 40; ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            if (plain.pixel(x, y) != CanvasBackground) {
                ASSERT_EQ(withMap.pixel(x, y), plain.pixel(x, y)) << x << "," << y;
                continue;
            }
            const GeoPoint place = plane->placeOf({(x + 0.5) / 2, (y + 0.5) / 2});
            const PatternPlace seen = DecodePattern(withMap.pixel(x, y));
            ASSERT_LE(PatternDistance(seen.column, std::int64_t(std::floor(
                                                       WorldPixelX(place.longitude, level, 512)))),
                      1)
                << x << "," << y;
            ASSERT_LE(PatternDistance(seen.row, std::int64_t(std::floor(
                                                    WorldPixelY(place.latitude, level, 512)))),
                      1)
                << x << "," << y;
            ++mapPixels;
        }
    }
    EXPECT_GT(mapPixels, 800000);
}

struct TileFaultCase
{
    const char *name;
    const char *path;    // the server's words before the tile's path
    const char *timeout; // --map-timeout
    std::string why;     // as standard error gives it
};

// A tile that fails leaves the background in a picture that is written all the same, says how
// many and why, and exits 1, within the time given.
TEST_F(MapRender, FailedTilesAreToldAndTheTimeKept)
{
    LoopbackTileServer server;
    ASSERT_TRUE(server.isListening());
    const TileFaultCase cases[] = {
        {"not found", "/status/404", "0.6", "server error"},
        {"server error", "/status/500", "0.6", "server error"},
        {"no image", "/garbage", "0.6", "not an image"},
        {"too large", "/huge", "0.6", "too large"},
        {"never answers", "/silent", "0.5", "timed out"},
    };
    const auto tiles =
        (range.lastColumn - range.firstColumn + 1) * (range.lastRow - range.firstRow + 1);
    for (const TileFaultCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString url =
            TilesAt(server, QString::fromLatin1(c.path) + QStringLiteral("/{z}/{x}/{y}.png"));
        Finished finished;
        QElapsedTimer took;
        took.start();
        const QImage picture =
            render({QStringLiteral("--map"), url, QStringLiteral("--map-timeout"),
                    QString::fromLatin1(c.timeout)},
                   finished, QStringLiteral("faulty.png"));
        EXPECT_LT(took.elapsed(), 10000);
        EXPECT_EQ(finished.status, 1);
        EXPECT_EQ(finished.err, "pelmora: " + std::to_string(tiles) + " map tiles missing: " +
                                    std::to_string(tiles) + " " + c.why + "\n");
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.pixel(picture.width() - 1, 0), CanvasBackground);
    }
    // Failed tiles were asked for again within the time.
    EXPECT_GT(server.requestsFor(QStringLiteral("/status/500/%1/%2/%3.png")
                                     .arg(level)
                                     .arg(range.firstColumn)
                                     .arg(range.firstRow)),
              1);
}

struct MapUsageCase
{
    const char *name;
    QStringList arguments; // after the track file
    std::string message;
};

TEST(MapCommandLine, SourcesAndTimeoutsThatCannotBeUsed)
{
    QTemporaryDir scratch;
    const QString text = scratch.filePath(QStringLiteral("not.mbtiles"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is no database\n");
    }
    const QString missing = scratch.filePath(QStringLiteral("no-such-folder"));
    const QString out = scratch.filePath(QStringLiteral("out.png"));
    const QStringList render{QStringLiteral("--render"), QStringLiteral("-o"), out};
    const MapUsageCase cases[] = {
        {"missing folder", render + QStringList{QStringLiteral("--map"), missing},
         "The map folder " + missing.toStdString() + " does not exist."},
        {"template without {y}",
         render +
             QStringList{QStringLiteral("--map"), QStringLiteral("https://127.0.0.1/{z}/{x}.png")},
         "The tile URL https://127.0.0.1/{z}/{x}.png lacks {y}."},
        {"not an MBTiles file", render + QStringList{QStringLiteral("--map"), text},
         "The map file " + text.toStdString() + " is not an MBTiles file."},
        {"timeout of 0",
         render + QStringList{QStringLiteral("--map"), scratch.path(),
                              QStringLiteral("--map-timeout"), QStringLiteral("0")},
         "--map-timeout takes seconds above 0, not \"0\"."},
        {"timeout not a number",
         render + QStringList{QStringLiteral("--map"), scratch.path(),
                              QStringLiteral("--map-timeout"), QStringLiteral("soon")},
         "--map-timeout takes seconds above 0, not \"soon\"."},
        {"timeout without a map",
         render + QStringList{QStringLiteral("--map-timeout"), QStringLiteral("2")},
         "--map-timeout goes with --render and --map."},
        {"map with --info",
         {QStringLiteral("--info"), QStringLiteral("--map"), scratch.path()},
         "--map goes with --render or the window."},
        {"projection with --info",
         {QStringLiteral("--info"), QStringLiteral("--projection"), QStringLiteral("mercator")},
         "--projection goes with --render or the window."},
    };
    for (const MapUsageCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Finished finished =
            Pelmora(QStringList{QString::fromStdString(Walk)} + c.arguments, scratch.path());
        EXPECT_EQ(finished.status, 2);
        EXPECT_NE(finished.err.find(c.message), std::string::npos) << finished.err;
        EXPECT_FALSE(QFile::exists(out));
    }
}

// The window with its tile cache in a folder of the test's own, and a folder for the tiles a
// test writes.
class MapWindow : public WindowHarness
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cache.isValid());
        ASSERT_TRUE(scratch.isValid());
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        WindowHarness::SetUp();
    }
    void TearDown() override
    {
        WindowHarness::TearDown();
        qunsetenv("XDG_CACHE_HOME");
    }

    QTemporaryDir cache;
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("tiles"));
};

// In the window, the map shows under the drawing, the track's pixels untouched, and the
// choice is remembered for the next window.
TEST_F(MapWindow, AFolderUnderTheDrawingRemembered)
{
    window->OpenFitAndDraw(Walk);
    settle();
    const QSize size = window->canvas().size();
    const CanvasPlane plane(DrawingFrame::Of(TrackStore, window->view(), MapProjection::Degrees));
    const int level = TileLevelForScale(plane.scale());
    const TileRange range = TilesCovering(plane, size.width(), size.height(), level);
    ASSERT_TRUE(WritePatternFolder(folder, level, range.firstColumn, range.lastColumn,
                                   range.firstRow, range.lastRow));
    const QImage plain = window->picture();
    EXPECT_EQ(plain, window->canvas());

    window->addMapSource(QFile::encodeName(folder).toStdString());
    settle();
    ASSERT_TRUE(window->mapSource().has_value());
    EXPECT_EQ(window->canvas(), plain); // the track's own canvas is never touched
    EXPECT_GT(ExpectTrackOverPatternMap(window->picture(), plain, plane, level), 100000);
    EXPECT_EQ(window->mapNote(), QString());
    EXPECT_TRUE(errors.empty());

    // A new window shows the same map; None turns it off, and that is remembered too.
    window.reset();
    window = std::make_unique<TForm1>();
    window->show();
    ASSERT_TRUE(window->mapSource().has_value());
    EXPECT_EQ(window->mapSource()->location, QFile::encodeName(folder).toStdString());
    ASSERT_EQ(window->mapSources().size(), 2u);
    window->setMapSource(std::nullopt);
    window.reset();
    window = std::make_unique<TForm1>();
    window->show();
    EXPECT_FALSE(window->mapSource().has_value());
    EXPECT_EQ(window->mapSources().size(), 2u); // still offered
}

// Dragged, the window shows at every step the track over the map moved with it: the track's
// pixels as the canvas has them, wherever the drawing of that step put them.
TEST_F(MapWindow, ADragShowsTheTrackOverTheMapAtEveryStep)
{
    window->OpenFitAndDraw(Walk);
    settle();
    const QSize size = window->canvas().size();
    const auto planeNow = [&] {
        return CanvasPlane(DrawingFrame::Of(TrackStore, window->view(), MapProjection::Degrees));
    };
    const int level = TileLevelForScale(planeNow().scale());
    // A tile more each way than the fitted view needs: the drag stays within a tile of it.
    const TileRange range = TilesCovering(planeNow(), size.width(), size.height(), level);
    ASSERT_TRUE(WritePatternFolder(folder, level, range.firstColumn - 1, range.lastColumn + 1,
                                   std::max<std::int64_t>(range.firstRow - 1, 0),
                                   range.lastRow + 1));
    window->addMapSource(QFile::encodeName(folder).toStdString());
    settle();
    QPoint at(size.width() / 2, size.height() / 2);
    QTest::mousePress(window.get(), Qt::LeftButton, {}, at);
    for (const QPoint by : {QPoint(23, 11), QPoint(-60, 7), QPoint(5, -48), QPoint(1, 1)}) {
        at += by;
        SCOPED_TRACE(std::to_string(at.x()) + "," + std::to_string(at.y()));
        QTest::mouseMove(window.get(), at);
        settle();
        EXPECT_GT(ExpectTrackOverPatternMap(window->picture(), window->canvas(), planeNow(), level),
                  100000);
    }
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(errors.empty());
}

// M draws the track in its true shape, fitted again, over the map aligned in that projection;
// the choice is remembered.
TEST_F(MapWindow, TrueShapeToggledAndRemembered)
{
    window->OpenFitAndDraw(Walk);
    settle();
    const QImage degrees = window->picture();
    QTest::keyClick(window.get(), Qt::Key_M);
    settle();
    EXPECT_EQ(window->view().projection, MapProjection::Mercator);
    const QImage trueShape = window->canvas();
    EXPECT_NE(trueShape, degrees);
    // Fitted again: the same as a fit made in that projection.
    const TrackFit fit =
        FitTrack(TrackStore, trueShape.width(), trueShape.height(), MapProjection::Mercator);
    EXPECT_EQ(TrackStore.DrawScale, fit.scale);
    EXPECT_EQ(window->view().pan, fit.pan);

    const CanvasPlane plane(DrawingFrame::Of(TrackStore, window->view()));
    const int level = TileLevelForScale(plane.scale());
    const TileRange range = TilesCovering(plane, trueShape.width(), trueShape.height(), level);
    ASSERT_TRUE(WritePatternFolder(folder, level, range.firstColumn, range.lastColumn,
                                   range.firstRow, range.lastRow));
    window->addMapSource(QFile::encodeName(folder).toStdString());
    settle();
    EXPECT_GT(ExpectTrackOverPatternMap(window->picture(), trueShape, plane, level), 100000);

    window.reset();
    window = std::make_unique<TForm1>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->view().projection, MapProjection::Mercator);
    QTest::keyClick(window.get(), Qt::Key_M);
    EXPECT_EQ(window->view().projection, MapProjection::Degrees);
    EXPECT_TRUE(errors.empty());
}

// Tiles from a server arrive after the drawing, never holding it up; a server that fails is
// told by the quiet line, never an error box.
TEST_F(MapWindow, TilesArriveInTheBackground)
{
    LoopbackTileServer server;
    ASSERT_TRUE(server.isListening());
    window->OpenFitAndDraw(Walk);
    settle();
    const QImage plain = window->picture();
    const QSize size = window->canvas().size();
    const CanvasPlane plane(DrawingFrame::Of(TrackStore, window->view(), MapProjection::Degrees));
    const int level = TileLevelForScale(plane.scale());

    window->addMapSource(TilesAt(server, QStringLiteral("/slow/40/{z}/{x}/{y}.png")).toStdString(),
                         QStringLiteral("Test tiles"));
    // Nothing has come yet: the drawing is there at once, over the background.
    EXPECT_EQ(window->picture().pixel(size.width() - 1, 0), CanvasBackground);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->picture().pixel(size.width() - 1, 0) != CanvasBackground; }, 10000));
    ASSERT_TRUE(waitForMapUnder(plain));
    EXPECT_GT(ExpectTrackOverPatternMap(window->picture(), plain, plane, level, 20), 100000);

    window->addMapSource(
        TilesAt(server, QStringLiteral("/status/500/{z}/{x}/{y}.png")).toStdString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->mapNote().isEmpty(); }, 10000));
    EXPECT_TRUE(window->mapNote().endsWith(QStringLiteral(" server error")))
        << window->mapNote().toStdString();
    EXPECT_TRUE(
        window->mapNote().startsWith(QStringLiteral("map tiles missing"), Qt::CaseInsensitive) ||
        window->mapNote().contains(QStringLiteral(" map tiles missing: ")));
    EXPECT_TRUE(errors.empty());
}

// A view left before its tiles came drops what it had queued: only the requests already on
// their way go out.
TEST_F(MapWindow, ANewViewDropsTheOldViewsQueue)
{
    LoopbackTileServer server;
    ASSERT_TRUE(server.isListening());
    window->OpenFitAndDraw(Walk);
    settle();
    const int firstLevel = TileLevelForScale(double(TrackStore.DrawScale));
    window->addMapSource(
        TilesAt(server, QStringLiteral("/slow/300/{z}/{x}/{y}.png")).toStdString());
    setScale(MinDrawScale); // another level at once: none of the first view's tiles has come
    const int secondLevel = TileLevelForScale(double(MinDrawScale));
    ASSERT_NE(firstLevel, secondLevel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() > 2; }, 10000));
    QTest::qWait(1500);
    int firstViews = 0;
    for (const QString &path : server.requestOrder()) {
        firstViews += path.contains(QStringLiteral("/%1/").arg(firstLevel)) ? 1 : 0;
    }
    EXPECT_LE(firstViews, 2); // the two on their way, no more
    EXPECT_TRUE(errors.empty());
}

// `pelmora --map FOLDER FILE`: the palette tiles of the first view are read beside the toolkit's
// start, and the first frame shows them, the same picture as when the window reads them
// itself; the picture made again later, through the map kept for the pans, is the same too.
TEST_F(MapWindow, StartingOnAFileTheFirstViewsTilesAreReadAhead)
{
    const std::string path = Fixture("walk.gpx");
    LoadTrackFile(path, TrackStore);
    // The tiles of the track fitted to the window's outer size, and one more all round: the
    // canvas, inside the frame the offscreen platform draws, is a little smaller.
    const TrackFit fit = FitTrack(TrackStore, 565, 494);
    TrackStore.DrawScale = fit.scale;
    const CanvasPlane plane(DrawingFrame::Of(TrackStore, DrawView{fit.pan}));
    const int level = TileLevelForScale(plane.scale());
    const TileRange range = TilesCovering(plane, 565, 494, level);
    ASSERT_FALSE(range.empty());
    std::vector<TileKey> keys;
    for (std::int64_t column = range.firstColumn - 1; column <= range.lastColumn + 1; ++column) {
        for (std::int64_t row = range.firstRow - 1; row <= range.lastRow + 1; ++row) {
            keys.push_back({level, column, row});
        }
    }
    // Palette tiles as street maps serve them, each of its own pattern.
    const auto writeTiles = [&] {
        for (const TileKey &key : keys) {
            QImage tile(256, 256, QImage::Format_Indexed8);
            tile.setColorTable({qRgb(242, 239, 233), qRgb(255, 255, 255), qRgb(170, 211, 223),
                                qRgb(200, 250, 204)});
            for (int y = 0; y < 256; ++y) {
                for (int x = 0; x < 256; ++x) {
                    tile.setPixel(x, y, uint((x / 5 + y / 9 + key.column + 2 * key.row) % 4));
                }
            }
            const QString column =
                QStringLiteral("%1/%2/%3").arg(folder).arg(key.level).arg(key.column);
            ASSERT_TRUE(QDir().mkpath(column));
            ASSERT_TRUE(tile.save(QStringLiteral("%1/%2.png").arg(column).arg(key.row), "PNG"));
        }
    };
    writeTiles();
    const std::optional<MapSource> source =
        ResolveMapSource(QFile::encodeName(folder).toStdString()).source;
    ASSERT_TRUE(source.has_value());

    // Read by the window itself.
    ClearTrack(TrackStore);
    window.reset();
    window = std::make_unique<TForm1>();
    window->useMapForThisWindow(*source);
    window->OpenFitAndDrawBeforeShowing(path);
    const QImage itself = window->picture();
    EXPECT_NE(itself, window->canvas()); // the map is there
    EXPECT_EQ(window->mapNote(), QString());

    // Read ahead: the tiles' files are gone (their folder is left) by the time the window
    // composes the map, so what it shows it was given.
    ClearTrack(TrackStore);
    window.reset();
    EarlyTiles ahead = TForm1::EarlyMapTiles(*source, MapProjection::Degrees);
    EarlyLoad early(path, TForm1::FirstCanvasBytes(), TrackStore,
                    [&ahead](const TrackData &store) { ahead.work(store); });
    early.wait();
    ASSERT_TRUE(QDir(folder + QStringLiteral("/%1").arg(level)).removeRecursively());
    window = std::make_unique<TForm1>();
    window->useMapForThisWindow(*source);
    window->OpenFitAndDrawBeforeShowing(early, ahead);
    EXPECT_EQ(window->mapNote(), QString());
    EXPECT_EQ(window->picture(), itself);

    // Shown, and made again where it is: the same.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->reloadTrack();
    settle();
    EXPECT_EQ(window->picture(), itself);
    EXPECT_TRUE(errors.empty());
}

} // namespace
