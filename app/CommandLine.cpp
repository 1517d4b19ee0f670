/*
 * Turns the program's arguments into a CommandLine request and runs the two headless requests that
 * need no window. ParseCommandLine checks in a fixed order (toolkit options, help, version, file
 * count, option pairings, then --render's values) and returns at the first verdict, always
 * carrying the help text. RenderTrackToPng and PrintTrackInfo both load the file into the shared
 * TrackStore through LoadReporting and only then draw or print from that store. A file read only
 * in part is still drawn or printed, but the exit status is then 1.
 */
#include "CommandLine.h"

#include "CanvasSurface.h"
#include "DrawTrack.h"
#include "TrackFile.h"
#include "TrackStore.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <charconv>
#include <ostream>

namespace {

constexpr int MinScale = 500, MaxScale = 50000; // the zoom slider's range
// The largest width or height --size accepts; at 16384x16384 an RGB32 image already takes 16384 ×
// 16384 × 4 = 1,073,741,824 bytes.
constexpr int MaxSide = 16384;

// Options of Qt's own that QApplication takes off the command line before we see it.
bool IsToolkitOption(const QString &name)
{
    // Built once, on the first call; the match is exact and case-sensitive, so only names spelled
    // as listed are left to Qt.
    static const QStringList names = {QStringLiteral("platform"),
                                      QStringLiteral("platformpluginpath"),
                                      QStringLiteral("platformtheme"),
                                      QStringLiteral("plugin"),
                                      QStringLiteral("qwindowgeometry"),
                                      QStringLiteral("qwindowicon"),
                                      QStringLiteral("qwindowtitle"),
                                      QStringLiteral("reverse"),
                                      QStringLiteral("session"),
                                      QStringLiteral("display"),
                                      QStringLiteral("geometry"),
                                      QStringLiteral("style"),
                                      QStringLiteral("stylesheet"),
                                      QStringLiteral("widgetcount"),
                                      QStringLiteral("name"),
                                      QStringLiteral("title"),
                                      QStringLiteral("visual"),
                                      QStringLiteral("sync")};
    return names.contains(name);
}

// Keeps everything already parsed, helpText included, so the caller can print the reason together
// with the usage.
CommandLine UsageError(CommandLine line, const QString &reason)
{
    line.mode = CommandLine::Mode::UsageError;
    line.error = reason;
    return line;
}

std::string Local(const QString &text)
{
    // Converts to the locale's 8-bit encoding for names written to a byte stream.
    return text.toLocal8Bit().toStdString();
}

std::string Shortest(float value)
{
    // std::to_chars with no format gives the shortest text that reads back as the same float, so
    // 0.1f prints as 0.1 rather than 0.100000001; 32 characters hold any float.
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string(text.data(), end);
}

// Loads the file as Open does. False when it could not be opened; loadProblem tells of a file
// read only in part, whose points stay.
bool LoadReporting(const QString &trackFile, std::ostream &err, bool &loadProblem)
{
    // Reset first, so the caller never sees a value left from an earlier call.
    loadProblem = false;
    try {
        // encodeName gives the name's bytes in the local file-system encoding.
        LoadTrackFile(QFile::encodeName(trackFile).toStdString());
    } catch (const TrackFileError &error) {
        err << "pelmora: " << error.what() << '\n';
        // Nothing loaded: the caller exits with 1 and draws or prints nothing.
        if (!error.loadedSomething()) {
            return false;
        }
        loadProblem = true;
    }
    return true;
}

} // namespace

CommandLine ParseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Makes -render or -scale read as long options rather than as groups of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral("A viewer for recorded position tracks."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption render(QStringLiteral("render"),
                                    QStringLiteral("Draw FILE into a PNG image, with no window."));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("The PNG image --render writes."),
                                    QStringLiteral("OUT.png"));
    const QCommandLineOption scale(QStringLiteral("scale"),
                                   QStringLiteral("Pixels per coordinate unit, 500 to 50000 "
                                                  "(default 15000)."),
                                   QStringLiteral("N"));
    const QCommandLineOption size(QStringLiteral("size"),
                                  QStringLiteral("The image's width and height, each 1 to 16384 "
                                                 "(default 557x460)."),
                                  QStringLiteral("WxH"));
    const QCommandLineOption info(QStringLiteral("info"),
                                  QStringLiteral("Print what FILE loads into the viewer."));
    parser.addOptions({render, output, scale, size, info});
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A track file."),
                                 QStringLiteral("[file]"));

    CommandLine line;
    line.helpText = parser.helpText();
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        // std::all_of is true for an empty list, hence the isEmpty test: a failure with no unknown
        // option, such as a missing value, is a usage error.
        if (!unknown.isEmpty() && std::all_of(unknown.begin(), unknown.end(), IsToolkitOption)) {
            line.leaveToToolkit = true; // judged again once Qt has taken its own options
            return line;
        }
        return UsageError(line, parser.errorText());
    }
    // The help option covers -h and --help; --help-all is looked up by name, and help wins over
    // version when both are given.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        line.mode = CommandLine::Mode::Help;
        return line;
    }
    if (parser.isSet(version)) {
        line.mode = CommandLine::Mode::Version;
        return line;
    }

    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        return UsageError(line, QStringLiteral("Only one track file can be given."));
    }
    // value(0) is an empty string when no file was given, which Window mode accepts.
    line.trackFile = files.value(0);
    const bool headless = parser.isSet(render) || parser.isSet(info);
    if (parser.isSet(render) && parser.isSet(info)) {
        return UsageError(line, QStringLiteral("--render and --info cannot be used together."));
    }
    // Output, scale and size only mean something to --render, so they are refused with --info or
    // in Window mode.
    if (!parser.isSet(render) &&
        (parser.isSet(output) || parser.isSet(scale) || parser.isSet(size))) {
        return UsageError(line, QStringLiteral("--output, --scale and --size go with --render."));
    }
    // Both headless modes read a file, so they cannot run without one.
    if (headless && line.trackFile.isEmpty()) {
        return UsageError(line, QStringLiteral("A track file is needed."));
    }
    if (parser.isSet(info)) {
        line.mode = CommandLine::Mode::Info;
        return line;
    }
    // Neither --render nor --info: Window mode, with the defaults set in CommandLine.
    if (!parser.isSet(render)) {
        return line;
    }

    line.mode = CommandLine::Mode::Render;
    line.output = parser.value(output);
    // The output is the one value --render must be given; size and scale have defaults.
    if (line.output.isEmpty()) {
        return UsageError(line, QStringLiteral("--render needs -o OUT.png."));
    }
    if (parser.isSet(scale)) {
        bool ok = false;
        // "abc" leaves ok false and "400" is below 500, so both are refused, quoted as typed.
        line.scale = parser.value(scale).toInt(&ok);
        if (!ok || line.scale < MinScale || line.scale > MaxScale) {
            return UsageError(line,
                              QStringLiteral("--scale takes a whole number from 500 to 50000, "
                                             "not \"%1\".")
                                  .arg(parser.value(scale)));
        }
    }
    if (parser.isSet(size)) {
        // At most five digits a side keeps toInt clear of overflow: "800x600" gives 800 and 600,
        // while "99999x1" matches but fails the range check. Text that does not match captures
        // nothing, which toInt makes 0, and hasMatch refuses it anyway.
        static const QRegularExpression form(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
        const QRegularExpressionMatch match = form.match(parser.value(size));
        const int width = match.captured(1).toInt(), height = match.captured(2).toInt();
        if (!match.hasMatch() || width < 1 || width > MaxSide || height < 1 || height > MaxSide) {
            return UsageError(line, QStringLiteral("--size takes WxH, each from 1 to 16384, "
                                                   "not \"%1\".")
                                        .arg(parser.value(size)));
        }
        line.size = QSize(width, height);
    }
    return line;
}

// A failure to load, make the image, draw or save returns 1 at once; a load in part still writes
// the image and returns 1 at the end.
int RenderTrackToPng(const CommandLine &request, std::ostream &err)
{
    bool loadProblem = false;
    if (!LoadReporting(request.trackFile, err, loadProblem)) {
        return 1;
    }
    // Set on the shared store before DrawTrack runs: 15000 unless --scale gave another.
    TrackStore.DrawScale = request.scale;

    QImage canvas(request.size, QImage::Format_RGB32);
    // A null image means the pixels could not be had, as can happen at the largest sizes.
    if (canvas.isNull()) {
        err << "pelmora: cannot make an image of " << request.size.width() << "x"
            << request.size.height() << " pixels\n";
        return 1;
    }
    // The window's own colour and surface, so the picture is the one Render draws.
    CanvasSurface surface(canvas, QApplication::palette().color(QPalette::Window));
    // An exception while drawing ends the command with 1 and no file written.
    try {
        DrawTrack(surface);
    } catch (const std::exception &error) {
        err << "pelmora: " << error.what() << '\n';
        return 1;
    }
    // Written as PNG whatever the output name's suffix.
    if (!canvas.save(request.output, "PNG")) {
        err << "pelmora: cannot write \"" << Local(request.output) << "\"\n";
        return 1;
    }
    return loadProblem ? 1 : 0;
}

int PrintTrackInfo(const QString &trackFile, std::ostream &out, std::ostream &err)
{
    bool loadProblem = false;
    if (!LoadReporting(trackFile, err, loadProblem)) {
        return 1;
    }
    // Read only after the load, so the figures are those of this file, or of the part of it that
    // was read.
    const TrackData &store = TrackStore;
    out << "file: " << Local(trackFile) << '\n'
        << "declared: " << store.DeclaredCount << '\n'
        << "points: " << store.PointCount << '\n'
        << "min-x: " << Shortest(store.MinX) << '\n'
        << "max-y: " << Shortest(store.MaxY) << '\n'
        << "min-y: " << Shortest(store.MinY) << '\n'
        << "min-time: " << store.MinTime << '\n'
        << "max-time: " << store.MaxTime << '\n';
    // A file read in part prints its figures and still returns 1.
    return loadProblem ? 1 : 0;
}
