// What the TCX reader takes from a document: the positioned Trackpoints of activities and
// courses, their times and measured values, segments by lap and track, and the faults it
// reports with what they leave loaded.
#include "track/TcxReader.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ReaderTesting.h"
#include "tests/support/ScratchStore.h"
#include "tests/support/TrackInvariants.h"
#include "track/ByteSource.h"
#include "track/Numerals.h"
#include "track/TimeStamp.h"
#include "track/TrackFile.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

// Quiet NaN marks, in the expected values below, a measurement the point does not carry, as in {N,
// N, 122, N, N, N} for a Trackpoint that gives only a heart rate.
constexpr float N = std::numeric_limits<float>::quiet_NaN();
// Day count of 2024-03-01 from DaysFromCivil, worked out once so that At can add a time of day to
// it.
const std::int64_t March1st = DaysFromCivil({2024, 3, 1});

// Seconds since 1970 of a time on 2024-03-01.
std::int64_t At(int hour, int minute, int second)
{
    // March1st is std::int64_t, so the sum is taken in 64 bits; At(9, 0, 9), for example, adds 9
    // hours and 9 seconds, 32409 s, to the start of that day.
    return March1st * SecondsPerDay + hour * SecondsPerHour + minute * SecondsPerMinute + second;
}

using Point = ExpectedPoint;

// The MemorySource lives only for this call, so ReadTcx must finish reading during it; the points
// land in store and the result describes the outcome.
TrackReadResult Read(const std::string &text, TrackData &store)
{
    MemorySource source(text);
    return ReadTcx(source, store);
}

using TcxCase = WholeReadCase;

// Holds no state of its own; every check is made by ExpectWholeRead on the case given as the
// parameter.
class TcxFile : public ::testing::TestWithParam<TcxCase>
{
};

// Every case reads into the same ScratchStore<1>, and ExpectWholeRead checks the result, the Tcx
// format and the expected points and segment starts against it.
TEST_P(TcxFile, LoadsItsPositionedTrackpoints)
{
    const TcxCase &c = GetParam();
    TrackData &store = ScratchStore<1>();
    ExpectWholeRead(Read(c.text, store), store, TrackFormat::Tcx, c);
}

// Each expected point lists longitude, then latitude, then time, then elevation, speed, heart
// rate, cadence and watts. The +01:00 time 09:00:09.750 becomes At(8, 0, 9): the offset is taken
// off and the fraction does not show. The Lap's own Cadence and heart rate, and DistanceMeters,
// are not point values. Segment starts {0, 2, 3} show that the empty Lap adds none.
const TcxCase TcxCases[] = {
    {"EveryValueOfAnActivityPoint",
     R"(<?xml version="1.0" encoding="UTF-8"?>
<TrainingCenterDatabase xmlns="http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2">
 <Activities><Activity Sport="Biking"><Id>2024-03-01T09:00:00Z</Id>
  <Lap StartTime="2024-03-01T09:00:00Z"><TotalTimeSeconds>9</TotalTimeSeconds>
   <Cadence>70</Cadence><AverageHeartRateBpm><Value>99</Value></AverageHeartRateBpm>
   <Track>
    <Trackpoint><Time>2024-03-01T09:00:00Z</Time>
     <Position><LatitudeDegrees>47.5</LatitudeDegrees><LongitudeDegrees>8.25</LongitudeDegrees></Position>
     <AltitudeMeters>412.5</AltitudeMeters><DistanceMeters>0</DistanceMeters>
     <HeartRateBpm><Value>121</Value></HeartRateBpm><Cadence>88</Cadence>
     <SensorState>Present</SensorState>
     <Extensions><TPX xmlns="http://www.garmin.com/xmlschemas/ActivityExtension/v2"><Speed>5.5</Speed><Watts>240</Watts></TPX></Extensions>
    </Trackpoint>
    <Trackpoint><Time>2024-03-01T09:00:09.750+01:00</Time>
     <Position><LatitudeDegrees>-33.75</LatitudeDegrees><LongitudeDegrees>151.125</LongitudeDegrees></Position>
     <HeartRateBpm><Value>122</Value></HeartRateBpm>
    </Trackpoint>
   </Track>
  </Lap>
 </Activity></Activities>
</TrainingCenterDatabase>
)",
     {{8.25f, 47.5f, At(9, 0, 0), {412.5f, 5.5f, 121, 88, 240, N}},
      {151.125f, -33.75f, At(8, 0, 9), {N, N, 122, N, N, N}}}},
    // A prefix for TCX, another namespace and prefix for the extension, and the default
    // namespace given to a vendor whose elements are named like TCX's own: only TCX's count,
    // and in the extensions only TPX's Speed and Watts.
    {"PrefixesAndForeignElements",
     R"(<t:TrainingCenterDatabase xmlns:t="http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2"
  xmlns="urn:vendor" xmlns:ns3="http://www.garmin.com/xmlschemas/ActivityExtension/v2">
<t:Activities><t:Activity><t:Lap><t:Track>
<t:Trackpoint><t:Time>2024-03-01T10:00:00Z</t:Time>
 <t:Position><t:LatitudeDegrees>1.5</t:LatitudeDegrees><t:LongitudeDegrees>2.5</t:LongitudeDegrees></t:Position>
 <AltitudeMeters>999</AltitudeMeters><Trackpoint><t:Time>1999-01-01T00:00:00Z</t:Time></Trackpoint>
 <t:Extensions><ns3:TPX><ns3:Speed>3.25</ns3:Speed><ns3:Watts>180</ns3:Watts></ns3:TPX>
  <Speed>99</Speed><v:Other xmlns:v="urn:v"><Watts>99</Watts></v:Other></t:Extensions>
 <Speed>77</Speed>
</t:Trackpoint>
<Trackpoint><t:Position><t:LatitudeDegrees>9</t:LatitudeDegrees><t:LongitudeDegrees>9</t:LongitudeDegrees></t:Position></Trackpoint>
<t:Trackpoint><t:Time>2024-03-01T10:00:01Z</t:Time>
 <t:Position><t:LatitudeDegrees>1.75</t:LatitudeDegrees><t:LongitudeDegrees>2.75</t:LongitudeDegrees></t:Position>
 <t:Extensions><TPX><Speed>4</Speed></TPX></t:Extensions>
</t:Trackpoint>
</t:Track></t:Lap></t:Activity></t:Activities></t:TrainingCenterDatabase>)",
     {{2.5f, 1.5f, At(10, 0, 0), {N, 3.25f, N, N, 180, N}},
      {2.75f, 1.75f, At(10, 0, 1), {N, 4, N, N, N, N}}}},
    {"EachLapAndEachTrackStartsASegment",
     R"(<TrainingCenterDatabase xmlns="http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2">
<Activities><Activity>
<Lap><Track>
<Trackpoint><Position><LatitudeDegrees>0</LatitudeDegrees><LongitudeDegrees>0</LongitudeDegrees></Position></Trackpoint>
<Trackpoint><Position><LatitudeDegrees>0</LatitudeDegrees><LongitudeDegrees>1</LongitudeDegrees></Position></Trackpoint>
</Track><Track>
<Trackpoint><Position><LatitudeDegrees>0</LatitudeDegrees><LongitudeDegrees>2</LongitudeDegrees></Position></Trackpoint>
</Track></Lap>
<Lap><Track></Track></Lap>
<Lap><Track>
<Trackpoint><Position><LatitudeDegrees>0</LatitudeDegrees><LongitudeDegrees>3</LongitudeDegrees></Position></Trackpoint>
<Trackpoint><Position><LatitudeDegrees>0</LatitudeDegrees><LongitudeDegrees>4</LongitudeDegrees></Position></Trackpoint>
</Track></Lap>
</Activity></Activities>
</TrainingCenterDatabase>)",
     {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 0, 4}},
     {0, 2, 3}},
    // A multi-sport session's activities and a course, in file order; a course's laps and
    // its points of interest hold positions that are no track points.
    {"ActivitiesAndCoursesInFileOrder",
     R"(<TrainingCenterDatabase xmlns="http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2">
<Activities><MultiSportSession><FirstSport><Activity Sport="Running"><Lap><Track>
<Trackpoint><Time>2024-03-01T07:00:00Z</Time><Position><LatitudeDegrees>10</LatitudeDegrees><LongitudeDegrees>20</LongitudeDegrees></Position></Trackpoint>
</Track></Lap></Activity></FirstSport>
<NextSport><Activity Sport="Biking"><Lap><Track>
<Trackpoint><Time>2024-03-01T07:30:00Z</Time><Position><LatitudeDegrees>11</LatitudeDegrees><LongitudeDegrees>21</LongitudeDegrees></Position></Trackpoint>
</Track></Lap></Activity></NextSport></MultiSportSession></Activities>
<Courses><Course><Name>Home</Name>
<Lap><BeginPosition><LatitudeDegrees>50</LatitudeDegrees><LongitudeDegrees>50</LongitudeDegrees></BeginPosition></Lap>
<Track>
<Trackpoint><Time>2024-03-01T08:00:00Z</Time><Position><LatitudeDegrees>12</LatitudeDegrees><LongitudeDegrees>22</LongitudeDegrees></Position><AltitudeMeters>5</AltitudeMeters></Trackpoint>
<Trackpoint><Time>2024-03-01T08:00:30Z</Time><Position><LatitudeDegrees>13</LatitudeDegrees><LongitudeDegrees>23</LongitudeDegrees></Position></Trackpoint>
</Track>
<CoursePoint><Name>Turn</Name><Time>2024-03-01T08:00:10Z</Time><Position><LatitudeDegrees>60</LatitudeDegrees><LongitudeDegrees>60</LongitudeDegrees></Position></CoursePoint>
</Course></Courses>
</TrainingCenterDatabase>)",
     {{20, 10, At(7, 0, 0)},
      {21, 11, At(7, 30, 0)},
      {22, 12, At(8, 0, 0), {5, N, N, N, N, N}},
      {23, 13, At(8, 0, 30)}},
     {0, 1, 2}},
    // Pauses and sensor readings without a place are not points; points without a time take
    // the time before them (the first time, for leading ones).
    {"PointsWithoutPositionSkippedWithoutTimeTimedBefore",
     R"(<TrainingCenterDatabase xmlns="http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2">
<Activities><Activity><Lap><Track>
<Trackpoint><Position><LatitudeDegrees>1</LatitudeDegrees><LongitudeDegrees>1</LongitudeDegrees></Position></Trackpoint>
<Trackpoint><Time>2024-03-01T12:00:00Z</Time><HeartRateBpm><Value>150</Value></HeartRateBpm></Trackpoint>
<Trackpoint><Time>2024-03-01T12:00:05Z</Time><Position><LatitudeDegrees>2</LatitudeDegrees><LongitudeDegrees>2</LongitudeDegrees></Position></Trackpoint>
<Trackpoint><Position><LatitudeDegrees>3</LatitudeDegrees><LongitudeDegrees>3</LongitudeDegrees></Position></Trackpoint>
</Track></Lap></Activity></Activities>
</TrainingCenterDatabase>)",
     {{1, 1, At(12, 0, 5)}, {2, 2, At(12, 0, 5)}, {3, 3, At(12, 0, 5)}}},
    // Whitespace around a value is no part of it, however much; a comment inside one joins
    // its halves, unless whitespace keeps them apart; a value that is no number leaves the
    // point without it.
    {"ValueTextAsExpatHandsItOver",
     "<TrainingCenterDatabase>\n<Activities><Activity><Lap><Track><Trackpoint>"
     "<Time>\n  2024-03-01T23:59:59Z\n</Time><Position><LatitudeDegrees>" +
         std::string(100000, ' ') + "-33.<!-- split -->125" + std::string(100000, '\n') +
         "</LatitudeDegrees><LongitudeDegrees>\t151.5&#32;</LongitudeDegrees></Position>"
         "<AltitudeMeters>high</AltitudeMeters><HeartRateBpm><Value>1<!-- c --> "
         "20</Value></HeartRateBpm>"
         "<Cadence><![CDATA[ 90 ]]></Cadence>"
         "</Trackpoint></Track></Lap></Activity></Activities></TrainingCenterDatabase>",
     {{151.5f, -33.125f, At(23, 59, 59), {N, N, N, 90, N, N}}}},
};

// gtest names each case after its name field, so names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Documents, TcxFile, ::testing::ValuesIn(TcxCases),
                         [](const auto &info) { return std::string(info.param.name); });

using BadTcxCase = StoppedReadCase;

// Each case gives the document, the number of points the store keeps before the fault, and the
// exact message.
class BadTcxFile : public ::testing::TestWithParam<BadTcxCase>
{
};

// ExpectStoppedRead checks the reported message and that the points read before the fault are
// still in the store.
TEST_P(BadTcxFile, SaysWhereAndWhatAndKeepsThePointsBefore)
{
    const BadTcxCase &c = GetParam();
    TrackData &store = ScratchStore<1>();
    ExpectStoppedRead(Read(c.text, store), store, c);
}

// A document of one track, each point on a line of its own from line 4.
const std::string OneTrackHead =
    "<TrainingCenterDatabase "
    "xmlns=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2\">\n"
    "<Activities><Activity><Lap>\n<Track>\n";

// Line numbers in the messages below hold only if each point ends with a newline, as Trackpoint's
// do.
std::string OneTrack(const std::string &points)
{
    return OneTrackHead + points +
           "</Track></Lap></Activity></Activities></TrainingCenterDatabase>\n";
}

// Builds a whole point on one line, so a fault's column can be counted from the fixed markup. For
// example, the latitude text always begins at column 73.
std::string Trackpoint(const std::string &lat, const std::string &lon,
                       const std::string &time = "2024-03-01T00:00:00Z")
{
    return "<Trackpoint><Time>" + time + "</Time><Position><LatitudeDegrees>" + lat +
           "</LatitudeDegrees><LongitudeDegrees>" + lon +
           "</LongitudeDegrees></Position></Trackpoint>\n";
}

const std::string TwoGood = Trackpoint("1", "1") + Trackpoint("2", "2");

// Each column is that of the closing tag after the bad value. "north" takes columns 73 to 77, so
// the fault is at 78, and "1e39" ends before 114. LongitudeNotFinite puts the fault first, so it
// keeps 0 points even though TwoGood follows. In EndsEarly, the second point's latitude was read,
// but the point never closed, so 1 is kept. The over-long numeral is quoted only up to its first
// 40 characters.
const BadTcxCase BadTcxCases[] = {
    {"NotTcx", "<gpx version=\"1.1\"/>", 0,
     "line 1, column 1: the file is XML but not TCX: its root element is \"gpx\""},
    {"ForeignRootNamedLikeTcx",
     "<?xml version=\"1.0\"?>\n <TrainingCenterDatabase xmlns=\"urn:x\"/>", 0,
     "line 2, column 2: the file is XML but not TCX: its root element TrainingCenterDatabase "
     "is of the namespace \"urn:x\""},
    {"LatitudeNotANumber", OneTrack(TwoGood + Trackpoint("north", "3")), 2,
     "line 6, column 78: the LatitudeDegrees \"north\" is not a finite number"},
    {"LongitudeNotFinite", OneTrack(Trackpoint("1", "1e39") + TwoGood), 0,
     "line 4, column 114: the LongitudeDegrees \"1e39\" is not a finite number"},
    {"CoordinateBeyondTheLongestNumeral",
     OneTrack(Trackpoint("1", "1." + std::string(LongestRealNumeral, '0'))), 0,
     "line 4, column 4208: the LongitudeDegrees \"1.00000000000000000000000000000000000000\" is "
     "not a finite number"},
    {"PositionWithoutLongitude",
     OneTrack(TwoGood + "<Trackpoint><Position><LatitudeDegrees>3</LatitudeDegrees>"
                        "</Position></Trackpoint>\n"),
     2, "line 6, column 59: a Position without LongitudeDegrees"},
    {"PositionWithoutLatitude",
     OneTrack("<Trackpoint><Position><LongitudeDegrees>3</LongitudeDegrees>"
              "</Position></Trackpoint>\n"),
     0, "line 4, column 61: a Position without LatitudeDegrees"},
    {"TimeNotIso8601", OneTrack(TwoGood + Trackpoint("3", "3", "yesterday")), 2,
     "line 6, column 28: the Time \"yesterday\" is not an ISO 8601 time"},
    {"EntityBomb",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE TrainingCenterDatabase [<!ENTITY a \"aaaaaaaaaa\">"
     "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n<TrainingCenterDatabase>&b;"
     "</TrainingCenterDatabase>",
     0, "line 2, column 34: a document type declaration is not accepted"},
    {"NotWellFormed", OneTrack(TwoGood + "<Trackpoint>\n</Track>"), 2,
     "line 7, column 3: the XML is not well formed (mismatched tag)"},
    {"EndsEarly",
     OneTrackHead + Trackpoint("1", "1") +
         "<Trackpoint><Time>2024-03-01T00:00:00Z</Time><Position><LatitudeDegrees>2"
         "</LatitudeDegrees><LongitudeDe",
     1, "line 5, column 92: the XML is not well formed (unclosed token)"},
    {"NoPositionedPoint", OneTrack("<Trackpoint><Time>2024-03-01T00:00:00Z</Time></Trackpoint>\n"),
     0, "the file holds no Trackpoint with a Position"},
};

// Named by the same rule as the well-formed documents.
INSTANTIATE_TEST_SUITE_P(Faults, BadTcxFile, ::testing::ValuesIn(BadTcxCases),
                         [](const auto &info) { return std::string(info.param.name); });

// LoadTrack wraps the reader's message. It adds the file name in front, then the count of points
// already loaded after it. The 13th month is what makes the third point's Time invalid.
TEST(TcxWholeFile, AFaultIsToldWithTheFileNameAndWhatWasLoaded)
{
    TrackData &store = ScratchStore<2>();
    const std::string text = OneTrack(TwoGood + Trackpoint("3", "3", "2024-13-01T00:00:00Z"));
    MemorySource source(text);
    try {
        // If LoadTrack returns instead of throwing, ADD_FAILURE records it, and the store checks
        // below still run.
        LoadTrack(source, "ride.tcx", store);
        ADD_FAILURE() << "no error";
    } catch (const TrackFileError &error) {
        EXPECT_EQ(std::string(error.what()),
                  "Track file \"ride.tcx\", line 6, column 39: the Time \"2024-13-01T00:00:00Z\" "
                  "is not an ISO 8601 time; the 2 points before it were loaded");
        // True here because two points came before the fault.
        EXPECT_TRUE(error.loadedSomething());
    }
    // The throw leaves the store as loaded, with both points and the format set.
    EXPECT_EQ(store.PointCount, 2);
    EXPECT_EQ(store.Format, TrackFormat::Tcx);
}

// gpsbabel's TCX (1.8.0, -o gtrnctr) of the first ten points of the sample ride, their heart
// rates given to it in Garmin's GPX extension: a course whose lap summary comes before its
// track, and speeds from the second point on.
TEST(TcxFixture, LoadsGpsbabelsCourse)
{
    // The file lies outside the source and is read through Fixture, so it comes from disk rather
    // than from a string.
    TrackData &store = ScratchStore<2>();
    LoadTrackFile(Fixture("tcx-from-gpsbabel.tcx"), store);
    ASSERT_EQ(store.PointCount, 10);
    EXPECT_EQ(store.Format, TrackFormat::Tcx);
    EXPECT_EQ(store.SegmentCount, 1);
    // X is the longitude and Y the latitude, compared as exact floats.
    EXPECT_EQ(store.X[0], 151.281454f);
    EXPECT_EQ(store.Y[0], -33.911079f);
    EXPECT_EQ(store.FirstDate, DaysFromCivil({2026, 11, 25}));
    // Time counts seconds from the start of FirstDate's day: 21:30:00 is 77400 s, and the tenth
    // point, 54 s later, is 77454 s.
    EXPECT_EQ(store.Time[0], 21 * 3600 + 30 * 60);
    EXPECT_EQ(store.Time[9], 21 * 3600 + 30 * 60 + 54);
    EXPECT_EQ(store.value(PointValue::Elevation, 0), 40.3f);
    EXPECT_EQ(store.value(PointValue::HeartRate, 9), 129.0f);
    // The lap's summary comes before its track in this file, yet the first point still gets no
    // speed, and the second does.
    EXPECT_TRUE(std::isnan(store.value(PointValue::Speed, 0))); // gpsbabel gives none at first
    EXPECT_EQ(store.value(PointValue::Speed, 1), 5.311f);
    // BrokenTrackInvariant gives an empty string when the store breaks none of the rules it
    // checks.
    EXPECT_EQ(BrokenTrackInvariant(store), "");
}

// The sample ride as TCX is the same ride as the sample GPX: the same places, times and
// elevations, and the heart rates the GPX keeps in an extension of its own.
TEST(TcxSample, IsTheSampleRideOfTheGpx)
{
    // The two stores are separate scratch stores, so both loads can be compared side by side.
    TrackData &tcx = ScratchStore<2>();
    TrackData &gpx = ScratchStore<3>();
    LoadTrackFile(std::string(PELMORA_EXAMPLES) + "/sample-ride.tcx", tcx);
    LoadTrackFile(std::string(PELMORA_EXAMPLES) + "/sample-ride.gpx", gpx);
    ASSERT_EQ(tcx.PointCount, 3000);
    ASSERT_EQ(gpx.PointCount, 3000);
    EXPECT_EQ(tcx.FirstDate, gpx.FirstDate);
    // ASSERT_EQ stops at the first differing point instead of reporting up to 3000 of them.
    // SCOPED_TRACE names that point.
    for (std::int32_t i = 0; i < tcx.PointCount; ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        // Exact equality means both readers must round each coordinate and elevation to the same
        // float.
        ASSERT_EQ(tcx.X[i], gpx.X[i]);
        ASSERT_EQ(tcx.Y[i], gpx.Y[i]);
        ASSERT_EQ(tcx.Time[i], gpx.Time[i]);
        ASSERT_EQ(tcx.value(PointValue::Elevation, i), gpx.value(PointValue::Elevation, i));
        // Heart rates run through 120 to 156 and repeat every 37 points; point 40, for example,
        // has 123.
        ASSERT_EQ(tcx.value(PointValue::HeartRate, i), float(120 + i % 37));
    }
    // Only the TCX store is asked about speed; the GPX store's speed is not checked.
    EXPECT_TRUE(tcx.keeps(PointValue::Speed));
}

} // namespace
