#include "Unit1.h"

#include "CanvasSurface.h"
#include "DrawTrack.h"
#include "ErrorBox.h"
#include "OpenDialog.h"
#include "TrackFile.h"
#include "TrackStore.h"

#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>

#include <optional>

TForm1 *Form1 = nullptr;

namespace {

// The window's layout, in pixels of a 96-dpi screen.
constexpr QPoint WindowPosition(356, 410);
constexpr QSize WindowOuterSize(565, 494);

// The path of the one local file being dragged, if that is what it is.
std::optional<QString> DroppedTrackFile(const QMimeData *data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1 ||
        !data->urls().constFirst().isLocalFile()) {
        return std::nullopt;
    }
    return data->urls().constFirst().toLocalFile();
}

QPushButton *MakeButton(QWidget *parent, const char *caption, QRect place)
{
    auto *button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setGeometry(place);
    button->setAutoDefault(true); // Enter, like Space, activates the button that has the focus
    return button;
}

} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent)
{
    Form1 = this; // the commands and the error box reach the window through it
    try {
        createControls();
    } catch (...) {
        Form1 = nullptr;
        throw;
    }
}

TForm1::~TForm1()
{
    if (Form1 == this) {
        Form1 = nullptr;
    }
}

void TForm1::createControls()
{
    setWindowTitle(QStringLiteral(" Pelmora"));
    setWindowIcon(QIcon(QStringLiteral(":/pelmora/icons/pelmora.xpm")));
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent); // paintEvent copies the whole canvas
    setAcceptDrops(true);
    move(WindowPosition);
    resize(WindowOuterSize); // until the frame is known; see fitOuterSize()

    LabelScale = new QLabel(QStringLiteral("Out  <<<  ZOOM  >>>  In"), this);
    LabelScale->move(304, 40);
    LabelScale->adjustSize();

    ButtonOpen = MakeButton(this, "Open", {16, 16, 75, 25});
    OpenDialog = new FileOpenDialog(this);
    ButtonRender = MakeButton(this, "Render", {104, 16, 75, 25});
    ButtonClear = MakeButton(this, "Clear", {192, 16, 75, 25});

    TrackBarScale = new QSlider(Qt::Horizontal, this);
    TrackBarScale->setGeometry(288, 16, 150, 25);
    TrackBarScale->setRange(500, 50000);
    TrackBarScale->setTickInterval(1000);
    TrackBarScale->setValue(InitialDrawScale);
    TrackBarScale->setTickPosition(QSlider::NoTicks);
    TrackBarScale->setSingleStep(1);
    TrackBarScale->setPageStep(2);

    setTabOrder(ButtonOpen, ButtonRender);
    setTabOrder(ButtonRender, ButtonClear);
    setTabOrder(ButtonClear, TrackBarScale);
    ButtonOpen->setFocus();

    // Bound only now, with the slider set up, so that building the window runs no command.
    const auto bind = [this](auto *control, auto signal, void (TForm1::*handler)(QObject *)) {
        connect(control, signal, this,
                [this, control, handler] { RunGuarded([&] { (this->*handler)(control); }); });
    };
    bind(ButtonOpen, &QPushButton::clicked, &TForm1::ButtonOpenClick);
    bind(ButtonRender, &QPushButton::clicked, &TForm1::ButtonRenderClick);
    bind(ButtonClear, &QPushButton::clicked, &TForm1::ButtonClearClick);
    bind(TrackBarScale, &QSlider::valueChanged, &TForm1::TrackBarScaleChange);
    bind(TrackBarScale, &QSlider::sliderReleased, &TForm1::TrackBarScaleChange);
}

void TForm1::ButtonOpenClick(QObject *)
{
    if (OpenDialog->execute()) {
        openTrackFile(OpenDialog->fileName());
    }
}

void TForm1::ButtonRenderClick(QObject *)
{
    drawTrack();
}

void TForm1::ButtonClearClick(QObject *)
{
    repaintNow();
}

void TForm1::TrackBarScaleChange(QObject *)
{
    TrackStore.DrawScale = TrackBarScale->value();
    drawTrack();
}

void TForm1::OpenAndDraw(const QString &path) noexcept
{
    RunGuarded([&] { openTrackFile(path); });
    RunGuarded([&] { drawTrack(); });
}

void TForm1::openTrackFile(const QString &path)
{
    OpenDialog->setFileName(path);
    // The reader resets the bounds itself, once the file is open.
    LoadTrackFile(QFile::encodeName(path).toStdString());
}

QColor TForm1::windowColour() const
{
    return palette().color(QPalette::Window);
}

void TForm1::drawTrack()
{
    CanvasSurface surface(m_canvas, windowColour(), this);
    DrawTrack(surface);
}

void TForm1::repaintNow()
{
    m_canvas.fill(windowColour());
    repaint();
}

void TForm1::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.drawImage(event->rect(), m_canvas, event->rect());
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    // The canvas follows the client area; what was drawn keeps its place, new area is blank.
    if (m_canvas.size() != size()) {
        QImage grown(size(), QImage::Format_RGB32);
        grown.fill(windowColour());
        if (!m_canvas.isNull()) {
            QPainter(&grown).drawImage(0, 0, m_canvas);
        }
        m_canvas = std::move(grown);
    }
    QWidget::resizeEvent(event);
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    fitOuterSize();
}

void TForm1::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    fitOuterSize();
}

// The window's size is given with its frame, which is known only once the window manager
// has framed it: then the client area shrinks so that the whole window has that size.
void TForm1::fitOuterSize()
{
    if (m_outerSizeFitted || !isVisible()) {
        return;
    }
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame.isEmpty()) {
        return;
    }
    m_outerSizeFitted = true;
    resize(WindowOuterSize - frame);
    move(WindowPosition);
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (DroppedTrackFile(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void TForm1::dropEvent(QDropEvent *event)
{
    const std::optional<QString> path = DroppedTrackFile(event->mimeData());
    if (!path) {
        return;
    }
    event->acceptProposedAction();
    OpenAndDraw(*path);
}
