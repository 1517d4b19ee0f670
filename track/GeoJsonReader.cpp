#include "track/GeoJsonReader.h"

#include "track/Numerals.h"
#include "track/Quoting.h"
#include "track/TimeStamp.h"
#include "track/TrackBuilder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

using namespace std::string_view_literals;

constexpr std::size_t BlockSize = std::size_t{64} * 1024;
// Bytes of the block before kept at the start of the next, so that the place of a token the
// parser has just finished can still be told after it asked for the next block.
constexpr std::size_t KeptBytes = 8;
constexpr std::size_t DeepestNesting = 256;
// The parser holds a token, and the space before it, whole: never more than this many bytes.
constexpr std::int64_t LongestToken = std::int64_t{1} << 20;
// A feature's times, and the coordinates of a feature held until their type and times are
// known, up to the store's capacity each.
constexpr std::size_t MostHeld = TrackCapacity;
// The deepest coordinates GeoJSON has: a MultiPolygon's positions.
constexpr std::uint8_t DeepestPositions = 4;
// A time in milliseconds beyond this (some 285000 years) is no time of a track.
constexpr double LargestMilliseconds = 9e15;
constexpr std::int64_t NoTime = INT64_MIN;

struct Place
{
    std::int64_t line = 1;
    std::int64_t column = 1;
};

// The file's bytes as the parser takes them, one at a time, from a block read from the source;
// with the count of lines in the bytes gone before, to tell a byte's line and column.
class JsonBytes
{
public:
    explicit JsonBytes(ByteSource &source) : m_source(source) { refill(); }

    [[nodiscard]] char current() const { return m_buffer[m_at]; }
    void advance()
    {
        if (++m_at == m_size) {
            refill();
        }
    }
    // Whether every byte was handed over; the parser asking at the end is noted.
    bool ended()
    {
        if (m_at != m_size) {
            return false;
        }
        m_askedPastEnd = true;
        return true;
    }

    // How many bytes the parser has taken.
    [[nodiscard]] std::int64_t taken() const { return m_offset + static_cast<std::int64_t>(m_at); }
    [[nodiscard]] bool askedPastEnd() const { return m_askedPastEnd; }
    // A token has ended: the next may again be LongestToken bytes long.
    void tokenEnded() { m_tokenStart = taken(); }

    [[nodiscard]] int readError() const { return m_readError; }
    [[nodiscard]] bool tooLong() const { return m_tooLong; }

    // The line and column of the byte at index, one that is still in the block or the bytes
    // kept before it (or the end of the input).
    [[nodiscard]] Place placeOf(std::int64_t index) const
    {
        const std::int64_t end = m_offset + static_cast<std::int64_t>(m_size);
        index = std::clamp(index, m_offset, end);
        const std::string_view before(m_buffer.data(), static_cast<std::size_t>(index - m_offset));
        const auto newlines = std::count(before.begin(), before.end(), '\n');
        const std::size_t last = before.rfind('\n');
        const std::int64_t lineStart = last == std::string_view::npos
                                           ? m_lineStart
                                           : m_offset + static_cast<std::int64_t>(last) + 1;
        return {m_linesBefore + newlines + 1, index - lineStart + 1};
    }

private:
    void refill()
    {
        if (m_inputDone) {
            return;
        }
        if (taken() - m_tokenStart > LongestToken) {
            m_tooLong = true; // end the input here: the parser says where it stopped
            m_inputDone = true;
            return;
        }
        const std::size_t kept = std::min(KeptBytes, m_size);
        const std::size_t dropped = m_size - kept;
        const std::string_view gone(m_buffer.data(), dropped);
        if (const std::size_t last = gone.rfind('\n'); last != std::string_view::npos) {
            m_linesBefore += std::count(gone.begin(), gone.end(), '\n');
            m_lineStart = m_offset + static_cast<std::int64_t>(last) + 1;
        }
        if (dropped > 0) {
            std::copy_n(m_buffer.begin() + static_cast<std::ptrdiff_t>(dropped), kept,
                        m_buffer.begin());
        }
        m_offset += static_cast<std::int64_t>(dropped);
        const ByteSource::Block block = m_source.read(m_buffer.data() + kept, BlockSize);
        m_size = kept + block.count;
        m_at = kept;
        if (block.count == 0) {
            m_readError = block.error;
            m_inputDone = true;
        }
    }

    ByteSource &m_source;
    std::array<char, KeptBytes + BlockSize> m_buffer{};
    std::size_t m_at = 0;
    std::size_t m_size = 0;
    std::int64_t m_offset = 0;      // of m_buffer[0] in the file
    std::int64_t m_linesBefore = 0; // line feeds before m_buffer[0]
    std::int64_t m_lineStart = 0;   // where the line of m_buffer[0] starts
    std::int64_t m_tokenStart = 0;
    bool m_inputDone = false;
    bool m_askedPastEnd = false;
    bool m_tooLong = false;
    int m_readError = 0;
};

// The parser's input: JsonBytes as an input iterator, one inlined call a byte.
class JsonByteIterator
{
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = char;

    JsonByteIterator() = default; // the end
    explicit JsonByteIterator(JsonBytes &bytes) : m_bytes(&bytes) {}

    char operator*() const { return m_bytes->current(); }
    JsonByteIterator &operator++()
    {
        m_bytes->advance();
        return *this;
    }
    JsonByteIterator operator++(int)
    {
        JsonByteIterator before = *this;
        m_bytes->advance();
        return before;
    }
    friend bool operator==(const JsonByteIterator &a, const JsonByteIterator &b)
    {
        return a.atEnd() == b.atEnd();
    }

private:
    [[nodiscard]] bool atEnd() const { return m_bytes == nullptr || m_bytes->ended(); }

    JsonBytes *m_bytes = nullptr;
};

// The types a GeoJSON object may have.
enum class Shape : std::uint8_t
{
    Unknown,
    Point,
    MultiPoint,
    LineString,
    MultiLineString,
    Polygon,
    MultiPolygon,
    GeometryCollection,
    Feature,
    FeatureCollection
};

constexpr std::array<std::pair<std::string_view, Shape>, 9> ShapeNames = {{
    {"Point"sv, Shape::Point},
    {"MultiPoint"sv, Shape::MultiPoint},
    {"LineString"sv, Shape::LineString},
    {"MultiLineString"sv, Shape::MultiLineString},
    {"Polygon"sv, Shape::Polygon},
    {"MultiPolygon"sv, Shape::MultiPolygon},
    {"GeometryCollection"sv, Shape::GeometryCollection},
    {"Feature"sv, Shape::Feature},
    {"FeatureCollection"sv, Shape::FeatureCollection},
}};

Shape ShapeNamed(std::string_view name)
{
    for (const auto &[text, shape] : ShapeNames) {
        if (text == name) {
            return shape;
        }
    }
    return Shape::Unknown;
}

std::string_view NameOf(Shape shape)
{
    for (const auto &[text, named] : ShapeNames) {
        if (named == shape) {
            return text;
        }
    }
    return "geometry";
}

// How deep a shape's positions lie in its coordinates (the coordinates value itself is 1);
// 0 for a shape without coordinates.
std::uint8_t PositionDepth(Shape shape)
{
    switch (shape) {
    case Shape::Point:
        return 1;
    case Shape::MultiPoint:
    case Shape::LineString:
        return 2;
    case Shape::MultiLineString:
    case Shape::Polygon:
        return 3;
    case Shape::MultiPolygon:
        return 4;
    default:
        return 0;
    }
}

std::string_view CoordinatesOf(Shape shape)
{
    switch (PositionDepth(shape)) {
    case 1:
        return "a position";
    case 2:
        return "an array of positions";
    case 3:
        return "an array of arrays of positions";
    default:
        return "an array of polygons";
    }
}

// What a position of a shape is to the track.
enum class Kind : std::uint8_t
{
    None,
    Line,
    Point
};

Kind KindOf(Shape shape)
{
    switch (shape) {
    case Shape::LineString:
    case Shape::MultiLineString:
        return Kind::Line;
    case Shape::Point:
    case Shape::MultiPoint:
        return Kind::Point;
    default:
        return Kind::None;
    }
}

// What a JSON container is to the reader.
enum class Role : std::uint8_t
{
    Skipped, // of no interest, nor anything in it
    Root,    // the top-level object: a feature collection, a feature or a geometry
    Features,
    Feature,
    Geometry,
    Geometries,
    Properties,
    CoordinateProperties,
    Coordinates, // the coordinates value and the arrays in it
    Times,       // a feature's times
    LineTimes    // the times of one line, in Times
};

// What the next value is to the reader, by where it stands.
enum class Slot : std::uint8_t
{
    Ignored,
    Top,
    Type,
    Features,
    Feature,
    Geometry,
    Geometries,
    Properties,
    CoordinateProperties,
    Coordinates,
    Coordinate,
    Times,
    TimeEntry,
    LineTimeEntry,
    Time
};

struct Frame
{
    Role role = Role::Skipped;
    // Root and Geometry: the type, once read, and whether coordinates are held for it.
    Shape shape = Shape::Unknown;
    bool sawType = false;
    bool held = false;
    std::uint8_t heldDepth = 0;  // how deep the held positions lie
    std::uint32_t heldBegin = 0; // the first of them in the held coordinates
    // Coordinates: 1 for the coordinates value, and what the array holds so far.
    std::uint8_t level = 0;
    bool hasNumbers = false;
    bool hasArrays = false;
    bool firstInParent = false;
};

// A position kept until its feature's type and times are known.
struct HeldPosition
{
    float x = 0.0f;
    float y = 0.0f;
    float elevation = TrackSample::NoValue();
    std::uint8_t marks = 0;
};
constexpr std::uint8_t StartsGroup = 1; // the first position of the array it is in
constexpr std::uint8_t HeldLine = 2;
constexpr std::uint8_t HeldPoint = 4;

// Counts of a feature's coordinates of one kind, to find each one's time.
struct CoordinateCount
{
    std::int64_t all = 0;
    std::int64_t runs = 0;
    std::int64_t inRun = 0;
};

// What the first pass over a file learned, for the second.
struct Survey
{
    bool hasLines = false;
};

std::string PlaceText(Place place)
{
    return "line " + std::to_string(place.line) + ", column " + std::to_string(place.column) + ": ";
}

// The parser writes a numeral's decimal point as the C library's locale has it.
char DecimalPoint()
{
    const std::lconv *conventions = std::localeconv();
    return conventions != nullptr && conventions->decimal_point != nullptr &&
                   conventions->decimal_point[0] != '\0'
               ? conventions->decimal_point[0]
               : '.';
}

// One pass over the document, as SAX events from the parser.
class GeoJsonPass
{
public:
    using Json = nlohmann::json;

    GeoJsonPass(ByteSource &source, TrackBuilder &builder, Survey &survey)
        : m_bytes(source), m_builder(builder), m_survey(survey), m_linesOnly(survey.hasLines),
          m_decimalPoint(DecimalPoint())
    {
    }

    TrackReadResult run()
    {
        const bool parsed = Json::sax_parse(JsonByteIterator(m_bytes), JsonByteIterator(), this);
        if (parsed && m_bytes.readError() != 0) {
            m_problem = PlaceText(m_bytes.placeOf(m_bytes.taken())) +
                        "cannot read further: " + std::strerror(m_bytes.readError());
        }
        if (!parsed || !m_problem.empty()) {
            return StoppedReading(m_problem.empty() ? "the JSON cannot be read" : m_problem);
        }
        if (m_builder.count() == 0) {
            return StoppedReading("the file holds no line or point coordinates");
        }
        return {};
    }

    // The parser's events.
    bool null() { return scalar(Found::Null); }
    bool boolean(bool value) { return scalar(value ? Found::True : Found::False); }
    bool number_integer(Json::number_integer_t value)
    {
        m_number = {Number::Form::Signed, value, 0, 0.0, {}};
        return scalar(Found::Number);
    }
    bool number_unsigned(Json::number_unsigned_t value)
    {
        m_number = {Number::Form::Unsigned, 0, value, 0.0, {}};
        return scalar(Found::Number);
    }
    bool number_float(Json::number_float_t value, const Json::string_t &numeral)
    {
        m_number = {Number::Form::Real, 0, 0, value, numeral};
        return scalar(Found::Number);
    }
    bool string(Json::string_t &value)
    {
        m_text = value;
        return scalar(Found::String);
    }
    bool binary(Json::binary_t &) { return true; } // JSON text has none
    bool key(Json::string_t &name)
    {
        m_bytes.tokenEnded();
        m_member = memberSlot(name);
        return true;
    }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string &lastToken,
                     const nlohmann::detail::exception &error)
    {
        if (!m_problem.empty()) {
            return false;
        }
        const std::int64_t index = static_cast<std::int64_t>(position) - 1;
        if (m_bytes.readError() != 0) {
            m_problem = PlaceText(m_bytes.placeOf(m_bytes.taken())) +
                        "cannot read further: " + std::strerror(m_bytes.readError());
        } else if (m_bytes.tooLong()) {
            m_problem = PlaceText(m_bytes.placeOf(m_bytes.taken())) +
                        "a JSON token is longer than " + std::to_string(LongestToken) + " bytes";
        } else if (error.id == 406) { // a number beyond the double range
            m_problem = PlaceText(m_bytes.placeOf(index)) + "the number " +
                        QuoteFileText(lastToken) + " is out of range";
        } else {
            m_problem = PlaceText(m_bytes.placeOf(index)) + "the JSON is not well formed (" +
                        Description(error.what(), lastToken) + ")";
        }
        return false;
    }

private:
    enum class Found : std::uint8_t
    {
        Null,
        True,
        False,
        Number,
        String,
        Object,
        Array
    };

    struct Number
    {
        enum class Form : std::uint8_t
        {
            Signed,
            Unsigned,
            Real // with a fraction or an exponent
        };
        Form form = Form::Signed;
        std::int64_t whole = 0;
        std::uint64_t positive = 0;
        double real = 0.0;
        std::string_view numeral; // of a real, as the file has it
    };

    // The parser's message without its own place, nor the bytes it last read (lastToken,
    // which it quotes as they are): the place we give says where.
    static std::string Description(std::string_view what, std::string_view lastToken)
    {
        if (const std::size_t bracket = what.find("] "); bracket != std::string_view::npos) {
            what.remove_prefix(bracket + 2);
        }
        if (what.starts_with("parse error")) {
            if (const std::size_t colon = what.find(": "); colon != std::string_view::npos) {
                what.remove_prefix(colon + 2);
            }
        }
        constexpr std::string_view LastRead = "; last read: '";
        const std::size_t read = what.find(LastRead);
        if (read == std::string_view::npos) {
            return std::string(what);
        }
        // What follows the quoted bytes ("; expected ...") stays.
        const std::string_view rest =
            what.substr(std::min(what.size(), read + LastRead.size() + lastToken.size() + 1));
        return std::string(what.substr(0, read)) + std::string(rest);
    }

    static std::string_view Describe(Found found)
    {
        switch (found) {
        case Found::Null:
            return "null";
        case Found::True:
            return "true";
        case Found::False:
            return "false";
        case Found::Number:
            return "a number";
        case Found::String:
            return "a string";
        case Found::Object:
            return "an object";
        case Found::Array:
            return "an array";
        }
        return "a value";
    }

    // The value as a message shows it: a string or number quoted, a literal as it is.
    [[nodiscard]] std::string shown(Found found) const
    {
        switch (found) {
        case Found::String:
            return QuoteFileText(m_text);
        case Found::Number:
            switch (m_number.form) {
            case Number::Form::Signed:
                return QuoteFileText(std::to_string(m_number.whole));
            case Number::Form::Unsigned:
                return QuoteFileText(std::to_string(m_number.positive));
            case Number::Form::Real:
                break;
            }
            return QuoteFileText(m_number.numeral);
        default:
            return std::string(Describe(found));
        }
    }

    [[nodiscard]] Frame &top() { return m_frames[m_depth - 1]; }

    [[nodiscard]] Slot slot() const
    {
        if (m_depth == 0) {
            return Slot::Top;
        }
        switch (m_frames[m_depth - 1].role) {
        case Role::Root:
        case Role::Feature:
        case Role::Geometry:
        case Role::Properties:
        case Role::CoordinateProperties:
            return m_member;
        case Role::Features:
            return Slot::Feature;
        case Role::Geometries:
            return Slot::Geometry;
        case Role::Coordinates:
            return Slot::Coordinate;
        case Role::Times:
            return Slot::TimeEntry;
        case Role::LineTimes:
            return Slot::LineTimeEntry;
        case Role::Skipped:
            break;
        }
        return Slot::Ignored;
    }

    // What a member of the innermost object is, by its name.
    Slot memberSlot(std::string_view name)
    {
        const Frame &object = top();
        const Shape shape = object.shape;
        const bool unknown = shape == Shape::Unknown;
        switch (object.role) {
        case Role::Root:
        case Role::Feature:
        case Role::Geometry:
            if (name == "type") {
                return Slot::Type;
            }
            if (object.role == Role::Root && name == "features" &&
                (unknown || shape == Shape::FeatureCollection)) {
                return Slot::Features;
            }
            if (object.role != Role::Geometry && (unknown || shape == Shape::Feature)) {
                if (name == "geometry") {
                    return Slot::Geometry;
                }
                if (name == "properties") {
                    return Slot::Properties;
                }
            }
            if (object.role != Role::Feature) {
                if (name == "coordinates" && (unknown || PositionDepth(shape) > 0)) {
                    return Slot::Coordinates;
                }
                if (name == "geometries" && (unknown || shape == Shape::GeometryCollection)) {
                    return Slot::Geometries;
                }
            }
            return Slot::Ignored;
        case Role::Properties:
            if (name == "coordTimes" || name == "times") {
                return Slot::Times;
            }
            if (name == "coordinateProperties") {
                return Slot::CoordinateProperties;
            }
            return name == "time" ? Slot::Time : Slot::Ignored;
        case Role::CoordinateProperties:
            return name == "times" ? Slot::Times : Slot::Ignored;
        default:
            return Slot::Ignored;
        }
    }

    // A message at the last byte taken, that of the token just read.
    bool fail(const std::string &what)
    {
        if (m_problem.empty()) {
            m_problem = PlaceText(m_bytes.placeOf(m_tokenEnd)) + what;
        }
        return false;
    }

    bool notGeoJson(const std::string &what)
    {
        return fail("the file is JSON but not GeoJSON: " + what);
    }

    bool wrongValue(Slot slot, Found found)
    {
        std::string subject, wanted = "an object";
        switch (slot) {
        case Slot::Type:
            subject = "\"type\"";
            wanted = "a string";
            break;
        case Slot::Features:
            subject = "\"features\"";
            wanted = "an array";
            break;
        case Slot::Geometries:
            subject = "\"geometries\"";
            wanted = "an array";
            break;
        case Slot::Coordinates:
            subject = "\"coordinates\"";
            wanted = "an array";
            break;
        case Slot::Feature:
            subject = "a feature";
            break;
        default:
            subject = "a geometry";
            wanted = "an object or null";
            break;
        }
        return fail(subject + " is " + std::string(Describe(found)) + ", not " + wanted);
    }

    bool shapeFault(const Frame &geometry)
    {
        if (geometry.shape == Shape::Unknown) {
            return fail("the coordinates of a geometry are not nested alike");
        }
        return fail("the coordinates of a " + std::string(NameOf(geometry.shape)) + " are not " +
                    std::string(CoordinatesOf(geometry.shape)));
    }

    bool enter(Role role)
    {
        if (m_depth == DeepestNesting) {
            return fail("the JSON is nested too deeply");
        }
        m_frames[m_depth++] = Frame{role};
        return true;
    }

    bool open(bool object)
    {
        m_bytes.tokenEnded();
        m_tokenEnd = m_bytes.taken() - 1;
        const Found found = object ? Found::Object : Found::Array;
        const Slot where = slot();
        Role role = Role::Skipped;
        switch (where) {
        case Slot::Top:
            if (!object) {
                return notGeoJson("its top level is an array, not an object");
            }
            beginFeature(true);
            role = Role::Root;
            break;
        case Slot::Feature:
            if (!object) {
                return wrongValue(where, found);
            }
            beginFeature(true);
            role = Role::Feature;
            break;
        case Slot::Geometry:
            if (!object) {
                return wrongValue(where, found);
            }
            role = Role::Geometry;
            break;
        case Slot::Properties:
            role = object ? Role::Properties : Role::Skipped;
            if (!object) {
                propertiesRead();
            }
            break;
        case Slot::CoordinateProperties:
            role = object ? Role::CoordinateProperties : Role::Skipped;
            break;
        case Slot::Features:
        case Slot::Geometries:
            if (object) {
                return wrongValue(where, found);
            }
            role = where == Slot::Features ? Role::Features : Role::Geometries;
            break;
        case Slot::Type:
            return wrongValue(where, found);
        case Slot::Coordinates:
            if (object) {
                return wrongValue(where, found);
            }
            return beginCoordinates();
        case Slot::Coordinate:
            if (object) {
                return fail("a coordinate is an object, not a number");
            }
            return openPositionArray();
        case Slot::Times:
            role = !object && m_timesMatter && !m_timesTaken ? Role::Times : Role::Skipped;
            if (role == Role::Times) {
                m_timesTaken = true;
                m_times.clear();
                m_lineTimes.clear();
                m_nestedTimes = false;
            }
            break;
        case Slot::TimeEntry:
            if (object) {
                return fail("a time is an object, not an ISO 8601 time or a number");
            }
            if (m_lineTimes.size() >= MostHeld) {
                return fail("a feature holds more than " + std::to_string(MostHeld) + " lines");
            }
            m_nestedTimes = true;
            m_lineTimes.push_back(static_cast<std::uint32_t>(m_times.size()));
            role = Role::LineTimes;
            break;
        case Slot::LineTimeEntry:
            return fail(std::string("a time is ") + std::string(Describe(found)) +
                        ", not an ISO 8601 time or a number");
        case Slot::Time:
        case Slot::Ignored:
            break;
        }
        return enter(role);
    }

    bool close()
    {
        m_bytes.tokenEnded();
        m_tokenEnd = m_bytes.taken() - 1;
        const Frame frame = top();
        --m_depth;
        switch (frame.role) {
        case Role::Coordinates:
            return frame.hasNumbers ? endPosition(frame) : true;
        case Role::Geometry:
            return endGeometry(frame);
        case Role::Properties:
            propertiesRead();
            return true;
        case Role::Feature:
            endFeature();
            return true;
        case Role::Root:
            if (!endGeometry(frame)) {
                return false;
            }
            endFeature();
            // Without a type, an object that held features or coordinates is taken for what
            // they make it.
            if (!frame.sawType && m_builder.count() == 0) {
                return notGeoJson("its top-level object has no type");
            }
            return true;
        default:
            return true;
        }
    }

    bool scalar(Found found)
    {
        m_bytes.tokenEnded();
        // The parser reads one byte past a number, unless the input ended there.
        m_tokenEnd = m_bytes.taken() - (found == Found::Number && !m_bytes.askedPastEnd() ? 2 : 1);
        const Slot where = slot();
        switch (where) {
        case Slot::Top:
            return notGeoJson("its top level is not an object");
        case Slot::Type:
            return found == Found::String ? setType() : wrongValue(where, found);
        case Slot::Features:
        case Slot::Geometries:
        case Slot::Coordinates:
        case Slot::Feature:
            return wrongValue(where, found);
        case Slot::Geometry:
            return found == Found::Null ? true : wrongValue(where, found);
        case Slot::Properties:
            propertiesRead();
            return true;
        case Slot::Coordinate:
            return coordinate(found);
        case Slot::TimeEntry:
            if (m_nestedTimes) {
                return true; // only the lines' arrays count
            }
            [[fallthrough]];
        case Slot::LineTimeEntry:
            return timeEntry(found);
        case Slot::Time:
            if (m_timesMatter) {
                std::string why; // a single time that is none is just another property
                const std::optional<std::int64_t> time = timeOf(found, why);
                if (time && *time != NoTime) {
                    m_featureTime = time;
                }
            }
            return true;
        case Slot::Times:
        case Slot::CoordinateProperties:
        case Slot::Ignored:
            break;
        }
        return true;
    }

    bool setType()
    {
        Frame &object = top();
        if (object.sawType) {
            return true;
        }
        object.sawType = true;
        const Shape shape = ShapeNamed(m_text);
        switch (object.role) {
        case Role::Root:
            if (shape == Shape::Unknown) {
                return notGeoJson("its type is " + QuoteFileText(m_text));
            }
            object.shape = shape;
            if (shape != Shape::Feature) {
                m_timesMatter = false; // only a feature has properties
                m_times.clear();
                m_lineTimes.clear();
                m_featureTime.reset();
                release();
            }
            return true;
        case Role::Geometry:
            if (shape == Shape::Unknown || shape == Shape::Feature ||
                shape == Shape::FeatureCollection) {
                return fail("the geometry type " + QuoteFileText(m_text) + " is unknown");
            }
            object.shape = shape;
            return true;
        default:
            return true; // a feature's type says nothing new
        }
    }

    // The first array of a geometry's coordinates: its positions go to the track at once
    // where the type and times are known, else they are held.
    bool beginCoordinates()
    {
        m_geometry = m_depth - 1;
        Frame &geometry = top();
        const bool known = geometry.shape != Shape::Unknown;
        if (m_holding || !known || !timesKnown()) {
            m_holding = true;
            if (!known && !geometry.held) {
                geometry.held = true;
                geometry.heldBegin = static_cast<std::uint32_t>(m_held.size());
                ++m_unresolved;
            }
        }
        if (!enter(Role::Coordinates)) {
            return false;
        }
        Frame &coordinates = top();
        coordinates.level = 1;
        coordinates.firstInParent = true;
        m_position = {};
        return true;
    }

    bool openPositionArray()
    {
        Frame &parent = top();
        const Shape shape = m_frames[m_geometry].shape;
        const std::uint8_t deepest =
            shape == Shape::Unknown ? DeepestPositions : PositionDepth(shape);
        if (parent.hasNumbers || parent.level >= deepest) {
            return shapeFault(m_frames[m_geometry]);
        }
        const bool first = !parent.hasArrays;
        parent.hasArrays = true;
        const std::uint8_t level = parent.level + 1;
        if (!enter(Role::Coordinates)) {
            return false;
        }
        Frame &array = top();
        array.level = level;
        array.firstInParent = first;
        m_position = {};
        return true;
    }

    bool coordinate(Found found)
    {
        Frame &array = top();
        if (found != Found::Number) {
            return fail(found == Found::Array || found == Found::Object
                            ? "a coordinate is " + std::string(Describe(found)) + ", not a number"
                            : "the coordinate " + shown(found) + " is not a number");
        }
        if (array.hasArrays) {
            return shapeFault(m_frames[m_geometry]);
        }
        array.hasNumbers = true;
        float value = 0.0f;
        switch (m_number.form) {
        case Number::Form::Signed:
            value = static_cast<float>(m_number.whole);
            break;
        case Number::Form::Unsigned:
            value = static_cast<float>(m_number.positive);
            break;
        case Number::Form::Real:
            const std::optional<float> parsed = single(m_number.real, m_number.numeral);
            if (!parsed) {
                return fail("the coordinate " + shown(found) + " is out of range");
            }
            value = *parsed;
            break;
        }
        if (m_position.count < m_position.numbers.size()) {
            m_position.numbers[m_position.count] = value;
        }
        ++m_position.count;
        return true;
    }

    // A numeral's value as the nearest single. The parser has read it to the nearest double
    // already, and that double rounds to the same single as the numeral does, unless it lies
    // within a unit of its last place from a midpoint between two singles, or outside the
    // singles' normal range: then from_chars reads the numeral again, as every reader reads.
    [[nodiscard]] std::optional<float> single(double value, std::string_view numeral) const
    {
        const double magnitude = std::abs(value);
        if (magnitude >= std::numeric_limits<float>::min() &&
            magnitude <= std::numeric_limits<float>::max()) {
            constexpr int DroppedBits =
                std::numeric_limits<double>::digits - std::numeric_limits<float>::digits;
            constexpr std::uint64_t Midpoint = std::uint64_t{1} << (DroppedBits - 1);
            const std::uint64_t dropped =
                std::bit_cast<std::uint64_t>(value) & ((std::uint64_t{1} << DroppedBits) - 1);
            if (dropped + 1 < Midpoint || dropped > Midpoint + 1) {
                return static_cast<float>(value);
            }
        }
        if (m_decimalPoint == '.') {
            return ParseCoordinate(numeral);
        }
        std::string text(numeral);
        std::replace(text.begin(), text.end(), m_decimalPoint, '.');
        return ParseCoordinate(text);
    }

    bool endPosition(const Frame &array)
    {
        if (m_position.count < 2) {
            return fail("a position holds one number, not a longitude and a latitude");
        }
        Frame &geometry = m_frames[m_geometry];
        HeldPosition position{m_position.numbers[0], m_position.numbers[1],
                              m_position.count > 2 ? m_position.numbers[2] : TrackSample::NoValue(),
                              static_cast<std::uint8_t>(array.firstInParent ? StartsGroup : 0)};
        if (geometry.held) {
            if (geometry.heldDepth == 0) {
                geometry.heldDepth = array.level;
            } else if (geometry.heldDepth != array.level) {
                return shapeFault(geometry);
            }
        } else if (array.level != PositionDepth(geometry.shape)) {
            return shapeFault(geometry);
        }
        if (!m_holding || !geometry.held) {
            const Kind kind = KindOf(geometry.shape);
            if (kind == Kind::None) {
                return true;
            }
            if (!m_holding) {
                add(kind, position);
                return true;
            }
            position.marks = static_cast<std::uint8_t>(position.marks |
                                                       (kind == Kind::Line ? HeldLine : HeldPoint));
        }
        if (m_held.size() >= MostHeld) {
            return fail("a feature holds more than " + std::to_string(MostHeld) +
                        " positions before its type and times");
        }
        m_held.push_back(position);
        return true;
    }

    // The end of a geometry (or of the root object): its held positions are now told apart.
    bool endGeometry(const Frame &geometry)
    {
        if (!geometry.held) {
            release();
            return true;
        }
        --m_unresolved;
        const auto begin = m_held.begin() + static_cast<std::ptrdiff_t>(geometry.heldBegin);
        const Kind kind = KindOf(geometry.shape);
        const std::uint8_t depth = PositionDepth(geometry.shape);
        if (geometry.role == Role::Geometry && !geometry.sawType) {
            return fail("a geometry has no type");
        }
        if (kind != Kind::None && geometry.heldDepth != 0 && geometry.heldDepth != depth) {
            return shapeFault(geometry);
        }
        if (kind == Kind::None) {
            m_held.erase(begin, m_held.end());
        } else {
            const std::uint8_t mark = kind == Kind::Line ? HeldLine : HeldPoint;
            for (auto at = begin; at != m_held.end(); ++at) {
                at->marks = static_cast<std::uint8_t>(at->marks | mark);
            }
        }
        release();
        return true;
    }

    [[nodiscard]] bool timesKnown() const { return !m_timesMatter || m_propertiesRead; }

    void propertiesRead()
    {
        m_propertiesRead = true;
        release();
    }

    // The held positions go to the track once nothing they wait for can still come.
    void release()
    {
        if (!m_holding || m_unresolved > 0 || !timesKnown()) {
            return;
        }
        for (const HeldPosition &position : m_held) {
            if ((position.marks & (HeldLine | HeldPoint)) != 0) {
                add((position.marks & HeldLine) != 0 ? Kind::Line : Kind::Point, position);
            }
        }
        m_held.clear();
        m_holding = false;
    }

    void beginFeature(bool timesMatter)
    {
        if (m_holding) {
            // Only an object that is a feature and a collection at once gets here: what it
            // held itself goes first, if it can.
            m_propertiesRead = true;
            release();
            if (m_holding) {
                m_held.clear();
                m_holding = false;
                m_unresolved = 0;
                for (std::size_t k = 0; k < m_depth; ++k) {
                    m_frames[k].held = false;
                }
            }
        }
        m_timesMatter = timesMatter;
        m_propertiesRead = false;
        m_timesTaken = false;
        m_nestedTimes = false;
        m_featureTime.reset();
        m_times.clear();
        m_lineTimes.clear();
        m_lines = {};
        m_points = {};
    }

    void endFeature()
    {
        m_propertiesRead = true;
        release();
        m_timesMatter = false;
        m_times.clear();
        m_lineTimes.clear();
        m_featureTime.reset();
    }

    // A value of a feature's times: an ISO 8601 string, milliseconds since 1970, or null for
    // none.
    bool timeEntry(Found found)
    {
        std::string why;
        const std::optional<std::int64_t> time = timeOf(found, why);
        if (!time) {
            return fail(why);
        }
        if (m_times.size() >= MostHeld) {
            return fail("a feature holds more than " + std::to_string(MostHeld) + " times");
        }
        m_times.push_back(*time);
        return true;
    }

    // The time a value gives, NoTime for null; nothing, and why, for one that is no time.
    std::optional<std::int64_t> timeOf(Found found, std::string &why) const
    {
        switch (found) {
        case Found::Null:
            return NoTime;
        case Found::String:
            if (const std::optional<std::int64_t> time = ParseIsoTime(m_text)) {
                return time;
            }
            why = "the time " + QuoteFileText(m_text) + " is not an ISO 8601 time";
            return std::nullopt;
        case Found::Number:
            switch (m_number.form) {
            case Number::Form::Signed:
                if (std::abs(static_cast<double>(m_number.whole)) <= LargestMilliseconds) {
                    return FloorDivide(m_number.whole, 1000);
                }
                break;
            case Number::Form::Unsigned:
                if (static_cast<double>(m_number.positive) <= LargestMilliseconds) {
                    return static_cast<std::int64_t>(m_number.positive / 1000);
                }
                break;
            case Number::Form::Real:
                if (std::abs(m_number.real) <= LargestMilliseconds) {
                    return FloorDivide(static_cast<std::int64_t>(std::floor(m_number.real)), 1000);
                }
                break;
            }
            why = "the time " + shown(found) + " is out of range";
            return std::nullopt;
        default:
            why = "the time " + shown(found) + " is not an ISO 8601 time or a number";
            return std::nullopt;
        }
    }

    // The time of a feature's coordinate: the run it is in (a line, or a geometry of points),
    // its place in the run and in the feature.
    [[nodiscard]] std::optional<std::int64_t> timeAt(const CoordinateCount &count) const
    {
        std::int64_t time = NoTime;
        const auto times = static_cast<std::int64_t>(m_times.size());
        if (m_nestedTimes) {
            const std::int64_t run = count.runs - 1;
            if (run < static_cast<std::int64_t>(m_lineTimes.size())) {
                const std::int64_t begin = m_lineTimes[static_cast<std::size_t>(run)];
                const std::int64_t end = run + 1 < static_cast<std::int64_t>(m_lineTimes.size())
                                             ? m_lineTimes[static_cast<std::size_t>(run + 1)]
                                             : times;
                if (begin + count.inRun < end) {
                    time = m_times[static_cast<std::size_t>(begin + count.inRun)];
                }
            }
        } else if (count.all < times) {
            time = m_times[static_cast<std::size_t>(count.all)];
        } else if (count.all == 0 && m_featureTime) {
            return m_featureTime;
        }
        return time == NoTime ? std::nullopt : std::optional(time);
    }

    void add(Kind kind, const HeldPosition &position)
    {
        CoordinateCount &count = kind == Kind::Line ? m_lines : m_points;
        const bool newRun = (position.marks & StartsGroup) != 0 || count.runs == 0;
        if (newRun) {
            ++count.runs;
            count.inRun = 0;
        }
        TrackSample sample;
        sample.time = timeAt(count);
        ++count.all;
        ++count.inRun;
        if (kind == Kind::Point) {
            if (m_linesOnly) {
                return;
            }
        } else if (!m_linesOnly) {
            // Lines win over points, wherever in the file they stand: start again with them.
            m_linesOnly = true;
            m_survey.hasLines = true;
            m_builder.restart();
        }
        if (kind == Kind::Line && newRun) {
            m_builder.startSegment();
        }
        sample.x = position.x;
        sample.y = position.y;
        sample.set(PointValue::Elevation, position.elevation);
        m_builder.add(sample);
    }

    JsonBytes m_bytes;
    TrackBuilder &m_builder;
    Survey &m_survey;
    bool m_linesOnly;
    char m_decimalPoint;
    std::string m_problem;
    std::int64_t m_tokenEnd = 0; // the last byte of the token the parser last reported

    std::array<Frame, DeepestNesting> m_frames{};
    std::size_t m_depth = 0;
    Slot m_member = Slot::Ignored;
    std::size_t m_geometry = 0; // the frame of the geometry whose coordinates are read

    // The value of the event being handled.
    Number m_number;
    std::string_view m_text;

    struct Position
    {
        std::array<float, 3> numbers{};
        std::size_t count = 0;
    } m_position;

    // The feature being read.
    bool m_timesMatter = false; // its properties may give times: it is a feature
    bool m_propertiesRead = false;
    bool m_timesTaken = false;
    bool m_nestedTimes = false;
    std::optional<std::int64_t> m_featureTime;
    std::vector<std::int64_t> m_times;      // NoTime where null
    std::vector<std::uint32_t> m_lineTimes; // where each line's times begin in m_times
    std::vector<HeldPosition> m_held;       // positions waiting for their type or times
    bool m_holding = false;
    int m_unresolved = 0; // geometries whose held positions wait for a type
    CoordinateCount m_lines, m_points;
};

} // namespace

TrackReadResult ReadGeoJson(ByteSource &source, TrackData &store)
{
    Survey survey;
    return ReadThinningToFit(source, store, TrackFormat::GeoJson,
                             [&survey](ByteSource &bytes, TrackBuilder &builder) {
                                 GeoJsonPass pass(bytes, builder, survey);
                                 return pass.run();
                             });
}

} // namespace pelmora
