/*
 * Turns the program's arguments into a CommandLine: the window (with or without a file), --render,
 * --info, help, version, a usage error, or a line handed back for Qt to strip its own options
 * first. A bare start (no arguments, or one that does not begin with '-') skips the parser
 * altogether. Otherwise ArgumentBytes turns every argument into text that QCommandLineParser can
 * take, and turns the values it returns back into the original bytes. CheckCommonRules applies the
 * rules between options before any value is read. ReadRenderOptions then checks --render's values
 * one at a time and returns at the first one that fails.
 */
#include "app/window/WindowCommandLine.h"

#include "app/program/OutputFile.h"
#include "app/window/ImageFormats.h"
#include "track/TrackStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

// Options of Qt's own that QApplication takes off the command line before we see it.
bool IsToolkitOption(const QString &name)
{
    // Built once, on the first call; contains() matches whole names and is case-sensitive, so any
    // other unknown option makes the parse a usage error.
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

// Qt's parser takes text, but a file name is bytes and need not be UTF-8. An argument that
// would not come back unchanged from text stands in the parser as a placeholder, a
// noncharacter and its index, that leads back to its bytes.
class ArgumentBytes
{
public:
    // Fills m_text in the order of arguments, the program's own name included, so the parser sees
    // the same argument list it would get from text.
    explicit ArgumentBytes(const std::vector<std::string> &arguments)
    {
        for (const std::string &argument : arguments) {
            // --name=value: only the value can be a name.
            const std::size_t equals = argument.rfind("--", 0) == 0 ? argument.find('=') : npos;
            if (equals != npos) {
                m_text << QString::fromUtf8(argument.substr(0, equals + 1)) +
                              textFor(argument.substr(equals + 1));
            } else {
                m_text << textFor(argument);
            }
        }
    }

    [[nodiscard]] const QStringList &text() const { return m_text; }

    // The bytes behind a value the parser returns.
    [[nodiscard]] std::string bytes(const QString &value) const
    {
        if (value.startsWith(Marker)) {
            bool ok = false;
            const auto index = value.mid(1).toULongLong(&ok);
            if (ok && index < m_raw.size()) {
                return m_raw[index];
            }
        }
        return value.toStdString();
    }

private:
    static constexpr std::size_t npos = std::string::npos;
    // This character encodes and decodes through UTF-8 unchanged, so textFor has to turn away raw
    // text that begins with it on its own; otherwise bytes() would read such an argument as an
    // index.
    static constexpr QChar Marker{0xFDD0};

    // fromStdString decodes as UTF-8 and puts replacement characters where the bytes are invalid,
    // so a Latin-1 "caf\xE9" does not encode back to the same bytes. Its bytes are stored, and the
    // placeholder's number is their index in m_raw.
    QString textFor(const std::string &raw)
    {
        QString text = QString::fromStdString(raw);
        if (text.toStdString() == raw && !text.startsWith(Marker)) {
            return text;
        }
        m_raw.push_back(raw);
        return Marker + QString::number(m_raw.size() - 1);
    }

    QStringList m_text;
    std::vector<std::string> m_raw;
};

// Made anew for each parse, so the help texts take the current limits through arg(); the help
// lists the options in the order addOptions is given them, not in this order.
struct Options
{
    QCommandLineOption render{QStringLiteral("render"),
                              QStringLiteral("Draw FILE into an image, with no window.")};
    QCommandLineOption output{{QStringLiteral("o"), QStringLiteral("output")},
                              QStringLiteral("The image --render writes; - for standard output."),
                              QStringLiteral("OUT.png")};
    QCommandLineOption scale{QStringLiteral("scale"),
                             QStringLiteral("Pixels per coordinate unit, %1 to %2 (default %3).")
                                 .arg(MinDrawScale)
                                 .arg(MaxDrawScale)
                                 .arg(InitialDrawScale),
                             QStringLiteral("N")};
    QCommandLineOption fit{QStringLiteral("fit"),
                           QStringLiteral("Choose the scale and place that show the whole track.")};
    QCommandLineOption size{QStringLiteral("size"),
                            QStringLiteral("The image's width and height, each 1 to %1 "
                                           "(default %2x%3).")
                                .arg(LargestImageSide)
                                .arg(DefaultImageSize.width())
                                .arg(DefaultImageSize.height()),
                            QStringLiteral("WxH")};
    QCommandLineOption scaleFactor{
        QStringLiteral("scale-factor"),
        QStringLiteral("Device pixels to each pixel of --size, 1 to %1 (default 1): an image "
                       "for a Hi-DPI screen.")
            .arg(LargestScaleFactor),
        QStringLiteral("N")};
    QCommandLineOption legend{QStringLiteral("legend"),
                              QStringLiteral("Draw the track card: name, times, length and the "
                                             "colours' times.")};
    QCommandLineOption colourBy{
        QStringLiteral("colour-by"),
        QStringLiteral("What the track's colours follow: time (the default), elevation, speed, "
                       "heart-rate, cadence, power or temperature."),
        QStringLiteral("VALUE")};
    QCommandLineOption map{QStringLiteral("map"),
                           QStringLiteral("A map under the track: a tile URL with {z}, {x} and "
                                          "{y}, an .mbtiles file or a folder of Z/X/Y tiles."),
                           QStringLiteral("SOURCE")};
    QCommandLineOption mapTimeout{
        QStringLiteral("map-timeout"),
        QStringLiteral("Seconds --render waits for the map's tiles in all (default %1).")
            .arg(DefaultMapTimeout),
        QStringLiteral("S")};
    QCommandLineOption projection{
        QStringLiteral("projection"),
        QStringLiteral("How latitude runs down the drawing: degrees (the default) or mercator, "
                       "where shapes are true."),
        QStringLiteral("NAME")};
    QCommandLineOption info{QStringLiteral("info"),
                            QStringLiteral("Print what FILE loads into the viewer.")};
};

// Takes the line by value, so whatever fields were already set go back with the error.
CommandLine UsageError(CommandLine line, const QString &reason)
{
    line.mode = CommandLine::Mode::UsageError;
    line.error = reason;
    return line;
}

// The checks every mode shares: one file at most, and the render options only with --render.
std::optional<QString> CheckCommonRules(const QCommandLineParser &parser, const Options &options)
{
    // The first rule that fails is the one reported, so the order decides which message the user
    // sees when several rules fail at once.
    if (parser.positionalArguments().size() > 1) {
        return QStringLiteral("Only one track file can be given.");
    }
    if (parser.isSet(options.render) && parser.isSet(options.info)) {
        return QStringLiteral("--render and --info cannot be used together.");
    }
    if (!parser.isSet(options.render) &&
        (parser.isSet(options.output) || parser.isSet(options.scale) ||
         parser.isSet(options.size) || parser.isSet(options.fit) || parser.isSet(options.legend))) {
        return QStringLiteral("--output, --scale, --size, --fit and --legend go with --render.");
    }
    if (!parser.isSet(options.render) && parser.isSet(options.colourBy)) {
        return QStringLiteral("--colour-by goes with --render.");
    }
    if (!parser.isSet(options.render) && parser.isSet(options.scaleFactor)) {
        return QStringLiteral("--scale-factor goes with --render.");
    }
    if (parser.isSet(options.info) && parser.isSet(options.map)) {
        return QStringLiteral("--map goes with --render or the window.");
    }
    if (parser.isSet(options.info) && parser.isSet(options.projection)) {
        return QStringLiteral("--projection goes with --render or the window.");
    }
    // --map-timeout needs both --render and --map; either one alone is refused.
    if (parser.isSet(options.mapTimeout) &&
        !(parser.isSet(options.render) && parser.isSet(options.map))) {
        return QStringLiteral("--map-timeout goes with --render and --map.");
    }
    // Only --render and --info need a file; the window may start with none.
    if ((parser.isSet(options.render) || parser.isSet(options.info)) &&
        parser.positionalArguments().isEmpty()) {
        return QStringLiteral("A track file is needed.");
    }
    return std::nullopt;
}

CommandLine ReadRenderOptions(CommandLine line, const QCommandLineParser &parser,
                              const Options &options, const ArgumentBytes &bytes)
{
    line.mode = CommandLine::Mode::Render;
    // An empty value is refused as well as a missing one, as with --output "".
    if (!parser.isSet(options.output) || parser.value(options.output).isEmpty()) {
        return UsageError(line, QStringLiteral("--render needs -o OUT.png."));
    }
    line.output = bytes.bytes(parser.value(options.output));
    // NameTheSameFile is asked only when no image format matches the name. When it says yes, the
    // line goes back as Render with imageFormat untouched and none of the options after this point
    // read.
    const std::optional<QByteArray> format = ImageFormatFor(line.output);
    if (!format && NameTheSameFile(line.trackFile, line.output)) {
        return line; // refused when run, for the graver reason
    }
    if (!format) {
        return UsageError(line, QStringLiteral("-o names a kind of image that cannot be written; "
                                               "its suffix can be %1.")
                                    .arg(WritableImageFormats()));
    }
    line.imageFormat = *format;
    line.fit = parser.isSet(options.fit);
    line.legend = parser.isSet(options.legend);
    if (parser.isSet(options.colourBy)) {
        const QString name = parser.value(options.colourBy);
        const std::optional<ColourBy> colouring = ColouringNamed(name.toStdString());
        if (!colouring) {
            return UsageError(line, QStringLiteral("--colour-by takes time, elevation, speed, "
                                                   "heart-rate, cadence, power or temperature, "
                                                   "not \"%1\".")
                                        .arg(name));
        }
        line.colourBy = *colouring;
    }
    if (parser.isSet(options.mapTimeout)) {
        bool ok = false;
        const QString given = parser.value(options.mapTimeout);
        line.mapTimeout = given.toDouble(&ok);
        if (!ok || !std::isfinite(line.mapTimeout) || line.mapTimeout <= 0) {
            return UsageError(line, QStringLiteral("--map-timeout takes seconds above 0, "
                                                   "not \"%1\".")
                                        .arg(given));
        }
    }
    // The clash with --fit is checked before the number, so "--fit --scale abc" reports the clash.
    // The range is inclusive at both ends.
    if (parser.isSet(options.scale)) {
        if (line.fit) {
            return UsageError(line, QStringLiteral("--scale and --fit cannot be used together."));
        }
        bool ok = false;
        line.scale = parser.value(options.scale).toInt(&ok);
        if (!ok || line.scale < MinDrawScale || line.scale > MaxDrawScale) {
            return UsageError(line, QStringLiteral("--scale takes a whole number from %1 to %2, "
                                                   "not \"%3\".")
                                        .arg(MinDrawScale)
                                        .arg(MaxDrawScale)
                                        .arg(parser.value(options.scale)));
        }
    }
    if (parser.isSet(options.size)) {
        // One to five digits a side keeps toInt in range. Where the match fails, captured() gives
        // empty text and the sides read 0, but the hasMatch() test refuses it anyway. "800x600"
        // gives QSize(800, 600); "800X600" and " 800x600" fail.
        static const QRegularExpression form(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
        const QRegularExpressionMatch match = form.match(parser.value(options.size));
        const int width = match.captured(1).toInt(), height = match.captured(2).toInt();
        if (!match.hasMatch() || width < 1 || width > LargestImageSide || height < 1 ||
            height > LargestImageSide) {
            return UsageError(line, QStringLiteral("--size takes WxH, each from 1 to %1, "
                                                   "not \"%2\".")
                                        .arg(LargestImageSide)
                                        .arg(parser.value(options.size)));
        }
        line.size = QSize(width, height);
    }
    // Read after --size, so the product test uses the size given, or the default size
    // ParseCommandLine set when none was given. For example, --size 4000x3000 --scale-factor 3
    // tests 12000 against LargestImageSide.
    if (parser.isSet(options.scaleFactor)) {
        bool ok = false;
        const QString given = parser.value(options.scaleFactor);
        line.scaleFactor = given.toInt(&ok);
        if (!ok || line.scaleFactor < 1 || line.scaleFactor > LargestScaleFactor) {
            return UsageError(line, QStringLiteral("--scale-factor takes a whole number from 1 "
                                                   "to %1, not \"%2\".")
                                        .arg(LargestScaleFactor)
                                        .arg(given));
        }
        // The image's own sides are held to the same bound as the size's.
        if (std::max(line.size.width(), line.size.height()) * line.scaleFactor > LargestImageSide) {
            return UsageError(line, QStringLiteral("--size %1x%2 at --scale-factor %3 makes an "
                                                   "image larger than %4 pixels a side.")
                                        .arg(line.size.width())
                                        .arg(line.size.height())
                                        .arg(line.scaleFactor)
                                        .arg(LargestImageSide));
        }
    }
    return line;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string> &arguments)
{
    // How the desktop starts the viewer, `pelmora` or `pelmora FILE`, needs no parser: the
    // start-up is the one place where the parser's cost shows.
    if (arguments.size() == 1 ||
        (arguments.size() == 2 && !arguments[1].empty() && arguments[1][0] != '-')) {
        CommandLine line;
        line.scale = InitialDrawScale;
        line.size = DefaultImageSize;
        if (arguments.size() == 2) {
            line.trackFile = arguments[1];
        }
        return line;
    }
    // Built before the parser, because parse() only takes the converted text and every value that
    // names a file has to be mapped back through it.
    const ArgumentBytes bytes(arguments);
    QCommandLineParser parser;
    // With this mode "-render" parses the same as "--render", and "-o" is still found as the
    // option named o.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral("A viewer for recorded position tracks."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const Options options;
    parser.addOptions({options.render, options.output, options.scale, options.fit, options.size,
                       options.scaleFactor, options.legend, options.colourBy, options.projection,
                       options.map, options.mapTimeout, options.info});
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("A track file; - for standard input."),
                                 QStringLiteral("[file]"));

    CommandLine line;
    line.scale = InitialDrawScale;
    line.size = DefaultImageSize;
    if (QCoreApplication::instance() != nullptr) {
        line.helpText = parser.helpText(); // its usage line names the program, from the application
    }
    // parse() fails on unknown options and on missing values. The line goes to the toolkit only
    // when every unknown name is one of Qt's own; mixed with any other unknown name, it is the
    // parser's error.
    if (!parser.parse(bytes.text())) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty() && std::all_of(unknown.begin(), unknown.end(), IsToolkitOption)) {
            line.leaveToToolkit = true; // judged again once Qt has taken its own options
            return line;
        }
        return UsageError(line, parser.errorText());
    }
    // Help and version are checked before any of the program's own rules, so "--help --info" shows
    // the help.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        line.mode = CommandLine::Mode::Help;
        return line;
    }
    if (parser.isSet(version)) {
        line.mode = CommandLine::Mode::Version;
        return line;
    }
    if (const std::optional<QString> broken = CheckCommonRules(parser, options)) {
        return UsageError(line, *broken);
    }
    if (!parser.positionalArguments().isEmpty()) {
        // Only the first positional argument is used, since CheckCommonRules refused more than
        // one; it goes through bytes() so that a file name that is not UTF-8 is kept.
        line.trackFile = bytes.bytes(parser.positionalArguments().constFirst());
    }
    // Returns before --projection and --map are read; CheckCommonRules has already refused both
    // with --info.
    if (parser.isSet(options.info)) {
        line.mode = CommandLine::Mode::Info;
        return line;
    }
    if (parser.isSet(options.projection)) {
        const QString name = parser.value(options.projection);
        line.projection = ProjectionNamed(name.toStdString());
        if (!line.projection) {
            return UsageError(line, QStringLiteral("--projection takes degrees or mercator, "
                                                   "not \"%1\".")
                                        .arg(name));
        }
    }
    if (parser.isSet(options.map)) {
        // Checked before anything is drawn: a source that cannot serve is the request's fault.
        const ResolvedMapSource resolved = ResolveMapSource(bytes.bytes(parser.value(options.map)));
        if (!resolved.source) {
            QString reason = QString::fromStdString(resolved.problem);
            if (!reason.isEmpty()) {
                reason[0] = reason[0].toUpper();
            }
            return UsageError(line, reason + '.');
        }
        line.map = resolved.source;
    }
    // --render's options are read last, after the projection and the map; with no --render the
    // line stands as the window's, with or without a file.
    if (parser.isSet(options.render)) {
        return ReadRenderOptions(line, parser, options, bytes);
    }
    return line;
}

} // namespace pelmora
