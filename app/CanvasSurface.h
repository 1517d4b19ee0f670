#pragma once

#include "DrawingSurface.h"
#include "TrackView.h"

#include <QColor>
#include <QImage>

class QWidget;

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

    // Whether any line put a pixel on the canvas.
    [[nodiscard]] bool paintedAnything() const { return m_paintedAnything; }

private:
    QImage &m_canvas;
    QRgb m_background;
    QWidget *m_window;
    PanOffset m_pan;
    int m_width;
    int m_height;
    double m_penRadius = 0.5;
    QRgb m_penPixel = qRgb(0, 0, 0);
    Colour m_penColour = 0;
    std::int64_t m_x = 0; // the current position, panned
    std::int64_t m_y = 0;
    bool m_drew = false;
    bool m_paintedAnything = false;
};

} // namespace pelmora
