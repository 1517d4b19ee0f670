// What the reader accepts: the file's layout, its text mode and the numeric syntax.
#include "track/TrackFile.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TrackText.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

using namespace pelmora;

namespace {

void ExpectThreePointExample(const TrackData &store)
{
    ASSERT_EQ(store.DeclaredCount, 3);
    ASSERT_EQ(store.PointCount, 3);
    EXPECT_EQ(store.X[0], -122.5f);
    EXPECT_EQ(store.Y[0], 37.8f);
    EXPECT_EQ(store.X[1], -122.45f);
    EXPECT_EQ(store.Y[1], 37.75f);
    EXPECT_EQ(store.X[2], -122.4f);
    EXPECT_EQ(store.Y[2], 37.7f);
    EXPECT_EQ(store.Time[0], 0);
    EXPECT_EQ(store.Minute[1], 30);
    EXPECT_EQ(store.Time[1], 1800);
    EXPECT_EQ(store.Hour[2], 1);
    EXPECT_EQ(store.Time[2], 3600);
    EXPECT_EQ(store.MinX, -122.5f);
    EXPECT_EQ(store.MaxY, 37.8f);
    EXPECT_EQ(store.MinY, 37.7f);
    EXPECT_EQ(store.MinTime, 0);
    EXPECT_EQ(store.MaxTime, 3600);
}

class LayoutFixture : public FreshStore, public ::testing::WithParamInterface<const char *>
{
};

// Line ends carry no meaning, CR LF reads as LF, and neither a final line end nor surplus
// records after the declared count change anything.
TEST_P(LayoutFixture, LoadsTheThreePointExample)
{
    LoadTrackFile(Fixture(GetParam()), store);
    ExpectThreePointExample(store);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LayoutFixture,
                         ::testing::Values("three-points-lf.txt", "three-points-crlf.txt",
                                           "three-points-one-line-no-final-newline.txt",
                                           "three-points-records-across-lines.txt",
                                           "count-3-five-records.txt"),
                         [](const auto &info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             std::erase(name, '-');
                             return name;
                         });

struct SyntaxCase
{
    const char *name;
    std::string text; // the whole file
    std::vector<TrackPoint> points;
};

void PrintTo(const std::tuple<SyntaxCase, bool> &row, std::ostream *out)
{
    *out << std::get<0>(row).name << (std::get<1>(row) ? " with room after" : "");
}

// A file is read the quick way wherever a whole field window of its bytes lies ahead, and
// field by field near its end. Room after a file sends all of it the quick way: both ways
// must read the same.
const std::string RoomAfterTheFile(5000, ' ');

class Syntax : public FreshStore, public ::testing::WithParamInterface<std::tuple<SyntaxCase, bool>>
{
};

TEST_P(Syntax, ReadsTheFieldsAsWritten)
{
    const auto &[c, roomAfter] = GetParam();
    load(roomAfter ? c.text + RoomAfterTheFile : c.text);
    ASSERT_EQ(store.PointCount, static_cast<int>(c.points.size()));
    for (int i = 0; i < store.PointCount; ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        const TrackPoint got = store.point(i);
        const TrackPoint &want = c.points[i];
        EXPECT_EQ(got.X, want.X);
        EXPECT_EQ(std::signbit(got.X), std::signbit(want.X));
        EXPECT_EQ(got.Y, want.Y);
        EXPECT_EQ(got.Day, want.Day);
        EXPECT_EQ(got.Hour, want.Hour);
        EXPECT_EQ(got.Minute, want.Minute);
        EXPECT_EQ(got.Second, want.Second);
        EXPECT_EQ(got.Time, want.Day * 86400 + want.Hour * 3600 + want.Minute * 60 + want.Second);
    }
}

constexpr float SmallestSubnormal = std::numeric_limits<float>::denorm_min();

INSTANTIATE_TEST_SUITE_P(
    Fields, Syntax,
    ::testing::Combine(
        ::testing::Values(
            SyntaxCase{"CountZeroIsAnEmptyTrack", "0\n", {}},
            SyntaxCase{"SignsAndLeadingZeros",
                       "+01 +1.5 -2.5 0 0 010 -0 +7 -10 0",
                       {{1.5f, -2.5f, 10, 0, 7, -10}}},
            SyntaxCase{"HexIsNotAPrefixSoThisCountIsZero", "0x10\n-1 1 0 0 0 0 0 0 0\n", {}},
            SyntaxCase{"RealsWithoutDigitsOnOneSide",
                       "1 5. .5 -.5 +.5e1 1 2 3 4 -5.",
                       {{5.0f, 0.5f, 1, 2, 3, 4}}},
            SyntaxCase{"Exponents",
                       "1 1e3 1.5E-3 2e+2 0E0 0 0 0 0 1e38",
                       {{1000.0f, 0.0015f, 0, 0, 0, 0}}},
            SyntaxCase{"FieldsNeedNoWhitespaceBetween",
                       "1 1.5-2.5+3-4 1 2 3 4-5.",
                       {{1.5f, -2.5f, 1, 2, 3, 4}}},
            SyntaxCase{"AllSixWhitespaceBytes",
                       "1\t\v\f\r\n -1 \t2\v0\f0\r\n1 2 3 4 0",
                       {{-1, 2, 1, 2, 3, 4}}},
            SyntaxCase{"HourAndMinuteAreNotRangeChecked",
                       "1 -1 1 0 0 0 25 -10 0 0",
                       {{-1, 1, 0, 25, -10, 0}}},
            SyntaxCase{"IntegerLimits",
                       "2 0 0 0 0 0 0 0 -2147483648 0 0 0 0 0 0 0 0 2147483647 0",
                       {{0, 0, 0, 0, 0, INT32_MIN}, {0, 0, 0, 0, 0, INT32_MAX}}},
            // A tie between two singles goes to the even one; the tie plus a little goes up.
            // Rounding through a double would merge the two.
            SyntaxCase{"CorrectlyRoundedToSingle",
                       "1 1.000000059604644775390625 1.0000000596046447753906250001 0 0 0 0 0 0 0",
                       {{1.0f, std::nextafter(1.0f, 2.0f), 0, 0, 0, 0}}},
            SyntaxCase{"UnderflowKeepsItsSignAndRoundsToNearest",
                       "1 -1e-50 7.1e-46 0 0 0 0 0 0 0",
                       {{-0.0f, SmallestSubnormal, 0, 0, 0, 0}}},
            SyntaxCase{"LargestFiniteSingle",
                       "1 3.4028235e38 -3.4028235677e38 0 0 0 0 0 0 0",
                       {{std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 0,
                         0, 0, 0}}},
            // CR bytes are removed wherever they stand, before any parsing: inside a numeral too.
            SyntaxCase{"CarriageReturnsInsideNumeralsAreRemoved",
                       "1\r\n-1\r2.5 3\r7 0 0 1\r2 0 0 0 0",
                       {{-12.5f, 37.0f, 12, 0, 0, 0}}},
            SyntaxCase{"NumeralOfExactlyTheLimit",
                       "1 " + std::string(4092, '0') + "1.25 2." + std::string(4094, '0') +
                           " 0 0 0 0 0 0 0",
                       {{1.25f, 2.0f, 0, 0, 0, 0}}},
            SyntaxCase{"LongNumeralsWithinTheLimit",
                       "1 " + std::string(4000, '0') + "1.25 " + "2." + std::string(3000, '0') +
                           " 0 0 0 0 0 0 0",
                       {{1.25f, 2.0f, 0, 0, 0, 0}}},
            // An integer field ends at the full stop, which starts the next field.
            SyntaxCase{"IntegerFieldLeavesTheFractionToTheNextField",
                       "1 -1.5 2.5 0 0 0 1 2 30.5 9",
                       {{-1.5f, 2.5f, 0, 1, 2, 30}}},
            SyntaxCase{"IgnoredFieldsOfEveryForm",
                       "3 1 2 +.5 -5. 0 0 0 0 1e5\n1 2 " + std::string(30, '9') + ".5 -0 1 2 3 4 " +
                           std::string(39, '1') + "e-10\n1 2 3E+1 000.000 5 6 7 8 -.0",
                       {{1, 2, 0, 0, 0, 0}, {1, 2, 1, 2, 3, 4}, {1, 2, 5, 6, 7, 8}}},
            SyntaxCase{"TimeFieldsOfEveryLength",
                       "4 0 0 0 0 7 12 59 0 0  0 0 0 0 0 0 0 123456789 0  "
                       "0 0 0 0 0 0 0 -1234567890 0  0 0 0 0 -7 +12 0012 0000000001 0",
                       {{0, 0, 7, 12, 59, 0},
                        {0, 0, 0, 0, 0, 123456789},
                        {0, 0, 0, 0, 0, -1234567890},
                        {0, 0, -7, 12, 12, 1}}}),
        ::testing::Bool()),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "WithRoomAfter" : "");
    });

TEST_F(FreshStore, WhitespaceLongerThanTheReadBufferIsSkipped)
{
    load("1" + std::string(200000, ' ') + std::string(70000, '\r') + "\n-1 1 0 0 0 0 0 1 0");
    ASSERT_EQ(store.PointCount, 1);
    EXPECT_EQ(store.Time[0], 1);
}

} // namespace

namespace {

bool ZipLibraryIsLoaded()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/libzip.so") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The archive library is loaded by the first archive opened, not at start: a program that
// opens other files never has it, nor the cryptography library it brings.
TEST_F(FreshStore, TheArchiveLibraryIsLoadedByTheFirstArchiveOpened)
{
    LoadTrackFile(Fixture("walk.gpx"), store);
    ASSERT_GT(store.PointCount, 0);
    EXPECT_FALSE(ZipLibraryIsLoaded());
    LoadTrackFile(Fixture("kmz-doc.kmz"), store);
    EXPECT_EQ(store.PointCount, 3);
    EXPECT_EQ(store.Format, TrackFormat::Kmz);
    EXPECT_TRUE(ZipLibraryIsLoaded());
}

} // namespace
