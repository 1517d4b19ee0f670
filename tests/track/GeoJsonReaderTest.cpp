// What the GeoJSON reader takes from a document: lines as segments, points where there is no
// line, elevations and times, members in any order, and the errors, with what each leaves in
// the store.
#include "track/GeoJsonReader.h"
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

// Drives the GeoJSON reader with whole documents and checks the track store it fills. Good
// documents are GeoJsonCase rows built by pasting the Feature, Collection and Line helpers into
// JSON text. Each row goes through LoadTrack from a MemorySource into a scratch store, and its
// points, segment starts, date and elevations are compared one by one. Broken documents are
// LoadFaultCase rows handed to ExpectLoadStops with this same TrackName. The limit tests call
// ReadGeoJson on a CountingSource to see how far it reads, and the last two tests load files from
// disk, one compared with a GPX load of the same ride.
const std::string TrackName = "ride.geojson";

// One point a row expects to be loaded; a row lists one per stored point, in store order.
struct Expected
{
    // The first and second numbers of a position, compared exactly as singles; in
    // CoordinatesRoundedOnceToSingles, rounding the long numeral to a double first would give the
    // tie 1 + 2^-24, which rounds to even 1.0f, while rounding once gives 1.00000012f (1 + 2^-23);
    // 1e-40 must survive as a subnormal single, not zero.
    float x, y;
    std::int32_t time; // seconds since midnight UTC of the first timed point's date
};

// Seconds since midnight, as Time holds them: Clock(9, 12, 0) is 33120 and Clock(23, 59, 59) is
// 86399, what 23:59:59.9Z gives once its fraction is dropped; offsets are applied first, so
// 11:00:05+02:00 expects Clock(9, 0, 5), earlier than its row's first point, so times need not
// rise.
constexpr std::int32_t Clock(int hour, int minute, int second)
{
    return hour * 3600 + minute * 60 + second;
}

// One document and everything its load must leave; rows fill members positionally, so a row giving
// elevations must also spell out segmentStarts and firstDate before them.
struct GeoJsonCase
{
    const char *name;
    std::string text;
    std::vector<Expected> points;
    // Point indices where segments begin; the default is one segment from the first point.
    std::vector<std::int32_t> segmentStarts = {0};
    // NoDate for rows with no readable time, where Time is just the point's index.
    std::int64_t firstDate = NoDate;
    std::vector<float> elevations = {}; // empty: the track keeps none
};

// GoogleTest prints a parameter with this overload, so a failure shows the row's name instead of
// its whole document.
void PrintTo(const GeoJsonCase &row, std::ostream *out)
{
    *out << row.name;
}

class GeoJsonFile : public ::testing::TestWithParam<GeoJsonCase>
{
};

// Loads one row's document and compares the whole store with the row.
TEST_P(GeoJsonFile, LoadsItsPointsSegmentsTimesAndElevations)
{
    const GeoJsonCase &c = GetParam();
    TrackData &store = ScratchStore<1>();
    MemorySource source(c.text);
    LoadTrack(source, TrackName, store);
    // ASSERT, not EXPECT, because the loop below indexes c.points by store.PointCount and must not
    // run past the row's list.
    ASSERT_EQ(store.PointCount, static_cast<int>(c.points.size()));
    EXPECT_EQ(store.Format, TrackFormat::GeoJson);
    EXPECT_EQ(store.FirstDate, c.firstDate);
    EXPECT_EQ(store.ThinnedFrom, 0);
    // An empty string means every invariant BrokenTrackInvariant checks holds.
    EXPECT_EQ(BrokenTrackInvariant(store), "");
    // Only the first SegmentCount entries of SegmentStart are compared; for
    // EachLineOfEachFeatureASegment they must read 0, 2, 3, the MultiLineString's empty middle
    // line adding no start.
    EXPECT_EQ(std::vector<std::int32_t>(store.SegmentStart.begin(),
                                        store.SegmentStart.begin() + store.SegmentCount),
              c.segmentStarts);
    // Elevation is kept exactly when the row lists elevations, so a document whose positions all
    // have two numbers keeps none.
    EXPECT_EQ(store.keeps(PointValue::Elevation), !c.elevations.empty());
    for (int i = 0; i < store.PointCount; ++i) {
        // Labels every failure below with the point's index.
        SCOPED_TRACE("point " + std::to_string(i));
        const Expected &want = c.points[std::size_t(i)];
        EXPECT_EQ(store.X[i], want.x);
        EXPECT_EQ(store.Y[i], want.y);
        // With no times in the document a point's time is its index, as
        // BareLineStringTimedByOrder's 0, 1, 2 show.
        EXPECT_EQ(store.Time[i], want.time);
        if (!c.elevations.empty()) {
            const float elevation = c.elevations[std::size_t(i)];
            const float got = store.value(PointValue::Elevation, i);
            // NaN compares unequal to itself, so a missing elevation is matched with isnan; the
            // streamed value shows what was stored.
            EXPECT_TRUE(std::isnan(elevation) ? std::isnan(got) : got == elevation) << got;
        }
    }
}

// Expected elevation of a position with only two numbers, like [3, 4] in
// ElevationsFromTheThirdNumber.
const float NoValue = std::numeric_limits<float>::quiet_NaN();
// Day number rows expect as FirstDate; PropertiesAfterTheGeometry's 1709251200000 ms is its
// midnight, so 1709284320000 ms is 33120 s later, Clock(9, 12, 0), and 1709284325999 drops its
// .999 to 9:12:05; likewise -14182939000 ms lands one second after 1969-07-20T20:17:40Z.
const std::int64_t March1st2024 = DaysFromCivil({2024, 3, 1});

// Geometry and properties are pasted in raw, so rows can pass "null", a string or a broken object;
// properties default to an empty object.
std::string Feature(const std::string &geometry, const std::string &properties = "{}")
{
    return R"({"type": "Feature", "properties": )" + properties + R"(, "geometry": )" + geometry +
           "}";
}

// Features are pasted between the brackets as given, so "" makes an empty collection and "[1, 2]"
// a feature that is an array.
std::string Collection(const std::string &features)
{
    return R"({"type": "FeatureCollection", "features": [)" + features + "]}";
}

// Coordinates are pasted raw, so rows can pass non-arrays or malformed positions; the text before
// them fills columns 1 to 38, which the error columns count on.
std::string Line(const std::string &coordinates)
{
    return R"({"type": "LineString", "coordinates": )" + coordinates + "}";
}

// The lambda turns each row's name into its test name, so names must be unique identifiers. In
// PointsGiveWayToALineAfterThem both Points are dropped, leaving only 7, 8 and 9, 10, and in the
// sorted-keys row the MultiPoint feature is dropped likewise. A null or absent time takes the one
// before: in TimesPerLineOfAMultiLineString the null and the missing fifth time both give
// 11:00:00, and in SingleTimesOfPointFeatures the point with "after lunch" keeps 7:00:00;
// 1709276460000 ms is 25260 s past midnight, Clock(7, 1, 0).
INSTANTIATE_TEST_SUITE_P(
    Documents, GeoJsonFile,
    ::testing::Values(
        GeoJsonCase{"BareLineStringTimedByOrder",
                    Line("[[151.25, -33.75], [151.5, -33.5], [151.75, -33.25]]"),
                    {{151.25f, -33.75f, 0}, {151.5f, -33.5f, 1}, {151.75f, -33.25f, 2}}},
        // A position's third number is its elevation; a fourth (a measure) says nothing.
        GeoJsonCase{"ElevationsFromTheThirdNumber",
                    Line("[[1, 2, 40.5], [3, 4], [5, 6, -3, 99]]"),
                    {{1, 2, 0}, {3, 4, 1}, {5, 6, 2}},
                    {0},
                    NoDate,
                    {40.5f, NoValue, -3.0f}},
        GeoJsonCase{"EachLineOfEachFeatureASegment",
                    Collection(Feature(Line("[[1, 1], [2, 2]]")) + ", " +
                               Feature(R"({"type": "MultiLineString", "coordinates": )"
                                       "[[[3, 3]], [], [[4, 4], [5, 5]]]}")),
                    {{1, 1, 0}, {2, 2, 1}, {3, 3, 2}, {4, 4, 3}, {5, 5, 4}},
                    {0, 2, 3}},
        // Polygons are no tracks; a collection's members count, nested ones too.
        GeoJsonCase{
            "GeometryCollectionMembersWithoutPolygons",
            Feature(R"({"type": "GeometryCollection", "geometries": [)"
                    R"({"type": "Polygon", "coordinates": [[[0, 0], [9, 0], [0, 9], [0, 0]]]},)" +
                    Line("[[1, 1], [2, 2]]") +
                    R"(, {"type": "GeometryCollection", "geometries": [)" + Line("[[3, 3]]") +
                    "]}]}"),
            {{1, 1, 0}, {2, 2, 1}, {3, 3, 2}},
            {0, 2}},
        GeoJsonCase{
            "PointsWhereThereIsNoLineAsOneSegment",
            Collection(Feature(R"({"type": "Point", "coordinates": [1, 2]})") + ", " +
                       Feature("null") + ", " +
                       Feature(R"({"type": "MultiPoint", "coordinates": [[3, 4], [5, 6]]})")),
            {{1, 2, 0}, {3, 4, 1}, {5, 6, 2}}},
        // Lines win over points wherever they stand.
        GeoJsonCase{"PointsGiveWayToALineAfterThem",
                    Collection(Feature(R"({"type": "Point", "coordinates": [1, 2]})") + ", " +
                               Feature(Line("[[7, 8], [9, 10]]")) + ", " +
                               Feature(R"({"type": "Point", "coordinates": [3, 4]})")),
                    {{7, 8, 0}, {9, 10, 1}}},
        GeoJsonCase{"CoordTimesAsIsoStrings",
                    Feature(Line("[[1, 1], [2, 2], [3, 3]]"),
                            R"({"name": "ride", "coordTimes": ["2024-03-01T09:12:00Z",)"
                            R"( "2024-03-01T11:00:05+02:00", "2024-03-01T23:59:59.9Z"]})"),
                    {{1, 1, Clock(9, 12, 0)}, {2, 2, Clock(9, 0, 5)}, {3, 3, Clock(23, 59, 59)}},
                    {0},
                    March1st2024},
        // Times as JavaScript counts them: milliseconds since 1970, a fraction of a second
        // dropped.
        GeoJsonCase{"TimesInMilliseconds",
                    Feature(Line("[[1, 1], [2, 2], [3, 3]]"),
                            R"({"times": [1709284320000, 1709284325999, 1.7092843265e12]})"),
                    {{1, 1, Clock(9, 12, 0)}, {2, 2, Clock(9, 12, 5)}, {3, 3, Clock(9, 12, 6)}},
                    {0},
                    March1st2024},
        GeoJsonCase{"CoordinatePropertiesTimes",
                    Feature(Line("[[1, 1], [2, 2]]"),
                            R"({"coordinateProperties": {"heart": [1, 2],)"
                            R"( "times": ["2024-03-01T00:00:10Z", "2024-03-01T00:00:20Z"]}})"),
                    {{1, 1, 10}, {2, 2, 20}},
                    {0},
                    March1st2024},
        // A MultiLineString's times are an array per line; a missing one or null takes the
        // time before.
        GeoJsonCase{"TimesPerLineOfAMultiLineString",
                    Feature(R"({"type": "MultiLineString", "coordinates": )"
                            "[[[1, 1], [2, 2]], [[3, 3], [4, 4], [5, 5]]]}",
                            R"({"coordTimes": [["2024-03-01T10:00:00Z", "2024-03-01T10:00:01Z"],)"
                            R"( ["2024-03-01T11:00:00Z", null]]})"),
                    {{1, 1, Clock(10, 0, 0)},
                     {2, 2, Clock(10, 0, 1)},
                     {3, 3, Clock(11, 0, 0)},
                     {4, 4, Clock(11, 0, 0)},
                     {5, 5, Clock(11, 0, 0)}},
                    {0, 2},
                    March1st2024},
        // As sorted keys write it: the geometry before the properties, the coordinates before
        // the type.
        GeoJsonCase{"PropertiesAfterGeometryAndTypeAfterCoordinates",
                    R"({"features": [{"geometry": {"coordinates": [[1, 1, 5], [2, 2, 6]],)"
                    R"( "type": "LineString"}, "properties": {"coordTimes":)"
                    R"( ["2024-03-01T08:00:00Z", "2024-03-01T08:00:30Z"]}, "type": "Feature"},)"
                    R"( {"geometry": {"coordinates": [[3, 3]], "type": "MultiPoint"},)"
                    R"( "type": "Feature"}, {"geometry": {"coordinates": [[[4, 4]]],)"
                    R"( "type": "MultiLineString"}, "properties": {"coordTimes":)"
                    R"( [["2024-03-01T09:00:00Z"]]}, "type": "Feature"}],)"
                    R"( "type": "FeatureCollection"})",
                    {{1, 1, Clock(8, 0, 0)}, {2, 2, Clock(8, 0, 30)}, {4, 4, Clock(9, 0, 0)}},
                    {0, 2},
                    March1st2024,
                    {5, 6, NoValue}},
        GeoJsonCase{"PropertiesAfterTheGeometry",
                    R"({"type": "Feature", "geometry": )" + Line("[[1, 1], [2, 2]]") +
                        R"(, "properties": {"times": [1709251200000, 1709251201000]}})",
                    {{1, 1, 0}, {2, 2, 1}},
                    {0},
                    March1st2024},
        // A collection without its type is taken for what its features make it.
        GeoJsonCase{"FeaturesWithoutATypeAtTheTop",
                    R"({"features": [)" + Feature(Line("[[1, 1], [2, 2]]")) + "]}",
                    {{1, 1, 0}, {2, 2, 1}}},
        GeoJsonCase{
            "RootGeometryWithItsTypeLast",
            R"({"coordinates": [[1, 2], [3, 4]], "bbox": [1, 2, 3, 4], "type": "LineString"})",
            {{1, 2, 0}, {3, 4, 1}}},
        // A single time of a feature is that of its first coordinate; one that is no time is
        // just another property.
        GeoJsonCase{"SingleTimesOfPointFeatures",
                    Collection(Feature(R"({"type": "Point", "coordinates": [1, 2]})",
                                       R"({"time": "2024-03-01T07:00:00Z"})") +
                               ", " +
                               Feature(R"({"type": "Point", "coordinates": [3, 4]})",
                                       R"({"time": "after lunch"})") +
                               ", " +
                               Feature(R"({"type": "Point", "coordinates": [5, 6]})",
                                       R"({"time": 1709276460000})")),
                    {{1, 2, Clock(7, 0, 0)}, {3, 4, Clock(7, 0, 0)}, {5, 6, Clock(7, 1, 0)}},
                    {0},
                    March1st2024},
        GeoJsonCase{"DatesBefore1970",
                    Feature(Line("[[1, 1], [2, 2]]"),
                            R"({"coordTimes": ["1969-07-20T20:17:40Z", -14182939000]})"),
                    {{1, 1, Clock(20, 17, 40)}, {2, 2, Clock(20, 17, 41)}},
                    {0},
                    DaysFromCivil({1969, 7, 20})},
        // Each coordinate the single nearest to its numeral: 1 + 2^-24 + 2^-60 lies above the
        // midpoint 1 + 2^-24 between two singles, though its nearest double is that midpoint.
        GeoJsonCase{"CoordinatesRoundedOnceToSingles",
                    Line("[[1.000000059604644776257986737988403547205962240695953369140625, "
                         "-1.000000059604644776257986737988403547205962240695953369140625], "
                         "[0.1, 1e-40]]"),
                    {{1.00000012f, -1.00000012f, 0}, {0.1f, 1e-40f, 1}}},
        // Members GeoJSON does not know, and objects inside properties that look like
        // geometries, say nothing of the track.
        GeoJsonCase{"ForeignMembersAndLookalikesInProperties",
                    "\xEF\xBB\xBF\n" +
                        Collection(R"({"type": "Feature", "id": 7, "bbox": [0, 0, 1, 1], )"
                                   R"("properties": {"geometry": {"type": "LineString",)"
                                   R"( "coordinates": [[9, 9]]}, "coordinates": [[8, 8]],)"
                                   R"( "style": {"times": [1]}}, "geometry": )" +
                                   Line("[[1.5, -2.5], [1e-3, 2E1]]") + "}") +
                        "\n",
                    {{1.5f, -2.5f, 0}, {0.001f, 20.0f, 1}}}),
    [](const auto &info) { return std::string(info.param.name); });

using GeoJsonErrorCase = LoadFaultCase;

// Fixture for documents the reader must stop on.
class BadGeoJsonFile : public ::testing::TestWithParam<GeoJsonErrorCase>
{
};

// Hands the row, TrackName and a scratch store to ExpectLoadStops, which holds all the checks.
TEST_P(BadGeoJsonFile, SaysWhereAndWhatAndKeepsThePointsBefore)
{
    const GeoJsonErrorCase &c = GetParam();
    ExpectLoadStops(TrackName, c, ScratchStore<1>());
}

// Message ending for rows whose error comes before any point is stored; they pair it with a kept
// count of 0.
const std::string Nothing = "; nothing was loaded";
// Ending for rows stopping after two points, as CoordinateBeyondSingles, where [1, 1] and [2, 2]
// stay and the third position is not stored.
const std::string TwoKept = "; the 2 points before it were loaded";

// A row gives its name, document, count of points kept and full message. Columns count from 1 and
// mark the last character of the failing token: in NumberBeyondDoubles 1e999 covers columns 41 to
// 45, so 45 is reported. An unexpected byte is marked itself, as the '[' at column 10 of
// NotWellFormedAfterThreePoints; coordinates read before their type are checked at the closing
// brace, column 49 in HeldCoordinatesNotOfTheirType. A document with no usable coordinates gives a
// message without a place.
INSTANTIATE_TEST_SUITE_P(
    Errors, BadGeoJsonFile,
    ::testing::Values(
        GeoJsonErrorCase{"NotWellFormedAfterThreePoints",
                         "{\"type\": \"LineString\",\n \"coordinates\": [[1, 1], [2, 2],\n"
                         "  [3, 3] [4, 4]]}",
                         3,
                         "line 3, column 10: the JSON is not well formed (syntax error while "
                         "parsing array - unexpected '['; expected ']'); the 3 points before it "
                         "were loaded"},
        GeoJsonErrorCase{"CutShort", "{\"type\": \"LineString\", \"coordinates\": [[1, 1], [2, 2]",
                         2,
                         "line 1, column 54: the JSON is not well formed (syntax error while "
                         "parsing array - unexpected end of input; expected ']')" +
                             TwoKept},
        GeoJsonErrorCase{"BadKey", "{\"type\": \"Point\", tru: 1}", 0,
                         "line 1, column 22: the JSON is not well formed (syntax error while "
                         "parsing object key - invalid literal; expected string literal)" +
                             Nothing},
        GeoJsonErrorCase{"BadLiteral", "{\"type\": tru}", 0,
                         "line 1, column 13: the JSON is not well formed (syntax error while "
                         "parsing value - invalid literal)" +
                             Nothing},
        GeoJsonErrorCase{"NumberBeyondDoubles", Line("[[1e999, 1]]"), 0,
                         "line 1, column 45: the number \"1e999\" is out of range" + Nothing},
        GeoJsonErrorCase{"CoordinateBeyondSingles", Line("[[1, 1], [2, 2], [1e39, 1]]"), 2,
                         "line 1, column 60: the coordinate \"1e39\" is out of range" + TwoKept},
        GeoJsonErrorCase{"TopLevelArray", "[" + Line("[[1, 1]]") + "]", 0,
                         "line 1, column 1: the file is JSON but not GeoJSON: its top level is "
                         "an array, not an object" +
                             Nothing},
        GeoJsonErrorCase{"TopologyType",
                         R"({"type": "Topology", "objects": {}, "arcs": [[[1, 1], [2, 2]]]})", 0,
                         "line 1, column 19: the file is JSON but not GeoJSON: its type is "
                         "\"Topology\"" +
                             Nothing},
        GeoJsonErrorCase{"NoTypeAtTheTop", "{\"name\": \"settings\",\n \"values\": [1, 2]\n}", 0,
                         "line 3, column 1: the file is JSON but not GeoJSON: its top-level "
                         "object has no type" +
                             Nothing},
        // A type read last, after the points: what came before it stays.
        GeoJsonErrorCase{"TopologyTypeLast",
                         R"({"features": [)" + Feature(Line("[[1, 1], [2, 2]]")) +
                             R"(], "type": "Topology"})",
                         2,
                         "line 1, column 141: the file is JSON but not GeoJSON: its type is "
                         "\"Topology\"" +
                             TwoKept},
        GeoJsonErrorCase{"TypeNotAString", R"({"type": 5})", 0,
                         "line 1, column 10: \"type\" is a number, not a string" + Nothing},
        GeoJsonErrorCase{"UnknownGeometryType",
                         Collection(Feature(Line("[[1, 1], [2, 2]]")) + ", " +
                                    Feature(R"({"type": "Circle", "radius": 3})")),
                         2,
                         "line 1, column 218: the geometry type \"Circle\" is unknown" + TwoKept},
        GeoJsonErrorCase{"GeometryWithoutType", Feature(R"({"coordinates": [[1, 1], [2, 2]]})"), 0,
                         "line 1, column 83: a geometry has no type" + Nothing},
        GeoJsonErrorCase{"FeaturesNotAnArray", R"({"type": "FeatureCollection", "features": {}})",
                         0, "line 1, column 43: \"features\" is an object, not an array" + Nothing},
        GeoJsonErrorCase{"FeatureNotAnObject", Collection("[1, 2]"), 0,
                         "line 1, column 44: a feature is an array, not an object" + Nothing},
        GeoJsonErrorCase{"GeometryNotAnObject", Feature("\"LineString\""), 0,
                         "line 1, column 62: a geometry is a string, not an object or null" +
                             Nothing},
        GeoJsonErrorCase{"CoordinatesNotAnArray", Line("\"1, 1\""), 0,
                         "line 1, column 44: \"coordinates\" is a string, not an array" + Nothing},
        GeoJsonErrorCase{"CoordinateAString", Line("[[1, 1], [2, 2], [\"3\", 3]]"), 2,
                         "line 1, column 59: the coordinate \"3\" is not a number" + TwoKept},
        GeoJsonErrorCase{"CoordinateNull", Line("[[1, null]]"), 0,
                         "line 1, column 47: the coordinate null is not a number" + Nothing},
        GeoJsonErrorCase{"PositionOfOneNumber", Line("[[1, 1], [2, 2], [3]]"), 2,
                         "line 1, column 58: a position holds one number, not a longitude and "
                         "a latitude" +
                             TwoKept},
        GeoJsonErrorCase{"LineStringOfOnePosition", Line("[1, 2]"), 0,
                         "line 1, column 44: the coordinates of a LineString are not an array "
                         "of positions" +
                             Nothing},
        GeoJsonErrorCase{"PointNestedTooDeep", R"({"type": "Point", "coordinates": [[1, 2]]})", 0,
                         "line 1, column 35: the coordinates of a Point are not a position" +
                             Nothing},
        GeoJsonErrorCase{"HeldCoordinatesNestedUnlike",
                         R"({"coordinates": [[1, 2], [[3, 4]]], "type": "LineString"})", 0,
                         "line 1, column 32: the coordinates of a geometry are not nested alike" +
                             Nothing},
        GeoJsonErrorCase{"HeldCoordinatesNotOfTheirType",
                         R"({"coordinates": [[[1, 2]]], "type": "LineString"})", 0,
                         "line 1, column 49: the coordinates of a LineString are not an array of "
                         "positions" +
                             Nothing},
        GeoJsonErrorCase{
            "TimeNotIso", Feature(Line("[[1, 1]]"), R"({"coordTimes": ["yesterday"]})"), 0,
            "line 1, column 61: the time \"yesterday\" is not an ISO 8601 time" + Nothing},
        GeoJsonErrorCase{"TimeABoolean", Feature(Line("[[1, 1]]"), R"({"times": [true]})"), 0,
                         "line 1, column 49: the time true is not an ISO 8601 time or a number" +
                             Nothing},
        GeoJsonErrorCase{"TimeBeyondAnyTrack", Feature(Line("[[1, 1]]"), R"({"times": [1e300]})"),
                         0, "line 1, column 50: the time \"1e300\" is out of range" + Nothing},
        GeoJsonErrorCase{
            "OnlyPolygons",
            Collection(Feature(
                R"({"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [0, 1], [0, 0]]]})")),
            0, "the file holds no line or point coordinates" + Nothing},
        GeoJsonErrorCase{"EmptyCollection", Collection(""), 0,
                         "the file holds no line or point coordinates" + Nothing}),
    [](const auto &info) { return std::string(info.param.name); });

// Checks both where the nesting limit strikes and that the reader stops reading at once.
TEST(GeoJsonLimits, NestingAMillionDeepIsRefusedAtItsFirstBlock)
{
    const std::string prefix = R"({"type": "Feature", "properties": {"deep": )";
    // A million opening brackets and as many closing ones, about two megabytes of text.
    const std::string text = prefix + std::string(1000000, '[') + std::string(1000000, ']') + "}}";
    CountingSource source(text);
    // ReadGeoJson is called directly to get the problem text and to see how much the source gave.
    const TrackReadResult result = ReadGeoJson(source, ScratchStore<1>());
    // The root and the properties are two levels, the 255th bracket the 257th.
    EXPECT_EQ(result.problem, "line 1, column " + std::to_string(prefix.size() + 255) +
                                  ": the JSON is nested too deeply");
    // Reading must end within the first 64 KiB block, so the rest of the text is never pulled from
    // the source.
    EXPECT_LE(source.given(), std::size_t{64} * 1024);
}

// Checks that an over-long string token stops the read once it passes the limit, not at its end.
TEST(GeoJsonLimits, ATokenOfMoreThanAMegabyteIsNotHeld)
{
    // 3 << 20 is 3145728 bytes of 'x', three times the limit.
    const std::string text =
        R"({"type": "Feature", "properties": {"note": ")" + std::string(3 << 20, 'x') + "\"}}";
    CountingSource source(text);
    const TrackReadResult result = ReadGeoJson(source, ScratchStore<1>());
    // The parser is stopped at the first block end more than a megabyte past the token's start.
    constexpr std::size_t Block = std::size_t{64} * 1024;
    // The token opens at byte 44, so a megabyte past it falls in the seventeenth block, which ends
    // at 1048576 + 65536 = 1114112.
    const std::size_t stop = (std::size_t{1} << 20) + Block;
    // The whole text is one line, so the column is one past the last byte given, 1114113.
    EXPECT_EQ(result.problem, "line 1, column " + std::to_string(stop + 1) +
                                  ": a JSON token is longer than 1048576 bytes");
    // Exactly seventeen blocks are taken from the source, none after the one that crossed the
    // limit.
    EXPECT_EQ(source.given(), stop);
}

// Checks that a failing source reports the place just past the last byte it gave.
TEST(GeoJsonLimits, AReadErrorSaysWhereItStopped)
{
    const std::string text = Line("[[1, 1],\n [2, 2],\n [3, 3]]");
    // The Line prefix is 38 bytes; "[[1, 1],\n [2, 2],\n [3" brings the count to 59.
    CountingSource source(text, 59); // within the third position, after its "[3"
    TrackData &store = ScratchStore<1>();
    const TrackReadResult result = ReadGeoJson(source, store);
    EXPECT_EQ(result.problem,
              "line 3, column 4: cannot read further: " + std::string(std::strerror(EIO)));
    // The third position was only partly read, so only the first two are stored.
    EXPECT_EQ(store.PointCount, 2);
}

TEST(GeoJsonFixture, GpsbabelsOutputLoads)
{
    // gpsbabel writes sorted keys: coordinates before their type, properties after the
    // geometry; and no times.
    TrackData &store = ScratchStore<1>();
    LoadTrackFile(Fixture("geojson-from-gpsbabel.geojson"), store);
    // ASSERT so the index 2999 checks below stay inside the store.
    ASSERT_EQ(store.PointCount, 3000);
    EXPECT_EQ(store.SegmentCount, 1);
    EXPECT_EQ(store.X[0], 151.281454f);
    EXPECT_EQ(store.Y[0], -33.911079f);
    // The fixture's first position has a third number, so its elevation is kept.
    EXPECT_EQ(store.value(PointValue::Elevation, 0), 40.3f);
    // With no times, Time is the point's index, 0 to 2999, and FirstDate stays NoDate.
    EXPECT_EQ(store.Time[0], 0);
    EXPECT_EQ(store.Time[2999], 2999);
    EXPECT_EQ(store.FirstDate, NoDate);
    EXPECT_EQ(BrokenTrackInvariant(store), "");
}

// The example GeoJSON must load exactly as the GPX file of the same ride does.
TEST(GeoJsonExample, TheSampleRideIsTheGpxRide)
{
    TrackData &gpx = ScratchStore<1>();
    // PELMORA_EXAMPLES gives the directory of the example files.
    LoadTrackFile(std::string(PELMORA_EXAMPLES) + "/sample-ride.gpx", gpx);
    // A second scratch store, so both loads are held while they are compared.
    TrackData &geoJson = ScratchStore<2>();
    LoadTrackFile(std::string(PELMORA_EXAMPLES) + "/sample-ride.geojson", geoJson);
    ASSERT_GT(gpx.PointCount, 0);
    // ASSERT so the loop, bounded by the GPX count, stays inside both stores.
    ASSERT_EQ(geoJson.PointCount, gpx.PointCount);
    EXPECT_EQ(geoJson.FirstDate, gpx.FirstDate);
    EXPECT_EQ(geoJson.SegmentCount, gpx.SegmentCount);
    // ASSERT inside the loop stops at the first differing point instead of failing once per point.
    for (int i = 0; i < gpx.PointCount; ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        ASSERT_EQ(geoJson.X[i], gpx.X[i]);
        ASSERT_EQ(geoJson.Y[i], gpx.Y[i]);
        ASSERT_EQ(geoJson.Time[i], gpx.Time[i]);
        ASSERT_EQ(geoJson.value(PointValue::Elevation, i), gpx.value(PointValue::Elevation, i));
    }
}

} // namespace
