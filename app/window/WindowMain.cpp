#include "app/window/WindowMain.h"

#include "app/program/EarlyLoad.h"
#include "app/program/OutputFile.h"
#include "app/window/AppIcon.h"
#include "app/window/ErrorBox.h"
#include "app/window/RenderWithQt.h"
#include "app/window/Unit1.h"
#include "app/window/WindowCommandLine.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace pelmora {

namespace {

std::vector<std::string> Arguments(int argc, char *argv[])
{
    return {argv, argv + argc};
}

void PrintUsageError(const CommandLine &line)
{
    std::fprintf(stderr, "pelmora: %s\n\n%s", qPrintable(line.error), qPrintable(line.helpText));
}

// Help and version, checked to the end like every output.
int Print(const QString &text)
{
    if (const std::string problem = pelmora::WriteStandardOutput(text.toStdString());
        !problem.empty()) {
        std::fprintf(stderr, "pelmora: cannot write to standard output: %s\n", problem.c_str());
        return 1;
    }
    return 0;
}

bool IsSet(const char *variable)
{
    const char *value = std::getenv(variable);
    return value && *value;
}

// Qt aborts with its own messages when it finds no display; say it plainly instead.
bool DisplayAvailable(const std::vector<std::string> &arguments)
{
    const bool platformChosen =
        std::any_of(arguments.begin(), arguments.end(), [](const std::string &argument) {
            return argument == "-platform" || argument == "--platform" ||
                   argument.rfind("-platform=", 0) == 0 || argument.rfind("--platform=", 0) == 0;
        });
    return platformChosen || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") ||
           IsSet("QT_QPA_PLATFORM");
}

// The main window until it is closed; a file given on the command line is opened, fitted and
// drawn first.
void RunWindow(const CommandLine &line, EarlyLoad *early, EarlyTiles *earlyTiles,
               const std::function<void(QWidget &)> &onShown)
{
    const std::string &trackFile = line.trackFile;
    TForm1 window;
    if (line.projection) {
        window.useProjectionForThisWindow(*line.projection);
    }
    if (line.map) {
        window.useMapForThisWindow(*line.map);
    }
    if (early != nullptr && earlyTiles != nullptr) {
        window.OpenFitAndDrawBeforeShowing(*early, *earlyTiles);
    } else if (early != nullptr) {
        window.OpenFitAndDrawBeforeShowing(*early);
    } else if (!trackFile.empty()) {
        window.OpenFitAndDrawBeforeShowing(trackFile);
    }
    window.show();
    if (onShown) {
        onShown(window);
    }
    QApplication::exec();
}

// Where the session gives no runtime folder, Qt would make one of its own in /tmp and say so
// on stderr. A headless run lends it an empty private one for its lifetime instead.
class LentRuntimeFolder
{
public:
    LentRuntimeFolder()
    {
        if (IsSet("XDG_RUNTIME_DIR")) {
            return;
        }
        const char *temporary = std::getenv("TMPDIR");
        std::string pattern =
            std::string(temporary && *temporary ? temporary : "/tmp") + "/pelmora-runtime-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_folder = pattern;
            ::setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
        }
    }
    ~LentRuntimeFolder()
    {
        if (!m_folder.empty()) {
            ::unsetenv("XDG_RUNTIME_DIR");
            ::rmdir(m_folder.c_str());
        }
    }
    LentRuntimeFolder(const LentRuntimeFolder &) = delete;
    LentRuntimeFolder &operator=(const LentRuntimeFolder &) = delete;
    LentRuntimeFolder(LentRuntimeFolder &&) = delete;
    LentRuntimeFolder &operator=(LentRuntimeFolder &&) = delete;

private:
    std::string m_folder;
};

} // namespace

int RunPelmora(int argc, char *argv[], const std::function<void(QWidget &)> &onShown)
{
    // Read before any GUI exists: help, version, usage errors and the headless modes need no
    // display, and the headless modes need no application object either.
    QCoreApplication::setApplicationName(QStringLiteral("pelmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PELMORA_VERSION));
    CommandLine line = ParseCommandLine(Arguments(argc, argv));
    switch (line.mode) {
    case CommandLine::Mode::Help:
    case CommandLine::Mode::UsageError: {
        // The usage names the program as it was called: that takes an application.
        const QCoreApplication probe(argc, argv);
        line = ParseCommandLine(Arguments(argc, argv));
        if (line.mode == CommandLine::Mode::Help) {
            return Print(line.helpText);
        }
        PrintUsageError(line);
        return 2;
    }
    case CommandLine::Mode::Version:
        return Print(QCoreApplication::applicationName() + ' ' +
                     QCoreApplication::applicationVersion() + '\n');
    case CommandLine::Mode::Info:
        return PrintTrackInfo(line.trackFile, std::cerr);
    case CommandLine::Mode::Render:
        if (!line.legend && !line.map) {
            return RenderTrackToImage(line, std::cerr);
        }
        break;
    case CommandLine::Mode::Window:
        break;
    }

    if (line.mode == CommandLine::Mode::Render) {
        // The card's text needs fonts, and the map's tiles an event loop, and so an
        // application; never a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const LentRuntimeFolder runtime;
        int count = 1;
        QGuiApplication application(count, argv);
        return RenderTrackToImage(line, std::cerr);
    }
    if (!DisplayAvailable(Arguments(argc, argv))) {
        std::fprintf(stderr, "pelmora: there is no display to open the window on; --render and "
                             "--info work without one\n");
        return 1;
    }
    // The track is read, and the canvas made ready, while Qt starts on this thread; with a
    // map, the map's memory and the tiles of the track's first view too.
    std::optional<EarlyTiles> earlyTiles;
    std::optional<EarlyLoad> early;
    if (!line.trackFile.empty() && !line.leaveToToolkit) {
        std::function<void(const TrackData &)> whenLoaded;
        if (line.map) {
            earlyTiles.emplace(
                TForm1::EarlyMapTiles(*line.map, line.projection.value_or(MapProjection::Degrees)));
            whenLoaded = [&earlyTiles](const TrackData &store) { earlyTiles->work(store); };
        }
        early.emplace(line.trackFile, TForm1::FirstCanvasBytes(), TrackStore,
                      std::move(whenLoaded));
    }
    QApplication application(argc, argv);
    // No display name: Qt would add it to the window's title, which must read " Pelmora" alone.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.pelmora.Pelmora"));
    QApplication::setWindowIcon(AppIcon());
    if (line.leaveToToolkit) {
        line = ParseCommandLine(Arguments(argc, argv));
        if (line.mode != CommandLine::Mode::Window) {
            if (line.mode != CommandLine::Mode::UsageError) {
                line.error = QStringLiteral("Give Qt's options to the viewer's window only.");
            }
            PrintUsageError(line);
            return 2;
        }
    }
    RunGuarded(nullptr, [&] {
        RunWindow(line, early ? &*early : nullptr, earlyTiles ? &*earlyTiles : nullptr, onShown);
    });
    return 0; // however the window ended
}

} // namespace pelmora

// The window library's entry point, the one symbol the program looks up when it loads it.
extern "C" __attribute__((visibility("default"))) int pelmora_run(int argc, char *argv[])
{
    return pelmora::RunPelmora(argc, argv);
}
