// What the KML and KMZ readers take from a document: the points of its tracks, else of its
// lines, else of its places; times, values and segments; the entry an archive is read from;
// the thinning of a file beyond the store; and the faults they report, with what they leave.
#include "track/KmlReader.h"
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
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

constexpr float N = std::numeric_limits<float>::quiet_NaN();
const std::int64_t March1st = DaysFromCivil({2024, 3, 1});

// Seconds since 1970 of a time on 2024-03-01.
std::int64_t At(int hour, int minute, int second)
{
    return March1st * SecondsPerDay + hour * SecondsPerHour + minute * SecondsPerMinute + second;
}

using Point = ExpectedPoint;

TrackReadResult Read(const std::string &text, TrackData &store)
{
    MemorySource source(text);
    return ReadKml(source, store);
}

TrackReadResult ReadArchive(const std::string &bytes, TrackData &store)
{
    MemorySource source(bytes);
    return ReadKmz(source, store);
}

// A KML 2.2 document around body, with the gx prefix declared.
std::string Kml(const std::string &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
           "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n" +
           body + "</kml>\n";
}

std::string LineString(const std::string &coordinates)
{
    return "<Placemark><LineString><coordinates>" + coordinates +
           "</coordinates></LineString></Placemark>\n";
}

std::string PointPlacemark(const std::string &coordinates)
{
    return "<Placemark><Point><coordinates>" + coordinates + "</coordinates></Point></Placemark>\n";
}

using KmlCase = WholeReadCase;

class KmlFile : public ::testing::TestWithParam<KmlCase>
{
};

TEST_P(KmlFile, LoadsTheBestKindOfPoints)
{
    const KmlCase &c = GetParam();
    TrackData &store = ScratchStore<1>();
    ExpectWholeRead(Read(c.text, store), store, TrackFormat::Kml, c);
}

const KmlCase KmlCases[] = {
    {"GxTrackPairsItsWhensWithItsCoords",
     Kml(R"(<Document><Placemark><gx:Track>
<altitudeMode>absolute</altitudeMode>
<when>2024-03-01T10:00:00Z</when><when> 2024-03-01T10:00:05Z </when><when>2024-03-01T10:00:09+02:00</when>
<gx:coord>8.5 47.25 410.5</gx:coord>
<gx:coord>  8.75	47.5
</gx:coord>
<gx:coord>9 47.75 -3</gx:coord>
<gx:angles>0 0 0</gx:angles><gx:angles>0 0 0</gx:angles><gx:angles>0 0 0</gx:angles>
</gx:Track></Placemark></Document>
)"),
     {{8.5f, 47.25f, At(10, 0, 0), {410.5f, N, N, N, N, N}},
      {8.75f, 47.5f, At(10, 0, 5)},
      {9, 47.75f, At(8, 0, 9), {-3, N, N, N, N, N}}}},
    // Arrays named as trackers name them, in any case; a value that is no number, and those
    // an array lacks, leave their points without it; unknown arrays and single values are
    // passed over, and so are arrays outside a track.
    {"ExtendedDataArraysByName",
     Kml(R"(<Placemark>
<ExtendedData><SchemaData><gx:SimpleArrayData name="hr"><gx:value>1</gx:value></gx:SimpleArrayData></SchemaData></ExtendedData>
<gx:Track>
<when>2024-03-01T10:00:00Z</when><when>2024-03-01T10:00:01Z</when><when>2024-03-01T10:00:02Z</when>
<gx:coord>1 1</gx:coord><gx:coord>2 2</gx:coord><gx:coord>3 3</gx:coord>
<ExtendedData>
<Data name="heartrate"><value>77</value></Data>
<SchemaData schemaUrl="#s">
<gx:SimpleArrayData name="HeartRate"><gx:value>120</gx:value><gx:value>fast</gx:value><gx:value> 122 </gx:value></gx:SimpleArrayData>
<gx:SimpleArrayData name="cad"><gx:value>80</gx:value><gx:value>81</gx:value><gx:value>82</gx:value></gx:SimpleArrayData>
<gx:SimpleArrayData name="Watts"><gx:value>200</gx:value></gx:SimpleArrayData>
<gx:SimpleArrayData name="speed"><gx:value>3.5</gx:value><gx:value/><gx:value>3.75</gx:value></gx:SimpleArrayData>
<gx:SimpleArrayData name="ATEMP"><gx:value>21</gx:value><gx:value>21.5</gx:value><gx:value>22</gx:value></gx:SimpleArrayData>
<gx:SimpleArrayData name="distance"><gx:value>0</gx:value><gx:value>5</gx:value><gx:value>9</gx:value></gx:SimpleArrayData>
</SchemaData>
</ExtendedData>
</gx:Track></Placemark>
)"),
     {{1, 1, At(10, 0, 0), {N, 3.5f, 120, 80, 200, 21}},
      {2, 2, At(10, 0, 1), {N, N, N, 81, N, 21.5f}},
      {3, 3, At(10, 0, 2), {N, 3.75f, 122, 82, N, 22}}}},
    {"OtherArrayNames",
     Kml(R"(<Placemark><gx:Track>
<gx:coord>1 1</gx:coord>
<ExtendedData><SchemaData>
<gx:SimpleArrayData name="heartRate"><gx:value>99</gx:value></gx:SimpleArrayData>
<gx:SimpleArrayData name="Cadence"><gx:value>60</gx:value></gx:SimpleArrayData>
<gx:SimpleArrayData name="power"><gx:value>150</gx:value></gx:SimpleArrayData>
<gx:SimpleArrayData name="temp"><gx:value>-4</gx:value></gx:SimpleArrayData>
</SchemaData></ExtendedData>
</gx:Track></Placemark>
<Placemark><gx:Track><gx:coord>2 2</gx:coord><ExtendedData><SchemaData>
<gx:SimpleArrayData name="Temperature"><gx:value>-5</gx:value></gx:SimpleArrayData>
</SchemaData></ExtendedData></gx:Track></Placemark>
)"),
     {{1, 1, 0, {N, N, 99, 60, 150, -4}}, {2, 2, 1, {N, N, N, N, N, -5}}},
     {0, 1}},
    // Each track is a segment, those of a multi-track too; one without coords is none.
    {"EachTrackASegment",
     Kml(R"(<Folder>
<Placemark><gx:MultiTrack><gx:interpolate>0</gx:interpolate>
<gx:Track><when>2024-03-01T10:00:00Z</when><when>2024-03-01T10:00:01Z</when><gx:coord>1 1</gx:coord><gx:coord>2 2</gx:coord></gx:Track>
<gx:Track><when>2024-03-01T10:05:00Z</when><gx:coord>3 3</gx:coord></gx:Track>
</gx:MultiTrack></Placemark>
<Placemark><gx:Track><when>2024-03-01T10:06:00Z</when></gx:Track></Placemark>
<Placemark><gx:Track><when>2024-03-01T10:10:00Z</when><gx:coord>4 4</gx:coord></gx:Track></Placemark>
</Folder>
)"),
     {{1, 1, At(10, 0, 0)}, {2, 2, At(10, 0, 1)}, {3, 3, At(10, 5, 0)}, {4, 4, At(10, 10, 0)}},
     {0, 2, 3}},
    // A track's coords beyond its whens take the time before them; whens beyond its coords
    // are passed over.
    {"WhensAndCoordsOfDifferentCounts",
     Kml(R"(<Placemark><gx:Track>
<when>2024-03-01T10:00:00Z</when><when>2024-03-01T10:00:30Z</when>
<gx:coord>1 1</gx:coord><gx:coord>2 2</gx:coord><gx:coord>3 3</gx:coord><gx:coord>4 4</gx:coord>
</gx:Track></Placemark>
<Placemark><gx:Track>
<when>2024-03-01T11:00:00Z</when><when>2024-03-01T11:00:30Z</when><when>2024-03-01T11:01:00Z</when>
<gx:coord>5 5</gx:coord>
</gx:Track></Placemark>
)"),
     {{1, 1, At(10, 0, 0)},
      {2, 2, At(10, 0, 30)},
      {3, 3, At(10, 0, 30)},
      {4, 4, At(10, 0, 30)},
      {5, 5, At(11, 0, 0)}},
     {0, 4}},
    {"Kml23TrackOfItsOwn",
     R"(<kml xmlns="http://www.opengis.net/kml/2.3"><Placemark><Track>
<when>2024-03-01T06:00:00Z</when><when>2024-03-01T06:00:02Z</when>
<coord>-70.5 -33.25 520</coord><coord>-70.75 -33.5 521</coord>
<ExtendedData><SchemaData><SimpleArrayData name="hr"><value>101</value><value>102</value></SimpleArrayData></SchemaData></ExtendedData>
</Track></Placemark></kml>)",
     {{-70.5f, -33.25f, At(6, 0, 0), {520, N, 101, N, N, N}},
      {-70.75f, -33.5f, At(6, 0, 2), {521, N, 102, N, N, N}}}},
    // Tracks win over lines and places wherever they stand; the lines a track outranks are
    // not even read.
    {"TracksWinOverLinesAndPoints",
     Kml(PointPlacemark("1,1") + LineString("2,2 3,3") +
         "<Placemark><gx:Track><when>2024-03-01T09:00:00Z</when><gx:coord>4 4</gx:coord>"
         "</gx:Track></Placemark>\n" +
         LineString("5,5 six,6") + PointPlacemark("7,7")),
     {{4, 4, At(9, 0, 0)}}},
    // Without tracks, the lines, each a segment, timed by their order; a time stamp of a
    // placemark and the rings of a polygon are no part of them.
    {"LineStringsWithoutTracks",
     Kml(PointPlacemark("1,1") +
         "<Placemark><TimeStamp><when>2024-03-01T10:00:00Z</when></TimeStamp>"
         "<LineString><tessellate>1</tessellate><coordinates>\n 10,1 11,2,100\n</coordinates>"
         "</LineString></Placemark>\n"
         "<Placemark><MultiGeometry><LineString><coordinates>12,3</coordinates></LineString>"
         "<Polygon><outerBoundaryIs><LinearRing><coordinates>0,0 0,1 1,1 0,0</coordinates>"
         "</LinearRing></outerBoundaryIs></Polygon></MultiGeometry></Placemark>\n" +
         PointPlacemark("2,2")),
     {{10, 1, 0}, {11, 2, 1, {100, N, N, N, N, N}}, {12, 3, 2}},
     {0, 2}},
    // Without tracks or lines, the places, one segment in file order.
    {"PointsWithoutEither",
     Kml("<Document><Folder>" + PointPlacemark("1,1") + PointPlacemark(" 2,2,15 ") + "</Folder>" +
         PointPlacemark("3,3") + "</Document>"),
     {{1, 1, 0}, {2, 2, 1, {15, N, N, N, N, N}}, {3, 3, 2}}},
    {"ALineAfterPointsStartsAgain",
     Kml(PointPlacemark("1,1") + PointPlacemark("2,2") + LineString("5,5 6,6") +
         PointPlacemark("3,3")),
     {{5, 5, 0}, {6, 6, 1}}},
    // Tuples between any whitespace, a comment inside a tuple joining its halves, CDATA, and
    // a character reference for a space.
    {"CoordinatesAsExpatHandsThemOver",
     Kml(LineString("\n\t1.5,<!-- x -->2.5\r\n  <![CDATA[3,4,5]]>&#32;6,7 \n\n")),
     {{1.5f, 2.5f, 0}, {3, 4, 1, {5, N, N, N, N, N}}, {6, 7, 2}}},
    {"GoogleNamespace",
     "<kml xmlns=\"http://earth.google.com/kml/2.1\">" + LineString("1,2") + "</kml>",
     {{1, 2, 0}}},
    {"NoNamespace", "<kml>" + PointPlacemark("1,2") + "</kml>", {{1, 2, 0}}},
    // Elements of another namespace named like KML's are not KML's.
    {"ForeignElementsNamedLikeKml",
     "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:v=\"urn:v\">"
     "<v:Track><v:coord>8 8</v:coord></v:Track>"
     "<Placemark><v:LineString><coordinates>9,9</coordinates></v:LineString></Placemark>"
     "<Placemark><LineString><v:coordinates>9,9</v:coordinates><coordinates>1,2</coordinates>"
     "</LineString></Placemark></kml>",
     {{1, 2, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Documents, KmlFile, ::testing::ValuesIn(KmlCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A line far longer than the blocks the parser is given, so that tuples are cut between
// blocks: every one is read whole.
TEST(KmlCoordinates, TuplesCutBetweenBlocksAreReadWhole)
{
    std::string tuples;
    std::vector<Point> points;
    for (int i = 0; i < 30000; ++i) {
        const std::string lon = std::to_string(i % 360 - 180) + "." + std::to_string(i);
        const std::string lat = std::to_string(i % 90) + ".5";
        tuples.append(lon).append(",").append(lat).append(i % 3 == 0 ? ",12.25 " : " ");
        points.push_back({*ParseCoordinate(lon),
                          *ParseCoordinate(lat),
                          i,
                          {i % 3 == 0 ? 12.25f : N, N, N, N, N, N}});
    }
    TrackData &store = ScratchStore<1>();
    const TrackReadResult result = Read(Kml(LineString(tuples)), store);
    ASSERT_EQ(result.outcome, TrackReadResult::Outcome::Complete) << result.problem;
    ExpectStoredPoints(store, points);
}

using BadKmlCase = StoppedReadCase;

class BadKmlFile : public ::testing::TestWithParam<BadKmlCase>
{
};

TEST_P(BadKmlFile, SaysWhereAndWhatAndKeepsThePointsBefore)
{
    const BadKmlCase &c = GetParam();
    TrackData &store = ScratchStore<1>();
    ExpectStoppedRead(Read(c.text, store), store, c);
}

// A line of many good tuples on line 1 of the document, before the one that is not.
const std::string LongLine = [] {
    std::string tuples;
    for (int i = 0; i < 20000; ++i) {
        tuples += "1.25,2.5 ";
    }
    return "<kml><Placemark><LineString><coordinates>" + tuples;
}();

const std::string AGoodTrack = "<Placemark><gx:Track><gx:coord>1 1</gx:coord><gx:coord>2 2"
                               "</gx:coord></gx:Track></Placemark>\n";

const BadKmlCase BadKmlCases[] = {
    {"NotKml", "<gpx version=\"1.1\"/>", 0,
     "line 1, column 1: the file is XML but not KML: its root element is \"gpx\""},
    {"ForeignRootNamedKml", "<?xml version=\"1.0\"?>\n<kml xmlns=\"urn:x\"/>", 0,
     "line 2, column 1: the file is XML but not KML: its root element kml is of the namespace "
     "\"urn:x\""},
    {"WhenNotIso8601",
     Kml(AGoodTrack + "<Placemark><gx:Track>\n<when>2024-03-01</when>"
                      "<gx:coord>3 3</gx:coord></gx:Track></Placemark>\n"),
     2, "line 5, column 17: the when \"2024-03-01\" is not an ISO 8601 time"},
    {"CoordNotANumber",
     Kml(AGoodTrack + "<Placemark><gx:Track><gx:coord>3 3</gx:coord>\n  <gx:coord>8.5 north"
                      "</gx:coord></gx:Track></Placemark>\n"),
     2, "line 5, column 22: the coord \"8.5 north\" is not lon lat [alt]"},
    {"CoordOfFourNumbers",
     Kml("<Placemark><gx:Track><gx:coord>1 2 3 4</gx:coord></gx:Track></Placemark>"), 0,
     "line 3, column 39: the coord \"1 2 3 4\" is not lon lat [alt]"},
    {"CoordOfOneNumber", Kml("<Placemark><gx:Track><gx:coord>1</gx:coord></gx:Track></Placemark>"),
     0, "line 3, column 33: the coord \"1\" is not lon lat [alt]"},
    // The tuple's own place is told, not where its text began.
    {"TupleNotANumber", Kml(LineString("1,1 2,2\n   3,x 4,4")), 2,
     "line 4, column 4: the coordinates \"3,x\" are not lon,lat[,alt]"},
    {"TupleOfOneNumber", Kml(LineString("1,1 5")), 1,
     "line 3, column 41: the coordinates \"5\" are not lon,lat[,alt]"},
    {"TupleOfFourNumbers", Kml(LineString("1,2,3,4")), 0,
     "line 3, column 37: the coordinates \"1,2,3,4\" are not lon,lat[,alt]"},
    {"TupleWithAnEmptyNumber", Kml(LineString("1,,3")), 0,
     "line 3, column 37: the coordinates \"1,,3\" are not lon,lat[,alt]"},
    {"TupleCutByACommentStandsWhereItBegins", Kml(LineString("1,1 3,<!-- x -->x")), 1,
     "line 3, column 41: the coordinates \"3,x\" are not lon,lat[,alt]"},
    {"TupleBeyondTheLongestNumerals",
     Kml(LineString("1,1 2,2." + std::string(3 * LongestRealNumeral, '0'))), 1,
     "line 3, column 41: the coordinates \"2,2.000000000000000000000000000000000000\" are not "
     "lon,lat[,alt]"},
    {"TupleFarAlongALongLine", LongLine + "3,x</coordinates></LineString></Placemark></kml>", 20000,
     "line 1, column " + std::to_string(LongLine.size() + 1) +
         ": the coordinates \"3,x\" are not lon,lat[,alt]"},
    {"EntityBomb",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE kml [<!ENTITY a \"aaaaaaaaaa\">"
     "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n<kml>&b;</kml>",
     0, "line 2, column 15: a document type declaration is not accepted"},
    // A track's points wait for its end, for the values that come after its coords: those of
    // a track cut short are not taken.
    {"NotWellFormedInsideATrack",
     Kml(AGoodTrack + "<Placemark><gx:Track><gx:coord>3 3</gx:coord>\n</Placemark>"), 2,
     "line 5, column 3: the XML is not well formed (mismatched tag)"},
    {"NoPoints", Kml("<Document><name>Nothing</name><Placemark><gx:Track/></Placemark></Document>"),
     0, "the file holds no Track, LineString or Point coordinates"},
};

INSTANTIATE_TEST_SUITE_P(Faults, BadKmlFile, ::testing::ValuesIn(BadKmlCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A track too long to be held in memory until its values come: its points are all taken, in
// order and with their times, and its values are let go.
TEST(KmlLongTrack, IsTakenWithoutItsValues)
{
    const int count = (1 << 20) + 3;
    if (count + 1 > TrackCapacity) {
        GTEST_SKIP() << "this build's store holds fewer points than the track";
    }
    std::string text = Kml("");
    text.resize(text.size() - 7); // before </kml>
    text += "<Placemark><gx:Track>\n";
    char line[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "<when>2024-03-01T%02d:%02d:%02dZ</when>\n", i / 3600 % 24,
                      i / 60 % 60, i % 60);
        text += line;
    }
    for (int i = 0; i < count; ++i) {
        text += "<gx:coord>" + std::to_string(i % 1000) + " 1</gx:coord>\n";
    }
    text += "<ExtendedData><SchemaData><gx:SimpleArrayData name=\"hr\"><gx:value>90</gx:value>"
            "</gx:SimpleArrayData></SchemaData></ExtendedData></gx:Track></Placemark>\n"
            "<Placemark><gx:Track><gx:coord>5 5</gx:coord><ExtendedData><SchemaData>"
            "<gx:SimpleArrayData name=\"hr\"><gx:value>91</gx:value></gx:SimpleArrayData>"
            "</SchemaData></ExtendedData></gx:Track></Placemark></kml>\n";
    TrackData &store = ScratchStore<1>();
    const TrackReadResult result = Read(text, store);
    ASSERT_EQ(result.outcome, TrackReadResult::Outcome::Complete) << result.problem;
    ASSERT_EQ(store.PointCount, count + 1);
    EXPECT_EQ(StoredSegmentStarts(store), (std::vector<std::int32_t>{0, count}));
    for (const int i : {0, 1, (1 << 20) - 1, 1 << 20, count - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(store.X[i], float(i % 1000));
        EXPECT_EQ(StoredTime(store, i), March1st * SecondsPerDay + i % SecondsPerDay);
        EXPECT_TRUE(std::isnan(store.value(PointValue::HeartRate, i)));
    }
    EXPECT_EQ(store.value(PointValue::HeartRate, count), 91.0f); // the short track's
}

// gpsbabel's KML (1.8.0, -o kml,track=1) of the first ten points of the sample ride, their
// heart rates given to it in Garmin's GPX extension: a gx:Track with the heart rates, and a
// placemark for each point and a line through them, which the track outranks.
TEST(KmlFixture, LoadsGpsbabelsTrack)
{
    TrackData &store = ScratchStore<2>();
    LoadTrackFile(Fixture("kml-from-gpsbabel.kml"), store);
    ASSERT_EQ(store.PointCount, 10);
    EXPECT_EQ(store.Format, TrackFormat::Kml);
    EXPECT_EQ(store.SegmentCount, 1);
    EXPECT_EQ(store.X[0], 151.281454f);
    EXPECT_EQ(store.Y[0], -33.911079f);
    EXPECT_EQ(store.FirstDate, DaysFromCivil({2026, 11, 25}));
    EXPECT_EQ(store.Time[0], 21 * 3600 + 30 * 60);
    EXPECT_EQ(store.Time[9], 21 * 3600 + 30 * 60 + 54);
    EXPECT_EQ(store.value(PointValue::Elevation, 0), 40.3f);
    EXPECT_EQ(store.value(PointValue::HeartRate, 0), 120.0f);
    EXPECT_EQ(store.value(PointValue::HeartRate, 9), 129.0f);
    EXPECT_EQ(BrokenTrackInvariant(store), "");
}

// A small archive of a folder and a deflated doc.kml of three points.
TEST(KmzFixture, LoadsItsDocument)
{
    TrackData &store = ScratchStore<2>();
    LoadTrackFile(Fixture("kmz-doc.kmz"), store);
    ASSERT_EQ(store.PointCount, 3);
    EXPECT_EQ(store.Format, TrackFormat::Kmz);
    EXPECT_EQ(store.X[0], -122.41f);
    EXPECT_EQ(store.Y[0], 37.78f);
    EXPECT_EQ(store.FirstDate, DaysFromCivil({2024, 5, 4}));
    EXPECT_EQ(store.Time[0], 12 * 3600);
    EXPECT_EQ(store.Time[2], 12 * 3600 + 20);
    EXPECT_EQ(store.value(PointValue::Elevation, 2), 17.5f);
}

// The sample ride as KML and as KMZ is the same ride as the sample GPX: the same places,
// times and elevations, and the heart rates the GPX keeps in an extension of its own.
TEST(KmlSample, IsTheSampleRideOfTheGpxInBothContainers)
{
    TrackData &gpx = ScratchStore<3>();
    LoadTrackFile(std::string(PELMORA_EXAMPLES) + "/sample-ride.gpx", gpx);
    ASSERT_EQ(gpx.PointCount, 3000);
    for (const char *name : {"sample-ride.kml", "sample-ride.kmz"}) {
        SCOPED_TRACE(name);
        TrackData &store = ScratchStore<2>();
        LoadTrackFile(std::string(PELMORA_EXAMPLES) + "/" + name, store);
        ASSERT_EQ(store.PointCount, 3000);
        EXPECT_EQ(store.FirstDate, gpx.FirstDate);
        EXPECT_EQ(store.SegmentCount, 1);
        for (std::int32_t i = 0; i < store.PointCount; ++i) {
            SCOPED_TRACE("point " + std::to_string(i));
            ASSERT_EQ(store.X[i], gpx.X[i]);
            ASSERT_EQ(store.Y[i], gpx.Y[i]);
            ASSERT_EQ(store.Time[i], gpx.Time[i]);
            ASSERT_EQ(store.value(PointValue::Elevation, i), gpx.value(PointValue::Elevation, i));
            ASSERT_EQ(store.value(PointValue::HeartRate, i), float(120 + i % 37));
        }
        EXPECT_TRUE(store.keeps(PointValue::Speed));
    }
}

// Archives made here, in memory, as libzip writes them.

struct Entry
{
    std::string name;
    std::string bytes;
    bool deflated = true;
};

std::string Archive(const std::vector<Entry> &entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t *archive = memory ? zip_open_from_source(memory, ZIP_TRUNCATE, &error) : nullptr;
    if (!archive) {
        throw std::runtime_error(zip_error_strerror(&error));
    }
    zip_source_keep(memory);
    for (const Entry &entry : entries) {
        zip_source_t *data = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_RAW);
        if (index < 0 ||
            zip_set_file_compression(archive, zip_uint64_t(index),
                                     entry.deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0) {
            throw std::runtime_error(zip_strerror(archive));
        }
    }
    if (zip_close(archive) != 0 || zip_source_open(memory) != 0 ||
        zip_source_seek(memory, 0, SEEK_END) != 0) {
        throw std::runtime_error("the archive was not written");
    }
    std::string bytes(static_cast<std::size_t>(zip_source_tell(memory)), '\0');
    zip_source_seek(memory, 0, SEEK_SET);
    zip_source_read(memory, bytes.data(), bytes.size());
    zip_source_close(memory);
    zip_source_free(memory);
    zip_error_fini(&error);
    return bytes;
}

struct KmzCase
{
    const char *name;
    std::vector<Entry> entries;
    std::vector<Point> points;
};

void PrintTo(const KmzCase &row, std::ostream *out)
{
    *out << row.name;
}

class KmzFile : public ::testing::TestWithParam<KmzCase>
{
};

TEST_P(KmzFile, ReadsTheDocumentItChooses)
{
    const KmzCase &c = GetParam();
    TrackData &store = ScratchStore<1>();
    const TrackReadResult result = ReadArchive(Archive(c.entries), store);
    ASSERT_EQ(result.outcome, TrackReadResult::Outcome::Complete) << result.problem;
    EXPECT_EQ(store.Format, TrackFormat::Kmz);
    ExpectStoredPoints(store, c.points);
}

const KmzCase KmzCases[] = {
    {"DocKmlOverAnEarlierKml",
     {{"other.kml", Kml(LineString("1,1"))},
      {"doc.kml", Kml(LineString("2,2"))},
      {"third.kml", Kml(LineString("3,3"))}},
     {{2, 2, 0}}},
    {"FirstKmlOtherwiseInAnyCase",
     {{"notes.txt", "not KML"},
      {"tracks/", ""},
      {"tracks/Ride.KML", Kml(LineString("3,3"))},
      {"second.kml", Kml(LineString("4,4"))}},
     {{3, 3, 0}}},
    {"StoredEntry",
     {{"doc.kml", Kml(LineString("5,6,7")), false}},
     {{5, 6, 0, {7, N, N, N, N, N}}}},
    // More than the blocks the document is inflated in.
    {"LargeDeflatedEntry",
     {{"doc.kml", Kml(LineString(std::string(200000, ' ') + "8,9" + std::string(200000, '\n')))}},
     {{8, 9, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Archives, KmzFile, ::testing::ValuesIn(KmzCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct BadKmzCase
{
    const char *name;
    std::string bytes;
    std::int32_t pointsKept;
    std::string problem;
};

void PrintTo(const BadKmzCase &row, std::ostream *out)
{
    *out << row.name;
}

class BadKmzFile : public ::testing::TestWithParam<BadKmzCase>
{
};

TEST_P(BadKmzFile, SaysWhatIsWrongWithTheArchiveOrItsDocument)
{
    const BadKmzCase &c = GetParam();
    TrackData &store = ScratchStore<1>();
    const TrackReadResult result = ReadArchive(c.bytes, store);
    EXPECT_EQ(result.outcome, TrackReadResult::Outcome::Stopped);
    EXPECT_EQ(result.problem, c.problem);
    EXPECT_EQ(store.PointCount, c.pointsKept);
    EXPECT_EQ(BrokenTrackInvariant(store), "");
}

// An archive with a byte of its entry's stored data changed: its check sum no longer holds.
std::string WithStoredByteChanged()
{
    std::string bytes = Archive({{"doc.kml", Kml(LineString("1,1 2,2")), false}});
    bytes[bytes.find("2,2")] = '3';
    return bytes;
}

// An archive whose deflated data is cut through by other bytes.
std::string WithDeflatedDataBroken()
{
    std::string text = Kml(LineString("1,1 2,2"));
    for (int i = 0; i < 2000; ++i) {
        text += "<!-- " + std::to_string(i * 7919 % 10007) + " -->\n";
    }
    std::string bytes = Archive({{"doc.kml", text}});
    const std::size_t data = 30 + std::strlen("doc.kml"); // after the local header
    std::fill_n(bytes.begin() + std::ptrdiff_t(data) + 40, 64, '\xFF');
    return bytes;
}

const BadKmzCase BadKmzCases[] = {
    {"NoKmlInIt", Archive({{"notes.txt", "not KML"}, {"track.kml.txt", "?"}, {"kml", "?"}}), 0,
     "the archive holds no .kml file"},
    {"NotAnArchive", "PK\x03\x04 and then nothing of an archive", 0,
     "the archive is damaged (Not a zip archive)"},
    {"CutShort", Archive({{"doc.kml", Kml(LineString("1,1"))}}).substr(0, 60), 0,
     "the archive is damaged (Not a zip archive)"},
    // The sum is checked at the entry's end, after all its bytes have been read.
    {"CheckSumWrong", WithStoredByteChanged(), 2,
     "doc.kml, byte " + std::to_string(Kml(LineString("1,1 2,2")).size()) +
         ": the archive is damaged (CRC error)"},
    {"DeflatedDataBroken", WithDeflatedDataBroken(), 0,
     "doc.kml, byte 0: the archive is damaged (Zlib error: data error)"},
    // Faults inside the document are told as ReadKml tells them, after the entry's name.
    {"DocumentFault",
     Archive({{"ride.kml", Kml("<Placemark>\n<LineString><coordinates>1,1 2,y ")}}), 1,
     "ride.kml, line 4, column 30: the coordinates \"2,y\" are not lon,lat[,alt]"},
    {"DocumentWithoutPoints", Archive({{"doc.kml", Kml("<Document/>")}}), 0,
     "doc.kml holds no Track, LineString or Point coordinates"},
    {"EmptyDocument", Archive({{"doc.kml", ""}}), 0,
     "doc.kml, line 1, column 1: the XML is not well formed (no element found)"},
    {"NameOfControlBytes", Archive({{"a\nb\x1b[31m.kml", Kml("<Document/>")}}), 0,
     "a\\x0Ab\\x1B[31m.kml holds no Track, LineString or Point coordinates"},
};

INSTANTIATE_TEST_SUITE_P(Faults, BadKmzFile, ::testing::ValuesIn(BadKmzCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(KmzWholeFile, AFaultIsToldWithTheFileAndEntryNames)
{
    TrackData &store = ScratchStore<2>();
    const std::string bytes =
        Archive({{"doc.kml", Kml(LineString("1,1 2,2") + "<Placemark>\n<Point><coordinates>x")}});
    MemorySource source(bytes);
    try {
        LoadTrack(source, "ride.kmz", store);
        ADD_FAILURE() << "no error";
    } catch (const TrackFileError &error) {
        EXPECT_EQ(std::string(error.what()),
                  "Track file \"ride.kmz\", doc.kml, line 5, column 24: the XML is not well formed "
                  "(mismatched tag); the 2 points before it were loaded");
    }
    EXPECT_EQ(store.PointCount, 2);
    EXPECT_EQ(store.Format, TrackFormat::Kmz);
}

// Bytes that begin as an archive does and never end; what follows the start is left as the
// reader's memory holds it, so that pages never written cost nothing.
class EndlessSource : public ByteSource
{
public:
    Block read(char *buffer, std::size_t size) override
    {
        if (m_read == 0) {
            std::memcpy(buffer, "PK\x03\x04", std::min<std::size_t>(size, 4));
        }
        m_read += size;
        return {size, 0};
    }
    [[nodiscard]] std::size_t bytesRead() const { return m_read; }

private:
    std::size_t m_read = 0;
};

TEST(KmzLimits, AnArchiveBeyondAGibibyteIsNotReadWhole)
{
    EndlessSource source;
    TrackData &store = ScratchStore<1>();
    const TrackReadResult result = ReadKmz(source, store);
    EXPECT_EQ(result.problem, "the archive is larger than 1 GiB, too large to be a track");
    EXPECT_EQ(source.bytesRead(), (std::size_t{1} << 30) + 1);
}

void PutLittleEndian(std::string &bytes, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i) {
        bytes += static_cast<char>(i < 8 ? value >> (8 * i) & 0xFF : 0); // zeros past 8 bytes
    }
}

// An archive whose doc.kml inflates to "<kml>" and then spaces, a MiB for each kilobyte:
// the same deflated block over and over, each one starting afresh after a full flush.
std::string ZipBomb(std::uint32_t mebibytes)
{
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("no deflate");
    }
    const auto deflated = [&stream](std::string input, int flush) {
        std::string output(input.size() / 2 + 1024, '\0');
        stream.next_in = reinterpret_cast<Bytef *>(input.data());
        stream.avail_in = static_cast<uInt>(input.size());
        stream.next_out = reinterpret_cast<Bytef *>(output.data());
        stream.avail_out = static_cast<uInt>(output.size());
        deflate(&stream, flush);
        output.resize(output.size() - stream.avail_out);
        return output;
    };
    const std::string head = deflated("<kml>", Z_FULL_FLUSH);
    const std::string spaces = deflated(std::string(std::size_t{1} << 20, ' '), Z_FULL_FLUSH);
    const std::string tail = deflated("</kml>", Z_FINISH);
    deflateEnd(&stream);
    std::string data = head;
    const std::string blank(std::size_t{1} << 20, ' ');
    const uLong blankSum =
        crc32(0, reinterpret_cast<const Bytef *>(blank.data()), uInt(blank.size()));
    uLong sum = crc32(0, reinterpret_cast<const Bytef *>("<kml>"), 5);
    for (std::uint32_t i = 0; i < mebibytes; ++i) {
        data += spaces;
        sum = crc32_combine(sum, blankSum, z_off_t(blank.size()));
    }
    data += tail;
    sum = crc32_combine(sum, crc32(0, reinterpret_cast<const Bytef *>("</kml>"), 6), 6);

    const std::string name = "doc.kml";
    const std::uint64_t inflated = (std::uint64_t{mebibytes} << 20) + 11;
    const auto header = [&](bool central) {
        std::string bytes;
        PutLittleEndian(bytes, central ? 0x02014b50 : 0x04034b50, 4);
        if (central) {
            PutLittleEndian(bytes, 20, 2); // made by
        }
        PutLittleEndian(bytes, 20, 2);   // needed to extract
        PutLittleEndian(bytes, 0, 2);    // flags
        PutLittleEndian(bytes, 8, 2);    // deflated
        PutLittleEndian(bytes, 0, 2);    // time
        PutLittleEndian(bytes, 0x21, 2); // 1980-01-01
        PutLittleEndian(bytes, sum, 4);
        PutLittleEndian(bytes, data.size(), 4);
        PutLittleEndian(bytes, inflated, 4);
        PutLittleEndian(bytes, name.size(), 2);
        PutLittleEndian(bytes, 0, 2); // extra field
        if (central) {
            PutLittleEndian(bytes, 0, 2 + 2 + 2 + 4 + 4); // comment, disk, attributes, offset 0
        }
        return bytes + name;
    };
    const std::string local = header(false);
    const std::string central = header(true);
    std::string archive = local + data + central;
    PutLittleEndian(archive, 0x06054b50, 4);
    PutLittleEndian(archive, 0, 4); // this disk, the directory's disk
    PutLittleEndian(archive, 1, 2);
    PutLittleEndian(archive, 1, 2);
    PutLittleEndian(archive, central.size(), 4);
    PutLittleEndian(archive, local.size() + data.size(), 4);
    PutLittleEndian(archive, 0, 2); // comment
    return archive;
}

TEST(KmzLimits, ADocumentInflatingBeyondTwoGibibytesIsStopped)
{
    TrackData &store = ScratchStore<1>();
    EXPECT_EQ(ReadArchive(ZipBomb(16), store).problem,
              "doc.kml holds no Track, LineString or Point coordinates"); // the bomb is sound
    EXPECT_EQ(ReadArchive(ZipBomb(2049), store).problem,
              "doc.kml inflates to more than 2 GiB, and is not read further");
}

// A file of more points than the store holds is thinned evenly, reading it twice: the second
// time the archive's entry is inflated again, and only lines are read, the kind the first
// time found best. (A plain document is read the same way, from its source rewound.)
TEST(KmlThinning, ALineBeyondTheStoreIsThinnedEvenlyFromAnArchive)
{
    constexpr std::int64_t count = std::int64_t{TrackCapacity} + 999;
    const auto pick = [](std::int64_t slot) { return slot * (count - 1) / (TrackCapacity - 1); };
    const std::array<std::int64_t, 4> slots{1, 4321, TrackCapacity / 2, TrackCapacity - 2};
    std::string tuples;
    tuples.reserve(std::size_t(count) * 4 + 100);
    std::size_t next = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        if (next < slots.size() && i == pick(slots[next])) {
            tuples += std::to_string(next + 1) + "," + std::to_string(next + 1) + " ";
            ++next;
        } else {
            tuples += i == count - 1 ? "9,9" : "0,0 ";
        }
    }
    const std::string archive =
        Archive({{"doc.kml", Kml(PointPlacemark("5,5") + LineString(tuples))}});
    tuples = {};
    TrackData &store = ScratchStore<1>();
    const TrackReadResult result = ReadArchive(archive, store);
    ASSERT_EQ(result.outcome, TrackReadResult::Outcome::Complete) << result.problem;
    ASSERT_EQ(store.PointCount, TrackCapacity);
    EXPECT_EQ(store.ThinnedFrom, count);
    EXPECT_EQ(store.SegmentCount, 1);
    EXPECT_EQ(store.X[0], 0.0f);
    EXPECT_EQ(store.X[TrackCapacity - 1], 9.0f);
    for (std::size_t k = 0; k < slots.size(); ++k) {
        EXPECT_EQ(store.X[slots[k]], float(k + 1)) << slots[k];
        EXPECT_EQ(store.X[slots[k] - 1], 0.0f) << slots[k];
    }
    EXPECT_EQ(store.Time[TrackCapacity - 1], count - 1); // timed by their order in the file
    EXPECT_EQ(BrokenTrackInvariant(store), "");
}

} // namespace
