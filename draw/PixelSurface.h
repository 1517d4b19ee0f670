#pragma once

#include "draw/DrawingSurface.h"
#include "draw/TrackView.h"

#include <climits>
#include <cstddef>
#include <cstdint>

namespace pelmora {

class PenSpanTable;

// A pixel as the canvas holds it: 0xFFRRGGBB, in one 32-bit word (Qt's RGB32 layout).
using Pixel = std::uint32_t;

constexpr Pixel PixelOf(Colour colour)
{
    return 0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

// The colour of a canvas with nothing on it, in the window and in an image made without one:
// the light grey of a standard desktop's windows, fixed, so that a picture is the same on
// every desktop.
inline constexpr Pixel CanvasBackground = 0xFFEFEFEF;

// What a canvas that outlives its drawings may hold besides its background: a box outside
// which every pixel is the background. With it, a clear need touch only that box; whoever
// writes to the canvas otherwise says so (forget()), and the next clear is whole again.
struct PaintedBox
{
    bool known = false; // false: the canvas may hold anything anywhere
    Pixel background = 0;
    int left = 0, top = 0, right = -1, bottom = -1; // inclusive; empty when left > right

    void forget() { known = false; }
    void clear(Pixel onto) { *this = PaintedBox{true, onto}; }
};

// Draws into rows of pixels with a solid pen that has round ends and joins and no
// antialiasing, so the track looks continuous at every turn. It knows nothing of windows:
// the window's surface adds those, and an image drawn with no window uses it as it is.
class PixelSurface : public DrawingSurface
{
public:
    // pixels has height rows of width pixels, stride pixels apart.
    // painted, where given, is the canvas's box from the drawings before, and is kept up to
    // date by this one.
    PixelSurface(Pixel *pixels, int width, int height, std::ptrdiff_t stride, Pixel background,
                 PaintedBox *painted = nullptr);

    ~PixelSurface() override;
    PixelSurface(const PixelSurface &) = delete;
    PixelSurface &operator=(const PixelSurface &) = delete;
    PixelSurface(PixelSurface &&) = delete;
    PixelSurface &operator=(PixelSurface &&) = delete;

    void repaintNow() override;
    void processPendingMessages() override {}
    void setPan(PanOffset pan) override { m_pan = pan; }
    void setPenWidth(int width) override;
    void setPenColour(Colour colour) override;
    void moveTo(std::int32_t x, std::int32_t y) override;
    void lineTo(std::int32_t x, std::int32_t y) override;
    [[nodiscard]] DrawingArea areaThatCanShowAnything() const override;
    [[nodiscard]] bool fillsRuns() const override { return true; }
    void fillRun(std::int32_t y, std::int32_t first, std::int32_t last, Colour colour) override;

    // Whether any line put a pixel on the pixels.
    [[nodiscard]] bool paintedAnything() const { return m_paintedAnything; }
    // Whether any line was drawn at all, on the pixels or beside them.
    [[nodiscard]] bool drewAnyLine() const { return m_drew; }

protected:
    // Where the pixels are now: a window's canvas may have been given a new size.
    void setPixels(Pixel *pixels, int width, int height, std::ptrdiff_t stride);
    // Adds what this drawing has painted so far to the painted box: before anything else
    // may draw on the same canvas (the messages a drawing lets run).
    void publishPainted();

private:
    Pixel *m_pixels;
    int m_width;
    int m_height;
    std::ptrdiff_t m_stride;
    Pixel m_background;
    PanOffset m_pan;
    PenSpanTable &m_spans;
    PaintedBox *m_painted;
    double m_penRadius = 0.5;
    std::int64_t m_penReach = 2; // whole pixels past a line's ends that its pen can touch
    Pixel m_penPixel = PixelOf(0);
    Colour m_penColour = 0;
    std::int64_t m_x = 0; // the current position, panned
    std::int64_t m_y = 0;
    bool m_drew = false;
    bool m_paintedAnything = false;
    // The ends of the lines that painted since the last publishing, and the widest pen.
    std::int64_t m_paintedLeft = INT64_MAX, m_paintedTop = INT64_MAX;
    std::int64_t m_paintedRight = INT64_MIN, m_paintedBottom = INT64_MIN;
    std::int64_t m_paintedReach = 0;
};

} // namespace pelmora
