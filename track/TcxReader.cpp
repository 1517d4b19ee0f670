/*
 * Reads a TCX document into a track through expat, feeding it in 64 KiB blocks so that memory does
 * not grow with the file. The handlers keep the kind of each open element by depth, and they
 * classify each start tag from its parent's kind and its namespace. Laps and tracks ask the
 * builder for segments. A Trackpoint gathers its time, position and measured values into one
 * sample, which goes to the builder when the Trackpoint ends. The first fatal problem is recorded
 * with its line and column and stops the parser. ReadThinningToFit is given a function that builds
 * a fresh pass, with its own parser, for each reading it makes.
 */
#include "track/TcxReader.h"

#include "track/Numerals.h"
#include "track/Quoting.h"
#include "track/TimeStamp.h"
#include "track/TrackBuilder.h"
#include "track/TrackSyntax.h"
#include "track/XmlReading.h"

#include <expat.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

namespace {

using xmlreading::Name;
using xmlreading::NamespaceSeparator;
using xmlreading::SetHandlers;
using xmlreading::SplitName;

// The size asked of XML_GetBuffer on each round; it is an int because expat takes its lengths as
// int.
constexpr int BlockSize = 64 * 1024;
// Only a root in this namespace, or in none, is accepted; the other TCX elements are then matched
// against whichever namespace the root had.
constexpr std::string_view TcxNamespace =
    "http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2";
// The longest text of an element that is kept: any numeral the coordinates accept, and far
// more than a time needs. Longer text is no value of ours.
constexpr std::size_t LongestValue = LongestRealNumeral;

// The elements that matter, by where they stand: Activity > Lap > Track > Trackpoint, Course >
// Track > Trackpoint, and inside a Trackpoint its time, position and measured values.
enum class Element : std::uint8_t
{
    // Anything not tracked, including a known name in the wrong place. The children of such an
    // element are Other too, except Activity or Course in the root's namespace.
    Other,
    Root,
    Activity,
    Course,
    Lap,
    Track,
    Trackpoint,
    Time,
    Position,
    Latitude,
    Longitude,
    Altitude,
    HeartRate, // HeartRateBpm, which holds its number in a Value
    HeartRateValue,
    Cadence,
    Extensions,
    Tpx, // the activity extension's element of a point
    Speed,
    Watts
};

// Only these kinds have their text gathered: start clears the buffer for them and end parses what
// was gathered.
bool HoldsText(Element element)
{
    switch (element) {
    case Element::Time:
    case Element::Latitude:
    case Element::Longitude:
    case Element::Altitude:
    case Element::HeartRateValue:
    case Element::Cadence:
    case Element::Speed:
    case Element::Watts:
        return true;
    default:
        return false;
    }
}

// What an element of the TCX namespace is, by its parent.
Element TcxElement(Element parent, std::string_view local)
{
    // A name is known only under its expected parent, so a Trackpoint directly under a Lap, for
    // example, is Other.
    switch (parent) {
    case Element::Activity:
        return local == "Lap" ? Element::Lap : Element::Other;
    case Element::Course:
        return local == "Lap" ? Element::Lap : local == "Track" ? Element::Track : Element::Other;
    case Element::Lap:
        return local == "Track" ? Element::Track : Element::Other;
    case Element::Track:
        return local == "Trackpoint" ? Element::Trackpoint : Element::Other;
    case Element::Trackpoint:
        return local == "Time"             ? Element::Time
               : local == "Position"       ? Element::Position
               : local == "AltitudeMeters" ? Element::Altitude
               : local == "HeartRateBpm"   ? Element::HeartRate
               : local == "Cadence"        ? Element::Cadence
               : local == "Extensions"     ? Element::Extensions
                                           : Element::Other;
    case Element::Position:
        return local == "LatitudeDegrees"    ? Element::Latitude
               : local == "LongitudeDegrees" ? Element::Longitude
                                             : Element::Other;
    case Element::HeartRate:
        return local == "Value" ? Element::HeartRateValue : Element::Other;
    default:
        break;
    }
    // Activities stand in Activities or in the sports of a multi-sport session.
    if (local == "Activity") {
        return Element::Activity;
    }
    return local == "Course" ? Element::Course : Element::Other;
}

// The text of the element being read, as expat hands it over in pieces, without the
// whitespace around it and kept to LongestValue bytes.
class ElementText
{
public:
    void clear()
    {
        m_text.clear();
        m_spaceBefore = false;
        m_tooLong = false;
    }

    // Each piece is trimmed at both ends, and whitespace trimmed between pieces comes back as one
    // space once more text follows. So "12 " then "34" gives "12 34", which then fails to parse,
    // while leading and trailing whitespace never shows.
    void append(std::string_view piece)
    {
        std::size_t begin = 0;
        std::size_t end = piece.size();
        while (begin < end && tracksyntax::IsWhitespace(piece[begin])) {
            ++begin;
        }
        // A piece of whitespace alone counts as a gap only after some text has been kept, so
        // leading whitespace spread over several pieces is dropped.
        if (begin == end) {
            m_spaceBefore = m_spaceBefore || !m_text.empty();
            return;
        }
        // This needs no bound check: piece[begin] is not whitespace, so end stops above begin.
        while (tracksyntax::IsWhitespace(piece[end - 1])) {
            --end;
        }
        if ((m_spaceBefore || begin > 0) && !m_text.empty()) {
            keep(" "); // whitespace inside the text stays, to make a bad value bad
        }
        keep(piece.substr(begin, end - begin));
        m_spaceBefore = end < piece.size();
    }

    [[nodiscard]] std::string_view text() const { return m_text; }
    [[nodiscard]] bool tooLong() const { return m_tooLong; }

private:
    // Text past the room that is left is cut off and flagged, so a text of any length costs at
    // most LongestValue bytes. Since m_text never grows past LongestValue, room never wraps
    // around.
    void keep(std::string_view part)
    {
        const std::size_t room = LongestValue - m_text.size();
        if (part.size() > room) {
            m_tooLong = true;
            part = part.substr(0, room);
        }
        m_text.append(part);
    }

    std::string m_text;
    bool m_spaceBefore = false;
    bool m_tooLong = false;
};

// One pass over the document, giving every point to the builder.
class TcxPass
{
public:
    // XML_ParserCreateNS makes expat report each name as namespace, separator and local name,
    // which SplitName takes apart. A null parser is reported by run, not here.
    explicit TcxPass(TrackBuilder &builder)
        : m_builder(builder), m_parser(XML_ParserCreateNS(nullptr, NamespaceSeparator))
    {
    }
    ~TcxPass()
    {
        if (m_parser) {
            XML_ParserFree(m_parser);
        }
    }
    // The parser holds this object's address as its user data and is freed in the destructor, so a
    // pass is neither copied nor moved.
    TcxPass(const TcxPass &) = delete;
    TcxPass &operator=(const TcxPass &) = delete;
    TcxPass(TcxPass &&) = delete;
    TcxPass &operator=(TcxPass &&) = delete;

    // Bytes are read straight into the parser's own buffer. A read of zero bytes is the last call,
    // which lets expat report a document that ends too early.
    TrackReadResult run(ByteSource &source)
    {
        if (!m_parser) {
            return StoppedReading("no memory to parse XML");
        }
        SetHandlers(m_parser, this, &TcxPass::onStart, &TcxPass::onEnd, &TcxPass::onText,
                    &TcxPass::onDoctype);

        for (;;) {
            void *buffer = XML_GetBuffer(m_parser, BlockSize);
            if (!buffer) {
                return StoppedReading("no memory to parse XML");
            }
            const ByteSource::Block block = source.read(static_cast<char *>(buffer), BlockSize);
            if (block.error != 0) {
                return StoppedReading(where() +
                                      "cannot read further: " + std::strerror(block.error));
            }
            const bool last = block.count == 0;
            // A stop made by fail also comes back as an error status, so the problem fail recorded
            // is preferred to expat's own message.
            if (XML_ParseBuffer(m_parser, static_cast<int>(block.count), last) != XML_STATUS_OK) {
                if (m_problem.empty()) {
                    m_problem = where() + "the XML is not well formed (" +
                                XML_ErrorString(XML_GetErrorCode(m_parser)) + ")";
                }
                return StoppedReading(m_problem);
            }
            if (last) {
                break;
            }
        }
        // A well-formed TCX file whose Trackpoints all lack a Position ends here.
        if (m_builder.count() == 0) {
            return StoppedReading("the file holds no Trackpoint with a Position");
        }
        return {};
    }

private:
    static void XMLCALL onStart(void *self, const XML_Char *name, const XML_Char **)
    {
        static_cast<TcxPass *>(self)->start(SplitName(name));
    }
    static void XMLCALL onEnd(void *self, const XML_Char *) { static_cast<TcxPass *>(self)->end(); }
    // Text is taken only while the innermost open element is the one being gathered, so text
    // inside a child element is left out.
    static void XMLCALL onText(void *self, const XML_Char *text, int length)
    {
        auto *pass = static_cast<TcxPass *>(self);
        if (pass->m_textDepth == pass->m_depth) {
            pass->m_text.append({text, static_cast<std::size_t>(length)});
        }
    }
    // Any document type declaration stops the read at its start.
    static void XMLCALL onDoctype(void *self, const XML_Char *, const XML_Char *, const XML_Char *,
                                  int)
    {
        static_cast<TcxPass *>(self)->fail("a document type declaration is not accepted");
    }

    // Expat counts columns from zero, hence the added one; its lines already count from one.
    [[nodiscard]] std::string where() const
    {
        return "line " + std::to_string(XML_GetCurrentLineNumber(m_parser)) + ", column " +
               std::to_string(XML_GetCurrentColumnNumber(m_parser) + 1) + ": ";
    }

    // Only the first problem is kept, so the message names the cause and not what followed it.
    // XML_FALSE makes the stop final rather than resumable.
    void fail(const std::string &what)
    {
        if (m_problem.empty()) {
            m_problem = where() + what;
        }
        XML_StopParser(m_parser, XML_FALSE);
    }

    void start(const Name &name)
    {
        if (!m_problem.empty()) {
            return; // stopping: expat may still report what it had begun
        }
        // The parent is read before the depth grows. Elements deeper than the 32 entries of m_path
        // are not stored, so their children see an Other parent and nothing at that depth is
        // recognised.
        const Element parent = m_depth < m_path.size() ? m_path[m_depth] : Element::Other;
        ++m_depth;
        Element element = Element::Other;
        // A wrong root has already stopped the parse in isRoot, so leaving m_path untouched does
        // no harm.
        if (m_depth == 1) {
            if (!isRoot(name)) {
                return;
            }
            element = Element::Root;
        } else if (parent == Element::Extensions) {
            // The extension's namespace is its writer's choice of prefix and version: its
            // elements are known by their local names.
            element = name.local == "TPX" ? Element::Tpx : Element::Other;
        } else if (parent == Element::Tpx) {
            element = name.local == "Speed"   ? Element::Speed
                      : name.local == "Watts" ? Element::Watts
                                              : Element::Other;
        } else if (name.space == m_space) {
            element = TcxElement(parent, name.local);
        }
        switch (element) {
        case Element::Lap:
        case Element::Track:
            // Both a Lap and each Track inside it ask the builder for a new segment.
            m_builder.startSegment();
            break;
        case Element::Trackpoint:
            // Each Trackpoint starts from an empty sample, so no value carries over from the point
            // before.
            m_sample = {};
            m_hasPosition = false;
            break;
        case Element::Position:
            // These are cleared so that endPosition can tell a missing coordinate from one left
            // behind by an earlier Position.
            m_latitude.reset();
            m_longitude.reset();
            break;
        default:
            break;
        }
        if (HoldsText(element)) {
            m_text.clear();
            m_textDepth = m_depth;
        }
        if (m_depth < m_path.size()) {
            m_path[m_depth] = element;
        }
    }

    // A TrainingCenterDatabase root with no namespace is accepted as well as one in the TCX
    // namespace; any other name or namespace stops the read.
    bool isRoot(const Name &name)
    {
        if (name.local != "TrainingCenterDatabase") {
            fail("the file is XML but not TCX: its root element is " +
                 pelmora::QuoteFileText(name.local));
            return false;
        }
        if (!name.space.empty() && name.space != TcxNamespace) {
            fail("the file is XML but not TCX: its root element TrainingCenterDatabase is of "
                 "the namespace " +
                 pelmora::QuoteFileText(name.space));
            return false;
        }
        m_space = std::string(name.space);
        return true;
    }

    void end()
    {
        if (!m_problem.empty()) {
            return;
        }
        const Element element = m_depth < m_path.size() ? m_path[m_depth] : Element::Other;
        // The depth is reset so that the text of a later sibling at the same depth, which holds no
        // value, is not gathered.
        if (HoldsText(element)) {
            m_textDepth = 0;
        }
        switch (element) {
        case Element::Time:
            // Unlike a measured value, a Time that is too long or does not parse stops the whole
            // read.
            m_sample.time = m_text.tooLong() ? std::nullopt : ParseIsoTime(m_text.text());
            if (!m_sample.time) {
                fail("the Time " + pelmora::QuoteFileText(m_text.text()) +
                     " is not an ISO 8601 time");
            }
            break;
        case Element::Latitude:
            m_latitude = coordinate("LatitudeDegrees");
            break;
        case Element::Longitude:
            m_longitude = coordinate("LongitudeDegrees");
            break;
        case Element::Position:
            endPosition();
            break;
        case Element::Altitude:
            measured(PointValue::Elevation);
            break;
        case Element::HeartRateValue:
            measured(PointValue::HeartRate);
            break;
        case Element::Cadence:
            measured(PointValue::Cadence);
            break;
        case Element::Speed:
            measured(PointValue::Speed);
            break;
        case Element::Watts:
            measured(PointValue::Power);
            break;
        case Element::Trackpoint:
            if (m_hasPosition) {
                m_builder.add(m_sample);
            } // a point without a position (a pause, a sensor alone) is no place on the map
            break;
        default:
            break;
        }
        --m_depth;
    }

    // Whether the text was cut at LongestValue or rejected by ParseCoordinate, the read fails, and
    // at most LongestQuote bytes of the text are quoted.
    std::optional<float> coordinate(const char *which)
    {
        const std::optional<float> value =
            m_text.tooLong() ? std::nullopt : pelmora::ParseCoordinate(m_text.text());
        if (!value) {
            fail(std::string("the ") + which + " " + pelmora::QuoteFileText(m_text.text()) +
                 " is not a finite number");
        }
        return value;
    }

    // Latitude becomes y and longitude x. A coordinate given twice keeps its last value, since
    // each end overwrites the optional.
    void endPosition()
    {
        if (!m_latitude) {
            fail("a Position without LatitudeDegrees");
        } else if (!m_longitude) {
            fail("a Position without LongitudeDegrees");
        } else {
            m_sample.x = *m_longitude;
            m_sample.y = *m_latitude;
            m_hasPosition = true;
        }
    }

    // A value that is no number is passed over: it says nothing of the track.
    void measured(PointValue which)
    {
        if (m_text.tooLong()) {
            return;
        }
        // Measured values use the same numeral syntax as coordinates, so "142" and "3.5" are read,
        // while an infinite or out-of-range value is dropped without a message.
        if (const std::optional<float> value = pelmora::ParseCoordinate(m_text.text())) {
            m_sample.set(which, *value);
        }
    }

    TrackBuilder &m_builder;
    XML_Parser m_parser;
    std::string m_problem;

    std::string m_space; // of the root, which TCX's own elements share
    std::size_t m_depth = 0;
    // Entry d holds the kind of the open element at depth d; entry 0 stays Other as the root's
    // parent.
    std::array<Element, 32> m_path{};

    ElementText m_text;
    std::size_t m_textDepth = 0; // of the element whose text is kept; 0 for none

    TrackSample m_sample;
    // Set only by a Position with both coordinates; only then does the Trackpoint become a point.
    bool m_hasPosition = false;
    std::optional<float> m_latitude, m_longitude;
};

} // namespace

TrackReadResult ReadTcx(ByteSource &source, TrackData &store)
{
    // Each pass is built inside the function, so every reading has its own parser and starts from
    // depth zero.
    return ReadThinningToFit(source, store, TrackFormat::Tcx,
                             [](ByteSource &bytes, TrackBuilder &builder) {
                                 TcxPass pass(builder);
                                 return pass.run(bytes);
                             });
}

} // namespace pelmora
