// A GPX file read in pieces on several threads gives what the read from start to end gives: the
// same store to the bit and the same outcome and message, or it is read from start to end.
#include "tests/support/ScratchStore.h"
#include "tests/support/TempFile.h"
#include "track/ByteSource.h"
#include "track/GpxReader.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

using namespace pelmora;

namespace {

// Checks that reading a GPX document in pieces gives the same result as a single whole read, over
// a table of documents and over several byte sources. Small builders (Declared, Document, Track,
// Segment, Points, Point) put the documents together as text, and Cases() collects them into one
// static table that gtest runs one row at a time. Each row is read twice into two scratch stores
// that already hold the same earlier track: once with one piece and once with the row's splitting.
// The second test checks the random-access calls of each source type, then reads a whole file in
// pieces from each source that supports them.
const std::string Gpx11 = "http://www.topografix.com/GPX/1/1";

// Pieces as small as can be: a piece at nearly every trkpt tag.
constexpr GpxSplitting EveryPoint{.leastFileBytes = 0, .leastPieceBytes = 0, .pieces = 1000};
// Two pieces after the head, for what must lie in one piece.
constexpr GpxSplitting TwoPieces{.leastFileBytes = 0, .leastPieceBytes = 0, .pieces = 2};

std::string Declared(const std::string &declaration, const std::string &root,
                     const std::string &body, const std::string &rootEnd = "</gpx>\n")
{
    // Joins the parts with a newline after the declaration and after the root tag, so an empty
    // declaration still leaves a leading newline, as in the NoDeclaration row.
    return declaration + "\n" + root + "\n" + body + rootEnd;
}

// A GPX 1.1 document around body.
std::string Document(const std::string &body)
{
    // Only the body changes between rows; the declaration and the root element in the GPX 1.1
    // namespace stay fixed.
    return Declared("<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                    "<gpx version=\"1.1\" creator=\"t\" xmlns=\"" + Gpx11 + "\">", body);
}

// Point k of a walk: its time k seconds after 08:00 of day (2024-06-day), where day is given.
std::string Point(int k, int day = 1, const std::string &inner = "")
{
    // Seconds since midnight, split into fields below: k = 3661 gives t = 32461, which prints as
    // 09:01:01. The hour wraps with % 24 but the day does not advance, so times stay in order only
    // while k < 57600.
    const int t = 8 * 3600 + k;
    // The formatted element is about thirty characters, so 64 bytes leaves room.
    char time[64];
    std::snprintf(time, sizeof time, "<time>2024-06-%02dT%02d:%02d:%02dZ</time>", day,
                  t / 3600 % 24, t / 60 % 60, t % 60);
    // std::to_string prints six decimals, so k = 1 gives lat "46.500100". Each k therefore has its
    // own position text. A day of 0 leaves out the time element, which gives an untimed point.
    return "<trkpt lat=\"" + std::to_string(46.5 + k * 1e-4) + "\" lon=\"" +
           std::to_string(11.8 + k * 1e-4) + "\">" + (day > 0 ? time : "") + inner + "</trkpt>\n";
}

// Points first to first + count - 1, each on its own day where days, all on the first else.
std::string Points(int first, int count, bool days = false)
{
    std::string points;
    for (int k = first; k < first + count; ++k) {
        // With days set, day runs 1 + k % 28, so k = 27 is on the 28th and k = 28 is back on the
        // 1st. No day is out of range for June.
        points += Point(k, days ? 1 + k % 28 : 1);
    }
    return points;
}

std::string Segment(const std::string &points)
{
    return "<trkseg>\n" + points + "</trkseg>";
}

std::string Track(const std::string &points)
{
    return "<trk>" + Segment(points) + "</trk>\n";
}

// One table row: its name, the whole document text, whether the split read must really use more
// than one piece, and how to split it.
struct PiecesCase
{
    const char *name;
    std::string text;
    // Tested as piecesRead > 1 == inPieces, so false means the split read must end up as a single
    // read.
    bool inPieces; // whether the file is to be read in pieces
    GpxSplitting splitting = EveryPoint;
};

// gtest finds this overload by argument lookup, so a failing row prints only its name and not its
// whole document.
void PrintTo(const PiecesCase &row, std::ostream *out)
{
    *out << row.name;
}

std::string WithLineEnds(const std::string &text, const std::string &ends)
{
    std::string out;
    for (const char c : text) {
        // Every '\n' is replaced, including those between points, so a piece boundary falls after
        // CR LF or a lone CR instead of LF.
        out += c == '\n' ? ends : std::string(1, c);
    }
    return out;
}

std::string ReplaceFirst(std::string text, const std::string &what, const std::string &with)
{
    // what must occur in text. If it does not, find returns npos and replace throws. Each call in
    // the table passes a string the target contains.
    return text.replace(text.find(what), what.size(), with);
}

const std::vector<PiecesCase> &Cases()
{
    // A namespaced extensions block, added to points so that some values appear only late in the
    // track or in every point.
    const std::string hr = "<extensions><x:TrackPointExtension "
                           "xmlns:x=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\">"
                           "<x:hr>131</x:hr></x:TrackPointExtension></extensions>";
    // Static, so the table is built on the first call and the reference stays valid for ValuesIn.
    // Rows marked false hold something the split read must not cut through, or something it may
    // only report the way a whole read would.
    static const std::vector<PiecesCase> cases = {
        {"OneSegment", Document(Track(Points(0, 12))), true},
        {"OneSegmentInFewPieces", Document(Track(Points(0, 12))), true, TwoPieces},
        {"TwoSegments",
         Document("<trk>" + Segment(Points(0, 5)) + Segment(Points(5, 5)) + "</trk>"), true},
        {"AnEmptySegmentBetween",
         Document("<trk>" + Segment(Points(0, 4)) + "<trkseg></trkseg>\n" + Segment(Points(4, 4)) +
                  "</trk>"),
         true},
        {"SeveralTracks",
         Document(Track(Points(0, 4)) + "<trk><name>b</name>" + Segment(Points(4, 4)) + "</trk>" +
                  Track(Points(8, 3))),
         true},
        {"TimesOnManyDays", Document(Track(Points(0, 30, true))), true},
        {"PointsWithoutTimesFirstAndBetween",
         Document(Track(Point(0, 0) + Point(1, 0) + Points(2, 3) + Point(5, 0) + Point(6, 0) +
                        Points(7, 3))),
         true},
        {"NoPointTimed", Document(Track(Point(0, 0) + Point(1, 0) + Point(2, 0) + Point(3, 0))),
         true},
        {"AValueFirstInALatePointAndOnlyThere",
         Document(Track(Points(0, 6) + Point(6, 1, "<ele>512.5</ele>") + Points(7, 2) +
                        Point(9, 1, hr) + Point(10, 1, "<ele>x</ele>"))),
         true},
        {"ValuesInEveryPoint",
         Document(Track(Point(0, 1, "<ele>1</ele>" + hr) + Point(1, 1, "<ele>2</ele>" + hr) +
                        Point(2, 1, "<ele>3</ele>" + hr))),
         true},
        {"WaypointsAndMetadataBefore",
         Document("<metadata><name>m</name></metadata>\n<wpt lat=\"1\" lon=\"2\"><name>w</name>"
                  "</wpt>\n" +
                  Track(Points(0, 6))),
         true},
        {"RoutesBeforeAndAfter",
         Document("<rte><rtept lat=\"1\" lon=\"2\"/><rtept lat=\"3\" lon=\"4\"/></rte>\n" +
                  Track(Points(0, 5)) + "<rte><rtept lat=\"5\" lon=\"6\"/></rte>\n" +
                  Track(Points(5, 3))),
         true},
        {"ACommentHoldingAPointTag",
         Document(Track(Points(0, 3) + "<!-- " + Point(90) + "-->\n" + Points(3, 3))), false},
        {"CDataHoldingAPointTag",
         Document(Track(Points(0, 3) + "<![CDATA[" + Point(91) + "]]>\n" + Points(3, 3))), false},
        {"ANamespacePrefixOnTheOpenElements",
         Declared("<?xml version=\"1.0\"?>", "<g:gpx version=\"1.1\" xmlns:g=\"" + Gpx11 + "\">",
                  "<g:trk><g:trkseg xmlns=\"" + Gpx11 + "\">\n" + Points(0, 6) +
                      "</g:trkseg></g:trk>\n",
                  "</g:gpx>\n"),
         true},
        {"PrefixedPointsAreReadWhole",
         Declared("<?xml version=\"1.0\"?>", "<g:gpx version=\"1.1\" xmlns:g=\"" + Gpx11 + "\">",
                  "<g:trk><g:trkseg>\n<g:trkpt lat=\"1\" lon=\"2\"/>\n<g:trkpt lat=\"3\" "
                  "lon=\"4\"/>\n</g:trkseg></g:trk>\n",
                  "</g:gpx>\n"),
         false},
        {"APrefixedPointAmongTheOthers",
         Declared("<?xml version=\"1.0\"?>",
                  "<gpx version=\"1.1\" xmlns=\"" + Gpx11 + "\" xmlns:g=\"" + Gpx11 + "\">",
                  Track(Points(0, 4) + "<g:trkpt lat=\"1\" lon=\"2\"></g:trkpt>\n" + Points(4, 4))),
         false, TwoPieces},
        {"APointTagOfAnotherNamespaceLast",
         Document(Track(Points(0, 8) + "<trkpt xmlns=\"urn:other\" lat=\"1\" lon=\"2\"/>\n")),
         false, TwoPieces},
        {"TheDefaultNamespaceDeclaredOnTrk",
         Declared("<?xml version=\"1.0\"?>", "<g:gpx version=\"1.1\" xmlns:g=\"" + Gpx11 + "\">",
                  "<trk xmlns=\"" + Gpx11 + "\">" + Segment(Points(0, 6)) + "</trk>\n",
                  "</g:gpx>\n"),
         true},
        {"ATrackOfAnotherNamespaceAfter",
         Document(Track(Points(0, 4)) + "<trk xmlns=\"urn:other\">" + Segment(Points(4, 4)) +
                  "</trk>\n"),
         false},
        {"PointTagsOutsideAnyTrack",
         Document("<trkpt lat=\"1\" lon=\"2\"/>\n<trkpt lat=\"3\" lon=\"4\"/>\n"), false},
        {"PointTagsInADeclarationNotEnded",
         "<?xml version=\"1.0 " + Points(0, 3) + "\"?>\n" + Document(Track(Points(0, 4))), false},
        {"AMalformedPointInALatePiece",
         Document(Track(Points(0, 8) + "<trkpt lat=\"abc\" lon=\"2\"/>\n" + Points(8, 3))), false},
        {"NotWellFormedInALatePiece",
         Document(Track(Points(0, 8) + "<trkpt lat=\"1\" lon=\"2\"><ele>1</elx></trkpt>\n" +
                        Points(8, 3))),
         false},
        {"ABadTimeInALatePiece",
         Document(Track(Points(0, 8) + ReplaceFirst(Point(8), "2024-06-01T", "2024-13-01T"))),
         false},
        {"AMalformedFirstPoint",
         Document(Track("<trkpt lat=\"1\" lon=\"east\"/>\n" + Points(0, 8))), false},
        {"TimesFarApartInTwoPieces",
         Document(Track(Points(0, 4) + ReplaceFirst(Point(4), "2024", "2099") + Points(5, 3))),
         false},
        {"TimesFarApartInOnePiece",
         Document(Track(Points(0, 2) + ReplaceFirst(Points(2, 4), "2024", "1901"))), false,
         TwoPieces},
        {"Truncated", Document(Track(Points(0, 8))).substr(0, 700), false},
        {"ADocumentType",
         Declared("<?xml version=\"1.0\"?>\n<!DOCTYPE gpx>",
                  "<gpx version=\"1.1\" xmlns=\"" + Gpx11 + "\">", Track(Points(0, 6))),
         false},
        {"Latin1Declared",
         Declared("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
                  "<gpx version=\"1.1\" xmlns=\"" + Gpx11 + "\">",
                  Track(Points(0, 4) + "<!-- caf\xE9 -->\n" + Points(4, 4))),
         false},
        {"AsciiDeclaredWithAnotherByteLate",
         Declared("<?xml version=\"1.0\" encoding=\"US-ASCII\"?>",
                  "<gpx version=\"1.1\" xmlns=\"" + Gpx11 + "\">",
                  Track(Points(0, 6) + "<!-- caf\xC3\xA9 -->\n" + Points(6, 2))),
         false},
        {"NoDeclaration", Declared("", "<gpx xmlns=\"" + Gpx11 + "\">", Track(Points(0, 6))), true},
        {"AByteOrderMark", "\xEF\xBB\xBF" + Document(Track(Points(0, 6))), true},
        {"CrLf", WithLineEnds(Document(Track(Points(0, 8))), "\r\n"), true},
        {"CrAlone", WithLineEnds(Document(Track(Points(0, 8))), "\r"), true},
    };
    return cases;
}

// An empty fixture, needed only so TEST_P can take PiecesCase rows as its parameter.
class GpxInPieces : public ::testing::TestWithParam<PiecesCase>
{
};

TEST_P(GpxInPieces, GivesWhatTheReadFromStartToEndGives)
{
    const PiecesCase &c = GetParam();
    // The two template arguments pick two different stores, so the whole read and the split read
    // never share storage.
    TrackData &whole = ScratchStore<0>();
    TrackData &pieces = ScratchStore<1>();
    // A track before in both, whose slots a read that keeps no point must leave as they were.
    const std::string before = Document(Track(Points(500, 40)));
    // The same 40-point track goes into both stores first. If the case then keeps no point, the
    // check below can compare what is left in the old slots.
    for (TrackData *store : {&whole, &pieces}) {
        MemorySource source(before);
        // Read with one piece so the stores are set up the same way, whatever the row's splitting.
        ASSERT_EQ(ReadGpx(source, *store, {.pieces = 1}).outcome,
                  TrackReadResult::Outcome::Complete);
    }

    // Each read reports its number of pieces through the pointer passed in its splitting.
    std::size_t wholeRead = 0, piecesRead = 0;
    MemorySource wholeSource(c.text);
    const TrackReadResult wholeResult =
        ReadGpx(wholeSource, whole, {.pieces = 1, .piecesRead = &wholeRead});
    // A copy, because the table row is const and shared; only the copy gets the counter pointer.
    GpxSplitting splitting = c.splitting;
    splitting.piecesRead = &piecesRead;
    // A new source for the second read, so it starts at byte 0 and is not affected by the first
    // read's position.
    MemorySource piecesSource(c.text);
    const TrackReadResult piecesResult = ReadGpx(piecesSource, pieces, splitting);

    // A splitting with pieces = 1 must never split.
    EXPECT_EQ(wholeRead, 1u);
    EXPECT_EQ(piecesRead > 1, c.inPieces) << piecesRead;
    EXPECT_EQ(piecesResult.outcome, wholeResult.outcome);
    EXPECT_EQ(piecesResult.problem, wholeResult.problem);
    EXPECT_EQ(piecesResult.declaresCount, wholeResult.declaresCount);
    // Compares the whole stores as snapshots, not only the outcome, so any slot the split read
    // writes differently fails here.
    EXPECT_TRUE(TrackSnapshot(pieces) == TrackSnapshot(whole));
    // The 40 matches the 40 points of the earlier track, whose slots must be left as the whole
    // read left them.
    if (whole.PointCount == 0) {
        for (std::int32_t slot = 0; slot < 40; ++slot) {
            ASSERT_EQ(pieces.X[slot], whole.X[slot]) << slot;
            ASSERT_EQ(pieces.Time[slot], whole.Time[slot]) << slot;
        }
    }
}

// Each row's name becomes its test name, so names must be unique and made only of letters and
// digits, as they are.
INSTANTIATE_TEST_SUITE_P(Table, GpxInPieces, ::testing::ValuesIn(Cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The sources a file is read in pieces from: a file as the loader opens it (sniffed first, then
// replayed) and the bytes in memory, read anywhere whatever was read in order before; and a pipe,
// which cannot be.
TEST(GpxInPieces, ReadFromEverySourceThatReadsAnywhere)
{
    // Twenty points, so a read with EveryPoint splitting is expected to use exactly 20 pieces
    // below.
    const std::string text = Document(Track(Points(0, 20)));
    const TempFile file(text);
    // Starts at -1 so no valid descriptor is held until pipe succeeds.
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[1]);
    // Opening the read end by its /dev/fd path makes the pipe look like a file path to FileSource.
    const std::string pipe = "/dev/fd/" + std::to_string(ends[0]);

    FileSource plain(file.path());
    FileSource sniffed(file.path());
    std::array<char, 10> head{};
    // Exactly 10 bytes must be taken, so the replayed head matches the first 10 bytes of the file.
    ASSERT_EQ(sniffed.read(head.data(), head.size()).count, head.size());
    ReplaySource replayed(sniffed, {head.data(), head.size()}, true);
    MemorySource memory(text);
    FileSource fromPipe(pipe);
    struct Row
    {
        const char *name;
        ByteSource &source;
        bool readsAnywhere;
    } rows[] = {
        {"AFile", plain, true},
        {"AFileSniffedAndReplayed", replayed, true},
        {"Memory", memory, true},
        {"APipe", fromPipe, false},
    };
    for (Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::array<char, 7> some{};
        // Reading a little in order first shows that readAt and the size do not depend on the
        // current read position.
        row.source.read(some.data(), some.size());
        // A source that cannot read at an offset has no size for it; that is how the reader can
        // tell it to read from start to end.
        ASSERT_EQ(row.source.sizeForReadingAt().has_value(), row.readsAnywhere);
        if (!row.readsAnywhere) {
            // A pipe cannot seek, so reading at an offset reports ESPIPE, and the rest of the row
            // is skipped.
            EXPECT_EQ(row.source.readAt(0, some.data(), some.size()).error, ESPIPE);
            continue;
        }
        EXPECT_EQ(*row.source.sizeForReadingAt(), text.size());
        std::array<char, 16> bytes{};
        // Offset 40 is inside the declaration and root tag, so this tests plain byte ranges, not
        // XML structure.
        const ByteSource::Block block = row.source.readAt(40, bytes.data(), bytes.size());
        EXPECT_EQ(std::string(bytes.data(), block.count), text.substr(40, 16));
        // Reading at exactly the end gives zero bytes, not an error.
        EXPECT_EQ(row.source.readAt(text.size(), bytes.data(), bytes.size()).count, 0u);

        // Goes back to the start, because ReadGpx reads the head in order from the current
        // position.
        ASSERT_TRUE(row.source.rewind());
        std::size_t piecesRead = 0;
        GpxSplitting splitting = EveryPoint;
        splitting.piecesRead = &piecesRead;
        // The same scratch stores as the table test; both are filled again on every row, so
        // earlier contents do not matter.
        TrackData &pieces = ScratchStore<1>();
        EXPECT_EQ(ReadGpx(row.source, pieces, splitting).outcome,
                  TrackReadResult::Outcome::Complete);
        EXPECT_EQ(piecesRead, 20u);
        TrackData &whole = ScratchStore<0>();
        MemorySource again(text);
        // The reference read always uses memory and one piece, so each source is compared with the
        // same result.
        ReadGpx(again, whole, {.pieces = 1});
        EXPECT_TRUE(TrackSnapshot(pieces) == TrackSnapshot(whole));
    }
    ::close(ends[0]);
}

} // namespace
