#pragma once

#include "draw/DrawTrack.h"
#include "draw/PixelSurface.h"
#include "draw/PointerIndex.h"
#include "draw/TrackCard.h"
#include "draw/TrackView.h"

#include <QImage>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

class QAction;
class QLabel;
class QPushButton;
class QSettings;
class QSlider;

namespace pelmora {

class EarlyLoad;
class FileOpenDialog;

// What the window shows of the track beyond the store itself: where the drawing sits, and
// whether a drawing is on the canvas.
struct ViewState
{
    PanOffset pan;
    bool drawingShown = false;   // a drawing is on the canvas (until Clear)
    bool nothingVisible = false; // the last drawing of a non-empty track put no pixel there
    bool cardShown = false;      // the track card stands over the drawing (remembered)
};

} // namespace pelmora

// The main window: three buttons, the zoom slider and its label, and the canvas the track is
// drawn on. Its four handlers are the program's commands; the canvas also takes the mouse
// (drag to pan, wheel to zoom) and the view keys.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1 &) = delete;
    TForm1 &operator=(const TForm1 &) = delete;
    TForm1(TForm1 &&) = delete;
    TForm1 &operator=(TForm1 &&) = delete;

    // The controls, in the order the window creates them; the window owns them all.
    QPushButton *ButtonOpen = nullptr;
    pelmora::FileOpenDialog *OpenDialog = nullptr;
    QPushButton *ButtonRender = nullptr;
    QPushButton *ButtonClear = nullptr;
    QSlider *TrackBarScale = nullptr;
    QLabel *LabelScale = nullptr;

    // The commands. Each takes the control whose event fired, and ignores it; connected to
    // their controls through the error guard, so nothing they throw reaches Qt.
    void ButtonOpenClick(QObject *Sender);
    void ButtonRenderClick(QObject *Sender);
    void ButtonClearClick(QObject *Sender);
    void TrackBarScaleChange(QObject *Sender);

    // Chooses the scale and pan that show the whole track, moves the slider there and draws.
    void FitTrackToWindow();

    // Opens a track file (bytes, as the system names it) and draws the whole of it: each step
    // reports its own error, and the drawing runs after a failed load too. For a file named on
    // the command line or dropped on the window.
    void OpenFitAndDraw(const std::string &path) noexcept;
    // OpenFitAndDraw for a window not yet shown, so that its first frame shows the track; what
    // the opening has to say waits until the window is there to say it over.
    void OpenFitAndDrawBeforeShowing(const std::string &path) noexcept;
    // The same for a load begun before the window (see EarlyLoad), which it takes over.
    void OpenFitAndDrawBeforeShowing(pelmora::EarlyLoad &early) noexcept;
    // The size of the canvas a window starts with, where the frame is not known before it.
    [[nodiscard]] static std::size_t FirstCanvasBytes();

    // The client area's picture: what the drawing and Clear change, what painting shows.
    [[nodiscard]] const QImage &canvas() const { return m_canvas; }
    [[nodiscard]] const pelmora::ViewState &view() const { return m_view; }
    [[nodiscard]] QColor windowColour() const;

    // The window's other commands, on its shortcuts and its context menu.
    void reloadTrack(); // reads the last file again and draws it where it was
    void saveImageAs(); // the picture, in the format its name's suffix asks for
    void copyImage();   // the picture, to the clipboard
    void setTrackCardShown(bool shown);

    // What the window shows: the canvas with the track card over it when that is on.
    [[nodiscard]] QImage picture() const;
    // The readout for the drawn point nearest a place of the client area, if one is within
    // reach; empty when none is, or when nothing is drawn.
    [[nodiscard]] QString readoutAt(QPointF at) const;
    // The file the store's track came from; empty before any.
    [[nodiscard]] const std::string &trackPath() const { return m_trackPath; }

    // How near a drawn point the pointer must rest for its readout, in pixels.
    static constexpr double ReadoutReach = 8;

    // The line shown over a drawing that put nothing on the canvas.
    static const QString OutsideMessage;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // A single local file dropped on the window is opened, fitted and drawn.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void createControls();
    // Makes the canvas the client area's size, keeping what was drawn; true if it changed.
    bool matchCanvasToSize();
    void createActions();
    QAction *addCommand(const QString &text, const QList<QKeySequence> &keys,
                        std::function<void()> command);
    void openBeforeShowing(const std::string &path, pelmora::EarlyLoad *early) noexcept;
    void openTrackFile(const std::string &path);
    void trackLoaded(const std::string &path);
    [[nodiscard]] bool cardVisible() const;
    // Worked out when first asked for, for the track drawn: the start-up draws without them.
    [[nodiscard]] const pelmora::TrackClock &clock() const;
    [[nodiscard]] const pelmora::TrackCard &card() const;
    // Keeps value for the next run; writes only what changed.
    void remember(const QString &key, const QVariant &value);
    void showScaleInTip();
    void drawTrack();
    void requestRedraw();
    void zoomAbout(std::int32_t scale, double x, double y);
    void repaintNow();
    void fitOuterSize();
    // Gives the client area the size that makes the outer size right with this frame; false
    // (and nothing done) while the frame is not known.
    bool fitOuterSizeTo(QSize frame);

    QImage m_canvas;
    pelmora::PaintedBox m_painted; // where the canvas may differ from its background
    pelmora::ViewState m_view;
    bool m_redrawRequested = false;
    bool m_dragging = false;
    QPoint m_dragStart;
    pelmora::PanOffset m_panAtDragStart;
    bool m_outerSizeFitted = false;
    std::string m_trackPath;
    // Whether the canvas shows the store's track as it is now: a load not yet drawn makes it
    // false, so that the card and the readout describe only what is drawn.
    bool m_drawnIsStore = false;
    mutable std::optional<pelmora::TrackCard> m_card;
    // What the readout asks of the track shown, made on the first pointer move over it.
    mutable std::optional<pelmora::PointerIndex> m_pointerIndex;
    // The steps of the track shown at its scale: a redraw visits these, not every point.
    pelmora::DrawnSteps m_drawnSteps;
    mutable std::optional<pelmora::TrackClock> m_clock;
    QSettings *m_settings = nullptr;
    QAction *m_cardAction = nullptr;
    // A load begun before the window, while the first opening takes it over.
    pelmora::EarlyLoad *m_earlyLoad = nullptr;
};

// The one main window, set while it exists.
extern TForm1 *Form1;
