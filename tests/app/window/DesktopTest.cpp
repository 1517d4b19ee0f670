// The window as a desktop program: the track card, the pointer's readout, the shortcuts and
// the context menu, saving and copying the picture, tooltips, and what it remembers.
#include "app/window/ProfilePane.h"
#include "app/window/TrackCardPainter.h"
#include "draw/DrawTrack.h"
#include "tests/app/window/WindowHarness.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LineEnds.h"
#include "tests/support/TempFile.h"

#include <QAction>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImageReader>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QToolTip>

#include <gtest/gtest.h>

#include <fstream>

using namespace pelmora;

namespace {

class Desktop : public WindowHarness
{
protected:
    void openAndRender(const std::string &path)
    {
        open(path);
        window->ButtonRender->click();
    }

    QAction *command(const char *text) const
    {
        for (QAction *action : window->actions()) {
            if (action->text() == QLatin1String(text)) {
                return action;
            }
        }
        return nullptr;
    }

    // Where each point's line ends on the window's canvas now, as the drawing placed it.
    std::vector<QPointF> drawnPoints() const
    {
        LineEndsSurface surface;
        DrawTrack(surface, TrackStore);
        const PanOffset pan = window->view().pan;
        std::vector<QPointF> points;
        for (const auto &[x, y] : surface.ends) {
            points.emplace_back(x + double(pan.x) + 0.5, y + double(pan.y) + 0.5); // the centre
        }
        return points;
    }
};

TEST_F(Desktop, TheCardStandsOverTheDrawingAndNeverInIt)
{
    openAndRender(Fixture("walk.gpx"));
    const QImage drawing = window->canvas();
    // Off at first: the window shows the drawing alone.
    EXPECT_EQ(window->picture(), drawing);
    const QRect card =
        TrackCardPlace(drawing.size(), DescribeTrack(TrackStore, "walk.gpx", {}, ColourBy::Time));
    ASSERT_FALSE(card.isEmpty());
    const auto shownInCorner = [&] {
        return window->grab(card).toImage().convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_EQ(shownInCorner(), drawing.copy(card));

    QTest::keyClick(window.get(), Qt::Key_L);
    EXPECT_TRUE(window->view().cardShown);
    EXPECT_EQ(window->canvas(), drawing);
    const QImage withCard = window->picture();
    EXPECT_NE(withCard, drawing);
    EXPECT_EQ(shownInCorner(), withCard.copy(card));
    // Only the card's corner differs, and it stays below the controls.
    EXPECT_GE(card.top(), CardHighestTop);
    for (int y = 0; y < drawing.height(); ++y) {
        for (int x = 0; x < drawing.width(); ++x) {
            if (!card.contains(x, y) && withCard.pixel(x, y) != drawing.pixel(x, y)) {
                FAIL() << "changed outside the card at " << x << ", " << y;
            }
        }
    }
    // A cleared window shows no card; Render brings it back with the drawing.
    window->ButtonClear->click();
    EXPECT_TRUE(canvasIsBlank());
    EXPECT_EQ(window->picture(), window->canvas());
    window->ButtonRender->click();
    EXPECT_EQ(window->picture(), withCard);

    QTest::keyClick(window.get(), Qt::Key_L);
    EXPECT_EQ(window->picture(), drawing);
}

TEST_F(Desktop, TheCardChoiceAndTheLastFolderOutliveTheWindow)
{
    const std::string path = Fixture("walk.gpx");
    open(path);
    command("Track card")->trigger();
    window.reset();
    window = std::make_unique<TForm1>();
    window->show();
    EXPECT_TRUE(window->view().cardShown);
    EXPECT_TRUE(command("Track card")->isChecked());
    nextChoice.reset();
    window->ButtonOpen->click();
    ASSERT_FALSE(dialogStarts.empty());
    EXPECT_EQ(dialogStarts.back(), QFileInfo(QString::fromStdString(path)).absolutePath());
    // The caption never names the file.
    openAndRender(path);
    EXPECT_EQ(window->windowTitle(), " Pelmora");
}

TEST_F(Desktop, TheReadoutTellsOfTheDrawnPointNearThePointer)
{
    openAndRender(Fixture("walk.gpx"));
    QTest::keyClick(window.get(), Qt::Key_F);
    std::vector<QPointF> points = drawnPoints();
    ASSERT_EQ(points.size(), 5u);
    const QString readout = window->readoutAt(points[2] + QPointF(3, -4));
    EXPECT_TRUE(readout.startsWith(QStringLiteral("point 3 of 5\n"))) << readout.toStdString();
    // Its speed is from the positions: 248 m from the point before, in a minute.
    EXPECT_TRUE(readout.endsWith(
        QStringLiteral("\n406 m along the track\nelevation 13 m\nspeed 14.9 km/h")))
        << readout.toStdString();
    EXPECT_TRUE(window->readoutAt(points[2] + QPointF(6, 6)).isEmpty()); // 8.5 px away

    // The tooltip is the readout.
    QHelpEvent hover(QEvent::ToolTip, (points[4] + QPointF(1, 1)).toPoint(),
                     window->mapToGlobal((points[4] + QPointF(1, 1)).toPoint()));
    QCoreApplication::sendEvent(window.get(), &hover);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("point 5 of 5\n")));
    QToolTip::hideText();

    // Dragged, the readout follows the drawing.
    const QPoint from(300, 300), to(340, 290);
    QTest::mousePress(window.get(), Qt::LeftButton, {}, from);
    QTest::mouseMove(window.get(), to);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, to);
    settle();
    EXPECT_TRUE(window->readoutAt(points[0]).isEmpty());
    points = drawnPoints();
    EXPECT_TRUE(window->readoutAt(points[0]).startsWith(QStringLiteral("point 1 of 5\n")));

    // Opened but not drawn, or cleared: nothing drawn to tell of.
    open(Fixture("three-points-lf.txt"));
    for (const QPointF &point : drawnPoints()) { // where Render would put them
        EXPECT_TRUE(window->readoutAt(point).isEmpty());
    }
    window->ButtonRender->click();
    EXPECT_FALSE(window->readoutAt(drawnPoints()[0]).isEmpty());
    window->ButtonClear->click();
    for (const QPointF &point : drawnPoints()) {
        EXPECT_TRUE(window->readoutAt(point).isEmpty());
    }
}

TEST_F(Desktop, EachShortcutRunsItsCommand)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string track = folder.filePath(QStringLiteral("growing.txt")).toStdString();
    const auto write = [&track](const char *text) { std::ofstream(track) << text; };
    write("2\n10.0 50.0 0 0 0 0 0 0 0\n10.01 50.01 0 0 0 0 0 60 0\n");
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    nextChoice = QString::fromStdString(track);
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(dialogStarts.size(), 1u);
    EXPECT_EQ(TrackStore.PointCount, 2);
    EXPECT_TRUE(canvasIsBlank()); // Open loads; Render draws

    QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(canvasIsBlank());
    EXPECT_EQ(window->canvas(), freshDrawing());

    QTest::keyClick(window.get(), Qt::Key_Delete);
    EXPECT_TRUE(canvasIsBlank());

    QTest::keyClick(window.get(), Qt::Key_F);
    EXPECT_EQ(TrackStore.DrawScale, FitTrack(TrackStore, window->width(), window->height()).scale);
    EXPECT_FALSE(canvasIsBlank());

    write("3\n10.0 50.0 0 0 0 0 0 0 0\n10.01 50.01 0 0 0 0 0 60 0\n10.02 50.0 0 0 0 0 2 0 0\n");
    const PanOffset pan = window->view().pan;
    QTest::keyClick(window.get(), Qt::Key_F5);
    EXPECT_EQ(TrackStore.PointCount, 3);
    EXPECT_EQ(window->view().pan, pan); // drawn where it was
    EXPECT_EQ(window->canvas(), freshDrawing());

    QTest::keyClick(window.get(), Qt::Key_L);
    EXPECT_TRUE(window->view().cardShown);

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
              window->picture());

    const QString saved = folder.filePath(QStringLiteral("picture.png"));
    nextSaveChoice = saved;
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(saveStarts.size(), 1u);
    EXPECT_EQ(saveStarts[0], folder.filePath(QStringLiteral("growing.png"))); // beside the track
    EXPECT_EQ(QImage(saved).convertToFormat(QImage::Format_RGB32), window->picture());

    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(errors.empty());

    // The context menu offers the same commands; the buttons' captions stay bare.
    QStringList offered;
    for (const QAction *action : window->actions()) {
        if (!action->isSeparator()) {
            offered.push_back(action->text());
        }
    }
    EXPECT_EQ(
        offered,
        (QStringList{"Open...", "Reload", "Render", "Clear", "Fit the track to the window",
                     "Zoom in", "Zoom out", "Track card", "Colour by", "Colour by the next value",
                     "Profile graph", "Graph of", "Graph the next value", "Graph against distance",
                     "Map", "True shape (Mercator)", "Save image as...", "Copy image", "Quit"}));
    EXPECT_EQ(window->ButtonOpen->text(), "Open");
}

// C steps through what the track measured, the menu offers only that, and the choice is kept
// for the next run; a track without the value chosen is drawn by its time.
TEST_F(Desktop, TheColouringFollowsTheValueChosenAndIsRemembered)
{
    openAndRender(Fixture("ride.gpx"));
    QTest::keyClick(window.get(), Qt::Key_F);
    const QImage byTime = window->canvas();
    const std::vector<ColourBy> expected = {
        ColourBy::Elevation, ColourBy::Speed,       ColourBy::HeartRate, ColourBy::Cadence,
        ColourBy::Power,     ColourBy::Temperature, ColourBy::Time};
    for (const ColourBy colouring : expected) {
        SCOPED_TRACE(std::string(ColouringName(colouring)));
        QTest::keyClick(window.get(), Qt::Key_C);
        QCoreApplication::processEvents(); // the redraw it asks for
        EXPECT_EQ(window->view().colourBy, colouring);
        EXPECT_EQ(window->canvas(), freshDrawing());
        EXPECT_EQ(window->canvas() == byTime, colouring == ColourBy::Time);
    }

    QMenu *menu = command("Colour by")->menu();
    ASSERT_NE(menu, nullptr);
    menu->actions()[int(ColourBy::Power)]->trigger();
    EXPECT_EQ(window->view().colourBy, ColourBy::Power);
    // A text track measures nothing but its speed, from its positions: power is offered no
    // more, and the track is drawn by its time while power stays the choice.
    openAndRender(Fixture("three-points-lf.txt"));
    QCoreApplication::processEvents();
    Q_EMIT menu->aboutToShow();
    QStringList offered;
    for (const QAction *action : menu->actions()) {
        if (action->isEnabled()) {
            offered.push_back(action->text());
        }
    }
    EXPECT_EQ(offered, (QStringList{"Time", "Speed"}));
    EXPECT_TRUE(menu->actions()[int(ColourBy::Power)]->isChecked());
    DrawView timeView = window->view();
    timeView.colourBy = ColourBy::Time;
    QImage plain(window->canvas().size(), QImage::Format_RGB32);
    CanvasSurface surface(plain, window->windowColour());
    DrawTrack(surface, TrackStore, timeView);
    EXPECT_EQ(window->canvas(), plain);
    QTest::keyClick(window.get(), Qt::Key_C); // after power, the next the track has: time
    EXPECT_EQ(window->view().colourBy, ColourBy::Time);
    QTest::keyClick(window.get(), Qt::Key_C);
    EXPECT_EQ(window->view().colourBy, ColourBy::Speed);

    window.reset();
    window = std::make_unique<TForm1>();
    EXPECT_EQ(window->view().colourBy, ColourBy::Speed);
    EXPECT_TRUE(command("Colour by")->menu()->actions()[int(ColourBy::Speed)]->isChecked());
    EXPECT_TRUE(errors.empty());
}

// G shows the graph under the canvas, the window growing by its height; the pointer over the
// graph marks the point on the track and shows its readout, the pointer on the track marks the
// graph; the saved picture has the graph under the drawing.
TEST_F(Desktop, TheProfileGraphIsLinkedWithTheTrack)
{
    openAndRender(Fixture("ride.gpx"));
    QTest::keyClick(window.get(), Qt::Key_F);
    const QSize client = window->size(), canvas = window->canvasSize();
    const QImage drawing = window->canvas();
    QTest::keyClick(window.get(), Qt::Key_G);
    ASSERT_TRUE(window->profileShown());
    ProfilePane &pane = window->profilePane();
    const int paneHeight = pane.heightForFont();
    EXPECT_EQ(window->size(), client + QSize(0, paneHeight));
    EXPECT_EQ(window->canvasSize(), canvas);
    EXPECT_EQ(pane.geometry(), QRect(0, canvas.height(), client.width(), paneHeight));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->canvas(), drawing); // the drawing keeps its size and place
    ASSERT_NE(pane.layout(), nullptr);
    ASSERT_TRUE(pane.layout()->hasGraph());
    EXPECT_EQ(pane.value(), PointValue::Elevation);

    // The pointer over the graph, at the third point's column.
    const ProfilePlot plot = pane.layout()->plot();
    const QPointF overGraph(*pane.layout()->columnOf(2), plot.top + plot.height / 2.0);
    QMouseEvent onGraph(QEvent::MouseMove, overGraph, pane.mapToGlobal(overGraph), Qt::NoButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&pane, &onGraph);
    EXPECT_EQ(window->markedSlot(), 2);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("point 3 of 5\n")));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&pane, &leave);
    EXPECT_EQ(window->markedSlot(), std::nullopt);

    // The pointer on the track, by the fifth point.
    const QPointF onTrack = drawnPoints()[4] + QPointF(2, 1);
    QMouseEvent overTrack(QEvent::MouseMove, onTrack, window->mapToGlobal(onTrack), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &overTrack);
    EXPECT_EQ(pane.markedSlot(), 4);
    const QPointF away(5, canvas.height() - 5);
    QMouseEvent offTrack(QEvent::MouseMove, away, window->mapToGlobal(away), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &offTrack);
    EXPECT_EQ(pane.markedSlot(), std::nullopt);

    // The picture: the canvas, then the graph.
    const QImage picture = window->picture();
    ASSERT_EQ(picture.size(), window->size());
    EXPECT_EQ(picture.copy(QRect(QPoint(0, 0), canvas)), window->canvas());
    QImage graph(client.width(), paneHeight, QImage::Format_RGB32);
    QPainter painter(&graph);
    pane.paintInto(painter, graph.rect());
    painter.end();
    EXPECT_EQ(picture.copy(QRect(0, canvas.height(), client.width(), paneHeight)), graph);

    // V and D choose the value and the axis; the choices are kept, as is the graph's being on.
    QTest::keyClick(window.get(), Qt::Key_V);
    EXPECT_EQ(pane.value(), PointValue::Speed);
    QTest::keyClick(window.get(), Qt::Key_D);
    EXPECT_EQ(pane.axis(), ProfileAxis::Distance);
    window.reset();
    window = std::make_unique<TForm1>();
    window->show();
    EXPECT_TRUE(window->profileShown());
    EXPECT_EQ(window->profilePane().value(), PointValue::Speed);
    EXPECT_EQ(window->profilePane().axis(), ProfileAxis::Distance);
    command("Profile graph")->trigger();
    EXPECT_FALSE(window->profileShown());
    EXPECT_EQ(window->canvasSize(), window->size());
    EXPECT_EQ(window->picture().size(), window->size());
    EXPECT_TRUE(errors.empty());
}

TEST_F(Desktop, SavingWritesTheFormatItsNameAsksForOrSaysWhyNot)
{
    openAndRender(Fixture("three-points-lf.txt"));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const struct
    {
        const char *name;
        const char *format;
    } formats[] = {{"a.png", "png"}, {"b.BMP", "bmp"}, {"c.ppm", "ppm"}, {"d.jpg", "jpeg"}};
    for (const auto &f : formats) {
        SCOPED_TRACE(f.name);
        nextSaveChoice = folder.filePath(QString::fromLatin1(f.name));
        command("Save image as...")->trigger();
        QImageReader reader(*nextSaveChoice);
        EXPECT_EQ(reader.format(), f.format);
        const QImage saved = reader.read().convertToFormat(QImage::Format_RGB32);
        if (std::string_view(f.format) != "jpeg") { // lossy
            EXPECT_EQ(saved, window->picture());
        }
        EXPECT_EQ(saved.size(), window->picture().size());
    }
    EXPECT_TRUE(errors.empty());

    nextSaveChoice = folder.filePath(QStringLiteral("e.webm"));
    command("Save image as...")->trigger();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].text.contains(QStringLiteral("png"))) << errors[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(*nextSaveChoice));

    // Never over the track file.
    const TempFile track("2\n10.0 50.0 0 0 0 0 0 0 0\n10.01 50.01 0 0 0 0 0 60 0\n");
    const std::string trackPng = track.path() + ".png";
    ASSERT_EQ(std::rename(track.path().c_str(), trackPng.c_str()), 0);
    openAndRender(trackPng);
    nextSaveChoice = QString::fromStdString(trackPng);
    command("Save image as...")->trigger();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[1].text.contains(QStringLiteral("would replace the track file")));
    std::ifstream kept(trackPng);
    EXPECT_EQ(kept.get(), '2');
    std::remove(trackPng.c_str());
}

TEST_F(Desktop, TooltipsSayWhatEachControlDoesAndTheSliderItsScale)
{
    EXPECT_TRUE(window->ButtonOpen->toolTip().contains(QStringLiteral("Ctrl+O")));
    EXPECT_TRUE(window->ButtonRender->toolTip().contains(QStringLiteral("Ctrl+R")));
    EXPECT_TRUE(window->ButtonClear->toolTip().contains(QStringLiteral("Delete")));
    EXPECT_TRUE(window->TrackBarScale->toolTip().contains(QStringLiteral("15000")));
    setScale(2345);
    EXPECT_TRUE(window->TrackBarScale->toolTip().contains(QStringLiteral("2345")));
}

} // namespace
