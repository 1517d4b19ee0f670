// The headless command line, run as a user would: the real executable, with no display.
#include "app/program/HeadlessCommandLine.h"
#include "app/window/WindowCommandLine.h"
#include "tests/app/window/WindowHarness.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TempFile.h"

#include "app/window/ImageFormats.h"
#include "draw/TrackView.h"
#include "track/TrackFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pelmora;

namespace {

// The outcome of one run of the executable: its exit status and everything it wrote to standard
// output and standard error, each captured whole as a std::string.
struct Finished
{
    // Stays -1 when the process did not exit normally, so a crashed run never matches the statuses
    // 0, 1 or 2 that the tests expect.
    int status = -1;
    std::string out, err;
};

// Runs pelmora with these arguments, with no display and no platform chosen.
Finished Pelmora(const QStringList &arguments,
                 QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    // The test program's own main sets QT_QPA_PLATFORM to offscreen, and systemEnvironment() would
    // pass that on. Removing it, along with both display variables, makes every headless path
    // prove it needs no platform at all. XDG_CONFIG_HOME is still passed on, so the child's
    // settings also land in the run's own folder.
    QProcess process;
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PELMORA_EXECUTABLE), arguments);
    // Waits at most 60 seconds. The streams are read afterwards whatever happened, so a slow run
    // shows up as a wrong status rather than a hang.
    process.waitForFinished(60000);
    // A crash becomes -1 here instead of whatever exitCode() holds, which has no meaning after an
    // abnormal exit.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// Converts a std::string, such as a fixture path, into the QString that QProcess arguments and
// QFile need.
QString Q(const std::string &text)
{
    return QString::fromStdString(text);
}

// The three-point text fixture that most of these runs load. It is a QString so it can go straight
// into an argument list.
const QString Track = Q(Fixture("three-points-lf.txt"));

// A text track whose header declares 2 and which gives two records. The DrawingError case expects
// it to load and then fail while drawing. It is a namespace-level object, so its path stays valid
// while the parameter list below is built and run.
const TempFile Unprojectable("2\n0 1 0 0 0 0 0 0 0\n-3e38 1 0 0 0 0 0 1 0\n");

// One row of the --render status table: the track to load, the exit status, whether an image must
// exist afterwards, and a piece of the expected standard error.
struct RenderCase
{
    const char *name;
    std::string file;
    int status;
    bool imageWritten;
    // An empty message is stricter than "anything": the test then demands that no "pelmora:" line
    // appears at all.
    std::string message; // on standard error; empty for none
};

// Lets gtest label a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const RenderCase &row, std::ostream *out)
{
    *out << row.name;
}

class RenderOption : public ::testing::TestWithParam<RenderCase>
{
};

// The output is the placeholder's path plus ".png", a path nobody else uses. Whether it exists is
// recorded before it is removed, so no row leaves an image behind, even one that fails.
TEST_P(RenderOption, ExitsAndWritesAsTheLoadAndDrawingWent)
{
    const RenderCase &c = GetParam();
    const TempFile placeholder("");
    const QString image = Q(placeholder.path()) + ".png";
    const Finished run = Pelmora({"--render", Q(c.file), "-o", image});
    const bool written = QFile::exists(image);
    QFile::remove(image);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(written, c.imageWritten);
    if (c.message.empty()) {
        // A quiet run: only the absence of the program's prefix is checked, so other output on
        // standard error would not fail this.
        EXPECT_EQ(run.err.find("pelmora:"), std::string::npos) << run.err;
    } else {
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// Status 1 alone does not say whether an image was written. A partly read file still draws and
// writes one, while an unopenable file or a drawing error writes none. The last argument names
// each instance after its row.
INSTANTIATE_TEST_SUITE_P(
    Statuses, RenderOption,
    ::testing::Values(RenderCase{"CleanLoad", Fixture("three-points-lf.txt"), 0, true, ""},
                      RenderCase{"ReadInPartStillDraws", Fixture("count-3-two-records.txt"), 1,
                                 true, "2 of 3 points read"},
                      RenderCase{"CannotOpen", "/no/such/track.txt", 1, false,
                                 "pelmora: Cannot open track file \"/no/such/track.txt\""},
                      RenderCase{"DrawingError", Unprojectable.path(), 1, false,
                                 "pelmora: Invalid floating point operation"}),
    [](const auto &info) { return std::string(info.param.name); });

// A missing folder fails at the write, after loading and drawing: status 1, and a message that
// quotes the path in full.
TEST(RenderOption, CannotWriteTheImage)
{
    const Finished run =
        Pelmora({"--render", Q(Fixture("three-points-lf.txt")), "-o", "/no/such/folder/out.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("pelmora: cannot write \"/no/such/folder/out.png\""), std::string::npos);
}

// The written file's leading bytes must match the format its suffix names. An output with no
// suffix still comes out as PNG, and ".BMP" in capitals still gives BMP, so suffixes are matched
// without regard to case.
TEST(RenderOption, WritesTheFormatItsOutputsSuffixNames)
{
    const TempFile placeholder("");
    const struct
    {
        const char *suffix;
        std::string magic; // the format's first bytes
    } formats[] = {{".png", "\x89PNG"},
                   {"", "\x89PNG"},
                   {".BMP", "BM"},
                   {".jpg", "\xFF\xD8\xFF"},
                   {".ppm", "P6"}};
    for (const auto &f : formats) {
        // Labels any failure with the suffix under test; the no-suffix row shows as an empty
        // label.
        SCOPED_TRACE(f.suffix);
        const QString image = Q(placeholder.path()) + "-image" + f.suffix;
        const Finished run = Pelmora({"--render", Track, "-o", image});
        EXPECT_EQ(run.status, 0) << run.err;
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Reads exactly as many bytes as the expected signature has, so a longer file compares
        // only its start.
        EXPECT_EQ(file.read(qint64(f.magic.size())).toStdString(), f.magic);
        // Removed inside the loop, so each format's file is gone before the next run.
        file.remove();
    }
    // An unknown suffix is a usage error, status 2, not a failed write. It is refused before
    // anything is drawn, so no file appears.
    const QString unwritable = Q(placeholder.path()) + ".webm";
    const Finished run = Pelmora({"--render", Track, "-o", unwritable});
    EXPECT_EQ(run.status, 2);
    // Only the first line of standard error is compared; the list of suffixes in it must be
    // exactly what WritableImageFormats() returns.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              "pelmora: -o names a kind of image that cannot be written; its suffix can be " +
                  WritableImageFormats().toStdString() + ".");
    // Keeps the message check meaningful: the list must at least name png, so it cannot be empty.
    EXPECT_NE(WritableImageFormats().indexOf(QStringLiteral("png")), -1);
    EXPECT_FALSE(QFile::exists(unwritable));
}

// The whole --info output is pinned, key order included. The bounds come in the order min-x,
// max-y, min-y, then the times, then max-x, and that order is part of what is checked. The speed
// is rounded to one decimal: 14175 m in 3600 s is 3.9375 m/s, or 14.175 km/h, printed as 14.2.
TEST(InfoOption, PrintsWhatTheStoreHolds)
{
    const std::string path = Fixture("three-points-lf.txt");
    const Finished run = Pelmora({"--info", Q(path)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "file: " + path +
                           "\nformat: text\ndeclared: 3\npoints: 3\nsegments: 1\nmin-x: -122.5\n"
                           "max-y: 37.8\nmin-y: 37.7\n"
                           "min-time: 0\nmax-time: 3600\nmax-x: -122.4\nduration: 3600\n"
                           "length-m: 14175\n"
                           // Speeds from the positions: two steps of about 7 km in 30 minutes.
                           "speed-max-km-h: 14.2\nspeed-avg-km-h: 14.2\nmoving-time: 3600\n");
    // A clean load prints nothing with the program's prefix on standard error.
    EXPECT_EQ(run.err.find("pelmora:"), std::string::npos);
}

// A track that declares 0 points prints "none" for each bound and 0 for duration and length. Its
// output ends at length-m, so no speed or moving-time lines appear when there are no points.
TEST(InfoOption, AnEmptyTrackHasNoBounds)
{
    const TempFile empty("0\n");
    const Finished run = Pelmora({"--info", Q(empty.path())});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "file: " + empty.path() +
                           "\nformat: text\ndeclared: 0\npoints: 0\nsegments: 0\nmin-x: none\n"
                           "max-y: none\nmin-y: none\n"
                           "min-time: none\nmax-time: none\nmax-x: none\nduration: 0\n"
                           "length-m: 0\n");
}

// The first half checks that a GPX track with times adds a first-date line after length-m. The
// second half builds a file large enough to show that every point is kept.
TEST(InfoOption, AGpxTrackHasItsFirstDateAndItsSegmentsAndALargeOneIsKeptWhole)
{
    const Finished walk = Pelmora({"--info", Q(Fixture("walk.gpx"))});
    EXPECT_EQ(walk.status, 0) << walk.err;
    EXPECT_NE(walk.out.find("\nduration: 240\nlength-m: 830\nfirst-date: 2024-01-31\n"),
              std::string::npos)
        << walk.out;

    // Two segments of 6000 points, with an empty one between them that counts for nothing.
    std::string points;
    // Each longitude is i / 10000, so the 12000 points step from 0 to 1.1999 without repeating.
    // std::to_string prints six decimals, which is enough for that step. At i == 6000 the segment
    // is closed, an empty one is written, and a new one is opened.
    for (int i = 0; i < 12000; ++i) {
        points += (i == 6000 ? "</trkseg><trkseg></trkseg><trkseg>" : "") +
                  std::string("<trkpt lat=\"1\" lon=\"") + std::to_string(i / 1e4) + "\"/>";
    }
    const TempFile large("<gpx><trk><trkseg>" + points + "</trkseg></trk></gpx>");
    const Finished whole = Pelmora({"--info", Q(large.path())});
    EXPECT_EQ(whole.status, 0) << whole.err;
    // For GPX, "declared" is the count of points found, so it equals "points". The empty segment
    // is not counted: two segments, not three.
    EXPECT_NE(whole.out.find("\nformat: gpx\ndeclared: 12000\npoints: 12000\nsegments: 2\n"),
              std::string::npos)
        << whole.out;
    // These points carry no times, so no date line is printed at all.
    EXPECT_EQ(whole.out.find("first-date"), std::string::npos);
}

// The ride's figures, worked out by hand from its values (the heart rate of its third point
// is missing): climbs of 10 and 16 m, descents of 6 and 20 m; every step moves, 830.26 m in
// 240 s.
TEST(InfoOption, SumsUpEachValueTheTrackMeasured)
{
    // Only the tail of the output is compared: these figures must be its last lines, in this
    // order.
    const Finished run = Pelmora({"--info", Q(Fixture("ride.gpx"))});
    EXPECT_EQ(run.status, 0) << run.err;
    // The averages follow from the worked values above. 830.26 m in 240 s is 3.459 m/s, or 12.45
    // km/h, printed as 12.5. The heart-rate minimum, maximum and average leave out the point that
    // lacks one.
    const std::string figures = "first-date: 2024-01-31\n"
                                "elevation-min-m: 100\nelevation-max-m: 120\n"
                                "ascent-m: 26.0\ndescent-m: 26.0\n"
                                "speed-max-km-h: 25.2\nspeed-avg-km-h: 12.5\nmoving-time: 240\n"
                                "heart-rate-min: 120\nheart-rate-avg: 135.0\nheart-rate-max: 150\n"
                                "cadence-avg: 70.0\ncadence-max: 95\n"
                                "power-avg: 200.0\npower-max: 300\n"
                                "temperature-min: 17\ntemperature-max: 18.5\n";
    // Guards the substr below: a shorter output would make its start position overflow, and substr
    // would throw instead of failing cleanly.
    ASSERT_GE(run.out.size(), figures.size());
    EXPECT_EQ(run.out.substr(run.out.size() - figures.size()), figures) << run.out;
}

TEST(RenderOption, ColoursByAValueOrSaysOnceItFallsBackToTime)
{
    QTemporaryDir folder;
    // Every image goes into one temporary folder, always with --fit. The lambda returns the run
    // together with the image path, so the two can be compared afterwards.
    const auto render = [&](const QString &file, const QString &name, const QStringList &more) {
        const QString image = folder.filePath(name);
        return std::pair{Pelmora(QStringList{"--render", file, "-o", image, "--fit"} + more),
                         image};
    };
    // A missing file reads as an empty array, so two missing images would compare equal. The
    // status checks around each comparison rule that out.
    const auto bytes = [](const QString &image) {
        QFile file(image);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QString ride = Q(Fixture("ride.gpx"));
    const auto [plain, plainImage] = render(ride, "plain.png", {});
    const auto [byTime, byTimeImage] = render(ride, "time.png", {"--colour-by", "time"});
    const auto [byPower, byPowerImage] = render(ride, "power.png", {"--colour-by=power"});
    // All three runs must succeed without a word on standard error, since the ride measured power.
    for (const Finished *run : {&plain, &byTime, &byPower}) {
        EXPECT_EQ(run->status, 0) << run->err;
        EXPECT_EQ(run->err, "");
    }
    // Colouring by time gives the same bytes as no option, so time is the default. Colouring by
    // power must change the picture.
    EXPECT_EQ(bytes(byTimeImage), bytes(plainImage));
    EXPECT_NE(bytes(byPowerImage), bytes(plainImage));

    // A track of times and places has speeds, worked out from them.
    const auto [bySpeed, bySpeedImage] = render(Track, "speed.png", {"--colour-by", "speed"});
    EXPECT_EQ(bySpeed.status, 0);
    EXPECT_EQ(bySpeed.err, "");

    // The text format measures nothing else: coloured by time, as without the option.
    const auto [text, textImage] = render(Track, "text.png", {});
    // A value the track lacks is not an error: status 0, one warning line naming the value, and
    // bytes identical to the plain render.
    const auto [fallen, fallenImage] = render(Track, "fallen.png", {"--colour-by", "heart-rate"});
    EXPECT_EQ(fallen.status, 0);
    EXPECT_EQ(fallen.err, "pelmora: the track has no heart rate; it is coloured by time\n");
    EXPECT_EQ(bytes(fallenImage), bytes(textImage));
    EXPECT_NE(bytes(bySpeedImage), bytes(textImage));
    // And with the card, through Qt.
    const auto [card, cardImage] = render(Track, "card.png", {"--colour-by", "power", "--legend"});
    // The same warning is printed when the card is drawn; only the message is checked here, not
    // the image.
    EXPECT_EQ(card.err, "pelmora: the track has no power; it is coloured by time\n");
}

// A partly read file still prints its summary, with the declared and read counts that differ, but
// it exits 1 and names the shortfall on standard error.
TEST(InfoOption, AFileReadInPartPrintsItsSummaryAndFails)
{
    const std::string path = Fixture("count-3-two-records.txt");
    const Finished run = Pelmora({"--info", Q(path)});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("declared: 3\npoints: 2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("2 of 3 points read"), std::string::npos);
}

// When the file cannot be opened no summary is printed at all, only the message.
TEST(InfoOption, AFileThatCannotBeOpenedPrintsOnlyTheMessage)
{
    const Finished run = Pelmora({"--info", "/no/such/track.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Cannot open track file"), std::string::npos);
}

// Parses in-process rather than running the program. Nothing, one file, "-", or a name after "--"
// all open the window. A second file, or a render-only option without --render, is a usage error
// with no track file kept. The scale and size keep their defaults in every case.
TEST(WindowOptions, AFileOrNothingOpensTheWindowAndAnythingElseIsParsed)
{
    const struct
    {
        std::vector<std::string> arguments;
        CommandLine::Mode mode;
        std::string trackFile;
    } cases[] = {
        {{"pelmora"}, CommandLine::Mode::Window, ""},
        {{"pelmora", "walk.gpx"}, CommandLine::Mode::Window, "walk.gpx"},
        {{"pelmora", "-"}, CommandLine::Mode::Window, "-"},
        {{"pelmora", "--", "-walk.gpx"}, CommandLine::Mode::Window, "-walk.gpx"},
        {{"pelmora", "a.txt", "b.txt"}, CommandLine::Mode::UsageError, ""},
        {{"pelmora", "--fit"}, CommandLine::Mode::UsageError, ""},
        {{"pelmora", "--info", "walk.gpx"}, CommandLine::Mode::Info, "walk.gpx"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.mode, c.mode);
        EXPECT_EQ(line.trackFile, c.trackFile);
        EXPECT_EQ(line.scale, InitialDrawScale);
        EXPECT_EQ(line.size, DefaultImageSize);
    }
}

// The program reads the common headless commands itself, without Qt; whatever it takes must be
// what the full parser makes of the same words, and whatever it leaves goes to that parser.
TEST(QuickCommandLine, TakesOnlyWhatTheFullParserReadsTheSameWay)
{
    const struct
    {
        std::vector<std::string> arguments;
        bool quick; // read without Qt
    } cases[] = {
        {{"pelmora", "--info", "walk.gpx"}, true},
        {{"pelmora", "walk.gpx", "--info"}, true},
        {{"pelmora", "--info", "-"}, true},
        {{"pelmora", "--render", "walk.gpx", "-o", "walk.png"}, true},
        {{"pelmora", "--render", "-", "-o", "-"}, true},
        {{"pelmora", "-o", "walk.PNG", "--render", "walk.gpx", "--fit"}, true},
        {{"pelmora", "--render", "walk.gpx", "--output", "out", "--scale", "20000"}, true},
        {{"pelmora", "--render", "walk.gpx", "--output=a.png", "--scale=500", "--size=1x16384"},
         true},
        {{"pelmora", "--render", "walk.gpx", "-o", "a.png", "--size", "1000x800", "--fit"}, true},
        {{"pelmora", "--render", "walk.gpx", "-o", "a.png", "--scale", "015000"}, true},
        {{"pelmora", "--render", "walk.gpx", "-o", "a.png", "--colour-by", "heart-rate"}, true},
        {{"pelmora", "--render", "walk.gpx", "-o", "a.png", "--colour-by=time"}, true},
        // Left to the full parser: other formats, the card, errors, unusual spellings.
        {{"pelmora", "--render", "walk.gpx", "-o", "a.jpg"}, false},
        {{"pelmora", "--render", "walk.gpx", "-o", "a.png", "--legend"}, false},
        {{"pelmora", "--render", "walk.gpx", "-o", "a.png", "--scale", "499"}, false},
        {{"pelmora", "--render", "walk.gpx", "-o", "a.png", "--scale", "+600"}, false},
        {{"pelmora", "--render", "walk.gpx", "-o", "a.png", "--scale", "600", "--fit"}, false},
        {{"pelmora", "--render", "walk.gpx", "-o", "a.png", "--size", "0x10"}, false},
        {{"pelmora", "--render", "walk.gpx", "-o", "a.png", "--colour-by", "hr"}, false},
        {{"pelmora", "--render", "walk.gpx", "-o", "a.png", "--scale-factor", "2"}, false},
        {{"pelmora", "--render", "walk.gpx", "-o", "a.png", "--scale-factor=2"}, false},
        {{"pelmora", "--info", "walk.gpx", "--colour-by", "speed"}, false},
        {{"pelmora", "--render", "walk.gpx", "-o", "a.png", "--size", "123456x10"}, false},
        {{"pelmora", "--render", "walk.gpx", "-o", "a.png", "-o", "b.png"}, false},
        {{"pelmora", "--render", "walk.gpx", "-o", "--fit"}, false},
        {{"pelmora", "--render", "walk.gpx"}, false},
        {{"pelmora", "--render", "walk.gpx", "b.gpx", "-o", "a.png"}, false},
        {{"pelmora", "--render", "--info", "walk.gpx", "-o", "a.png"}, false},
        {{"pelmora", "--info", "walk.gpx", "--fit"}, false},
        {{"pelmora", "--info"}, false},
        {{"pelmora", "--info", "--", "-walk.gpx"}, false},
        {{"pelmora", "--info", "walk.gpx", "-platform", "offscreen"}, false},
        {{"pelmora", "--help"}, false},
        {{"pelmora", "walk.gpx"}, false},
    };
    for (const auto &c : cases) {
        // Joins the arguments with spaces so a failure names the whole command line.
        std::string words;
        for (const std::string &word : c.arguments) {
            words += word + ' ';
        }
        SCOPED_TRACE(words);
        const std::optional<HeadlessCommand> quick = ReadHeadlessCommand(c.arguments);
        // An ASSERT here ends the test at the first case the quick reader takes or leaves wrongly,
        // so later cases are not reported.
        ASSERT_EQ(quick.has_value(), c.quick);
        if (!quick) {
            continue;
        }
        const CommandLine full = ParseCommandLine(c.arguments);
        // For --info, only the mode and the file must agree, because that command carries nothing
        // else.
        if (quick->kind == HeadlessCommand::Kind::Info) {
            EXPECT_EQ(full.mode, CommandLine::Mode::Info);
            EXPECT_EQ(full.trackFile, quick->trackFile);
            continue;
        }
        EXPECT_EQ(full.mode, CommandLine::Mode::Render);
        EXPECT_EQ(full.trackFile, quick->render.trackFile);
        EXPECT_EQ(full.output, quick->render.output);
        EXPECT_EQ(full.scale, quick->render.scale);
        // The quick reader keeps the width and height apart; they are joined into a QSize to
        // compare with the full parser's size.
        EXPECT_EQ(full.size, QSize(quick->render.width, quick->render.height));
        EXPECT_EQ(full.fit, quick->render.fit);
        EXPECT_EQ(full.colourBy, quick->render.colourBy);
        // Every case the quick reader takes must give no card and PNG output, whatever spelling
        // the output path used.
        EXPECT_FALSE(full.legend);
        EXPECT_EQ(full.imageFormat, "png");
    }
}

// Nothing of Qt is loaded for them: the program links none, and the window library, which
// does, is not opened.
TEST(QuickCommandLine, HeadlessCommandsRunWithoutQt)
{
    // LD_DEBUG=files makes the dynamic loader list every library it opens on standard error.
    // libexpat has to appear, which proves the trace is on, so the absence of the Qt libraries and
    // of the window library means something.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PELMORA_EXECUTABLE), {"--info", Track});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    const QString loaded = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_TRUE(loaded.contains(QStringLiteral("libexpat"))) << loaded.toStdString();
    EXPECT_FALSE(loaded.contains(QStringLiteral("libQt6"))) << loaded.toStdString();
    EXPECT_FALSE(loaded.contains(QStringLiteral("pelmora-window")));
}

// Both work with no display or platform, because Pelmora strips them. The version line is the
// macro joined into the literal, followed by a single newline.
TEST(InformationOptions, HelpAndVersionNeedNoDisplay)
{
    const Finished help = Pelmora({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--render"), std::string::npos);
    const Finished version = Pelmora({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "pelmora " PELMORA_VERSION "\n");
}

// One usage error: the arguments, and the exact first line the program must print after "pelmora:
// ".
struct UsageCase
{
    const char *name;
    QStringList arguments;
    std::string reason;
};

void PrintTo(const UsageCase &row, std::ostream *out)
{
    *out << row.name;
}

class UsageError : public ::testing::TestWithParam<UsageCase>
{
};

// Every usage error behaves the same way: status 2, the reason as the first line of standard
// error, the usage text somewhere after it, and nothing on standard output.
TEST_P(UsageError, GivesAReasonAndTheUsageAndExitsTwo)
{
    const Finished run = Pelmora(GetParam().arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "pelmora: " + GetParam().reason);
    EXPECT_NE(run.err.find("Usage:"), std::string::npos);
    EXPECT_EQ(run.out, "");
}

// The reasons pin the bounds the parser enforces: --scale from 500 to 50000, and each --size side
// from 1 to 16384. They also show that an unknown option is named without its dashes and that
// --info with no file gives the same reason as --render with none.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageError,
    ::testing::Values(UsageCase{"UnknownOption", {"--zoom", Track}, "Unknown option 'zoom'."},
                      UsageCase{"MissingOutput", {"--render", Track}, "--render needs -o OUT.png."},
                      UsageCase{
                          "MissingFile", {"--render", "-o", "x.png"}, "A track file is needed."},
                      UsageCase{"SecondFile",
                                {"--render", Track, Track, "-o", "x.png"},
                                "Only one track file can be given."},
                      UsageCase{"ScaleBelowRange",
                                {"--render", Track, "-o", "x.png", "--scale", "499"},
                                "--scale takes a whole number from 500 to 50000, not \"499\"."},
                      UsageCase{"ScaleAboveRange",
                                {"--render", Track, "-o", "x.png", "--scale", "50001"},
                                "--scale takes a whole number from 500 to 50000, not \"50001\"."},
                      UsageCase{"ScaleMalformed",
                                {"--render", Track, "-o", "x.png", "--scale", "15k"},
                                "--scale takes a whole number from 500 to 50000, not \"15k\"."},
                      UsageCase{"SizeWithoutHeight",
                                {"--render", Track, "-o", "x.png", "--size", "640"},
                                "--size takes WxH, each from 1 to 16384, not \"640\"."},
                      UsageCase{"SizeZero",
                                {"--render", Track, "-o", "x.png", "--size", "0x480"},
                                "--size takes WxH, each from 1 to 16384, not \"0x480\"."},
                      UsageCase{"SizeTooLarge",
                                {"--render", Track, "-o", "x.png", "--size", "16385x10"},
                                "--size takes WxH, each from 1 to 16384, not \"16385x10\"."},
                      UsageCase{"RenderAndInfo",
                                {"--render", "--info", Track, "-o", "x.png"},
                                "--render and --info cannot be used together."},
                      UsageCase{"ScaleWithoutRender",
                                {"--scale", "600", Track},
                                "--output, --scale, --size, --fit and --legend go with --render."},
                      UsageCase{"InfoWithoutFile", {"--info"}, "A track file is needed."},
                      UsageCase{"FitWithoutRender",
                                {"--fit", Track},
                                "--output, --scale, --size, --fit and --legend go with --render."},
                      UsageCase{"LegendWithoutRender",
                                {"--legend", Track},
                                "--output, --scale, --size, --fit and --legend go with --render."},
                      UsageCase{"ColourByUnknown",
                                {"--render", Track, "-o", "x.png", "--colour-by", "hr"},
                                "--colour-by takes time, elevation, speed, heart-rate, cadence, "
                                "power or temperature, not \"hr\"."},
                      UsageCase{"ColourByWithoutRender",
                                {"--colour-by", "speed", Track},
                                "--colour-by goes with --render."},
                      UsageCase{"FitAndScale",
                                {"--render", Track, "-o", "x.png", "--fit", "--scale", "600"},
                                "--scale and --fit cannot be used together."}),
    [](const auto &info) { return std::string(info.param.name); });

// --scale-factor takes whole numbers 1 to 4. The last case is checked against the product:
// 100x4097 at 4 gives 400x16388, and 16388 is over the 16384 limit even though each option alone
// is in range.
INSTANTIATE_TEST_SUITE_P(
    ScaleFactor, UsageError,
    ::testing::Values(
        UsageCase{"Zero",
                  {"--render", Track, "-o", "x.png", "--scale-factor", "0"},
                  "--scale-factor takes a whole number from 1 to 4, not \"0\"."},
        UsageCase{"AboveRange",
                  {"--render", Track, "-o", "x.png", "--scale-factor", "5"},
                  "--scale-factor takes a whole number from 1 to 4, not \"5\"."},
        UsageCase{"NotWhole",
                  {"--render", Track, "-o", "x.png", "--scale-factor", "1.5"},
                  "--scale-factor takes a whole number from 1 to 4, not \"1.5\"."},
        UsageCase{
            "WithoutRender", {"--scale-factor", "2", Track}, "--scale-factor goes with --render."},
        UsageCase{"MakesTooLargeAnImage",
                  {"--render", Track, "-o", "x.png", "--size", "100x4097", "--scale-factor", "4"},
                  "--size 100x4097 at --scale-factor 4 makes an image larger than 16384 pixels a "
                  "side."}),
    [](const auto &info) { return std::string(info.param.name); });

// At a scale factor the image is that many times the size each way, the same drawing at
// device pixels (the pixel ratio's), framed as at 1: --fit fits the size, not the image.
TEST(RenderOption, AtAScaleFactorIsTheDrawingAtThatPixelRatio)
{
    // Each case gives the extra options, the factor the image must be multiplied by, and whether
    // the framing comes from fitting or from a fixed scale of 20000.
    const struct
    {
        const char *name = "";
        QStringList options;
        int factor = 1;
        bool fit = false;
    } cases[] = {
        {"FittedTwice", {"--fit", "--scale-factor", "2"}, 2, true},
        {"FittedThreeTimes", {"--fit", "--scale-factor=3"}, 3, true},
        {"AtAScaleFourTimes", {"--scale", "20000", "--scale-factor", "4"}, 4, false},
        {"FittedOnce", {"--fit", "--scale-factor", "1"}, 1, true},
    };
    const std::string track = std::string(PELMORA_EXAMPLES) + "/sample-track-south-east.txt";
    const QSize size(300, 200);
    QTemporaryDir folder;
    const QString once = folder.filePath(QStringLiteral("once.png"));
    // A baseline at factor 1 with --fit, compared byte for byte with the "FittedOnce" case below.
    ASSERT_EQ(Pelmora({"--render", Q(track), "-o", once, "--fit", "--size", "300x200"}).status, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString image = folder.filePath(QStringLiteral("%1.png").arg(c.name));
        const Finished run = Pelmora(
            QStringList{"--render", Q(track), "-o", image, "--size", "300x200"} + c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        const QImage rendered = QImage(image).convertToFormat(QImage::Format_RGB32);
        // The image is the logical size times the factor: 300x200 at 3 is 900x600.
        ASSERT_EQ(rendered.size(), size * c.factor);

        // Rebuilds the expected picture in-process from the same file through the shared
        // TrackStore. The fit is worked out for the logical 300x200, not the scaled image, and the
        // factor goes only to the DrawView. The file is loaded again in each pass so every case
        // starts from the same store.
        LoadTrackFile(track, TrackStore);
        const TrackFit fit =
            c.fit ? FitTrack(TrackStore, size.width(), size.height()) : TrackFit{20000, {}};
        TrackStore.DrawScale = fit.scale;
        QImage expected(size * c.factor, QImage::Format_RGB32);
        CanvasSurface surface(expected, QColor::fromRgb(CanvasBackground));
        DrawTrack(surface, TrackStore,
                  DrawView{fit.pan, ColourBy::Time, MapProjection::Degrees, c.factor});
        EXPECT_EQ(rendered, expected);
        if (c.factor == 1) {
            QFile a(once), b(image);
            ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            // At factor 1 the option must change nothing in the file, not just in the pixels.
            EXPECT_EQ(a.readAll(), b.readAll()); // byte for byte the image without the option
        }
    }
}

using RenderedPicture = WindowHarness;

// Renders at the canvas's exact size and at scale 20000, then does the same in the window through
// its slider and render button. Both are compared as RGB32, so a PNG read back in another format
// still compares pixel by pixel.
TEST_F(RenderedPicture, IsTheWindowsCanvasAfterRenderPixelForPixel)
{
    const TempFile placeholder("");
    const QString image = Q(placeholder.path()) + ".png";
    const QSize client = window->canvas().size();
    const Finished run = Pelmora(
        {"--render", Q(std::string(PELMORA_EXAMPLES) + "/sample-track.txt"), "-o", image, "--scale",
         "20000", "--size", QStringLiteral("%1x%2").arg(client.width()).arg(client.height())});
    ASSERT_EQ(run.status, 0) << run.err;
    const QImage rendered = QImage(image).convertToFormat(QImage::Format_RGB32);
    QFile::remove(image);

    open(std::string(PELMORA_EXAMPLES) + "/sample-track.txt");
    window->TrackBarScale->setValue(20000);
    window->ButtonRender->click();
    EXPECT_EQ(rendered, window->canvas());
}

// The same walk as GPX and as text must draw the same fitted image.
TEST(RenderOption, AGpxTrackDrawsAsTheSamePointsInTheTextFormat)
{
    const TempFile placeholder("");
    const QString fromGpx = Q(placeholder.path()) + "-gpx.png";
    const QString fromText = Q(placeholder.path()) + "-text.png";
    const Finished gpx = Pelmora({"--render", Q(Fixture("walk.gpx")), "-o", fromGpx, "--fit"});
    const Finished text =
        Pelmora({"--render", Q(Fixture("walk-as-text.txt")), "-o", fromText, "--fit"});
    ASSERT_EQ(gpx.status, 0) << gpx.err;
    ASSERT_EQ(text.status, 0) << text.err;
    const QImage a(fromGpx), b(fromText);
    QFile::remove(fromGpx);
    QFile::remove(fromText);
    // Two images that failed to load are both null and would compare equal, so a real image is
    // required first.
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(a, b);
}

// The card in an image is the window's card: same text, same place, same pixels. Without a
// runtime folder from the session, the run still says nothing and leaves nothing behind.
TEST_F(RenderedPicture, WithLegendIsTheWindowsPictureWithItsCard)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString image = temporary.filePath(QStringLiteral("legend.png"));
    const std::string track = std::string(PELMORA_EXAMPLES) + "/sample-ride.gpx";
    const QSize client = window->canvas().size();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    const Finished run = Pelmora({"--render", Q(track), "-o", image, "--fit", "--legend", "--size",
                                  QStringLiteral("%1x%2").arg(client.width()).arg(client.height())},
                                 environment);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("legend.png")});
    const QImage rendered = QImage(image).convertToFormat(QImage::Format_RGB32);

    open(track);
    window->FitTrackToWindow();
    // Comparing before and after turning the card on shows that the match depends on the card
    // actually being drawn.
    EXPECT_NE(rendered, window->picture()); // the card is off at first
    window->setTrackCardShown(true);
    EXPECT_EQ(rendered, window->picture());
}

// The fitted render must equal the window's canvas after its own fit. The south-east sample is
// used because fitting it shifts the view, as the nonzero pan check confirms, so the pan is really
// being compared.
TEST_F(RenderedPicture, WithFitIsTheWindowsCanvasAfterFitPixelForPixel)
{
    const TempFile placeholder("");
    const QString image = Q(placeholder.path()) + ".png";
    const std::string track = std::string(PELMORA_EXAMPLES) + "/sample-track-south-east.txt";
    const QSize client = window->canvas().size();
    const Finished run =
        Pelmora({"--render", Q(track), "-o", image, "--fit", "--size",
                 QStringLiteral("%1x%2").arg(client.width()).arg(client.height())});
    ASSERT_EQ(run.status, 0) << run.err;
    const QImage rendered = QImage(image).convertToFormat(QImage::Format_RGB32);
    QFile::remove(image);

    open(track);
    window->FitTrackToWindow();
    EXPECT_NE(window->view().pan, PanOffset{});
    EXPECT_EQ(rendered, window->canvas());
}

} // namespace
