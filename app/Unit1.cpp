#include "app/Unit1.h"

#include "app/AppIcon.h"
#include "app/CanvasMemory.h"
#include "app/CanvasSurface.h"
#include "app/EarlyLoad.h"
#include "app/ErrorBox.h"
#include "app/FileOpenDialog.h"
#include "app/ImageFormats.h"
#include "app/OutputFile.h"
#include "app/TrackCardPainter.h"
#include "draw/DrawTrack.h"
#include "track/Quoting.h"
#include "track/TrackFile.h"
#include "track/TrackStore.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace pelmora;

TForm1 *Form1 = nullptr;

const QString TForm1::OutsideMessage =
    QStringLiteral("The track lies outside the window: press F to fit it");

namespace {

// The window's layout, in pixels of a 96-dpi screen.
constexpr QPoint WindowPosition(356, 410);
constexpr QSize WindowOuterSize(565, 494);
// Small enough for any screen, large enough that every control stays whole.
constexpr QSize SmallestClientSize(454, 70);
// Where the line about a track outside the window stands: under the controls.
constexpr QPoint OutsideMessagePlace(16, 80);

// What the window remembers from one run to the next.
const QString CardShownKey = QStringLiteral("view/trackCard");
const QString LastFolderKey = QStringLiteral("files/lastFolder");

// The bytes of the one local file being dragged, if that is what it is. The URL keeps the
// name's bytes percent-encoded, so a name that is not UTF-8 comes through unchanged.
std::optional<std::string> DroppedTrackFile(const QMimeData *data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1 ||
        !data->urls().constFirst().isLocalFile()) {
        return std::nullopt;
    }
    const QUrl &url = data->urls().constFirst();
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

// The platform's keys for a standard command, with the one the manual names among them: some
// platforms give Quit none.
QList<QKeySequence> StandardKeys(QKeySequence::StandardKey command, const QKeySequence &named)
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(command);
    if (!keys.contains(named)) {
        keys.push_back(named);
    }
    return keys;
}

// An image for the canvas over memory made ready whole (see CanvasMemory). Memory made for a
// larger size serves as well (the window's frame, once known, makes the client area a little
// smaller than was guessed); memory too small is let go, and an ordinary image stands in
// where none can be had.
QImage MakeCanvas(QSize size, CanvasMemory memory = {})
{
    const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
    const std::size_t bytes = std::size_t(bytesPerLine) * std::size_t(std::max(size.height(), 0));
    if (memory.size() < bytes) {
        memory = CanvasMemory(bytes);
    }
    if (bytes == 0 || memory.data() == nullptr) {
        return QImage(size, QImage::Format_RGB32);
    }
    struct Mapping
    {
        void *memory;
        std::size_t bytes;
    };
    auto *mapping = new Mapping{memory.data(), memory.size()};
    return QImage(
        memory.release(), size.width(), size.height(), bytesPerLine, QImage::Format_RGB32,
        [](void *info) {
            const auto *held = static_cast<Mapping *>(info);
            CanvasMemory::Free(held->memory, held->bytes);
            delete held;
        },
        mapping);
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
    Form1 = this; // the commands reach the window through it
    m_settings = new QSettings(QStringLiteral("Pelmora"), QStringLiteral("pelmora"), this);
    try {
        createControls();
        createActions();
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
    setWindowIcon(AppIcon());
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent); // paintEvent copies the whole canvas
    setAcceptDrops(true);
    setMinimumSize(SmallestClientSize);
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
    TrackBarScale->setRange(MinDrawScale, MaxDrawScale);
    TrackBarScale->setTickInterval(1000);
    TrackBarScale->setValue(InitialDrawScale);
    TrackBarScale->setTickPosition(QSlider::NoTicks);
    TrackBarScale->setSingleStep(1);
    TrackBarScale->setPageStep(2);

    ButtonOpen->setToolTip(QStringLiteral("Open a track file (Ctrl+O)"));
    ButtonRender->setToolTip(QStringLiteral("Draw the track at the slider's scale (Ctrl+R)"));
    ButtonClear->setToolTip(QStringLiteral("Clear the drawing (Delete)"));
    showScaleInTip();
    OpenDialog->setStartFolder(m_settings->value(LastFolderKey).toString());

    setTabOrder(ButtonOpen, ButtonRender);
    setTabOrder(ButtonRender, ButtonClear);
    setTabOrder(ButtonClear, TrackBarScale);
    ButtonOpen->setFocus();

    // Bound only now, with the slider set up, so that building the window runs no command.
    const auto bind = [this](auto *control, auto signal, void (TForm1::*handler)(QObject *),
                             Qt::ConnectionType type = Qt::AutoConnection) {
        connect(
            control, signal, this,
            [this, control, handler] { RunGuarded(this, [&] { (this->*handler)(control); }); },
            type);
    };
    bind(ButtonOpen, &QPushButton::clicked, &TForm1::ButtonOpenClick);
    bind(ButtonRender, &QPushButton::clicked, &TForm1::ButtonRenderClick);
    bind(ButtonClear, &QPushButton::clicked, &TForm1::ButtonClearClick);
    // Queued: the slider changes its value from inside its own mouse handling, and a drawing
    // processes pending events. Run there, the drawing would take the button's release before
    // the slider has started its repeat timer, which then never stops.
    bind(TrackBarScale, &QSlider::valueChanged, &TForm1::TrackBarScaleChange, Qt::QueuedConnection);
    // Letting go of the thumb redraws once more at the final position, like every other end
    // of a slider movement.
    bind(TrackBarScale, &QSlider::sliderReleased, &TForm1::TrackBarScaleChange,
         Qt::QueuedConnection);
    connect(TrackBarScale, &QSlider::valueChanged, this,
            [this] { RunGuarded(this, [this] { showScaleInTip(); }); });
}

void TForm1::showScaleInTip()
{
    TrackBarScale->setToolTip(
        QStringLiteral(
            "Scale: %1 pixels per degree. The wheel over the track zooms too; F fits it.")
            .arg(TrackBarScale->value()));
}

QAction *TForm1::addCommand(const QString &text, const QList<QKeySequence> &keys,
                            std::function<void()> command)
{
    auto *action = new QAction(text, this);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this,
            [this, command = std::move(command)] { RunGuarded(this, command); });
    addAction(action);
    return action;
}

void TForm1::createActions()
{
    const auto zoomAboutCentre = [this](double notches) {
        zoomAbout(ScaleAfterWheel(TrackBarScale->value(), notches), width() / 2.0, height() / 2.0);
    };
    const auto separate = [this] {
        auto *separator = new QAction(this);
        separator->setSeparator(true);
        addAction(separator);
    };
    // The buttons' commands, as though the button were pressed.
    addCommand(QStringLiteral("Open..."), StandardKeys(QKeySequence::Open, Qt::CTRL | Qt::Key_O),
               [this] { ButtonOpenClick(ButtonOpen); });
    addCommand(QStringLiteral("Reload"), {Qt::Key_F5}, [this] { reloadTrack(); });
    addCommand(QStringLiteral("Render"), {QKeySequence(Qt::CTRL | Qt::Key_R)},
               [this] { ButtonRenderClick(ButtonRender); });
    addCommand(QStringLiteral("Clear"), StandardKeys(QKeySequence::Delete, Qt::Key_Delete),
               [this] { ButtonClearClick(ButtonClear); });
    separate();
    addCommand(QStringLiteral("Fit the track to the window"), {Qt::Key_F},
               [this] { FitTrackToWindow(); });
    addCommand(QStringLiteral("Zoom in"), {Qt::Key_Plus, Qt::Key_Equal},
               [zoomAboutCentre] { zoomAboutCentre(1); });
    addCommand(QStringLiteral("Zoom out"), {Qt::Key_Minus},
               [zoomAboutCentre] { zoomAboutCentre(-1); });
    m_cardAction = addCommand(QStringLiteral("Track card"), {Qt::Key_L},
                              [this] { setTrackCardShown(m_cardAction->isChecked()); });
    m_cardAction->setCheckable(true);
    m_view.cardShown = m_settings->value(CardShownKey, false).toBool();
    m_cardAction->setChecked(m_view.cardShown);
    separate();
    addCommand(QStringLiteral("Save image as..."),
               StandardKeys(QKeySequence::Save, Qt::CTRL | Qt::Key_S), [this] { saveImageAs(); });
    addCommand(QStringLiteral("Copy image"), StandardKeys(QKeySequence::Copy, Qt::CTRL | Qt::Key_C),
               [this] { copyImage(); });
    separate();
    addCommand(QStringLiteral("Quit"), StandardKeys(QKeySequence::Quit, Qt::CTRL | Qt::Key_Q),
               [this] { close(); });
}

void TForm1::reloadTrack()
{
    if (m_trackPath.empty()) {
        return;
    }
    const std::string path = m_trackPath;
    RunGuarded(this, [&] { openTrackFile(path); });
    drawTrack(); // where it was: a track being recorded grows in place
}

void TForm1::saveImageAs()
{
    const QFileInfo track(QFile::decodeName(QByteArray::fromStdString(m_trackPath)));
    const QString start =
        m_trackPath.empty() || m_trackPath == StandardOutputName
            ? QString()
            : track.absolutePath() + '/' + track.completeBaseName() + QStringLiteral(".png");
    const std::optional<QString> chosen = FileOpenDialog::ChooseImageToSave(this, start);
    if (!chosen) {
        return;
    }
    const std::string path = QFile::encodeName(*chosen).toStdString();
    const std::optional<QByteArray> format = ImageFormatFor(path);
    if (!format) {
        throw std::runtime_error("Cannot save an image as " + QuotePath(path) +
                                 ": its suffix can be " + WritableImageFormats().toStdString() +
                                 ".");
    }
    if (!m_trackPath.empty() && NameTheSameFile(m_trackPath, path)) {
        throw std::runtime_error("The image " + QuotePath(path) + " would replace the track file " +
                                 QuotePath(m_trackPath) + ".");
    }
    const std::optional<QByteArray> bytes = EncodeImage(picture(), *format);
    if (!bytes) {
        throw std::runtime_error("Cannot encode the image as " + format->toStdString() + ".");
    }
    if (const std::string problem =
            WriteWholeFile(path, std::string_view(bytes->constData(), std::size_t(bytes->size())));
        !problem.empty()) {
        throw std::runtime_error("Cannot write " + QuotePath(path) + ": " + problem + ".");
    }
}

void TForm1::copyImage()
{
    QGuiApplication::clipboard()->setImage(picture());
}

void TForm1::setTrackCardShown(bool shown)
{
    m_view.cardShown = shown;
    m_cardAction->setChecked(shown);
    remember(CardShownKey, shown);
    update();
}

void TForm1::remember(const QString &key, const QVariant &value)
{
    // Each write of the file is a disk write: none for a value that is already there.
    if (m_settings->value(key) != value) {
        m_settings->setValue(key, value);
    }
}

bool TForm1::cardVisible() const
{
    return m_view.cardShown && m_view.drawingShown && m_drawnIsStore;
}

const TrackClock &TForm1::clock() const
{
    if (!m_clock) {
        m_clock = TrackClock::LocalOf(TrackStore);
    }
    return *m_clock;
}

const TrackCard &TForm1::card() const
{
    if (!m_card) {
        m_card = DescribeTrack(TrackStore, m_trackPath, clock());
    }
    return *m_card;
}

QImage TForm1::picture() const
{
    QImage image = m_canvas;
    if (cardVisible()) {
        QPainter painter(&image);
        PaintTrackCard(painter, image.size(), card());
    }
    return image;
}

QString TForm1::readoutAt(QPointF at) const
{
    if (!m_view.drawingShown || !m_drawnIsStore) {
        return {};
    }
    if (!m_pointerIndex) {
        m_pointerIndex.emplace(TrackStore); // once a track; its cells once a scale
    }
    const std::optional<std::int32_t> nearest =
        m_pointerIndex->nearest(TrackStore, m_view.pan, at.x(), at.y(), ReadoutReach);
    if (!nearest) {
        return {};
    }
    return QString::fromStdString(PointReadout(
        TrackStore, *nearest, clock(), m_pointerIndex->distanceAlong(TrackStore, *nearest)));
}

void TForm1::ButtonOpenClick(QObject *)
{
    if (OpenDialog->execute()) {
        m_view.pan = {}; // so that Open then Render draws where it always has
        openTrackFile(QFile::encodeName(OpenDialog->fileName()).toStdString());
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

void TForm1::FitTrackToWindow()
{
    const TrackFit fit = FitTrack(TrackStore, m_canvas.width(), m_canvas.height());
    m_view.pan = fit.pan;
    {
        const QSignalBlocker quiet(TrackBarScale); // one drawing, below
        TrackBarScale->setValue(fit.scale);
    }
    TrackStore.DrawScale = fit.scale;
    drawTrack();
}

void TForm1::OpenFitAndDraw(const std::string &path) noexcept
{
    RunGuarded(this, [&] { openTrackFile(path); });
    RunGuarded(this, [&] { FitTrackToWindow(); });
}

std::size_t TForm1::FirstCanvasBytes()
{
    return std::size_t(WindowOuterSize.width()) * std::size_t(WindowOuterSize.height()) * 4;
}

void TForm1::OpenFitAndDrawBeforeShowing(const std::string &path) noexcept
{
    openBeforeShowing(path, nullptr);
}

void TForm1::OpenFitAndDrawBeforeShowing(EarlyLoad &early) noexcept
{
    openBeforeShowing(early.path(), &early);
}

void TForm1::openBeforeShowing(const std::string &path, EarlyLoad *early) noexcept
{
    struct Message
    {
        QString text;
        bool isError;
    };
    std::vector<Message> held;
    // Where the platform tells the window frame before the window shows, the client area
    // takes its final size now, and the track is drawn once, for it.
    create();
    if (windowHandle() != nullptr) {
        const QMargins margins = windowHandle()->frameMargins();
        fitOuterSizeTo({margins.left() + margins.right(), margins.top() + margins.bottom()});
    }
    ensurePolished(); // the style's palette, whose window colour is the background
    // The load begun early is taken over by the steps below, where they would load; nothing
    // reads the store before its thread has ended.
    m_earlyLoad = early;
    if (early != nullptr) {
        early->wait();
    } else {
        PrepareStoreForLoading(path, TrackStore);
    }
    matchCanvasToSize(); // made once: the resize on showing finds it the right size
    ErrorBoxFunction box =
        SetErrorBox([&held](QWidget *, const QString &text, const QString &, bool isError) {
            held.push_back({text, isError});
        });
    OpenFitAndDraw(path);
    m_earlyLoad = nullptr;
    SetErrorBox(std::move(box));
    if (!held.empty()) {
        QTimer::singleShot(0, this, [this, held = std::move(held)] {
            for (const Message &message : held) {
                message.isError ? ShowErrorBox(this, message.text) : ShowNotice(this, message.text);
            }
        });
    }
}

void TForm1::openTrackFile(const std::string &path)
{
    const QString name = QFile::decodeName(QByteArray::fromStdString(path));
    OpenDialog->setFileName(name);
    if (path != "-") {
        remember(LastFolderKey, QFileInfo(name).absolutePath());
    }
    try {
        if (EarlyLoad *early = std::exchange(m_earlyLoad, nullptr)) {
            early->finishLoad();
        } else {
            LoadTrackFile(path);
        }
    } catch (const TrackFileError &error) {
        if (error.loadedSomething()) {
            trackLoaded(path);
        }
        throw;
    }
    trackLoaded(path);
    if (TrackStore.ThinnedFrom > 0) {
        ShowNotice(this, QStringLiteral("The file holds %1 points; every part of it is shown "
                                        "with %2 of them, spread evenly.")
                             .arg(TrackStore.ThinnedFrom)
                             .arg(TrackCapacity));
    }
}

void TForm1::trackLoaded(const std::string &path)
{
    m_trackPath = path;
    m_drawnIsStore = false;
}

QColor TForm1::windowColour() const
{
    return palette().color(QPalette::Window);
}

void TForm1::drawTrack()
{
    m_redrawRequested = false;
    m_view.drawingShown = true;
    m_view.nothingVisible = false;
    if (!m_drawnIsStore) {
        m_drawnIsStore = true;
        m_clock.reset();
        m_card.reset();
        m_pointerIndex.reset();
        m_drawnSteps = {};
    }
    CanvasSurface surface(m_canvas, windowColour(), this, m_view.pan, &m_painted);
    DrawTrack(surface, TrackStore, m_drawnSteps);
    m_view.nothingVisible = TrackStore.PointCount > 0 && !surface.paintedAnything();
}

// Pans, zooms and resizes come in bursts: each asks for one drawing, made once the events
// waiting have been handled, rather than one drawing inside each event.
void TForm1::requestRedraw()
{
    if (m_redrawRequested || !m_view.drawingShown) {
        return;
    }
    m_redrawRequested = true;
    QTimer::singleShot(0, this, [this] {
        if (m_redrawRequested) {
            RunGuarded(this, [this] { drawTrack(); });
        }
    });
}

void TForm1::zoomAbout(std::int32_t scale, double x, double y)
{
    const std::int32_t current = TrackBarScale->value();
    if (scale == current) {
        return;
    }
    m_view.pan = PanForZoomAbout(m_view.pan, current, scale, x, y);
    const QSignalBlocker quiet(TrackBarScale); // the drawing is requested below
    TrackBarScale->setValue(scale);
    TrackStore.DrawScale = scale;
    requestRedraw();
}

void TForm1::repaintNow()
{
    m_redrawRequested = false;
    m_view.drawingShown = false;
    m_view.nothingVisible = false;
    m_canvas.fill(windowColour());
    m_painted.clear(windowColour().rgb());
    repaint();
}

bool TForm1::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip) {
        return QWidget::event(event);
    }
    const auto *help = static_cast<QHelpEvent *>(event);
    RunGuarded(this, [&] {
        const QString readout = readoutAt(help->pos());
        if (readout.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), readout, this);
        }
    });
    return true;
}

void TForm1::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.drawImage(event->rect(), m_canvas, event->rect());
    if (cardVisible()) {
        PaintTrackCard(painter, size(), card());
    }
    if (m_view.nothingVisible) {
        // Over the canvas, never in it: the picture stays the drawing alone.
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(OutsideMessagePlace, size()), Qt::AlignLeft | Qt::AlignTop,
                         OutsideMessage);
    }
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    // The canvas follows the client area; what was drawn keeps its place, new area is blank,
    // and a drawing on show is made again for the new size.
    if (matchCanvasToSize()) {
        requestRedraw();
    }
    QWidget::resizeEvent(event);
}

bool TForm1::matchCanvasToSize()
{
    if (m_canvas.size() == size()) {
        return false;
    }
    QImage resized = MakeCanvas(size(), m_earlyLoad != nullptr ? m_earlyLoad->takeCanvasMemory()
                                                               : CanvasMemory());
    resized.fill(windowColour());
    if (!m_canvas.isNull()) {
        QPainter(&resized).drawImage(0, 0, m_canvas);
    }
    m_canvas = std::move(resized);
    m_painted.forget(); // what was drawn keeps its place on the new canvas
    return true;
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
    if (fitOuterSizeTo(frameGeometry().size() - geometry().size())) {
        move(WindowPosition);
    }
}

bool TForm1::fitOuterSizeTo(QSize frame)
{
    if (frame.isEmpty()) {
        return false;
    }
    m_outerSizeFitted = true;
    resize(WindowOuterSize - frame);
    return true;
}

void TForm1::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    m_dragStart = event->position().toPoint();
    m_panAtDragStart = m_view.pan;
}

void TForm1::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint moved = event->position().toPoint() - m_dragStart;
    m_view.pan = {m_panAtDragStart.x + moved.x(), m_panAtDragStart.y + moved.y()};
    requestRedraw();
}

void TForm1::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
    }
    QWidget::mouseReleaseEvent(event);
}

void TForm1::wheelEvent(QWheelEvent *event)
{
    // 120 is one notch of a common wheel; finer wheels send parts of it.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) {
        QWidget::wheelEvent(event);
        return;
    }
    const QPointF at = event->position();
    zoomAbout(ScaleAfterWheel(TrackBarScale->value(), notches), at.x(), at.y());
}

void TForm1::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addActions(actions());
    menu.exec(event->globalPos());
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (DroppedTrackFile(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void TForm1::dropEvent(QDropEvent *event)
{
    const std::optional<std::string> path = DroppedTrackFile(event->mimeData());
    if (!path) {
        return;
    }
    event->acceptProposedAction();
    OpenFitAndDraw(*path);
}
