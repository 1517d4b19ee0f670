// The command line as a careful user's scripts meet it: outputs that fail, outputs that would
// overwrite the input, names that are not UTF-8, pipes, and standard input and output.
#include "tests/support/Fixtures.h"
#include "tests/support/TempFile.h"

#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelmora;

namespace {

namespace fs = std::filesystem;

// Result of one shell run: status is the exit code, or -1 when the shell did not exit normally;
// out and err hold everything written to the two streams.
struct Finished
{
    int status = -1;
    std::string out, err;
};

// The environment of a script run with no display and no runtime folder.
QProcessEnvironment Headless()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing these keeps Qt from finding any display, and dropping XDG_RUNTIME_DIR leaves no
    // runtime folder to fall back on.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) {
        environment.remove(QString::fromLatin1(name));
    }
    // PELMORA_EXECUTABLE is a path fixed at build time; scripts quote "$PELMORA" so a path with
    // spaces still works.
    environment.insert(QStringLiteral("PELMORA"), QStringLiteral(PELMORA_EXECUTABLE));
    return environment;
}

// Runs a shell script, in which $PELMORA is the viewer, inside folder. A script can hand the
// viewer names in any bytes, which a QString argument could not.
Finished Shell(const std::string &script, const fs::path &folder)
{
    QProcess process;
    process.setProcessEnvironment(Headless());
    process.setWorkingDirectory(QString::fromStdString(folder.string()));
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), QString::fromStdString(script)});
    process.waitForFinished(60000);
    // exitCode() only means something after a normal exit, so a crash or a kill is reported as -1
    // and can never match an expected status.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

std::string Contents(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // Streaming rdbuf() copies every byte, newlines included, so two files compare exactly.
    text << file.rdbuf();
    return text.str();
}

// A folder of its own for each test, holding a copy of the three-point track as track.txt.
class Scripts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const TempFile marker("");
        folder = marker.path() + ".d";
        fs::create_directory(folder);
        // Each test gets its own copy, so tests that try to overwrite it cannot touch the shared
        // fixture.
        fs::copy_file(Fixture("three-points-lf.txt"), folder / "track.txt");
        // Snapshot of the original bytes, used later to prove the track was left unchanged.
        track = Contents(folder / "track.txt");
    }
    void TearDown() override { fs::remove_all(folder); }

    // The names in the folder other than track.txt.
    std::vector<std::string> others() const
    {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder)) {
            // track.txt is skipped, so a clean run leaves an empty list, or only the outputs the
            // test asked for.
            if (entry.path().filename() != "track.txt") {
                names.push_back(entry.path().filename().string());
            }
        }
        // directory_iterator order is unspecified; sorting makes the comparison with an expected
        // vector stable.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
    std::string track;
};

// With TMPDIR pointed at the test folder, any temporary or runtime folder the viewer made there
// would show up in others(), so the single out.png entry proves none was created.
TEST_F(Scripts, ACleanRenderPrintsNothingAndMakesNoRuntimeFolder)
{
    const Finished run = Shell("TMPDIR=$PWD \"$PELMORA\" --render track.txt -o out.png", folder);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(others(), std::vector<std::string>{"out.png"});
    EXPECT_FALSE(QImage(QString::fromStdString((folder / "out.png").string())).isNull());
}

TEST_F(Scripts, AFailedWriteSaysWhyAndFails)
{
    // Each case must exit with status 1 and print exactly one line naming the path and the
    // system's reason.
    const struct
    {
        const char *name;
        std::string script;
        std::string message;
    } cases[] = {
        {"FullDevice", "\"$PELMORA\" --render track.txt -o /dev/full",
         "pelmora: cannot write \"/dev/full\": No space left on device\n"},
        {"MissingFolder", "\"$PELMORA\" --render track.txt -o no/such/out.png",
         "pelmora: cannot write \"no/such/out.png\": No such file or directory\n"},
        {"AFolder", "mkdir d; \"$PELMORA\" --render track.txt -o d",
         "pelmora: cannot write \"d\": Is a directory\n"},
        {"FullStandardOutput", "\"$PELMORA\" --render track.txt -o - >/dev/full",
         "pelmora: cannot write \"-\": No space left on device\n"},
        {"InfoToAFullStandardOutput", "\"$PELMORA\" --info track.txt >/dev/full",
         "pelmora: cannot write to standard output: No space left on device\n"},
        {"HelpToAFullStandardOutput", "\"$PELMORA\" --help >/dev/full",
         "pelmora: cannot write to standard output: No space left on device\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Finished run = Shell(c.script, folder);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message);
        // Only the AFolder case creates d; removing it after every case (a no-op when it is
        // absent) lets the check below look only for leftover temporaries.
        fs::remove_all(folder / "d");
        EXPECT_EQ(others(), std::vector<std::string>{}); // no temporary left behind
    }
}

TEST_F(Scripts, AnImageNeverReplacesItsOwnTrack)
{
    // The relative target resolves inside the folder, so link.txt points at track.txt.
    ASSERT_EQ(::symlink("track.txt", (folder / "link.txt").c_str()), 0);
    // hard.txt shares track.txt's inode, so only a check on file identity, not on names, can catch
    // it.
    ASSERT_EQ(::link((folder / "track.txt").c_str(), (folder / "hard.txt").c_str()), 0);
    for (const char *output : {"track.txt", "./track.txt", "link.txt", "hard.txt"}) {
        SCOPED_TRACE(output);
        const Finished run =
            Shell(std::string("\"$PELMORA\" --render track.txt -o ") + output, folder);
        // Refusing an output is status 2, distinct from the status 1 of a failed write.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("would replace the track file \"track.txt\""), std::string::npos)
            << run.err;
        EXPECT_EQ(Contents(folder / "track.txt"), track);
    }
    // Standard input redirected from the output file counts too.
    const Finished piped = Shell("\"$PELMORA\" --render - -o hard.txt < track.txt", folder);
    EXPECT_EQ(piped.status, 2);
    EXPECT_EQ(Contents(folder / "track.txt"), track);
}

// Twenty renders into one name at once: the file is always one whole image, never a mix.
TEST_F(Scripts, ParallelRendersIntoOneNameLeaveOneWholeImage)
{
    // Twenty background renders write the same name while wait holds the shell until all of them
    // finish; the large size makes each write take longer, so the writes overlap.
    const Finished run = Shell("for i in $(seq 20); do \"$PELMORA\" --render track.txt -o out.png "
                               "--size 1500x1500 & done; wait",
                               folder);
    EXPECT_EQ(run.err, "");
    // Only out.png may remain: no temporary from any of the twenty runs is left behind.
    EXPECT_EQ(others(), std::vector<std::string>{"out.png"});
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString((folder / "out.png").string()), "PNG"));
    EXPECT_EQ(image.size(), QSize(1500, 1500));
}

TEST_F(Scripts, ReplacingAnImageKeepsItsPermissions)
{
    // An existing file with non-default mode bits, which the render must replace.
    std::ofstream(folder / "out.png") << "old";
    ASSERT_EQ(::chmod((folder / "out.png").c_str(), 0640), 0);
    const Finished run = Shell("\"$PELMORA\" --render track.txt -o out.png", folder);
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat status
    {
    };
    ASSERT_EQ(::stat((folder / "out.png").c_str(), &status), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_NE(Contents(folder / "out.png"), "old");
}

TEST_F(Scripts, NamesThatAreNotUtf8RoundTrip)
{
    // The octal escapes \377 and \376 make single bytes that are never valid UTF-8; the second
    // render checks the --output= spelling, and --info checks that the name is printed back byte
    // for byte.
    const Finished run = Shell("cp track.txt \"$(printf 't\\377.txt')\" && "
                               "\"$PELMORA\" --render \"$(printf 't\\377.txt')\" "
                               "-o \"$(printf 'out\\377.png')\" && "
                               "\"$PELMORA\" --render \"--output=$(printf 'eq\\376.png')\" "
                               "\"$(printf 't\\377.txt')\" && "
                               "\"$PELMORA\" --info \"$(printf 't\\377.txt')\"",
                               folder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(folder / "out\xFF.png"));
    EXPECT_TRUE(fs::exists(folder / "eq\xFE.png"));
    // Only the first line of the --info output is compared, which holds the name.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "file: t\xFF.txt");
}

TEST_F(Scripts, InfoEscapesControlBytesInTheName)
{
    const Finished run = Shell("cp track.txt \"$(printf 'a\\nb\\033[31m.txt')\" && "
                               "\"$PELMORA\" --info \"$(printf 'a\\nb\\033[31m.txt')\"",
                               folder);
    EXPECT_EQ(run.status, 0) << run.err;
    // The newline and ESC bytes come out as \x0A and \x1B, so the name stays on one line and sends
    // no terminal colour sequence.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "file: a\\x0Ab\\x1B[31m.txt");
}

TEST_F(Scripts, StandardInputAndOutputAreReachedByADash)
{
    const Finished info = Shell("\"$PELMORA\" --info - < track.txt", folder);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("points: 3\n"), std::string::npos);

    const Finished piped = Shell("\"$PELMORA\" --render - -o - < track.txt > piped.png && "
                                 "\"$PELMORA\" --render track.txt -o named.png",
                                 folder);
    EXPECT_EQ(piped.status, 0) << piped.err;
    // Reading from standard input and writing to standard output must give the same bytes as the
    // named-file render.
    EXPECT_EQ(Contents(folder / "piped.png"), Contents(folder / "named.png"));

    // A file that is really called "-" is reached by its path.
    const Finished literal =
        Shell("cp track.txt ./- && \"$PELMORA\" --info ./- < /dev/null", folder);
    EXPECT_EQ(literal.status, 0) << literal.err;
    EXPECT_NE(literal.out.find("points: 3\n"), std::string::npos);
}

TEST_F(Scripts, ANamedPipeIsReadAsItComes)
{
    // No writer: an empty file, at once.
    const Finished idle = Shell("mkfifo p && timeout 10 \"$PELMORA\" --info p", folder);
    EXPECT_EQ(idle.status, 1);
    EXPECT_NE(idle.err.find("expected the point count, found the end of the file"),
              std::string::npos)
        << idle.err;
    // A slow writer: the whole track.
    const Finished slow =
        Shell("mkfifo q && (exec 3>q; head -c 10 track.txt >&3; sleep 1; tail -c +11 track.txt "
              ">&3) & sleep 0.2; timeout 10 \"$PELMORA\" --info q",
              folder);
    EXPECT_EQ(slow.status, 0) << slow.err;
    EXPECT_NE(slow.out.find("points: 3\n"), std::string::npos);
}

TEST_F(Scripts, TheWindowWithNoDisplaySaysSoPlainly)
{
    // With no option the viewer tries to open its window, and Headless() has removed every display
    // it could use.
    const Finished run = Shell("\"$PELMORA\" track.txt", folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "pelmora: there is no display to open the window on; --render and --info "
                       "work without one\n");
}

} // namespace
