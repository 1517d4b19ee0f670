#include "CanvasSurface.h"

#include "DrawTrack.h"
#include "RoundPen.h"

#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelmora {

namespace {

// The track's pen, the one nearly every line is drawn with.
constexpr double TrackPenRadius = TrackPenWidth / 2.0;

// Spans of the track's pen are a few pixels long: a handful of stores, no loop set-up.
inline void FillSpan(QRgb *pixels, int count, QRgb pixel)
{
    if (count >= 4) {
        for (int i = 0; i + 4 <= count; i += 4) {
            pixels[i] = pixel;
            pixels[i + 1] = pixel;
            pixels[i + 2] = pixel;
            pixels[i + 3] = pixel;
        }
        pixels[count - 4] = pixel;
        pixels[count - 3] = pixel;
        pixels[count - 2] = pixel;
        pixels[count - 1] = pixel;
        return;
    }
    pixels[0] = pixel;
    if (count > 1) {
        pixels[1] = pixel;
    }
    if (count > 2) {
        pixels[2] = pixel;
    }
}

PenSpanTable &TrackPenSpans()
{
    static PenSpanTable table(TrackPenRadius);
    return table;
}

} // namespace

CanvasSurface::CanvasSurface(QImage &canvas, QColor background, QWidget *window, PanOffset pan)
    : m_canvas(canvas), m_background(background.rgb()), m_window(window), m_pan(pan),
      m_spans(TrackPenSpans())
{
    readCanvas();
}

void CanvasSurface::readCanvas()
{
    m_width = m_canvas.width();
    m_height = m_canvas.height();
    m_bits = reinterpret_cast<QRgb *>(m_canvas.bits()); // detaches once, not per line
    m_stride = m_canvas.bytesPerLine() / qsizetype(sizeof(QRgb));
}

CanvasSurface::~CanvasSurface()
{
    if (m_window && m_drew) {
        m_window->update(); // shows the lines drawn, even when an error stopped the drawing
    }
}

void CanvasSurface::repaintNow()
{
    m_canvas.fill(m_background);
    if (m_window) {
        m_window->repaint();
    }
    readCanvas();
}

void CanvasSurface::processPendingMessages()
{
    QCoreApplication::processEvents();
    readCanvas(); // what ran may have given the canvas a new size
}

void CanvasSurface::setPenWidth(int width)
{
    m_penRadius = width / 2.0;
    m_penReach = static_cast<std::int64_t>(std::ceil(m_penRadius)) + 1;
}

void CanvasSurface::setPenColour(Colour colour)
{
    if (colour != m_penColour) {
        m_penColour = colour;
        m_penPixel = qRgb(int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16 & 0xFF));
    }
}

void CanvasSurface::moveTo(std::int32_t x, std::int32_t y)
{
    m_x = x + m_pan.x;
    m_y = y + m_pan.y;
}

DrawingArea CanvasSurface::areaThatCanShowAnything() const
{
    // The canvas, in the drawing's unpanned pixels, widened by the pen and a pixel more:
    // lineTo's own miss test leaves out no less.
    const std::int64_t reach = m_penReach + 1;
    return {-m_pan.x - reach, -m_pan.y - reach, m_width - 1 - m_pan.x + reach,
            m_height - 1 - m_pan.y + reach};
}

void CanvasSurface::lineTo(std::int32_t x, std::int32_t y)
{
    const std::int64_t toX = x + m_pan.x, toY = y + m_pan.y;
    // A line whose box, widened by the pen, misses the canvas costs only this test.
    const std::int64_t reach = m_penReach;
    const bool missesCanvas =
        std::max(m_x, toX) + reach < 0 || std::min(m_x, toX) - reach >= m_width ||
        std::max(m_y, toY) + reach < 0 || std::min(m_y, toY) - reach >= m_height;
    if (!missesCanvas) {
        const auto fillRow = [this](int row, int first, int last) {
            FillSpan(m_bits + row * m_stride + first, last - first + 1, m_penPixel);
        };
        const std::int64_t dx = toX - m_x, dy = toY - m_y;
        const bool painted =
            m_penRadius == TrackPenRadius && PenSpanTable::Covers(dx, dy)
                ? m_spans.fill(int(m_x), int(m_y), int(dx), int(dy), m_width, m_height, fillRow)
                : FillCapsule(double(m_x), double(m_y), double(toX), double(toY), m_penRadius,
                              m_width, m_height, fillRow);
        m_paintedAnything = m_paintedAnything || painted;
    }
    m_x = toX;
    m_y = toY;
    m_drew = true;
}

} // namespace pelmora
