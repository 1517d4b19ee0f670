// What the CSV reader takes from a table: the columns by their names, separators and quoting,
// times in their forms, measured values, and the errors, with what each leaves in the store.
#include "track/CsvReader.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ReaderTesting.h"
#include "tests/support/ScratchStore.h"
#include "tests/support/TrackInvariants.h"
#include "track/ByteSource.h"
#include "track/TimeStamp.h"
#include "track/TrackFile.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

// The name each table is loaded under, for the cases that load and the cases that fail alike.
const std::string TrackName = "ride.csv";

// One point as the store should hold it: x is the longitude and y the latitude, so the row
// "-33.75,151.25" under "lat,lon" becomes {151.25, -33.75}. In a table without times, time is the
// point's index (0, 1, …).
struct Expected
{
    float x, y;
    std::int32_t time; // seconds since midnight UTC of the first timed point's date
};

// Seconds since midnight; for example, Clock(18, 2, 26) = 64800 + 120 + 26 = 64946.
constexpr std::int32_t Clock(int hour, int minute, int second)
{
    return hour * 3600 + minute * 60 + second;
}

// Marks a point that holds no value for a column. NaN never equals itself, so the test below
// compares it with isnan, not ==.
const float NoValue = std::numeric_limits<float>::quiet_NaN();

// A value column the track keeps, point by point.
struct ExpectedValues
{
    // The kind of value; its number also picks the bit it sets in the store's KeptValues.
    PointValue which;
    // One entry per point, in point order; it must be at least as long as the points the store
    // loads.
    std::vector<float> values;
};

// One table's text and what loading it must leave. firstDate stays NoDate for tables without a
// time column.
struct CsvCase
{
    const char *name;
    std::string text;
    std::vector<Expected> points;
    std::int64_t firstDate = NoDate;
    std::vector<ExpectedValues> values = {}; // every value kept, and no other
};

// Gives googletest the case's name for failure messages, rather than the whole table text, which
// can be long.
void PrintTo(const CsvCase &row, std::ostream *out)
{
    *out << row.name;
}

class CsvFile : public ::testing::TestWithParam<CsvCase>
{
};

// Loads the text from memory and checks the point count, format, first date, the single segment,
// the store's invariants, each coordinate and time exactly, and that the kept values are exactly
// those listed.
TEST_P(CsvFile, LoadsItsRows)
{
    const CsvCase &c = GetParam();
    TrackData &store = ScratchStore<1>();
    MemorySource source(c.text);
    LoadTrack(source, TrackName, store);
    // ASSERT rather than EXPECT, so the loops below never index c.points past its end.
    ASSERT_EQ(store.PointCount, static_cast<int>(c.points.size()));
    EXPECT_EQ(store.Format, TrackFormat::Csv);
    EXPECT_EQ(store.FirstDate, c.firstDate);
    EXPECT_EQ(store.SegmentCount, 1);
    // An empty string means no invariant is broken; anything else names the broken one.
    EXPECT_EQ(BrokenTrackInvariant(store), "");
    for (int i = 0; i < store.PointCount; ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        const Expected &want = c.points[std::size_t(i)];
        // Exact float equality: the reader must give the float nearest the decimal text, even when
        // the text uses decimal commas, such as "47,25" for 47.25.
        EXPECT_EQ(store.X[i], want.x);
        EXPECT_EQ(store.Y[i], want.y);
        EXPECT_EQ(store.Time[i], want.time);
    }
    std::uint8_t kept = 0;
    for (const ExpectedValues &column : c.values) {
        SCOPED_TRACE("value " + std::to_string(static_cast<int>(column.which)));
        kept = static_cast<std::uint8_t>(kept | 1u << static_cast<int>(column.which));
        for (int i = 0; i < store.PointCount; ++i) {
            const float want = column.values[std::size_t(i)];
            const float got = store.value(column.which, i);
            // A NaN wanted needs a NaN got; otherwise the values must be equal.
            EXPECT_TRUE(std::isnan(want) ? std::isnan(got) : got == want) << i << ": " << got;
        }
    }
    EXPECT_EQ(store.KeptValues, kept);
}

// The day number FirstDate is compared with for the 2023 cases.
const std::int64_t January16th2023 = DaysFromCivil({2023, 1, 16});
// 1969-12-31 in days from 2023-01-16.
const auto DaysBefore1970Start = static_cast<std::int32_t>(-1 - January16th2023);

// Each case is named by its name field, so names must be unique identifiers. The expectations fix
// these rules. Rows with an empty latitude or longitude are dropped. A missing trailing field
// gives NaN, and extra fields are ignored. speed_kmh 36 is stored as 10 (36 / 3.6) and 18 as 5. A
// date and time left empty take the previous point's time (86400 twice). A day after the first
// date counts past 86400.
INSTANTIATE_TEST_SUITE_P(
    Tables, CsvFile,
    ::testing::Values(
        CsvCase{"CommasWithoutTimes",
                "lat,lon\n-33.75,151.25\n-33.5,151.5\n",
                {{151.25f, -33.75f, 0}, {151.5f, -33.5f, 1}}},
        // Names in any case and their other spellings; columns in any order, unknown ones
        // passed over.
        CsvCase{"NamesInAnyCaseAndOrder",
                "Name,LONGITUDE,Notes,Latitude\nhome,8.5,x,47.25\nwork,8.75,,47.5\n",
                {{8.5f, 47.25f, 0}, {8.75f, 47.5f, 1}}},
        CsvCase{"LngAndLong", "LAT,lng\n1,2\n", {{2, 1, 0}}},
        CsvCase{"LongForLongitude", "long;lat\n2;1\n", {{2, 1, 0}}},
        // A semicolon file, as a spreadsheet writing decimal commas makes it.
        CsvCase{"SemicolonsAndDecimalCommas",
                "lat;lon;ele\n47,25;8,5;400,5\n47.5;8.75;401\n",
                {{8.5f, 47.25f, 0}, {8.75f, 47.5f, 1}},
                NoDate,
                {{PointValue::Elevation, {400.5f, 401.0f}}}},
        CsvCase{"Tabs", "lat\tlon\tname\n 1.5 \t 2.5 \tA, B; C\n", {{2.5f, 1.5f, 0}}},
        // A quoted field may hold the separator, a doubled quote and a line break.
        CsvCase{"QuotedFields",
                "\"name, first\",\"lat\",\"lon\"\n"
                "\"Smith, \"\"the\"\" ride\",\"1\",\"2\"\n"
                "\"two\nlines, \"\"quoted\"\"\",3,4\n"
                "plain,5,6\n",
                {{2, 1, 0}, {4, 3, 1}, {6, 5, 2}}},
        CsvCase{"BlankLinesAndEmptyCoordinatesPassedOver",
                "\n  \nlat,lon,time\n1,2,2023-01-16T18:02:26Z\n\n,3,2023-01-16T18:02:27Z\n"
                "4,,\n \t\n5,6,2023-01-16T18:02:29Z\n",
                {{2, 1, Clock(18, 2, 26)}, {6, 5, Clock(18, 2, 29)}},
                January16th2023},
        CsvCase{"CrlfLineEndsAndAByteOrderMark",
                "\xEF\xBB\xBFlat,lon,time\r\n1,2,2023-01-16T18:02:26Z\r\n\r\n3,4,"
                "2023-01-16T18:02:30Z\r\n",
                {{2, 1, Clock(18, 2, 26)}, {4, 3, Clock(18, 2, 30)}},
                January16th2023},
        CsvCase{"NoLineEndAtTheEnd", "lat,lon\n1,2\n3,4", {{2, 1, 0}, {4, 3, 1}}},
        CsvCase{"ShortAndLongRows",
                "lat,lon,ele\n1,2\n3,4,5,6,7\n",
                {{2, 1, 0}, {4, 3, 1}},
                NoDate,
                {{PointValue::Elevation, {NoValue, 5.0f}}}},
        // ISO 8601 with a T or a space, a fraction dropped; an offset taken off; no zone is
        // UTC.
        CsvCase{"IsoTimes",
                "datetime,lat,lon\n"
                "2023-01-16T18:02:26Z,1,1\n"
                "2023-01-16 18:02:27.9,1,2\n"
                "2023-01-16T20:02:28+02:00,1,3\n"
                "\"2023-01-16 18:02:29-00:00\",1,4\n",
                {{1, 1, Clock(18, 2, 26)},
                 {2, 1, Clock(18, 2, 27)},
                 {3, 1, Clock(18, 2, 28)},
                 {4, 1, Clock(18, 2, 29)}},
                January16th2023},
        // Seconds since 1970; a fraction dropped toward the earlier second, before 1970 too.
        CsvCase{"SecondsSince1970",
                "timestamp,lat,lon\n1673892146,1,1\n1673892147.75,1,2\n+1673892148,1,3\n"
                "-0.5,1,4\n-86400,1,5\n",
                {{1, 1, Clock(18, 2, 26)},
                 {2, 1, Clock(18, 2, 27)},
                 {3, 1, Clock(18, 2, 28)},
                 {4, 1, DaysBefore1970Start * 86400 + Clock(23, 59, 59)},
                 {5, 1, DaysBefore1970Start * 86400}},
                January16th2023},
        // A date column joined with the time of day in the time column, as gpsbabel writes.
        CsvCase{"DateAndTimeColumns",
                "No,Latitude,Longitude,Date,Time\n"
                "1,1,1,2023/01/16,18:02:26\n"
                "2,1,2,2023-01-16,18:02:27.5\n"
                "3,1,3,2023/01/17,00:00:00Z\n"
                "4,1,4,,\n",
                {{1, 1, Clock(18, 2, 26)}, {2, 1, Clock(18, 2, 27)}, {3, 1, 86400}, {4, 1, 86400}},
                January16th2023},
        CsvCase{"DatesBefore1970",
                "date,time,lat,lon\n1969/07/20,20:17:40,1,1\n1969-07-21,02:56:15,1,2\n",
                {{1, 1, Clock(20, 17, 40)}, {2, 1, 86400 + Clock(2, 56, 15)}},
                DaysFromCivil({1969, 7, 20})},
        // Each value in its unit; one that is no number is left out, as is an empty one.
        CsvCase{"MeasuredValues",
                "lat,lon,alt,speed_kmh,heart_rate,CADENCE,watts,atemp\n"
                "1,1,400.5,36,120,85,250,21.5\n"
                "1,2,,18,n/a,86,,-3\n",
                {{1, 1, 0}, {2, 1, 1}},
                NoDate,
                {{PointValue::Elevation, {400.5f, NoValue}},
                 {PointValue::Speed, {10.0f, 5.0f}},
                 {PointValue::HeartRate, {120.0f, NoValue}},
                 {PointValue::Cadence, {85.0f, 86.0f}},
                 {PointValue::Power, {250.0f, NoValue}},
                 {PointValue::Temperature, {21.5f, -3.0f}}}},
        CsvCase{"OtherValueNames",
                "lat,lon,elevation,speed,heart rate,cad,power,temp\n1,1,1,2,3,4,5,6\n",
                {{1, 1, 0}},
                NoDate,
                {{PointValue::Elevation, {1}},
                 {PointValue::Speed, {2}},
                 {PointValue::HeartRate, {3}},
                 {PointValue::Cadence, {4}},
                 {PointValue::Power, {5}},
                 {PointValue::Temperature, {6}}}},
        // A speed in m/s wins over one in km/h.
        CsvCase{"SpeedInBothUnits",
                "lat,lon,\"speed (km/h)\",speed\n1,1,36,3\n",
                {{1, 1, 0}},
                NoDate,
                {{PointValue::Speed, {3.0f}}}}),
    [](const auto &info) { return std::string(info.param.name); });

using CsvErrorCase = LoadFaultCase;

// Each case gives a name, the table, the number of points loaded before the stop, and the full
// message.
class BadCsvFile : public ::testing::TestWithParam<CsvErrorCase>
{
};

// ExpectLoadStops checks the load on a fresh scratch store and compares it against the case's
// message and point count.
TEST_P(BadCsvFile, SaysWhereAndWhatAndKeepsThePointsBefore)
{
    const CsvErrorCase &c = GetParam();
    ExpectLoadStops(TrackName, c, ScratchStore<1>());
}

// Suffixes that end each message. Nothing goes with a kept count of 0, and OneKept with a count of
// 1.
const std::string Nothing = "; nothing was loaded";
const std::string OneKept = "; the point before it was loaded";

// Columns count bytes from 1 at the start of the field, quote included. In ";2;\"3…" the longitude
// starts at byte 4. In PlaceOnTheSecondLineOfARow, the line number and column are those of the
// physical line holding "x". "1e39" exceeds the float range and is reported as not a number. The
// header limit is 65536 bytes and a row's is 1048576. A quoted field spanning many lines is
// reported at the line where its row starts.
INSTANTIATE_TEST_SUITE_P(
    Errors, BadCsvFile,
    ::testing::Values(
        CsvErrorCase{"LatitudeNotANumber", "lat,lon\n1,2\nnorth,3\n", 1,
                     "line 3, column 1: the latitude \"north\" is not a number" + OneKept},
        CsvErrorCase{"LongitudeNotANumberInAQuotedField",
                     "time;lat;lon\n;1;2\n;2;\"3 \"\"E\"\"\"\n", 1,
                     "line 3, column 4: the longitude \"3 \\\"E\\\"\" is not a number" + OneKept},
        CsvErrorCase{"LatitudeBeyondSingles", "lat,lon\n1e39,2\n", 0,
                     "line 2, column 1: the latitude \"1e39\" is not a number" + Nothing},
        CsvErrorCase{"PlaceOnTheSecondLineOfARow", "name,lat,lon\n\"a\nb\",1,x\n", 0,
                     "line 3, column 6: the longitude \"x\" is not a number" + Nothing},
        CsvErrorCase{"TimeNotATime", "lat,lon,time\n1,2,2023-01-16T18:02:26Z\n1,2,noon\n", 1,
                     "line 3, column 5: the time \"noon\" is not an ISO 8601 time or a number "
                     "of seconds since 1970" +
                         OneKept},
        CsvErrorCase{"DateNotADate", "lat,lon,date,time\n1,2,16.01.2023,18:02:26\n", 0,
                     "line 2, column 5: the date and time \"16.01.2023 18:02:26\" are not a date "
                     "and a time of day" +
                         Nothing},
        // The header's first separator is the file's: here the longitude is not a column.
        CsvErrorCase{"HeaderWithoutLongitude", "lat;lon,ele\n1;2,3\n", 0,
                     "line 1: the header names no longitude column (lon, lng, long or "
                     "longitude)" +
                         Nothing},
        CsvErrorCase{"OnlyAHeader", "lat,lon\n\n", 0, "the file holds no track points" + Nothing},
        CsvErrorCase{"OnlyEmptyCoordinates", "lat,lon,ele\n,,1\n", 0,
                     "the file holds no track points" + Nothing},
        CsvErrorCase{"QuoteNotClosed", "lat,lon,name\n1,2,a\n3,4,\"b\n5,6,c\n", 1,
                     "line 3: a quoted field of the row is not closed by the end of the file" +
                         OneKept},
        CsvErrorCase{"HeaderOver64KB", "lat,lon," + std::string(70000, 'x') + "\n1,2\n", 0,
                     "line 1: the header line is longer than 65536 bytes" + Nothing},
        CsvErrorCase{"RowOver1MB", "lat,lon,note\n1,2,a\n3,4," + std::string(3 << 20, 'x') + "\n",
                     1, "line 3: the line is longer than 1048576 bytes" + OneKept},
        CsvErrorCase{
            "QuoteOpenOver1MB", "lat,lon,note\n1,2,\"" + std::string((1 << 20) + 10, '\n') + "x\n",
            0, "line 2: a quoted field of the row is not closed within 1048576 bytes" + Nothing}),
    [](const auto &info) { return std::string(info.param.name); });

// Checks that the row-length limit stops reading early. Otherwise the reader would consume a
// gigabyte before reporting.
TEST(CsvLimits, ALineOfAGigabyteIsNotReadThrough)
{
    // A gigabyte of bytes with no line end, as a log of another kind may be: the reader stops
    // about a megabyte in.
    class EndlessLine : public ByteSource
    {
    public:
        // The first read gives the header and the start of row 2, with no line end after it. Each
        // later read fills the whole buffer with '7'.
        Block read(char *buffer, std::size_t size) override
        {
            if (m_given == 0) {
                const std::string_view header = "lat,lon\n1,2,";
                std::copy(header.begin(), header.end(), buffer);
                m_given = header.size();
                return {header.size(), 0};
            }
            // After a gigabyte the source reports its end, so the test finishes even if the reader
            // never stops.
            if (m_given >= std::size_t{1} << 30) {
                return {};
            }
            std::fill_n(buffer, size, '7');
            m_given += size;
            return {size, 0};
        }
        // Counts the bytes handed out; it is public so the check at the end can read it.
        std::size_t m_given = 0;
    } source;
    TrackData &store = ScratchStore<1>();
    const TrackReadResult result = ReadCsv(source, store);
    EXPECT_EQ(result.problem, "line 2: the line is longer than 1048576 bytes");
    // Allows the 1 MiB limit plus two 64 KiB reads of slack past it.
    EXPECT_LE(source.m_given, (std::size_t{1} << 20) + std::size_t{2} * 64 * 1024);
}

// A failed read must stop the load, keep the rows read before it, and report the error's text with
// the line.
TEST(CsvLimits, AReadErrorSaysWhereItStopped)
{
    const std::string text = "lat,lon\n1,2\n3,4\n5,6\n";
    CountingSource source(text, 17);
    TrackData &store = ScratchStore<1>();
    const TrackReadResult result = ReadCsv(source, store);
    EXPECT_EQ(result.problem, "line 4: cannot read further: " + std::string(std::strerror(EIO)));
    EXPECT_EQ(store.PointCount, 2);
}

// A track file that runs past midnight: its last point is on the next day, so its time exceeds
// 86400.
TEST(CsvFixture, GpsbabelsUnicsvLoads)
{
    // gpsbabel's unicsv: a running number first, the date (with slashes) apart from the time
    // of day, in UTC.
    TrackData &store = ScratchStore<1>();
    LoadTrackFile(Fixture("csv-from-gpsbabel.csv"), store);
    ASSERT_EQ(store.PointCount, 3000);
    // Exact equality again: the reader's float must equal the compiler's rounding of the same
    // decimal.
    EXPECT_EQ(store.X[0], 151.281454f);
    EXPECT_EQ(store.Y[0], -33.911079f);
    EXPECT_EQ(store.value(PointValue::Elevation, 0), 40.3f);
    EXPECT_EQ(store.FirstDate, DaysFromCivil({2026, 11, 25}));
    EXPECT_EQ(store.Time[0], Clock(21, 30, 0));
    EXPECT_EQ(store.Time[2999], 86400 + Clock(2, 29, 54));
    EXPECT_EQ(BrokenTrackInvariant(store), "");
}

// The sample CSV must load to the sample GPX point for point. Each file is loaded into its own
// ScratchStore index, so both tracks stay loaded for the comparison.
TEST(CsvExample, TheSampleRideIsTheGpxRide)
{
    TrackData &gpx = ScratchStore<1>();
    LoadTrackFile(std::string(PELMORA_EXAMPLES) + "/sample-ride.gpx", gpx);
    TrackData &csv = ScratchStore<2>();
    LoadTrackFile(std::string(PELMORA_EXAMPLES) + "/sample-ride.csv", csv);
    ASSERT_GT(gpx.PointCount, 0);
    ASSERT_EQ(csv.PointCount, gpx.PointCount);
    EXPECT_EQ(csv.FirstDate, gpx.FirstDate);
    // Heart rate is checked only in the CSV and only at the first point; the loop below compares
    // coordinates, times and elevation.
    EXPECT_TRUE(csv.keeps(PointValue::HeartRate));
    EXPECT_EQ(csv.value(PointValue::HeartRate, 0), 120.0f);
    for (int i = 0; i < gpx.PointCount; ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        ASSERT_EQ(csv.X[i], gpx.X[i]);
        ASSERT_EQ(csv.Y[i], gpx.Y[i]);
        ASSERT_EQ(csv.Time[i], gpx.Time[i]);
        ASSERT_EQ(csv.value(PointValue::Elevation, i), gpx.value(PointValue::Elevation, i));
    }
}

} // namespace
