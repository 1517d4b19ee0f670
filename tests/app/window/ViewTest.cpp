// Reaching the whole track in the window: every quadrant of the globe, fit, drag, wheel, keys,
// the slider's groove, and the line shown when nothing of the track is on the canvas.
#include "tests/app/window/WindowHarness.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ScratchStore.h"
#include "tests/support/TempFile.h"

#include <QApplication>
#include <QPainter>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

using namespace pelmora;

namespace {

class WindowView : public WindowHarness
{
protected:
    void openSample() { open(std::string(PELMORA_EXAMPLES) + "/sample-track.txt"); }

    // Where point slot lands on the canvas now, in the extended projection's terms (close
    // enough for a within-a-pixel check).
    QPointF pixelOf(int slot) const
    {
        const TrackData &s = TrackStore;
        const double scale = s.DrawScale;
        return {(double(s.X[slot]) - s.MinX) * scale + 25 + double(window->view().pan.x),
                (double(s.MaxY) - s.MinY) * scale - (double(s.Y[slot]) - s.MinY) * scale + 65 +
                    double(window->view().pan.y)};
    }
};

TEST_F(WindowView, TracksInEveryQuadrantShowAfterOpenAndRender)
{
    const struct
    {
        const char *name;
        const char *text;
    } cases[] = {
        {"NorthEast", "2\n10.0 50.0 0 0 0 0 0 0 0\n10.01 50.01 0 0 0 0 0 60 0\n"},
        {"NorthWest", "2\n-10.0 50.0 0 0 0 0 0 0 0\n-10.01 50.01 0 0 0 0 0 60 0\n"},
        {"SouthEast", "2\n151.2 -33.8 0 0 0 0 0 0 0\n151.21 -33.81 0 0 0 0 0 60 0\n"},
        {"SouthWest", "2\n-58.4 -34.6 0 0 0 0 0 0 0\n-58.41 -34.61 0 0 0 0 0 60 0\n"},
        {"AcrossZero", "2\n-0.005 -0.005 0 0 0 0 0 0 0\n0.005 0.005 0 0 0 0 0 60 0\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TempFile file(c.text);
        open(file.path());
        window->ButtonRender->click();
        EXPECT_FALSE(canvasIsBlank());
        EXPECT_FALSE(window->view().nothingVisible);
        EXPECT_EQ(window->canvas(), freshDrawing());
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(WindowView, FitShowsTheWholeTrackAndMovesTheSlider)
{
    openSample();
    QTest::keyClick(window.get(), Qt::Key_F);
    const TrackFit fit = FitTrack(TrackStore, window->width(), window->height());
    EXPECT_EQ(window->TrackBarScale->value(), fit.scale);
    EXPECT_EQ(TrackStore.DrawScale, fit.scale);
    EXPECT_EQ(window->view().pan, fit.pan);
    EXPECT_EQ(window->canvas(), freshDrawing());
    // Open resets the pan, so that Render after it draws where it always has.
    openSample();
    EXPECT_EQ(window->view().pan, PanOffset{});
}

// A tour wider than the window at the slider's least scale: F still shows all of it, at a scale
// below the slider's, which then stands at its left end; the wheel goes in from there, and
// out never further.
TEST_F(WindowView, FitShowsATrackWiderThanTheSlidersLeastScaleWhole)
{
    const TempFile file("3\n-3.0 40.0 0 0 0 0 0 0 0\n0.5 41.0 0 0 0 0 1 0 0\n"
                        "4.0 40.5 0 0 0 0 2 0 0\n");
    open(file.path());
    QTest::keyClick(window.get(), Qt::Key_F);
    const TrackFit fit = FitTrack(TrackStore, window->width(), window->height());
    ASSERT_LT(fit.scale, MinDrawScale);
    EXPECT_EQ(TrackStore.DrawScale, fit.scale);
    EXPECT_EQ(window->TrackBarScale->value(), MinDrawScale);
    EXPECT_TRUE(window->TrackBarScale->toolTip().startsWith(
        QStringLiteral("Scale: %1 pixels").arg(fit.scale)));
    EXPECT_EQ(window->canvas(), freshDrawing());
    for (const int slot : {0, 1, 2}) {
        const QPointF at = pixelOf(slot);
        EXPECT_TRUE(QRectF(window->canvas().rect()).contains(at)) << slot;
    }
    QTest::keyClick(window.get(), Qt::Key_Minus);
    EXPECT_EQ(TrackStore.DrawScale, fit.scale);
    QTest::keyClick(window.get(), Qt::Key_Plus);
    EXPECT_EQ(TrackStore.DrawScale, ScaleAfterWheel(fit.scale, 1));
    EXPECT_GT(TrackStore.DrawScale, fit.scale);
    EXPECT_TRUE(errors.empty());
}

TEST_F(WindowView, DraggingShiftsTheDrawingPixelForPixel)
{
    openSample();
    window->ButtonRender->click(); // 450 x 375 pixels from (25, 65): all of it on the canvas
    const QImage before = window->canvas();
    QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(300, 300));
    QTest::mouseMove(window.get(), QPoint(320, 305));
    QTest::mouseMove(window.get(), QPoint(340, 310));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(340, 310));
    settle();
    EXPECT_EQ(window->view().pan, (PanOffset{40, 10}));
    QImage shifted(before.size(), QImage::Format_RGB32);
    shifted.fill(window->windowColour());
    QPainter(&shifted).drawImage(40, 10, before);
    EXPECT_EQ(window->canvas(), shifted);
}

TEST_F(WindowView, AWheelNotchZoomsAboutThePointer)
{
    openSample();
    window->ButtonRender->click();
    const int slot = 1234;
    const QPointF under = pixelOf(slot);
    for (const int delta : {120, 120, -120, 60}) {
        SCOPED_TRACE(delta);
        const std::int32_t scale = window->TrackBarScale->value();
        QWheelEvent wheel(under, window->mapToGlobal(under), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(window.get(), &wheel);
        settle();
        EXPECT_EQ(window->TrackBarScale->value(), ScaleAfterWheel(scale, delta / 120.0));
        EXPECT_EQ(TrackStore.DrawScale, window->TrackBarScale->value());
        EXPECT_NEAR(pixelOf(slot).x(), under.x(), 1.0);
        EXPECT_NEAR(pixelOf(slot).y(), under.y(), 1.0);
        EXPECT_EQ(window->canvas(), freshDrawing());
    }
}

TEST_F(WindowView, PlusAndMinusZoomAboutTheCanvasCentre)
{
    openSample();
    window->ButtonRender->click();
    QTest::keyClick(window.get(), Qt::Key_Plus);
    settle();
    EXPECT_EQ(TrackStore.DrawScale, 18750);
    QTest::keyClick(window.get(), Qt::Key_Minus);
    settle();
    EXPECT_EQ(TrackStore.DrawScale, 15000);
    // Out and in again about the same pixel lands where it started, to within rounding.
    EXPECT_LE(std::abs(window->view().pan.x), 1);
    EXPECT_LE(std::abs(window->view().pan.y), 1);
    EXPECT_EQ(window->canvas(), freshDrawing());
}

// A click in the groove moves the slider one page, and once the button is up it stays put,
// also when the release was already waiting as the press was handled (a quick click, or a
// slow drawing): the press's drawing must not take it before the slider starts repeating.
TEST_F(WindowView, AClickInTheGrooveStopsWhenTheButtonIsReleased)
{
    openSample();
    QSlider *slider = window->TrackBarScale;
    slider->triggerAction(QAbstractSlider::SliderToMinimum);
    settle();
    const QPoint groove(slider->width() - 10, slider->height() / 2);
    QCoreApplication::postEvent(slider, new QMouseEvent(QEvent::MouseButtonRelease, groove,
                                                        slider->mapToGlobal(groove), Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
    QTest::mousePress(slider, Qt::LeftButton, {}, groove);
    settle();
    QTest::qWait(800); // well past the slider's first repeat
    const int settled = slider->value();
    EXPECT_EQ(settled, MinDrawScale + slider->pageStep());
    QTest::qWait(300);
    EXPECT_EQ(slider->value(), settled);
    EXPECT_EQ(TrackStore.DrawScale, settled);
}

TEST_F(WindowView, ADrawingWithNothingOnTheCanvasSaysSoUntilTheNextClear)
{
    openSample();
    window->ButtonRender->click();
    EXPECT_FALSE(window->view().nothingVisible);
    QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(300, 300));
    QTest::mouseMove(window.get(), QPoint(300, -2000));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(300, -2000));
    settle();
    EXPECT_TRUE(canvasIsBlank());
    EXPECT_TRUE(window->view().nothingVisible);
    // The line is over the canvas, not in it: what is on screen differs from the canvas.
    EXPECT_NE(window->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(0, 60, 500, 60),
              window->canvas().copy(0, 60, 500, 60));
    window->ButtonClear->click();
    EXPECT_FALSE(window->view().nothingVisible);
}

TEST_F(WindowView, ABinaryFileKeepsTheTrackYouHad)
{
    openSample();
    const TrackSnapshot before(TrackStore);
    const TempFile picture(std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    open(picture.path());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].text.indexOf(QStringLiteral("nothing was loaded")), -1);
    EXPECT_TRUE(TrackSnapshot(TrackStore) == before);
}

TEST_F(WindowView, AGpxTrackOpensAndALargeOneIsKeptWholeWithoutANotice)
{
    open(std::string(PELMORA_EXAMPLES) + "/sample-ride.gpx");
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(TrackStore.PointCount, 3000);

    std::string points;
    for (int i = 0; i < 10500; ++i) {
        points += "<trkpt lat=\"1\" lon=\"" + std::to_string(i / 1e5) + "\"/>";
    }
    const TempFile large("<gpx><trk><trkseg>" + points + "</trkseg></trk></gpx>");
    open(large.path());
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(notices.empty());
    window->ButtonRender->click();
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(TrackStore.PointCount, 10500);
    EXPECT_EQ(TrackStore.ThinnedFrom, 0);
}

} // namespace

namespace {

// Every way the scale changes shows the new scale in the slider's tooltip: the slider itself,
// and the zooms and the fit that set it without its signal.
TEST_F(WindowView, TheSlidersTooltipShowsTheScaleHoweverItChanged)
{
    openSample();
    window->ButtonRender->click();
    const QPointF under = pixelOf(100);
    const struct
    {
        const char *name;
        std::function<void()> change;
    } cases[] = {
        {"Slider", [&] { setScale(21000); }},
        {"Wheel",
         [&] {
             QWheelEvent wheel(under, window->mapToGlobal(under), QPoint(), QPoint(0, 120),
                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(window.get(), &wheel);
         }},
        {"Plus", [&] { QTest::keyClick(window.get(), Qt::Key_Plus); }},
        {"Minus", [&] { QTest::keyClick(window.get(), Qt::Key_Minus); }},
        {"Fit", [&] { QTest::keyClick(window.get(), Qt::Key_F); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::int32_t before = TrackStore.DrawScale;
        c.change();
        settle();
        EXPECT_NE(TrackStore.DrawScale, before);
        EXPECT_EQ(window->TrackBarScale->value(), TrackStore.DrawScale);
        EXPECT_TRUE(window->TrackBarScale->toolTip().startsWith(
            QStringLiteral("Scale: %1 pixels per degree.").arg(TrackStore.DrawScale)))
            << window->TrackBarScale->toolTip().toStdString();
    }
}

// A window manager frames the window only after it is shown: the client area then shrinks
// (by 2 x 25 pixels under openbox) so that the outer size is right. A track fitted at start
// for the client size guessed without the frame is fitted again for the one the user sees,
// unless the user has moved the view in between.
TEST(StartUpFit, HoldsForTheClientAreaTheWindowManagerLeaves)
{
    const std::string sample = std::string(PELMORA_EXAMPLES) + "/sample-track.txt";
    const QSize frame(2, 25);
    for (const bool movedFirst : {false, true}) {
        SCOPED_TRACE(movedFirst ? "moved before the frame came" : "untouched");
        ClearTrack(TrackStore);
        TForm1 window;
        window.OpenFitAndDrawBeforeShowing(sample);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (movedFirst) {
            QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(300, 300));
            QTest::mouseMove(&window, QPoint(310, 290));
            QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(310, 290));
        }
        const PanOffset panBefore = window.view().pan;
        const std::int32_t scaleBefore = TrackStore.DrawScale;
        ASSERT_TRUE(window.frameKnown(frame));
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(window.size(), QSize(563, 469));
        ASSERT_EQ(window.canvas().size(), QSize(563, 469));
        if (movedFirst) {
            EXPECT_EQ(window.view().pan, panBefore);
            EXPECT_EQ(TrackStore.DrawScale, scaleBefore);
        } else {
            const TrackFit fit = FitTrack(TrackStore, 563, 469);
            EXPECT_EQ(TrackStore.DrawScale, fit.scale);
            EXPECT_EQ(window.view().pan, fit.pan);
            EXPECT_EQ(window.TrackBarScale->value(), fit.scale);
            EXPECT_NE(fit.scale, scaleBefore); // the guessed fit would have cut the track
        }
        QImage fresh(window.canvas().size(), QImage::Format_RGB32);
        CanvasSurface surface(fresh, window.windowColour());
        DrawTrack(surface, TrackStore, window.view());
        EXPECT_EQ(window.canvas(), fresh);
    }
}

} // namespace
