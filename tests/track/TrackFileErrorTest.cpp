// How the reader reports files it cannot read whole, and what it leaves in the store then.
#include "tests/support/Fixtures.h"
#include "tests/support/TrackInvariants.h"
#include "tests/support/TrackText.h"
#include "track/TrackFile.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

using namespace pelmora;

namespace {

// Loads text, as a file named MemoryTrackName, and returns the error it raised; fails the
// test when none is raised.
TrackFileError LoadExpectingError(std::string_view text, TrackData &store)
{
    // The text is loaded from memory under the name MemoryTrackName, so every error raised here
    // must carry that name as its path, not a file system path.
    try {
        MemorySource source(text);
        LoadTrack(source, MemoryTrackName, store);
    } catch (const TrackFileError &error) {
        EXPECT_EQ(error.path(), MemoryTrackName);
        // Returning the caught error lets each caller check its kind, its message and
        // loadedSomething() after the store has been left as the failed load left it.
        return error;
    }
    // Reached only when LoadTrack returned normally; the test is marked failed but goes on
    // running.
    ADD_FAILURE() << "no error";
    // A placeholder so the function still returns a value after the failure: kind CannotOpen with
    // an empty message, which no expected complaint matches.
    return {TrackFileError::Kind::CannotOpen, MemoryTrackName, ""};
}

// A store holding a known earlier track, so that what a failed load keeps can be seen.
class AfterEarlierTrack : public FreshStore
{
protected:
    void SetUp() override
    {
        // The earlier track is loaded before the snapshot is taken, so every later comparison is
        // against a store that already holds a track, not an empty one.
        loadEarlierTrack();
        // The snapshot is taken after DrawScale is set, so it covers that field too; emplace
        // replaces any earlier snapshot in the optional.
        m_before.emplace(store);
    }

    void loadEarlierTrack()
    {
        // Three records on a known layout, so that a store still holding them after a failed load
        // is easy to tell apart from one holding the failed file's points.
        load("3\n" + Record("-7", "7", 0, 0, 0, 70) + Record("-8", "8", 0, 0, 0, 80) +
             Record("-9", "9", 0, 0, 0, 90));
        // Set after the load, so a later load that reads only part of a file can be seen to keep
        // it: PartialFile expects 2000 even when points were read.
        store.DrawScale = 2000;
    }

    // Every field of the store as the earlier load left it.
    void expectStoreAsBefore() const { EXPECT_TRUE(TrackSnapshot(store) == *m_before); }

    // Empty until SetUp fills it; expectStoreAsBefore dereferences it, so a test must not call
    // that before SetUp or a re-snapshot has run.
    std::optional<TrackSnapshot> m_before;
};

TEST_F(AfterEarlierTrack, AFileThatCannotBeOpenedLeavesTheStoreAsItWas)
{
    // PELMORA_FIXTURES names a folder, which opens as a path but fails with "Is a directory", the
    // last case below.
    const std::string folder = PELMORA_FIXTURES;
    // The message quotes the path with its quotes and non-ASCII bytes unchanged but writes a
    // newline byte as \x0A, while error.path() must still return the raw path, newline included.
    const struct
    {
        std::string path;
        std::string message;
    } cases[] = {
        {"/no/such/track.txt",
         "Cannot open track file \"/no/such/track.txt\": No such file or directory"},
        {"", "Cannot open track file \"\": No such file or directory"},
        {"/no/such/t\xC3\xBCr \"1\".txt",
         "Cannot open track file \"/no/such/t\xC3\xBCr \"1\".txt\": No such file or directory"},
        {"/no/such/line\nend", "Cannot open track file \"/no/such/line\\x0Aend\": No such file or "
                               "directory"},
        {folder, "Cannot open track file \"" + folder + "\": Is a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        try {
            LoadTrackFile(c.path, store);
            // Reached only when no error was thrown.
            ADD_FAILURE() << "no error";
        } catch (const TrackFileError &error) {
            EXPECT_EQ(error.kind(), TrackFileError::Kind::CannotOpen);
            EXPECT_EQ(error.path(), c.path);
            EXPECT_STREQ(error.what(), c.message.c_str());
        }
        // Checked after every case, whether or not the expectations above held, against the
        // snapshot SetUp took once.
        expectStoreAsBefore();
    }
}

// One malformed file per row; each row runs twice, with and without trailing spaces.
struct PartialCase
{
    const char *name;
    std::string text;      // the whole file
    int declared;          // DeclaredCount afterwards
    int points;            // PointCount afterwards: only complete records
    std::string complaint; // the message after "Track file "PATH", "
};

// Google Test finds this overload by argument-dependent lookup through the namespace of
// PartialCase, so a failing row prints its name instead of the whole text, which can be thousands
// of bytes.
void PrintTo(const std::tuple<PartialCase, bool> &row, std::ostream *out)
{
    *out << std::get<0>(row).name << (std::get<1>(row) ? " with room after" : "");
}

// Derives from AfterEarlierTrack so every row starts with the earlier track loaded and its
// snapshot taken.
class PartialFile : public AfterEarlierTrack,
                    public ::testing::WithParamInterface<std::tuple<PartialCase, bool>>
{
};

// The track is the complete records read before the fault, folded into freshly reset bounds;
// no slot the load did not fully write is part of it, and the message says what went wrong.
// A file that yields no point at all is no track: the one loaded before stays.
// Every file again with room after it, so that all of it is read the quick way, which must
// judge every field as the careful way does.
TEST_P(PartialFile, KeepsOnlyCompleteRecordsAndSaysWhy)
{
    const auto &[c, roomAfter] = GetParam();
    const TrackFileError error =
        LoadExpectingError(roomAfter ? c.text + std::string(5000, ' ') : c.text, store);
    // The complaint ends either in "nothing was loaded" or in "k of n points read", n being the
    // count the file declared.
    EXPECT_EQ(std::string(error.what()), "Track file \"" + MemoryTrackName + "\", " + c.complaint);
    // With no complete point the store must equal the snapshot, so declared is not compared;
    // NegativeCount's -2 is never checked against the store.
    if (c.points == 0) {
        EXPECT_EQ(error.kind(), TrackFileError::Kind::NothingLoaded);
        EXPECT_FALSE(error.loadedSomething());
        expectStoreAsBefore();
        return;
    }
    EXPECT_EQ(error.kind(), TrackFileError::Kind::ReadInPart);
    EXPECT_EQ(store.DeclaredCount, c.declared);
    // ASSERT stops the row here, since the invariant check below means little on a store of the
    // wrong size.
    ASSERT_EQ(store.PointCount, c.points);
    // An empty string means the store's fields agree with each other.
    EXPECT_EQ(BrokenTrackInvariant(store), "");
    EXPECT_EQ(store.DrawScale, 2000);
}

const std::string One = Record("-1", "1", 0, 0, 0, 1);
const std::string Two = Record("-2", "2", 0, 0, 0, 2);

// Some complaints quote a part of a field: in HexInAnIntegerField the integer field reads "0" and
// stops at the x, so the next field starts at "x10"; RealInTheDayField stops at the full stop and
// quotes ".5". Quoted numerals are cut to 32 characters, as in
// WholeNumberBeyondTheRangeInAnIgnoredField, which quotes "4" and 31 zeros. CountOutOfRange is
// INT32_MAX plus one.
INSTANTIATE_TEST_SUITE_P(
    Failures, PartialFile,
    ::testing::Combine(
        ::testing::Values(
            PartialCase{
                "EmptyFile", "", 0, 0,
                "line 1: expected the point count, found the end of the file; nothing was loaded"},
            PartialCase{
                "OnlyWhitespace", " \n\t\n", 0, 0,
                "line 3: expected the point count, found the end of the file; nothing was loaded"},
            PartialCase{"NoCount", "points: 3\n", 0, 0,
                        "line 1: expected the point count, found \"points:\"; nothing was loaded"},
            PartialCase{
                "ByteOrderMark",
                "\xEF\xBB\xBF"
                "1\n" +
                    One,
                0, 0,
                "line 1: expected the point count, found \"\\xEF\\xBB\\xBF1\"; nothing was loaded"},
            PartialCase{"CountOutOfRange", "\n2147483648\n" + One, 0, 0,
                        "line 2: the number \"2147483648\" is out of range; nothing was loaded"},
            PartialCase{"NegativeCount", "-2\n" + One, -2, 0,
                        "line 1: the point count -2 is negative; nothing was loaded"},
            PartialCase{"InputEndsEarly", "3\n" + One + Two, 3, 2,
                        "line 4: expected a number, found the end of the file; 2 of 3 points read"},
            PartialCase{"InputEndsInsideARecord", "2\n" + One + "-2 2 0", 2, 1,
                        "line 3: expected a number, found the end of the file; 1 of 2 points read"},
            PartialCase{"ControlZEndsTheInput", "2\n" + One + "\x1A" + Two, 2, 1,
                        "line 3: expected a number, found the end of the file; 1 of 2 points read"},
            PartialCase{"WordInARealField", "2\n" + One + "-2 nan 0 0 0 0 0 0 0\n", 2, 1,
                        "line 3: expected a number, found \"nan\"; 1 of 2 points read"},
            PartialCase{"Infinity", "1\ninf 1 0 0 0 0 0 0 0\n", 1, 0,
                        "line 2: expected a number, found \"inf\"; nothing was loaded"},
            PartialCase{"LoneFullStop", "1\n-1 . 0 0 0 0 0 0 0\n", 1, 0,
                        "line 2: expected a number, found \".\"; nothing was loaded"},
            PartialCase{"TwoSigns", "1\n-1 +-1 0 0 0 0 0 0 0\n", 1, 0,
                        "line 2: expected a number, found \"+-1\"; nothing was loaded"},
            PartialCase{"ExponentWithoutDigits", "1\n-1 1e 0 0 0 0 0 0 0\n", 1, 0,
                        "line 2: expected a number, found \"1e\"; nothing was loaded"},
            PartialCase{"SpaceInsideAnExponent", "1\n-1 1e -5 0 0 0 0 0 0 0\n", 1, 0,
                        "line 2: expected a number, found \"1e\"; nothing was loaded"},
            PartialCase{"SpaceAfterAnExponentSign", "1\n-1 1e+ 5 0 0 0 0 0 0 0\n", 1, 0,
                        "line 2: expected a number, found \"1e+\"; nothing was loaded"},
            PartialCase{"HexInAnIntegerField", "1\n-1 1 0 0 0x10 0 0 0 0\n", 1, 0,
                        "line 2: expected a number, found \"x10\"; nothing was loaded"},
            PartialCase{"RealInTheDayField", "1\n-1 1 0 0 1.5 0 0 0 0\n", 1, 0,
                        "line 2: expected a number, found \".5\"; nothing was loaded"},
            PartialCase{"IntegerOutOfRange", "1\n-1 1 0 0 0 0 0 -2147483649 0\n", 1, 0,
                        "line 2: the number \"-2147483649\" is out of range; nothing was loaded"},
            PartialCase{"RealBeyondTheSingleRange", "2\n" + One + "\n-1 3.5e38 0 0 0 0 0 0 0\n", 2,
                        1, "line 4: the number \"3.5e38\" is out of range; 1 of 2 points read"},
            PartialCase{
                "TimeBeyondThe32BitRange", "2\n" + One + "-1 1 0 0\n24856 0 0 0 0\n", 2, 1,
                "line 3: the time of point 2 (day 24856, 0 h 0 min 0 s) is out of range; 1 of 2 "
                "points read"},
            PartialCase{"NumeralTooLong", "1\n" + std::string(5000, '1') + " 1 0 0 0 0 0 0 0\n", 1,
                        0,
                        "line 2: the number starting \"" + std::string(32, '1') +
                            "\" is longer than 4096 characters; nothing was loaded"},
            PartialCase{"NumeralOneLongerThanTheLimit",
                        "2\n" + One + std::string(4097, '2') + " 1 0 0 0 0 0 0 0\n", 2, 1,
                        "line 3: the number starting \"" + std::string(32, '2') +
                            "\" is longer than 4096 characters; 1 of 2 points read"},
            // A picture opened by mistake: at most 40 characters of its bytes are quoted.
            PartialCase{"BinaryFile", "\x89PNG\r\n\x1A\nIHDR", 0, 0,
                        "line 1: expected the point count, found \"\\x89PNG\"; nothing was loaded"},
            PartialCase{
                "BinaryTextIsCutToFortyCharacters",
                "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C", 0, 0,
                "line 1: expected the point count, found "
                "\"\\x80\\x81\\x82\\x83\\x84\\x85\\x86\\x87\\x88\\x89\"; nothing was loaded"},
            // The ignored fields are judged as strictly as the kept ones.
            PartialCase{"ExponentWithoutDigitsInAnIgnoredField", "1\n-1 1 1e 0 0 0 0 0 0\n", 1, 0,
                        "line 2: expected a number, found \"1e\"; nothing was loaded"},
            PartialCase{"LoneFullStopInAnIgnoredField", "1\n-1 1 0 . 0 0 0 0 0\n", 1, 0,
                        "line 2: expected a number, found \".\"; nothing was loaded"},
            PartialCase{"TwoSignsInTheLastField", "1\n-1 1 0 0 0 0 0 0 -+1\n", 1, 0,
                        "line 2: expected a number, found \"-+1\"; nothing was loaded"},
            PartialCase{"WordInTheLastField", "2\n" + One + "-1 1 0 0 0 0 0 0 nan\n", 2, 1,
                        "line 3: expected a number, found \"nan\"; 1 of 2 points read"},
            PartialCase{"ExponentBeyondTheRangeInAnIgnoredField", "1\n-1 1 0 4e38 0 0 0 0 0\n", 1,
                        0, "line 2: the number \"4e38\" is out of range; nothing was loaded"},
            PartialCase{"WholeNumberBeyondTheRangeInAnIgnoredField",
                        "1\n-1 1 4" + std::string(38, '0') + " 0 0 0 0 0 0\n", 1, 0,
                        "line 2: the number \"4" + std::string(31, '0') +
                            "\" is out of range; nothing was loaded"},
            PartialCase{"NumeralTooLongInAnIgnoredField",
                        "1\n-1 1 0 0 0 0 0 0 0." + std::string(4095, '0') + "\n", 1, 0,
                        "line 2: the number starting \"0." + std::string(30, '0') +
                            "\" is longer than 4096 characters; nothing was loaded"}),
        ::testing::Bool()),
    [](const auto &info) {
        // Suffixing the room-after rows keeps the two rows of each case apart under distinct
        // names.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "WithRoomAfter" : "");
    });

// A case for a file in the fixture folder; a points value of 0 means the earlier track must be
// back whole.
struct FixtureCase
{
    const char *file;
    int points;
    std::string complaint;
};

// Bad files as a user meets them: too few records, an early 0x1A, commas between the fields.
TEST_F(AfterEarlierTrack, BadFixtureFilesKeepTheirCompleteRecordsOnly)
{
    const FixtureCase cases[] = {
        {"count-3-two-records.txt", 2,
         "line 4: expected a number, found the end of the file; 2 of 3 points read"},
        {"ctrl-z-before-third-record.txt", 2,
         "line 4: expected a number, found the end of the file; 2 of 3 points read"},
        {"commas.txt", 0,
         "line 2: expected a number, found \",37.8,0,0,0,0,0,0,0\"; nothing was loaded"},
    };
    for (const FixtureCase &c : cases) {
        SCOPED_TRACE(c.file);
        // Reloaded for every case, since a partial load replaces the earlier track; the cases
        // without a point then compare against the SetUp snapshot with that track back in place.
        loadEarlierTrack();
        const std::string path = Fixture(c.file);
        try {
            LoadTrackFile(path, store);
            ADD_FAILURE() << "no error";
        } catch (const TrackFileError &error) {
            // Here the path is a real file path, so the message quotes the fixture's full path.
            EXPECT_EQ(std::string(error.what()), "Track file \"" + path + "\", " + c.complaint);
        }
        if (c.points == 0) {
            expectStoreAsBefore();
            continue;
        }
        // Both partial fixtures declare 3 points; only their complete records count.
        EXPECT_EQ(store.DeclaredCount, 3);
        EXPECT_EQ(store.PointCount, c.points);
        EXPECT_EQ(store.MinX, -122.5f);
        // 37.75 is the lower Y of the two records read; had the bounds been folded into the
        // earlier track's instead of reset, its Y of 7 would have stayed as MinY.
        EXPECT_EQ(store.MinY, 37.75f);
    }
}

TEST_F(FreshStore, ACountAboveCapacityWithTooFewRecordsSaysHowManyWereRead)
{
    const TrackFileError error = LoadExpectingError("20000\n" + One + Two, store);
    // Only the tail is compared: the count appears in the message as the file declared it.
    EXPECT_NE(std::string(error.what()).find("; 2 of 20000 points read"), std::string::npos);
    EXPECT_EQ(store.PointCount, 2);
}

} // namespace

namespace {

// A file of any format that yields no point puts back every field of the track before it,
// the date it was read with and the count it was thinned from among them.
TEST_F(AfterEarlierTrack, AFileWithNoPointKeepsAnEarlierDatedThinnedTrack)
{
    const struct
    {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"Text", "2\nnot a number\n"},
        {"GpxWithoutPoints", "<?xml version=\"1.0\"?><gpx version=\"1.1\"><trk><trkseg/></trk>"},
        {"NmeaWithoutFixes", "$GPGSA,A,1,,,,,,,,,,,,,,,*1E\r\n"},
        {"CsvHeaderOnly", "lat,lon,time\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        loadEarlierTrack();
        // Fields a text load does not set are given values here, so putting back the earlier track
        // is shown to cover them too.
        store.FirstDate = 19723; // as a dated track left it
        store.ThinnedFrom = 31000000;
        store.Format = TrackFormat::Gpx;
        // The snapshot is retaken after those fields change, replacing the one SetUp took.
        m_before.emplace(store);
        try {
            // Each case uses a different format, so that putting back the earlier track is checked
            // for each format, not only for text.
            load(c.bytes);
            ADD_FAILURE() << "no error";
        } catch (const TrackFileError &error) {
            // The message is printed only if the expectation fails, to show which failure was
            // raised.
            EXPECT_FALSE(error.loadedSomething()) << error.what();
        }
        expectStoreAsBefore();
    }
}

} // namespace
