#pragma once

#include "draw/PixelSurface.h"

#include <QColor>
#include <QImage>

class QWidget;

namespace pelmora {

// The window's surface: the pixel surface over the window's canvas image. With a window,
// "repaint now" also repaints that window at once, waiting messages are handled by Qt, and
// the finished drawing is shown when the surface goes.
class CanvasSurface : public PixelSurface
{
public:
    CanvasSurface(QImage &canvas, QColor background, QWidget *window = nullptr,
                  PaintedBox *painted = nullptr);
    ~CanvasSurface() override;
    CanvasSurface(const CanvasSurface &) = delete;
    CanvasSurface &operator=(const CanvasSurface &) = delete;
    CanvasSurface(CanvasSurface &&) = delete;
    CanvasSurface &operator=(CanvasSurface &&) = delete;

    void repaintNow() override;
    void processPendingMessages() override;

private:
    void readCanvas();

    QImage &m_canvas;
    QWidget *m_window;
};

} // namespace pelmora
