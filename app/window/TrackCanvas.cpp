#include "app/window/TrackCanvas.h"

#include "app/window/CanvasSurface.h"
#include "app/window/ErrorBox.h"
#include "app/window/TrackCardPainter.h"
#include "draw/TrackView.h"
#include "track/TrackStore.h"
#include "track/TrackValues.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

namespace pelmora {

const QString TrackCanvas::OutsideMessage =
    QStringLiteral("The track lies outside the window: press F to fit it");

namespace {

// Where the line about a track outside the window stands: under the controls.
constexpr QPoint OutsideMessagePlace(16, 80);
// The ring round a point the graph marks, in pixels from its centre.
constexpr double MarkRadius = 6;

// An image for the canvas over memory made ready whole (see CanvasMemory). Memory made for a
// larger size serves as well (the window's frame, once known, makes the client area a little
// smaller than was guessed); memory too small is let go, and an ordinary image stands in
// where none can be had.
QImage MakeCanvas(QSize size, CanvasMemory memory = {})
{
    const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
    const std::size_t bytes = std::size_t(bytesPerLine) * std::size_t(std::max(size.height(), 0));
    if (memory.size() < bytes) {
        memory = CanvasMemory(bytes);
    }
    if (bytes == 0 || memory.data() == nullptr) {
        return QImage(size, QImage::Format_RGB32);
    }
    struct Mapping
    {
        void *memory;
        std::size_t bytes;
    };
    auto *mapping = new Mapping{memory.data(), memory.size()};
    return QImage(
        memory.release(), size.width(), size.height(), bytesPerLine, QImage::Format_RGB32,
        [](void *info) {
            const auto *held = static_cast<Mapping *>(info);
            CanvasMemory::Free(held->memory, held->bytes);
            delete held;
        },
        mapping);
}

} // namespace

TrackCanvas::TrackCanvas(QWidget &host, std::function<void(std::int32_t)> scaleSet)
    : m_host(host), m_scaleSet(std::move(scaleSet))
{
}

std::int32_t TrackCanvas::pixelRatio() const
{
    return std::int32_t(std::ceil(m_host.devicePixelRatio()));
}

DrawView TrackCanvas::logicalView() const
{
    DrawView view = m_view;
    view.pixelRatio = 1;
    return view;
}

QSize TrackCanvas::logicalCanvasSize() const
{
    return m_canvas.deviceIndependentSize().toSize();
}

QColor TrackCanvas::background() const
{
    return QColor::fromRgb(CanvasBackground);
}

void TrackCanvas::setScale(std::int32_t scale)
{
    TrackStore.DrawScale = scale;
    m_movedSinceFit = true;
    if (m_scaleSet) {
        m_scaleSet(scale);
    }
}

void TrackCanvas::draw()
{
    m_redrawRequested = false;
    m_view.drawingShown = true;
    m_view.nothingVisible = false;
    if (!m_drawnIsStore) {
        m_drawnIsStore = true;
        m_clock.reset();
        m_card.reset();
        m_pointerIndex.reset();
        m_drawnSteps = {};
    }
    {
        // Gone before the map is laid under: as it goes, the surface adds the last of what it
        // painted to the box the map is laid within.
        CanvasSurface surface(m_canvas, background(), &m_host, &m_painted);
        DrawTrack(surface, TrackStore, m_view, m_drawnSteps);
        m_view.nothingVisible = TrackStore.PointCount > 0 && !surface.paintedAnything();
    }
    composeMap();
}

void TrackCanvas::clear()
{
    m_redrawRequested = false;
    m_view.drawingShown = false;
    m_view.nothingVisible = false;
    m_canvas.fill(background());
    m_painted.clear(background().rgb());
    composeMap(); // none under no drawing
    m_host.repaint();
}

void TrackCanvas::requestRedraw()
{
    if (m_redrawRequested || !m_view.drawingShown) {
        return;
    }
    m_redrawRequested = true;
    QTimer::singleShot(0, &m_host, [this] {
        if (m_redrawRequested) {
            RunGuarded(&m_host, [this] { draw(); });
        }
    });
}

void TrackCanvas::fit()
{
    const QSize size = logicalCanvasSize();
    const TrackFit fit = FitTrack(TrackStore, size.width(), size.height(), m_view.projection);
    m_view.pan = fit.pan;
    setScale(fit.scale);
    m_movedSinceFit = false;
    draw();
}

void TrackCanvas::zoomAbout(std::int32_t scale, double x, double y)
{
    const std::int32_t current = TrackStore.DrawScale;
    if (scale == current) {
        return;
    }
    m_view.pan = PanForZoomAbout(m_view.pan, current, scale, x, y);
    setScale(scale);
    requestRedraw();
}

void TrackCanvas::zoomAboutCentre(double notches)
{
    zoomAbout(ScaleAfterWheel(TrackStore.DrawScale, notches), canvasSize().width() / 2.0,
              canvasSize().height() / 2.0);
}

void TrackCanvas::trackLoaded(const std::string &path)
{
    m_marked.reset();
    // The speeds the positions give, for the colouring, the card and the readout alike, and
    // the card's totals from the same distances.
    m_stepTotals = FillMissingSpeedsAndTotal(TrackStore);
    m_trackPath = path;
    m_drawnIsStore = false;
}

void TrackCanvas::setCardShown(bool shown)
{
    m_view.cardShown = shown;
    m_host.update();
}

void TrackCanvas::setColouring(ColourBy colouring)
{
    if (m_view.colourBy == colouring) {
        return;
    }
    m_view.colourBy = colouring;
    m_card.reset(); // its ramp is the colouring's
    requestRedraw();
    m_host.update();
}

void TrackCanvas::setProjection(MapProjection projection)
{
    if (m_view.projection == projection) {
        return;
    }
    m_view.projection = projection;
    if (!m_view.drawingShown) {
        return;
    }
    if (!m_movedSinceFit) {
        fit();
    } else {
        requestRedraw();
    }
}

bool TrackCanvas::cardVisible() const
{
    return m_view.cardShown && m_view.drawingShown && m_drawnIsStore;
}

const TrackClock &TrackCanvas::clock() const
{
    if (!m_clock) {
        m_clock = TrackClock::LocalOf(TrackStore);
    }
    return *m_clock;
}

const TrackCard &TrackCanvas::card() const
{
    if (!m_card) {
        m_card = DescribeTrack(TrackStore, m_trackPath, clock(), m_view.colourBy,
                               m_stepTotals ? &*m_stepTotals : nullptr);
    }
    return *m_card;
}

void TrackCanvas::useEarlyTiles(EarlyTiles &early)
{
    m_pictureMemory = early.takePictureMemory();
    m_tileMemory = early.takeTileMemory();
    if (m_map) {
        m_map->useMemory(m_tileMemory);
        m_map->adopt(early.source(), early.takeTiles());
    }
}

void TrackCanvas::setMap(std::unique_ptr<MapTiles> tiles)
{
    m_map = std::move(tiles);
    m_mapComposed = false;
    if (m_map) {
        m_map->useMemory(m_tileMemory);
        // Tiles come in bursts: the map is made again once for each burst.
        QObject::connect(m_map.get(), &MapTiles::tilesChanged, &m_host, [this] {
            if (m_mapComposeRequested) {
                return;
            }
            m_mapComposeRequested = true;
            m_underlay.invalidate(); // what came is to be shown where the map was made before
            QTimer::singleShot(0, &m_host, [this] {
                if (m_mapComposeRequested) {
                    RunGuarded(&m_host, [this] { composeMap(); });
                    m_host.update();
                }
            });
        });
    }
    m_underlay.invalidate();
    composeMap();
    m_host.update();
}

void TrackCanvas::composeMap()
{
    m_mapComposeRequested = false;
    if (!m_map || !m_view.drawingShown || !m_drawnIsStore || TrackStore.PointCount == 0 ||
        m_canvas.isNull()) {
        m_shown = QImage();
        m_mapNote.clear();
        return;
    }
    if (m_shown.size() != m_canvas.size() ||
        m_shown.devicePixelRatio() != m_canvas.devicePixelRatio()) {
        // The memory made ahead serves the first picture only, and only where it is large
        // enough; it is not held past it.
        CanvasMemory memory = std::exchange(m_pictureMemory, {});
        const std::size_t bytes =
            std::size_t(m_canvas.width()) * 4 * std::size_t(m_canvas.height());
        m_shown = memory.size() >= bytes ? MakeCanvas(m_canvas.size(), std::move(memory))
                                         : QImage(m_canvas.size(), QImage::Format_RGB32);
        m_shown.setDevicePixelRatio(m_canvas.devicePixelRatio());
    }
    // At the canvas's device pixels, as the track was drawn there.
    const DrawingFrame frame = DeviceDrawingFrame(TrackStore, m_view);
    const CanvasPlane plane(frame);
    const MapSource &source = m_map->source();
    const int level = m_map->levelFor(plane.scale());
    MapTiles &tiles = *m_map;
    tiles.dropQueued(); // what the last view wanted and has not come may be wanted no more
    tiles.prepare(TilesNeeded(plane, m_canvas.width(), m_canvas.height(), level));
    const QRgb ground = background().rgb();
    const TileAtHand tileAt = [&tiles](const TileKey &key) { return tiles.tile(key); };
    const TileAtHand standIn = [&tiles](const TileKey &key) { return tiles.tileIfAtHand(key); };
    MapComposition made;
    if (m_mapComposed) {
        made = m_underlay.update(frame, m_canvas.size(), level, tileAt, ground, standIn,
                                 source.minLevel);
        m_underlay.layTrackOver(m_canvas, m_painted, ground, m_shown);
    } else {
        // A map's first picture (the window's first frame, as often as not) in one pass
        // straight under the track, the same pixels: the map alone, which a pan moves, is made
        // from the next drawing on, when there is one.
        made = ComposeMapUnder(m_shown, &m_canvas, plane, level, tileAt, ground, standIn,
                               source.minLevel);
        m_mapComposed = true;
    }
    for (const TileKey &key : made.missing) {
        static_cast<void>(tiles.tile(key)); // sent for again: the view's queue was dropped
    }
    PaintAttribution(m_shown, QString::fromStdString(source.attribution), &m_canvas, ground);
    m_mapNote = MissingTilesNote(tiles.reasons(made.missing));
    if (!m_mapNote.isEmpty() && !m_mapRetryPending) {
        // Tiles that failed are asked for again once their pause is over, view changed or not.
        m_mapRetryPending = true;
        QTimer::singleShot(MapTiles::RetryAfterMs + 100, &m_host, [this] {
            m_mapRetryPending = false;
            RunGuarded(&m_host, [this] { composeMap(); });
            m_host.update();
        });
    }
}

const QImage &TrackCanvas::shownImage() const
{
    // The map is made for the canvas's size; a canvas just resized shows without it until its
    // drawing is made again.
    return !m_shown.isNull() && m_shown.size() == m_canvas.size() ? m_shown : m_canvas;
}

QImage TrackCanvas::picture() const
{
    QImage image = shownImage();
    if (cardVisible()) {
        // In logical pixels on the image's device ones: the text at their resolution.
        QPainter painter(&image);
        PaintTrackCard(painter, logicalCanvasSize(), card());
    }
    return image;
}

QSize TrackCanvas::canvasSize() const
{
    return {m_host.width(), std::max(0, m_host.height() - m_bottomReserved)};
}

std::optional<std::int32_t> TrackCanvas::nearestSlotAt(QPointF at) const
{
    if (!showsStore()) {
        return std::nullopt;
    }
    if (!m_pointerIndex) {
        m_pointerIndex.emplace(TrackStore); // once a track; its cells once a scale
    }
    return m_pointerIndex->nearest(TrackStore, logicalView(), at.x(), at.y(), ReadoutReach);
}

QString TrackCanvas::readoutOf(std::int32_t slot) const
{
    if (!showsStore() || slot < 0 || slot >= TrackStore.PointCount) {
        return {};
    }
    if (!m_pointerIndex) {
        m_pointerIndex.emplace(TrackStore);
    }
    return QString::fromStdString(
        PointReadout(TrackStore, slot, clock(), m_pointerIndex->distanceAlong(TrackStore, slot)));
}

std::optional<QPointF> TrackCanvas::placeOf(std::int32_t slot) const
{
    const std::optional<CanvasPlace> place = DrawnCentreOf(TrackStore, logicalView(), slot);
    if (!place) {
        return std::nullopt;
    }
    return QPointF(place->x, place->y);
}

void TrackCanvas::markSlot(std::optional<std::int32_t> slot)
{
    if (slot == m_marked) {
        return;
    }
    m_marked = slot;
    m_host.update();
}

QString TrackCanvas::readoutAt(QPointF at) const
{
    const std::optional<std::int32_t> nearest = nearestSlotAt(at);
    return nearest ? readoutOf(*nearest) : QString();
}

bool TrackCanvas::matchHostSize(const std::function<CanvasMemory()> &memory)
{
    const std::int32_t ratio = pixelRatio();
    const QSize size = canvasSize() * ratio;
    if (m_canvas.size() == size && m_view.pixelRatio == ratio) {
        return false;
    }
    QImage resized = MakeCanvas(size, memory ? memory() : CanvasMemory());
    resized.setDevicePixelRatio(ratio);
    resized.fill(background());
    if (!m_canvas.isNull()) {
        QPainter(&resized).drawImage(0, 0, m_canvas); // at its logical size
    }
    m_canvas = std::move(resized);
    m_view.pixelRatio = ratio; // the drawing's pixels are the canvas's
    m_painted.forget();        // what was drawn keeps its place on the new canvas
    return true;
}

void TrackCanvas::paint(QPaintEvent *event)
{
    QPainter painter(&m_host);
    // The part of the image under the area, in its device pixels: Qt maps them to the screen.
    const QImage &shown = shownImage();
    const QRectF area(event->rect());
    const qreal ratio = shown.devicePixelRatio();
    painter.drawImage(area, shown, QRectF(area.topLeft() * ratio, area.size() * ratio));
    if (cardVisible()) {
        PaintTrackCard(painter, canvasSize(), card());
    }
    if (m_marked && showsStore()) {
        if (const std::optional<QPointF> at = placeOf(*m_marked)) {
            // A ring round the point, clear of the track's own pen.
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Qt::white, 4));
            painter.drawEllipse(*at, MarkRadius, MarkRadius);
            painter.setPen(QPen(Qt::red, 2));
            painter.drawEllipse(*at, MarkRadius, MarkRadius);
        }
    }
    if (!m_mapNote.isEmpty()) {
        // Quiet, over the canvas's lower right corner: the map is a help, not the work.
        QFont font = painter.font();
        font.setPixelSize(11);
        painter.setFont(font);
        painter.setPen(QColor(90, 90, 90));
        painter.drawText(QRect(QPoint(0, 0), canvasSize()).adjusted(0, 0, -6, -4),
                         Qt::AlignRight | Qt::AlignBottom, m_mapNote);
    }
    if (m_view.nothingVisible) {
        // Over the canvas, never in it: the picture stays the drawing alone.
        painter.setPen(m_host.palette().color(QPalette::WindowText));
        painter.drawText(QRect(OutsideMessagePlace, canvasSize()), Qt::AlignLeft | Qt::AlignTop,
                         OutsideMessage);
    }
}

void TrackCanvas::resized()
{
    // The canvas follows the client area; what was drawn keeps its place, new area is blank,
    // and a drawing on show is made again for the new size.
    if (matchHostSize()) {
        requestRedraw();
    }
}

bool TrackCanvas::toolTip(QHelpEvent *event)
{
    RunGuarded(&m_host, [&] {
        const QString readout = readoutAt(event->pos());
        if (readout.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(event->globalPos(), readout, &m_host);
        }
    });
    return true;
}

bool TrackCanvas::mousePress(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return false;
    }
    m_dragging = true;
    m_dragStart = event->position().toPoint();
    m_panAtDragStart = m_view.pan;
    return true;
}

bool TrackCanvas::mouseMove(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton)) {
        return false;
    }
    const QPoint moved = event->position().toPoint() - m_dragStart;
    m_view.pan = {m_panAtDragStart.x + moved.x(), m_panAtDragStart.y + moved.y()};
    m_movedSinceFit = true;
    requestRedraw();
    return true;
}

void TrackCanvas::mouseRelease(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
    }
}

bool TrackCanvas::wheel(QWheelEvent *event)
{
    // 120 is one notch of a common wheel; finer wheels send parts of it.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) {
        return false;
    }
    const QPointF at = event->position();
    zoomAbout(ScaleAfterWheel(TrackStore.DrawScale, notches), at.x(), at.y());
    return true;
}

} // namespace pelmora
