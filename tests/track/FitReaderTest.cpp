// What the FIT reader takes from a file: positions, times and values by the rules of the
// binary format, segments, chained files, the faults it reports and what they leave loaded.
#include "track/FitReader.h"
#include "tests/support/FitWriter.h"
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
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace pelmora;
using fit::ByteOrder;

namespace {

// The name LoadTrack is given; each BadFitFile message is expected to start with it in quotes, as
// "Track file "ride.fit", ".
const std::string FileName = "ride.fit";
// The byte offsets below are HeaderSize plus the length of w.records() so far, so they assume
// w.file() writes a 14-byte header unless asked otherwise; Chained asks for 12 and 14 explicitly.
constexpr std::size_t HeaderSize = 14;
// In expected values, N marks a value the point does not hold.
constexpr float N = std::numeric_limits<float>::quiet_NaN();
// A FIT time of 2024-11-08T11:33:20Z, a multiple of 32 s.
constexpr std::uint32_t T0 = 1100000000;
// FIT times count seconds from fit::Epoch, so a record's time T0 + k is stored as T0Unix + k; the
// expected times below add their offsets to this.
constexpr std::int64_t T0Unix = fit::Epoch + T0;

// Field 253 is the timestamp, 0 the latitude and 1 the longitude, so At fills them in that order.
// Note that expected Points list longitude (X) before latitude (Y): At(T0, 45, 22.5) is expected
// as {22.5f, 45.0f, T0Unix}.
const std::vector<fit::Field> Position = {
    {253, 4, fit::Uint32}, {0, 4, fit::Sint32}, {1, 4, fit::Sint32}};
// A record of every value as devices commonly define it, after the position.
const std::vector<fit::Field> EveryValue = {
    {253, 4, fit::Uint32}, {0, 4, fit::Sint32}, {1, 4, fit::Sint32},
    {2, 2, fit::Uint16},   {3, 1, fit::Uint8},  {4, 1, fit::Uint8},
    {6, 2, fit::Uint16},   {7, 2, fit::Uint16}, {13, 1, fit::Sint8}};

// Builds one record's values in Position's order: time, then latitude and longitude in
// semicircles. Callers append further values after these with With.
std::vector<std::uint64_t> At(std::uint64_t time, double latitude, double longitude)
{
    return {time, fit::Semicircles(latitude), fit::Semicircles(longitude)};
}

// Field definitions or values, and more after them.
template<class Item> std::vector<Item> With(std::vector<Item> items, const std::vector<Item> &more)
{
    // Takes items by value and appends to that copy, so a shared list such as Position is never
    // changed; it serves both field lists and value lists.
    items.insert(items.end(), more.begin(), more.end());
    return items;
}

using Point = ExpectedPoint;

// The count is asserted first, so the per-point comparison never indexes past the end of the
// store.
void ExpectPoints(const TrackData &store, const std::vector<Point> &points)
{
    ASSERT_EQ(store.PointCount, static_cast<std::int32_t>(points.size()));
    ExpectEachStoredPoint(store, points);
}

// Loads bytes as the file FileName and returns the message of the error raised, if any.
std::string Load(const std::string &bytes, TrackData &store)
{
    // The bytes are read from memory as if they were the file FileName, so faults are told with
    // that name.
    MemorySource source(bytes);
    // Only TrackFileError is caught; any other exception escapes and fails the test instead of
    // becoming a message.
    try {
        LoadTrack(source, FileName, store);
    } catch (const TrackFileError &error) {
        // The whole message is returned, prefix included, and the fault tests compare it in full.
        return error.what();
    }
    // An empty string means LoadTrack raised nothing; the tests compare against "".
    return {};
}

// One well-formed file and what loading it must give: its points, where its segments start, and
// whether the track gets a date.
struct FitCase
{
    const char *name;
    std::string bytes;
    std::vector<Point> points;
    // By default there is one segment, starting at the first point.
    std::vector<std::int32_t> segmentStarts{0};
    // Compared with FirstDate != NoDate. Only Uncorrelated, whose times are never tied to a real
    // date, sets this to false.
    bool dated = true;
};

// Lets gtest print a failing case by its name instead of dumping the file's bytes.
void PrintTo(const FitCase &row, std::ostream *out)
{
    *out << row.name;
}

class FitFile : public ::testing::TestWithParam<FitCase>
{
};

TEST_P(FitFile, LoadsItsPositionedRecords)
{
    const FitCase &c = GetParam();
    // Each case loads into the same scratch store, and the checks below see only what this load
    // left in it.
    TrackData &store = ScratchStore<0>();
    EXPECT_EQ(Load(c.bytes, store), "");
    ExpectPoints(store, c.points);
    // Segment starts are compared through TrackSnapshot, as lists of point indices.
    EXPECT_EQ(TrackSnapshot(store).segmentStart, c.segmentStarts);
    EXPECT_EQ(store.Format, TrackFormat::Fit);
    EXPECT_EQ(store.FirstDate != NoDate, c.dated);
    // An empty string means the store's invariants hold after the load.
    EXPECT_EQ(BrokenTrackInvariant(store), "");
}

FitCase Semicircles()
{
    // Raw semicircles, some of them exact in degrees: 2^31 semicircles are 180 degrees.
    fit::Writer w;
    // 0x20000000 is 2^29 semicircles, a quarter of 2^31, so 45 degrees. -0x40000000 is -90 degrees
    // and INT32_MIN is -180 degrees. The first record is therefore latitude 45, longitude -90,
    // expected as {-90, 45}. The third record's single semicircle of latitude is not a whole
    // number of degrees.
    w.define(0, fit::Record, Position)
        .data(0, {T0, fit::Signed(0x20000000), fit::Signed(-0x40000000)})
        .data(0, {T0, fit::Signed(-0x40000000), fit::Signed(INT32_MIN)})
        .data(0, {T0, fit::Signed(1), fit::Signed(-405000000)});
    // Converts in double and rounds to a single once, which is what the expectation assumes the
    // reader does. For example, 1 semicircle comes to about 8.38e-08 degrees.
    const auto degrees = [](double semicircles) {
        return static_cast<float>(semicircles * (180.0 / 2147483648.0));
    };
    // The three records share one time, so each point is expected at T0Unix.
    return {"SemicirclesToDegrees",
            w.file(),
            {{-90.0f, 45.0f, T0Unix},
             {-180.0f, -90.0f, T0Unix},
             {degrees(-405000000), degrees(1), T0Unix}}};
}

// The same two records, once with little-endian and once with big-endian definitions, must load
// alike. Altitude reads as raw / 5 - 500: 2601 gives 20.2 m and 0 gives -500 m. Speed reads in
// thousandths: 4250 gives 4.25. Heart rate, cadence, power and temperature are taken as they
// stand.
FitCase ScalesAndOffsets(ByteOrder order, const char *name)
{
    fit::Writer w;
    // The values follow EveryValue's order after the position: altitude, heart rate, cadence,
    // speed, power, temperature. The expected values are in another order: elevation, speed, heart
    // rate, cadence, power, temperature.
    w.define(3, fit::Record, EveryValue, order)
        .data(3, With(At(T0, 45, 22.5), {2601, 150, 88, 4250, 250, fit::Signed(-5)}))
        .data(3, With(At(T0 + 1, 45, 22.5), {0, 60, 0, 0, 1200, 40}));
    return {name,
            w.file(),
            {{22.5f, 45.0f, T0Unix, {20.2f, 4.25f, 150, 88, 250, -5}},
             {22.5f, 45.0f, T0Unix + 1, {-500, 0, 60, 0, 1200, 40}}}};
}

// The first record holds each field's invalid value: all ones for the unsigned fields and 0x7F for
// the signed byte. Its point is expected with no values. The third record's z-typed power and
// heart rate of 0 must likewise read as absent.
FitCase InvalidValues()
{
    fit::Writer w;
    // The second record's timestamp is all ones and its values are valid: 2600 reads as 20 m and
    // 1000 as 1 m/s, and the point is dated T0Unix.
    w.define(0, fit::Record, EveryValue)
        .data(0, With(At(T0, 45, 22.5), {0xFFFF, 0xFF, 0xFF, 0xFFFF, 0xFFFF, 0x7F}))
        .data(0, With(At(0xFFFFFFFF, 45, 22.5), {2600, 100, 90, 1000, 200, 20}))
        // The z types are invalid at 0.
        .define(0, fit::Record, With(Position, {{7, 2, fit::Uint16z}, {3, 1, fit::Uint8z}}))
        .data(0, With(At(T0 + 2, 45, 22.5), {0, 0}));
    // A timestamp of all ones is no time: the point takes the time before.
    return {"InvalidValuesAreAbsent",
            w.file(),
            {{22.5f, 45.0f, T0Unix},
             {22.5f, 45.0f, T0Unix, {20, 1, 100, 90, 200, 20}},
             {22.5f, 45.0f, T0Unix + 2}}};
}

// Values whose base types differ from the ones EveryValue uses, in both byte orders. A float
// altitude of 2600.5 reads as 2600.5 / 5 - 500 = 20.1. A 64-bit speed of 5000 reads as 5. Heart
// rate 140 comes from a 16-bit field, temperature -12 from a signed 16-bit field, power 300 from a
// uint32z field, and cadence 90 from a signed 64-bit field.
FitCase OtherBaseTypes(ByteOrder order, const char *name)
{
    fit::Writer w;
    // The second record gives each type its invalid value: the all-ones pattern of the float,
    // 0xFFFF, 0x7FFF, 0 for the z type, and the 64-bit maxima. Its point is expected bare.
    w.define(0, fit::Record,
             With(Position, {{2, 4, fit::Float32},
                             {3, 2, fit::Uint16},
                             {13, 2, fit::Sint16},
                             {7, 4, fit::Uint32z},
                             {6, 8, fit::Uint64},
                             {4, 8, fit::Sint64}}),
             order)
        .data(0, With(At(T0, 45, 22.5), {std::bit_cast<std::uint32_t>(2600.5f), 140,
                                         fit::Signed(-12), 300, 5000, 90}))
        .data(0,
              With(At(T0 + 1, 45, 22.5), {0xFFFFFFFF, 0xFFFF, 0x7FFF, 0, UINT64_MAX, INT64_MAX}));
    return {name,
            w.file(),
            {{22.5f, 45.0f, T0Unix, {20.1f, 5, 140, 90, 300, -12}}, {22.5f, 45.0f, T0Unix + 1}}};
}

// 1e300 / 5 - 500 and -1e308 exceed a single's range, and an infinite heart rate is not a number.
// So elevation, power and heart rate are expected absent, while the huge 64-bit speed still
// converts. The second record's 2600.0 reads as 20 m, and its zeros stay zeros.
FitCase BeyondASingle()
{
    fit::Writer w;
    w.define(0, fit::Record,
             With(Position, {{2, 8, fit::Float64},
                             {7, 8, fit::Float64},
                             {3, 4, fit::Float32},
                             {6, 8, fit::Uint64}}))
        .data(0, With(At(T0, 45, 22.5),
                      {std::bit_cast<std::uint64_t>(1e300), std::bit_cast<std::uint64_t>(-1e308),
                       std::bit_cast<std::uint32_t>(INFINITY), UINT64_MAX - 1}))
        .data(0, With(At(T0 + 1, 45, 22.5), {std::bit_cast<std::uint64_t>(2600.0), 0, 0, 0}));
    // A speed of 2^64 - 2 mm/s is a number; the others are beyond a single, or infinite.
    return {"ValuesBeyondASingleAreAbsent",
            w.file(),
            {{22.5f,
              45.0f,
              T0Unix,
              {N, static_cast<float>(static_cast<double>(UINT64_MAX - 1) / 1000.0), N, N, N, N}},
             {22.5f, 45.0f, T0Unix + 1, {20, 0, 0, N, 0, N}}}};
}

// Field 78 (enhanced altitude) and field 73 (enhanced speed) are 32 bits wide; fields 2 and 6 are
// their 16-bit plain forms. In the first record the enhanced values win: 3000 gives 100 m and 2500
// gives 2.5. In the second they are invalid and the plain 2600 and 1000 give 20 and 1. In the
// third the plain ones are invalid and the enhanced 70000, beyond 16 bits, gives 70.
FitCase EnhancedOverPlain()
{
    fit::Writer w;
    w.define(0, fit::Record,
             With(Position, {{2, 2, fit::Uint16},
                             {78, 4, fit::Uint32},
                             {6, 2, fit::Uint16},
                             {73, 4, fit::Uint32}}))
        .data(0, With(At(T0, 45, 22.5), {2600, 3000, 1000, 2500}))
        .data(0, With(At(T0 + 1, 45, 22.5), {2600, 0xFFFFFFFF, 1000, 0xFFFFFFFF}))
        .data(0, With(At(T0 + 2, 45, 22.5), {0xFFFF, 3000, 0xFFFF, 70000}));
    // Beyond the plain fields' range, and plain where the enhanced is invalid.
    return {"EnhancedOverPlain",
            w.file(),
            {{22.5f, 45.0f, T0Unix, {100, 2.5f, N, N, N, N}},
             {22.5f, 45.0f, T0Unix + 1, {20, 1, N, N, N, N}},
             {22.5f, 45.0f, T0Unix + 2, {100, 70, N, N, N, N}}}};
}

// Local type 0 is defined three times, and each data message must be read by the latest definition
// before it. The big-endian one lists longitude, heart rate, latitude and time. The event in
// between leaves no point, so its T0 + 2 does not appear among the expected times.
FitCase Redefinition()
{
    fit::Writer w;
    w.define(0, fit::Record, Position)
        .data(0, At(T0, 45, 22.5))
        // The same local type, now in another order with a heart rate, in big-endian.
        .define(
            0, fit::Record,
            {{1, 4, fit::Sint32}, {3, 1, fit::Uint8}, {0, 4, fit::Sint32}, {253, 4, fit::Uint32}},
            ByteOrder::Big)
        .data(0, {fit::Semicircles(11.25), 130, fit::Semicircles(-33.75), T0 + 1})
        // Then an event, which is no point, then a record again.
        .define(0, fit::Event, {{253, 4, fit::Uint32}, {0, 1, fit::Enum}, {1, 1, fit::Enum}})
        .data(0, {T0 + 2, 0, 4})
        .define(0, fit::Record, Position)
        .data(0, At(T0 + 3, 45.5, 22.75));
    return {"LocalTypesRedefined",
            w.file(),
            {{22.5f, 45.0f, T0Unix},
             {11.25f, -33.75f, T0Unix + 1, {N, N, 130, N, N, N}},
             {22.75f, 45.5f, T0Unix + 3}}};
}

// Two developer data ids (indices 0 and 1) and a description for each. The first record definition
// carries developer fields of 3 and 5 bytes, 8 in all, matching the 8 bytes given to each of its
// records. The big-endian one carries a single 2-byte field.
FitCase DeveloperFields()
{
    fit::Writer w;
    w.define(1, fit::DeveloperDataId, {{3, 1, fit::Uint8}}).data(1, {0}).data(1, {1});
    w.define(2, fit::FieldDescription, {{0, 1, fit::Uint8}, {1, 1, fit::Uint8}, {2, 1, fit::Uint8}})
        .data(2, {0, 0, fit::Uint16})
        .data(2, {1, 0, fit::Byte});
    // Developer bytes that would read as record headers if their sizes were not skipped.
    w.define(0, fit::Record, Position, ByteOrder::Little, {{0, 3, 0}, {0, 5, 1}})
        .data(0, At(T0, 45, 22.5), std::string("\x40\x41\x42\x00\x01\x02\x03\x04", 8))
        .data(0, At(T0 + 1, 45.5, 22.75), std::string(8, '\xC1'))
        .define(0, fit::Record, Position, ByteOrder::Big, {{0, 2, 1}})
        .data(0, At(T0 + 2, 46, 23), std::string("\x4F\x0F", 2));
    return {"DeveloperFieldsOfTwoDeveloperDataIds",
            w.file(),
            {{22.5f, 45.0f, T0Unix}, {22.75f, 45.5f, T0Unix + 1}, {23.0f, 46.0f, T0Unix + 2}}};
}

// The expected times follow one rule: a compressed header's 5-bit offset replaces the low five
// bits of the last time, adding 32 when the offset is below those bits. Since T0 is a multiple of
// 32, T0 + 30 has low bits 30, and 31 > 30 gives T0 + 31. After T0 + 34 (low bits 2), an offset of
// 0 gives T0 + 32 + 32 = T0 + 64.
FitCase CompressedTimestamps()
{
    // Local type 1 has no timestamp field; its records take their time from the compressed header
    // alone.
    const std::vector<fit::Field> placeOnly = {{0, 4, fit::Sint32}, {1, 4, fit::Sint32}};
    const auto place = [] { return std::vector{fit::Semicircles(45), fit::Semicircles(22.5)}; };
    fit::Writer w;
    w.define(0, fit::Record, Position)
        .define(1, fit::Record, placeOnly)
        .data(0, At(T0 + 30, 45, 22.5))
        .compressed(1, 31, place())  // T0 + 31
        .compressed(1, 2, place())   // rolls over: T0 + 34
        .compressed(1, 2, place())   // the same second
        .compressed(1, 0, place())   // rolls over again: T0 + 64
        .compressed(1, 31, place()); // T0 + 95
    return {"CompressedTimestampsRollOver",
            w.file(),
            {{22.5f, 45.0f, T0Unix + 30},
             {22.5f, 45.0f, T0Unix + 31},
             {22.5f, 45.0f, T0Unix + 34},
             {22.5f, 45.0f, T0Unix + 34},
             {22.5f, 45.0f, T0Unix + 64},
             {22.5f, 45.0f, T0Unix + 95}}};
}

// 0x7FFFFFFF is a signed 32-bit field's invalid value, so a record holding it in either coordinate
// yields no point. The first record's T0 + 10 is still what the compressed offset 12 resolves
// against, giving T0 + 12.
FitCase WithoutPosition()
{
    fit::Writer w;
    w.define(0, fit::Record, With(Position, {{3, 1, fit::Uint8}}))
        .define(1, fit::Record, {{0, 4, fit::Sint32}, {1, 4, fit::Sint32}})
        .data(0, {T0 + 10, 0x7FFFFFFF, 0x7FFFFFFF, 120})
        .compressed(1, 12, {fit::Semicircles(45), fit::Semicircles(22.5)})
        .data(0, {T0 + 20, fit::Semicircles(45), 0x7FFFFFFF, 120})
        .compressed(1, 21, {0x7FFFFFFF, fit::Semicircles(22.5)})
        .compressed(1, 25, {fit::Semicircles(45.5), fit::Semicircles(22.75)});
    // Only two records have both coordinates; the others' times still count.
    return {"RecordsWithoutPositionSkipped",
            w.file(),
            {{22.5f, 45.0f, T0Unix + 12}, {22.75f, 45.5f, T0Unix + 25}}};
}

// The records carry small times, 1000 to 1010, with no date. The correlation message pairs field
// 253 = T0 with field 1 = 1000. Every record, including those before it, is expected at T0 plus
// its distance from 1000: 1005 becomes T0Unix + 5. Dating the earlier records needs a second read
// of the source, as the "one way" header case shows.
FitCase CorrelatedLater()
{
    fit::Writer w;
    w.define(0, fit::Record, Position)
        .data(0, At(1000, 45, 22.5))
        .data(0, At(1001, 45, 22.5))
        .data(0, At(1005, 45, 22.5))
        .define(1, fit::TimestampCorrelation,
                {{253, 4, fit::Uint32}, {0, 2, fit::Uint16}, {1, 4, fit::Uint32}})
        .data(1, {T0, 0, 1000})
        .data(0, At(1010, 45, 22.5));
    return {"PowerOnTimesDatedByALaterCorrelation",
            w.file(),
            {{22.5f, 45.0f, T0Unix},
             {22.5f, 45.0f, T0Unix + 1},
             {22.5f, 45.0f, T0Unix + 5},
             {22.5f, 45.0f, T0Unix + 10}}};
}

// With no correlation, the small times are stored as they stand (3600 and 3605) and the track gets
// no date.
FitCase Uncorrelated()
{
    fit::Writer w;
    w.define(0, fit::Record, Position).data(0, At(3600, 45, 22.5)).data(0, At(3605, 45, 22.5));
    return {"PowerOnTimesWithoutCorrelationAreUndated",
            w.file(),
            {{22.5f, 45.0f, 3600}, {22.5f, 45.0f, 3605}},
            {0},
            false};
}

// A small time between two dated ones is not dated by itself; its point takes T0Unix, the time of
// the point before it.
FitCase PowerOnAmongDated()
{
    fit::Writer w;
    w.define(0, fit::Record, Position)
        .data(0, At(T0, 45, 22.5))
        .data(0, At(50, 45, 22.5))
        .data(0, At(T0 + 10, 45, 22.5));
    return {"PowerOnTimesAmongDatedOnesTakeTheTimeBefore",
            w.file(),
            {{22.5f, 45.0f, T0Unix}, {22.5f, 45.0f, T0Unix}, {22.5f, 45.0f, T0Unix + 10}}};
}

// A lap at T0 + 1 ends a segment after points 0 and 1. A lap and a session both at T0 + 3 end a
// single segment after points 2 and 3, not two. The last lap and session follow the last point and
// start no segment, so the starts are {0, 2, 4}.
FitCase LapsAndSessions()
{
    fit::Writer w;
    w.define(0, fit::Record, Position)
        .define(1, fit::Lap, {{253, 4, fit::Uint32}})
        .define(2, fit::Session, {{253, 4, fit::Uint32}})
        .data(0, At(T0, 45, 22.5))
        .data(0, At(T0 + 1, 45, 22.5))
        .data(1, {T0 + 1})
        .data(0, At(T0 + 2, 45, 22.5))
        .data(0, At(T0 + 3, 45, 22.5))
        .data(1, {T0 + 3})
        .data(2, {T0 + 3})
        .data(0, At(T0 + 4, 45, 22.5))
        .data(1, {T0 + 4})
        .data(2, {T0 + 4});
    // Five points at one place, timed T0Unix + 0 to T0Unix + 4.
    std::vector<Point> points(5, {22.5f, 45.0f, T0Unix});
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].time += static_cast<std::int64_t>(i);
    }
    return {"LapsAndSessionsEndSegments", w.file(), points, {0, 2, 4}};
}

// Two FIT files back to back. The second file's records, written under local type 5, are expected
// to load as well, and its first point starts a new segment at index 2.
FitCase Chained()
{
    fit::Writer first;
    first.define(0, fit::Record, Position).data(0, At(T0, 45, 22.5)).data(0, At(T0 + 1, 45, 22.5));
    fit::Writer second;
    second.define(5, fit::Record, With(Position, {{3, 1, fit::Uint8}}))
        .data(5, With(At(T0 + 100, 46, 23), {99}));
    // A header of 12 bytes, and one of 14 without its check sum.
    return {"ChainedFilesReadInTurn",
            first.file(12) + second.file(14, false),
            {{22.5f, 45.0f, T0Unix},
             {22.5f, 45.0f, T0Unix + 1},
             {23.0f, 46.0f, T0Unix + 100, {N, N, 99, N, N, N}}},
            {0, 2}};
}

// Each case is named by its name field, so each name must be unique and fit for a test name.
INSTANTIATE_TEST_SUITE_P(
    Files, FitFile,
    ::testing::Values(Semicircles(), ScalesAndOffsets(ByteOrder::Little, "ScalesAndOffsets"),
                      ScalesAndOffsets(ByteOrder::Big, "BigEndianDefinitions"),
                      OtherBaseTypes(ByteOrder::Little, "OtherBaseTypes"),
                      OtherBaseTypes(ByteOrder::Big, "OtherBaseTypesBigEndian"), BeyondASingle(),
                      InvalidValues(), EnhancedOverPlain(), Redefinition(), DeveloperFields(),
                      CompressedTimestamps(), WithoutPosition(), CorrelatedLater(), Uncorrelated(),
                      PowerOnAmongDated(), LapsAndSessions(), Chained()),
    [](const auto &info) { return std::string(info.param.name); });

// A file of three positioned records, and the byte offsets the faults below are told at.
struct ThreePoints
{
    // The whole file of three records, as w.file() writes it.
    std::string file;
    std::size_t second = 0, third = 0; // where the second and third records start
    // Just past the last record, where the file's 2-byte check sum begins.
    std::size_t dataEnd = 0;
};

// w.records() holds the message bytes written so far, without the file header, so each offset adds
// HeaderSize. Each offset is taken before the record it marks is written.
ThreePoints MakeThreePoints()
{
    fit::Writer w;
    w.define(0, fit::Record, Position).data(0, At(T0, 45, 22.5));
    ThreePoints three;
    three.second = HeaderSize + w.records().size();
    w.data(0, At(T0 + 1, 45, 22.5));
    three.third = HeaderSize + w.records().size();
    w.data(0, At(T0 + 2, 45, 22.5));
    three.dataEnd = HeaderSize + w.records().size();
    three.file = w.file();
    return three;
}

struct FaultCase
{
    const char *name;
    std::string bytes;
    std::string message; // after "Track file "ride.fit", "
    // The number of points the load is expected to keep; they are checked to be at T0Unix, T0Unix
    // + 1, and so on, as every fault file here writes them.
    std::int32_t points;
};

void PrintTo(const FaultCase &row, std::ostream *out)
{
    *out << row.name;
}

class BadFitFile : public ::testing::TestWithParam<FaultCase>
{
};

// Each fault must be told with the byte where it was found, and the points read before it must
// stay loaded with the store's invariants holding.
TEST_P(BadFitFile, SaysWhereAndKeepsTheRecordsBefore)
{
    const FaultCase &c = GetParam();
    TrackData &store = ScratchStore<0>();
    EXPECT_EQ(Load(c.bytes, store), "Track file \"" + FileName + "\", " + c.message);
    // Where nothing was loaded, only the count is checked; there are no times to compare.
    if (c.points == 0) {
        EXPECT_EQ(store.PointCount, 0);
        return;
    }
    ASSERT_EQ(store.PointCount, c.points);
    for (std::int32_t i = 0; i < c.points; ++i) {
        EXPECT_EQ(StoredTime(store, i), T0Unix + i);
    }
    EXPECT_EQ(BrokenTrackInvariant(store), "");
}

// Formats the position part of a message, such as "byte 120: ...".
std::string AtByte(std::size_t byte, const std::string &what)
{
    return "byte " + std::to_string(byte) + ": " + what;
}

std::vector<FaultCase> Faults()
{
    const ThreePoints three = MakeThreePoints();
    std::vector<FaultCase> cases;
    // Keeps only 5 bytes of the third record. The fault is told at the start of that record, not
    // at the end of the file, and the two complete records before it stay loaded.
    cases.push_back({"CutShortInsideARecord", three.file.substr(0, three.third + 5),
                     AtByte(three.third, "the file ends inside a record (cut short); the 2 points "
                                         "before it were loaded"),
                     2});
    // The bytes stop exactly where the third record would start. That is a clean boundary, but
    // short of the data size in the header, so the message also gives dataEnd.
    cases.push_back({"CutShortBetweenRecords", three.file.substr(0, three.third),
                     AtByte(three.third, "the file ends at a record boundary, before byte " +
                                             std::to_string(three.dataEnd) +
                                             ", where the file header says the data ends (cut "
                                             "short); the 2 points before it were loaded"),
                     2});
    // Drops the last byte of the 2-byte check sum. All records are whole, so the fault is told at
    // dataEnd and all three points stay.
    cases.push_back({"CutShortBeforeTheCheckSum", three.file.substr(0, three.file.size() - 1),
                     AtByte(three.dataEnd, "the file ends before its check sum (cut short); the 3 "
                                           "points before it were loaded"),
                     3});

    // Byte 5 of the second record is the first latitude byte, after the 1-byte header and the
    // 4-byte time. Flipping its low bit still leaves a valid record, so only the check sum can
    // tell; the points are kept even so.
    std::string corrupt = three.file;
    corrupt[three.second + 5] = static_cast<char>(corrupt[three.second + 5] ^ 0x01);
    cases.push_back({"CheckSumMismatch", corrupt,
                     AtByte(three.dataEnd, "the file's check sum does not match its contents; the "
                                           "3 points before it were loaded"),
                     3});
    // Both of two chained files are corrupt: the first is told, and the points of both kept.
    std::string lastByteWrong = three.file;
    // Flips a bit of the first file's check sum, and secondWrong below flips one in the second
    // file's. Only the first mismatch is in the message, yet reading goes on: four points are
    // kept, three from the first file and one from the second.
    lastByteWrong.back() = static_cast<char>(lastByteWrong.back() ^ 0x80);
    fit::Writer after;
    after.define(0, fit::Record, Position).data(0, At(T0 + 3, 45, 22.5));
    std::string secondWrong = after.file();
    secondWrong.back() = static_cast<char>(secondWrong.back() ^ 0x01);
    cases.push_back({"CheckSumMismatchesToldOnce", lastByteWrong + secondWrong,
                     AtByte(three.dataEnd, "the file's check sum does not match its contents; the "
                                           "4 points before it were loaded"),
                     4});

    std::string header = three.file;
    // Byte 4 is the low byte of the data size, as the RecordPastTheDataEnd case below writes it.
    // The mismatch is told at byte 12, where the header's check sum starts, and nothing is loaded.
    header[4] = static_cast<char>(header[4] ^ 0x01);
    cases.push_back(
        {"HeaderCheckSumMismatch", header,
         AtByte(12, "the file header's check sum does not match it; nothing was loaded"), 0});

    fit::Writer undefined;
    undefined.define(0, fit::Record, Position).data(0, At(T0, 45, 22.5));
    // The offset of the raw bytes, taken before they are appended.
    const std::size_t undefinedAt = HeaderSize + undefined.records().size();
    undefined.raw(std::string("\x03\x00\x00", 3));
    cases.push_back({"UndefinedLocalType", undefined.file(),
                     AtByte(undefinedAt, "a data message of local type 3 comes before any "
                                         "definition of that type; the point before it was loaded"),
                     1});

    fit::Writer architecture;
    architecture.define(0, fit::Record, Position).data(0, At(T0, 45, 22.5));
    const std::size_t architectureAt = HeaderSize + architecture.records().size();
    // Raw bytes appended after one good record; the expected message reads them as a definition
    // whose architecture byte is 2.
    architecture.raw(std::string("\x41\x00\x02\x14\x00\x00", 6));
    cases.push_back({"UnknownArchitecture", architecture.file(),
                     AtByte(architectureAt, "a definition message gives its architecture as 2, "
                                            "neither 0 (little-endian) nor 1 (big-endian); the "
                                            "point before it was loaded"),
                     1});

    // The header's data size ends inside the third record.
    std::string shortData = three.file;
    // Sets the header's data size so the data ends 3 bytes into the third record; the message must
    // name third + 3.
    shortData[4] = static_cast<char>(three.third + 3 - HeaderSize);
    // Zeroing the header's check sum bytes makes the reader expect the record fault below, not a
    // header check sum mismatch.
    shortData[12] = shortData[13] = '\0';
    cases.push_back(
        {"RecordPastTheDataEnd", shortData,
         AtByte(three.third, "a record runs past byte " + std::to_string(three.third + 3) +
                                 ", where the file header says the data ends; the 2 "
                                 "points before it were loaded"),
         2});

    // Text after a complete file is tried as a further chained file. The fault is told at the
    // first byte after the check sum, with all three points kept.
    cases.push_back(
        {"NotAnotherFitFile", three.file + "trailing text, not FIT",
         AtByte(three.file.size(), "what follows the check sum is not another FIT file; "
                                   "the 3 points before it were loaded"),
         3});

    // A record whose coordinates are both invalid and a lap give no point, so the load is refused
    // with nothing loaded.
    fit::Writer nowhere;
    nowhere.define(0, fit::Record, Position)
        .data(0, {T0, 0x7FFFFFFF, 0x7FFFFFFF})
        .define(1, fit::Lap, {{253, 4, fit::Uint32}})
        .data(1, {T0});
    cases.push_back({"NoPositionedRecord", nowhere.file(),
                     "the file holds no positioned records; nothing was loaded", 0});
    // A file of header and check sum alone meets the same refusal.
    cases.push_back({"NoRecordsAtAll", fit::Writer().file(),
                     "the file holds no positioned records; nothing was loaded", 0});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, BadFitFile, ::testing::ValuesIn(Faults()),
                         [](const auto &info) { return std::string(info.param.name); });

// Gives the bytes a few at a time, as a slow pipe would, and can start again.
class TrickleSource : public ByteSource
{
public:
    // rewinds decides whether the source may be read a second time, as dating times needs.
    explicit TrickleSource(std::string_view bytes, bool rewinds = true)
        : m_memory(bytes), m_rewinds(rewinds)
    {
    }
    Block read(char *buffer, std::size_t size) override
    {
        // The step cycles 1, 2, ..., 13, 1, ... (from 13 it goes to 13 % 13 + 1 = 1), so records
        // and multi-byte fields are split at many different offsets. The step is not reset by
        // rewind, so a second pass splits differently from the first.
        m_step = m_step % 13 + 1;
        // Never more than the caller's buffer holds, nor more than the step.
        return m_memory.read(buffer, std::min<std::size_t>(size, m_step));
    }
    // Fails when rewinds is false even though memory could start again, which lets a test see how
    // a one-way source is handled.
    bool rewind() override { return m_rewinds && m_memory.rewind(); }

private:
    MemorySource m_memory;
    bool m_rewinds;
    std::size_t m_step = 0;
};

// The longest record there can be, between points: 255 fields and 255 developer fields of
// 255 bytes, well over a block.
std::string LongestRecords()
{
    // 255 fields of 255 bytes make 65025 bytes, and the developer fields as many again, so each
    // such record is about 130 kB; the developer fields alternate between data indices 0 and 1.
    std::vector<fit::Field> fields;
    std::vector<fit::DeveloperField> developer;
    for (int i = 0; i < 255; ++i) {
        fields.push_back({static_cast<std::uint8_t>(i), 255, fit::Byte});
        developer.push_back({static_cast<std::uint8_t>(i), 255, static_cast<std::uint8_t>(i % 2)});
    }
    fit::Writer w;
    w.define(0, fit::Record, Position).data(0, At(T0, 45, 22.5));
    // The record-less message type is given by number as it stands.
    w.define(1, 65280, fields, ByteOrder::Little, developer);
    for (int k = 0; k < 3; ++k) {
        // Each of the 255 fields gets one 64-bit value for its 255 bytes, and the developer bytes
        // are one byte repeated; three such long records fall between the four points.
        w.data(1, std::vector<std::uint64_t>(255, 0x4040404040404040),
               std::string(std::size_t{255} * 255, '\x40'));
        w.data(0, At(T0 + 1 + k, 45, 22.5));
    }
    return w.file();
}

// ReadFit is called directly, and the load through one whole read must equal the load through
// reads of 1 to 13 bytes.
TEST(FitReader, ReadsAnySplitOfTheBytesAlike)
{
    const ThreePoints three = MakeThreePoints();
    const std::string longest = LongestRecords();
    // Three long records of two 65025-byte halves each, so the file is known to span many reads.
    ASSERT_GT(longest.size(), 3u * 255 * 255 * 2);
    for (const std::string *bytes : {&three.file, &longest}) {
        SCOPED_TRACE(bytes->size());
        TrackData &whole = ScratchStore<0>();
        MemorySource memory(*bytes);
        EXPECT_EQ(ReadFit(memory, whole).outcome, TrackReadResult::Outcome::Complete);
        TrackData &trickled = ScratchStore<1>();
        TrickleSource trickle(*bytes);
        EXPECT_EQ(ReadFit(trickle, trickled).outcome, TrackReadResult::Outcome::Complete);
        EXPECT_GE(whole.PointCount, 3);
        // Equal snapshots mean the same points, values, times and segments, however the bytes
        // arrived.
        EXPECT_TRUE(TrackSnapshot(whole) == TrackSnapshot(trickled));
    }
}

// Files of every length from a few dozen bytes to a few hundred, each summed whole: a wrong
// bit at the start or the end of the data is found whatever the length.
TEST(FitReader, ChecksFilesOfEveryLength)
{
    // Each extra filler byte lengthens the file by one, so the check sum is tested over 161
    // consecutive file lengths.
    for (int filler = 0; filler <= 160; ++filler) {
        SCOPED_TRACE(filler);
        fit::Writer w;
        w.define(0, fit::Record, Position).data(0, At(T0, 45, 22.5));
        if (filler > 0) {
            w.define(1, 0xFF00, {{0, static_cast<std::uint8_t>(filler), fit::Byte}})
                .data(1, {0x5A5A5A5A5A5A5A5A});
        }
        const std::string file = w.file();
        MemorySource whole(file);
        EXPECT_EQ(ReadFit(whole, ScratchStore<0>()).problem, "");
        // A definition of the three Position fields takes 15 bytes in FIT: a header byte, five
        // fixed bytes, and three per field. One more byte skips the data record's header, so
        // firstTime is the first byte of the first record's timestamp.
        const std::size_t firstTime = HeaderSize + 15 + 1;
        // One change near the start of the data and one on the last data byte, just before the
        // 2-byte check sum.
        for (const std::size_t wrong : {firstTime, file.size() - 3}) {
            std::string changed = file;
            changed[wrong] = static_cast<char>(changed[wrong] ^ 0x10);
            MemorySource source(changed);
            // Both changes are told at the check sum, file.size() - 2, wherever the changed byte
            // was.
            EXPECT_EQ(ReadFit(source, ScratchStore<0>()).problem,
                      "byte " + std::to_string(file.size() - 2) +
                          ": the file's check sum does not match its contents");
        }
    }
}

// Marks a field as holding its invalid value in the tables below.
constexpr std::int64_t None = INT64_MIN;

// The invalid value of an integer field, as the writer takes it.
std::uint64_t InvalidOf(const fit::Field &field)
{
    // For example, 2 bytes give 16 bits.
    const unsigned bits = 8u * field.size;
    // A shift by 64 is undefined in C++, so a full 64-bit field takes its all-ones value directly.
    const std::uint64_t ones = bits == 64 ? UINT64_MAX : (std::uint64_t{1} << bits) - 1;
    const bool isSigned = field.baseType == fit::Sint8 || field.baseType == fit::Sint16 ||
                          field.baseType == fit::Sint32;
    // A signed field's invalid value is its largest positive value: one byte gives 0xFF >> 1 =
    // 0x7F, as InvalidValues writes it.
    return isSigned ? ones >> 1 : ones;
}

// The same records, once with every field of the base type the FIT profile gives it (as
// devices write them, and read each field by its type) and once with wider types (read as
// any number): the same points, in either byte order. "None" is each type's invalid value.
TEST(FitReader, ReadsRecordsOfTheProfilesTypesAsAnyOthers)
{
    // The fields after the timestamp and the position: altitude, heart rate, cadence, speed,
    // power, temperature, enhanced altitude, enhanced speed.
    const std::vector<fit::Field> profileTypes = {
        {253, 4, fit::Uint32}, {0, 4, fit::Sint32},  {1, 4, fit::Sint32}, {2, 2, fit::Uint16},
        {3, 1, fit::Uint8},    {4, 1, fit::Uint8},   {6, 2, fit::Uint16}, {7, 2, fit::Uint16},
        {13, 1, fit::Sint8},   {78, 4, fit::Uint32}, {73, 4, fit::Uint32}};
    // The same field numbers, each twice as wide or more, except time and position; the points
    // must not depend on the width.
    const std::vector<fit::Field> widerTypes = {
        {253, 4, fit::Uint32}, {0, 4, fit::Sint32},  {1, 4, fit::Sint32}, {2, 4, fit::Uint32},
        {3, 2, fit::Uint16},   {4, 2, fit::Uint16},  {6, 4, fit::Uint32}, {7, 4, fit::Uint32},
        {13, 2, fit::Sint16},  {78, 4, fit::Uint32}, {73, 4, fit::Uint32}};
    // The first two records hold the expected values: 0x40000000 is 90 degrees and INT32_MIN is
    // -180. The second's enhanced 3000 and 5000 give 100 m and 5 m/s over its plain 2601 and
    // invalid speed. The fourth record's one semicircle each way gives about 8.38e-08 degrees.
    // Without a time it is dated T0Unix + 1, the last point loaded, not the T0 + 2 of the record
    // with latitude beyond 90 that was dropped. The fifth, without latitude, gives no point.
    const std::vector<std::vector<std::int64_t>> records = {
        {T0, 0x20000000, -0x40000000, 2600, 150, 88, 4250, 250, -5, None, None},
        // 90 degrees north, 180 west; the enhanced values over the plain ones.
        {T0 + 1, 0x40000000, INT32_MIN, 2601, None, 0, None, 0, -128, 3000, 5000},
        {T0 + 2, 0x40000001, 1, 2600, 150, 88, 4250, 250, 20, None, None}, // beyond 90: none
        {None, 1, 1, None, None, None, None, None, None, None, None},      // the time before
        {T0 + 4, None, 1, 2600, 150, 88, 4250, 250, 20, None, None},       // no latitude
    };
    const auto file = [&](const std::vector<fit::Field> &fields, ByteOrder order) {
        fit::Writer w;
        w.define(0, fit::Record, fields, order);
        for (const std::vector<std::int64_t> &record : records) {
            std::vector<std::uint64_t> values;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                // None becomes the invalid value of that field's own width, so the two layouts
                // mark the same fields absent; other values go through fit::Signed.
                values.push_back(record[i] == None ? InvalidOf(fields[i]) : fit::Signed(record[i]));
            }
            w.data(0, values);
        }
        return w.file();
    };
    for (const ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        SCOPED_TRACE(order == ByteOrder::Little ? "little-endian" : "big-endian");
        TrackData &profile = ScratchStore<0>();
        TrackData &wider = ScratchStore<1>();
        EXPECT_EQ(Load(file(profileTypes, order), profile), "");
        EXPECT_EQ(Load(file(widerTypes, order), wider), "");
        // Three points are expected out of the five records.
        ExpectPoints(profile, {{-90.0f, 45.0f, T0Unix, {20.0f, 4.25f, 150, 88, 250, -5}},
                               {-180.0f, 90.0f, T0Unix + 1, {100.0f, 5.0f, N, 0, 0, -128}},
                               {8.381903e-08f, 8.381903e-08f, T0Unix + 1}});
        // The wider layout's load must equal the profile one's in every stored value.
        EXPECT_TRUE(TrackSnapshot(profile) == TrackSnapshot(wider));
    }
}

// Runs of records of the profile's types, which a read takes a column at a time (four records
// at once where it can) while each is one the track simply gets, and one by one where one is
// not: the same track as the same records of wider types, which are read one by one as any
// number. Each row is a layout and what its records hold, "None" a field's invalid value.
struct RecordRun
{
    // Names the run in traces.
    const char *name;
    std::vector<std::uint8_t> fields; // field numbers, of the record message
    // How many records the run writes.
    int records = 0;
    // The value of a field of record i, or None.
    std::int64_t (*value)(std::uint8_t field, int i) = nullptr;
    // The byte order of each definition.
    ByteOrder order = ByteOrder::Little;
    int lapEvery = 0;          // a lap message after every so many records
    int compressedEvery = 0;   // every so many records without a timestamp field, by time offset
    std::size_t developer = 0; // bytes of a developer field after the others
};

// A plausible record of a ride, every field valid.
std::int64_t Riding(std::uint8_t field, int i)
{
    switch (field) {
    case 253:
        return T0 + i;
    case 0:
        // 0x20000000 is 45 degrees, and each record moves 7919 semicircles north.
        return 0x20000000 + 7919 * i;
    case 1:
        // -0x10000000 is -22.5 degrees, and each record moves 104729 semicircles west.
        return -0x10000000 - 104729 * i;
    case 2:
    case 78:
        // (2500 + 5 * (400 + i % 97)) / 5 - 500 comes to 400 + i % 97 whole metres; for example, i
        // = 0 gives 4500, which is 400 m.
        return 2500 + 5 * (400 + i % 97);
    case 3:
        return 120 + i % 50;
    case 4:
        return 80 + i % 11;
    case 5:
        // Grows without bound; for example, i = 1000 gives 700000.
        return std::int64_t{700} * i;
    case 6:
    case 73:
        // Speeds from 6000 up to 6000 + 17 * 299 thousandths, that is, 6 to about 11.1 m/s.
        return 6000 + 17 * (i % 300);
    case 7:
        return 150 + i % 200;
    case 13:
        return -10 + i % 40;
    default:
        return None;
    }
}

// The fields the runs mostly use: time, position, field 5, the enhanced altitude and speed (no
// plain ones), heart rate, cadence, power and temperature.
const std::vector<std::uint8_t> BikeComputer = {253, 0, 1, 5, 78, 73, 3, 4, 7, 13};

// Built once, on the first call; the strings and function pointers in it are shared by every later
// caller.
const std::vector<RecordRun> &RecordRuns()
{
    static const std::vector<RecordRun> runs = {
        {"EveryValue", BikeComputer, 1000, Riding},
        {"EveryValueBigEndian", BikeComputer, 1000, Riding, ByteOrder::Big},
        {"FieldsInAnotherOrder", {13, 7, 1, 73, 4, 253, 3, 78, 0, 5}, 777, Riding},
        {"PlainAltitudeAndSpeed", {253, 0, 1, 2, 6, 3}, 641, Riding},
        {"PositionsAndTimesAlone", {253, 0, 1}, 515, Riding},
        {"FewerThanFour", BikeComputer, 3, Riding},
        {"LapsBetweenRuns", BikeComputer, 999, Riding, ByteOrder::Little, 7},
        {"LapsEveryTwo", BikeComputer, 301, Riding, ByteOrder::Big, 2},
        {"DeveloperBytes", BikeComputer, 600, Riding, ByteOrder::Little, 0, 0, 3},
        {"CompressedTimestamps", BikeComputer, 700, Riding, ByteOrder::Little, 0, 5},
        {"EnhancedSometimesNotPlain",
         {253, 0, 1, 2, 6, 78, 73},
         900,
         [](std::uint8_t field, int i) {
             // Here the plain fields 2 and 6 are present, so each record whose enhanced value is
             // invalid falls back on the plain one.
             return (field == 78 || field == 73) && i % 13 == 5 ? None : Riding(field, i);
         }},
        {"EnhancedSometimesNoPlain", BikeComputer, 900,
         [](std::uint8_t field, int i) {
             // BikeComputer has no plain altitude or speed, so those records hold none.
             return (field == 78 || field == 73) && i % 9 == 2 ? None : Riding(field, i);
         }},
        {"ValuesSometimesInvalid", BikeComputer, 900,
         [](std::uint8_t field, int i) {
             // Time and position stay valid so every record still gives a point; adding the field
             // number shifts which records lose each value.
             return field != 253 && field != 0 && field != 1 && (i + field) % 7 == 0
                        ? None
                        : Riding(field, i);
         }},
        {"ValuesFirstHadLate", BikeComputer, 900,
         [](std::uint8_t field, int i) {
             const bool late = field == 3 || field == 13 || field == 78;
             // Heart rate (field 3) is invalid until record 303, temperature (13) until 313, and
             // enhanced altitude (78) until 378, so each value begins partway through the track.
             return late && i < 300 + field ? None : Riding(field, i);
         }},
        {"PositionsSometimesMissing", BikeComputer, 900,
         [](std::uint8_t field, int i) {
             if (field == 0 && i % 11 == 3) {
                 // 0x40000001 is one semicircle beyond 90 degrees, so that record gives no point.
                 return std::int64_t{0x40000001}; // beyond 90 degrees
             }
             // Field 1 is the longitude; its invalid value removes the point as well.
             return field == 1 && i % 17 == 4 ? None : Riding(field, i);
         }},
        {"TimesSometimesMissing", BikeComputer, 900,
         [](std::uint8_t field, int i) {
             // Every tenth record, i = 9, 19, ..., holds no time.
             return field == 253 && i % 10 == 9 ? None : Riding(field, i);
         }},
        {"PowerOnTimesThenDated", BikeComputer, 900,
         [](std::uint8_t field, int i) {
             // Raw times 1000 + i for the first 450 records, then real ones; there is no
             // correlation message in the file.
             return field == 253 && i < 450 ? 1000 + i : Riding(field, i);
         }},
        {"TimesBeyondTheStoresReach", BikeComputer, 900,
         [](std::uint8_t field, int i) {
             // From record 500 on, the times jump to 0xF0000000 + i.
             return field == 253 && i >= 500 ? 0xF0000000 + i : Riding(field, i);
         }},
    };
    return runs;
}

TEST(FitReader, TakesRunsOfProfileRecordsAsRecordsOfOtherTypes)
{
    // The profile width of each field, and with wider set a larger one; field 253, field 5 and
    // anything else unlisted is a 4-byte uint32 either way.
    const auto type = [](std::uint8_t field, bool wider) -> fit::Field {
        switch (field) {
        case 0:
        case 1:
            return {field, 4, fit::Sint32};
        case 3:
        case 4:
            return wider ? fit::Field{field, 2, fit::Uint16} : fit::Field{field, 1, fit::Uint8};
        case 2:
        case 6:
        case 7:
            return wider ? fit::Field{field, 4, fit::Uint32} : fit::Field{field, 2, fit::Uint16};
        case 13:
            return wider ? fit::Field{field, 2, fit::Sint16} : fit::Field{field, 1, fit::Sint8};
        case 73:
        case 78:
            return wider ? fit::Field{field, 8, fit::Uint64} : fit::Field{field, 4, fit::Uint32};
        default:
            return {field, 4, fit::Uint32};
        }
    };
    const auto file = [&](const RecordRun &run, bool wider) {
        std::vector<fit::Field> fields, untimed;
        for (const std::uint8_t number : run.fields) {
            fields.push_back(type(number, wider));
            // The compressed-header layout is the same list without field 253.
            if (number != 253) {
                untimed.push_back(type(number, wider));
            }
        }
        std::vector<fit::DeveloperField> developer;
        if (run.developer > 0) {
            developer.push_back({0, static_cast<std::uint8_t>(run.developer), 0});
        }
        fit::Writer w;
        // Local 0 holds timed records, local 1 untimed ones, and local 2 a lap of a timestamp
        // alone.
        w.define(0, fit::Record, fields, run.order, developer);
        w.define(1, fit::Record, untimed, run.order, developer);
        w.define(2, fit::Lap, {{253, 4, fit::Uint32}});
        const std::string developerBytes(run.developer, '\x5A');
        for (int i = 0; i < run.records; ++i) {
            // With compressedEvery = 5, the records with i = 1, 6, 11, ... go without a timestamp
            // field.
            const bool compressed = run.compressedEvery > 0 && i % run.compressedEvery == 1;
            std::vector<std::uint64_t> values;
            for (const fit::Field &field : compressed ? untimed : fields) {
                const std::int64_t value = run.value(field.number, i);
                values.push_back(value == None ? InvalidOf(field) : fit::Signed(value));
            }
            if (compressed) {
                // The offset is the low five bits of T0 + i. Records advance one second at a time,
                // so the roll-over rule brings the time back to T0 + i.
                w.compressed(1, static_cast<int>((T0 + i) & 0x1F), values, developerBytes);
            } else {
                w.data(0, values, developerBytes);
            }
            // A lap after records lapEvery - 1, 2 * lapEvery - 1, ..., timed as the last record
            // before it.
            if (run.lapEvery > 0 && i % run.lapEvery == run.lapEvery - 1) {
                w.data(2, {T0 + static_cast<std::uint64_t>(i)});
            }
        }
        return w.file();
    };
    for (const RecordRun &run : RecordRuns()) {
        SCOPED_TRACE(run.name);
        TrackData &profile = ScratchStore<0>();
        TrackData &wider = ScratchStore<1>();
        // The wider load's message, which may be empty, is what the profile load must give too.
        const std::string expected = Load(file(run, true), wider);
        EXPECT_EQ(Load(file(run, false), profile), expected);
        // At least one point, so equal snapshots are not two empty tracks.
        EXPECT_GT(profile.PointCount, 0);
        EXPECT_TRUE(TrackSnapshot(profile) == TrackSnapshot(wider));
    }
}

// Altitudes and speeds across all their values, enhanced (32 bits) and plain (16), of the
// profile's types (which a record of them reads by a multiplication) and wider (by the division
// the scales say): the same singles. A third of the records have the enhanced fields invalid,
// and the plain ones read.
TEST(FitReader, ScaledAltitudesAndSpeedsOfTheProfilesTypesAsAnyOthers)
{
    // 2500 reads as 0 m and 65534 is the largest valid plain value. 83888580 is 5 * (2^24 + 500),
    // so the three numbers around it come to altitudes next to 2^24 m, where adjacent singles are
    // 2 apart. 0xFFFFFFFE is the largest valid 32-bit value.
    std::vector<std::uint64_t> altitudes = {0,        1,        2499,       2500,
                                            2501,     65534,    83886080,   83888579,
                                            83888580, 83888581, 0x7FFFFFFF, 0xFFFFFFFE};
    std::mt19937_64 random(5);
    while (altitudes.size() < 3000) {
        // A 64-bit draw shifted right by 32 to 63 bits keeps 1 to 32 bits, so each magnitude below
        // 2^32 is drawn about as often.
        altitudes.push_back(random() >> (32 + random() % 32)); // of every magnitude
    }
    const auto file = [&](bool profile) {
        // The profile layout has 4-byte enhanced and 2-byte plain fields; the wider layout has
        // 8-byte and 4-byte ones.
        const std::uint8_t enhanced = profile ? 4 : 8, plain = profile ? 2 : 4;
        fit::Writer w;
        w.define(0, fit::Record,
                 With(Position, {{78, enhanced, profile ? fit::Uint32 : fit::Uint64},
                                 {73, enhanced, profile ? fit::Uint32 : fit::Uint64},
                                 {2, plain, profile ? fit::Uint16 : fit::Uint32},
                                 {6, plain, profile ? fit::Uint16 : fit::Uint32}}));
        // The invalid values of each width, and plain ones below the 16-bit invalid one.
        const std::uint64_t none = profile ? 0xFFFFFFFF : UINT64_MAX;
        const auto plainOf = [](std::uint64_t value) {
            // The low 16 bits, held below 0xFFFF so a plain value is never the 16-bit invalid one.
            return std::min<std::uint64_t>(value & 0xFFFF, 0xFFFE);
        };
        for (std::size_t i = 0; i < altitudes.size(); ++i) {
            // Speeds come from the other end of the list, so each record pairs different numbers.
            const std::uint64_t value = altitudes[i], speed = altitudes[altitudes.size() - 1 - i];
            // Records 0, 3, 6, ... carry the enhanced invalid value and are read from their plain
            // fields.
            const bool enhanced = i % 3 != 0;
            w.data(0, With(At(T0 + i, 45, 22.5), {enhanced ? value : none, enhanced ? speed : none,
                                                  plainOf(value), plainOf(speed)}));
        }
        return w.file();
    };
    TrackData &profile = ScratchStore<0>();
    TrackData &wider = ScratchStore<1>();
    EXPECT_EQ(Load(file(true), profile), "");
    EXPECT_EQ(Load(file(false), wider), "");
    EXPECT_EQ(profile.PointCount, static_cast<std::int32_t>(altitudes.size()));
    EXPECT_TRUE(TrackSnapshot(profile) == TrackSnapshot(wider));
    // Record 4 holds 2501 in its enhanced field (4 % 3 != 0), so it reads 2501 / 5 - 500 = 0.2 m.
    EXPECT_EQ(profile.value(PointValue::Elevation, 4), static_cast<float>(2501 / 5.0 - 500.0));
    // Record 11 holds 0xFFFFFFFE enhanced, the largest altitude there can be.
    EXPECT_EQ(profile.value(PointValue::Elevation, 11),
              static_cast<float>(0xFFFFFFFE / 5.0 - 500.0));
    // The speed of record i is altitudes[size - 1 - i]. For i = size - 11 that is altitudes[10],
    // 0x7FFFFFFF, and (size - 11) % 3 is 1 at 3000 records, so it is read from the enhanced field.
    EXPECT_EQ(profile.value(PointValue::Speed, std::int32_t(altitudes.size()) - 11),
              static_cast<float>(0x7FFFFFFF / 1000.0));
}

// A check sum over many blocks of the source, wrong wherever one byte is, and right when
// none is: the long folds of the sum, and their ends.
TEST(FitReader, ChecksALongFileWhereverItIsWrong)
{
    const std::string file = LongestRecords();
    MemorySource whole(file);
    EXPECT_EQ(ReadFit(whole, ScratchStore<0>()).problem, "");
    // Changes spread over the file, from early bytes to the last data byte before the check sum;
    // each must be told at the check sum.
    for (const std::size_t wrong : {std::size_t{2000}, std::size_t{70000}, std::size_t{131071},
                                    file.size() / 2 + 5, file.size() - 3}) {
        SCOPED_TRACE(wrong);
        std::string changed = file;
        changed[wrong] = static_cast<char>(changed[wrong] ^ 0x01);
        MemorySource source(changed);
        EXPECT_EQ(ReadFit(source, ScratchStore<0>()).problem,
                  "byte " + std::to_string(file.size() - 2) +
                      ": the file's check sum does not match its contents");
    }
}

TEST(FitReader, TellsWhatIsWrongWithAFileHeader)
{
    fit::Writer one;
    one.define(0, fit::Record, Position).data(0, At(T0, 45, 22.5));
    std::string thirteen = one.file();
    // The header's first byte gives its size; only 12 and 14 are accepted.
    thirteen[0] = 13;
    std::string unmarked = one.file();
    // Bytes 8 to 11 of a FIT header hold ".FIT"; lowering one letter's case makes the mark
    // missing.
    unmarked[9] = 'f';
    fit::Writer before;
    // The record's raw time of 1000 is dated only by the correlation after it, so its time must be
    // fixed by a second pass.
    before.define(0, fit::Record, Position).data(0, At(1000, 45, 22.5));
    before.define(1, fit::TimestampCorrelation, {{253, 4, fit::Uint32}, {1, 4, fit::Uint32}})
        .data(1, {T0, 1000});
    // Each case pairs bytes with whether the source may rewind, and the problem ReadFit must
    // report.
    const struct
    {
        const char *name;
        std::string bytes;
        bool rewinds;
        std::string problem;
    } cases[] = {
        {"size", thirteen, true, "byte 0: the file header's size is 13 bytes, not 12 or 14"},
        {"mark", unmarked, true, "byte 0: the file header lacks its \".FIT\" mark"},
        {"short", one.file().substr(0, 11), true,
         "byte 0: the file ends inside its header (cut short)"},
        {"empty", "", true, "byte 0: the file ends inside its header (cut short)"},
        // Times to date after their points, from a source that cannot give them again.
        {"one way", before.file(), false,
         "the file cannot be read a second time to date its times"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The header cases are read in small pieces too, so the header checks must work when it
        // arrives split.
        TrickleSource source(c.bytes, c.rewinds);
        const TrackReadResult result = ReadFit(source, ScratchStore<0>());
        // Each header fault stops the read, and only the problem text tells them apart.
        EXPECT_EQ(result.outcome, TrackReadResult::Outcome::Stopped);
        EXPECT_EQ(result.problem, c.problem);
    }
}

// Rounds degrees to whole semicircles first, as a file stores them, then converts as the reader is
// expected to; this reproduces the fixture's positions exactly.
float FromSemicircles(double degrees)
{
    const auto semicircles = static_cast<std::int32_t>(fit::Semicircles(degrees));
    return static_cast<float>(semicircles * (180.0 / 2147483648.0));
}

// Unix seconds of the given day and minute, in UTC.
std::int64_t UnixTime(CivilDate date, int hour, int minute)
{
    return DaysFromCivil(date) * SecondsPerDay + hour * SecondsPerHour + minute * SecondsPerMinute;
}

// The ride tests/fixtures/make-fit-fixtures.py makes, its walk and its values made again here:
// a point every 5 s, laps ending after points 30 and 60.
TEST(FitFixture, ARideOfTwoLapsWithEveryValue)
{
    // The fixture file is loaded through the path-taking entry point.
    TrackData &store = ScratchStore<0>();
    LoadTrackFile(Fixture("fit-ride.fit"), store);
    EXPECT_EQ(BrokenTrackInvariant(store), "");
    // The first lap covers points 0 to 29, so the second segment starts at index 30.
    EXPECT_EQ(TrackSnapshot(store).segmentStart, (std::vector<std::int32_t>{0, 30}));
    EXPECT_EQ(store.FirstDate, DaysFromCivil({2024, 6, 1}));
    std::vector<Point> points;
    points.reserve(60);
    // The fixture's walk repeated step for step in double, so each position comes out as the
    // fixture's does.
    double latitude = 47.3, longitude = 8.55, heading = 0.4;
    for (int i = 0; i < 60; ++i) {
        heading += 0.05 * std::sin(i / 7.0);
        latitude += 0.00025 * std::cos(heading);
        longitude += 0.00035 * std::sin(heading);
        // Elevation (4550 + 2i) / 5 - 500 starts at 410 m. Speed runs through six values from 7.5
        // m/s, heart rate rises by 1 per point, and cadence and power cycle. Temperature drops
        // from 18 to 17 in the second lap.
        points.push_back({FromSemicircles(longitude),
                          FromSemicircles(latitude),
                          UnixTime({2024, 6, 1}, 7, 30) + std::int64_t{5} * i,
                          {static_cast<float>((4550 + 2 * i) / 5.0 - 500.0),
                           static_cast<float>((7500 + 250 * (i % 6)) / 1000.0),
                           static_cast<float>(110 + i), static_cast<float>(80 + i % 11),
                           static_cast<float>(180 + 3 * (i % 17)), i < 30 ? 18.0f : 17.0f}});
    }
    ExpectPoints(store, points);
}

// GPSBabel's FIT writer, from the same ride as examples/sample-ride.gpx: positions, times and
// elevations in the plain fields, which it rounds its own way.
TEST(FitFixture, WhatGpsBabelWrites)
{
    TrackData &store = ScratchStore<0>();
    LoadTrackFile(Fixture("fit-from-gpsbabel.fit"), store);
    // Every one of the 3000 points of the ride must load.
    ASSERT_EQ(store.PointCount, 3000);
    EXPECT_EQ(BrokenTrackInvariant(store), "");
    EXPECT_FLOAT_EQ(store.X[0], 151.281454f);
    EXPECT_FLOAT_EQ(store.Y[0], -33.911079f);
    // The last point is 2999 points of 6 s after the first, so the two times bound the whole
    // track.
    EXPECT_EQ(StoredTime(store, 0), UnixTime({2026, 11, 25}, 21, 30));
    EXPECT_EQ(StoredTime(store, 2999), UnixTime({2026, 11, 26}, 2, 29) + 54);
    ASSERT_TRUE(store.keeps(PointValue::Elevation));
    // Elevations in the plain field come in fifths of a metre, so the nearest one is within 0.1 m;
    // the 1e-4 allows for float rounding.
    EXPECT_NEAR(store.value(PointValue::Elevation, 0), 40.3f, 0.1f + 1e-4f);
}

// The bundled FIT ride is the bundled GPX ride, with more values.
TEST(FitFixture, TheSampleRideIsTheGpxRide)
{
    TrackData &fitRide = ScratchStore<0>();
    TrackData &gpxRide = ScratchStore<1>();
    // PELMORA_EXAMPLES gives the directory of the bundled example files.
    LoadTrackFile(std::string(PELMORA_EXAMPLES) + "/sample-ride.fit", fitRide);
    LoadTrackFile(std::string(PELMORA_EXAMPLES) + "/sample-ride.gpx", gpxRide);
    ASSERT_EQ(fitRide.PointCount, 3000);
    ASSERT_EQ(gpxRide.PointCount, 3000);
    EXPECT_EQ(BrokenTrackInvariant(fitRide), "");
    EXPECT_EQ(fitRide.FirstDate, gpxRide.FirstDate);
    // Both rides must carry the same times point for point.
    EXPECT_EQ(TrackSnapshot(fitRide).time, TrackSnapshot(gpxRide).time);
    // Speed is expected only of the FIT ride; the GPX check below leaves it out.
    for (const PointValue kept : {PointValue::Speed, PointValue::HeartRate, PointValue::Cadence,
                                  PointValue::Power, PointValue::Temperature}) {
        EXPECT_TRUE(fitRide.keeps(kept));
    }
    for (const PointValue kept :
         {PointValue::HeartRate, PointValue::Cadence, PointValue::Power, PointValue::Temperature}) {
        EXPECT_TRUE(gpxRide.keeps(kept));
    }
    // The heart rates of the GPX file's TrackPointExtension, at 21:30:00 and 21:31:00.
    EXPECT_EQ(fitRide.value(PointValue::HeartRate, 0), 120.0f);
    // With 6 s between points, point 10 is one minute after point 0.
    EXPECT_EQ(fitRide.value(PointValue::HeartRate, 10), 130.0f);
    for (std::int32_t i = 0; i < 3000; i += 7) {
        SCOPED_TRACE(i);
        // The coordinates must agree to within float tolerance.
        EXPECT_FLOAT_EQ(fitRide.X[i], gpxRide.X[i]);
        EXPECT_FLOAT_EQ(fitRide.Y[i], gpxRide.Y[i]);
        // The bike computer's values, the same in both files.
        for (const PointValue same : {PointValue::HeartRate, PointValue::Cadence, PointValue::Power,
                                      PointValue::Temperature}) {
            // The printed number is the value's enum index, which says which of the four failed.
            EXPECT_EQ(fitRide.value(same, i), gpxRide.value(same, i)) << int(same);
        }
        // Elevations are kept to a fifth of a metre.
        EXPECT_NEAR(fitRide.value(PointValue::Elevation, i),
                    gpxRide.value(PointValue::Elevation, i), 0.1f + 1e-4f);
    }
}

} // namespace
