// The CSV reader's quick rows against its field-by-field reading: a table of plain rows loads
// as the same table with every field quoted, which the quick path never takes, over times and
// numbers of many forms, the common and the odd, and rows the quick path must hand on.
#include "tests/support/ScratchStore.h"
#include "track/ByteSource.h"
#include "track/CsvReader.h"
#include "track/TrackReadResult.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

template<std::size_t N>
const std::string &Pick(std::mt19937_64 &random, const std::array<std::string, N> &from)
{
    return from[random() % N];
}

std::string Digits(std::mt19937_64 &random, int count)
{
    std::string digits;
    for (int k = 0; k < count; ++k) {
        digits += static_cast<char>('0' + random() % 10);
    }
    return digits;
}

// A number as a column may hold one; where it is not one, the reader leaves a value out and
// stops at a coordinate.
std::string Number(std::mt19937_64 &random, bool numbersOnly)
{
    static const std::array<std::string, 8> odd = {"",        " ",  "+5", "1e3",
                                                   "-2.5E-2", "5.", ".5", " 7 "};
    static const std::array<std::string, 4> notNumbers = {"1;5", "north", "1e39", "0x1"};
    if (random() % 8 == 0) {
        return numbersOnly || random() % 2 == 0 ? Pick(random, odd) : Pick(random, notNumbers);
    }
    std::string number = random() % 3 == 0 ? "-" : "";
    number += Digits(random, 1 + static_cast<int>(random() % 4));
    if (random() % 4 != 0) {
        number += "." + Digits(random, 1 + static_cast<int>(random() % 9));
    }
    return number;
}

// A time of many forms; where it is not a time (or epoch seconds), the reader stops.
std::string Time(std::mt19937_64 &random, int second, bool timesOnly)
{
    static const std::array<std::string, 8> zones = {"Z",     "",    "z",     "+02:00",
                                                     "-0530", "+01", ".125Z", ".5+01:30"};
    static const std::array<std::string, 2> notZones = {"+24:00", "+0a"};
    static const std::array<std::string, 5> notTimes = {"noon", "2024-02-30T10:00:00Z",
                                                        "2024-06-01T24:00:00Z",
                                                        "2024-06-01T10:00:61Z", "2024-06-01T10"};
    if (random() % 10 == 0) {
        return timesOnly ? std::string(random() % 2 == 0 ? "" : "1717243200")
                         : Pick(random, notTimes);
    }
    std::array<char, 32> clock{};
    std::snprintf(clock.data(), clock.size(), "2024-06-%02dT%02d:%02d:%02d", 1 + second / 86400,
                  second / 3600 % 24, second / 60 % 60, second % 60);
    std::string time = clock.data();
    time[10] = std::array<char, 3>{'T', 't', ' '}[random() % 3];
    return time + (timesOnly || random() % 4 != 0 ? Pick(random, zones) : Pick(random, notZones));
}

// A table with these columns and rows, its fields plain or each quoted; a third of them with
// one row that stops the read.
std::string Table(std::uint64_t seed, bool quoted)
{
    std::mt19937_64 random(seed);
    const auto field = [&](const std::string &text) { return quoted ? "\"" + text + "\"" : text; };
    const int stoppingRow = seed % 3 == 0 ? static_cast<int>(random() % 400) : -1;
    std::string table = "time,lat,lon,ele,hr,note,speed_kmh\n";
    for (int row = 0; row < 400; ++row) {
        // Both tables draw the same fields: the quoting draws nothing.
        const bool wellFormed = row != stoppingRow;
        const std::string time = Time(random, 8 * 3600 + row * 7, wellFormed);
        const std::string latitude = Number(random, wellFormed);
        const std::string longitude = Number(random, wellFormed);
        const std::string elevation = Number(random, false), heartRate = Number(random, false);
        const std::string speed = Number(random, false);
        const int shape = static_cast<int>(random() % 12);
        if (shape == 0) {
            table += "\n"; // a blank line
        } else if (shape == 1) {
            table += field(time) + "," + field(latitude) + "\n"; // a short row
        } else {
            table += field(time) + "," + field(latitude) + "," + field(longitude) + "," +
                     field(elevation) + "," + field(heartRate) + "," + field("x") + "," +
                     field(speed) + (shape == 2 ? ",extra\r\n" : "\n");
        }
    }
    return table;
}

// A problem without its column, which the quotes move.
std::string WithoutColumn(const std::string &problem)
{
    return std::regex_replace(problem, std::regex(", column [0-9]+"), "");
}

// Loads plain into plainStore and quoted beside it: the same outcome, the same problem but for
// its column, the same track. The plain table's result.
TrackReadResult ExpectLoadedAlike(const std::string &plain, const std::string &quoted,
                                  TrackData &plainStore)
{
    MemorySource plainSource(plain);
    TrackReadResult plainResult = ReadCsv(plainSource, plainStore);
    TrackData &quotedStore = ScratchStore<2>();
    MemorySource quotedSource(quoted);
    const TrackReadResult quotedResult = ReadCsv(quotedSource, quotedStore);
    EXPECT_EQ(plainResult.outcome, quotedResult.outcome);
    EXPECT_EQ(WithoutColumn(plainResult.problem), WithoutColumn(quotedResult.problem));
    EXPECT_TRUE(TrackSnapshot(plainStore) == TrackSnapshot(quotedStore));
    return plainResult;
}

TEST(CsvQuickRows, PlainRowsLoadAsTheSameRowsQuoted)
{
    int complete = 0;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        const TrackReadResult plainResult =
            ExpectLoadedAlike(Table(seed, false), Table(seed, true), ScratchStore<1>());
        complete += plainResult.outcome == TrackReadResult::Outcome::Complete ? 1 : 0;
    }
    // A third of the tables stop at their faulty row (where it is read), the rest load whole.
    EXPECT_GT(complete, 150);
    EXPECT_LT(complete, 300);
}

// A table written by a logger: rows of one shape (the same fields, each of the same width), which
// the reader reads by their shape, save where a row is of another. Each format's rows, now and
// then with a byte turned into another, dropped or added, load as the same rows with every field
// quoted, which are read field by field.
struct ShapedTable
{
    const char *name;
    std::string header;
    char separator;
    std::string (*row)(int);
};

std::string Printed(const char *format, auto... values)
{
    std::array<char, 128> text{};
    std::snprintf(text.data(), text.size(), format, values...);
    return text.data();
}

const ShapedTable ShapedTables[] = {
    {"TimesPlacesAndValues", "time,lat,lon,ele,hr", ',',
     [](int i) {
         return Printed("2024-06-%02dT%02d:%02d:%02dZ,%.7f,%.7f,%.1f,%d", 1 + i / 86400,
                        i / 3600 % 24, i / 60 % 60, i % 60, 47.3 + i * 1e-6, 8.5 + i * 1e-6,
                        420 + i % 50 * 0.1, 95 + i % 40); // the rate gains a digit and loses it
     }},
    {"SemicolonsSouthWestAndSpacedTimes", "lat;lon;time;speed", ';',
     [](int i) {
         return Printed("%.6f;%.6f;2024-02-28 23:%02d:%02d;%.2f", -33.9 - i * 1e-6,
                        -151.2 + i * 1e-6, i / 60 % 60, i % 60, 3.5 + i % 7 * 0.25);
     }},
    {"TabsAndAFieldNotRead", "latitude\tlongitude\televation\ttime\tname", '\t',
     [](int i) {
         return Printed("%.5f\t%.5f\t%d\t2023-12-31T23:59:%02dz\tp%03d", 51.5 + i * 1e-5,
                        -0.12 - i * 1e-5, i % 20 - 5, i % 60, i % 1000);
     }},
    {"FieldsNotReadBetween", "x,lat,y,lon,z", ',',
     [](int i) {
         return Printed("a%d,%.4f,b,%.4f,%d", i % 10, 10 + i * 1e-4, 20 + i * 1e-4, i % 3);
     }},
    {"SixteenDigitsAndExactZeros", "lat,lon,ele,time", ',',
     [](int i) {
         return Printed("1234567.890123456,-0.0,%s,2024-06-01T10:%02d:%02d",
                        i % 2 == 0 ? "99999999.99999999" : "0.00000001", i / 60 % 60, i % 60);
     }},
    {"MidpointsBetweenSingles", "lat,lon,ele", ',',
     [](int i) { return Printed("1.00000005960464%d,76.3526191711425%d,%d", i % 10, i % 10, i); }},
    // The longest line a shape covers (63 bytes and its line feed), ending in a whole number:
    // the number's fraction, which it has none of, would start past the shape's last byte.
    {"LongestLineEndingInAWholeNumber", "name,lat,lon", ',',
     [](int i) { return Printed("p%048d,%.5f,%d", i, 10 + i * 1e-5, 1000 + i % 9000); }},
};

// A field quoted, its quotes doubled.
std::string Quoted(const std::string &field)
{
    std::string quoted = "\"";
    for (const char c : field) {
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return quoted + "\"";
}

std::string ShapedTableText(const ShapedTable &table, std::uint64_t seed, bool quoted)
{
    std::mt19937_64 random(seed);
    static const std::string Others = "0123456789,;.\t -+:TtZz\"xe\r";
    const char *const lineEnd = seed % 3 == 0 ? "\r\n" : "\n";
    std::string text = table.header + lineEnd;
    for (int i = 0; i < 300; ++i) {
        std::string row = table.row(i);
        // Both tables draw the same changes: the quoting draws nothing. A double quote only
        // after a letter or a digit, inside a field: one that began a field would begin a
        // quoted field in the plain table only.
        const auto change = random() % 200;
        const auto at = static_cast<std::size_t>(random() % (row.size() + 1));
        char other = Others[random() % Others.size()];
        if (other == '"' &&
            (at == 0 || std::isalnum(static_cast<unsigned char>(row[at - 1])) == 0)) {
            other = 'x';
        }
        if (change == 0 && at < row.size()) {
            row[at] = other;
        } else if (change == 1 && at < row.size()) {
            row.erase(at, 1);
        } else if (change == 2) {
            row.insert(at, 1, other);
        }
        if (quoted) {
            std::string fields;
            std::size_t start = 0;
            for (std::size_t stop = 0; stop <= row.size(); ++stop) {
                if (stop == row.size() || row[stop] == table.separator) {
                    fields += (start == 0 ? "" : std::string(1, table.separator)) +
                              Quoted(row.substr(start, stop - start));
                    start = stop + 1;
                }
            }
            row = fields;
        }
        text += row + lineEnd;
    }
    return text;
}

TEST(CsvQuickRows, RowsOfOneShapeLoadAsTheSameRowsQuoted)
{
    for (const ShapedTable &table : ShapedTables) {
        std::int64_t points = 0;
        for (std::uint64_t seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE(std::string(table.name) + " " + std::to_string(seed));
            TrackData &plainStore = ScratchStore<1>();
            ExpectLoadedAlike(ShapedTableText(table, seed, false),
                              ShapedTableText(table, seed, true), plainStore);
            points += plainStore.PointCount;
        }
        // A table stops at a row whose coordinate or time a change has spoilt: most of the
        // rows before are read.
        EXPECT_GT(points, 40 * 300 / 4) << table.name;
    }
}

// Of each format, a row of its shape after two (from which the shape is learnt) with each of its
// bytes in turn turned into each other kind, and a row after it: as read field by field.
TEST(CsvQuickRows, EachByteOfARowOfAShapeChanged)
{
    static const std::string Others = "0123456789,;.\t -+:TtZz\"xe\r";
    for (const ShapedTable &table : ShapedTables) {
        const std::string row = table.row(2);
        for (std::size_t at = 0; at < row.size(); ++at) {
            for (const char other : Others) {
                // Not a double quote that began a field (see ShapedTableText), nor a carriage
                // return that ended the line, which the plain table's line end takes.
                if (other == row[at] ||
                    (other == '"' &&
                     (at == 0 || std::isalnum(static_cast<unsigned char>(row[at - 1])) == 0)) ||
                    (other == '\r' && at + 1 == row.size())) {
                    continue;
                }
                std::string changed = row;
                changed[at] = other;
                SCOPED_TRACE(std::string(table.name) + ": " + changed);
                std::string plain = table.header + "\n", quoted = plain;
                for (const std::string &line :
                     {table.row(0), table.row(1), changed, table.row(3)}) {
                    plain += line + "\n";
                    std::string fields;
                    for (std::size_t start = 0; start <= line.size();) {
                        const std::size_t stop =
                            std::min(line.find(table.separator, start), line.size());
                        fields += (start == 0 ? "" : std::string(1, table.separator)) +
                                  Quoted(line.substr(start, stop - start));
                        start = stop + 1;
                    }
                    quoted += fields + "\n";
                }
                TrackData &plainStore = ScratchStore<1>();
                MemorySource plainSource(plain);
                const TrackReadResult plainResult = ReadCsv(plainSource, plainStore);
                TrackData &quotedStore = ScratchStore<2>();
                MemorySource quotedSource(quoted);
                const TrackReadResult quotedResult = ReadCsv(quotedSource, quotedStore);
                EXPECT_EQ(WithoutColumn(plainResult.problem), WithoutColumn(quotedResult.problem));
                EXPECT_TRUE(TrackSnapshot(plainStore) == TrackSnapshot(quotedStore));
            }
        }
    }
}

// Times one after another, each read by its row's shape or as a quick row, the minute of the one
// before kept: as read field by field, with the points each table loads, the stopping row's too.
struct TimesCase
{
    const char *name;
    std::vector<std::string> times;
    std::int32_t points;
};

const TimesCase TimesCases[] = {
    {"SecondsOfOneMinuteThenTheNext",
     {"2024-06-01T10:00:00Z", "2024-06-01T10:00:01Z", "2024-06-01T10:00:59Z",
      "2024-06-01T10:01:00Z", "2024-06-01T10:01:07Z"},
     5},
    {"ALeapSecondThenTheNextDay",
     {"2024-06-30T23:59:58Z", "2024-06-30T23:59:59Z", "2024-06-30T23:59:60Z",
      "2024-07-01T00:00:00Z"},
     4},
    {"ASecondPastALeapOneStops",
     {"2024-06-01T10:00:00Z", "2024-06-01T10:00:01Z", "2024-06-01T10:00:61Z",
      "2024-06-01T10:00:02Z"},
     2},
    {"TheSecondsNinetyNineStop",
     {"2024-06-01T10:00:00Z", "2024-06-01T10:00:01Z", "2024-06-01T10:00:99Z"},
     2},
    {"TheSameClockOnAnotherDay",
     {"2024-06-01T10:00:05Z", "2024-06-01T10:00:06Z", "2024-06-02T10:00:07Z",
      "2024-06-02T10:00:08Z"},
     4},
    {"TheSameDayAndClockInAnotherMonth",
     {"2024-06-01T10:00:05Z", "2024-06-01T10:00:06Z", "2024-07-01T10:00:06Z",
      "2024-08-01T10:00:06Z", "2025-08-01T10:00:06Z"},
     5},
    {"AnotherHourOfTheSameMinute",
     {"2024-06-01T10:07:05Z", "2024-06-01T10:07:06Z", "2024-06-01T11:07:07Z",
      "2024-06-01T11:07:08Z"},
     4},
    {"TheTOfEachFormAndZones",
     {"2024-06-01T10:00:05Z", "2024-06-01t10:00:06Z", "2024-06-01 10:00:07",
      "2024-06-01T10:00:08+02:00", "2024-06-01T10:00:09.5Z", "2024-06-01T10:00:10z"},
     6},
    {"ADateThatDoesNotExistStops",
     {"2024-02-28T10:00:05Z", "2024-02-28T10:00:06Z", "2024-02-30T10:00:07Z",
      "2024-02-28T10:00:08Z"},
     2},
};

TEST(CsvQuickRows, TimesInTheMinuteOfTheOneBefore)
{
    for (const TimesCase &row : TimesCases) {
        SCOPED_TRACE(row.name);
        std::string plain = "time,lat,lon\n", quoted = plain;
        for (std::size_t k = 0; k < row.times.size(); ++k) {
            const std::string latitude = Printed("%.5f", 47.5 + static_cast<double>(k) * 1e-5);
            plain += row.times[k] + "," + latitude + ",8.50000\n";
            quoted +=
                Quoted(row.times[k]) + "," + Quoted(latitude) + "," + Quoted("8.50000") + "\n";
        }
        TrackData &plainStore = ScratchStore<1>();
        ExpectLoadedAlike(plain, quoted, plainStore);
        EXPECT_EQ(plainStore.PointCount, row.points);
    }
}

// A table of one shape long enough that its rows meet the ends of the reader's blocks at every
// place: each read as by its shape or, at a block's end, field by field, the same.
TEST(CsvQuickRows, RowsOfOneShapeAcrossTheBlocks)
{
    for (const char *lineEnd : {"\n", "\r\n"}) {
        SCOPED_TRACE(lineEnd[0] == '\r' ? "CRLF" : "LF");
        std::string plain = "time,lat,lon,ele,hr" + std::string(lineEnd);
        std::string quoted = plain;
        for (int i = 0; i < 20000; ++i) {
            const std::string row = ShapedTables[0].row(i);
            plain += row + lineEnd;
            std::string fields;
            for (std::size_t start = 0; start <= row.size();) {
                const std::size_t stop = std::min(row.find(',', start), row.size());
                fields += (start == 0 ? "" : ",") + Quoted(row.substr(start, stop - start));
                start = stop + 1;
            }
            quoted += fields + lineEnd;
        }
        TrackData &plainStore = ScratchStore<1>();
        MemorySource plainSource(plain);
        EXPECT_EQ(ReadCsv(plainSource, plainStore).problem, "");
        TrackData &quotedStore = ScratchStore<2>();
        MemorySource quotedSource(quoted);
        EXPECT_EQ(ReadCsv(quotedSource, quotedStore).problem, "");
        EXPECT_EQ(plainStore.PointCount, 20000);
        EXPECT_TRUE(TrackSnapshot(plainStore) == TrackSnapshot(quotedStore));
    }
}

} // namespace
