// How a file's format is told from its first bytes, whatever its name.
#include "track/TrackFormats.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace pelmora;

namespace {

using namespace std::string_literals;

// The table pairs a head of bytes with whether it is the whole file. SniffFormat must name a
// format once the bytes settle it, and give std::nullopt while a longer head could still change
// the answer: each row with whole false and a short head expects std::nullopt, and the same XML
// declaration alone gives Gpx once whole is true.
TEST(SniffFormat, EachFormatByItsFirstBytes)
{
    const struct
    {
        // Passed to SCOPED_TRACE, so a failing row is reported by this name.
        const char *name;
        // Rows with bytes of zero are built with the s literal, because a std::string made from a
        // plain char pointer would stop at the first zero byte and lose the rest of the head.
        std::string head;
        // True when head is the entire file, so no more bytes can come and a format is owed even
        // for an empty head, as "TextEmpty" expects.
        bool whole;
        // std::nullopt means no decision yet.
        std::optional<TrackFormat> format;
    } cases[] = {
        {"TextCount", "3\n-122.5 37.8 0 0 0 0 0 0 0\n", true, TrackFormat::Text},
        {"TextNegativeFirst", "-1", true, TrackFormat::Text},
        {"TextFullStopFirst", ".5 1", true, TrackFormat::Text},
        {"TextWhitespaceOnly", " \n\t", true, TrackFormat::Text},
        {"TextEmpty", "", true, TrackFormat::Text},
        {"TextWordFirst", "hello", true, TrackFormat::Text},
        {"GpxPlain", "<gpx>", true, TrackFormat::Gpx},
        {"GpxAfterDeclarationAndComment",
         "\xEF\xBB\xBF <?xml version=\"1.0\"?><!-- kml --><gpx xmlns=\"x\">", true,
         TrackFormat::Gpx},
        {"OtherXmlGoesToGpxWhichSaysWhatItIs", "<html><body/>", true, TrackFormat::Gpx},
        {"TcxWithPrefix", "<?xml?>\n<tcd:TrainingCenterDatabase xmlns:tcd=\"t\">", true,
         TrackFormat::Tcx},
        {"Kml", "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">", true,
         TrackFormat::Kml},
        {"KmlAfterDoctype", "<!DOCTYPE kml><kml>", true, TrackFormat::Kml},
        {"Kmz", "PK\x03\x04\x14\x00"s, true, TrackFormat::Kmz},
        {"Fit12", "\x0C\x10\x00\x00\x00\x00\x00\x00.FIT"s, true, TrackFormat::Fit},
        {"Fit14", "\x0E\x20\x5C\x08\x10\x00\x00\x00.FIT\x00\x00"s, true, TrackFormat::Fit},
        {"FormFeedWithoutFitIsText", "\x0C 3\n"s, true, TrackFormat::Text},
        {"GeoJsonObject", "  {\"type\": \"FeatureCollection\"", true, TrackFormat::GeoJson},
        {"GeoJsonArrayGoesToItsReader", "[1, 2]", true, TrackFormat::GeoJson},
        {"Nmea", "$GPRMC,123519,A,4807.038,N", true, TrackFormat::Nmea},
        {"Igc", "AXXX001\r\nHFDTE160123\r\n", true, TrackFormat::Igc},
        {"NmeaAfterALineOfTheLoggers", "# logger 1.2\r\n$GPRMC,1,A", true, TrackFormat::Nmea},
        {"TextWithADollarLaterStaysText", "3\n$GPRMC,1,A", true, TrackFormat::Text},
        {"CsvComma", "time,lat,lon\n2023-01-16T18:02:26Z,1,2\n", true, TrackFormat::Csv},
        {"CsvQuotedSemicolonsAnyCase", "\"Latitude\";\"LONGITUDE\"\n1;2\n", true, TrackFormat::Csv},
        {"CsvTabLng", "lat\tlng\n", true, TrackFormat::Csv},
        {"CsvHeaderStartingWithA", "Altitude,lat,long\n1,2,3\n", true, TrackFormat::Csv},
        {"CsvWithoutLongitudeStartingWithAIsIgc", "Altitude,lat\n", true, TrackFormat::Igc},
        {"CsvWithoutLatitudeIsText", "lon,ele\n", true, TrackFormat::Text},
        // More bytes could still decide these.
        {"PartOfAByteOrderMark", "\xEF\xBB", false, std::nullopt},
        {"PartOfAZipSignature", "PK", false, std::nullopt},
        {"PartOfAFitHeader", "\x0E\x20\x5C", false, std::nullopt},
        {"WhitespaceSoFar", "  \n", false, std::nullopt},
        {"XmlBeforeItsRoot", "<?xml version=\"1.0\"?>\n<!-- a long comment", false, std::nullopt},
        {"FirstLineNotEnded", "lat,lo", false, std::nullopt},
        {"XmlWithoutARootInTheWholeFileGoesToGpx", "<?xml version=\"1.0\"?>", true,
         TrackFormat::Gpx},
    };
    for (const auto &c : cases) {
        // All rows share the one EXPECT below, so the trace's name is what tells the rows apart in
        // a failure.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SniffFormat(c.head, c.whole), c.format);
    }
}

// Once SniffLength bytes are in, SniffFormat decides even with whole false, instead of waiting for
// more.
TEST(SniffFormat, AFullHeadDecides)
{
    // "<!--" plus SniffLength dashes is SniffLength + 4 bytes long; cutting it to SniffLength
    // leaves a head that is still inside an unclosed comment, which goes to Gpx.
    const std::string comment = "<!--" + std::string(SniffLength, '-');
    EXPECT_EQ(SniffFormat(comment.substr(0, SniffLength), false), TrackFormat::Gpx);
    // A head of SniffLength blanks is Text, whereas "WhitespaceSoFar", at three bytes, is still
    // undecided.
    EXPECT_EQ(SniffFormat(std::string(SniffLength, ' '), false), TrackFormat::Text);
}

// FormatName gives lower-case words; only these three formats are pinned down here.
TEST(FormatName, AsInfoPrintsIt)
{
    EXPECT_EQ(FormatName(TrackFormat::GeoJson), "geojson");
    EXPECT_EQ(FormatName(TrackFormat::Text), "text");
    EXPECT_EQ(FormatName(TrackFormat::Kmz), "kmz");
}

} // namespace
