#include "CommandLine.h"
#include "ErrorBox.h"
#include "Unit1.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <iostream>

namespace {

void PrintUsageError(const CommandLine &line)
{
    std::fprintf(stderr, "pelmora: %s\n\n%s", qPrintable(line.error), qPrintable(line.helpText));
}

// The main window until it is closed; a file given on the command line is opened and drawn
// first, as Open followed by Render would.
void RunWindow(const QString &trackFile)
{
    TForm1 window;
    window.show();
    if (!trackFile.isEmpty()) {
        QTimer::singleShot(0, &window, [&window, trackFile] { window.OpenAndDraw(trackFile); });
    }
    QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    CommandLine line;
    {
        // Read before any GUI exists: help, version, usage errors and the headless modes need
        // no display.
        QCoreApplication probe(argc, argv);
        QCoreApplication::setApplicationVersion(QStringLiteral(PELMORA_VERSION));
        line = ParseCommandLine(QCoreApplication::arguments());
        switch (line.mode) {
        case CommandLine::Mode::Help:
            std::printf("%s", qPrintable(line.helpText));
            return 0;
        case CommandLine::Mode::Version:
            std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                        qPrintable(QCoreApplication::applicationVersion()));
            return 0;
        case CommandLine::Mode::UsageError:
            PrintUsageError(line);
            return 2;
        case CommandLine::Mode::Info:
            return PrintTrackInfo(line.trackFile, std::cout, std::cerr);
        case CommandLine::Mode::Render:
        case CommandLine::Mode::Window:
            break;
        }
    }

    if (line.mode == CommandLine::Mode::Render) {
        qputenv("QT_QPA_PLATFORM", "offscreen"); // chosen before the application exists
        QApplication application(argc, argv);
        return RenderTrackToPng(line, std::cerr);
    }

    QApplication application(argc, argv);
    // No display name: Qt would add it to the window's title, which must read " Pelmora" alone.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.pelmora.Pelmora"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pelmora/icons/pelmora.xpm")));
    if (line.leaveToToolkit) {
        line = ParseCommandLine(QApplication::arguments());
        if (line.mode != CommandLine::Mode::Window) {
            if (line.mode != CommandLine::Mode::UsageError) {
                line.error = QStringLiteral("Give Qt's options to the viewer's window only.");
            }
            PrintUsageError(line);
            return 2;
        }
    }
    RunGuarded([&] { RunWindow(line.trackFile); });
    return 0; // however the window ended
}
