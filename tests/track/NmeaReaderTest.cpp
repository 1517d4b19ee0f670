// What the NMEA reader takes from a log: RMC fixes with the altitude of the GGA of their time,
// GGA fixes alone where a log has no RMC, segments where the time runs back, and what it passes
// over: sentences with a wrong checksum, void and malformed fixes, lines that are no sentences,
// however long.
#include "track/NmeaReader.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ReaderTesting.h"
#include "tests/support/ScratchStore.h"
#include "tests/support/TrackInvariants.h"
#include "track/ByteSource.h"
#include "track/NmeaSentenceScan.h"
#include "track/TimeStamp.h"
#include "track/TrackFile.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

// A quiet NaN marks a value a point lacks; NaN never equals itself, so every check against it goes
// through std::isnan, as ExpectValues does.
constexpr float Absent = std::numeric_limits<float>::quiet_NaN();

// "$" body "*" and the checksum a receiver writes: the XOR of the body's bytes in hex.
std::string Sentence(const std::string &body, const char *lineEnd = "\n")
{
    // Only the body's bytes are summed, not the "$" or the "*". The unsigned char cast keeps each
    // byte, and so the sum, within 0 to 255.
    unsigned sum = 0;
    for (const char c : body) {
        sum ^= static_cast<unsigned char>(c);
    }
    char checksum[4];
    // Four bytes hold "*", two upper-case hex digits and the terminator. Because sum is at most
    // 0xFF, "%02X" always writes exactly two digits, with zero padding below 0x10 (a sum of 0x0A
    // gives "*0A").
    std::snprintf(checksum, sizeof checksum, "*%02X", sum);
    return "$" + body + checksum + lineEnd;
}

// The same, its checksum in lower case.
std::string LowerCaseChecksum(const std::string &body)
{
    // The sentence ends "*hh\n", so the two hex digits sit at size - 3 and size - 2, and the loop
    // stops before the line feed. Only the letters A to F change; a checksum made only of digits
    // stays as Sentence wrote it.
    std::string sentence = Sentence(body);
    for (std::size_t at = sentence.size() - 3; at < sentence.size() - 1; ++at) {
        sentence[at] = static_cast<char>(std::tolower(static_cast<unsigned char>(sentence[at])));
    }
    return sentence;
}

// The same with a checksum one off.
std::string WrongChecksum(const std::string &body)
{
    std::string sentence = Sentence(body);
    // The last hex digit is just before the line feed. '0' becomes '1' and any other digit or
    // letter becomes '0', so the written checksum always differs from the true one.
    char &last = sentence[sentence.size() - 2];
    last = last == '0' ? '1' : '0';
    return sentence;
}

// Every body gets the same line end, the last one included. Logs whose last line has no end are
// built with Sentence(body, "") instead.
std::string Log(std::initializer_list<std::string> bodies, const char *lineEnd = "\n")
{
    std::string log;
    for (const std::string &body : bodies) {
        log += Sentence(body, lineEnd);
    }
    return log;
}

// A fix at 48 degrees 7.038 minutes north, 11 degrees 31 minutes east.
std::string Rmc(const std::string &clock, const std::string &date = "230394",
                const std::string &knots = "022.4", const char *talker = "GP")
{
    // Fields in order: clock, status A, latitude as degrees and minutes (4807.038), hemisphere,
    // longitude (01131.000), hemisphere, speed in knots, course, date as ddmmyy, and two fields
    // after it. The talker gives the first two letters.
    return std::string(talker) + "RMC," + clock + ",A,4807.038,N,01131.000,E," + knots + ",084.4," +
           date + ",003.1,W";
}

std::string Gga(const std::string &clock, const std::string &altitude = "545.4",
                const char *quality = "1")
{
    // Fields after the clock: the position as in Rmc, fix quality, satellites, dilution, altitude
    // in metres, then a further pair and two empty fields. The cases pass quality "0" for a void
    // fix.
    return "GPGGA," + clock + ",4807.038,N,01131.000,E," + quality + ",08,0.9," + altitude +
           ",M,46.9,M,,";
}

const double East = 11.0 + 31.0 / 60.0;
const double North = 48.0 + 7.038 / 60.0;
// The speed the store should hold for Rmc's default of 22.4 knots. One knot is 1852 metres an
// hour, so this is 22.4 × 1852 / 3600 ≈ 11.52 metres a second.
const float KnotsOf22_4 = static_cast<float>(22.4 * 1852.0 / 3600.0);

// One point the store should hold. The defaults are the position that Rmc and Gga write, with both
// measured values absent.
struct Expected
{
    double x = East, y = North;
    std::int32_t time = 0; // seconds from midnight of the first point's day
    float elevation = Absent;
    float speed = Absent;
};

// Speed defaults to the one for Rmc's default knots and elevation to absent. The GGA-only cases
// build Expected directly, because GGA carries no speed.
Expected At(std::int32_t time, float elevation = Absent, float speed = KnotsOf22_4)
{
    return {East, North, time, elevation, speed};
}

// 12:35:19 as seconds from midnight: 43200 + 2100 + 19 = 45319.
constexpr std::int32_t H12m35s19 = 12 * 3600 + 35 * 60 + 19;
// The day of Rmc's default date "230394". Each case's expected FirstDate starts from it.
const std::int64_t March23rd1994 = DaysFromCivil({1994, 3, 23});

struct NmeaCase
{
    const char *name;
    std::string log;
    std::vector<Expected> points;
    std::int64_t firstDate = March23rd1994;
    // The default means one segment, beginning at point 0. A case whose time runs back lists a
    // second start as well.
    std::vector<std::int32_t> segmentStarts = {0};
};

// Both measured values the format has, column by column: kept exactly where a point has one.
void ExpectValues(const TrackData &store, PointValue which, const std::vector<Expected> &points)
{
    // Picks the Expected member that matches the column being checked.
    const auto of = [which](const Expected &point) {
        return which == PointValue::Elevation ? point.elevation : point.speed;
    };
    // A column should be kept exactly when at least one point has a value for it. A store keeping
    // an all-NaN column fails here, and so does one dropping a column that has values.
    const bool any = std::any_of(points.begin(), points.end(),
                                 [&of](const Expected &point) { return !std::isnan(of(point)); });
    ASSERT_EQ(store.keeps(which), any);
    for (std::size_t i = 0; any && i < points.size(); ++i) {
        SCOPED_TRACE("value of point " + std::to_string(i));
        // Points are read by their index as the store's int32 slot.
        const float want = of(points[i]), got = store.value(which, std::int32_t(i));
        // EXPECT_FLOAT_EQ cannot match NaN with NaN, so an absent value is checked on its own.
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << got;
        } else {
            EXPECT_FLOAT_EQ(got, want);
        }
    }
}

void ExpectTrack(const TrackData &store, const NmeaCase &c)
{
    // ASSERT returns at once on a count mismatch, so the indexing below never runs past the
    // store's points.
    ASSERT_EQ(store.PointCount, static_cast<std::int32_t>(c.points.size()));
    EXPECT_EQ(store.Format, TrackFormat::Nmea);
    EXPECT_EQ(store.FirstDate, c.firstDate);
    EXPECT_EQ(BrokenTrackInvariant(store), "");
    // Only the first SegmentCount entries of SegmentStart count; any later entries are not
    // compared.
    EXPECT_EQ(std::vector<std::int32_t>(store.SegmentStart.begin(),
                                        store.SegmentStart.begin() + store.SegmentCount),
              c.segmentStarts);
    for (std::size_t i = 0; i < c.points.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        const auto slot = static_cast<std::int32_t>(i);
        // The store holds coordinates as floats, so the double degrees are rounded to float before
        // comparing.
        EXPECT_FLOAT_EQ(store.X[slot], static_cast<float>(c.points[i].x));
        EXPECT_FLOAT_EQ(store.Y[slot], static_cast<float>(c.points[i].y));
        EXPECT_EQ(store.Time[slot], c.points[i].time);
    }
    ExpectValues(store, PointValue::Elevation, c.points);
    ExpectValues(store, PointValue::Speed, c.points);
}

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const NmeaCase &row, std::ostream *out)
{
    *out << row.name;
}

class NmeaLog : public ::testing::TestWithParam<NmeaCase>
{
};

// Reads a whole log from memory. A Complete outcome is expected, and the reader's problem text is
// printed if the outcome differs.
TEST_P(NmeaLog, LoadsItsFixes)
{
    const NmeaCase &c = GetParam();
    TrackData &store = ScratchStore<0>();
    MemorySource source(c.log);
    const TrackReadResult result = ReadNmea(source, store);
    EXPECT_EQ(result.outcome, TrackReadResult::Outcome::Complete) << result.problem;
    ExpectTrack(store, c);
}

// gtest names each instance from the case's name, so names must be distinct identifiers. Worked
// times: across midnight, 23:59:59 is 86399 and 00:00:01 of the next date is 86400 + 1. A fix
// dated a day earlier at noon gives 43200 - 86400 and starts segment 2. In Checksums, the wrong
// checksum (…22) and the one-digit "*7" (…23) drop their fixes, which leaves offsets 0, 1, 2 and
// 5.
INSTANTIATE_TEST_SUITE_P(
    Logs, NmeaLog,
    ::testing::Values(
        NmeaCase{"RmcThenItsGga",
                 Log({Rmc("123519"), Gga("123519"), Rmc("123520"), Gga("123520", "546.0")}),
                 {At(H12m35s19, 545.4f), At(H12m35s19 + 1, 546.0f)}},
        NmeaCase{"GgaThenItsRmc",
                 Log({Gga("123519"), Rmc("123519"), Gga("123520", "-3.5"), Rmc("123520")}),
                 {At(H12m35s19, 545.4f), At(H12m35s19 + 1, -3.5f)}},
        NmeaCase{
            "RmcOnly", Log({Rmc("123519"), Rmc("123520")}), {At(H12m35s19), At(H12m35s19 + 1)}},
        // A GGA goes with the RMC of its own time, not with the next one that comes.
        NmeaCase{"GgaOfAnotherTimeLendsNothing",
                 Log({Gga("123518", "1.0"), Rmc("123519"), Rmc("123520"), Gga("123520", "2.0"),
                      Gga("123521", "3.0"), Rmc("123522")}),
                 {At(H12m35s19), At(H12m35s19 + 1, 2.0f), At(H12m35s19 + 3)}},
        // Fixes several a second: matched by their whole time, kept at whole seconds.
        NmeaCase{"FractionsMatchButAreDropped",
                 Log({Rmc("123519.20"), Gga("123519.20", "1.0"), Rmc("123519.40"),
                      Gga("123519.6", "2.0"), Rmc("123519.999")}),
                 {At(H12m35s19, 1.0f), At(H12m35s19), At(H12m35s19)}},
        NmeaCase{"RmcAcrossMidnight",
                 Log({Rmc("235959", "310394"), Rmc("000001", "010494")}),
                 {At(86399), At(86401)},
                 DaysFromCivil({1994, 3, 31})},
        NmeaCase{"RmcTimeRunningBackStartsASegment",
                 Log({Rmc("120000"), Rmc("120001"), Rmc("120000", "220394"), Rmc("120002")}),
                 {At(43200), At(43201), At(43200 - 86400), At(43202)},
                 March23rd1994,
                 {0, 2}},
        NmeaCase{"SpeedInKnots",
                 Log({Rmc("000000", "230394", "1.0"), Rmc("000001", "230394", ""),
                      Rmc("000002", "230394", "10"), Rmc("000003", "230394", "0")}),
                 {At(0, Absent, 1852.0f / 3600.0f), At(1, Absent, Absent),
                  At(2, Absent, 18520.0f / 3600.0f), At(3, Absent, 0.0f)}},
        NmeaCase{"Hemispheres",
                 Log({"GPRMC,000000,A,4807.038,N,01131.000,E,,,230394,,",
                      "GPRMC,000001,A,4807.038,S,01131.000,E,,,230394,,",
                      "GPRMC,000002,A,4807.038,N,01131.000,W,,,230394,,",
                      "GPRMC,000003,A,0030.000,S,18000.000,W,,,230394,,"}),
                 {{East, North, 0}, {East, -North, 1}, {-East, North, 2}, {-180.0, -0.5, 3}}},
        NmeaCase{"AnyTalker",
                 Log({Rmc("000000", "230394", "", "GN"), Rmc("000001", "230394", "", "GL"),
                      Rmc("000002", "230394", "", "GA"), Rmc("000003", "230394", "", "GB"),
                      Rmc("000004", "230394", "", "BD"), Rmc("000005", "230394", "", "QZ"),
                      Rmc("000006", "230394", "", "XY")}),
                 {At(0, Absent, Absent), At(1, Absent, Absent), At(2, Absent, Absent),
                  At(3, Absent, Absent), At(4, Absent, Absent), At(5, Absent, Absent),
                  At(6, Absent, Absent)}},
        NmeaCase{"CarriageReturnsAndLineFeeds",
                 Log({Gga("123519"), Rmc("123519"), Rmc("123520")}, "\r\n"),
                 {At(H12m35s19, 545.4f), At(H12m35s19 + 1)}},
        NmeaCase{"LastLineWithoutALineEnd",
                 Log({Rmc("123519")}) + Sentence(Rmc("123520"), ""),
                 {At(H12m35s19), At(H12m35s19 + 1)}},
        // The checksum is optional, in either case, and a wrong one costs only its sentence.
        NmeaCase{"Checksums",
                 "$" + Rmc("123519") + "\n" + LowerCaseChecksum(Rmc("123520")) +
                     Sentence(Rmc("123521")) + WrongChecksum(Rmc("123522")) + "$" + Rmc("123523") +
                     "*7\n" + Sentence(Rmc("123524")),
                 {At(H12m35s19), At(H12m35s19 + 1), At(H12m35s19 + 2), At(H12m35s19 + 5)}},
        NmeaCase{"VoidFixesPassedOver",
                 Log({"GPRMC,123519,V,,,,,,,230394,,", Gga("123519", "", "0"), Rmc("123520"),
                      "GPRMC,123521,V,4807.038,N,01131.000,E,,,230394,,", Gga("123521")}),
                 {At(H12m35s19 + 1)}},
        NmeaCase{"MalformedFixesPassedOver",
                 Log({"GPRMC,123519,A,48x7.038,N,01131.000,E,,,230394,,",
                      "GPRMC,123519,A,4860.000,N,01131.000,E,,,230394,,",
                      "GPRMC,123519,A,9100.000,N,01131.000,E,,,230394,,",
                      "GPRMC,123519,A,4807.038,X,01131.000,E,,,230394,,",
                      "GPRMC,123519,A,4807.038,N,-1131.000,E,,,230394,,",
                      "GPRMC,243519,A,4807.038,N,01131.000,E,,,230394,,",
                      "GPRMC,12351,A,4807.038,N,01131.000,E,,,230394,,",
                      "GPRMC,123519,A,4807.038,N,01131.000,E,,,300294,,",
                      "GPRMC,123519,A,4807.038,N,01131.000,E,inf,,230394,,",
                      "GPRMC,123519,A,4807.038,N,01131.000,E,-1,,230394,,",
                      "GPRMC,123519,A,4807.038,N,01131.000,E,,", "GPRMC,123519,A",
                      "GPRMC,123519,X,4807.038,N,01131.000,E,,,230394,,",
                      "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,54x,M,,,,",
                      "GPGGA,123519,4807.038,N,01131.000,E,,08,0.9,545.4,M,,,,", Rmc("123520"),
                      Gga("123520"), "GPRMC,123521,A,4807.038,N,01131.000,E,,,230394,,"}),
                 {At(H12m35s19 + 1, 545.4f), At(H12m35s19 + 2, Absent, Absent)}},
        NmeaCase{"OtherSentencesAndOtherLinesPassedOver",
                 "\xEF\xBB\xBF" + Sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1") +
                     "# logger started\n\n   \t\n" + Sentence("GPGSV,2,1,08,01,40,083,46") + "  " +
                     Sentence(Rmc("123519")) + Sentence("GPVTG,054.7,T,034.4,M,,,,") +
                     Sentence("GPZDA,123520,23,03,1994,00,00") + "12:35:20 " +
                     Sentence(Rmc("123520")) + Sentence("PGRME,15.0,M,45.0,M,25.0,M") +
                     "!AIVDM,1,1,,A,13u?etPv2;0n:dDPwUM1U1Cb069D,0*24\n" + Sentence(Rmc("123521")),
                 {At(H12m35s19), At(H12m35s19 + 2)}},
        // Without RMC: times of day, no date, a day added past midnight, a segment where the
        // clock runs back by less than half a day.
        NmeaCase{"GgaOnly",
                 Log({Gga("235958", "10"), Gga("235959", "", "0"), Gga("235959.5", "11", "2"),
                      Gga("000001", "12", "6"), Gga("000002", "")}),
                 {{East, North, 86398, 10.0f},
                  {East, North, 86399, 11.0f},
                  {East, North, 86401, 12.0f},
                  {East, North, 86402}},
                 NoDate},
        NmeaCase{"GgaOnlyClockRunningBackStartsASegment",
                 Log({Gga("100000"), Gga("100001"), Gga("090000"), Gga("090001")}),
                 {{East, North, 36000, 545.4f},
                  {East, North, 36001, 545.4f},
                  {East, North, 32400, 545.4f},
                  {East, North, 32401, 545.4f}},
                 NoDate,
                 {0, 2}},
        // The first RMC fix makes the log one of RMC fixes: the GGA fixes before it are left.
        NmeaCase{
            "GgaFixesBeforeTheFirstRmcLeft",
            Log({Gga("123517"), Gga("123518"), Gga("123519", "7.0"), Rmc("123519"), Rmc("123520")}),
            {At(H12m35s19, 7.0f), At(H12m35s19 + 1)}}),
    [](const auto &info) { return std::string(info.param.name); });

// The commas and the XOR of a sentence by a plain loop over its bytes, as the scans must give.
nmeascan::SentenceScan ScanOfEachByte(const std::string &sentence)
{
    // The plain reference. Byte 0, the "$", and the last three bytes, the "*hh", are left out, so
    // bytes 1 to size - 4 are scanned.
    nmeascan::SentenceScan scan;
    for (std::size_t at = 1; at + 3 < sentence.size(); ++at) {
        scan.sum = static_cast<std::uint8_t>(scan.sum ^ static_cast<unsigned char>(sentence[at]));
        // Bit k of the mask stands for byte k, and only the first 64 bytes can have a bit. Bit 0
        // is never set because the loop starts at 1.
        if (at < 64 && sentence[at] == ',') {
            scan.commas |= std::uint64_t{1} << at;
        }
        if (at < 64 && !std::isdigit(static_cast<unsigned char>(sentence[at]))) {
            scan.nonDigits |= std::uint64_t{1} << at;
        }
    }
    return scan;
}

TEST(NmeaSentenceScan, CommasAndSumOfEveryLength)
{
    const struct
    {
        const char *name;
        std::string sentence;
        std::uint64_t commas;
        unsigned sum;
        std::uint64_t nonDigits;
    } cases[] = {
        {"SixteenBytes", "$A,B,C,D,E,FG*hh", 0x554, 'A' ^ 'B' ^ 'C' ^ 'D' ^ 'E' ^ 'F' ^ 'G' ^ ',',
         0x1FFE},
        {"CommasInTheChecksum", "$AB,CDEFGHIJK*,,", 0x8,
         'A' ^ 'B' ^ ',' ^ 'C' ^ 'D' ^ 'E' ^ 'F' ^ 'G' ^ 'H' ^ 'I' ^ 'J' ^ 'K', 0x1FFE},
        {"DigitsAndTheirNeighbours",
         std::string("$0123456789/:\0\xFF"
                     "9*00",
                     19),
         0, '0' ^ '1' ^ '2' ^ '3' ^ '4' ^ '5' ^ '6' ^ '7' ^ '8' ^ '9' ^ '/' ^ ':' ^ 0xFF ^ '9',
         0x7800},
        {"CommaAtByte63", "$" + std::string(61, 'x') + "," + std::string(20, ',') + "*00",
         std::uint64_t{1} << 62 | std::uint64_t{1} << 63, 'x' ^ ',', ~std::uint64_t{1}},
        {"NoCommasPast63", "$" + std::string(63, 'y') + std::string(40, ',') + "*00", 0, 'y',
         ~std::uint64_t{1}},
    };
    // Each case must give the same masks and sum from the byte scan and, when built with SSE2,
    // from the vector scan.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nmeascan::ScanByBytes(c.sentence).commas, c.commas);
        EXPECT_EQ(nmeascan::ScanByBytes(c.sentence).sum, c.sum);
        EXPECT_EQ(nmeascan::ScanByBytes(c.sentence).nonDigits, c.nonDigits);
#if defined(__SSE2__)
        EXPECT_EQ(nmeascan::ScanBySse2(c.sentence).commas, c.commas);
        EXPECT_EQ(nmeascan::ScanBySse2(c.sentence).sum, c.sum);
        EXPECT_EQ(nmeascan::ScanBySse2(c.sentence).nonDigits, c.nonDigits);
#endif
    }
    // Every length from 16 to 100 bytes, commas and bytes of every value at every place.
    std::mt19937 random(7);
    // About a third of the bytes are commas; the rest take any value. The lengths run across the
    // 16- and 64-byte boundaries.
    for (std::size_t size = 16; size <= 100; ++size) {
        for (int round = 0; round < 20; ++round) {
            std::string sentence(size, ',');
            for (char &c : sentence) {
                c = random() % 3 == 0 ? ',' : static_cast<char>(random());
            }
            SCOPED_TRACE(::testing::Message() << size << " bytes, round " << round);
            const nmeascan::SentenceScan expected = ScanOfEachByte(sentence);
            EXPECT_EQ(nmeascan::ScanByBytes(sentence).commas, expected.commas);
            EXPECT_EQ(nmeascan::ScanByBytes(sentence).sum, expected.sum);
            EXPECT_EQ(nmeascan::ScanByBytes(sentence).nonDigits, expected.nonDigits);
#if defined(__SSE2__)
            EXPECT_EQ(nmeascan::ScanBySse2(sentence).commas, expected.commas);
            EXPECT_EQ(nmeascan::ScanBySse2(sentence).sum, expected.sum);
            EXPECT_EQ(nmeascan::ScanBySse2(sentence).nonDigits, expected.nonDigits);
#endif
        }
    }
}

// Fields as receivers write them and as they should not: the quick paths take the first, and
// leave the others to the general path.
std::string Field(std::mt19937 &random, const std::vector<std::string> &forms)
{
    // Each '#' becomes its own random digit, so "12####" gives a clock of 12 hours with random
    // minutes and seconds.
    std::string field = forms[random() % forms.size()];
    for (char &c : field) {
        c = c == '#' ? static_cast<char>('0' + random() % 10) : c;
    }
    return field;
}

std::string RandomFixes(std::mt19937 &random, int count)
{
    // Each list mixes well-formed forms with broken ones, such as letters, colons, empty fields
    // and too many digits. Entries listed twice are drawn twice as often.
    const std::vector<std::string> clocks = {
        "12####",       "12####.##",        "12####.#", "12####.###",
        "12####.#####", "12####.#########", "23##",     "12####.",
        "2#####.##",    "12:###",           "",         "12####.#x",
        "12####x##"};
    const std::vector<std::string> latitudes = {
        "4#0#.####", "4#0#.#####",  "4#0#.#",    "4#0#",     "9000.0000", "8959.#########",
        "#.#",       "4#0#.##x#",   "4#6#.####", "-4#0#.##", "",          ".####",
        "4#0#.",     "#########.#", "4#0#x####"};
    const std::vector<std::string> longitudes = {
        "01#3#.####", "01#3#.#####", "17959.9999", "18000.0000",
        "18000.0001", "1#3#.##",     "01#6#.####", "",
        "01#3#.##.#", "#########.#", "01#3#:####"};
    const std::vector<std::string> norths = {"N", "S", "N", "S", "", "n", "NS"};
    const std::vector<std::string> easts = {"E", "W", "E", "W", "", "e", "EW"};
    const std::vector<std::string> numbers = {
        "#.###", "##.#", "#",     "",  "-#.#",      "0.0",         "-0",
        "#.",    ".#",   "#.#.#", "x", "#########", "#.#########", "########.########",
        "##x#",  "-#-#"};
    const std::vector<std::string> dates = {"1#0624", "1#0624", "310299", "320199",
                                            "1#06",   "1#062x", "",       "1#06241"};
    const std::vector<std::string> qualities = {"1", "2", "0", "", "12", "00", "x"};
    const std::vector<std::string> statuses = {"A", "A", "A", "V", "", "AA"};
    std::string log;
    for (int k = 0; k < count; ++k) {
        const std::string clock = Field(random, clocks);
        // Joined field by field, the fields drawn in the order they stand.
        const auto join = [](std::initializer_list<std::string> fields) {
            std::string joined;
            for (const std::string &field : fields) {
                joined += field;
            }
            return joined;
        };
        const std::string latitude = Field(random, latitudes);
        const std::string north = Field(random, norths);
        const std::string longitude = Field(random, longitudes);
        const std::string east = Field(random, easts);
        const std::string position = join({latitude, ",", north, ",", longitude, ",", east});
        // One fix in eight uses the GN talker. Both sentences of a fix share its talker, clock and
        // position.
        const std::string talker = random() % 8 == 0 ? "GN" : "GP";
        const std::string status = Field(random, statuses);
        const std::string speed = Field(random, numbers);
        const std::string date = Field(random, dates);
        // Half the RMC bodies get three more fields after the date.
        const std::string rmc = join({talker, "RMC,", clock, ",", status, ",", position, ",", speed,
                                      ",##.#,", date, random() % 2 ? ",,,A" : ""});
        const std::string quality = Field(random, qualities);
        const std::string dilution = Field(random, numbers);
        const std::string altitude = Field(random, numbers);
        const std::string gga =
            join({talker, "GGA,", clock, ",", position, ",", quality, ",08,", dilution, ",",
                  altitude, ",M,46.9,M,,", random() % 6 == 0 ? std::string(20, '0') : ""});
        for (const std::string *body : {&rmc, &gga}) {
            // Each sentence is left out one time in five, but never when k is a multiple of three.
            // The RMC and GGA of one fix may therefore come alone, and this may happen in either
            // order.
            if (random() % 5 == 0 && k % 3 != 0) {
                continue;
            }
            // One in ten gets a lower-case checksum and, of the rest, one in twenty a wrong one;
            // both of those end in "\n". All others get a right checksum ended by "\r\n" or "\n"
            // at random.
            log += random() % 10 == 0   ? LowerCaseChecksum(*body)
                   : random() % 20 == 0 ? WrongChecksum(*body)
                                        : Sentence(*body, random() % 2 ? "\r\n" : "\n");
        }
    }
    return log;
}

// The same log with a space before every line: no quick path takes a sentence of it.
std::string Indented(const std::string &log)
{
    // The first line gets a leading space, and a space follows each line feed, so a log ending in
    // "\n" ends with one lone space.
    std::string indented = " ";
    for (const char c : log) {
        indented += c;
        if (c == '\n') {
            indented += ' ';
        }
    }
    return indented;
}

TEST(NmeaQuickFixes, ReadAsTheGeneralPathReadsThem)
{
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const std::string log = RandomFixes(random, 1 + round % 40);
        // Two separate scratch stores, so neither read overwrites the other before the snapshots
        // are compared.
        TrackData &quick = ScratchStore<0>();
        MemorySource quickSource(log);
        const TrackReadResult quickResult = ReadNmea(quickSource, quick);
        TrackData &general = ScratchStore<1>();
        const std::string indented = Indented(log);
        MemorySource generalSource(indented);
        const TrackReadResult generalResult = ReadNmea(generalSource, general);
        // The same problem text and an identical snapshot show that the quick and general paths
        // agree on every field, including what they pass over.
        EXPECT_EQ(quickResult.problem, generalResult.problem);
        EXPECT_TRUE(TrackSnapshot(quick) == TrackSnapshot(general));
    }
}

// Years 80 to 99 fall in the 1900s and 00 to 79 in the 2000s. 290224 checks the leap day of 2024.
TEST(NmeaDates, TwoDigitYearsFrom1980To2079)
{
    const struct
    {
        const char *date;
        CivilDate civil;
    } cases[] = {
        {"010180", {1980, 1, 1}},  {"311299", {1999, 12, 31}}, {"010100", {2000, 1, 1}},
        {"290224", {2024, 2, 29}}, {"311279", {2079, 12, 31}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.date);
        TrackData &store = ScratchStore<0>();
        const std::string log = Log({Rmc("000000", c.date)});
        MemorySource source(log);
        EXPECT_EQ(ReadNmea(source, store).problem, "");
        EXPECT_EQ(store.PointCount, 1);
        EXPECT_EQ(store.FirstDate, DaysFromCivil(c.civil));
    }
}

// Each count in the message reads singular or plural to match its number.
TEST(NmeaProblems, ALogWithoutAFixSaysWhatItPassedOver)
{
    const struct
    {
        const char *name;
        std::string log;
        const char *problem;
    } cases[] = {
        {"Empty", "", "the file holds no position fixes"},
        {"OtherSentencesOnly", Log({"GPGSV,1,1,00", "GPGSA,A,1,,,,,,,,,,,,,,,"}),
         "the file holds no position fixes"},
        {"WrongChecksums", WrongChecksum(Rmc("123519")) + WrongChecksum(Rmc("123520")),
         "the file holds no valid position fixes (2 sentences had a wrong checksum)"},
        // With RMC in the log, its void GGA fixes are not counted again.
        {"VoidRmc", Log({"GPRMC,123519,V,,,,,,,230394,,", Gga("123519", "", "0")}),
         "the file holds no valid position fixes (1 fix was void)"},
        {"VoidGga", Log({Gga("123519", "", "0"), Gga("123520", "", "0")}),
         "the file holds no valid position fixes (2 fixes were void)"},
        {"EverythingPassedOver",
         WrongChecksum(Rmc("123519")) +
             Log({"GPRMC,123519,A,4807.038,N,01131.000,E,,,320394,,",
                  "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,x,M,,,,",
                  "GPRMC,123519,V,,,,,,,230394,,"}) +
             "garbage\n$gprmc,\n$GPRMC," + std::string(5000, '0') + "\n",
         "the file holds no valid position fixes (1 sentence had a wrong checksum, 2 fixes "
         "were malformed, 1 fix was void, 3 lines were not sentences)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackData &store = ScratchStore<0>();
        MemorySource source(c.log);
        const TrackReadResult result = ReadNmea(source, store);
        EXPECT_EQ(result.outcome, TrackReadResult::Outcome::Stopped);
        EXPECT_EQ(result.problem, c.problem);
        EXPECT_EQ(store.PointCount, 0);
    }
}

TEST(NmeaProblems, ALoadWithoutAFixLeavesTheTrackBefore)
{
    // The first load fills the store so that the failed second load can be seen to leave it as it
    // was.
    TrackData &store = ScratchStore<0>();
    const std::string before = Log({Rmc("123519")});
    MemorySource first(before);
    LoadTrack(first, "before.nmea", store);
    const TrackSnapshot loaded(store);
    const std::string log = WrongChecksum(Rmc("123519"));
    MemorySource source(log);
    // LoadTrack must throw NothingLoaded for a log without a fix. Reaching ADD_FAILURE means it
    // returned instead.
    try {
        LoadTrack(source, "log.nmea", store);
        ADD_FAILURE() << "no error";
    } catch (const TrackFileError &error) {
        EXPECT_EQ(error.kind(), TrackFileError::Kind::NothingLoaded);
        EXPECT_STREQ(error.what(), "Track file \"log.nmea\", the file holds no valid position "
                                   "fixes (1 sentence had a wrong checksum); nothing was loaded");
    }
    EXPECT_TRUE(TrackSnapshot(store) == loaded);
}

TEST(NmeaProblems, AReadErrorKeepsTheFixesBefore)
{
    TrackData &store = ScratchStore<0>();
    const std::string log =
        Log({Rmc("123519"), Gga("123519")}) + Sentence(Rmc("123520")) + "$GPGGA,12";
    FailingSource source(log);
    const TrackReadResult result = ReadNmea(source, store);
    EXPECT_EQ(result.problem,
              "line 4, column 10: cannot read further: " + std::string(std::strerror(EIO)));
    // The 123519 fix with its GGA and the 123520 fix are both kept.
    ASSERT_EQ(store.PointCount, 2);
    EXPECT_EQ(store.Time[1], H12m35s19 + 1); // the fix waiting for its GGA is kept too
}

TEST(NmeaLongLines, AGigabyteLineIsPassedOverInBoundedMemory)
{
    constexpr std::int64_t Gigabyte = std::int64_t{1} << 30;
    // The head opens an RMC that the gigabyte of '1' bytes and then the line feed in the tail
    // complete. The RMCs before and after it must both be read.
    const std::string head = Sentence(Rmc("123519")) + "$GPRMC,";
    const std::string tail = "\n" + Sentence(Rmc("123520"));
    TrackData &store = ScratchStore<0>();
    const long before = PeakResidentKilobytes();
    LongLineSource source(head, Gigabyte, '1', tail);
    const TrackReadResult result = ReadNmea(source, store);
    EXPECT_EQ(result.outcome, TrackReadResult::Outcome::Complete) << result.problem;
    EXPECT_EQ(store.PointCount, 2);
    EXPECT_EQ(store.Time[1] - store.Time[0], 1);
    // Every byte of the source is delivered, so the long line was read through and not cut off
    // early.
    EXPECT_EQ(source.delivered(), std::int64_t(head.size()) + Gigabyte + std::int64_t(tail.size()));
    // 64 × 1024 kilobytes is 64 MiB of peak growth, against a line of 1 GiB.
    EXPECT_LT(PeakResidentKilobytes() - before, 64 * 1024); // far below the line's size
}

TEST(NmeaFixtures, ALogWrittenByGpsbabel)
{
    TrackData &store = ScratchStore<0>();
    LoadTrackFile(Fixture("nmea-from-gpsbabel.nmea"), store);
    // The fixture is expected to hold 20 fixes in one segment, south of the equator; its first fix
    // is at 21:30.
    ASSERT_EQ(store.PointCount, 20);
    EXPECT_EQ(store.SegmentCount, 1);
    EXPECT_EQ(store.FirstDate, DaysFromCivil({2026, 11, 25}));
    EXPECT_FLOAT_EQ(store.X[0], static_cast<float>(151.0 + 16.887 / 60.0));
    EXPECT_FLOAT_EQ(store.Y[0], static_cast<float>(-(33.0 + 54.665 / 60.0)));
    EXPECT_EQ(store.Time[0], 21 * 3600 + 30 * 60);
    EXPECT_FLOAT_EQ(store.value(PointValue::Elevation, 0), 40.3f);
    // Time counts from midnight of the first date, so 02:15 on the next date is 86400 + 8100.
    EXPECT_EQ(store.Time[19], 86400 + 2 * 3600 + 15 * 60); // past midnight, on the next date
    EXPECT_EQ(BrokenTrackInvariant(store), "");
}

// examples/make-sample-nmea-igc.py writes the GPX sample's ride again as a receiver logs it.
TEST(NmeaFixtures, TheSampleLogIsTheSampleRide)
{
    TrackData &nmea = ScratchStore<0>();
    TrackData &gpx = ScratchStore<1>();
    LoadTrackFile(std::string(PELMORA_EXAMPLES) + "/sample-ride.nmea", nmea);
    LoadTrackFile(std::string(PELMORA_EXAMPLES) + "/sample-ride.gpx", gpx);
    // Both files must hold the same 3000 points, so index i names the same point in each.
    ASSERT_EQ(nmea.PointCount, 3000);
    ASSERT_EQ(gpx.PointCount, 3000);
    EXPECT_EQ(nmea.FirstDate, gpx.FirstDate);
    EXPECT_TRUE(nmea.keeps(PointValue::Speed));
    EXPECT_EQ(BrokenTrackInvariant(nmea), "");
    // Every seventh point is compared. Times and elevations must match exactly; only the
    // coordinates get a tolerance.
    for (std::int32_t i = 0; i < nmea.PointCount; i += 7) {
        SCOPED_TRACE("point " + std::to_string(i));
        EXPECT_NEAR(nmea.X[i], gpx.X[i], 2e-5); // minutes to four places, and a float's step
        EXPECT_NEAR(nmea.Y[i], gpx.Y[i], 2e-5);
        EXPECT_EQ(nmea.Time[i], gpx.Time[i]);
        EXPECT_EQ(nmea.value(PointValue::Elevation, i), gpx.value(PointValue::Elevation, i));
    }
}

} // namespace
