// What the IGC reader takes from a flight recording: B records timed by the flight's date in
// either header form, across midnight, with their GNSS altitude; a second flight as a segment
// of its own; recordings without a date; and where it stops, with the line and column.
#include "track/IgcReader.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ReaderTesting.h"
#include "tests/support/ScratchStore.h"
#include "tests/support/TrackInvariants.h"
#include "track/ByteSource.h"
#include "track/TimeStamp.h"
#include "track/TrackFile.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

// Marks a missing elevation. It is compared with isnan, since NaN never equals itself.
constexpr float Absent = std::numeric_limits<float>::quiet_NaN();

// The lines of a recording, each ended as loggers end them.
std::string Recording(std::initializer_list<std::string> lines, const char *lineEnd = "\r\n")
{
    // Every line gets lineEnd, the last one included, so the text ends on a line end unless more
    // is appended.
    std::string text;
    for (const std::string &line : lines) {
        text += line + lineEnd;
    }
    return text;
}

// A B record at 48 degrees 7.038 minutes north, 11 degrees 31 minutes east, valid, 545 m by
// pressure and by GNSS unless told otherwise.
std::string B(const std::string &clock, const std::string &fixAndAltitudes = "A0054500545")
{
    // Columns of the result: B at 1, hhmmss at 2-7, the latitude DDMMmmm with N or S at 8-15, the
    // longitude DDDMMmmm with E or W at 16-24, the validity at 25, the pressure altitude at 26-30
    // and the GNSS altitude at 31-35. The error columns below count on this layout. "A0054500545"
    // is validity A followed by 00545 twice.
    return "B" + clock + "4807038N01131000E" + fixAndAltitudes;
}

// An A record. A file whose first line is anything else stops with "does not begin with an A
// record", as NoARecord shows.
const std::string Manufacturer = "AXXXABC FLIGHT RECORDER";

// 31.000 minutes east: 11 + 31/60 is about 11.5167 degrees.
const double East = 11.0 + 31.0 / 60.0;
// 7.038 minutes: 48 + 0.1173 = 48.1173 degrees.
const double North = 48.0 + 7.038 / 60.0;

// The defaults are B()'s position and its GNSS altitude, so most cases give only a time.
struct Expected
{
    std::int32_t time = 0; // seconds from midnight of the first point's day
    float elevation = 545.0f;
    double x = East, y = North;
};

// HFDTE230394 is read as ddmmyy; this is the FirstDate of most cases.
const std::int64_t March23rd1994 = DaysFromCivil({1994, 3, 23});

struct IgcCase
{
    const char *name;
    std::string text;
    std::vector<Expected> points;
    std::int64_t firstDate = March23rd1994;
    // One segment starting at the first point, unless a case holds a second flight.
    std::vector<std::int32_t> segmentStarts = {0};
};

void PrintTo(const IgcCase &row, std::ostream *out)
{
    *out << row.name;
}

// Has no store of its own; each test takes ScratchStore<0>.
class IgcFile : public ::testing::TestWithParam<IgcCase>
{
};

TEST_P(IgcFile, LoadsItsFixes)
{
    const IgcCase &c = GetParam();
    TrackData &store = ScratchStore<0>();
    MemorySource source(c.text);
    // ReadIgc reports a fault in its result instead of throwing; Complete means it read to the
    // end.
    const TrackReadResult result = ReadIgc(source, store);
    EXPECT_EQ(result.outcome, TrackReadResult::Outcome::Complete) << result.problem;
    ASSERT_EQ(store.PointCount, static_cast<std::int32_t>(c.points.size()));
    EXPECT_EQ(store.Format, TrackFormat::Igc);
    EXPECT_EQ(store.FirstDate, c.firstDate);
    EXPECT_EQ(BrokenTrackInvariant(store), "");
    // Only the first SegmentCount entries of SegmentStart are meaningful.
    EXPECT_EQ(std::vector<std::int32_t>(store.SegmentStart.begin(),
                                        store.SegmentStart.begin() + store.SegmentCount),
              c.segmentStarts);
    // The elevation column is kept only when at least one point has an elevation.
    const bool anyElevation = std::any_of(c.points.begin(), c.points.end(), [](const Expected &p) {
        return !std::isnan(p.elevation);
    });
    EXPECT_EQ(store.keeps(PointValue::Elevation), anyElevation);
    for (int v = 0; v < PointValueCount; ++v) {
        // IGC yields no other value than elevation. This check takes Elevation to be the value
        // with index 0.
        EXPECT_EQ(store.keeps(static_cast<PointValue>(v)), anyElevation && v == 0) << v;
    }
    for (std::size_t i = 0; i < c.points.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        const auto slot = static_cast<std::int32_t>(i);
        const Expected &want = c.points[i];
        // FLOAT_EQ allows a few units in the last place, since the expected degrees are computed
        // in double and then rounded to float.
        EXPECT_FLOAT_EQ(store.X[slot], static_cast<float>(want.x));
        EXPECT_FLOAT_EQ(store.Y[slot], static_cast<float>(want.y));
        EXPECT_EQ(store.Time[slot], want.time);
        // When the column is kept, a point without a GNSS altitude holds NaN, not zero.
        if (anyElevation && std::isnan(want.elevation)) {
            EXPECT_TRUE(std::isnan(store.value(PointValue::Elevation, slot)));
        } else if (anyElevation) {
            EXPECT_EQ(store.value(PointValue::Elevation, slot), want.elevation);
        }
    }
}

// Noon as seconds from midnight.
constexpr std::int32_t Noon = 12 * 3600;

// Traces. In PastMidnight, 23:59:59 gives 86399; 00:00:01 is earlier on the clock, so a day is
// added and it gives 86401; an equal clock adds no day; 12:00 gives 86400 + 43200. In
// GnssAltitude, bytes after the GNSS field do not matter (1234), a missing or non-numeric field
// gives none, and a V fix is loaded like an A fix. In SecondFlight the next day's 11:00 gives
// 86400 + 39600 and opens segment 2. Lines other than B records, and a B record after leading
// blanks, are passed over.
INSTANTIATE_TEST_SUITE_P(
    Recordings, IgcFile,
    ::testing::Values(
        IgcCase{"ShortDateForm",
                Recording({Manufacturer, "HFDTE230394", B("120000"), B("120001")}),
                {{Noon}, {Noon + 1}}},
        IgcCase{"LongDateFormWithFlightNumber",
                Recording({Manufacturer, "HFDTEDATE:230394,01", B("120000")}),
                {{Noon}}},
        IgcCase{"LongDateFormAlone",
                Recording({Manufacturer, "HFDTEDATE:230394", B("120000")}),
                {{Noon}}},
        IgcCase{"TheLastDateBeforeTheFixesCounts",
                Recording({Manufacturer, "HFDTE010194", "HFDTE230394", B("120000")}),
                {{Noon}}},
        IgcCase{"PastMidnight",
                Recording({Manufacturer, "HFDTE310394", B("235959"), B("000001"), B("000001"),
                           B("120000")}),
                {{86399}, {86401}, {86401}, {86400 + Noon}},
                DaysFromCivil({1994, 3, 31})},
        // The GNSS altitude, whatever the pressure altitude; none only where the field is not
        // there or is not a number.
        IgcCase{"GnssAltitude",
                Recording({Manufacturer, "HFDTE230394", B("120000", "A0054500000"),
                           B("120001", "A00545-0012"), B("120002", "A00545"),
                           B("120003", "A00545 12 4"), B("120004", "A0176878427SXM3136FRH13"),
                           B("120005", "V0000000000")}),
                {{Noon, 0.0f},
                 {Noon + 1, -12.0f},
                 {Noon + 2, Absent},
                 {Noon + 3, Absent},
                 {Noon + 4, 1234.0f},
                 {Noon + 5, 0.0f}}},
        IgcCase{"NoAltitudeAtAll",
                Recording({Manufacturer, "HFDTE230394", B("120000", "A")}),
                {{Noon, Absent}}},
        IgcCase{"Hemispheres",
                Recording({Manufacturer, "HFDTE230394", "B1200004807038S01131000WA0054500545",
                           "B1200010030000N18000000WA0054500545"}),
                {{Noon, 545.0f, -East, -North}, {Noon + 1, 545.0f, -180.0, 0.5}}},
        // A date after fixes begins another flight, from its own date.
        IgcCase{"SecondFlight",
                Recording({Manufacturer, "HFDTE230394", B("120000"), B("120001"), Manufacturer,
                           "HFDTEDATE:240394,02", B("110000"), B("110001")}),
                {{Noon}, {Noon + 1}, {86400 + 11 * 3600}, {86400 + 11 * 3600 + 1}},
                March23rd1994,
                {0, 2}},
        IgcCase{"NoDate",
                Recording({Manufacturer, B("235959"), B("000000")}),
                {{86399}, {86400}},
                NoDate},
        // Without a date for its first fix the track has none: the days of a later flight go
        // on from the one before.
        IgcCase{"NoDateThenADate",
                Recording({Manufacturer, B("230000"), "HFDTE230394", B("010000")}),
                {{23 * 3600}, {86400 + 3600}},
                NoDate,
                {0, 1}},
        IgcCase{
            "OtherRecordsPassedOver",
            Recording({Manufacturer, "HFFXA035", "HFPLTPILOTINCHARGE: A. Pilot", "HFDTE230394",
                       "I023638FXA3940SIU", "J010812HDT", "C230394120000000000000102",
                       "C4807038N01131000ETAKEOFF", "LXXXnotes", "", "E120000PEV", "F1200000102",
                       B("120000"), "K120001090", "Gabcdef0123456789", "  B120002"}),
            {{Noon}}},
        IgcCase{"LineFeedsOnly",
                Recording({Manufacturer, "HFDTE230394", B("120000"), B("120001")}, "\n"),
                {{Noon}, {Noon + 1}}},
        IgcCase{"BlankLinesAndAByteOrderMarkFirst",
                "\xEF\xBB\xBF\r\n  \r\n " + Recording({Manufacturer, "HFDTE230394", B("120000")}) +
                    B("120001"),
                {{Noon}, {Noon + 1}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(IgcDates, TwoDigitYearsFrom1980To2079)
{
    // Two-digit years 80 to 99 go to the 1900s and 00 to 79 to the 2000s, in both header forms.
    const struct
    {
        const char *header;
        CivilDate civil;
    } cases[] = {
        {"HFDTE010180", {1980, 1, 1}},         {"HFDTE311299", {1999, 12, 31}},
        {"HFDTEDATE:010100,01", {2000, 1, 1}}, {"HFDTE290224", {2024, 2, 29}},
        {"HFDTEDATE:311279", {2079, 12, 31}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header);
        TrackData &store = ScratchStore<0>();
        const std::string text = Recording({Manufacturer, c.header, B("000000")});
        MemorySource source(text);
        // An empty problem means the read met no fault.
        EXPECT_EQ(ReadIgc(source, store).problem, "");
        EXPECT_EQ(store.PointCount, 1);
        EXPECT_EQ(store.FirstDate, DaysFromCivil(c.civil));
    }
}

TEST(IgcProblems, AFaultIsReportedByLineAndColumnAndStopsTheRead)
{
    const std::string head = Recording({Manufacturer, "HFDTE230394", B("120000")});
    const struct
    {
        const char *name;
        std::string text;
        std::int32_t kept;
        const char *problem;
    } cases[] = {
        {"NoBRecords", Recording({Manufacturer, "HFDTE230394", "LXXX"}), 0,
         "the file holds no B records"},
        {"NoARecord", Recording({"HFDTE230394", B("120000")}), 0,
         "line 1, column 1: the file does not begin with an A record"},
        {"Time", head + B("246000"), 1, "line 4, column 2: the time \"246000\" is not hhmmss"},
        {"TimeNotDigits", head + "B12:000" + "4807038N01131000EA0054500545", 1,
         "line 4, column 2: the time \"12:000\" is not hhmmss"},
        {"Latitude", head + "B12000148x7038N01131000EA0054500545", 1,
         "line 4, column 8: the latitude \"48x7038N\" is not DDMMmmm followed by N or S"},
        {"LatitudeMinutes", head + "B1200014860000N01131000EA0054500545", 1,
         "line 4, column 8: the latitude \"4860000N\" is not DDMMmmm followed by N or S"},
        {"LatitudeBeyondThePole", head + "B1200019000001N01131000EA0054500545", 1,
         "line 4, column 8: the latitude \"9000001N\" is not DDMMmmm followed by N or S"},
        {"LatitudeHemisphere", head + "B1200014807038E01131000EA0054500545", 1,
         "line 4, column 8: the latitude \"4807038E\" is not DDMMmmm followed by N or S"},
        {"Longitude", head + "B1200014807038N18100000EA0054500545", 1,
         "line 4, column 16: the longitude \"18100000E\" is not DDDMMmmm followed by E or W"},
        {"LongitudeHemisphere", head + "B1200014807038N01131000-A0054500545", 1,
         "line 4, column 16: the longitude \"01131000-\" is not DDDMMmmm followed by E or W"},
        {"Validity", head + B("120001", "X0054500545"), 1,
         "line 4, column 25: the fix validity \"X\" is neither A nor V"},
        {"EndsWithinItsTime", head + "B1200", 1,
         "line 4, column 6: the B record ends within its time"},
        {"EndsWithinItsLatitude", head + "B1200014807038", 1,
         "line 4, column 15: the B record ends within its latitude"},
        {"EndsWithinItsLongitude", head + "B1200014807038N0113", 1,
         "line 4, column 20: the B record ends within its longitude"},
        {"EndsBeforeItsValidity", head + "B1200014807038N01131000E\r\n" + B("120002"), 1,
         "line 4, column 25: the B record ends before its fix validity"},
        {"Date", Recording({Manufacturer, "HFDTE320394", B("120000")}), 0,
         "line 2, column 6: the flight date \"320394\" is not a date as ddmmyy"},
        {"LongFormDate", Recording({Manufacturer, "HFDTEDATE:23039,01", B("120000")}), 0,
         "line 2, column 11: the flight date \"23039\" is not a date as ddmmyy"},
        {"NeitherForm", head + Recording({"HFDTE:240394", B("120000")}), 1,
         "line 4, column 6: the flight date \":240394\" is not a date as ddmmyy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackData &store = ScratchStore<0>();
        MemorySource source(c.text);
        const TrackReadResult result = ReadIgc(source, store);
        // A fault stops the read; the points before it stay and still keep the invariants.
        EXPECT_EQ(result.outcome, TrackReadResult::Outcome::Stopped);
        EXPECT_EQ(result.problem, c.problem);
        EXPECT_EQ(store.PointCount, c.kept);
        EXPECT_EQ(BrokenTrackInvariant(store), "");
    }
}

// What one B record loads as: its point, or the fault that stops the read.
struct OneFix
{
    std::string problem;
    float x = 0, y = 0;
    std::int32_t time = 0;
    // Stays Absent unless the store kept elevation.
    float elevation = Absent;
};

OneFix ReadOneFix(const std::string &record)
{
    TrackData &store = ScratchStore<0>();
    const std::string text = Recording({Manufacturer, "HFDTE230394", record});
    MemorySource source(text);
    // Fills problem, the first member; the other members keep their defaults.
    OneFix read{ReadIgc(source, store).problem};
    if (store.PointCount == 1) {
        read.x = store.X[0];
        read.y = store.Y[0];
        read.time = store.Time[0];
        read.elevation =
            store.keeps(PointValue::Elevation) ? store.value(PointValue::Elevation, 0) : Absent;
    }
    return read;
}

// The first 25 bytes of a B record, at the edges of what each field holds, read whole (with both
// altitudes, as recorders write it: a record the reader takes at once) and cut after its fix
// validity (read a field at a time): the same point to the bit, or the same fault.
TEST(IgcFixes, EachFieldAtItsEdgesReadsTheSameWholeOrCut)
{
    struct Row
    {
        // problem is empty for a valid row; otherwise it is one of the formats below or the
        // validity message.
        std::string record; // up to the validity
        const char *problem;
        double x = East, y = North;
        std::int32_t time = Noon;
    };
    // %s stands for the offending field and is filled in below.
    const char *const time = "the time \"%s\" is not hhmmss";
    const char *const latitude = "the latitude \"%s\" is not DDMMmmm followed by N or S";
    const char *const longitude = "the longitude \"%s\" is not DDDMMmmm followed by E or W";
    // Edges. For the time, 235959 and 000000 pass, while 24 hours, 60 minutes and 60 seconds fail.
    // For the latitude, 90 degrees 00.000 passes in both hemispheres, 00.001 past 90 fails, and 89
    // degrees 59.999 passes. For the longitude, 180 degrees 00.000 passes either way, while 00.001
    // past 180, 60.000 minutes and 999 degrees fail. Lowercase hemispheres fail.
    std::vector<Row> rows = {
        {"B2359594807038N01131000EA", "", East, North, 86399},
        {"B0000004807038N01131000EV", "", East, North, 0},
        {"B2400004807038N01131000EA", time},
        {"B1260004807038N01131000EA", time},
        {"B1200604807038N01131000EA", time},
        {"B1200009000000N01131000EA", "", East, 90.0},
        {"B1200009000000S01131000EA", "", East, -90.0},
        {"B1200009000001N01131000EA", latitude},
        {"B1200008959999N01131000EA", "", East, 89.0 + 59.999 / 60},
        {"B1200004860000N01131000EA", latitude},
        {"B1200000000000N18000000EA", "", 180.0, 0.0},
        {"B1200000000000N18000000WA", "", -180.0, 0.0},
        {"B1200000000000N18000001EA", longitude},
        {"B1200000000000N17959999EA", "", 179.0 + 59.999 / 60, 0.0},
        {"B1200000000000N01160000EA", longitude},
        {"B1200000000000N99900000EA", longitude},
        {"B1200004807038n01131000EA", latitude},
        {"B1200004807038N01131000eA", longitude},
        {"B1200004807038N01131000EX", "the fix validity \"X\" is neither A nor V"},
    };
    // A byte that is no digit in each place of the time, the latitude and the longitude.
    for (int at = 1; at <= 22; ++at) {
        // Index 14 is the latitude's N. Indices 1-6 are the time, 7-13 the latitude digits and
        // 15-22 the longitude digits.
        if (at == 14) {
            continue; // the hemisphere
        }
        std::string record = "B1200004807038N01131000EA";
        // ':' is the byte after '9' and '/' the byte before '0', so each sits just outside the
        // digit range.
        record[static_cast<std::size_t>(at)] = at % 2 == 0 ? ':' : '/'; // each beside the digits
        rows.push_back({record, at <= 6 ? time : at <= 13 ? latitude : longitude});
    }
    for (const Row &row : rows) {
        SCOPED_TRACE(row.record);
        std::string problem;
        if (*row.problem != '\0') {
            // The column follows from which format the row holds, compared by pointer. The rows
            // store these very pointers, while the validity message is a different literal and so
            // gets column 25.
            const std::size_t column = row.problem == time        ? 2
                                       : row.problem == latitude  ? 8
                                       : row.problem == longitude ? 16
                                                                  : 25;
            // Field widths: 6 for the time, 8 for the latitude, 9 for the longitude and 1 for the
            // validity. A latitude fault, for example, takes substr(7, 8).
            const std::string field = row.record.substr(column - 1, column == 2    ? 6
                                                                    : column == 8  ? 8
                                                                    : column == 16 ? 9
                                                                                   : 1);
            std::string what = row.problem;
            if (const std::size_t hole = what.find("%s"); hole != std::string::npos) {
                what.replace(hole, 2, field);
            }
            problem = "line 3, column " + std::to_string(column) + ": " + what;
        }
        // whole carries both altitudes and trailing bytes; cut ends at the validity. Both must
        // give the same fault or the same point.
        const OneFix whole = ReadOneFix(row.record + "0054500545FXA039SIU12");
        const OneFix cut = ReadOneFix(row.record);
        EXPECT_EQ(whole.problem, problem);
        EXPECT_EQ(cut.problem, problem);
        if (!problem.empty()) {
            continue;
        }
        EXPECT_FLOAT_EQ(whole.x, static_cast<float>(row.x));
        EXPECT_FLOAT_EQ(whole.y, static_cast<float>(row.y));
        // Bit equality also catches the small differences in the last place that FLOAT_EQ lets
        // pass.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(whole.x), std::bit_cast<std::uint32_t>(cut.x));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(whole.y), std::bit_cast<std::uint32_t>(cut.y));
        EXPECT_EQ(whole.time, row.time);
        EXPECT_EQ(cut.time, row.time);
        // Only the whole record has a GNSS altitude.
        EXPECT_EQ(whole.elevation, 545.0f);
        EXPECT_TRUE(std::isnan(cut.elevation));
    }
}

// The GNSS altitude of a whole B record in each of its forms, and those that are none.
TEST(IgcFixes, TheGnssAltitudeInEachForm)
{
    // Valid forms are five digits, or a minus followed by four digits. A minus anywhere else, a
    // plus, a space, or a byte just outside the digit range gives no altitude.
    const struct
    {
        const char *altitude;
        float elevation;
    } cases[] = {
        {"00000", 0.0f},     {"99999", 99999.0f}, {"01234", 1234.0f}, {"-0012", -12.0f},
        {"-9999", -9999.0f}, {"-0000", -0.0f},    {"0-123", Absent},  {"--123", Absent},
        {" 1234", Absent},   {"1234x", Absent},   {"-x123", Absent},  {"12 34", Absent},
        {"+1234", Absent},   {"/////", Absent},   {"::::0", Absent},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.altitude);
        // The altitude fills columns 31-35; the "07" after it is extra bytes past the field.
        const OneFix read = ReadOneFix(B("120000", std::string("A00545") + c.altitude + "07"));
        EXPECT_EQ(read.problem, "");
        EXPECT_EQ(read.time, Noon);
        // NaN is checked with isnan, since it never equals itself.
        if (std::isnan(c.elevation)) {
            EXPECT_TRUE(std::isnan(read.elevation)) << read.elevation;
        } else {
            EXPECT_EQ(read.elevation, c.elevation);
        }
    }
}

// LoadTrack throws where ReadIgc returns. A fault after kept points is ReadInPart, and the message
// adds the track's name and how many points were kept. In 996000 the hour is 99.
TEST(IgcProblems, AFaultAfterFixesKeepsThem)
{
    TrackData &store = ScratchStore<0>();
    const std::string text =
        Recording({Manufacturer, "HFDTE230394", B("120000"), B("120001"), B("996000")});
    MemorySource source(text);
    try {
        LoadTrack(source, "flight.igc", store);
        ADD_FAILURE() << "no error";
    } catch (const TrackFileError &error) {
        EXPECT_EQ(error.kind(), TrackFileError::Kind::ReadInPart);
        EXPECT_STREQ(error.what(), "Track file \"flight.igc\", line 5, column 2: the time "
                                   "\"996000\" is not hhmmss; the 2 points before it were loaded");
    }
    EXPECT_EQ(store.PointCount, 2);
    // The two kept points are the ones read before the fault.
    EXPECT_EQ(store.Time[1], Noon + 1);
}

// The expected message ends with the system text for EIO. The position is where reading stopped:
// B1200 is 5 bytes, so column 6, and the one complete fix before it stays.
TEST(IgcProblems, AReadErrorKeepsTheFixesBefore)
{
    TrackData &store = ScratchStore<0>();
    const std::string text = Recording({Manufacturer, "HFDTE230394", B("120000")}) + "B1200";
    FailingSource source(text);
    const TrackReadResult result = ReadIgc(source, store);
    EXPECT_EQ(result.problem,
              "line 4, column 6: cannot read further: " + std::string(std::strerror(EIO)));
    EXPECT_EQ(store.PointCount, 1);
}

// 2^30 bytes.
constexpr std::int64_t Gigabyte = std::int64_t{1} << 30;

TEST(IgcLongLines, AGigabyteCommentIsPassedOverInBoundedMemory)
{
    // head ends in the start of an L record with no line end, so the gigabyte of 'x' lengthens
    // that comment line.
    const std::string head = Recording({Manufacturer, "HFDTE230394", B("120000")}) + "LXXX";
    const std::string tail = "\r\n" + B("120001") + "\r\n";
    TrackData &store = ScratchStore<0>();
    // Peak resident memory in kilobytes before the read; its growth must stay under 64 MiB.
    const long before = PeakResidentKilobytes();
    LongLineSource source(head, Gigabyte, 'x', tail);
    const TrackReadResult result = ReadIgc(source, store);
    EXPECT_EQ(result.outcome, TrackReadResult::Outcome::Complete) << result.problem;
    EXPECT_EQ(store.PointCount, 2);
    EXPECT_EQ(store.Time[1], Noon + 1);
    // Every byte was delivered: the reader went through the whole line to reach the fix after it.
    EXPECT_EQ(source.delivered(), std::int64_t(head.size()) + Gigabyte + std::int64_t(tail.size()));
    EXPECT_LT(PeakResidentKilobytes() - before, 64 * 1024); // far below the line's size
}

TEST(IgcLongLines, AGigabyteBRecordIsReported)
{
    // head ends in the 120001 record with no line end, so the gigabyte of '0' extends that record.
    // It is refused at column 4097, past its 4096-byte limit, and only the 120000 point stays.
    const std::string head = Recording({Manufacturer, "HFDTE230394", B("120000")}) + B("120001");
    TrackData &store = ScratchStore<0>();
    LongLineSource source(head, Gigabyte, '0', "\r\n" + B("120002"));
    const TrackReadResult result = ReadIgc(source, store);
    EXPECT_EQ(result.problem, "line 4, column 4097: the B record is longer than 4096 bytes");
    EXPECT_EQ(store.PointCount, 1);
}

TEST(IgcFixtures, AFlightWrittenByGpsbabel)
{
    // A recording written by another program: 20 points in one segment. The first is at 151
    // degrees 16.887 minutes east and 33 degrees 54.665 minutes south, at 21:30 and 40 m; the last
    // is past midnight, at 86400 plus 2:15.
    TrackData &store = ScratchStore<0>();
    LoadTrackFile(Fixture("igc-from-gpsbabel.igc"), store);
    ASSERT_EQ(store.PointCount, 20);
    EXPECT_EQ(store.SegmentCount, 1);
    EXPECT_EQ(store.FirstDate, DaysFromCivil({2026, 11, 25}));
    EXPECT_FLOAT_EQ(store.X[0], static_cast<float>(151.0 + 16.887 / 60.0));
    EXPECT_FLOAT_EQ(store.Y[0], static_cast<float>(-(33.0 + 54.665 / 60.0)));
    EXPECT_EQ(store.Time[0], 21 * 3600 + 30 * 60);
    EXPECT_EQ(store.value(PointValue::Elevation, 0), 40.0f);
    EXPECT_EQ(store.Time[19], 86400 + 2 * 3600 + 15 * 60); // past midnight
    EXPECT_EQ(BrokenTrackInvariant(store), "");
}

// examples/make-sample-nmea-igc.py writes the GPX sample's ride again as a recorder logs it.
TEST(IgcFixtures, TheSampleFlightIsTheSampleRide)
{
    TrackData &igc = ScratchStore<0>();
    TrackData &gpx = ScratchStore<1>();
    // PELMORA_EXAMPLES names the folder that holds both sample files.
    LoadTrackFile(std::string(PELMORA_EXAMPLES) + "/sample-ride.igc", igc);
    LoadTrackFile(std::string(PELMORA_EXAMPLES) + "/sample-ride.gpx", gpx);
    ASSERT_EQ(igc.PointCount, 3000);
    ASSERT_EQ(gpx.PointCount, 3000);
    EXPECT_EQ(igc.FirstDate, gpx.FirstDate);
    EXPECT_EQ(BrokenTrackInvariant(igc), "");
    // Every seventh of the 3000 points is compared.
    for (std::int32_t i = 0; i < igc.PointCount; i += 7) {
        SCOPED_TRACE("point " + std::to_string(i));
        EXPECT_NEAR(igc.X[i], gpx.X[i], 3e-5); // minutes to three places, and a float's step
        EXPECT_NEAR(igc.Y[i], gpx.Y[i], 3e-5);
        EXPECT_EQ(igc.Time[i], gpx.Time[i]);
        // The IGC altitude is whole metres, so after rounding it differs from the GPX elevation by
        // at most half a metre.
        EXPECT_NEAR(igc.value(PointValue::Elevation, i), gpx.value(PointValue::Elevation, i), 0.5);
    }
}

} // namespace
