// How the reader reports files it cannot read whole, and what it leaves in the store then.
#include "Fixtures.h"
#include "TempFile.h"
#include "TrackFile.h"
#include "TrackStore.h"
#include "TrackText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Loads path and returns the error it raised; fails the test when none is raised.
TrackFileError LoadExpectingError(const std::string &path)
{
    try {
        LoadTrackFile(path);
    } catch (const TrackFileError &error) {
        EXPECT_EQ(error.path(), path);
        return error;
    }
    ADD_FAILURE() << "no error for " << path;
    return {TrackFileError::Kind::CannotOpen, path, ""};
}

// A store holding a known earlier track, so that what a failed load keeps can be seen.
class AfterEarlierTrack : public FreshStore
{
protected:
    void SetUp() override
    {
        FreshStore::SetUp();
        const TempFile earlier("3\n" + Record("-7", "7", 0, 0, 0, 70) +
                               Record("-8", "8", 0, 0, 0, 80) + Record("-9", "9", 0, 0, 0, 90));
        LoadTrackFile(earlier.path());
        TrackStore.DrawScale = 2000;
        m_before = TrackStore;
    }

    TrackData m_before;
};

TEST_F(AfterEarlierTrack, AFileThatCannotBeOpenedLeavesTheStoreAsItWas)
{
    const TempFile existing("");
    const std::string folder = existing.path().substr(0, existing.path().rfind('/'));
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
        {folder, "Cannot open track file \"" + folder + "\": Is a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const TrackFileError error = LoadExpectingError(c.path);
        EXPECT_EQ(error.kind(), TrackFileError::Kind::CannotOpen);
        EXPECT_STREQ(error.what(), c.message.c_str());
        EXPECT_EQ(TrackStore.PointCount, 3);
        EXPECT_EQ(TrackStore.DeclaredCount, 3);
        EXPECT_EQ(TrackStore.X, m_before.X);
        EXPECT_EQ(TrackStore.MinX, -9.0f);
        EXPECT_EQ(TrackStore.MinTime, 70);
        EXPECT_EQ(TrackStore.MaxTime, 90);
    }
}

struct PartialCase
{
    const char *name;
    std::string text;      // the whole file
    int declared;          // DeclaredCount afterwards
    int points;            // PointCount afterwards: only complete records
    std::string complaint; // the message after "Track file "PATH", "
};

void PrintTo(const PartialCase &row, std::ostream *out)
{
    *out << row.name;
}

class PartialFile : public AfterEarlierTrack, public ::testing::WithParamInterface<PartialCase>
{
};

// The track is the complete records read before the fault, folded into freshly reset bounds;
// no slot the load did not fully write is part of it, and the message says what went wrong.
TEST_P(PartialFile, KeepsOnlyCompleteRecordsAndSaysWhy)
{
    const PartialCase &c = GetParam();
    const TempFile file(c.text);
    const TrackFileError error = LoadExpectingError(file.path());
    EXPECT_EQ(error.kind(), TrackFileError::Kind::ReadInPart);
    EXPECT_EQ(std::string(error.what()), "Track file \"" + file.path() + "\", " + c.complaint);
    EXPECT_EQ(TrackStore.DeclaredCount, c.declared);
    ASSERT_EQ(TrackStore.PointCount, c.points);
    float minX = 0.0f;
    int maxTime = 0;
    for (int i = 0; i < c.points; ++i) {
        minX = std::min(minX, TrackStore.X[i]);
        maxTime = std::max(maxTime, TrackStore.Time[i]);
    }
    EXPECT_EQ(TrackStore.MinX, minX);
    EXPECT_EQ(TrackStore.MaxTime, maxTime);
    if (c.points == 0) {
        EXPECT_EQ(TrackStore.MinY, 90.0f);
        EXPECT_EQ(TrackStore.MinTime, 100000000);
    }
    EXPECT_EQ(TrackStore.DrawScale, 2000);
}

const std::string One = Record("-1", "1", 0, 0, 0, 1);
const std::string Two = Record("-2", "2", 0, 0, 0, 2);

INSTANTIATE_TEST_SUITE_P(
    Failures, PartialFile,
    ::testing::Values(
        PartialCase{"EmptyFile", "", 0, 0,
                    "line 1: expected the point count, found the end of the file"},
        PartialCase{"OnlyWhitespace", " \n\t\n", 0, 0,
                    "line 3: expected the point count, found the end of the file"},
        PartialCase{"NoCount", "points: 3\n", 0, 0,
                    "line 1: expected the point count, found \"points:\""},
        PartialCase{"ByteOrderMark",
                    "\xEF\xBB\xBF"
                    "1\n" +
                        One,
                    0, 0, "line 1: expected the point count, found \"\\xEF\\xBB\\xBF1\""},
        PartialCase{"CountOutOfRange", "\n2147483648\n" + One, 0, 0,
                    "line 2: the number \"2147483648\" is out of range"},
        PartialCase{"NegativeCount", "-2\n" + One, -2, 0, "line 1: the point count -2 is negative"},
        PartialCase{"InputEndsEarly", "3\n" + One + Two, 3, 2,
                    "line 4: expected a number, found the end of the file; 2 of 3 points read"},
        PartialCase{"InputEndsInsideARecord", "2\n" + One + "-2 2 0", 2, 1,
                    "line 3: expected a number, found the end of the file; 1 of 2 points read"},
        PartialCase{"ControlZEndsTheInput", "2\n" + One + "\x1A" + Two, 2, 1,
                    "line 3: expected a number, found the end of the file; 1 of 2 points read"},
        PartialCase{"WordInARealField", "2\n" + One + "-2 nan 0 0 0 0 0 0 0\n", 2, 1,
                    "line 3: expected a number, found \"nan\"; 1 of 2 points read"},
        PartialCase{"Infinity", "1\ninf 1 0 0 0 0 0 0 0\n", 1, 0,
                    "line 2: expected a number, found \"inf\"; 0 of 1 points read"},
        PartialCase{"LoneFullStop", "1\n-1 . 0 0 0 0 0 0 0\n", 1, 0,
                    "line 2: expected a number, found \".\"; 0 of 1 points read"},
        PartialCase{"TwoSigns", "1\n-1 +-1 0 0 0 0 0 0 0\n", 1, 0,
                    "line 2: expected a number, found \"+-1\"; 0 of 1 points read"},
        PartialCase{"ExponentWithoutDigits", "1\n-1 1e 0 0 0 0 0 0 0\n", 1, 0,
                    "line 2: expected a number, found \"1e\"; 0 of 1 points read"},
        PartialCase{"SpaceInsideAnExponent", "1\n-1 1e -5 0 0 0 0 0 0 0\n", 1, 0,
                    "line 2: expected a number, found \"1e\"; 0 of 1 points read"},
        PartialCase{"SpaceAfterAnExponentSign", "1\n-1 1e+ 5 0 0 0 0 0 0 0\n", 1, 0,
                    "line 2: expected a number, found \"1e+\"; 0 of 1 points read"},
        PartialCase{"HexInAnIntegerField", "1\n-1 1 0 0 0x10 0 0 0 0\n", 1, 0,
                    "line 2: expected a number, found \"x10\"; 0 of 1 points read"},
        PartialCase{"RealInTheDayField", "1\n-1 1 0 0 1.5 0 0 0 0\n", 1, 0,
                    "line 2: expected a number, found \".5\"; 0 of 1 points read"},
        PartialCase{"IntegerOutOfRange", "1\n-1 1 0 0 0 0 0 -2147483649 0\n", 1, 0,
                    "line 2: the number \"-2147483649\" is out of range; 0 of 1 points read"},
        PartialCase{"RealBeyondTheSingleRange", "2\n" + One + "\n-1 3.5e38 0 0 0 0 0 0 0\n", 2, 1,
                    "line 4: the number \"3.5e38\" is out of range; 1 of 2 points read"},
        PartialCase{
            "TimeBeyondThe32BitRange", "2\n" + One + "-1 1 0 0\n24856 0 0 0 0\n", 2, 1,
            "line 3: the time of point 2 (day 24856, 0 h 0 min 0 s) is out of range; 1 of 2 "
            "points read"},
        PartialCase{"NumeralTooLong", "1\n" + std::string(5000, '1') + " 1 0 0 0 0 0 0 0\n", 1, 0,
                    "line 2: the number starting \"" + std::string(32, '1') +
                        "\" is longer than 4096 characters; 0 of 1 points read"}),
    [](const auto &info) { return std::string(info.param.name); });

struct FixtureCase
{
    const char *file;
    int points;
    std::string complaint;
};

// The Part's own examples of bad files, as files.
TEST_F(AfterEarlierTrack, BadFixtureFilesKeepTheirCompleteRecordsOnly)
{
    const FixtureCase cases[] = {
        {"count-3-two-records.txt", 2,
         "line 4: expected a number, found the end of the file; 2 of 3 points read"},
        {"ctrl-z-before-third-record.txt", 2,
         "line 4: expected a number, found the end of the file; 2 of 3 points read"},
        {"commas.txt", 0,
         "line 2: expected a number, found \",37.8,0,0,0,0,0,0,0\"; 0 of 3 points read"},
    };
    for (const FixtureCase &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = Fixture(c.file);
        const TrackFileError error = LoadExpectingError(path);
        EXPECT_EQ(std::string(error.what()), "Track file \"" + path + "\", " + c.complaint);
        EXPECT_EQ(TrackStore.DeclaredCount, 3);
        EXPECT_EQ(TrackStore.PointCount, c.points);
        // Before the mend the missing records counted, with the earlier track's values.
        EXPECT_EQ(TrackStore.MinX, c.points == 0 ? 0.0f : -122.5f);
        EXPECT_EQ(TrackStore.MinY, c.points == 0 ? 90.0f : 37.75f);
    }
}

TEST_F(FreshStore, ACountAboveCapacityLoadsTheFirstTenThousand)
{
    std::string text = "10002\n";
    for (int i = 0; i < 10002; ++i) {
        text += Record("-1", "1", 0, 0, 0, i);
    }
    const TempFile file(text);
    const TrackFileError error = LoadExpectingError(file.path());
    EXPECT_EQ(error.kind(), TrackFileError::Kind::ReadInPart);
    EXPECT_EQ(std::string(error.what()),
              "Track file \"" + file.path() +
                  "\", line 1: the file declares 10002 points; only the first 10000 were loaded");
    EXPECT_EQ(TrackStore.DeclaredCount, 10002);
    EXPECT_EQ(TrackStore.PointCount, 10000);
    EXPECT_EQ(TrackStore.MaxTime, 9999);
}

TEST_F(FreshStore, ACountAboveCapacityWithTooFewRecordsSaysHowManyWereRead)
{
    const TempFile file("20000\n" + One + Two);
    const TrackFileError error = LoadExpectingError(file.path());
    EXPECT_NE(std::string(error.what()).find("; 2 of 20000 points read"), std::string::npos);
    EXPECT_EQ(TrackStore.PointCount, 2);
}

} // namespace
