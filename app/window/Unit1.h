#pragma once

#include "app/map/TileFetcher.h"
#include "app/program/MapSource.h"
#include "app/window/TrackCanvas.h"
#include "draw/ProfileGraph.h"

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QLabel;
class QPushButton;
class QSettings;
class QSlider;

namespace pelmora {

class EarlyLoad;
class FileOpenDialog;
class ProfilePane;

} // namespace pelmora

// The main window: three buttons, the zoom slider and its label over the canvas the track is
// drawn on (TrackCanvas, which takes the mouse: drag to pan, wheel to zoom). Its four handlers
// are the program's commands; the window also holds the view keys, the settings, the opening
// of files and the saving and copying of the picture.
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
    // The same, with what was made ahead for the map on early's thread (see EarlyMapTiles).
    void OpenFitAndDrawBeforeShowing(pelmora::EarlyLoad &early,
                                     pelmora::EarlyTiles &tiles) noexcept;
    // The size of the canvas a window starts with, where the frame is not known before it.
    [[nodiscard]] static std::size_t FirstCanvasBytes();
    // The map's work ahead for a first view of the track in source, to be given early's
    // whenLoaded: the first canvas's size, the projection the window starts in unless one is
    // remembered.
    [[nodiscard]] static pelmora::EarlyTiles EarlyMapTiles(const pelmora::MapSource &source,
                                                           pelmora::MapProjection projection);

    // The client area's picture: what the drawing and Clear change, what painting shows; at
    // the screen's device pixels, its devicePixelRatio saying how many to a logical one.
    [[nodiscard]] const QImage &canvas() const { return m_trackCanvas.image(); }
    [[nodiscard]] const pelmora::ViewState &view() const { return m_trackCanvas.view(); }
    [[nodiscard]] QColor windowColour() const { return m_trackCanvas.background(); }

    // The window's other commands, on its shortcuts and its context menu.
    void reloadTrack(); // reads the last file again and draws it where it was
    void saveImageAs(); // the picture, in the format its name's suffix asks for
    void copyImage();   // the picture, to the clipboard
    void setTrackCardShown(bool shown);
    // What the track's colours follow, remembered; a track without the value is coloured by
    // its time.
    void setColouring(pelmora::ColourBy colouring);
    // The next colouring the track has, in the menu's order.
    void colourByNextValue();

    // The profile graph under the canvas, off at first: the window grows by its height when it
    // is turned on, and shrinks back when it is turned off; remembered, as are its value and
    // its axis.
    void setProfileShown(bool shown);
    [[nodiscard]] bool profileShown() const { return m_profileShown; }
    void setProfileValue(pelmora::PointValue which);
    // The next value the track has for the graph, in the menu's order.
    void graphNextValue();
    void setProfileAxis(pelmora::ProfileAxis axis);
    [[nodiscard]] pelmora::ProfilePane &profilePane() const { return *m_profilePane; }
    // The canvas's part of the client area, above the graph when that is shown.
    [[nodiscard]] QSize canvasSize() const { return m_trackCanvas.canvasSize(); }
    // The point of the track marked from the graph, if any.
    [[nodiscard]] std::optional<std::int32_t> markedSlot() const
    {
        return m_trackCanvas.markedSlot();
    }

    // The map under the track, chosen in the Map menu and remembered; none turns it off. A
    // source that is not one of the menu's is added to it.
    void setMapSource(const std::optional<pelmora::MapSource> &source);
    // A map for this window alone, as the command line names one: shown, not remembered.
    void useMapForThisWindow(const pelmora::MapSource &source);
    [[nodiscard]] const std::optional<pelmora::MapSource> &mapSource() const { return m_mapSource; }
    // What the Map menu offers beside None: OpenStreetMap, then the sources added, in order.
    [[nodiscard]] std::vector<pelmora::MapSource> mapSources() const;
    // Adds the source named by text (a tile URL, an .mbtiles file, a folder) to the Map menu,
    // remembered, with attribution for a tile URL where one is given, and shows it. Throws with
    // the reason where it cannot be used.
    void addMapSource(const std::string &text, const QString &attribution = {});
    // How latitude runs down the drawing, remembered: degrees, or Mercator, where shapes are
    // true; and the same for this window alone, as the command line asks.
    void setProjection(pelmora::MapProjection projection);
    void useProjectionForThisWindow(pelmora::MapProjection projection);
    // Empties the disk cache of map tiles.
    void emptyTileCache();
    // The quiet line about map tiles that did not come; empty when none failed.
    [[nodiscard]] const QString &mapNote() const { return m_trackCanvas.mapNote(); }

    // What the window shows: the canvas with the track card over it when that is on, and the
    // graph under it when that is shown.
    [[nodiscard]] QImage picture() const;
    // The readout for the drawn point nearest a place of the client area (see TrackCanvas).
    [[nodiscard]] QString readoutAt(QPointF at) const { return m_trackCanvas.readoutAt(at); }
    // The file the store's track came from; empty before any.
    [[nodiscard]] const std::string &trackPath() const { return m_trackCanvas.trackPath(); }

    // The window manager's frame, once it is known (frame: its width and height beyond the
    // client area): the client area shrinks so that the whole window has its size, and a
    // track fitted for the size before (as at start, where the frame comes only after the
    // window is shown) is fitted again once the client area has its new size, unless the
    // user has moved the view since. False (and nothing done) for an empty frame.
    bool frameKnown(QSize frame);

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
    void createActions();
    // A submenu of choices, one checked at a time, each offered as the menu opens only where
    // offered says so; its actions go into actions, one a label.
    void addChoiceMenu(const QString &title, const QStringList &labels,
                       std::span<QAction *> actions, const std::function<void(std::size_t)> &choose,
                       const std::function<bool(std::size_t)> &offered);
    void createColouringActions();
    void createProfileActions();
    void createMapActions();
    // The Map menu, made anew each time it opens: its sources change.
    void fillMapMenu();
    void showMap(const std::optional<pelmora::MapSource> &source);
    // The map's tiles for the source shown, at the canvas's pixel ratio.
    void makeMap();
    // The window is on another screen, or its screen's scale changed.
    void pixelRatioMayHaveChanged();
    // Made when a tile server is first shown; shared by every source after.
    pelmora::TileFetcher &tileFetcher();
    void placeProfilePane();
    // The graph and the track, linked: the pointer over one marks the point on the other.
    void graphPointerAt(std::int32_t slot);
    void graphPointerLeft();
    QAction *addCommand(const QString &text, const QList<QKeySequence> &keys,
                        std::function<void()> command);
    void openBeforeShowing(const std::string &path, pelmora::EarlyLoad *early,
                           pelmora::EarlyTiles *tiles) noexcept;
    void openTrackFile(const std::string &path);
    // Keeps value for the next run; writes only what changed.
    void remember(const QString &key, const QVariant &value);
    // The slider, its label and its tooltip showing scale: the one way the scale is shown.
    void showScale(std::int32_t scale);
    void fitOuterSize();

    pelmora::TrackCanvas m_trackCanvas;
    bool m_outerSizeFitted = false;
    // The client size a fit made before the frame was known is made again for.
    std::optional<QSize> m_refitAtSize;
    QSettings *m_settings = nullptr;
    QAction *m_cardAction = nullptr;
    std::array<QAction *, pelmora::EveryColouring.size()> m_colouringActions{};
    pelmora::ProfilePane *m_profilePane = nullptr;
    bool m_profileShown = false;
    QAction *m_profileAction = nullptr;
    QAction *m_distanceAction = nullptr;
    std::array<QAction *, pelmora::PointValueCount> m_profileValueActions{};
    QMenu *m_mapMenu = nullptr;
    QAction *m_mercatorAction = nullptr;
    std::optional<pelmora::MapSource> m_mapSource;
    std::vector<pelmora::MapSource> m_addedMapSources;
    std::unique_ptr<pelmora::TileFetcher> m_tileFetcher;
    // A load begun before the window, while the first opening takes it over.
    pelmora::EarlyLoad *m_earlyLoad = nullptr;
};

// The one main window, set while it exists.
extern TForm1 *Form1;
