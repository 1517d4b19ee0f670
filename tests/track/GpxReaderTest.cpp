// What the GPX reader takes from a file: points, times and dates, the thinning of large
// files, and the errors, with what each leaves in the store.
#include "tests/support/Fixtures.h"
#include "tests/support/ScratchStore.h"
#include "tests/support/TrackInvariants.h"
#include "tests/support/TrackText.h"
#include "track/ByteSource.h"
#include "track/TimeStamp.h"
#include "track/TrackFile.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

// The GPX 1.1 namespace. The cases below expect an element to count as GPX only when its namespace
// equals this string byte for byte, so a change of case, version or host, or a longer string,
// marks a foreign element.
const std::string Gpx11 = "http://www.topografix.com/GPX/1/1";

// A GPX 1.1 document around body.
std::string Document(const std::string &body)
{
    return "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" xmlns=\"" + Gpx11 +
           "\">\n" + body + "</gpx>\n";
}

std::string Point(const std::string &lat, const std::string &lon, const std::string &time = "",
                  const char *element = "trkpt")
{
    return std::string("<") + element + " lat=\"" + lat + "\" lon=\"" + lon + "\">" +
           (time.empty() ? "" : "<time>" + time + "</time>") + "</" + element + ">\n";
}

std::string Track(const std::string &points)
{
    return "<trk><trkseg>\n" + points + "</trkseg></trk>\n";
}

// One point as the store should hold it. x is the longitude and y the latitude, so Point("-33.8",
// "151.2") gives x 151.2 and y -33.8. day counts days after the store's FirstDate, and hour,
// minute and second are the UTC clock.
struct Expected
{
    float x, y;
    std::int32_t day, hour, minute, second;
};

struct GpxCase
{
    const char *name;
    std::string text;
    std::vector<Expected> points;
    // Stays NoDate for files whose points carry no time at all.
    std::int64_t firstDate = NoDate; // days since 1970-01-01
};

// Makes gtest print a case by its name rather than dumping its whole text.
void PrintTo(const GpxCase &row, std::ostream *out)
{
    *out << row.name;
}

// FreshStore supplies store and load(); each instance runs once per GpxCase.
class GpxFile : public FreshStore, public ::testing::WithParamInterface<GpxCase>
{
};

TEST_P(GpxFile, LoadsItsPointsAndTimes)
{
    const GpxCase &c = GetParam();
    // Every case here is a file that loads whole, so no error may escape.
    load(c.text);
    ASSERT_EQ(store.PointCount, static_cast<int>(c.points.size()));
    // A file read whole keeps every point it declares and is not thinned.
    EXPECT_EQ(store.DeclaredCount, store.PointCount);
    EXPECT_EQ(store.ThinnedFrom, 0);
    EXPECT_EQ(store.FirstDate, c.firstDate);
    // An empty string means the store keeps all its invariants.
    EXPECT_EQ(BrokenTrackInvariant(store), "");
    for (int i = 0; i < store.PointCount; ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        const Expected &want = c.points[std::size_t(i)];
        // Exact comparison: the float literals in the cases and the text parsed as float give the
        // same value.
        EXPECT_EQ(store.X[i], want.x);
        EXPECT_EQ(store.Y[i], want.y);
        EXPECT_EQ(store.Day[i], want.day);
        EXPECT_EQ(store.Hour[i], want.hour);
        EXPECT_EQ(store.Minute[i], want.minute);
        EXPECT_EQ(store.Second[i], want.second);
    }
}

// The FirstDate of each case whose earliest time falls on this day. In MidnightAndMonthEnd the
// first time is 23:59:59 on the day before, so FirstDate is March1st2024 - 1. The following points
// then fall on days 1, 31 and 32, crossing the end of a 29-day February and of a 31-day March.
const std::int64_t March1st2024 = pelmora::DaysFromCivil({2024, 3, 1});

// More traces. In OffsetsAndFractions, 12:00 at +02:00 and 06:30 at -0330 both become 10:00 UTC,
// and 10:00:07,5 keeps second 7. A point without a time takes the time before it; leading points
// take the first time met, so points 0 and 1 of MissingTimesTakeTheTimeBefore get 10:00:00. With
// no time anywhere, each point's index becomes its second, across tracks and segments. Any track
// excludes every route, whatever the order, and a waypoint is never a point.
INSTANTIATE_TEST_SUITE_P(
    Files, GpxFile,
    ::testing::Values(
        GpxCase{"Version11",
                Document(Track(Point("-33.8", "151.2", "2024-03-01T09:12:00Z") +
                               Point("-33.81", "151.25", "2024-03-01T10:00:05Z"))),
                {{151.2f, -33.8f, 0, 9, 12, 0}, {151.25f, -33.81f, 0, 10, 0, 5}},
                March1st2024},
        GpxCase{"Version10",
                "<gpx version=\"1.0\" xmlns=\"http://www.topografix.com/GPX/1/0\">" +
                    Track(Point("1.5", "-2.5", "2024-03-01T00:00:01Z")) + "</gpx>",
                {{-2.5f, 1.5f, 0, 0, 0, 1}},
                March1st2024},
        GpxCase{"NoNamespace", "<gpx>" + Track(Point("1", "2")) + "</gpx>", {{2, 1, 0, 0, 0, 0}}},
        // A prefix for GPX, a vendor's extensions with elements named like GPX's own, and the
        // default namespace given to the vendor: only GPX's elements count.
        GpxCase{"PrefixesAndExtensions",
                "<?xml version=\"1.0\"?>\n<g:gpx xmlns:g=\"" + Gpx11 +
                    "\" xmlns=\"urn:vendor\" xmlns:v=\"urn:vendor\">\n"
                    "<g:trk><g:trkseg>\n"
                    "<g:trkpt lat=\"45.5\" lon=\"6.25\"><g:ele>900</g:ele>"
                    "<g:time>2024-03-01T08:00:00Z</g:time><g:extensions><v:hr>120</v:hr>"
                    "<trkpt lat=\"0\" lon=\"0\"/><time>1999-01-01T00:00:00Z</time>"
                    "</g:extensions></g:trkpt>\n"
                    "<trkpt lat=\"9\" lon=\"9\"/>\n"
                    "<g:trkpt lat=\"45.75\" lon=\"6.5\"/>\n"
                    "</g:trkseg></g:trk></g:gpx>\n",
                {{6.25f, 45.5f, 0, 8, 0, 0}, {6.5f, 45.75f, 0, 8, 0, 0}},
                March1st2024},
        // Namespaces that differ from GPX's in their first, a middle or their last byte, or go on
        // after it: their elements are no GPX elements, however they are named.
        GpxCase{"NamespacesLikeGpxsAreNotGpx",
                "<gpx xmlns=\"" + Gpx11 +
                    "\" xmlns:a=\"Http://www.topografix.com/GPX/1/1\""
                    " xmlns:b=\"http://www.topografix.com/GPX/1/0\""
                    " xmlns:c=\"http://www.topografix.con/GPX/1/1\""
                    " xmlns:d=\"http://www.topografix.com/GPX/1/11\">"
                    "<a:trk><a:trkseg><a:trkpt lat=\"9\" lon=\"9\"/></a:trkseg></a:trk>"
                    "<b:trk><b:trkseg><b:trkpt lat=\"9\" lon=\"9\"/></b:trkseg></b:trk>"
                    "<c:trk><c:trkseg><c:trkpt lat=\"9\" lon=\"9\"/></c:trkseg></c:trk>"
                    "<trk><trkseg><d:trkpt lat=\"9\" lon=\"9\"/><trkpt lat=\"1\" lon=\"2\">"
                    "<d:time>1999-01-01T00:00:00Z</d:time></trkpt></trkseg></trk></gpx>",
                {{2, 1, 0, 0, 0, 0}}},
        GpxCase{"SeveralTracksAndSegmentsInFileOrder",
                Document("<trk><trkseg>" + Point("1", "1") + "</trkseg><trkseg>" + Point("2", "2") +
                         "</trkseg></trk><trk><trkseg>" + Point("3", "3") + "</trkseg></trk>"),
                {{1, 1, 0, 0, 0, 0}, {2, 2, 0, 0, 0, 1}, {3, 3, 0, 0, 0, 2}}},
        GpxCase{"RoutesOnly",
                Document("<wpt lat=\"7\" lon=\"7\"/><rte>" + Point("1", "1", "", "rtept") +
                         Point("2", "2", "", "rtept") + "</rte>"),
                {{1, 1, 0, 0, 0, 0}, {2, 2, 0, 0, 0, 1}}},
        GpxCase{"TracksWinOverRoutesWhereverTheyStand",
                Document("<rte>" + Point("1", "1", "", "rtept") + "</rte>" +
                         Track(Point("5", "5")) + "<rte>" + Point("2", "2", "", "rtept") +
                         "</rte>"),
                {{5, 5, 0, 0, 0, 0}}},
        // Offsets are taken off to give UTC; fractions are dropped.
        GpxCase{
            "OffsetsAndFractions",
            Document(Track(Point("0", "0", "2024-03-01T12:00:00+02:00") +
                           Point("0", "1", "2024-03-01T10:00:00.999Z") +
                           Point("0", "2", "2024-03-01T06:30:00-0330") +
                           Point("0", "3", " 2024-03-01T10:00:07,5+00 "))),
            {{0, 0, 0, 10, 0, 0}, {1, 0, 0, 10, 0, 0}, {2, 0, 0, 10, 0, 0}, {3, 0, 0, 10, 0, 7}},
            March1st2024},
        GpxCase{
            "MidnightAndMonthEnd",
            Document(Track(
                Point("0", "0", "2024-02-29T23:59:59Z") + Point("0", "1", "2024-03-01T00:00:01Z") +
                Point("0", "2", "2024-03-31T23:00:00Z") + Point("0", "3", "2024-04-01T01:00:00Z"))),
            {{0, 0, 0, 23, 59, 59}, {1, 0, 1, 0, 0, 1}, {2, 0, 31, 23, 0, 0}, {3, 0, 32, 1, 0, 0}},
            March1st2024 - 1},
        GpxCase{"MissingTimesTakeTheTimeBefore",
                Document(Track(Point("0", "0") + Point("0", "1") +
                               Point("0", "2", "2024-03-01T10:00:00Z") + Point("0", "3") +
                               Point("0", "4", "2024-03-01T10:05:00Z") + Point("0", "5"))),
                {{0, 0, 0, 10, 0, 0},
                 {1, 0, 0, 10, 0, 0},
                 {2, 0, 0, 10, 0, 0},
                 {3, 0, 0, 10, 0, 0},
                 {4, 0, 0, 10, 5, 0},
                 {5, 0, 0, 10, 5, 0}},
                March1st2024},
        GpxCase{"NoTimesAtAllGoByOrder",
                Document(Track(Point("0", "0") + Point("0", "1") + Point("0", "2"))),
                {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 1}, {2, 0, 0, 0, 0, 2}}},
        GpxCase{"ByteOrderMarkAndWhitespaceFirst",
                "\xEF\xBB\xBF \n<gpx xmlns=\"" + Gpx11 + "\">" + Track(Point("1", "2")) + "</gpx>",
                {{2, 1, 0, 0, 0, 0}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TimeStamp, DaysRoundTripAcrossCenturiesAndLeapYears)
{
    // Steps of 997 days over about 2190 years on either side of the epoch cross many centuries and
    // leap years, and land on a different day of the year each time.
    for (std::int64_t day = -800000; day <= 800000; day += 997) {
        SCOPED_TRACE(day);
        EXPECT_EQ(pelmora::DaysFromCivil(pelmora::CivilFromDays(day)), day);
    }
    EXPECT_EQ(pelmora::DaysFromCivil({1970, 1, 1}), 0);
    // Thirty years of 365 days plus 7 leap days make 10957, and a leap year's January and February
    // add 31 + 29: 10957 + 60 = 11017. The century year counts as a leap year because 400 divides
    // it.
    EXPECT_EQ(pelmora::DaysFromCivil({2000, 3, 1}), 11017);
    // ParseIsoTime gives seconds from the epoch in UTC, negative before it, and a false value when
    // the text is not a time.
    EXPECT_EQ(pelmora::ParseIsoTime("1969-12-31T23:59:59Z"), -1);
    // Each of these is rejected: a day past the month's end, a leap day in a common year, month
    // 13, a space in place of T, hour 24, no seconds field, a one-digit offset, a decimal mark
    // with no digits, and free words.
    for (const char *bad : {"2024-02-30T00:00:00Z", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z",
                            "2024-03-01 10:00:00Z", "2024-03-01T24:00:00Z", "2024-03-01T10:00Z",
                            "2024-03-01T10:00:00+2", "2024-03-01T10:00:00.Z", "yesterday", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(pelmora::ParseIsoTime(bad));
    }
}

// complaint is the message after the file-name prefix. It always ends by saying how much was
// loaded.
struct GpxErrorCase
{
    const char *name;
    std::string text;
    int points; // kept afterwards; 0: the track before stays
    std::string complaint;
};

void PrintTo(const GpxErrorCase &row, std::ostream *out)
{
    *out << row.name;
}

class BadGpxFile : public FreshStore, public ::testing::WithParamInterface<GpxErrorCase>
{
};

// Any failed load must say where and what went wrong. It must keep the earlier track when nothing
// was read, and keep only the points before the fault otherwise.
TEST_P(BadGpxFile, SaysWhereAndWhatAndKeepsThePointsBefore)
{
    const GpxErrorCase &c = GetParam();
    // A one-point track is loaded first, so the cases that load nothing can be checked to leave it
    // untouched.
    load("1\n-7 7 0 0 0 0 0 7 0\n");
    const TrackSnapshot before(store);
    try {
        load(c.text);
        // Reached only when load did not throw.
        ADD_FAILURE() << "no error";
    } catch (const TrackFileError &error) {
        // The message is the track's name in quotes, then the complaint.
        EXPECT_EQ(std::string(error.what()),
                  "Track file \"" + MemoryTrackName + "\", " + c.complaint);
        // loadedSomething is true exactly when some points were kept.
        EXPECT_EQ(error.loadedSomething(), c.points > 0);
    }
    // With no point kept, the previous track must stay as it was, field for field, as the snapshot
    // records it.
    if (c.points == 0) {
        EXPECT_EQ(store.PointCount, 1);
        EXPECT_TRUE(TrackSnapshot(store) == before);
        return;
    }
    // Otherwise the points read before the fault replace the old track and must still keep the
    // invariants.
    EXPECT_EQ(store.PointCount, c.points);
    EXPECT_EQ(BrokenTrackInvariant(store), "");
}

const std::string TwoGood = Point("1", "1") + Point("2", "2");

INSTANTIATE_TEST_SUITE_P(
    Errors, BadGpxFile,
    ::testing::Values(
        GpxErrorCase{"NotWellFormed",
                     Document(Track(TwoGood + "<trkpt lat=\"3\" lon=\"3\">\n</trk>")), 2,
                     "line 7, column 3: the XML is not well formed (mismatched tag); the 2 "
                     "points before it were loaded"},
        GpxErrorCase{"NotGpx", "<html><body/></html>", 0,
                     "line 1, column 1: the file is XML but not GPX: its root element is "
                     "\"html\"; nothing was loaded"},
        GpxErrorCase{"ForeignRootNamedGpx", "<gpx xmlns=\"urn:other\"/>", 0,
                     "line 1, column 1: the file is XML but not GPX: its root element is "
                     "\"gpx\"; nothing was loaded"},
        GpxErrorCase{"MissingLat", Document(Track(TwoGood + "<trkpt lon=\"3\"/>\n")), 2,
                     "line 6, column 1: a trkpt without lat; the 2 points before it were "
                     "loaded"},
        GpxErrorCase{"LatUnderALongerName",
                     Document(Track(TwoGood + "<trkpt latitude=\"3\" la=\"3\" lon=\"3\"/>\n")), 2,
                     "line 6, column 1: a trkpt without lat; the 2 points before it were "
                     "loaded"},
        GpxErrorCase{"LonNotANumber",
                     Document("<rte>" + Point("1", "east", "", "rtept") + "</rte>"), 0,
                     "line 3, column 6: the lon \"east\" of a rtept is not a finite number; "
                     "nothing was loaded"},
        GpxErrorCase{"LonNotFinite", Document(Track(Point("1", "1e39"))), 0,
                     "line 4, column 1: the lon \"1e39\" of a trkpt is not a finite number; "
                     "nothing was loaded"},
        GpxErrorCase{"TimeNotIso8601", Document(Track(TwoGood + Point("3", "3", "yesterday"))), 2,
                     "line 6, column 39: the time \"yesterday\" is not an ISO 8601 time; the "
                     "2 points before it were loaded"},
        GpxErrorCase{"EntityBomb",
                     "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [<!ENTITY a \"aaaaaaaaaa\">"
                     "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n<gpx>&b;</gpx>",
                     0,
                     "line 2, column 15: a document type declaration is not accepted; nothing "
                     "was loaded"},
        GpxErrorCase{"NoPoints", Document("<wpt lat=\"1\" lon=\"1\"/>"), 0,
                     "the file holds no track or route points; nothing was loaded"},
        GpxErrorCase{"EndsEarly", Document(Track(TwoGood)).substr(0, 150), 1,
                     "line 5, column 1: the XML is not well formed (unclosed token); the point "
                     "before it was loaded"}),
    [](const auto &info) { return std::string(info.param.name); });

// Where each measured value of a point comes from: GPX's own elements, and those devices write
// in the extensions, in their units as stored (m, m/s, bpm, rpm, degrees Celsius, W).
TEST(GpxValues, EachSourceOfEachValue)
{
    // Two versions of the track point extension namespace. In the cases below, hr, cad and atemp
    // are read under the first and speed under the second.
    const std::string Tpx1 = "http://www.garmin.com/xmlschemas/TrackPointExtension/v1";
    const std::string Tpx2 = "http://www.garmin.com/xmlschemas/TrackPointExtension/v2";
    // Wraps inner in an extensions element holding a TrackPointExtension whose prefix t is bound
    // to space.
    const auto tpx = [](const std::string &space, const std::string &inner) {
        return "<extensions><t:TrackPointExtension xmlns:t=\"" + space + "\">" + inner +
               "</t:TrackPointExtension></extensions>";
    };
    // Each row puts one measured value in one trkpt, names which value it is, and gives the float
    // expected, or NaN when nothing should be kept.
    const struct
    {
        const char *name;
        std::string gpxNamespace;
        std::string inner; // inside the one trkpt
        PointValue which;
        float value; // NaN: absent
    } cases[] = {
        {"Elevation", Gpx11, "<ele>412.5</ele>", PointValue::Elevation, 412.5f},
        {"NegativeElevation", Gpx11, "<ele>-28</ele>", PointValue::Elevation, -28},
        {"Gpx10Speed", "http://www.topografix.com/GPX/1/0", "<speed>4.5</speed>", PointValue::Speed,
         4.5f},
        {"TpxV1HeartRate", Gpx11, tpx(Tpx1, "<t:hr>142</t:hr>"), PointValue::HeartRate, 142},
        {"TpxV1Cadence", Gpx11, tpx(Tpx1, "<t:cad>88</t:cad>"), PointValue::Cadence, 88},
        {"TpxV1Temperature", Gpx11, tpx(Tpx1, "<t:atemp>-3.5</t:atemp>"), PointValue::Temperature,
         -3.5f},
        {"TpxV2Speed", Gpx11, tpx(Tpx2, "<t:speed>6.25</t:speed>"), PointValue::Speed, 6.25f},
        {"BarePower", Gpx11, "<extensions><power>250</power></extensions>", PointValue::Power, 250},
        {"CyclingExtensionPower", Gpx11,
         "<extensions><p:PowerInWatts xmlns:p=\"http://www.garmin.com/xmlschemas/"
         "PowerExtension/v1\">310</p:PowerInWatts></extensions>",
         PointValue::Power, 310},
        {"AnElevationOfAnotherNamespaceIsNotGpxs", Gpx11,
         "<extensions><v:ele xmlns:v=\"urn:vendor\">5</v:ele></extensions>", PointValue::Elevation,
         NAN},
        {"NoNumberIsNoValue", Gpx11, "<ele>unknown</ele>", PointValue::Elevation, NAN},
        {"AnEmptyElementIsNoValue", Gpx11, tpx(Tpx1, "<t:hr></t:hr>"), PointValue::HeartRate, NAN},
        {"ZeroIsAValue", Gpx11, tpx(Tpx1, "<t:cad>0</t:cad>"), PointValue::Cadence, 0},
    };
    // Each in the first point of the track, and in the second only, the first without it: a
    // value first met after the first point is kept as well.
    for (const auto &c : cases) {
        // at is the index of the point that holds the value; the other point holds none.
        for (const int at : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) +
                         (at == 0 ? " in the first point" : " in the second"));
            // The same scratch store serves every iteration and every case.
            TrackData &store = ScratchStore<0>();
            const std::string text = "<?xml version=\"1.0\"?>\n<gpx xmlns=\"" + c.gpxNamespace +
                                     "\"><trk><trkseg><trkpt lat=\"1\" lon=\"2\">" +
                                     (at == 0 ? c.inner : "") +
                                     "</trkpt><trkpt lat=\"1.5\" lon=\"2\">" +
                                     (at == 1 ? c.inner : "") + "</trkpt></trkseg></trk></gpx>";
            MemorySource source(text);
            LoadTrack(source, "values.gpx", store);
            // Both points load, whatever their values are.
            ASSERT_EQ(store.PointCount, 2);
            // A value no point has is not kept (its slots mean nothing then).
            if (std::isnan(c.value)) {
                EXPECT_FALSE(store.keeps(c.which));
            } else {
                EXPECT_TRUE(store.keeps(c.which));
                // Exact comparison: the expected literals are the floats the text parses to.
                EXPECT_EQ(store.value(c.which, at), c.value);
                // The other point has none: absent, not zero.
                EXPECT_TRUE(std::isnan(store.value(c.which, 1 - at)));
            }
            // One source fills only its own value, so every other kind must stay unkept.
            for (int v = 0; v < PointValueCount; ++v) {
                if (static_cast<PointValue>(v) != c.which) {
                    EXPECT_FALSE(store.keeps(static_cast<PointValue>(v))) << v;
                }
            }
        }
    }
}

// The same five points, written as GPX and in the text format, load to the same coordinates, times
// and bounds. Only the GPX times carry a date, so the text store keeps NoDate.
TEST(GpxFixture, LoadsLikeTheSamePointsInTheTextFormat)
{
    TrackData &gpx = ScratchStore<0>();
    TrackData &text = ScratchStore<1>();
    LoadTrackFile(Fixture("walk.gpx"), gpx);
    LoadTrackFile(Fixture("walk-as-text.txt"), text);
    ASSERT_EQ(gpx.PointCount, 5);
    EXPECT_EQ(TrackSnapshot(gpx).x, TrackSnapshot(text).x);
    EXPECT_EQ(TrackSnapshot(gpx).y, TrackSnapshot(text).y);
    EXPECT_EQ(TrackSnapshot(gpx).time, TrackSnapshot(text).time);
    EXPECT_EQ(gpx.MinX, text.MinX);
    EXPECT_EQ(gpx.MinTime, text.MinTime);
    EXPECT_EQ(gpx.FirstDate, pelmora::DaysFromCivil({2024, 1, 31}));
    EXPECT_EQ(text.FirstDate, NoDate);
}

} // namespace
