#pragma once

#include "DrawingSurface.h"

#include <QColor>
#include <QImage>

class QWidget;

// Draws into an image with a solid pen that has round ends and joins and no antialiasing, so
// the track looks continuous at every turn. With a window, "repaint now" also repaints that
// window at once, and the finished drawing is shown when the surface goes.
class CanvasSurface : public DrawingSurface
{
public:
    CanvasSurface(QImage &canvas, QColor background, QWidget *window = nullptr);
    ~CanvasSurface() override;
    CanvasSurface(const CanvasSurface &) = delete;
    CanvasSurface &operator=(const CanvasSurface &) = delete;

    void repaintNow() override;
    void processPendingMessages() override;
    void setPenWidth(int width) override;
    void setPenColour(Colour colour) override;
    void moveTo(std::int32_t x, std::int32_t y) override;
    void lineTo(std::int32_t x, std::int32_t y) override;

private:
    QImage &m_canvas;
    QRgb m_background;
    QWidget *m_window;
    double m_penRadius = 0.5;
    QRgb m_penPixel = qRgb(0, 0, 0);
    Colour m_penColour = 0;
    std::int32_t m_x = 0;
    std::int32_t m_y = 0;
    bool m_drew = false;
};
