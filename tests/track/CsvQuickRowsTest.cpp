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

TEST(CsvQuickRows, PlainRowsLoadAsTheSameRowsQuoted)
{
    int complete = 0;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        const std::string plain = Table(seed, false);
        const std::string quoted = Table(seed, true);
        TrackData &plainStore = ScratchStore<1>();
        MemorySource plainSource(plain);
        const TrackReadResult plainResult = ReadCsv(plainSource, plainStore);
        TrackData &quotedStore = ScratchStore<2>();
        MemorySource quotedSource(quoted);
        const TrackReadResult quotedResult = ReadCsv(quotedSource, quotedStore);
        EXPECT_EQ(plainResult.outcome, quotedResult.outcome);
        EXPECT_EQ(WithoutColumn(plainResult.problem), WithoutColumn(quotedResult.problem));
        EXPECT_TRUE(TrackSnapshot(plainStore) == TrackSnapshot(quotedStore));
        complete += plainResult.outcome == TrackReadResult::Outcome::Complete ? 1 : 0;
    }
    // A third of the tables stop at their faulty row (where it is read), the rest load whole.
    EXPECT_GT(complete, 150);
    EXPECT_LT(complete, 300);
}

} // namespace
