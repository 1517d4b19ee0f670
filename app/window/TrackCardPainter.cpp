/*
 * Measures, places and paints the track card: a bold title, rows of grey labels beside black
 * values, and an optional colour ramp with labelled ticks, in the canvas's lower right corner.
 * LayOut measures every part with WindowFont's metrics. TrackCardPlace uses that layout to size
 * and anchor the card, and PaintTrackCard uses it again to draw. Painting therefore uses the same
 * label column, line height and ramp offset that set the card's size. When the canvas cannot hold
 * the card below CardHighestTop, the place is empty and nothing is painted. Each ramp column's
 * colour comes either from the value ramp or from the time colouring across the card's first to
 * last time.
 */
#include "app/window/TrackCardPainter.h"

#include "draw/TimeColour.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

// Inner margin on every side of the card. Half of it also separates the rows from the ramp, and
// the ramp's top depends on this.
constexpr int Padding = 8;
constexpr int CornerGap = 10; // between the card and the canvas's edges
constexpr int ColumnGap = 10;
constexpr int RampWidth = 220;
constexpr int RampHeight = 10;
constexpr int TickLength = 3;

// Measurements shared by placing and painting: the whole card's size with padding, the widest
// label, one text line's height, and the ramp's top measured from the card's top edge.
struct Layout
{
    QSize size;
    int labelWidth = 0;
    int lineHeight = 0;
    int rampTop = 0;
};

// The width is the widest of the title, the label and value columns with their gap, and, when
// there is a ramp, RampWidth and the room the tick labels need. The height stacks the title, one
// line per row, and the ramp block.
Layout LayOut(const TrackCard &card)
{
    const QFontMetrics text(WindowFont()), title(WindowFont(true));
    Layout layout;
    layout.lineHeight = text.height();
    int width = title.horizontalAdvance(QString::fromStdString(card.title));
    int valueWidth = 0;
    for (const auto &[label, value] : card.rows) {
        layout.labelWidth =
            std::max(layout.labelWidth, text.horizontalAdvance(QString::fromStdString(label)));
        valueWidth = std::max(valueWidth, text.horizontalAdvance(QString::fromStdString(value)));
    }
    width = std::max(width, layout.labelWidth + ColumnGap + valueWidth);
    int height = title.height() + int(card.rows.size()) * layout.lineHeight;
    if (card.hasRamp) {
        // Room for each tick's label between its neighbours: ticks are never closer than
        // the width over one more than their number.
        int widestTick = 0;
        const std::vector<TrackCard::RampTick> ticks = card.rampTicks();
        for (const TrackCard::RampTick &tick : ticks) {
            widestTick =
                std::max(widestTick, text.horizontalAdvance(QString::fromStdString(tick.label)));
        }
        // For example, 5 ticks whose widest label is 40 need (5 + 1) * (40 + 10) = 300 pixels,
        // which beats RampWidth's 220.
        const int ticksWidth = (int(ticks.size()) + 1) * (widestTick + ColumnGap);
        width = std::max({width, RampWidth, ticksWidth});
        // This is counted from the card's top edge: the top padding, the title and rows, then half
        // a padding of space. PaintTrackCard adds the card's top to it.
        layout.rampTop = Padding + height + Padding / 2;
        // Below the ramp come half a padding, the ramp's bars, the tick marks and one text line
        // for the tick labels.
        height += Padding / 2 + RampHeight + TickLength + layout.lineHeight;
    }
    layout.size = {width + 2 * Padding, height + 2 * Padding};
    return layout;
}

// Colour of one pixel column of a ramp that is columns wide. Column 0 takes the start of the scale
// and column columns - 1 its end. A ramp of one column or none gets the start.
QColor RampColour(const TrackCard &card, int column, int columns)
{
    if (card.valueRamp) {
        // A value's ramp runs in proportion from its least (black) to its greatest (white).
        const Colour colour = RampColourAt(
            columns > 1 ? std::lround(double(column) * double(LastRampPosition) / (columns - 1))
                        : 0);
        // Colour keeps red in its low byte, green in the next and blue in the third, so it is
        // unpacked that way into QColor.
        return {int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16 & 0xFF)};
    }
    const std::int64_t span = card.lastTime - card.firstTime;
    const std::int64_t elapsed =
        columns > 1 ? (span * column + (columns - 1) / 2) / (columns - 1) : 0;
    const Colour colour = TimeToColour(span, elapsed);
    return {int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16 & 0xFF)};
}

} // namespace

QFont WindowFont(bool bold)
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    font.setBold(bold);
    return font;
}

// The card is anchored CornerGap from the right and bottom edges. For example, a 200x150 card on a
// 400x300 canvas stands at (190, 140). On a canvas 200 high its top would be at 40, above
// CardHighestTop, so the result is empty.
QRect TrackCardPlace(QSize canvas, const TrackCard &card)
{
    const QSize size = LayOut(card).size;
    const QRect place(canvas.width() - CornerGap - size.width(),
                      canvas.height() - CornerGap - size.height(), size.width(), size.height());
    if (place.left() < 0 || place.top() < CardHighestTop) {
        return {};
    }
    return place;
}

void PaintTrackCard(QPainter &painter, QSize canvas, const TrackCard &card)
{
    const QRect place = TrackCardPlace(canvas, card);
    if (place.isEmpty()) {
        return;
    }
    const Layout layout = LayOut(card);
    // Saved and restored so that the pen, brush and font set here do not leak into the caller's
    // later painting.
    painter.save();
    painter.setPen(QColor(0, 0, 0, 90));
    painter.setBrush(QColor(255, 255, 255, 235));
    // The rectangle is shrunk by one pixel because a one-pixel outline of a QRect covers one
    // column and row past its right and bottom.
    painter.drawRect(place.adjusted(0, 0, -1, -1));

    const int left = place.left() + Padding;
    int y = place.top() + Padding;
    painter.setPen(Qt::black);
    painter.setFont(WindowFont(true));
    // The title is clipped to the card's inner width on a single line, as tall as the bold font.
    painter.drawText(
        QRect(left, y, place.width() - 2 * Padding, QFontMetrics(WindowFont(true)).height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(card.title));
    y += QFontMetrics(WindowFont(true)).height();
    painter.setFont(WindowFont());
    for (const auto &[label, value] : card.rows) {
        painter.setPen(QColor(80, 80, 80));
        painter.drawText(QRect(left, y, layout.labelWidth, layout.lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(label));
        painter.setPen(Qt::black);
        // The value column starts after the widest label and the gap, and it runs to the right
        // padding.
        painter.drawText(QRect(left + layout.labelWidth + ColumnGap, y,
                               place.right() - Padding - left - layout.labelWidth - ColumnGap,
                               layout.lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(value));
        y += layout.lineHeight;
    }
    if (card.hasRamp) {
        // The ramp fills the inner width, which LayOut made at least RampWidth and wide enough for
        // the tick labels.
        const int rampLeft = left, rampWidth = place.width() - 2 * Padding;
        const int rampTop = place.top() + layout.rampTop;
        // Each pixel column is drawn as its own vertical line in that column's colour.
        for (int column = 0; column < rampWidth; ++column) {
            painter.setPen(RampColour(card, column, rampWidth));
            painter.drawLine(rampLeft + column, rampTop, rampLeft + column,
                             rampTop + RampHeight - 1);
        }
        const QFontMetrics metrics(WindowFont());
        // The start is set so that the first label can never be skipped: the test threshold,
        // rampLeft - 5, lies left of any label.
        int labelsEnd = rampLeft - ColumnGap;
        for (const TrackCard::RampTick &tick : card.rampTicks()) {
            // A tick at along 0 lands on the ramp's first column, and one at along 1 lands on its
            // last.
            const int x = rampLeft + int(std::lround(tick.along * (rampWidth - 1)));
            painter.setPen(Qt::black);
            painter.drawLine(x, rampTop + RampHeight, x, rampTop + RampHeight + TickLength - 1);
            const QString label = QString::fromStdString(tick.label);
            const int width = metrics.horizontalAdvance(label);
            // The label is centred under its tick, then pushed inward at either end so it stays
            // within the ramp's span.
            const int labelLeft = std::clamp(x - width / 2, rampLeft, rampLeft + rampWidth - width);
            // A label that would start within half a gap of the previous drawn label's end is
            // dropped. Only its tick is drawn, and the next label is tested against the same end.
            if (labelLeft < labelsEnd + ColumnGap / 2) {
                continue; // pushed in from the end onto its neighbour: the tick alone says it
            }
            labelsEnd = labelLeft + width;
            painter.drawText(
                QRect(labelLeft, rampTop + RampHeight + TickLength, width, layout.lineHeight),
                Qt::AlignLeft | Qt::AlignVCenter, label);
        }
    }
    painter.restore();
}

} // namespace pelmora
