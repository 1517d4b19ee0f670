/*
 * Builds and drives the main window. It is a widget whose own area shows the track canvas
 * (m_trackCanvas), with the Open, Render and Clear buttons and the zoom slider above it, and a
 * profile graph pane that can be shown below it. Each command is a window action with shortcuts,
 * and those actions also make up the right-click menu. Every handler runs inside RunGuarded.
 * Choices are written to QSettings through remember and read back while the actions are built, so
 * the constructor's order of createControls, then createActions, matters. At start-up,
 * openBeforeShowing can load and fit a track before the window shows. frameKnown shrinks the
 * client area so the framed window has WindowOuterSize, and resizeEvent redoes an untouched fit at
 * that final size. Mouse, wheel, paint and tooltip events go to the canvas first.
 */
#include "app/window/Unit1.h"

#include "app/program/CanvasMemory.h"
#include "app/program/EarlyLoad.h"
#include "app/program/OutputFile.h"
#include "app/window/AppIcon.h"
#include "app/window/CanvasSurface.h"
#include "app/window/ErrorBox.h"
#include "app/window/FileOpenDialog.h"
#include "app/window/ImageFormats.h"
#include "app/window/ProfilePane.h"
#include "app/window/TrackCardPainter.h"
#include "draw/DrawTrack.h"
#include "track/Quoting.h"
#include "track/TrackFile.h"
#include "track/TrackStore.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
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

// The one window the commands reach. It is set by the constructor and cleared when that window is
// destroyed or when its construction throws.
TForm1 *Form1 = nullptr;

namespace {

// The window's layout, in pixels of a 96-dpi screen.
constexpr QPoint WindowPosition(356, 410);
// This size includes the frame, so the client area is made smaller once the frame is known
// (frameKnown). It also sizes the first canvas memory and the early map tiles.
constexpr QSize WindowOuterSize(565, 494);
// Small enough for any screen, large enough that every control stays whole.
constexpr QSize SmallestClientSize(454, 70);

// What the window remembers from one run to the next.
const QString CardShownKey = QStringLiteral("view/trackCard");
const QString ColourByKey = QStringLiteral("view/colourBy");
const QString ProfileShownKey = QStringLiteral("view/profile");
const QString ProfileValueKey = QStringLiteral("view/profileValue");
const QString ProfileAxisKey = QStringLiteral("view/profileAxis");
const QString MapSourceKey = QStringLiteral("map/source");
const QString ProjectionKey = QStringLiteral("view/projection");
// The two lists run in parallel: the k-th attribution belongs to the k-th added location, and an
// empty one keeps the source's own.
const QString AddedMapSourcesKey = QStringLiteral("map/added");
const QString AddedMapAttributionsKey = QStringLiteral("map/addedAttributions");
const QString LastFolderKey = QStringLiteral("files/lastFolder");

// The bytes of the one local file being dragged, if that is what it is. The URL keeps the
// name's bytes percent-encoded, so a name that is not UTF-8 comes through unchanged.
std::optional<std::string> DroppedTrackFile(const QMimeData *data)
{
    // Only exactly one URL that is a local file is taken. Several files, a remote URL, or no URLs
    // give nothing.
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

// A message of the program's, as the window's boxes say it: a sentence.
std::string Sentence(std::string text)
{
    // Only an ASCII lowercase first letter is raised, so "cannot read it" becomes "Cannot read
    // it.". A full stop is always appended.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = char(text[0] - 'a' + 'A');
    }
    return text + ".";
}

QPushButton *MakeButton(QWidget *parent, const char *caption, QRect place)
{
    auto *button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setGeometry(place);
    button->setAutoDefault(true); // Enter, like Space, activates the button that has the focus
    return button;
}

} // namespace

// The canvas reports each scale it picks itself, such as by fitting or by the wheel, to showScale,
// so the slider follows without drawing again.
TForm1::TForm1(QWidget *parent)
    : QWidget(parent), m_trackCanvas(*this, [this](std::int32_t scale) { showScale(scale); })
{
    // Set before any control or action is built. On a throw it is cleared again, so it never
    // points at a window that failed to finish.
    Form1 = this; // the commands reach the window through it
    // The settings object is parented to the window and is deleted with it.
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
    setFont(WindowFont());
    // The canvas's own colours, whatever the desktop's: the window shows what its images do.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor::fromRgb(CanvasBackground));
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
    // Together with the opaque-paint attribute, this stops Qt from erasing the background before
    // each paint, since the canvas covers it.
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
    // The slider's range is the drawing scale's range. Page Up and Page Down move it two steps.
    TrackBarScale->setRange(MinDrawScale, MaxDrawScale);
    TrackBarScale->setTickInterval(1000);
    TrackBarScale->setValue(InitialDrawScale);
    TrackBarScale->setTickPosition(QSlider::NoTicks);
    TrackBarScale->setSingleStep(1);
    TrackBarScale->setPageStep(2);

    ButtonOpen->setToolTip(QStringLiteral("Open a track file (Ctrl+O)"));
    ButtonRender->setToolTip(QStringLiteral("Draw the track at the slider's scale (Ctrl+R)"));
    ButtonClear->setToolTip(QStringLiteral("Clear the drawing (Delete)"));
    // The slider already holds InitialDrawScale, so this only sets the tooltip.
    showScale(InitialDrawScale);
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
    // The user's own moves of the slider show in its tooltip at once.
    connect(TrackBarScale, &QSlider::valueChanged, this,
            [this](int value) { RunGuarded(this, [this, value] { showScale(value); }); });
}

// When the canvas picks a scale that differs from the slider's, the slider is moved with its
// signals blocked. Neither the queued redraw nor the tooltip connection fires, so the tooltip is
// updated here.
void TForm1::showScale(std::int32_t scale)
{
    if (TrackBarScale->value() != scale) {
        const QSignalBlocker quiet(TrackBarScale); // whoever set the scale draws
        TrackBarScale->setValue(scale);
    }
    TrackBarScale->setToolTip(
        QStringLiteral(
            "Scale: %1 pixels per degree. The wheel over the track zooms too; F fits it.")
            .arg(scale));
}

// Each command becomes an action of the widget. Its keys work as window shortcuts, and
// contextMenuEvent lists it in the right-click menu.
QAction *TForm1::addCommand(const QString &text, const QList<QKeySequence> &keys,
                            std::function<void()> command)
{
    auto *action = new QAction(text, this);
    action->setShortcuts(keys);
    // WindowShortcut lets the keys work wherever the focus is inside the window, including on a
    // button or the slider.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this,
            [this, command = std::move(command)] { RunGuarded(this, command); });
    addAction(action);
    return action;
}

void TForm1::createActions()
{
    const auto zoomAboutCentre = [this](double notches) { m_trackCanvas.zoomAboutCentre(notches); };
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
    // Both Plus and Equal zoom in, so the key that carries + works without Shift.
    addCommand(QStringLiteral("Zoom in"), {Qt::Key_Plus, Qt::Key_Equal},
               [zoomAboutCentre] { zoomAboutCentre(1); });
    addCommand(QStringLiteral("Zoom out"), {Qt::Key_Minus},
               [zoomAboutCentre] { zoomAboutCentre(-1); });
    // The lambda reads the action's checked state, which Qt has already toggled when triggered
    // fires. setCheckable follows, before any trigger can happen.
    m_cardAction = addCommand(QStringLiteral("Track card"), {Qt::Key_L},
                              [this] { setTrackCardShown(m_cardAction->isChecked()); });
    m_cardAction->setCheckable(true);
    // The remembered state goes to the canvas first, then the check mark is taken from the
    // canvas's view so the two agree.
    m_trackCanvas.setCardShown(m_settings->value(CardShownKey, false).toBool());
    m_cardAction->setChecked(m_trackCanvas.view().cardShown);
    // These three menus appear in the right-click menu in this order, between the separators.
    createColouringActions();
    createProfileActions();
    createMapActions();
    separate();
    addCommand(QStringLiteral("Save image as..."),
               StandardKeys(QKeySequence::Save, Qt::CTRL | Qt::Key_S), [this] { saveImageAs(); });
    addCommand(QStringLiteral("Copy image"), StandardKeys(QKeySequence::Copy, Qt::CTRL | Qt::Key_C),
               [this] { copyImage(); });
    separate();
    addCommand(QStringLiteral("Quit"), StandardKeys(QKeySequence::Quit, Qt::CTRL | Qt::Key_Q),
               [this] { close(); });
}

// Nothing happens without a track. The load runs in its own RunGuarded, apart from the redraw that
// follows. The redraw keeps the current view rather than fitting.
void TForm1::reloadTrack()
{
    if (trackPath().empty()) {
        return;
    }
    const std::string path = trackPath();
    RunGuarded(this, [&] { openTrackFile(path); });
    m_trackCanvas.draw(); // where it was: a track being recorded grows in place
}

void TForm1::saveImageAs()
{
    const std::string &trackFile = trackPath();
    const QFileInfo track(QFile::decodeName(QByteArray::fromStdString(trackFile)));
    // The suggestion is a PNG beside the track with the track's base name, so /data/ride.gpx
    // suggests /data/ride.png. There is none without a track or for standard output's name.
    const QString start =
        trackFile.empty() || trackFile == StandardOutputName
            ? QString()
            : track.absolutePath() + '/' + track.completeBaseName() + QStringLiteral(".png");
    const std::optional<QString> chosen = FileOpenDialog::ChooseImageToSave(this, start);
    if (!chosen) {
        return;
    }
    const std::string path = QFile::encodeName(*chosen).toStdString();
    // The format comes from the chosen path's suffix. An unknown suffix is refused with the list
    // of writable ones.
    const std::optional<QByteArray> format = ImageFormatFor(path);
    if (!format) {
        throw std::runtime_error("Cannot save an image as " + QuotePath(path) +
                                 ": its suffix can be " + WritableImageFormats().toStdString() +
                                 ".");
    }
    // A path that would overwrite the open track file is refused with the message that check
    // returns.
    if (const std::string clash = ImageWouldReplaceTrack(path, trackFile); !clash.empty()) {
        throw std::runtime_error(Sentence(clash));
    }
    // picture() includes the profile pane when it is shown, so the saved image matches the window.
    const std::optional<QByteArray> bytes = EncodeImage(picture(), *format);
    if (!bytes) {
        throw std::runtime_error("Cannot encode the image as " + format->toStdString() + ".");
    }
    if (const std::string problem =
            WriteImageFile(path, std::string_view(bytes->constData(), std::size_t(bytes->size())));
        !problem.empty()) {
        throw std::runtime_error(Sentence(problem));
    }
}

void TForm1::copyImage()
{
    QGuiApplication::clipboard()->setImage(picture());
}

// Builds a submenu of mutually exclusive checkable entries. Entry k is stored in actions[k] and
// calls choose(k). Just before the menu shows, each entry is enabled or disabled by offered(k).
// labels needs at least as many entries as actions has. The span is captured as it is, so it must
// refer to storage that lives as long as the menu, such as the member arrays passed here.
void TForm1::addChoiceMenu(const QString &title, const QStringList &labels,
                           std::span<QAction *> actions,
                           const std::function<void(std::size_t)> &choose,
                           const std::function<bool(std::size_t)> &offered)
{
    auto *menu = new QMenu(title, this);
    auto *group = new QActionGroup(menu);
    for (std::size_t k = 0; k < actions.size(); ++k) {
        QAction *action = menu->addAction(labels[qsizetype(k)]);
        action->setCheckable(true);
        group->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, choose, k] { RunGuarded(this, [&] { choose(k); }); });
        actions[k] = action;
    }
    connect(menu, &QMenu::aboutToShow, this, [actions, offered] {
        for (std::size_t k = 0; k < actions.size(); ++k) {
            actions[k]->setEnabled(offered(k));
        }
    });
    // Adding the submenu's own action to the window puts it in the right-click menu.
    addAction(menu->menuAction());
}

void TForm1::createColouringActions()
{
    QStringList labels;
    for (const ColourBy colouring : EveryColouring) {
        QString label = QString::fromUtf8(ColouringLabel(colouring).data(),
                                          qsizetype(ColouringLabel(colouring).size()));
        // The first letter is uppercased so every entry starts with a capital.
        label[0] = label[0].toUpper();
        labels.push_back(label);
    }
    // Only what the track measured can colour it.
    addChoiceMenu(
        QStringLiteral("Colour by"), labels, m_colouringActions,
        [this](std::size_t k) { setColouring(EveryColouring[k]); },
        [](std::size_t k) {
            // ColouringOf gives back another colouring when the track lacks the asked one. Only an
            // exact match is offered.
            return ColouringOf(TrackStore, EveryColouring[k]) == EveryColouring[k];
        });
    addCommand(QStringLiteral("Colour by the next value"), {Qt::Key_C},
               [this] { colourByNextValue(); });
    const std::optional<ColourBy> remembered =
        ColouringNamed(m_settings->value(ColourByKey).toString().toStdString());
    // A missing or unknown remembered name falls back to colouring by time.
    setColouring(remembered.value_or(ColourBy::Time));
}

void TForm1::setColouring(ColourBy colouring)
{
    m_trackCanvas.setColouring(colouring);
    // The index is the enum's value, while addChoiceMenu filled the array in EveryColouring's
    // order. This relies on EveryColouring listing the colourings in their numeric order.
    m_colouringActions[std::size_t(colouring)]->setChecked(true);
    remember(ColourByKey, QString::fromUtf8(ColouringName(colouring).data(),
                                            qsizetype(ColouringName(colouring).size())));
}

void TForm1::colourByNextValue()
{
    // The next colouring the track has, after the one chosen: time always is one.
    const auto chosen = std::size_t(view().colourBy);
    // This tries every other colouring in turn, wrapping round. With five colourings and the third
    // chosen, it tries the fourth, fifth, first and second, and then the third itself as the last
    // step.
    for (std::size_t step = 1; step <= EveryColouring.size(); ++step) {
        const ColourBy next = EveryColouring[(chosen + step) % EveryColouring.size()];
        if (ColouringOf(TrackStore, next) == next) {
            setColouring(next);
            return;
        }
    }
}

void TForm1::createProfileActions()
{
    m_profilePane = new ProfilePane(this);
    m_profilePane->hide();
    // The pane reports the slot under its pointer, which graphPointerAt marks on the track with a
    // tooltip.
    connect(m_profilePane, &ProfilePane::pointerAtSlot, this,
            [this](std::int32_t slot) { RunGuarded(this, [&] { graphPointerAt(slot); }); });
    connect(m_profilePane, &ProfilePane::pointerLeft, this,
            [this] { RunGuarded(this, [&] { graphPointerLeft(); }); });

    m_profileAction = addCommand(QStringLiteral("Profile graph"), {Qt::Key_G},
                                 [this] { setProfileShown(m_profileAction->isChecked()); });
    m_profileAction->setCheckable(true);
    QStringList labels;
    // Labels are made in PointValue order, so menu entry v graphs value v.
    for (int v = 0; v < PointValueCount; ++v) {
        const std::string_view name = ProfileValueName(static_cast<PointValue>(v));
        labels.push_back(QString::fromUtf8(name.data(), qsizetype(name.size())));
    }
    addChoiceMenu(
        QStringLiteral("Graph of"), labels, m_profileValueActions,
        [this](std::size_t v) { setProfileValue(static_cast<PointValue>(v)); },
        [](std::size_t v) { return TrackStore.keeps(static_cast<PointValue>(v)); });
    addCommand(QStringLiteral("Graph the next value"), {Qt::Key_V}, [this] { graphNextValue(); });
    m_distanceAction = addCommand(QStringLiteral("Graph against distance"), {Qt::Key_D}, [this] {
        setProfileAxis(m_distanceAction->isChecked() ? ProfileAxis::Distance
                                                     : ProfileAxis::ClockTime);
    });
    m_distanceAction->setCheckable(true);

    const std::optional<ColourBy> value =
        ColouringNamed(m_settings->value(ProfileValueKey).toString().toStdString());
    // setProfileValue stores the value as a colouring name. So the name is read back with
    // ColouringNamed and mapped to a value with ValueOf, and anything without a value falls back
    // to Elevation.
    setProfileValue(value && ValueOf(*value) ? *ValueOf(*value) : PointValue::Elevation);
    setProfileAxis(m_settings->value(ProfileAxisKey).toString() == QStringLiteral("distance")
                       ? ProfileAxis::Distance
                       : ProfileAxis::ClockTime);
    // The pane is shown last, once its value and axis are set, because showing it resizes the
    // window.
    setProfileShown(m_settings->value(ProfileShownKey, false).toBool());
}

void TForm1::createMapActions()
{
    m_mapMenu = new QMenu(QStringLiteral("Map"), this);
    connect(m_mapMenu, &QMenu::aboutToShow, this,
            [this] { RunGuarded(this, [this] { fillMapMenu(); }); });
    addAction(m_mapMenu->menuAction());
    // The menu is cleared and refilled on every aboutToShow, so sources added later appear. This
    // first fill runs before the added sources are read.
    fillMapMenu(); // so that the menu has its entries before it first opens
    // The sources added in runs before: those that can no longer be used are left out.
    const QStringList added = m_settings->value(AddedMapSourcesKey).toStringList();
    const QStringList attributions = m_settings->value(AddedMapAttributionsKey).toStringList();
    // The k-th stored attribution is applied only to a tile server, and only when it is present
    // and non-empty.
    for (qsizetype k = 0; k < added.size(); ++k) {
        ResolvedMapSource resolved = ResolveMapSource(added[k].toStdString());
        // A stored source that no longer resolves is skipped here. It stays in the settings until
        // addMapSource next rewrites both lists.
        if (resolved.source) {
            if (resolved.source->kind == MapSourceKind::TileServer && k < attributions.size() &&
                !attributions[k].isEmpty()) {
                resolved.source->attribution = attributions[k].toStdString();
            }
            m_addedMapSources.push_back(*resolved.source);
        }
    }
    m_mercatorAction = addCommand(QStringLiteral("True shape (Mercator)"), {Qt::Key_M}, [this] {
        setProjection(m_mercatorAction->isChecked() ? MapProjection::Mercator
                                                    : MapProjection::Degrees);
    });
    m_mercatorAction->setCheckable(true);
    // The projection is applied without being written back, since it came from the settings.
    useProjectionForThisWindow(
        ProjectionNamed(m_settings->value(ProjectionKey).toString().toStdString())
            .value_or(MapProjection::Degrees));
    const QString chosen = m_settings->value(MapSourceKey).toString();
    // The remembered source is matched by location against OpenStreetMap and the added sources. No
    // match leaves the window without a map.
    for (const MapSource &source : mapSources()) {
        if (QString::fromStdString(source.location) == chosen) {
            showMap(source);
        }
    }
}

std::vector<MapSource> TForm1::mapSources() const
{
    // OpenStreetMap always comes first and is never stored among the added sources.
    std::vector<MapSource> sources{OpenStreetMap()};
    sources.insert(sources.end(), m_addedMapSources.begin(), m_addedMapSources.end());
    return sources;
}

void TForm1::fillMapMenu()
{
    m_mapMenu->clear();
    auto *group = new QActionGroup(m_mapMenu);
    const auto offer = [&](const QString &label, const std::optional<MapSource> &source) {
        QAction *action = m_mapMenu->addAction(label);
        action->setCheckable(true);
        // An entry is checked when its optional source equals the one shown, so None is checked
        // when there is no map.
        action->setChecked(m_mapSource == source);
        group->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, source] { RunGuarded(this, [&] { setMapSource(source); }); });
    };
    offer(QStringLiteral("None"), std::nullopt);
    for (const MapSource &source : mapSources()) {
        offer(QString::fromStdString(source.name), source);
    }
    m_mapMenu->addSeparator();
    const auto command = [&](const QString &label, std::function<void()> run) {
        QAction *action = m_mapMenu->addAction(label);
        connect(action, &QAction::triggered, this,
                [this, run = std::move(run)] { RunGuarded(this, run); });
    };
    command(QStringLiteral("Add a tile server..."), [this] {
        bool ok = false;
        const QString url =
            QInputDialog::getText(this, QStringLiteral("Add a tile server"),
                                  QStringLiteral("Tile URL, with {z}, {x} and {y}:"),
                                  QLineEdit::Normal, QStringLiteral("https://"), &ok);
        // Cancelling or entering a blank URL stops here. Cancelling the attribution question also
        // drops the whole addition.
        if (!ok || url.trimmed().isEmpty()) {
            return;
        }
        const QString attribution = QInputDialog::getText(
            this, QStringLiteral("Add a tile server"),
            QStringLiteral("Attribution, as the server asks for it:"), QLineEdit::Normal, {}, &ok);
        if (ok) {
            addMapSource(url.trimmed().toStdString(), attribution.trimmed());
        }
    });
    command(QStringLiteral("Add an MBTiles file..."), [this] {
        const QString file =
            QFileDialog::getOpenFileName(this, QStringLiteral("Add an MBTiles file"), {},
                                         QStringLiteral("MBTiles (*.mbtiles);;All files (*)"));
        if (!file.isEmpty()) {
            addMapSource(QFile::encodeName(file).toStdString());
        }
    });
    command(QStringLiteral("Add a tile folder..."), [this] {
        const QString folder =
            QFileDialog::getExistingDirectory(this, QStringLiteral("Add a tile folder"));
        if (!folder.isEmpty()) {
            addMapSource(QFile::encodeName(folder).toStdString());
        }
    });
    m_mapMenu->addSeparator();
    command(QStringLiteral("Empty the tile cache"), [this] { emptyTileCache(); });
}

// A source that does not resolve is refused with its problem as a sentence. A location already
// added is replaced, keeping its place, and OpenStreetMap's location is never added. Both lists
// are then rewritten whole so their indices stay paired, and the new source is shown and
// remembered.
void TForm1::addMapSource(const std::string &text, const QString &attribution)
{
    ResolvedMapSource resolved = ResolveMapSource(text);
    if (!resolved.source) {
        throw std::runtime_error(Sentence(resolved.problem));
    }
    MapSource &source = *resolved.source;
    if (source.kind == MapSourceKind::TileServer && !attribution.isEmpty()) {
        source.attribution = attribution.toStdString();
    }
    const auto known =
        std::find_if(m_addedMapSources.begin(), m_addedMapSources.end(),
                     [&](const MapSource &added) { return added.location == source.location; });
    if (known != m_addedMapSources.end()) {
        *known = source;
    } else if (source.location != OpenStreetMap().location) {
        m_addedMapSources.push_back(source);
    }
    QStringList locations, attributions;
    for (const MapSource &added : m_addedMapSources) {
        locations << QString::fromStdString(added.location);
        attributions << QString::fromStdString(added.attribution);
    }
    remember(AddedMapSourcesKey, locations);
    remember(AddedMapAttributionsKey, attributions);
    setMapSource(source);
}

void TForm1::setMapSource(const std::optional<MapSource> &source)
{
    showMap(source);
    remember(MapSourceKey, source ? QString::fromStdString(source->location) : QString());
}

void TForm1::setProjection(MapProjection projection)
{
    useProjectionForThisWindow(projection);
    const std::string_view name = ProjectionName(projection);
    remember(ProjectionKey, QString::fromUtf8(name.data(), qsizetype(name.size())));
}

// Sets the check mark and the canvas without writing settings, unlike setProjection.
void TForm1::useProjectionForThisWindow(MapProjection projection)
{
    m_mercatorAction->setChecked(projection == MapProjection::Mercator);
    m_trackCanvas.setProjection(projection);
}

// Shows the source without writing it to the settings, unlike setMapSource.
void TForm1::useMapForThisWindow(const MapSource &source)
{
    showMap(source);
}

void TForm1::showMap(const std::optional<MapSource> &source)
{
    // Choosing the source already shown keeps its tiles rather than building them again.
    if (source == m_mapSource) {
        return;
    }
    m_mapSource = source;
    makeMap();
}

void TForm1::makeMap()
{
    if (!m_mapSource) {
        m_trackCanvas.setMap(nullptr);
        return;
    }
    const MapSource &source = *m_mapSource;
    // Only a tile server is given the network fetcher; other kinds of source get none.
    TileFetcher *fetcher = source.kind == MapSourceKind::TileServer ? &tileFetcher() : nullptr;
    // The tiles take the window colour and the canvas's current pixel ratio.
    // pixelRatioMayHaveChanged rebuilds them when that ratio changes.
    m_trackCanvas.setMap(std::make_unique<MapTiles>(source, fetcher, windowColour().rgb(),
                                                    m_trackCanvas.pixelRatio()));
}

TileFetcher &TForm1::tileFetcher()
{
    // The fetcher and its cache folder are made on first use, by the first tile server shown or by
    // emptying the cache.
    if (!m_tileFetcher) {
        TileFetchSettings settings;
        settings.cacheFolder = DefaultTileCacheFolder();
        m_tileFetcher = std::make_unique<TileFetcher>(settings);
    }
    return *m_tileFetcher;
}

void TForm1::emptyTileCache()
{
    tileFetcher().emptyCache();
}

// The check mark and setting are updated even when nothing changes. The early return stops the
// window from growing or shrinking twice. For example, a 120-pixel pane takes a 400-high window to
// 520 and back to 400.
void TForm1::setProfileShown(bool shown)
{
    m_profileAction->setChecked(shown);
    remember(ProfileShownKey, shown);
    if (shown == m_profileShown) {
        return;
    }
    m_profileShown = shown;
    // The window grows by the pane's height, so the canvas keeps its size and its drawing.
    const int height = m_profilePane->heightForFont();
    // The space is reserved before the resize, so the resize finds the canvas's height unchanged.
    m_trackCanvas.setBottomReserved(shown ? height : 0);
    m_profilePane->setVisible(shown);
    // With mouse tracking on, mouseMoveEvent sees moves with no button held.
    setMouseTracking(shown); // the pointer on the track marks the graph
    if (!shown) {
        m_trackCanvas.markSlot(std::nullopt);
    }
    resize(width(), this->height() + (shown ? height : -height));
    placeProfilePane();
}

void TForm1::placeProfilePane()
{
    const QSize canvas = m_trackCanvas.canvasSize();
    // The pane fills everything below the canvas across the window's width.
    m_profilePane->setGeometry(0, canvas.height(), width(), height() - canvas.height());
}

void TForm1::setProfileValue(PointValue which)
{
    m_profilePane->setValue(which);
    m_profileValueActions[std::size_t(which)]->setChecked(true);
    const std::string_view name = ColouringName(ColouringBy(which));
    remember(ProfileValueKey, QString::fromUtf8(name.data(), qsizetype(name.size())));
}

void TForm1::graphNextValue()
{
    const auto chosen = std::size_t(m_profilePane->value());
    // Works like colourByNextValue, but over the values the store keeps.
    for (std::size_t step = 1; step <= std::size_t(PointValueCount); ++step) {
        const auto next = static_cast<PointValue>((chosen + step) % PointValueCount);
        if (TrackStore.keeps(next)) {
            setProfileValue(next);
            return;
        }
    }
}

void TForm1::setProfileAxis(ProfileAxis axis)
{
    m_profilePane->setAxis(axis);
    m_distanceAction->setChecked(axis == ProfileAxis::Distance);
    remember(ProfileAxisKey,
             axis == ProfileAxis::Distance ? QStringLiteral("distance") : QStringLiteral("time"));
}

void TForm1::graphPointerAt(std::int32_t slot)
{
    // Nothing is marked when the canvas is not showing the loaded store.
    if (!m_trackCanvas.showsStore()) {
        return;
    }
    m_trackCanvas.markSlot(slot);
    if (const std::optional<QPointF> at = m_trackCanvas.placeOf(slot)) {
        // The slot's place is in the window's coordinates and is mapped to the screen for the
        // tooltip.
        QToolTip::showText(mapToGlobal(at->toPoint()), m_trackCanvas.readoutOf(slot), this);
    }
}

void TForm1::graphPointerLeft()
{
    m_trackCanvas.markSlot(std::nullopt);
    QToolTip::hideText();
}

// With the pane shown, the image is the canvas with the pane below it. For example, at ratio 2 a
// 400x300 logical canvas in a 420-high window gives an image 800 wide and (300 + 120) * 2 = 840
// high.
QImage TForm1::picture() const
{
    QImage canvas = m_trackCanvas.picture();
    if (!m_profileShown) {
        return canvas;
    }
    // At the canvas's device pixels, the pane painted in logical ones over them.
    const QSize logical = canvas.deviceIndependentSize().toSize();
    const qreal ratio = canvas.devicePixelRatio();
    // max(0, ...) keeps the image from shrinking when the window is shorter than the canvas.
    const int paneHeight = height() - logical.height();
    QImage whole(canvas.width(), int((logical.height() + std::max(0, paneHeight)) * ratio),
                 canvas.format());
    whole.setDevicePixelRatio(ratio);
    whole.fill(windowColour());
    QPainter painter(&whole);
    painter.drawImage(0, 0, canvas);
    m_profilePane->paintInto(painter, QRect(0, logical.height(), logical.width(), paneHeight));
    return whole;
}

void TForm1::setTrackCardShown(bool shown)
{
    m_trackCanvas.setCardShown(shown);
    m_cardAction->setChecked(shown);
    remember(CardShownKey, shown);
}

void TForm1::remember(const QString &key, const QVariant &value)
{
    // Each write of the file is a disk write: none for a value that is already there.
    if (m_settings->value(key) != value) {
        m_settings->setValue(key, value);
    }
}

void TForm1::ButtonOpenClick(QObject *)
{
    if (OpenDialog->execute()) {
        m_trackCanvas.resetPan(); // so that Open then Render draws where it always has
        // The dialog's name is encoded into the file system's bytes for the loader.
        openTrackFile(QFile::encodeName(OpenDialog->fileName()).toStdString());
    }
}

void TForm1::ButtonRenderClick(QObject *)
{
    m_trackCanvas.draw();
}

void TForm1::ButtonClearClick(QObject *)
{
    m_trackCanvas.clear();
}

// This runs queued, and it reads the slider at run time rather than taking the signal's value. So
// a burst of queued changes all draws at the latest position.
void TForm1::TrackBarScaleChange(QObject *)
{
    m_trackCanvas.setScale(TrackBarScale->value());
    m_trackCanvas.draw();
}

void TForm1::FitTrackToWindow()
{
    m_trackCanvas.fit();
}

// Each step has its own RunGuarded, so a load that throws is reported apart from the fit, and the
// fit still runs. noexcept holds only as long as RunGuarded itself does not throw.
void TForm1::OpenFitAndDraw(const std::string &path) noexcept
{
    RunGuarded(this, [&] { openTrackFile(path); });
    RunGuarded(this, [&] { FitTrackToWindow(); });
}

std::size_t TForm1::FirstCanvasBytes()
{
    // Four bytes per pixel of the whole outer size, so 565 * 494 * 4 = 1,116,440 bytes. That is at
    // least the client area's size.
    return std::size_t(WindowOuterSize.width()) * std::size_t(WindowOuterSize.height()) * 4;
}

EarlyTiles TForm1::EarlyMapTiles(const MapSource &source, MapProjection projection)
{
    return EarlyTiles(source, WindowOuterSize, projection);
}

void TForm1::OpenFitAndDrawBeforeShowing(const std::string &path) noexcept
{
    openBeforeShowing(path, nullptr, nullptr);
}

void TForm1::OpenFitAndDrawBeforeShowing(EarlyLoad &early) noexcept
{
    openBeforeShowing(early.path(), &early, nullptr);
}

void TForm1::OpenFitAndDrawBeforeShowing(EarlyLoad &early, EarlyTiles &tiles) noexcept
{
    openBeforeShowing(early.path(), &early, &tiles);
}

// The order matters. First a native window is created to learn the frame, the style's palette is
// applied, and the early load is waited for. Then the canvas is sized once from the early memory
// and given the early tiles. Error boxes are diverted into a list while the track is opened and
// fitted, then restored. The held messages are shown through a zero timer, once the event loop
// runs and the window can show them.
void TForm1::openBeforeShowing(const std::string &path, EarlyLoad *early,
                               EarlyTiles *tiles) noexcept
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
    // Without a native window, or when the platform does not report a frame yet, fitOuterSize does
    // this on showing instead.
    if (windowHandle() != nullptr) {
        const QMargins margins = windowHandle()->frameMargins();
        frameKnown({margins.left() + margins.right(), margins.top() + margins.bottom()});
    }
    ensurePolished(); // the style's palette, whose window colour is the background
    // The load begun early is taken over by the steps below, where they would load; nothing
    // reads the store before its thread has ended.
    m_earlyLoad = early;
    if (early != nullptr) {
        early->wait();
    }
    // Made once: the resize on showing finds it the right size.
    m_trackCanvas.matchHostSize([this] {
        return m_earlyLoad != nullptr ? m_earlyLoad->takeCanvasMemory() : CanvasMemory();
    });
    if (tiles != nullptr) {
        m_trackCanvas.useEarlyTiles(*tiles); // the thread has ended
    }
    // SetErrorBox returns the box it replaces, which is put back once the open and fit are done.
    ErrorBoxFunction box =
        SetErrorBox([&held](QWidget *, const QString &text, const QString &, bool isError) {
            held.push_back({text, isError});
        });
    OpenFitAndDraw(path);
    // Cleared so that later opens load for themselves. openTrackFile has already taken the load if
    // it ran.
    m_earlyLoad = nullptr;
    SetErrorBox(std::move(box));
    if (!held.empty()) {
        // The messages move into the timer's lambda and are shown in the order they arose.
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
    // "-" names standard input, which has no folder to remember.
    if (path != "-") {
        remember(LastFolderKey, QFileInfo(name).absolutePath());
    }
    try {
        // The early load is taken once. Exchanging the pointer for null means any later open loads
        // the file itself.
        if (EarlyLoad *early = std::exchange(m_earlyLoad, nullptr)) {
            early->finishLoad();
        } else {
            LoadTrackFile(path, TrackStore);
        }
    } catch (const TrackFileError &error) {
        // A file that failed after some points were read still shows them on the canvas and the
        // graph before the error goes on.
        if (error.loadedSomething()) {
            m_trackCanvas.trackLoaded(path);
            m_profilePane->showTrack(TrackStore, TrackClock::LocalOf(TrackStore));
        }
        throw;
    }
    m_trackCanvas.trackLoaded(path);
    m_profilePane->showTrack(TrackStore, TrackClock::LocalOf(TrackStore));
    // ThinnedFrom is the file's point count when the store had to thin it to TrackCapacity, and
    // zero otherwise.
    if (TrackStore.ThinnedFrom > 0) {
        ShowNotice(this, QStringLiteral("The file holds %1 points; every part of it is shown "
                                        "with %2 of them, spread evenly.")
                             .arg(TrackStore.ThinnedFrom)
                             .arg(TrackCapacity));
    }
}

bool TForm1::event(QEvent *event)
{
    // This event still goes on to QWidget::event below.
    if (event->type() == QEvent::ScreenChangeInternal) {
        // Another screen, or another scale: the canvas and the map's tiles follow its ratio.
        RunGuarded(this, [this] { pixelRatioMayHaveChanged(); });
    }
    if (event->type() != QEvent::ToolTip) {
        return QWidget::event(event);
    }
    // Tooltips are left entirely to the canvas, whose answer tells Qt whether the event was
    // handled.
    return m_trackCanvas.toolTip(static_cast<QHelpEvent *>(event));
}

void TForm1::pixelRatioMayHaveChanged()
{
    const MapTiles *tiles = m_trackCanvas.map();
    // The tiles are rebuilt only when their ratio no longer matches the canvas's.
    if (tiles != nullptr && tiles->deviceRatio() != m_trackCanvas.pixelRatio()) {
        makeMap();
    }
    m_trackCanvas.resized();
}

void TForm1::paintEvent(QPaintEvent *event)
{
    m_trackCanvas.paint(event);
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    if (m_profilePane != nullptr) {
        placeProfilePane();
    }
    // The awaited size is matched once. Any other resize leaves the awaiting in place, and
    // matching it clears it even when no refit follows.
    if (m_refitAtSize && size() == *m_refitAtSize) {
        // The client area the user sees at last: a start-up fit the user has not moved is
        // made again for it.
        m_refitAtSize.reset();
        if (!m_trackCanvas.movedSinceFit() && m_trackCanvas.view().drawingShown) {
            // The canvas takes the new size before the fit, so the fit uses the size the user
            // sees.
            m_trackCanvas.matchHostSize();
            RunGuarded(this, [this] { m_trackCanvas.fit(); });
            QWidget::resizeEvent(event);
            return;
        }
    }
    m_trackCanvas.resized();
    QWidget::resizeEvent(event);
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Moves also try, as the frame may be known only once the window has been placed.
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
    // This works only once and only for a visible window.
    if (m_outerSizeFitted || !isVisible()) {
        return;
    }
    // The frame is the difference between the framed and the client geometry. After the resize,
    // the window is moved back to WindowPosition.
    if (frameKnown(frameGeometry().size() - geometry().size())) {
        move(WindowPosition);
    }
}

// An empty frame, one with no width or no height, counts as not yet known and changes nothing. For
// example, a 16x39 frame makes the client 549x455, plus the pane's height when the pane is shown.
bool TForm1::frameKnown(QSize frame)
{
    if (frame.isEmpty()) {
        return false;
    }
    m_outerSizeFitted = true;
    const QSize client =
        WindowOuterSize - frame + QSize(0, m_profileShown ? m_profilePane->heightForFont() : 0);
    if (m_trackCanvas.view().drawingShown && !m_trackCanvas.movedSinceFit()) {
        m_refitAtSize = client; // set first: the resize may arrive within resize()
    }
    resize(client);
    return true;
}

void TForm1::mousePressEvent(QMouseEvent *event)
{
    if (!m_trackCanvas.mousePress(event)) {
        QWidget::mousePressEvent(event);
    }
}

void TForm1::mouseMoveEvent(QMouseEvent *event)
{
    if (m_trackCanvas.mouseMove(event)) {
        return;
    }
    // Hovering with no button held marks the track's nearest slot on the graph.
    if (m_profileShown && event->buttons() == Qt::NoButton) {
        RunGuarded(
            this, [&] { m_profilePane->markSlot(m_trackCanvas.nearestSlotAt(event->position())); });
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TForm1::mouseReleaseEvent(QMouseEvent *event)
{
    // Releases always go on to QWidget too, whatever the canvas did with them.
    m_trackCanvas.mouseRelease(event);
    QWidget::mouseReleaseEvent(event);
}

void TForm1::wheelEvent(QWheelEvent *event)
{
    if (!m_trackCanvas.wheel(event)) {
        QWidget::wheelEvent(event);
    }
}

void TForm1::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    // The menu lists every window action, including the separators and the submenus added as
    // actions.
    menu.addActions(actions());
    menu.exec(event->globalPos());
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    // Drags are accepted only for a single local file, and the drop then takes the same file.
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
    // A dropped file is opened and fitted the same way as a file named at start-up.
    OpenFitAndDraw(*path);
}
