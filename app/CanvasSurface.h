#pragma once

#include "DrawingSurface.h"
#include "TrackView.h"

#include <QColor>
#include <QImage>

class QWidget;

namespace pelmora {
class PenSpanTable;
}

namespace pelmora {

// Draws into an image with a solid pen that has round ends and joins and no antialiasing, so
// the track looks continuous at every turn. With a window, "repaint now" also repaints that
// window at once, and the finished drawing is shown when the surface goes.
class CanvasSurface : public DrawingSurface
{
public:
    // pan shifts every pixel of the drawing by whole pixels.
    CanvasSurface(QImage &canvas, QColor background, QWidget *window = nullptr, PanOffset pan = {});
    ~CanvasSurface() override;
    CanvasSurface(const CanvasSurface &) = delete;
    CanvasSurface &operator=(const CanvasSurface &) = delete;
    CanvasSurface(CanvasSurface &&) = delete;
    CanvasSurface &operator=(CanvasSurface &&) = delete;

    void repaintNow() override;
    void processPendingMessages() override;
    void setPenWidth(int width) override;
    void setPenColour(Colour colour) override;
    void moveTo(std::int32_t x, std::int32_t y) override;
    void lineTo(std::int32_t x, std::int32_t y) override;
    [[nodiscard]] DrawingArea areaThatCanShowAnything() const override;

    // Whether any line put a pixel on the canvas.
    [[nodiscard]] bool paintedAnything() const { return m_paintedAnything; }

private:
    void readCanvas();

    QImage &m_canvas;
    QRgb m_background;
    QWidget *m_window;
    PanOffset m_pan;
    PenSpanTable &m_spans;
    int m_width = 0;
    int m_height = 0;
    QRgb *m_bits = nullptr;
    qsizetype m_stride = 0;
    double m_penRadius = 0.5;
    std::int64_t m_penReach = 2; // whole pixels past a line's ends that its pen can touch
    QRgb m_penPixel = qRgb(0, 0, 0);
    Colour m_penColour = 0;
    std::int64_t m_x = 0; // the current position, panned
    std::int64_t m_y = 0;
    bool m_drew = false;
    bool m_paintedAnything = false;
};

} // namespace pelmora
