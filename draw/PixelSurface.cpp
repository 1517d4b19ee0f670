#include "draw/PixelSurface.h"

#include "draw/DrawTrack.h"
#include "draw/RoundPen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
                           Pixel background, PaintedBox *painted)
    : m_pixels(pixels), m_width(width), m_height(height), m_stride(stride),
      m_background(background), m_spans(TrackPenSpans()), m_painted(painted)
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
    publishPainted(); // a clear covers this drawing's own lines too
    const bool boxKnown = m_painted && m_painted->known && m_painted->background == m_background;
    // Only what the drawings before may have touched, where that is known.
    const int left = boxKnown ? std::max(m_painted->left, 0) : 0;
    const int right = boxKnown ? std::min(m_painted->right, m_width - 1) : m_width - 1;
    const int top = boxKnown ? std::max(m_painted->top, 0) : 0;
    const int bottom = boxKnown ? std::min(m_painted->bottom, m_height - 1) : m_height - 1;
    if (m_painted) {
        m_painted->clear(m_background);
    }
    if (left > right || top > bottom) {
        return;
    }
    // The first row pixel by pixel, the rest copied from it: copies run at memory speed, and
    // a clear is most of what a drawing mostly off the canvas costs.
    Pixel *first = m_pixels + top * m_stride + left;
    const auto width = std::size_t(right) - std::size_t(left) + 1;
    std::fill_n(first, width, m_background);
    if (m_stride == m_width && width == std::size_t(m_width)) {
        // Whole rows back to back: what is filled doubles with each copy.
        const std::size_t total = width * std::size_t(bottom - top + 1);
        for (std::size_t filled = width; filled < total;) {
            const std::size_t copied = std::min(filled, total - filled);
            std::memcpy(first + filled, first, copied * sizeof(Pixel));
            filled += copied;
        }
        return;
    }
    for (int row = 1; row <= bottom - top; ++row) {
        std::memcpy(first + row * m_stride, first, width * sizeof(Pixel));
    }
}

void PixelSurface::setPenWidth(int width)
{
    m_penRadius = width / 2.0;
    m_penReach = static_cast<std::int64_t>(std::ceil(m_penRadius)) + 1;
    m_paintedReach = std::max(m_paintedReach, m_penReach);
}

PixelSurface::~PixelSurface()
{
    publishPainted();
}

void PixelSurface::publishPainted()
{
    if (m_painted == nullptr || m_paintedLeft > m_paintedRight) {
        return;
    }
    // The lines' ends widened by the pen, on the pixels: no pixel a line set lies outside.
    const std::int64_t reach = std::max(m_paintedReach, m_penReach);
    const auto clampTo = [](std::int64_t value, int last) {
        return int(std::clamp<std::int64_t>(value, 0, std::max(last, 0)));
    };
    const int left = clampTo(m_paintedLeft - reach, m_width - 1);
    const int right = clampTo(m_paintedRight + reach, m_width - 1);
    const int top = clampTo(m_paintedTop - reach, m_height - 1);
    const int bottom = clampTo(m_paintedBottom + reach, m_height - 1);
    PaintedBox &box = *m_painted;
    if (box.left > box.right) {
        box.left = left, box.right = right, box.top = top, box.bottom = bottom;
    } else {
        box.left = std::min(box.left, left);
        box.right = std::max(box.right, right);
        box.top = std::min(box.top, top);
        box.bottom = std::max(box.bottom, bottom);
    }
    m_paintedLeft = m_paintedTop = INT64_MAX;
    m_paintedRight = m_paintedBottom = INT64_MIN;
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
        if (m_painted && painted) {
            // Kept here, where nothing drawn can alias it: the box is worked out at publishing.
            m_paintedLeft = std::min({m_paintedLeft, m_x, toX});
            m_paintedRight = std::max({m_paintedRight, m_x, toX});
            m_paintedTop = std::min({m_paintedTop, m_y, toY});
            m_paintedBottom = std::max({m_paintedBottom, m_y, toY});
        }
    }
    m_x = toX;
    m_y = toY;
    m_drew = true;
}

void PixelSurface::fillRun(std::int32_t y, std::int32_t first, std::int32_t last, Colour colour)
{
    m_drew = true;
    const std::int64_t row = y + m_pan.y;
    const std::int64_t from = std::max<std::int64_t>(first + m_pan.x, 0);
    const std::int64_t to = std::min<std::int64_t>(last + m_pan.x, m_width - 1);
    if (row < 0 || row >= m_height || from > to) {
        return;
    }
    FillSpan(m_pixels + row * m_stride + from, int(to - from + 1), PixelOf(colour));
    m_paintedAnything = true;
    if (m_painted) {
        m_paintedLeft = std::min(m_paintedLeft, from);
        m_paintedRight = std::max(m_paintedRight, to);
        m_paintedTop = std::min(m_paintedTop, row);
        m_paintedBottom = std::max(m_paintedBottom, row);
    }
}

} // namespace pelmora
