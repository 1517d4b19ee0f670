#include "app/window/CanvasSurface.h"

#include <QCoreApplication>
#include <QWidget>

namespace pelmora {

namespace {

// The canvas's bits, detached once here rather than on every line.
Pixel *BitsOf(QImage &canvas)
{
    return reinterpret_cast<Pixel *>(canvas.bits());
}

std::ptrdiff_t StrideOf(const QImage &canvas)
{
    return canvas.bytesPerLine() / qsizetype(sizeof(Pixel));
}

} // namespace

CanvasSurface::CanvasSurface(QImage &canvas, QColor background, QWidget *window,
                             PaintedBox *painted)
    : PixelSurface(BitsOf(canvas), canvas.width(), canvas.height(), StrideOf(canvas),
                   background.rgb(), painted),
      m_canvas(canvas), m_window(window)
{
}

void CanvasSurface::readCanvas()
{
    setPixels(BitsOf(m_canvas), m_canvas.width(), m_canvas.height(), StrideOf(m_canvas));
}

CanvasSurface::~CanvasSurface()
{
    if (m_window && drewAnyLine()) {
        m_window->update(); // shows the lines drawn, even when an error stopped the drawing
    }
}

void CanvasSurface::repaintNow()
{
    readCanvas();
    PixelSurface::repaintNow();
    if (m_window) {
        m_window->repaint();
    }
    readCanvas();
}

void CanvasSurface::processPendingMessages()
{
    publishPainted(); // what runs may draw on this canvas too
    QCoreApplication::processEvents();
    readCanvas(); // what ran may have given the canvas a new size
}

} // namespace pelmora
