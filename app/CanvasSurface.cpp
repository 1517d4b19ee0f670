#include "CanvasSurface.h"

#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelmora {

namespace {

// The pixels whose centres lie within radius of the segment a-b: a line with round ends.
// Rows and spans are cut to the image, so far-off segments cost next to nothing.
class CapsuleFill
{
public:
    CapsuleFill(double ax, double ay, double bx, double by, double radius)
        : m_ax(ax), m_ay(ay), m_bx(bx), m_by(by), m_r(radius)
    {
        const double dx = bx - ax, dy = by - ay;
        m_length = std::sqrt(dx * dx + dy * dy);
        if (m_length > 0) {
            m_ux = dx / m_length;
            m_uy = dy / m_length;
        }
    }

    // False when no pixel of the image lay under the line.
    bool draw(QImage &image, QRgb pixel) const
    {
        const int width = image.width(), height = image.height();
        const double top = std::max(std::ceil(std::min(m_ay, m_by) - m_r), 0.0);
        const double bottom = std::min(std::floor(std::max(m_ay, m_by) + m_r), height - 1.0);
        const double left = std::min(m_ax, m_bx) - m_r, right = std::max(m_ax, m_bx) + m_r;
        if (top > bottom || right < 0 || left > width - 1) {
            return false;
        }
        bool painted = false;
        auto *bits = reinterpret_cast<QRgb *>(image.bits());
        const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
        for (int row = int(top); row <= int(bottom); ++row) {
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            addDisc(row, m_ax, m_ay, lo, hi);
            addDisc(row, m_bx, m_by, lo, hi);
            addBand(row, lo, hi);
            const double first = std::max(std::ceil(lo - Slack), 0.0);
            const double last = std::min(std::floor(hi + Slack), width - 1.0);
            if (first <= last) {
                QRgb *line = bits + row * stride;
                std::fill(line + int(first), line + int(last) + 1, pixel);
                painted = true;
            }
        }
        return painted;
    }

private:
    // Keeps pixels on the rim inside despite rounding.
    static constexpr double Slack = 1e-9;

    void addDisc(int row, double cx, double cy, double &lo, double &hi) const
    {
        const double dy = row - cy;
        const double h2 = m_r * m_r - dy * dy;
        if (h2 >= 0) {
            const double h = std::sqrt(h2);
            lo = std::min(lo, cx - h);
            hi = std::max(hi, cx + h);
        }
    }

    // The band between the ends: |cross(p - a, u)| <= r and 0 <= dot(p - a, u) <= length.
    void addBand(int row, double &lo, double &hi) const
    {
        if (m_length == 0) {
            return;
        }
        const double dy = row - m_ay;
        double from = -std::numeric_limits<double>::infinity(), to = -from;
        if (!limit(m_uy, -dy * m_ux, -m_r, m_r, from, to) ||
            !limit(m_ux, dy * m_uy, 0, m_length, from, to)) {
            return;
        }
        lo = std::min(lo, m_ax + from);
        hi = std::max(hi, m_ax + to);
    }

    // Narrows [from, to] to the x offsets where slope * x + offset lies in [min, max].
    static bool limit(double slope, double offset, double min, double max, double &from, double &to)
    {
        if (slope == 0) {
            return offset >= min - Slack && offset <= max + Slack;
        }
        double a = (min - offset) / slope, b = (max - offset) / slope;
        if (a > b) {
            std::swap(a, b);
        }
        from = std::max(from, a);
        to = std::min(to, b);
        return from <= to + Slack;
    }

    double m_ax, m_ay, m_bx, m_by, m_r;
    double m_length = 0, m_ux = 0, m_uy = 0;
};

} // namespace

CanvasSurface::CanvasSurface(QImage &canvas, QColor background, QWidget *window, PanOffset pan)
    : m_canvas(canvas), m_background(background.rgb()), m_window(window), m_pan(pan),
      m_width(canvas.width()), m_height(canvas.height())
{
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
}

void CanvasSurface::processPendingMessages()
{
    QCoreApplication::processEvents();
}

void CanvasSurface::setPenWidth(int width)
{
    m_penRadius = width / 2.0;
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

void CanvasSurface::lineTo(std::int32_t x, std::int32_t y)
{
    const std::int64_t toX = x + m_pan.x, toY = y + m_pan.y;
    // A line whose box, widened by the pen, misses the canvas costs only this test.
    const double reach = m_penRadius + 1;
    const bool missesCanvas =
        double(std::max(m_x, toX)) + reach < 0 || double(std::min(m_x, toX)) - reach >= m_width ||
        double(std::max(m_y, toY)) + reach < 0 || double(std::min(m_y, toY)) - reach >= m_height;
    if (!missesCanvas &&
        CapsuleFill(double(m_x), double(m_y), double(toX), double(toY), m_penRadius)
            .draw(m_canvas, m_penPixel)) {
        m_paintedAnything = true;
    }
    m_x = toX;
    m_y = toY;
    m_drew = true;
}

} // namespace pelmora
