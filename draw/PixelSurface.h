#pragma once

#include "DrawingSurface.h"
#include "TrackView.h"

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

// Draws into rows of pixels with a solid pen that has round ends and joins and no
// antialiasing, so the track looks continuous at every turn. It knows nothing of windows:
// the window's surface adds those, and an image drawn with no window uses it as it is.
class PixelSurface : public DrawingSurface
{
public:
    // pixels has height rows of width pixels, stride pixels apart; pan shifts every pixel of
    // the drawing by whole pixels.
    PixelSurface(Pixel *pixels, int width, int height, std::ptrdiff_t stride, Pixel background,
                 PanOffset pan = {});

    void repaintNow() override;
    void processPendingMessages() override {}
    void setPenWidth(int width) override;
    void setPenColour(Colour colour) override;
    void moveTo(std::int32_t x, std::int32_t y) override;
    void lineTo(std::int32_t x, std::int32_t y) override;
    [[nodiscard]] DrawingArea areaThatCanShowAnything() const override;

    // Whether any line put a pixel on the pixels.
    [[nodiscard]] bool paintedAnything() const { return m_paintedAnything; }
    // Whether any line was drawn at all, on the pixels or beside them.
    [[nodiscard]] bool drewAnyLine() const { return m_drew; }

protected:
    // Where the pixels are now: a window's canvas may have been given a new size.
    void setPixels(Pixel *pixels, int width, int height, std::ptrdiff_t stride);

private:
    Pixel *m_pixels;
    int m_width;
    int m_height;
    std::ptrdiff_t m_stride;
    Pixel m_background;
    PanOffset m_pan;
    PenSpanTable &m_spans;
    double m_penRadius = 0.5;
    std::int64_t m_penReach = 2; // whole pixels past a line's ends that its pen can touch
    Pixel m_penPixel = PixelOf(0);
    Colour m_penColour = 0;
    std::int64_t m_x = 0; // the current position, panned
    std::int64_t m_y = 0;
    bool m_drew = false;
    bool m_paintedAnything = false;
};

} // namespace pelmora
