// The main window on the offscreen platform: its description, its commands and its canvas.
#include "app/program/EarlyLoad.h"
#include "tests/app/window/WindowHarness.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ScratchStore.h"
#include "tests/support/TempFile.h"

#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace pelmora;

namespace {

class MainWindow : public WindowHarness
{
protected:
    QRgb pixel(int x, int y) const { return window->canvas().pixel(x, y); }
};

// Checks the fixed layout against the window description: frame position and size, font, icon,
// each control's rectangle and caption, the tab order and the slider's settings.
TEST_F(MainWindow, FollowsTheWindowDescription)
{
    EXPECT_EQ(window->windowTitle(), " Pelmora");
    EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(356, 410));
    EXPECT_EQ(window->frameGeometry().size(), QSize(565, 494)); // no frame offscreen
    EXPECT_EQ(window->font().pixelSize(), 11);
    EXPECT_FALSE(window->windowIcon().isNull());

    // A null caption marks the one control without text, the slider, so the loop below skips the
    // text check for it.
    const struct
    {
        QWidget *control = nullptr;
        QRect place;
        const char *caption = nullptr;
    } controls[] = {
        {window->ButtonOpen, {16, 16, 75, 25}, "Open"},
        {window->ButtonRender, {104, 16, 75, 25}, "Render"},
        {window->ButtonClear, {192, 16, 75, 25}, "Clear"},
        {window->TrackBarScale, {288, 16, 150, 25}, nullptr},
    };
    for (const auto &c : controls) {
        // Each control has its own x (16, 104, 192 or 288), so the trace names the control that
        // failed.
        SCOPED_TRACE(c.place.x());
        EXPECT_EQ(c.control->geometry(), c.place);
        if (c.caption) {
            // The cast holds only because every entry that has a caption is a QPushButton.
            EXPECT_EQ(static_cast<QPushButton *>(c.control)->text(), c.caption);
        }
    }
    EXPECT_EQ(window->LabelScale->text(), "Out  <<<  ZOOM  >>>  In");
    EXPECT_EQ(window->LabelScale->pos(), QPoint(304, 40));
    EXPECT_EQ(window->LabelScale->size(), window->LabelScale->sizeHint()); // sized to its text

    // Tab order: Open, Render, Clear, slider.
    EXPECT_EQ(window->ButtonOpen->nextInFocusChain(), window->ButtonRender);
    EXPECT_EQ(window->ButtonRender->nextInFocusChain(), window->ButtonClear);
    EXPECT_EQ(window->ButtonClear->nextInFocusChain(), window->TrackBarScale);

    const QSlider *slider = window->TrackBarScale;
    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    // The range is 500 to 50000, and the start value of 15000 is the DrawScale the store holds at
    // start.
    EXPECT_EQ(slider->minimum(), 500);
    EXPECT_EQ(slider->maximum(), 50000);
    EXPECT_EQ(slider->value(), 15000);
    EXPECT_EQ(slider->singleStep(), 1);
    // Right moves by singleStep 1 and PageUp by pageStep 2: from 500 they give 501, then 503, as
    // the slider test checks.
    EXPECT_EQ(slider->pageStep(), 2);
    EXPECT_EQ(slider->tickPosition(), QSlider::NoTicks);
}

TEST_F(MainWindow, StartsWithNothingDrawnAndTheFocusOnOpen)
{
    EXPECT_TRUE(canvasIsBlank());
    EXPECT_EQ(TrackStore.DrawScale, 15000);
    EXPECT_TRUE(errors.empty());
    // Focus is only reported for the active window, so the test waits for activation before asking
    // for the focus widget.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(QApplication::focusWidget(), window->ButtonOpen);
    // Space and Enter activate the focused button: here, Open.
    nextChoice.reset();
    // With no choice queued, each press counts as a cancelled Open; dialogStarts grows by one per
    // start, so the two keys give two.
    QTest::keyClick(window->ButtonOpen, Qt::Key_Space);
    QTest::keyClick(window->ButtonOpen, Qt::Key_Return);
    EXPECT_EQ(dialogStarts.size(), 2u);
}

TEST_F(MainWindow, RenderDrawsTheTrackColouredByTime)
{
    open(Fixture("three-points-lf.txt"));
    setScale(500); // draws; Render draws the same again
    window->ButtonRender->click();
    // The pixel checks below mean nothing if the drawing reported an error, so the test stops here
    // in that case.
    ASSERT_TRUE(errors.empty());
    // At 500 the points land at (25, 65), (50, 89) and (74, 114).
    // The first point's black dot lies under the round start of the line after it.
    EXPECT_EQ(pixel(25, 65), qRgb(128, 255, 0));
    // The two lines take different colours because each is coloured by its place in time along the
    // track.
    EXPECT_EQ(pixel(37, 77), qRgb(128, 255, 0));    // the middle of the first line
    EXPECT_EQ(pixel(62, 101), qRgb(255, 255, 255)); // the middle of the second line
    const QRgb ground = window->windowColour().rgb();
    EXPECT_EQ(pixel(300, 300), ground);
    // The point (62, 80) lies beside the second line, whose middle is at (62, 101), so it must
    // still show the ground.
    EXPECT_EQ(pixel(62, 80), ground);
    // freshDrawing makes the picture anew for the current track and view; equality shows that
    // Render repeated the drawing made by setScale.
    EXPECT_EQ(window->canvas(), freshDrawing());
    // What is on screen is the canvas.
    QApplication::processEvents();
    // The grab is converted to RGB32 so its pixel compares directly with qRgb; processEvents lets
    // the paint happen first.
    EXPECT_EQ(window->grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(37, 77),
              qRgb(128, 255, 0));
}

TEST_F(MainWindow, ClearErasesAndRenderDrawsTheSameAgain)
{
    open(Fixture("three-points-lf.txt"));
    setScale(500);
    // The first drawing is kept so the picture after Clear and Render can be compared with it
    // exactly.
    const QImage first = window->canvas();
    ASSERT_FALSE(canvasIsBlank());
    window->ButtonClear->click();
    EXPECT_TRUE(canvasIsBlank());
    // Clear erases only the canvas: the three loaded points stay in the store.
    EXPECT_EQ(TrackStore.PointCount, 3);
    window->ButtonRender->click();
    EXPECT_EQ(window->canvas(), first);
}

TEST_F(MainWindow, TheSliderSetsTheScaleAndRedraws)
{
    open(Fixture("three-points-lf.txt"));
    QSlider *slider = window->TrackBarScale;
    // triggerAction moves the slider as a user action would; settle then lets the redraw run
    // before the store and canvas are read.
    slider->triggerAction(QAbstractSlider::SliderToMinimum);
    settle();
    EXPECT_EQ(TrackStore.DrawScale, 500);
    EXPECT_EQ(window->canvas(), freshDrawing());
    QTest::keyClick(slider, Qt::Key_Right);
    settle();
    EXPECT_EQ(TrackStore.DrawScale, 501);
    QTest::keyClick(slider, Qt::Key_PageUp);
    settle();
    EXPECT_EQ(TrackStore.DrawScale, 503);
    slider->triggerAction(QAbstractSlider::SliderToMaximum);
    settle();
    EXPECT_EQ(TrackStore.DrawScale, 50000);
    EXPECT_EQ(window->canvas(), freshDrawing());

    // Letting go of a drag redraws once more, at the same position.
    window->ButtonClear->click();
    // Clear comes first, so a canvas that is not blank after the release proves the release itself
    // drew, with the value unchanged.
    slider->setSliderDown(true);
    slider->setSliderDown(false);
    settle();
    EXPECT_FALSE(canvasIsBlank());
    EXPECT_EQ(window->canvas(), freshDrawing());
}

TEST_F(MainWindow, AClickWaitingWhenADrawingStartsRunsInsideIt)
{
    open(Fixture("three-points-lf.txt"));
    setScale(500);
    // A second Open is clicked while the Render is on its way: it runs during the drawing's
    // message processing, and the drawing then draws what it loaded.
    const TempFile other("2\n-1 1 0 0 0 0 0 0 0\n-0.9 0.9 0 0 0 0 0 9 0\n");
    nextChoice = QString::fromStdString(other.path());
    // The queued click waits in the event queue until the Render's drawing processes events, so
    // the Open runs inside the drawing.
    QMetaObject::invokeMethod(window->ButtonOpen, &QPushButton::click, Qt::QueuedConnection);
    window->ButtonRender->click();
    EXPECT_EQ(TrackStore.PointCount, 2);
    EXPECT_EQ(TrackStore.X[0], -1.0f);
    EXPECT_EQ(window->canvas(), freshDrawing());
}

TEST_F(MainWindow, ABadFileIsReportedOnceAndTheWindowGoesOn)
{
    // The fixture announces 3 points but ends after two records; the loader keeps the two it read.
    const std::string path = Fixture("count-3-two-records.txt");
    open(path);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, QString::fromStdString("Track file \"" + path +
                                                     "\", line 4: expected a number, found the "
                                                     "end of the file; 2 of 3 points read"));
    EXPECT_EQ(errors[0].caption, QCoreApplication::applicationName());
    EXPECT_EQ(TrackStore.PointCount, 2);

    window->ButtonRender->click();
    // A Render after the bad load reports nothing new and draws the two points that were read.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_FALSE(canvasIsBlank());
    EXPECT_EQ(window->canvas(), freshDrawing());
}

TEST_F(MainWindow, ADrawingErrorIsReportedAndTheLinesBeforeItStay)
{
    const TempFile file("2\n0 1 0 0 0 0 0 0 0\n-3e38 1 0 0 0 0 0 1 0\n");
    open(file.path());
    // MinX is overridden after loading, so the load succeeds and the fault appears only while
    // drawing.
    TrackStore.MinX = 0.0f; // the second point now projects far beyond any integer
    window->ButtonRender->click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "Invalid floating point operation");
    // The first point's line, drawn before the fault, stays on the canvas.
    EXPECT_EQ(pixel(25, 65), qRgb(0, 0, 0)); // the first point's line
}

TEST_F(MainWindow, ACancelledOpenChangesNothing)
{
    const std::string path = Fixture("three-points-lf.txt");
    open(path);
    // The snapshot is taken after the good Open, so the comparison covers every field the cancel
    // could have changed.
    const TrackSnapshot before(TrackStore);
    nextChoice.reset();
    window->ButtonOpen->click();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(window->OpenDialog->fileName(), QString::fromStdString(path));
    EXPECT_TRUE(TrackSnapshot(TrackStore) == before);
    // The next Open starts at the path chosen before.
    ASSERT_EQ(dialogStarts.size(), 2u);
    // The first start came from the Open in open(path); the second, from the cancelled click,
    // begins at that chosen path.
    EXPECT_EQ(dialogStarts[1], QString::fromStdString(path));
}

TEST_F(MainWindow, AMissingFileIsReportedAndTheTrackStays)
{
    open(Fixture("three-points-lf.txt"));
    // The missing file must leave the earlier track untouched: its count of 3 and its MinX of
    // -122.5 from the fixture.
    open("/no/such/track.txt");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text,
              "Cannot open track file \"/no/such/track.txt\": No such file or directory");
    EXPECT_EQ(TrackStore.PointCount, 3);
    EXPECT_EQ(TrackStore.MinX, -122.5f);
}

TEST_F(MainWindow, OpensFilesWithNonAsciiNames)
{
    // The temporary file serves only for its unique path; the track is written beside it under
    // that path plus a suffix with ü and α.
    const TempFile folder("");
    const QString name = QString::fromStdString(folder.path()) + QString::fromUtf8("-tür-α.txt");
    {
        // The block closes the file before Open reads it.
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("1\n-2 3 0 0 0 0 0 0 0\n");
    }
    nextChoice = name;
    window->ButtonOpen->click();
    // The file is removed as soon as the click has loaded it; the checks then read only the store.
    QFile::remove(name);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(TrackStore.PointCount, 1);
    EXPECT_EQ(TrackStore.X[0], -2.0f);
}

TEST_F(MainWindow, ResizingRedrawsADrawingForTheNewSizeAndLeavesAClearWindowClear)
{
    open(std::string(PELMORA_EXAMPLES) + "/sample-track.txt");
    setScale(20000);
    for (const QSize size : {QSize(800, 700), QSize(300, 200), QSize(600, 500)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        settle();
        // expandedTo takes the larger of each dimension, so a request below the minimum size, such
        // as 300 x 200, yields a canvas of the minimum size.
        ASSERT_EQ(window->canvas().size(), size.expandedTo(window->minimumSize()));
        EXPECT_EQ(window->canvas(), freshDrawing());
    }
    window->ButtonClear->click();
    window->resize(700, 600);
    settle();
    // After Clear, a resize leaves the canvas blank instead of drawing the track again.
    EXPECT_TRUE(canvasIsBlank());
}

TEST_F(MainWindow, EveryControlStaysWholeAtTheSmallestSize)
{
    // 10 x 10 is below the minimum, so the window is held at its minimum size, and every control
    // must lie wholly inside it.
    window->resize(10, 10);
    settle();
    for (const QWidget *control :
         {static_cast<QWidget *>(window->ButtonOpen), static_cast<QWidget *>(window->ButtonRender),
          static_cast<QWidget *>(window->ButtonClear),
          static_cast<QWidget *>(window->TrackBarScale),
          static_cast<QWidget *>(window->LabelScale)}) {
        EXPECT_TRUE(window->rect().contains(control->geometry()))
            << control->metaObject()->className();
    }
}

// Sends a drag of urls onto the window and drops it; returns whether the window took it.
bool DragAndDrop(QWidget *window, const QList<QUrl> &urls)
{
    // The mime data lives on the stack; sendEvent delivers each event synchronously, so it
    // outlives both deliveries.
    QMimeData data;
    data.setUrls(urls);
    const QPointF where(300, 300);
    QDragEnterEvent enter(where.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    // A drop counts only when both the enter and the drop were accepted.
    return enter.isAccepted() && drop.isAccepted();
}

TEST_F(MainWindow, ADroppedFileIsOpenedFittedAndDrawn)
{
    const std::string path = Fixture("three-points-lf.txt");
    // Starting at 500 makes the check below show that the drop fitted the scale instead of keeping
    // the old one.
    setScale(500);
    ASSERT_TRUE(DragAndDrop(window.get(), {QUrl::fromLocalFile(QString::fromStdString(path))}));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(TrackStore.PointCount, 3);
    // The fit for the window's size gives the expected scale and pan; the slider must follow that
    // scale.
    const TrackFit fit = FitTrack(TrackStore, window->width(), window->height());
    EXPECT_EQ(TrackStore.DrawScale, fit.scale);
    EXPECT_EQ(window->TrackBarScale->value(), fit.scale);
    EXPECT_EQ(window->view().pan, fit.pan);
    EXPECT_EQ(window->OpenDialog->fileName(), QString::fromStdString(path));
    EXPECT_FALSE(canvasIsBlank());
    EXPECT_EQ(window->canvas(), freshDrawing());
}

TEST_F(MainWindow, DropsOfSeveralFilesOrOfRemoteFilesAreIgnored)
{
    const QUrl local = QUrl::fromLocalFile(QString::fromStdString(Fixture("three-points-lf.txt")));
    // Two URLs, even of the same file, and a remote URL are each refused, so nothing is loaded,
    // drawn or reported.
    EXPECT_FALSE(DragAndDrop(window.get(), {local, local}));
    EXPECT_FALSE(DragAndDrop(window.get(), {QUrl(QStringLiteral("https://example.org/a.txt"))}));
    EXPECT_EQ(TrackStore.PointCount, 0);
    EXPECT_TRUE(canvasIsBlank());
    EXPECT_TRUE(errors.empty());
}

} // namespace

namespace {

// `pelmora FILE`: the track is drawn before the window first shows, so its first frame holds
// the drawing; an error found on the way is told once the window is there.
TEST(StartingOnAFile, TheFirstFrameShowsTheTrackAndErrorsWaitForTheWindow)
{
    // Each report records whether the window was visible when the error box was called.
    struct Told
    {
        QString text;
        bool windowVisible;
    };
    std::vector<Told> told;
    const TForm1 *shown = nullptr;
    // The error box is replaced for the whole test and restored with an empty function at the end.
    SetErrorBox([&](QWidget *, const QString &text, const QString &, bool) {
        told.push_back({text, shown && shown->isVisible()});
    });
    QImage drawnOnTheGuiThread;
    // Loaded on the GUI thread, and begun early on another one as `pelmora FILE` does.
    for (const auto &[good, early] :
         {std::pair{true, false}, {true, true}, {false, false}, {false, true}}) {
        SCOPED_TRACE(early ? "begun early" : "on the GUI thread");
        // The store is cleared each round so the points of an earlier round cannot carry over.
        ClearTrack(TrackStore);
        told.clear();
        const std::string path =
            good ? Fixture("three-points-lf.txt") : Fixture("no-such-file.txt");
        std::optional<pelmora::EarlyLoad> begun;
        if (early) {
            begun.emplace(path, TForm1::FirstCanvasBytes(), TrackStore);
        }
        auto window = std::make_unique<TForm1>();
        shown = window.get();
        begun ? window->OpenFitAndDrawBeforeShowing(*begun)
              : window->OpenFitAndDrawBeforeShowing(path);
        EXPECT_FALSE(window->isVisible());
        // A failed load leaves the track path empty.
        EXPECT_EQ(window->trackPath(), good ? path : std::string());
        if (good) {
            const QImage before = window->canvas();
            QImage blank(before.size(), QImage::Format_RGB32);
            // A canvas filled with the window colour stands for nothing drawn, so inequality shows
            // the track was drawn before the first show.
            blank.fill(window->windowColour());
            EXPECT_NE(before, blank);
            if (early) {
                EXPECT_EQ(before, drawnOnTheGuiThread);
            } else {
                drawnOnTheGuiThread = before;
            }
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            QCoreApplication::processEvents();
            EXPECT_EQ(window->canvas(), before); // shown as drawn, not drawn again
            EXPECT_TRUE(told.empty());
        } else {
            EXPECT_TRUE(told.empty()); // nothing said over a window not yet there
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            // Several rounds of posted and ordinary events give the deferred error time to arrive
            // after the window is shown.
            for (int round = 0; round < 3; ++round) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
            ASSERT_EQ(told.size(), 1u);
            EXPECT_TRUE(told[0].text.contains(QStringLiteral("no-such-file.txt")));
            EXPECT_TRUE(told[0].windowVisible);
        }
        // shown is reset before the window is destroyed at the end of the round, so the error box
        // never reads a freed window.
        shown = nullptr;
    }
    SetErrorBox({});
}

} // namespace
