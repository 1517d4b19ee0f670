#include "ErrorBox.h"
#include "TrackStore.h"
#include "Unit1.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

void SetUpParser(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("A viewer for recorded position tracks."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("A track file to open and draw at start."),
                                 QStringLiteral("[file]"));
}

// --help and --version are answered before the GUI starts, so they need no display.
// Returns the exit code when one of them was asked for.
std::optional<int> AnswerInformationOptions(int argc, char *argv[])
{
    QCoreApplication probe(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(PELMORA_VERSION));
    QCommandLineParser parser;
    SetUpParser(parser);
    if (!parser.parse(QCoreApplication::arguments())) {
        return std::nullopt; // perhaps a Qt option; judged once the GUI has taken its own
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        std::printf("%s", qPrintable(parser.helpText()));
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> exitCode = AnswerInformationOptions(argc, argv)) {
        return *exitCode;
    }

    QApplication application(argc, argv);
    // No display name: Qt would add it to the window's title, which must read " Pelmora" alone.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pelmora/icons/pelmora.xpm")));

    QCommandLineParser parser;
    SetUpParser(parser);
    const bool parsed = parser.parse(QApplication::arguments());
    const QStringList files = parser.positionalArguments();
    if (!parsed || files.size() > 1) {
        const QString reason =
            parsed ? QStringLiteral("Only one track file can be opened.") : parser.errorText();
        std::fprintf(stderr, "%s\n\n%s", qPrintable(reason), qPrintable(parser.helpText()));
        return 2;
    }

    RunGuarded([&] {
        TForm1 window;
        window.show();
        if (!files.isEmpty()) {
            // As Open followed by Render: each reports its own error and the other still runs.
            QTimer::singleShot(0, &window, [&window, path = files.constFirst()] {
                RunGuarded([&] { window.OpenTrackFile(path); });
                RunGuarded([&] { window.ButtonRenderClick(window.ButtonRender); });
            });
        }
        QApplication::exec();
    });
    return 0; // however the window ended
}
