/*
 * Draws the pane's profile and keeps its layout cached. showTrack, clearTrack, setValue, setAxis
 * and font changes drop the layout and schedule a repaint, and layoutAt rebuilds it lazily, only
 * when none is held or the asked size differs. Painting wraps a QPainter in a ProfileSurface, so
 * DrawProfile sends lines, polylines, dots, frames and labels without using Qt itself. Mouse moves
 * turn the pointer's x into the nearest slot, mark it and emit pointerAtSlot only when the slot
 * changes; pointerLeft follows only after a slot was sent.
 */
#include "app/window/ProfilePane.h"

#include "app/window/TrackCardPainter.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace pelmora {

namespace {

const QColor Background(255, 255, 255);
const QColor GridColour(228, 228, 228);
const QColor FrameColour(160, 160, 160);
const QColor TextColour(60, 60, 60);
const QColor CurveColour(16, 48, 140); // dark blue
const QColor MarkerColour(255, 0, 0);
constexpr int MarkerDotRadius = 3;

QString TextOf(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

TextMeasure MeasureOf(const QFont &font)
{
    const QFontMetrics metrics(font);
    // The lambda captures the metrics by value, so the returned measure stays valid after this
    // function's local is gone.
    return {metrics.height(), [metrics](std::string_view text) {
                return static_cast<std::int32_t>(metrics.horizontalAdvance(TextOf(text)));
            }};
}

// The profile's drawing on a painter whose origin is the pane's top-left.
class PainterProfileSurface : public ProfileSurface
{
public:
    PainterProfileSurface(QPainter &painter, const QFont &font)
        : m_painter(painter), m_font(font), m_metrics(font)
    {
    }

    void line(ProfileInk ink, ProfilePoint from, ProfilePoint to) override
    {
        usePen(ink);
        m_painter.drawLine(from.x, from.y, to.x, to.y);
    }
    void polyline(ProfileInk ink, std::span<const ProfilePoint> points) override
    {
        if (points.empty()) {
            return;
        }
        usePen(ink);
        // A polyline whose points all coincide is drawn as one point rather than as a polyline of
        // zero length.
        const bool onePlace =
            std::all_of(points.begin(), points.end(),
                        [first = points.front()](ProfilePoint point) { return point == first; });
        if (onePlace) {
            m_painter.drawPoint(points.front().x, points.front().y);
            return;
        }
        m_polygon.clear();
        for (const ProfilePoint &point : points) {
            m_polygon.append(QPoint(point.x, point.y));
        }
        m_painter.drawPolyline(m_polygon);
    }
    void dot(ProfileInk ink, ProfilePoint at) override
    {
        usePen(ink);
        // The dot is filled in the pen's colour; the brush is reset afterwards so later shapes on
        // this painter are not filled.
        m_painter.setBrush(m_painter.pen().color());
        m_painter.drawEllipse(QPoint(at.x, at.y), MarkerDotRadius, MarkerDotRadius);
        m_painter.setBrush(Qt::NoBrush);
    }
    void frame(const ProfilePlot &plot) override
    {
        // Width 0 is Qt's cosmetic pen: one device pixel whatever the transform.
        m_painter.setPen(QPen(FrameColour, 0));
        m_painter.setBrush(Qt::NoBrush);
        // An outlined QRect covers one pixel more than its width and height, so 1 is taken off to
        // keep the frame inside the plot. For example, a plot 200 wide is framed from left to left
        // + 199.
        m_painter.drawRect(plot.left, plot.top, plot.width - 1, plot.height - 1);
    }
    void text(const ProfileLabel &label) override
    {
        m_painter.setPen(TextColour);
        m_painter.setFont(m_font);
        const QString text = TextOf(label.text);
        // The box is exactly the text's advance and line height, so label.y is the text's top and
        // AlignVCenter only centres within that one line.
        m_painter.drawText(
            QRect(label.x, label.y, m_metrics.horizontalAdvance(text), m_metrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }

private:
    void usePen(ProfileInk ink)
    {
        switch (ink) {
        case ProfileInk::Grid:
            m_painter.setPen(QPen(GridColour, 0));
            break;
        case ProfileInk::Curve:
            m_painter.setPen(QPen(CurveColour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            break;
        case ProfileInk::Marker:
            m_painter.setPen(QPen(MarkerColour, 0));
            break;
        }
        // The curve is smoothed; the grid and the marker stay on their pixels.
        m_painter.setRenderHint(QPainter::Antialiasing, ink == ProfileInk::Curve);
    }

    QPainter &m_painter;
    QFont m_font;
    QFontMetrics m_metrics;
    QPolygon m_polygon;
};

} // namespace

ProfilePane::ProfilePane(QWidget *parent) : QWidget(parent)
{
    setFont(WindowFont());
    setMouseTracking(true);
    // paintInto fills the whole area with Background, so Qt need not erase the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedHeight(heightForFont());
}

void ProfilePane::showTrack(const TrackData &store, const TrackClock &clock)
{
    m_track.emplace(store, clock);
    // Slots index the previous track, so the mark and the last sent slot are dropped with it.
    m_marked.reset();
    m_pointerSlot.reset();
    dropLayout();
}

void ProfilePane::clearTrack()
{
    m_track.reset();
    m_marked.reset();
    m_pointerSlot.reset();
    dropLayout();
}

void ProfilePane::setValue(PointValue which)
{
    if (which != m_value) {
        m_value = which;
        dropLayout();
    }
}

void ProfilePane::setAxis(ProfileAxis axis)
{
    if (axis != m_axis) {
        m_axis = axis;
        dropLayout();
    }
}

void ProfilePane::markSlot(std::optional<std::int32_t> slot)
{
    if (slot != m_marked) {
        m_marked = slot;
        update();
    }
}

void ProfilePane::paintInto(QPainter &painter, QRect area) const
{
    // save and restore keep the clip, translation, pen and font changes from reaching the caller's
    // painter. The translation makes the layout's coordinates start at area's top-left.
    painter.save();
    painter.setClipRect(area);
    painter.fillRect(area, Background);
    painter.translate(area.topLeft());
    // Without a track only the background is painted.
    if (const ProfileLayout *shown = layoutAt(area.size())) {
        PainterProfileSurface surface(painter, font());
        DrawProfile(surface, *shown, m_marked);
    }
    painter.restore();
}

const ProfileLayout *ProfilePane::layout() const
{
    return layoutAt(size());
}

int ProfilePane::heightForFont() const
{
    // For example, a font 13 pixels high gives 10 × 13 + 20 = 150.
    return 10 * QFontMetrics(font()).height() + 20;
}

void ProfilePane::paintEvent(QPaintEvent *event)
{
    static_cast<void>(event);
    QPainter painter(this);
    paintInto(painter, rect());
}

void ProfilePane::mouseMoveEvent(QMouseEvent *event)
{
    const ProfileLayout *shown = layout();
    // floor rounds fractional positions left of 0 down, not toward zero, so every x maps to the
    // pixel column it lies in.
    const auto x = static_cast<std::int32_t>(std::floor(event->position().x()));
    // No layout, or no slot near x, is handled as the pointer leaving.
    const std::optional<std::int32_t> slot = shown ? shown->nearestSlot(x) : std::nullopt;
    if (!slot) {
        pointerGone();
        return;
    }
    markSlot(slot);
    // markSlot repaints only on a change, and the signal is sent only when the slot differs from
    // the one last sent.
    if (slot != m_pointerSlot) {
        m_pointerSlot = slot;
        Q_EMIT pointerAtSlot(*slot);
    }
}

void ProfilePane::leaveEvent(QEvent *event)
{
    static_cast<void>(event);
    pointerGone();
}

void ProfilePane::changeEvent(QEvent *event)
{
    // The height and the label measures both depend on the font, so both are redone.
    if (event->type() == QEvent::FontChange) {
        setFixedHeight(heightForFont());
        dropLayout();
    }
    QWidget::changeEvent(event);
}

const ProfileLayout *ProfilePane::layoutAt(QSize size) const
{
    if (!m_track) {
        return nullptr;
    }
    // The layout is held in mutable members so that the const layout() and paintInto can build it
    // on demand.
    if (!m_layout || m_layout->width() != size.width() || m_layout->height() != size.height()) {
        m_layout.emplace(*m_track, m_value, m_axis, size.width(), size.height(), MeasureOf(font()));
    }
    return &*m_layout;
}

void ProfilePane::dropLayout()
{
    m_layout.reset();
    update();
}

void ProfilePane::pointerGone()
{
    // With no slot sent, nothing is emitted, so each pointerLeft follows a pointerAtSlot.
    if (!m_pointerSlot) {
        return;
    }
    m_pointerSlot.reset();
    markSlot(std::nullopt);
    Q_EMIT pointerLeft();
}

} // namespace pelmora
