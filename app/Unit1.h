#pragma once

#include <QImage>
#include <QWidget>

class FileOpenDialog;
class QLabel;
class QPushButton;
class QSlider;

// The main window: three buttons, the zoom slider and its label, and the canvas the track is
// drawn on. Its four handlers are the program's commands.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The controls, in the order the window creates them; the window owns them all.
    QPushButton *ButtonOpen = nullptr;
    FileOpenDialog *OpenDialog = nullptr;
    QPushButton *ButtonRender = nullptr;
    QPushButton *ButtonClear = nullptr;
    QSlider *TrackBarScale = nullptr;
    QLabel *LabelScale = nullptr;

    // The commands. Each takes the control whose event fired, and ignores it; connected to
    // their controls through the error guard, so nothing they throw reaches Qt.
    void ButtonOpenClick(QObject *Sender);
    void ButtonRenderClick(QObject *Sender);
    void ButtonClearClick(QObject *Sender);
    void TrackBarScaleChange(QObject *Sender);

    // Opens a track file and draws it, as Open followed by Render would: each step reports
    // its own error, and the drawing runs after a failed load too. For a file named on the
    // command line or dropped on the window.
    void OpenAndDraw(const QString &path) noexcept;

    // The client area's picture: what the drawing and Clear change, what painting shows.
    [[nodiscard]] const QImage &canvas() const { return m_canvas; }
    [[nodiscard]] QColor windowColour() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    // A single local file dropped on the window is opened and drawn.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void createControls();
    void openTrackFile(const QString &path);
    void drawTrack();
    void repaintNow();
    void fitOuterSize();

    QImage m_canvas;
    bool m_outerSizeFitted = false;
};

// The one main window, set while it exists.
extern TForm1 *Form1;
