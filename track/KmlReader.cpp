#include "track/KmlReader.h"

#include "track/Numerals.h"
#include "track/Quoting.h"
#include "track/TimeStamp.h"
#include "track/TrackBuilder.h"
#include "track/TrackSyntax.h"
#include "track/XmlReading.h"
#include "track/ZipLibrary.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

using xmlreading::Name;
using xmlreading::NamespaceSeparator;
using xmlreading::SetHandlers;
using xmlreading::SplitName;

using tracksyntax::IsWhitespace;
using namespace std::string_view_literals;

constexpr int BlockSize = 64 * 1024;
constexpr std::string_view GxNamespace = "http://www.google.com/kml/ext/2.2";
// The longest text of a when or a value that is kept: any numeral the coordinates accept,
// and far more than a time needs. Longer text is no value of ours.
constexpr std::size_t LongestValue = LongestRealNumeral;
// A place is two or three such numerals and what separates them.
constexpr std::size_t LongestPlace = 3 * LongestRealNumeral + 2;
// A track's values follow all its coords, so its points wait for the end of the track,
// held in memory: up to this many of them. A longer track is taken as it comes, without its
// values. Its whens come before its coords, and are held for as many points as the store
// takes.
constexpr std::size_t PairedPointLimit = std::size_t{1} << 20;
constexpr std::size_t TimedPointLimit = TrackCapacity;

// The kinds of points a document may hold, in the order they are preferred: a file's tracks
// are its recording; lacking them, its lines are the path; lacking those, its places.
enum class PointKind : std::uint8_t
{
    None,
    Point,
    Line,
    Track
};

// The elements that matter, by where they stand: Track > when, coord and ExtendedData >
// SchemaData > SimpleArrayData > value; LineString > coordinates; Point > coordinates.
enum class Element : std::uint8_t
{
    Other,
    Root,
    Track,
    When,
    Coord,
    ExtendedData,
    SchemaData,
    ArrayData,
    ArrayValue,
    LineString,
    Point,
    Coordinates
};

bool IsKmlNamespace(std::string_view space)
{
    return space.empty() || space == "http://www.opengis.net/kml/2.2"sv ||
           space == "http://www.opengis.net/kml/2.3"sv ||
           space.starts_with("http://earth.google.com/kml/2."sv);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// The measured value an array of a track's ExtendedData holds, by the array's name as the
// writers of tracks name them.
std::optional<PointValue> ArrayValueNamed(std::string_view name)
{
    const auto named = [name](std::initializer_list<std::string_view> names) {
        return std::any_of(names.begin(), names.end(), [name](std::string_view known) {
            return EqualsIgnoringCase(name, known);
        });
    };
    if (named({"heartrate"sv, "hr"sv})) {
        return PointValue::HeartRate;
    }
    if (named({"cadence"sv, "cad"sv})) {
        return PointValue::Cadence;
    }
    if (named({"power"sv, "watts"sv})) {
        return PointValue::Power;
    }
    if (named({"speed"sv})) {
        return PointValue::Speed;
    }
    if (named({"temperature"sv, "temp"sv, "atemp"sv})) {
        return PointValue::Temperature;
    }
    return std::nullopt;
}

// A longitude, a latitude and an altitude (NaN where not given).
struct Place
{
    float lon = 0.0f;
    float lat = 0.0f;
    float alt = TrackSample::NoValue();
};

// A place written as two or three numbers, between commas (a coordinates tuple) or
// whitespace (a coord); nothing when the text is not that.
std::optional<Place> ParsePlace(std::string_view text, bool commas)
{
    std::array<float, 3> numbers{0.0f, 0.0f, TrackSample::NoValue()};
    std::size_t count = 0;
    std::size_t at = 0;
    for (;;) {
        std::size_t end = commas ? std::min(text.find(',', at), text.size()) : at;
        while (!commas && end < text.size() && !IsWhitespace(text[end])) {
            ++end;
        }
        if (count == numbers.size()) {
            return std::nullopt;
        }
        const std::optional<float> number = pelmora::ParseCoordinate(text.substr(at, end - at));
        if (!number) {
            return std::nullopt;
        }
        numbers[count++] = *number;
        if (end == text.size()) {
            break;
        }
        at = end + 1;
        while (!commas && at < text.size() && IsWhitespace(text[at])) {
            ++at;
        }
    }
    if (count < 2) {
        return std::nullopt;
    }
    return Place{numbers[0], numbers[1], numbers[2]};
}

// The text of the element being read, as expat hands it over in pieces, without the
// whitespace around it and kept to a limit.
class ElementText
{
public:
    void clear(std::size_t limit)
    {
        m_text.clear();
        m_limit = limit;
        m_spaceBefore = false;
        m_tooLong = false;
    }

    void append(std::string_view piece)
    {
        std::size_t begin = 0;
        std::size_t end = piece.size();
        while (begin < end && IsWhitespace(piece[begin])) {
            ++begin;
        }
        if (begin == end) {
            m_spaceBefore = m_spaceBefore || !m_text.empty();
            return;
        }
        while (IsWhitespace(piece[end - 1])) {
            --end;
        }
        if ((m_spaceBefore || begin > 0) && !m_text.empty()) {
            keep(" "); // whitespace inside the text stays: it separates a coord's numbers
        }
        keep(piece.substr(begin, end - begin));
        m_spaceBefore = end < piece.size();
    }

    [[nodiscard]] std::string_view text() const { return m_text; }
    [[nodiscard]] bool tooLong() const { return m_tooLong; }

private:
    void keep(std::string_view part)
    {
        const std::size_t room = m_limit - std::min(m_limit, m_text.size());
        if (part.size() > room) {
            m_tooLong = true;
            part = part.substr(0, room);
        }
        m_text.append(part);
    }

    std::string m_text;
    std::size_t m_limit = 0;
    bool m_spaceBefore = false;
    bool m_tooLong = false;
};

// The KML entry of an archive as a source of bytes, inflated block by block as it is read.
class ZipEntrySource : public ByteSource
{
public:
    // So much KML is far beyond any track the store can hold: it is an archive made to
    // inflate without end.
    static constexpr std::uint64_t LargestDocument = std::uint64_t{2} << 30;

    ZipEntrySource(const ZipLibrary &zip, zip_t *archive, zip_uint64_t index, std::string name)
        : m_zip(zip), m_archive(archive), m_index(index), m_name(std::move(name))
    {
    }
    ~ZipEntrySource() override { close(); }
    ZipEntrySource(const ZipEntrySource &) = delete;
    ZipEntrySource &operator=(const ZipEntrySource &) = delete;
    ZipEntrySource(ZipEntrySource &&) = delete;
    ZipEntrySource &operator=(ZipEntrySource &&) = delete;

    bool open()
    {
        close();
        m_file = m_zip.openEntry(m_archive, m_index, 0);
        if (!m_file) {
            m_problem =
                m_name + " cannot be read from the archive (" + m_zip.archiveText(m_archive) + ")";
            return false;
        }
        m_inflated = 0;
        return true;
    }

    Block read(char *buffer, std::size_t size) override
    {
        if (!m_file) {
            return {0, EIO};
        }
        const zip_int64_t got = m_zip.readEntry(m_file, buffer, size);
        if (got < 0) {
            m_problem = m_name + ", byte " + std::to_string(m_inflated) +
                        ": the archive is damaged (" + m_zip.entryText(m_file) + ")";
            return {0, EIO};
        }
        m_inflated += static_cast<std::uint64_t>(got);
        if (m_inflated > LargestDocument) {
            m_problem = m_name + " inflates to more than 2 GiB, and is not read further";
            return {0, EFBIG};
        }
        return {static_cast<std::size_t>(got), 0};
    }

    // The entry inflated again from its start, for a second pass over the document.
    bool rewind() override { return open(); }

    [[nodiscard]] const std::string &name() const { return m_name; }
    // Why the last open or read failed.
    [[nodiscard]] const std::string &problem() const { return m_problem; }

private:
    void close()
    {
        if (m_file) {
            m_zip.closeEntry(m_file);
            m_file = nullptr;
        }
    }

    const ZipLibrary &m_zip;
    zip_t *m_archive;
    zip_uint64_t m_index;
    std::string m_name;
    zip_file_t *m_file = nullptr;
    std::uint64_t m_inflated = 0;
    std::string m_problem;
};

// Where a document comes from, as messages name it.
struct KmlDocument
{
    std::string where;                     // before a line and column: "" or "doc.kml, "
    std::string subject;                   // of "... holds no ...": "the file" or "doc.kml"
    const ZipEntrySource *entry = nullptr; // says why a read of an archive's entry failed
};

// One pass over the document. The first takes the best kind of points as it finds them,
// starting the track again when a better kind appears; when the file holds more than the
// store, a second pass knows the kind and takes only it.
class KmlPass
{
public:
    KmlPass(TrackBuilder &builder, const KmlDocument &document, PointKind knownKind)
        : m_builder(builder), m_document(document), m_kind(knownKind),
          m_kindKnown(knownKind != PointKind::None),
          m_parser(XML_ParserCreateNS(nullptr, NamespaceSeparator))
    {
    }
    ~KmlPass()
    {
        if (m_parser) {
            XML_ParserFree(m_parser);
        }
    }
    KmlPass(const KmlPass &) = delete;
    KmlPass &operator=(const KmlPass &) = delete;
    KmlPass(KmlPass &&) = delete;
    KmlPass &operator=(KmlPass &&) = delete;

    TrackReadResult run(ByteSource &source)
    {
        if (!m_parser) {
            return StoppedReading("no memory to parse XML");
        }
        SetHandlers(m_parser, this, &KmlPass::onStart, &KmlPass::onEnd, &KmlPass::onText,
                    &KmlPass::onDoctype);

        for (;;) {
            void *buffer = XML_GetBuffer(m_parser, BlockSize);
            if (!buffer) {
                return StoppedReading("no memory to parse XML");
            }
            const ByteSource::Block block = source.read(static_cast<char *>(buffer), BlockSize);
            if (block.error != 0) {
                return StoppedReading(m_document.entry ? m_document.entry->problem()
                                                       : where() + "cannot read further: " +
                                                             std::strerror(block.error));
            }
            const bool last = block.count == 0;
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
        if (m_builder.count() == 0) {
            return StoppedReading(m_document.subject +
                                  " holds no Track, LineString or Point coordinates");
        }
        return {};
    }

    // The kind of the points taken.
    [[nodiscard]] PointKind kind() const { return m_kind; }

private:
    static void XMLCALL onStart(void *self, const XML_Char *name, const XML_Char **attributes)
    {
        static_cast<KmlPass *>(self)->start(SplitName(name), attributes);
    }
    static void XMLCALL onEnd(void *self, const XML_Char *) { static_cast<KmlPass *>(self)->end(); }
    static void XMLCALL onText(void *self, const XML_Char *text, int length)
    {
        auto *pass = static_cast<KmlPass *>(self);
        const std::string_view piece(text, static_cast<std::size_t>(length));
        if (pass->m_textDepth == pass->m_path.size()) {
            pass->m_text.append(piece);
        } else if (pass->m_coordinatesDepth == pass->m_path.size()) {
            pass->scanCoordinates(piece);
        }
    }
    static void XMLCALL onDoctype(void *self, const XML_Char *, const XML_Char *, const XML_Char *,
                                  int)
    {
        auto *pass = static_cast<KmlPass *>(self);
        pass->fail(pass->where() + "a document type declaration is not accepted");
    }

    [[nodiscard]] std::string where() const
    {
        return whereAt(XML_GetCurrentLineNumber(m_parser),
                       XML_GetCurrentColumnNumber(m_parser) + 1);
    }
    [[nodiscard]] std::string whereAt(std::uint64_t line, std::uint64_t column) const
    {
        return m_document.where + "line " + std::to_string(line) + ", column " +
               std::to_string(column) + ": ";
    }

    // Stops the parse; problem says where and what.
    void fail(const std::string &problem)
    {
        if (m_problem.empty()) {
            m_problem = problem;
        }
        XML_StopParser(m_parser, XML_FALSE);
    }

    // Whether points of kind may be taken.
    [[nodiscard]] bool wants(PointKind kind) const
    {
        return m_kindKnown ? kind == m_kind : kind >= m_kind;
    }

    // Whether a point of kind is taken: of the best kind so far, yes; of a better one, the
    // track starts again with it.
    bool accept(PointKind kind)
    {
        if (kind == m_kind) {
            return true;
        }
        if (m_kindKnown || kind < m_kind) {
            return false;
        }
        if (m_kind != PointKind::None) {
            m_builder.restart();
        }
        m_kind = kind;
        return true;
    }

    void start(const Name &name, const XML_Char **attributes)
    {
        if (!m_problem.empty()) {
            return; // stopping: expat may still report what it had begun
        }
        const Element parent = m_path.empty() ? Element::Other : m_path.back();
        const bool kml = name.space == m_kmlSpace;
        // A track's own elements are KML's in 2.3 and Google's extension's in 2.2; either is
        // taken in either.
        const bool trackSpace = kml || name.space == GxNamespace;
        Element element = Element::Other;
        if (m_path.empty()) {
            if (!isRoot(name)) {
                return;
            }
            element = Element::Root;
        } else if (m_trackDepth != 0) {
            element = trackSpace ? TrackElement(parent, name.local) : Element::Other;
        } else if (trackSpace && name.local == "Track") {
            element = Element::Track;
        } else if (kml && name.local == "LineString") {
            element = Element::LineString;
        } else if (kml && name.local == "Point") {
            element = Element::Point;
        } else if (kml && name.local == "coordinates" &&
                   (parent == Element::LineString || parent == Element::Point)) {
            element = Element::Coordinates;
        }
        m_path.push_back(element);
        switch (element) {
        case Element::Track:
            beginTrack();
            break;
        case Element::When:
        case Element::ArrayValue:
            beginText(LongestValue);
            break;
        case Element::Coord:
            beginText(LongestPlace);
            break;
        case Element::ArrayData:
            beginArray(attributes);
            break;
        case Element::LineString:
            m_newSegment = true;
            break;
        case Element::Coordinates:
            m_coordinatesKind = parent == Element::LineString ? PointKind::Line : PointKind::Point;
            m_coordinatesDepth = m_path.size();
            m_tupleOpen = false;
            break;
        default:
            break;
        }
    }

    static Element TrackElement(Element parent, std::string_view local)
    {
        switch (parent) {
        case Element::Track:
            return local == "when"           ? Element::When
                   : local == "coord"        ? Element::Coord
                   : local == "ExtendedData" ? Element::ExtendedData
                                             : Element::Other;
        case Element::ExtendedData:
            return local == "SchemaData" ? Element::SchemaData : Element::Other;
        case Element::SchemaData:
            return local == "SimpleArrayData" ? Element::ArrayData : Element::Other;
        case Element::ArrayData:
            return local == "value" ? Element::ArrayValue : Element::Other;
        default:
            return Element::Other;
        }
    }

    bool isRoot(const Name &name)
    {
        if (name.local != "kml") {
            fail(where() + "the file is XML but not KML: its root element is " +
                 pelmora::QuoteFileText(name.local));
            return false;
        }
        if (!IsKmlNamespace(name.space)) {
            fail(where() +
                 "the file is XML but not KML: its root element kml is of the "
                 "namespace " +
                 pelmora::QuoteFileText(name.space));
            return false;
        }
        m_kmlSpace = std::string(name.space);
        return true;
    }

    void beginText(std::size_t limit)
    {
        m_text.clear(limit);
        m_textDepth = m_path.size();
    }

    void end()
    {
        if (!m_problem.empty()) {
            return;
        }
        const Element element = m_path.back();
        switch (element) {
        case Element::Track:
            endTrack();
            break;
        case Element::When:
            endWhen();
            break;
        case Element::Coord:
            endCoord();
            break;
        case Element::ArrayValue:
            endArrayValue();
            break;
        case Element::ArrayData:
            m_arrayValue.reset();
            break;
        case Element::Coordinates:
            if (m_tupleOpen) {
                takeTuple(m_tuple, m_tupleTooLong);
                m_tupleOpen = false;
            }
            m_coordinatesDepth = 0;
            break;
        default:
            break;
        }
        if (m_textDepth == m_path.size()) {
            m_textDepth = 0;
        }
        m_path.pop_back();
    }

    // A track's points: its whens and coords are paired by their order, and its values too.

    void beginTrack()
    {
        m_trackDepth = m_path.size();
        m_trackWanted = wants(PointKind::Track);
        m_trackStarted = false;
        m_trackStreaming = false;
        m_trackCoords = 0;
        m_times.clear();
        m_places.clear();
        for (std::vector<float> &column : m_values) {
            column.clear();
        }
    }

    void endWhen()
    {
        if (!m_trackWanted) {
            return;
        }
        const std::optional<std::int64_t> time =
            m_text.tooLong() ? std::nullopt : pelmora::ParseIsoTime(m_text.text());
        if (!time) {
            fail(where() + "the when " + pelmora::QuoteFileText(m_text.text()) +
                 " is not an ISO 8601 time");
            return;
        }
        if (m_times.size() < TimedPointLimit) {
            m_times.push_back(*time);
        }
    }

    void endCoord()
    {
        if (!m_trackWanted) {
            return;
        }
        const std::optional<Place> place =
            m_text.tooLong() ? std::nullopt : ParsePlace(m_text.text(), false);
        if (!place) {
            fail(where() + "the coord " + pelmora::QuoteFileText(m_text.text()) +
                 " is not lon lat [alt]");
            return;
        }
        const std::size_t index = m_trackCoords++;
        if (m_trackStreaming) {
            takeTrackPoint(index, *place);
            return;
        }
        m_places.push_back(*place);
        if (m_places.size() == PairedPointLimit) {
            // Held no longer: the points so far go now, and the rest as they come.
            for (std::size_t i = 0; i < m_places.size(); ++i) {
                takeTrackPoint(i, m_places[i]);
            }
            m_places.clear();
            m_trackStreaming = true;
        }
    }

    void beginArray(const XML_Char **attributes)
    {
        m_arrayValue.reset();
        for (const XML_Char **attribute = attributes; *attribute; attribute += 2) {
            if (std::strcmp(attribute[0], "name") == 0) {
                m_arrayValue = ArrayValueNamed(attribute[1]);
            }
        }
        if (m_arrayValue) {
            m_values[static_cast<std::size_t>(*m_arrayValue)].clear();
        }
    }

    void endArrayValue()
    {
        if (!m_trackWanted || !m_arrayValue || m_trackStreaming) {
            return;
        }
        std::vector<float> &column = m_values[static_cast<std::size_t>(*m_arrayValue)];
        if (column.size() >= PairedPointLimit) {
            return;
        }
        // A value that is no number leaves its point without it.
        const std::optional<float> value =
            m_text.tooLong() ? std::nullopt : pelmora::ParseCoordinate(m_text.text());
        column.push_back(value ? *value : TrackSample::NoValue());
    }

    void endTrack()
    {
        m_trackDepth = 0;
        if (!m_trackWanted || m_trackStreaming) {
            return;
        }
        for (std::size_t i = 0; i < m_places.size(); ++i) {
            takeTrackPoint(i, m_places[i]);
        }
    }

    void takeTrackPoint(std::size_t index, const Place &place)
    {
        if (!accept(PointKind::Track)) {
            return;
        }
        TrackSample sample;
        sample.x = place.lon;
        sample.y = place.lat;
        sample.set(PointValue::Elevation, place.alt);
        if (index < m_times.size()) {
            sample.time = m_times[index];
        }
        for (std::size_t v = 0; v < m_values.size(); ++v) {
            if (index < m_values[v].size()) {
                sample.values[v] = m_values[v][index];
            }
        }
        if (!m_trackStarted) {
            m_builder.startSegment();
            m_trackStarted = true;
        }
        m_builder.add(sample);
    }

    // The places of a LineString or a Point: tuples between whitespace, which expat may cut
    // anywhere. A tuple wholly inside a piece is read where it stands.

    void scanCoordinates(std::string_view piece)
    {
        if (!wants(m_coordinatesKind)) {
            return;
        }
        // Where the piece's bytes stand, for a message about a tuple: expat gives the start.
        std::uint64_t line = XML_GetCurrentLineNumber(m_parser);
        std::uint64_t lineColumn = XML_GetCurrentColumnNumber(m_parser) + 1;
        std::size_t lineStart = 0; // where in the piece the line has lineColumn
        std::size_t at = 0;
        while (at < piece.size() && m_problem.empty()) {
            if (!m_tupleOpen) {
                while (at < piece.size() && IsWhitespace(piece[at])) {
                    if (piece[at] == '\n') {
                        ++line;
                        lineColumn = 1;
                        lineStart = at + 1;
                    }
                    ++at;
                }
                if (at == piece.size()) {
                    return;
                }
                m_tupleLine = line;
                m_tupleColumn = lineColumn + (at - lineStart);
            }
            std::size_t end = at;
            while (end < piece.size() && !IsWhitespace(piece[end])) {
                ++end;
            }
            const std::string_view part = piece.substr(at, end - at);
            if (end == piece.size()) {
                holdTuplePart(part); // the tuple may go on in the next piece
                return;
            }
            if (m_tupleOpen) {
                holdTuplePart(part);
                takeTuple(m_tuple, m_tupleTooLong);
                m_tupleOpen = false;
            } else {
                takeTuple(part, false);
            }
            at = end;
        }
    }

    void holdTuplePart(std::string_view part)
    {
        if (!m_tupleOpen) {
            m_tuple.clear();
            m_tupleTooLong = false;
            m_tupleOpen = true;
        }
        const std::size_t room = LongestPlace - std::min(LongestPlace, m_tuple.size());
        if (part.size() > room) {
            m_tupleTooLong = true;
            part = part.substr(0, room);
        }
        m_tuple.append(part);
    }

    void takeTuple(std::string_view tuple, bool tooLong)
    {
        const std::optional<Place> place = tooLong ? std::nullopt : ParsePlace(tuple, true);
        if (!place) {
            fail(whereAt(m_tupleLine, m_tupleColumn) + "the coordinates " +
                 pelmora::QuoteFileText(tuple) + " are not lon,lat[,alt]");
            return;
        }
        if (!accept(m_coordinatesKind)) {
            return;
        }
        TrackSample sample;
        sample.x = place->lon;
        sample.y = place->lat;
        sample.set(PointValue::Elevation, place->alt);
        // The points of a file's Points are one segment; each LineString is a segment.
        if (m_coordinatesKind == PointKind::Line && m_newSegment) {
            m_builder.startSegment();
            m_newSegment = false;
        }
        m_builder.add(sample);
    }

    TrackBuilder &m_builder;
    const KmlDocument &m_document;
    PointKind m_kind;
    bool m_kindKnown;
    XML_Parser m_parser;
    std::string m_problem;

    std::string m_kmlSpace; // of the root, which KML's own elements share
    std::vector<Element> m_path;

    ElementText m_text;
    std::size_t m_textDepth = 0; // of the element whose text is kept; 0 for none

    std::size_t m_trackDepth = 0; // of the track being read; 0 outside tracks
    bool m_trackWanted = false;
    bool m_trackStarted = false;   // its first point has started its segment
    bool m_trackStreaming = false; // too long to be held: its coords are taken as they come
    std::size_t m_trackCoords = 0;
    std::vector<std::int64_t> m_times;
    std::vector<Place> m_places;
    std::array<std::vector<float>, PointValueCount> m_values;
    std::optional<PointValue> m_arrayValue; // of the array being read

    bool m_newSegment = false; // a LineString has begun and has no point yet
    PointKind m_coordinatesKind = PointKind::None;
    std::size_t m_coordinatesDepth = 0; // of the coordinates being read; 0 for none
    bool m_tupleOpen = false;           // a tuple's start is held, its end not yet seen
    bool m_tupleTooLong = false;
    std::string m_tuple;
    std::uint64_t m_tupleLine = 0, m_tupleColumn = 0;
};

TrackReadResult ReadDocument(ByteSource &source, TrackData &store, TrackFormat format,
                             const KmlDocument &document)
{
    PointKind found = PointKind::None;
    return ReadThinningToFit(source, store, format, [&](ByteSource &bytes, TrackBuilder &builder) {
        KmlPass pass(builder, document, found);
        TrackReadResult result = pass.run(bytes);
        found = pass.kind();
        return result;
    });
}

// An archive is read whole, since its directory stands at its end; one this large is no
// track's.
constexpr std::size_t LargestArchive = std::size_t{1} << 30;
constexpr std::size_t FirstArchiveBlock = std::size_t{1} << 20;

struct FreeBytes
{
    void operator()(char *bytes) const { std::free(bytes); }
};

// The bytes of an archive, grown as they are read, never cleared and never copied: realloc
// moves a large block by remapping its pages.
class ArchiveBytes
{
public:
    // Reads all of source; a message when it cannot.
    std::optional<std::string> readAll(ByteSource &source)
    {
        for (;;) {
            if (m_size > LargestArchive) {
                return std::string("the archive is larger than 1 GiB, too large to be a track");
            }
            if (m_size == m_capacity) {
                const std::size_t capacity =
                    std::min(std::max(FirstArchiveBlock, 2 * m_capacity), LargestArchive + 1);
                auto *grown = static_cast<char *>(std::realloc(m_bytes.get(), capacity));
                if (!grown) {
                    return std::string("no memory to read the archive");
                }
                static_cast<void>(m_bytes.release()); // realloc has freed or kept it
                m_bytes.reset(grown);
                m_capacity = capacity;
            }
            const std::span<char> room = std::span(m_bytes.get(), m_capacity).subspan(m_size);
            const ByteSource::Block block = source.read(room.data(), room.size());
            if (block.error != 0) {
                return "byte " + std::to_string(m_size) +
                       ": cannot read further: " + std::strerror(block.error);
            }
            if (block.count == 0) {
                return std::nullopt;
            }
            m_size += block.count;
        }
    }

    [[nodiscard]] char *data() const { return m_bytes.get(); }
    [[nodiscard]] std::size_t size() const { return m_size; }

private:
    std::unique_ptr<char, FreeBytes> m_bytes;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

bool NamesKml(std::string_view name)
{
    return name.size() > 4 && EqualsIgnoringCase(name.substr(name.size() - 4), ".kml");
}

// An entry's name as messages show it: any bytes the archive holds, made safe and short.
std::string ShownName(std::string_view name)
{
    constexpr std::size_t Longest = 80;
    if (name.size() > Longest) {
        return pelmora::EscapeControlBytes(name.substr(0, Longest)) + "...";
    }
    return pelmora::EscapeControlBytes(name);
}

struct ZipDiscard
{
    const ZipLibrary *zip;
    void operator()(zip_t *archive) const { zip->discard(archive); }
};

std::string Damaged(const ZipLibrary &zip, zip_error_t &error)
{
    std::string problem = std::string("the archive is damaged (") + zip.errorText(&error) + ")";
    zip.errorFini(&error);
    return problem;
}

} // namespace

TrackReadResult ReadKml(ByteSource &source, TrackData &store)
{
    return ReadDocument(source, store, TrackFormat::Kml, {"", "the file", nullptr});
}

TrackReadResult ReadKmz(ByteSource &source, TrackData &store)
{
    ArchiveBytes bytes;
    if (const std::optional<std::string> problem = bytes.readAll(source)) {
        return StoppedReading(*problem);
    }
    std::string unloaded;
    const ZipLibrary *const loaded = LoadZipLibrary(unloaded);
    if (loaded == nullptr) {
        return StoppedReading("the archive cannot be opened: " + unloaded);
    }
    const ZipLibrary &zip = *loaded;
    zip_error_t error;
    zip.errorInit(&error);
    zip_source_t *buffer = zip.sourceBufferCreate(bytes.data(), bytes.size(), 0, &error);
    if (!buffer) {
        return StoppedReading(Damaged(zip, error));
    }
    const std::unique_ptr<zip_t, ZipDiscard> archive(zip.openFromSource(buffer, ZIP_RDONLY, &error),
                                                     ZipDiscard{&zip});
    if (!archive) {
        zip.sourceFree(buffer);
        return StoppedReading(Damaged(zip, error));
    }
    zip.errorFini(&error);

    // Google Earth's own archives name the document doc.kml; other writers name it after the
    // track.
    std::optional<zip_uint64_t> chosen;
    std::string chosenName;
    const zip_int64_t entries = zip.entryCount(archive.get(), 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char *name = zip.entryName(archive.get(), index, ZIP_FL_ENC_RAW);
        if (!name) {
            continue;
        }
        if (name == "doc.kml"sv) {
            chosen = index;
            chosenName = name;
            break;
        }
        if (!chosen && NamesKml(name)) {
            chosen = index;
            chosenName = name;
        }
    }
    if (!chosen) {
        return StoppedReading("the archive holds no .kml file");
    }
    ZipEntrySource entry(zip, archive.get(), *chosen, ShownName(chosenName));
    if (!entry.open()) {
        return StoppedReading(entry.problem());
    }
    return ReadDocument(entry, store, TrackFormat::Kmz,
                        {entry.name() + ", ", entry.name(), &entry});
}

} // namespace pelmora
