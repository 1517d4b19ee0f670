#include "PixelSurface.h"

#include "DrawTrack.h"
#include "RoundPen.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

// The track's pen, the one nearly every line is drawn with.
constexpr double TrackPenRadius = TrackPenWidth / 2.0;

// Spans of the track's pen are a few pixels long: a handful of stores, no loop set-up.
inline void FillSpan(Pixel *pixels, int count, Pixel pixel)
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

PixelSurface::PixelSurface(Pixel *pixels, int width, int height, std::ptrdiff_t stride,
                           Pixel background, PanOffset pan)
    : m_pixels(pixels), m_width(width), m_height(height), m_stride(stride),
      m_background(background), m_pan(pan), m_spans(TrackPenSpans())
{
}

void PixelSurface::setPixels(Pixel *pixels, int width, int height, std::ptrdiff_t stride)
{
    m_pixels = pixels;
    m_width = width;
    m_height = height;
    m_stride = stride;
}

void PixelSurface::repaintNow()
{
    for (int row = 0; row < m_height; ++row) {
        std::fill_n(m_pixels + row * m_stride, m_width, m_background);
    }
}

void PixelSurface::setPenWidth(int width)
{
    m_penRadius = width / 2.0;
    m_penReach = static_cast<std::int64_t>(std::ceil(m_penRadius)) + 1;
}

void PixelSurface::setPenColour(Colour colour)
{
    if (colour != m_penColour) {
        m_penColour = colour;
        m_penPixel = PixelOf(colour);
    }
}

void PixelSurface::moveTo(std::int32_t x, std::int32_t y)
{
    m_x = x + m_pan.x;
    m_y = y + m_pan.y;
}

DrawingArea PixelSurface::areaThatCanShowAnything() const
{
    // The pixels, in the drawing's unpanned coordinates, widened by the pen and a pixel more:
    // lineTo's own miss test leaves out no less.
    const std::int64_t reach = m_penReach + 1;
    return {-m_pan.x - reach, -m_pan.y - reach, m_width - 1 - m_pan.x + reach,
            m_height - 1 - m_pan.y + reach};
}

void PixelSurface::lineTo(std::int32_t x, std::int32_t y)
{
    const std::int64_t toX = x + m_pan.x, toY = y + m_pan.y;
    // A line whose box, widened by the pen, misses the pixels costs only this test.
    const std::int64_t reach = m_penReach;
    const bool missesCanvas =
        std::max(m_x, toX) + reach < 0 || std::min(m_x, toX) - reach >= m_width ||
        std::max(m_y, toY) + reach < 0 || std::min(m_y, toY) - reach >= m_height;
    if (!missesCanvas) {
        const auto fillRow = [this](int row, int first, int last) {
            FillSpan(m_pixels + row * m_stride + first, last - first + 1, m_penPixel);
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
