// One start-up, timed by StartupBench from outside: prints the moment the window's first frame
// has been painted (CLOCK_MONOTONIC, in nanoseconds) and quits.
//   startup_probe viewer FILE   the viewer's own start-up, as `pelmora FILE`
//   startup_probe viewer FILE SOURCE   the same over a map, as `pelmora --map SOURCE FILE`
//   startup_probe bare          the floor: a bare Qt window with the same six controls
#include "app/window/WindowMain.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// Quits the event loop once a paint of the watched widget has run to its end.
class FirstFrame : public QObject
{
public:
    explicit FirstFrame(QWidget &window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Once this paint has gone to the screen: the moment, on the clock the benchmark
            // reads too, then out.
            QTimer::singleShot(0, qApp, [] {
                timespec now{};
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("%lld\n",
                            static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

int Bare(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral(" Pelmora"));
    window.resize(565, 494);
    auto *label = new QLabel(QStringLiteral("Out  <<<  ZOOM  >>>  In"), &window);
    label->move(304, 40);
    for (const auto &[caption, left] : {std::pair{"Open", 16}, {"Render", 104}, {"Clear", 192}}) {
        (new QPushButton(QString::fromLatin1(caption), &window))->setGeometry(left, 16, 75, 25);
    }
    auto *slider = new QSlider(Qt::Horizontal, &window);
    slider->setGeometry(288, 16, 150, 25);
    slider->setRange(500, 50000);
    QObject dialog(&window); // the open dialog: an object, not shown
    window.show();
    FirstFrame watch(window);
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 2 && std::strcmp(argv[1], "bare") == 0) {
        return Bare(argc, argv);
    }
    if (argc >= 3 && std::strcmp(argv[1], "viewer") == 0) {
        // The viewer sees the command line `pelmora FILE`, or `pelmora --map SOURCE FILE`.
        static char mapOption[] = "--map";
        std::vector<char *> arguments{argv[0], argv[2]};
        if (argc >= 4) {
            arguments = {argv[0], mapOption, argv[3], argv[2]};
        }
        int count = int(arguments.size());
        std::unique_ptr<FirstFrame> watch;
        return pelmora::RunPelmora(count, arguments.data(), [&](QWidget &window) {
            watch = std::make_unique<FirstFrame>(window);
        });
    }
    return 2;
}
