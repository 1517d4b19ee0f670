// The window on a screen of two device pixels to each logical one (this program starts Qt with
// QT_SCALE_FACTOR=2): the canvas is made at device pixels, the track, the map and the card drawn
// there as --render --scale-factor 2 draws them, and the pointer still asks in logical pixels.
#include "app/map/MapLayer.h"
#include "draw/TrackView.h"
#include "tests/app/window/MapPictureCheck.h"
#include "tests/app/window/PelmoraProcess.h"
#include "tests/app/window/WindowHarness.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LoopbackTileServer.h"
#include "tests/support/TilePattern.h"

#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

using namespace pelmora;
using namespace pelmora::testing;

namespace {

constexpr int Ratio = 2;

using Finished = FinishedRun;

Finished Pelmora(const QStringList &arguments, const QString &cacheHome)
{
    return RunPelmoraBesideEvents(arguments, cacheHome);
}

const std::string Walk = Fixture("walk.gpx");

class HiDpiWindow : public WindowHarness
{
protected:
    void SetUp() override
    {
        WindowHarness::SetUp();
        ASSERT_TRUE(scratch.isValid());
    }

    // --render of the track fitted to the window's logical size at the scale factor, with more.
    QImage render(const std::string &track, const QStringList &more, const QString &name)
    {
        const QString out = scratch.filePath(name);
        const QSize logical = window->canvasSize();
        const Finished run = Pelmora(
            QStringList{QStringLiteral("--render"), QString::fromStdString(track),
                        QStringLiteral("-o"), out, QStringLiteral("--fit"),
                        QStringLiteral("--scale-factor"), QString::number(Ratio),
                        QStringLiteral("--size"),
                        QStringLiteral("%1x%2").arg(logical.width()).arg(logical.height())} +
                more,
            scratch.filePath(QStringLiteral("cache")));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return QImage(out).convertToFormat(QImage::Format_RGB32);
    }

    // Where the drawing places the plane in logical pixels, as the pointer asks.
    [[nodiscard]] CanvasPlane logicalPlane() const
    {
        return CanvasPlane(
            DrawingFrame::Of(TrackStore, DrawView{window->view().pan}, MapProjection::Degrees));
    }

    QTemporaryDir scratch;
};

// Aligned 2 x 2 blocks of device pixels, all one colour in before and not in after: none where
// what was painted over before was painted at logical pixels and scaled up.
int DeviceDetailPaintedOver(const QImage &after, const QImage &before)
{
    const auto uniform = [](const QImage &image, int x, int y) {
        const QRgb corner = image.pixel(x, y);
        return image.pixel(x + 1, y) == corner && image.pixel(x, y + 1) == corner &&
               image.pixel(x + 1, y + 1) == corner;
    };
    int blocks = 0;
    for (int y = 0; y + 1 < after.height(); y += 2) {
        for (int x = 0; x + 1 < after.width(); x += 2) {
            blocks += uniform(before, x, y) && !uniform(after, x, y);
        }
    }
    return blocks;
}

TEST_F(HiDpiWindow, TheCanvasIsMadeAtDevicePixelsAndFittedInLogicalOnes)
{
    ASSERT_EQ(window->devicePixelRatio(), 2.0); // the screen this program asked Qt for
    EXPECT_EQ(window->canvas().devicePixelRatio(), 2.0);
    EXPECT_EQ(window->canvas().size(), window->canvasSize() * Ratio);
    EXPECT_EQ(window->view().pixelRatio, Ratio);

    window->OpenFitAndDraw(std::string(PELMORA_EXAMPLES) + "/sample-track.txt");
    settle();
    const TrackFit fit =
        FitTrack(TrackStore, window->canvasSize().width(), window->canvasSize().height());
    EXPECT_EQ(window->view().pan, fit.pan);
    EXPECT_EQ(TrackStore.DrawScale, fit.scale);
    // Resized, the canvas follows at device pixels.
    window->resize(window->size() + QSize(31, 17));
    settle();
    EXPECT_EQ(window->canvas().size(), window->canvasSize() * Ratio);
    EXPECT_EQ(window->canvas().devicePixelRatio(), 2.0);
}

TEST_F(HiDpiWindow, TheTrackIsTheRenderAtScaleFactorTwoPixelForPixel)
{
    const std::string track = std::string(PELMORA_EXAMPLES) + "/sample-track-south-east.txt";
    const QImage rendered = render(track, {}, QStringLiteral("track.png"));
    window->OpenFitAndDraw(track);
    settle();
    EXPECT_EQ(rendered.size(), window->canvas().size());
    EXPECT_EQ(rendered, window->canvas());
    EXPECT_EQ(freshDrawing(), window->canvas()); // the drawing at the view's ratio
    EXPECT_EQ(window->picture(), window->canvas());
    EXPECT_EQ(window->picture().devicePixelRatio(), 2.0);
}

// The readout and the mark are placed in the window's logical pixels, over the track's device
// pixels.
TEST_F(HiDpiWindow, ThePointerAsksInLogicalPixels)
{
    window->OpenFitAndDraw(Walk);
    settle();
    ASSERT_EQ(TrackStore.PointCount, 5);
    for (std::int32_t slot = 0; slot < TrackStore.PointCount; ++slot) {
        SCOPED_TRACE(slot);
        const std::optional<CanvasPlace> place =
            DrawnCentreOf(TrackStore, DrawView{window->view().pan}, slot);
        ASSERT_TRUE(place.has_value());
        const QPointF at(place->x, place->y);
        EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(window->canvasSize())).contains(at));
        EXPECT_NE(window->canvas().pixel(int(at.x() * Ratio), int(at.y() * Ratio)),
                  CanvasBackground);
        EXPECT_TRUE(window->readoutAt(at + QPointF(3, -4))
                        .startsWith(QStringLiteral("point %1 of 5\n").arg(slot + 1)));
    }
}

// A tile folder has one size of tile: the map takes the level of the device scale, finer tiles,
// under the track's device pixels. The card over it has text at device pixels. And both are
// what --render --scale-factor 2 makes of the same view.
TEST_F(HiDpiWindow, TheMapAndTheCardAreAtDevicePixelsAndTheRenders)
{
    const QString folder = scratch.filePath(QStringLiteral("tiles"));
    window->OpenFitAndDraw(Walk);
    settle();
    const QImage plain = window->picture();
    window->setTrackCardShown(true);
    const QImage withCard = window->picture();
    EXPECT_EQ(withCard.devicePixelRatio(), 2.0);
    EXPECT_GT(DeviceDetailPaintedOver(withCard, plain), 2000);
    window->setTrackCardShown(false);

    const CanvasPlane device(DeviceDrawingFrame(TrackStore, window->view()));
    const int level = TileLevelForScale(double(TrackStore.DrawScale) * Ratio);
    EXPECT_EQ(level, TileLevelForScale(double(TrackStore.DrawScale)) + 1);
    const TileRange range =
        TilesCovering(device, window->canvas().width(), window->canvas().height(), level);
    ASSERT_TRUE(WritePatternFolder(folder, level, range.firstColumn, range.lastColumn,
                                   range.firstRow, range.lastRow));
    window->addMapSource(QFile::encodeName(folder).toStdString());
    settle();
    const QImage withMap = window->picture();
    EXPECT_EQ(window->canvas(), plain); // the track's own canvas is never touched
    EXPECT_GT(ExpectTrackOverPatternMap(withMap, plain, logicalPlane(), level, 0, Ratio, 256),
              400000);

    window->setTrackCardShown(true);
    const QImage rendered =
        render(Walk, {QStringLiteral("--legend"), QStringLiteral("--map"), folder},
               QStringLiteral("walk.png"));
    EXPECT_EQ(rendered, window->picture());
    EXPECT_TRUE(errors.empty());
}

// A tile server whose template has {r} serves "@2x" tiles, twice the pixels of the same ground:
// they are asked for at the level of the logical scale, and sampled at device pixels.
TEST_F(HiDpiWindow, ATemplateWithRIsAskedForDoubleTilesAtTheLogicalLevel)
{
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    LoopbackTileServer server;
    ASSERT_TRUE(server.isListening());
    window->OpenFitAndDraw(Walk);
    settle();
    const QImage plain = window->picture();
    const int level = TileLevelForScale(double(TrackStore.DrawScale));
    window->addMapSource(
        QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}{r}.png").arg(server.port()).toStdString(),
        QStringLiteral("Test tiles"));
    ASSERT_TRUE(waitForMapUnder(plain));
    ASSERT_GT(server.requestCount(), 0);
    for (const QString &path : server.requestOrder()) {
        EXPECT_TRUE(path.startsWith(QStringLiteral("/%1/").arg(level))) << path.toStdString();
        EXPECT_TRUE(path.endsWith(QStringLiteral("@2x.png"))) << path.toStdString();
    }
    // The attribution stands in the lowest 20 logical rows.
    EXPECT_GT(ExpectTrackOverPatternMap(window->picture(), plain, logicalPlane(), level, 20 * Ratio,
                                        Ratio, 512),
              400000);
    qunsetenv("XDG_CACHE_HOME");
}

} // namespace
