#pragma once

#include "app/map/EarlyTiles.h"
#include "app/map/MapTiles.h"
#include "app/program/CanvasMemory.h"
#include "draw/DrawTrack.h"
#include "draw/DrawView.h"
#include "draw/PixelSurface.h"
#include "draw/PointerIndex.h"
#include "draw/TrackCard.h"
#include "track/TrackValues.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QHelpEvent;
class QMouseEvent;
class QPaintEvent;
class QWheelEvent;
class QWidget;

namespace pelmora {

// What the window shows of the track beyond the store itself: where the drawing sits (the
// view the drawing reads, itself, not a copy; its pixel ratio the canvas's), and whether a
// drawing is on the canvas.
struct ViewState : DrawView
{
    bool drawingShown = false;   // a drawing is on the canvas (until Clear)
    bool nothingVisible = false; // the last drawing of a non-empty track put no pixel there
    bool cardShown = false;      // the track card stands over the drawing (remembered)
};

// The client area of a window, where the track is drawn: the canvas image and its memory, the
// box of what was painted, the drawing and its scheduling, the view (zoom, pan, fit), the
// layers over the drawing (the track card, the line about a track outside) and the readout
// under the pointer. The window hands it its events; it knows no control. It is the one
// writer of the scale: every scale it sets is told to the window, whose slider shows it.
//
// On a screen of more device pixels than logical ones the canvas is made at device pixels
// (the host's ratio rounded up to a whole number; Qt scales the rest of the way), the image
// telling its ratio: the track, the map and the card are drawn there, and everything the
// pointer asks stays in the logical pixels of the host's geometry.
class TrackCanvas
{
public:
    // host is the widget whose client area this is; scaleSet is called with each scale set.
    TrackCanvas(QWidget &host, std::function<void(std::int32_t)> scaleSet);

    // The canvas, at device pixels, its devicePixelRatio the view's pixel ratio.
    [[nodiscard]] const QImage &image() const { return m_canvas; }
    // The device pixels to each logical one the host's screen asks for, rounded up.
    [[nodiscard]] std::int32_t pixelRatio() const;
    [[nodiscard]] const ViewState &view() const { return m_view; }
    // The colour of a canvas with nothing drawn.
    [[nodiscard]] QColor background() const;

    // The scale, set in the store and shown by the window.
    void setScale(std::int32_t scale);
    // Draws the track now, where the view places it.
    void draw();
    // Clears the canvas at once; nothing is on show until the next drawing.
    void clear();
    // Asks for one drawing, made once the events waiting have run: a burst of pans, zooms
    // and resizes is drawn once.
    void requestRedraw();
    // The scale and pan that show the whole track, set and drawn.
    void fit();
    // Zooms to scale keeping the canvas point (x, y) over the same place of the track.
    void zoomAbout(std::int32_t scale, double x, double y);
    // The same about the canvas's centre, by wheel notches.
    void zoomAboutCentre(double notches);
    // Where the drawing starts: Open then Render draws where it always has.
    void resetPan() { m_view.pan = {}; }
    // Whether the user has moved the view (a pan, a zoom) since it was last fitted.
    [[nodiscard]] bool movedSinceFit() const { return m_movedSinceFit; }

    // The store holds a new track, read from path: the card and the readout wait for its
    // drawing.
    void trackLoaded(const std::string &path);
    [[nodiscard]] const std::string &trackPath() const { return m_trackPath; }

    void setCardShown(bool shown);
    // What the track's colours follow; drawn again at once where a drawing is on show. A track
    // without the value is coloured by its time.
    void setColouring(ColourBy colouring);
    // How latitude runs down the drawing; a track fitted and not moved since is fitted again
    // in the new shape, any other drawn again where it is.
    void setProjection(MapProjection projection);
    // What the canvas shows: the drawing with the card over it when that is on, at device
    // pixels.
    [[nodiscard]] QImage picture() const;
    // The readout for the drawn point nearest a place of the canvas, if one is within reach;
    // empty when none is, or when nothing is drawn.
    [[nodiscard]] QString readoutAt(QPointF at) const;

    // The map under the track, from tiles (held by the canvas until the next one), or none.
    // Shown under every drawing; what the track paints is never changed by it.
    void setMap(std::unique_ptr<MapTiles> tiles);
    [[nodiscard]] const MapTiles *map() const { return m_map.get(); }
    // What was made ahead for the map: memory for the first image the track and the map are
    // shown in together (used where it is large enough), memory for the tiles of every map this
    // canvas is given, now or later, and the tiles of the first view where they are the map's.
    void useEarlyTiles(EarlyTiles &early);
    // The quiet line about map tiles that did not come (how many, and why); empty when none
    // failed.
    [[nodiscard]] const QString &mapNote() const { return m_mapNote; }

    // Pixels at the foot of the host that the canvas leaves to a pane under it.
    void setBottomReserved(int pixels) { m_bottomReserved = pixels; }
    // The part of the host the canvas covers: all of it but what is reserved at the foot.
    [[nodiscard]] QSize canvasSize() const;

    // The slot of the drawn point nearest a place of the canvas, within the readout's reach;
    // none when nothing is drawn.
    [[nodiscard]] std::optional<std::int32_t> nearestSlotAt(QPointF at) const;
    // The readout of a slot of the track drawn, and where its point is on the canvas.
    [[nodiscard]] QString readoutOf(std::int32_t slot) const;
    [[nodiscard]] std::optional<QPointF> placeOf(std::int32_t slot) const;
    // A point of the track marked over the drawing (from the graph under it), or none.
    void markSlot(std::optional<std::int32_t> slot);
    [[nodiscard]] std::optional<std::int32_t> markedSlot() const { return m_marked; }
    // Whether the canvas shows the store's track as it is now.
    [[nodiscard]] bool showsStore() const { return m_view.drawingShown && m_drawnIsStore; }
    [[nodiscard]] const TrackClock &trackClock() const { return clock(); }

    // Makes the canvas the host's size (less what is reserved) at its pixel ratio, keeping what
    // was drawn, over memory made ahead where memory gives some; true if the size or the ratio
    // changed.
    bool matchHostSize(const std::function<CanvasMemory()> &memory = {});

    // The host's events.
    void paint(QPaintEvent *event);
    void resized();
    bool toolTip(QHelpEvent *event);
    bool mousePress(QMouseEvent *event);
    bool mouseMove(QMouseEvent *event);
    void mouseRelease(QMouseEvent *event);
    bool wheel(QWheelEvent *event);

    // How near a drawn point the pointer must rest for its readout, in pixels.
    static constexpr double ReadoutReach = 8;
    // The line shown over a drawing that put nothing on the canvas.
    static const QString OutsideMessage;

private:
    [[nodiscard]] bool cardVisible() const;
    // The view as the pointer, the readout and the graph's mark ask it: in logical pixels.
    [[nodiscard]] DrawView logicalView() const;
    // The canvas's size in logical pixels, which the fit and the card are worked in.
    [[nodiscard]] QSize logicalCanvasSize() const;
    // Worked out when first asked for, for the track drawn: the start-up draws without them.
    [[nodiscard]] const TrackClock &clock() const;
    [[nodiscard]] const TrackCard &card() const;
    // The canvas as shown with a map: the map for the view the drawing on show was made with,
    // under the track's pixels; and the line about the map's gaps.
    void composeMap();
    // The canvas as it is shown: the track over the map where there is one.
    [[nodiscard]] const QImage &shownImage() const;

    QWidget &m_host;
    std::function<void(std::int32_t)> m_scaleSet;
    int m_bottomReserved = 0;
    std::optional<std::int32_t> m_marked;
    QImage m_canvas;
    PaintedBox m_painted; // where the canvas may differ from its background
    ViewState m_view;
    bool m_redrawRequested = false;
    bool m_movedSinceFit = false;
    bool m_dragging = false;
    QPoint m_dragStart;
    PanOffset m_panAtDragStart;
    std::string m_trackPath;
    // Whether the canvas shows the store's track as it is now: a load not yet drawn makes it
    // false, so that the card and the readout describe only what is drawn.
    bool m_drawnIsStore = false;
    mutable std::optional<TrackCard> m_card;
    // Of the track loaded last, worked out as it was loaded; the store changes only by a load.
    std::optional<StepTotals> m_stepTotals;
    // What the readout asks of the track shown, made on the first pointer move over it.
    mutable std::optional<PointerIndex> m_pointerIndex;
    // The steps of the track shown at its scale: a redraw visits these, not every point.
    DrawnSteps m_drawnSteps;
    mutable std::optional<TrackClock> m_clock;
    std::unique_ptr<MapTiles> m_map;
    CanvasMemory m_pictureMemory;
    std::shared_ptr<TileMemory> m_tileMemory;
    MapUnderlay m_underlay;     // the map alone, kept from one drawing to the next
    bool m_mapComposed = false; // the map given has been shown once: the underlay is in use
    QImage m_shown;             // the track over the map; null without a map
    QString m_mapNote;
    bool m_mapComposeRequested = false;
    bool m_mapRetryPending = false;
};

} // namespace pelmora
