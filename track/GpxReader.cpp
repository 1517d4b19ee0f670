#include "track/GpxReader.h"

#include "track/Numerals.h"
#include "track/Quoting.h"
#include "track/TimeStamp.h"
#include "track/TrackBuilder.h"
#include "track/XmlReading.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include <strings.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelmora {

namespace {

using xmlreading::Name;
using xmlreading::NamespaceSeparator;
using xmlreading::SetHandlers;
using xmlreading::SplitName;

using namespace std::string_view_literals;

constexpr int BlockSize = 64 * 1024;
constexpr std::array GpxNamespaces = {"http://www.topografix.com/GPX/1/1"sv,
                                      "http://www.topografix.com/GPX/1/0"sv};
// A time longer than this is no ISO 8601 time, and is not kept in memory.
constexpr std::size_t LongestTime = 64;

enum class PointKind
{
    None,
    Track, // trkpt
    Route  // rtept
};

const char *ElementName(PointKind kind)
{
    return kind == PointKind::Route ? "rtept" : "trkpt";
}

// The elements that matter, by where they stand: gpx > trk > trkseg > trkpt > time and
// gpx > rte > rtept > time.
enum class Element
{
    Other,
    Gpx,
    Trk,
    Trkseg,
    Rte,
    Point,
    Time
};

// The measured value an element inside a point holds: GPX's own ele (and 1.0's speed), and
// the elements devices write in the extensions (Garmin's TrackPointExtension v1 and v2, a bare
// power, the cycling extension's PowerInWatts), whatever their namespace.
std::optional<PointValue> ValueNamed(const Name &name, bool gpx)
{
    if (name.local == "ele") {
        return gpx ? std::optional(PointValue::Elevation) : std::nullopt;
    }
    if (name.local == "speed") {
        return PointValue::Speed;
    }
    if (name.local == "hr") {
        return PointValue::HeartRate;
    }
    if (name.local == "cad") {
        return PointValue::Cadence;
    }
    if (name.local == "atemp") {
        return PointValue::Temperature;
    }
    if (name.local == "power" || name.local == "PowerInWatts") {
        return PointValue::Power;
    }
    return std::nullopt;
}

// Whether text, of at least prefix's length, starts with prefix: sixteen bytes at a time, the
// last sixteen overlapping the ones before, for the namespace that starts nearly every name.
bool StartsWith(const char *text, const std::string &prefix)
{
    const std::size_t length = prefix.size();
#if defined(__SSE2__)
    if (length >= 16) {
        const auto same = [&](std::size_t at) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
            const __m128i b =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(prefix.data() + at));
            return _mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) == 0xFFFF;
        };
        for (std::size_t at = 0; at + 16 < length; at += 16) {
            if (!same(at)) {
                return false;
            }
        }
        return same(length - 16);
    }
#endif
    return std::memcmp(text, prefix.data(), length) == 0;
}

// Whether the attribute is named name, of three bytes: compared in place, as a call to strcmp
// costs more than the comparison.
bool IsAttribute(const XML_Char *attribute, const char (&name)[4])
{
    return attribute[0] == name[0] && attribute[1] == name[1] && attribute[2] == name[2] &&
           attribute[3] == '\0';
}

// The elements open where a file is split, each as the file writes its start tag: gpx, trk and
// trkseg.
constexpr std::size_t SplitDepth = 3;
using OpenTags = std::array<std::string, SplitDepth>;

// One pass over the document. The first pass takes the points as they come, up to the
// store's capacity; when the file holds more, a second pass knows their number and kind and
// takes the evenly spread ones.
//
// Or, into a TrackStretch (Sink), one piece of a file split at its track points: read after the
// start tags of the elements open where it begins, which give it the state the pass over the
// whole file would have there, and before their end tags. It keeps the start tags open where it
// ends, to show that the next piece began in the state it was read in.
template<class Sink> class GpxPass
{
    static constexpr bool Whole = std::is_same_v<Sink, TrackBuilder>;

public:
    GpxPass(TrackData &store, PointKind kind, std::int64_t total) requires Whole
        : m_builder(store, TrackFormat::Gpx, total),
          m_kind(kind),
          m_total(total),
          m_parser(XML_ParserCreateNS(nullptr, NamespaceSeparator))
    {
    }
    // As the pass over the whole file is once it has taken its first point, a trkpt (the
    // head's): it passes route points over, and those before that point it would have dropped
    // there (see endPoint).
    GpxPass(TrackData &store, std::int32_t firstSlot, std::int32_t endSlot) requires(!Whole)
        : m_builder(store, firstSlot, endSlot), m_kind(PointKind::Track), m_total(0),
          m_parser(XML_ParserCreateNS(nullptr, NamespaceSeparator))
    {
    }
    ~GpxPass() { XML_ParserFree(m_parser); }
    GpxPass(const GpxPass &) = delete;
    GpxPass &operator=(const GpxPass &) = delete;
    GpxPass(GpxPass &&) = delete;
    GpxPass &operator=(GpxPass &&) = delete;

    TrackReadResult run(ByteSource &source)
    {
        if (!m_parser) {
            return stopped("no memory to parse XML");
        }
        // Text is handed over only inside the elements whose text is kept (followText).
        SetHandlers(m_parser, this, &GpxPass::onStart, &GpxPass::onEnd, nullptr,
                    &GpxPass::onDoctype);

        for (;;) {
            void *buffer = XML_GetBuffer(m_parser, BlockSize);
            if (!buffer) {
                return finish(stopped("no memory to parse XML"));
            }
            const ByteSource::Block block = source.read(static_cast<char *>(buffer), BlockSize);
            if (block.error != 0) {
                return finish(
                    stopped(where() + "cannot read further: " + std::strerror(block.error)));
            }
            const bool last = block.count == 0;
            if (XML_ParseBuffer(m_parser, static_cast<int>(block.count), last) != XML_STATUS_OK) {
                if (m_problem.empty()) {
                    m_problem = where() + "the XML is not well formed (" +
                                XML_ErrorString(XML_GetErrorCode(m_parser)) + ")";
                }
                return finish(stopped(m_problem));
            }
            if (last) {
                break;
            }
        }
        if (!m_sawRoot) {
            return finish(stopped(where() + "the file holds no XML element"));
        }
        if (m_builder.count() == 0) {
            return finish(stopped("the file holds no track or route points"));
        }
        return finish({});
    }

    // Reads a piece of the file: opening, the start tags of the elements open at begin (none
    // at the file's start), then the bytes of source from begin up to end, or on to its end,
    // where the piece is the last. False where they are not well formed, or the pass found what
    // would have stopped it.
    bool readPiece(const ByteSource &source, std::string_view opening, std::uint64_t begin,
                   std::optional<std::uint64_t> end) requires(!Whole)
    {
        if (!m_parser) {
            return false;
        }
        SetHandlers(m_parser, this, &GpxPass::onStart, &GpxPass::onEnd, nullptr,
                    &GpxPass::onDoctype);
        XML_SetXmlDeclHandler(m_parser, &GpxPass::onDeclaration);
        m_openingTags = opening.empty() ? 0 : SplitDepth;
        if (XML_Parse(m_parser, opening.data(), static_cast<int>(opening.size()), XML_FALSE) !=
            XML_STATUS_OK) {
            return false;
        }
        for (std::uint64_t at = begin; !end || at < *end;) {
            const std::size_t wanted =
                end ? static_cast<std::size_t>(std::min<std::uint64_t>(BlockSize, *end - at))
                    : std::size_t{BlockSize};
            void *buffer = XML_GetBuffer(m_parser, BlockSize);
            if (!buffer) {
                return false;
            }
            const ByteSource::Block block = source.readAt(at, static_cast<char *>(buffer), wanted);
            if (block.error != 0 || (block.count == 0 && end)) {
                return false; // a file that shrank while it was read
            }
            const bool last = block.count == 0;
            if (XML_ParseBuffer(m_parser, static_cast<int>(block.count), last) != XML_STATUS_OK) {
                return false;
            }
            if (last) {
                break;
            }
            at += block.count;
        }
        return m_problem.empty() && !m_tagLost;
    }
    // Ends a piece that is not the last: closing, the end tags of the elements open where its
    // bytes end, then the document's end.
    bool closePiece(std::string_view closing) requires(!Whole)
    {
        return XML_Parse(m_parser, closing.data(), static_cast<int>(closing.size()), XML_TRUE) ==
                   XML_STATUS_OK &&
               m_problem.empty() && !m_tagLost;
    }

    [[nodiscard]] PointKind kind() const { return m_kind; }
    [[nodiscard]] std::int64_t count() const { return m_builder.count(); }
    [[nodiscard]] const Sink &sink() const { return m_builder; }
    // Of a piece read whole: the start tags open where its own bytes end (those of the whole
    // file's start, for the first), and what its XML declaration says of the encoding.
    [[nodiscard]] const OpenTags &openTags() const { return m_openTags; }
    [[nodiscard]] bool declaresOtherEncoding() const { return m_otherEncoding; }

private:
    static void XMLCALL onStart(void *self, const XML_Char *name, const XML_Char **attributes)
    {
        auto *pass = static_cast<GpxPass *>(self);
        if constexpr (!Whole) {
            pass->keepStartTag();
        }
        // Nearly every name is in the document's own namespace: one comparison with it and its
        // separator splits the name, where a search for the separator would look at the whole
        // namespace again to find it. A namespace holds no separator (XML has no such byte), so
        // a name that starts so is in it.
        const std::size_t prefix = pass->m_gpxPrefix.size();
        if (prefix != 0) {
            const std::size_t length = std::strlen(name);
            if (length > prefix && StartsWith(name, pass->m_gpxPrefix)) {
                pass->start({pass->m_gpxSpace, {name + prefix, length - prefix}}, true, attributes);
                return;
            }
        }
        const Name split = SplitName(name);
        pass->start(split, pass->isGpx(split.space), attributes);
    }
    static void XMLCALL onEnd(void *self, const XML_Char *)
    {
        auto *pass = static_cast<GpxPass *>(self);
        if constexpr (!Whole) {
            --pass->m_tagDepth;
        }
        pass->end();
    }
    static void XMLCALL onDeclaration(void *self, const XML_Char *, const XML_Char *encoding, int)
    {
        // Read in pieces only where every piece reads as UTF-8, which expat assumes without a
        // declaration.
        auto *pass = static_cast<GpxPass *>(self);
        pass->m_otherEncoding = encoding && strcasecmp(encoding, "UTF-8") != 0;
    }

    // Keeps the start tag just begun where it opens one of the elements a file is split in, as
    // the file writes it (the same bytes declare the same namespaces), and counts the start tags.
    void keepStartTag() requires(!Whole)
    {
        ++m_tagDepth;
        ++m_startTags;
        if (m_tagDepth > SplitDepth) {
            return;
        }
        int offset = 0, size = 0;
        const char *context = XML_GetInputContext(m_parser, &offset, &size);
        const int length = XML_GetCurrentByteCount(m_parser);
        if (!context || length <= 0 || offset < 0 || offset > size - length) {
            m_tagLost = true;
            return;
        }
        m_openTags[m_tagDepth - 1].assign(context + offset, static_cast<std::size_t>(length));
    }

    // What the builder makes of the start of a trk, trkseg or rte; nothing in a piece's opening,
    // whose tags began where the file did, before the points the piece was read after.
    void startSegment()
    {
        if constexpr (!Whole) {
            if (m_startTags <= m_openingTags) {
                return;
            }
        }
        m_builder.startSegment();
    }
    static void XMLCALL onText(void *self, const XML_Char *text, int length)
    {
        auto *pass = static_cast<GpxPass *>(self);
        if (pass->m_value) {
            if (pass->m_valueText.size() < LongestTime) {
                pass->m_valueText.append(text, std::size_t(length));
            }
        } else if (pass->m_inTime) {
            pass->m_timeText.append(text, std::size_t(length));
            if (pass->m_timeText.size() > LongestTime) {
                pass->fail("the time " + pelmora::QuoteFileText(pass->m_timeText) +
                           " is not an ISO 8601 time");
            }
        }
    }
    static void XMLCALL onDoctype(void *self, const XML_Char *, const XML_Char *, const XML_Char *,
                                  int)
    {
        static_cast<GpxPass *>(self)->fail("a document type declaration is not accepted");
    }

    [[nodiscard]] std::string where() const
    {
        return "line " + std::to_string(XML_GetCurrentLineNumber(m_parser)) + ", column " +
               std::to_string(XML_GetCurrentColumnNumber(m_parser) + 1) + ": ";
    }

    void fail(const std::string &what)
    {
        if (m_problem.empty()) {
            m_problem = where() + what;
        }
        XML_StopParser(m_parser, XML_FALSE);
    }

    static TrackReadResult stopped(std::string problem)
    {
        return StoppedReading(std::move(problem));
    }

    [[nodiscard]] bool isGpx(std::string_view space) const { return space == m_gpxSpace; }

    void start(const Name &name, bool gpx, const XML_Char **attributes)
    {
        if (!m_problem.empty()) {
            return; // stopping: expat may still report what it had begun
        }
        const Element parent = m_depth < m_path.size() ? m_path[m_depth] : Element::Other;
        ++m_depth;
        Element element = Element::Other;
        if (m_depth == 1) {
            const bool known = name.space.empty() ||
                               std::find(GpxNamespaces.begin(), GpxNamespaces.end(), name.space) !=
                                   GpxNamespaces.end();
            if (name.local != "gpx" || !known) {
                fail("the file is XML but not GPX: its root element is " +
                     pelmora::QuoteFileText(name.local));
                return;
            }
            m_sawRoot = true;
            m_gpxSpace = std::string(name.space);
            m_gpxPrefix = name.space.empty() ? std::string() : m_gpxSpace + NamespaceSeparator;
            element = Element::Gpx;
        } else if (gpx && parent == Element::Gpx && name.local == "trk") {
            element = Element::Trk;
            startSegment();
        } else if (gpx && parent == Element::Trk && name.local == "trkseg") {
            element = Element::Trkseg;
            startSegment();
        } else if (gpx && parent == Element::Gpx && name.local == "rte") {
            element = Element::Rte;
            startSegment();
        } else if (gpx && ((parent == Element::Trkseg && name.local == "trkpt") ||
                           (parent == Element::Rte && name.local == "rtept"))) {
            element = Element::Point;
            beginPoint(parent == Element::Trkseg ? PointKind::Track : PointKind::Route, attributes);
        } else if (gpx && parent == Element::Point && name.local == "time") {
            element = Element::Time;
            m_inTime = true;
            m_timeText.clear();
        } else if (m_pointDepth != 0 && !m_value) {
            m_value = ValueNamed(name, gpx);
            if (m_value) {
                m_valueDepth = m_depth;
                m_valueText.clear();
            }
        }
        if (m_depth < m_path.size()) {
            m_path[m_depth] = element;
        }
        followText();
    }

    // Has expat hand over text only while a time or a value is being read: the text between
    // the other elements (a newline and an indent around every point) costs nothing then.
    void followText()
    {
        const bool wanted = m_value.has_value() || m_inTime;
        if (wanted != m_textWanted) {
            m_textWanted = wanted;
            XML_SetCharacterDataHandler(m_parser, wanted ? &GpxPass::onText : nullptr);
        }
    }

    void end()
    {
        if (!m_problem.empty()) {
            return;
        }
        const Element element = m_depth < m_path.size() ? m_path[m_depth] : Element::Other;
        if (m_value && m_depth == m_valueDepth) {
            // A value that is no number is passed over: it says nothing of the track.
            if (const std::optional<float> value = pelmora::ParseCoordinate(m_valueText)) {
                m_sample.set(*m_value, *value);
                m_given |= 1u << static_cast<unsigned>(*m_value);
            }
            m_value.reset();
        }
        if (element == Element::Time) {
            m_inTime = false;
            m_pointTime = m_times.read(m_timeText);
            if (!m_pointTime) {
                fail("the time " + pelmora::QuoteFileText(m_timeText) + " is not an ISO 8601 time");
            }
        } else if (element == Element::Point) {
            endPoint();
            m_pointDepth = 0;
        }
        --m_depth;
        followText();
    }

    void beginPoint(PointKind kind, const XML_Char **attributes)
    {
        m_pointKind = kind;
        m_pointTime.reset();
        m_pointDepth = m_depth;
        m_sample = {};
        m_given = 0;
        std::optional<std::string_view> lat, lon;
        for (const XML_Char **attribute = attributes; *attribute; attribute += 2) {
            if (IsAttribute(attribute[0], "lat")) {
                lat = attribute[1];
            } else if (IsAttribute(attribute[0], "lon")) {
                lon = attribute[1];
            }
        }
        const auto coordinate = [&](const std::optional<std::string_view> &text,
                                    const char *which) -> std::optional<float> {
            if (!text) {
                fail(std::string("a ") + ElementName(kind) + " without " + which);
                return std::nullopt;
            }
            const std::optional<float> value = pelmora::ParseCoordinate(*text);
            if (!value) {
                fail(std::string("the ") + which + " " + pelmora::QuoteFileText(*text) + " of a " +
                     ElementName(kind) + " is not a finite number");
            }
            return value;
        };
        const std::optional<float> x = coordinate(lon, "lon");
        const std::optional<float> y = x ? coordinate(lat, "lat") : std::nullopt;
        if (x && y) {
            m_sample.x = *x;
            m_sample.y = *y;
        }
    }

    void endPoint()
    {
        if (m_kind == PointKind::None) {
            m_kind = m_pointKind;
        } else if (m_kind == PointKind::Route && m_pointKind == PointKind::Track && m_total == 0) {
            // Tracks win over routes, wherever in the file they stand: start again with them.
            m_kind = PointKind::Track;
            if constexpr (Whole) {
                m_builder.restart();
            }
        }
        if (m_pointKind != m_kind) {
            return;
        }
        m_sample.time = m_pointTime;
        m_builder.add(m_sample, m_given);
    }

    TrackReadResult finish(TrackReadResult result) { return m_builder.finish(std::move(result)); }

    Sink m_builder;
    PointKind m_kind;
    std::int64_t m_total;
    XML_Parser m_parser;
    std::string m_problem;

    std::string m_gpxSpace;
    std::string m_gpxPrefix; // m_gpxSpace and the separator; empty for no namespace
    bool m_sawRoot = false;
    std::size_t m_depth = 0;
    std::array<Element, 16> m_path{};

    PointKind m_pointKind = PointKind::None;
    std::size_t m_pointDepth = 0; // of the point being read; 0 outside points
    TrackSample m_sample;
    // The values m_sample has, by PointValue bit: the builder looks for new ones among them only.
    unsigned m_given = 0;
    std::optional<std::int64_t> m_pointTime;
    bool m_inTime = false;
    bool m_textWanted = false; // whether expat hands text to onText
    std::string m_timeText;
    IsoTimeReader m_times;
    std::optional<PointValue> m_value; // the value element being read, inside a point
    std::size_t m_valueDepth = 0;
    std::string m_valueText;

    // Of a piece: the start tags read so far, those of its opening, where they stand now, the
    // tags last begun at the depths a file is split in, and whether one of them could not be kept.
    std::size_t m_startTags = 0;
    std::size_t m_openingTags = 0;
    std::size_t m_tagDepth = 0;
    OpenTags m_openTags;
    bool m_tagLost = false;
    bool m_otherEncoding = false;
};

// How many track and route points a document holds, told from its bytes alone: the start
// tags named trkpt and rtept (with any prefix) outside comments, CDATA and processing
// instructions. Several times faster than parsing, and only ever a first guess: the parse
// that uses it checks it. Both are 0 where neither can be more than the store holds
// (TallyPointTags).
struct PointTally
{
    std::int64_t track = 0;
    std::int64_t route = 0;
    bool readWhole = false;
};

TrackReadResult RewindFailed(std::int64_t count)
{
    TrackReadResult result{TrackReadResult::Outcome::Stopped, 0,
                           count > 0 ? "the file holds " + std::to_string(count) +
                                           " points, and cannot be read a second time to thin "
                                           "them"
                                     : std::string("the file cannot be read a second time")};
    result.declaresCount = false;
    return result;
}

// The bytes that end a tag's name for the tally: a blank, '/' and '>'.
constexpr std::array<bool, 256> NameEnds = [] {
    std::array<bool, 256> ends{};
    for (const unsigned char c : {' ', '\t', '\r', '\n', '/', '>'}) {
        ends[c] = true;
    }
    return ends;
}();

// How long the name at the start of tag is. A loop of its own, as a search for any of a set of
// bytes looks through the set once for each byte.
std::size_t NameLength(std::string_view tag)
{
    std::size_t length = 0;
    while (length < tag.size() && !NameEnds[static_cast<unsigned char>(tag[length])]) {
        ++length;
    }
    return length;
}

// Where the first '<' at or after at lies in data, or npos: sixteen bytes looked at at once, as a
// track has a tag every dozen bytes or so, too near each other for a call to memchr to pay.
std::size_t FindTagOpen(std::string_view data, std::size_t at)
{
#if defined(__SSE2__)
    const __m128i opens = _mm_set1_epi8('<');
    for (; at + 16 <= data.size(); at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data.data() + at));
        if (const auto lanes =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, opens)))) {
            return at + static_cast<std::size_t>(std::countr_zero(lanes));
        }
    }
#endif
    return data.find('<', at);
}

PointTally CountPointTags(ByteSource &source)
{
    // A tag name is looked at whole: a '<' this close to the end of what is read waits for
    // the next block.
    constexpr std::size_t Lookahead = 64;
    std::array<char, BlockSize + Lookahead> buffer{};
    PointTally tally;
    std::size_t kept = 0;
    enum class Skip
    {
        None,
        Comment,
        CData,
        Instruction
    } skip = Skip::None;
    bool ended = false;
    while (!ended) {
        const ByteSource::Block block = source.read(buffer.data() + kept, BlockSize);
        if (block.error != 0) {
            return tally;
        }
        ended = block.count == 0;
        const std::string_view data(buffer.data(), kept + block.count);
        std::size_t at = 0;
        for (;;) {
            if (skip != Skip::None) {
                const std::string_view end = skip == Skip::Comment ? "-->"sv
                                             : skip == Skip::CData ? "]]>"sv
                                                                   : "?>"sv;
                const std::size_t found = data.find(end, at);
                if (found == std::string_view::npos) {
                    at = data.size() > end.size() ? data.size() - (end.size() - 1) : 0;
                    break;
                }
                at = found + end.size();
                skip = Skip::None;
            }
            const std::size_t open = FindTagOpen(data, at);
            if (open == std::string_view::npos) {
                at = data.size();
                break;
            }
            if (!ended && data.size() - open < Lookahead) {
                at = open; // look again with more bytes
                break;
            }
            // An end tag, half of all tags, names no point: told by its second byte alone.
            const char second = open + 1 < data.size() ? data[open + 1] : '\0';
            if (second == '/') {
                at = open + 1;
                continue;
            }
            const std::string_view tag = data.substr(open + 1, Lookahead - 1);
            if (second == '!' && tag.starts_with("!--")) {
                skip = Skip::Comment;
                at = open + 4;
            } else if (second == '!' && tag.starts_with("![CDATA[")) {
                skip = Skip::CData;
                at = open + 9;
            } else if (second == '?') {
                skip = Skip::Instruction;
                at = open + 2;
            } else {
                std::string_view name = tag.substr(0, NameLength(tag));
                // Both names are five bytes: a shorter name is neither, and one of five with a
                // prefix has fewer left after it.
                if (name.size() > 5) {
                    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
                        name.remove_prefix(colon + 1);
                    }
                }
                tally.track += name == "trkpt";
                tally.route += name == "rtept";
                at = open + 1;
            }
        }
        kept = data.size() - std::min(at, data.size());
        std::memmove(buffer.data(), data.data() + data.size() - kept, kept);
    }
    tally.readWhole = true;
    return tally;
}

// How many '<' the rest of source holds, sixteen bytes at once; nothing where a read fails.
std::optional<std::int64_t> CountTagOpens(ByteSource &source)
{
    std::array<char, BlockSize> buffer{};
    std::int64_t opens = 0;
    for (;;) {
        const ByteSource::Block block = source.read(buffer.data(), buffer.size());
        if (block.error != 0) {
            return std::nullopt;
        }
        if (block.count == 0) {
            return opens;
        }
        const std::string_view data(buffer.data(), block.count);
        std::size_t at = 0;
#if defined(__SSE2__)
        // Each lane counts down by one at a '<' (a match is all ones), 255 rounds at most before
        // the lanes are summed, so that none wraps.
        const __m128i open = _mm_set1_epi8('<');
        while (at + 16 <= data.size()) {
            __m128i lanes = _mm_setzero_si128();
            for (int round = 0; round < 255 && at + 16 <= data.size(); ++round, at += 16) {
                const __m128i bytes =
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(data.data() + at));
                lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, open));
            }
            const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
            opens += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
        }
#endif
        opens += std::count(data.begin() + static_cast<std::ptrdiff_t>(at), data.end(), '<');
    }
}

// The tally where it can matter. Every point tag begins with a '<', so a file of no more '<'
// than the store holds points (nearly every file) has no more point tags either, and is read
// whole whatever their number: counting its '<' alone, far quicker than telling tags apart,
// says so, and its tally is left at 0. Only a larger file is read once more, from its start,
// and its tags told apart.
PointTally TallyPointTags(ByteSource &source)
{
    const std::optional<std::int64_t> opens = CountTagOpens(source);
    if (!opens) {
        return {};
    }
    if (*opens <= TrackCapacity || !source.rewind()) {
        // A source that cannot start again is not read twice: the read below finds that too.
        return {0, 0, true};
    }
    return CountPointTags(source);
}

// The most pieces a file is read in at once: beyond, the threads wait for memory more than they
// parse.
constexpr std::size_t MostPieces = 8;

// The bytes that end a tag's name.
bool EndsName(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

constexpr std::string_view PointTagOpen = "<trkpt";

// Where the first "<trkpt" at or after at lies in data, or npos. A '<' comes every dozen bytes in
// a track, a "<t" every hundred: sixteen places are looked at at once for one.
std::size_t FindPointTagOpen(std::string_view data, std::size_t at)
{
#if defined(__SSE2__)
    const __m128i opens = _mm_set1_epi8('<');
    const __m128i ts = _mm_set1_epi8('t');
    for (; at + 17 <= data.size(); at += 16) {
        const char *const bytes = data.data() + at;
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 1));
        for (auto lanes = static_cast<unsigned>(_mm_movemask_epi8(
                 _mm_and_si128(_mm_cmpeq_epi8(here, opens), _mm_cmpeq_epi8(next, ts))));
             lanes != 0; lanes &= lanes - 1) {
            const std::size_t candidate = at + static_cast<std::size_t>(std::countr_zero(lanes));
            if (data.substr(candidate, PointTagOpen.size()) == PointTagOpen) {
                return candidate;
            }
        }
    }
#endif
    return data.find(PointTagOpen, at);
}

// Calls found(offset) for each "<trkpt" of source starting from begin up to end that a start
// tag's name could end after, in order, while found returns true. False where a read failed.
template<class Found>
bool FindPointTags(const ByteSource &source, std::uint64_t begin, std::uint64_t end, Found found)
{
    // A tag is looked at whole: each block reads on a tag's length into the next.
    constexpr std::size_t Block = std::size_t{256} * 1024;
    constexpr std::size_t Over = PointTagOpen.size();
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(Block, end - begin)) +
                             Over);
    const std::size_t step = buffer.size() - Over;
    for (std::uint64_t at = begin; at < end; at += step) {
        std::size_t got = 0;
        while (got < buffer.size()) {
            const ByteSource::Block block =
                source.readAt(at + got, buffer.data() + got, buffer.size() - got);
            if (block.error != 0) {
                return false;
            }
            if (block.count == 0) {
                break;
            }
            got += block.count;
        }
        const std::size_t starts =
            static_cast<std::size_t>(std::min<std::uint64_t>({step, end - at, got}));
        const std::string_view data(buffer.data(), got);
        for (std::size_t from = 0; from < starts;) {
            const std::size_t offset = FindPointTagOpen(data, from);
            if (offset >= starts) {
                break;
            }
            if (offset + Over < got && EndsName(data[offset + Over]) && !found(at + offset)) {
                return true;
            }
            from = offset + 1;
        }
        if (got < buffer.size()) {
            break; // the end of the file
        }
    }
    return true;
}

// The first point tag at or after from, if any; nothing too where a read fails.
std::optional<std::uint64_t> NextPointTag(const ByteSource &source, std::uint64_t from,
                                          std::uint64_t end)
{
    std::optional<std::uint64_t> next;
    const bool read = FindPointTags(source, from, end, [&next](std::uint64_t at) {
        next = at;
        return false;
    });
    return read ? next : std::nullopt;
}

// Runs work(k) for k from 0 to count - 1, each on a thread of its own, and waits for all. False
// where a thread could not be started (the others are waited for all the same).
template<class Work> bool RunOnThreads(std::size_t count, const Work &work)
{
    std::vector<std::thread> threads;
    bool started = true;
    try {
        threads.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
            threads.emplace_back(work, k);
        }
    } catch (const std::system_error &) {
        started = false;
    } catch (const std::bad_alloc &) {
        started = false;
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    return started;
}

// The end tags of the elements open, innermost first, from their start tags; nothing where a
// depth had none (a head whose elements never stood so deep).
std::optional<std::string> EndTags(const OpenTags &tags)
{
    std::string closing;
    for (std::size_t depth = tags.size(); depth-- > 0;) {
        const std::string &tag = tags[depth];
        if (tag.size() < 2) {
            return std::nullopt;
        }
        const std::string_view name = std::string_view(tag).substr(1);
        std::size_t length = 0;
        while (length < name.size() && !EndsName(name[length])) {
            ++length;
        }
        closing.append("</").append(name.substr(0, length)).append(">");
    }
    return closing;
}

// A file read in pieces on several threads at once, or nothing where it is not read so: then it
// must be read whole, from its start, which alone can say what a file unlike the common one
// holds, which of its bytes are wrong, and where. The store may be written in part then, but
// the whole read keeps a point at least (so that no earlier track is put back, whose slots
// these were): a file is read in pieces only where its first point reads without a fault.
//
// The file is split at trkpt start tags. The head, up to the second (the first point is its
// own), is read first, from the file's start, to find the elements open where it ends: a gpx,
// trk and trkseg, whose start tags, as the file writes them, open each piece after, and whose
// end tags close it. The pieces' point tags are counted first, which gives each its slots, then
// each is read by a parser of its own. A piece counts only where all of it is well formed, it
// ended in the very elements it began in (those the next began in), it took a point for each
// tag counted and no more, and its times are within reach of each other; a fault of any kind
// spoils it. The last piece reads on to the file's end. The pieces then join in file order as
// the points would have been taken one by one.
std::optional<TrackReadResult> ReadGpxInPieces(const ByteSource &source, TrackData &store,
                                               const GpxSplitting &splitting,
                                               std::size_t &piecesRead)
{
    const std::optional<std::uint64_t> size = source.sizeForReadingAt();
    if (!size || *size < splitting.leastFileBytes) {
        return std::nullopt;
    }
    std::size_t pieces =
        splitting.pieces != 0
            ? splitting.pieces
            : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MostPieces);
    if (splitting.leastPieceBytes > 0) {
        pieces = std::min<std::uint64_t>(pieces, *size / splitting.leastPieceBytes);
    }
    if (pieces < 2) {
        return std::nullopt;
    }
    // The head: up to the second point tag.
    std::optional<std::uint64_t> split = NextPointTag(source, 0, *size);
    if (split) {
        split = NextPointTag(source, *split + 1, *size);
    }
    if (!split) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> starts{0, *split};
    for (std::size_t k = 1; k < pieces; ++k) {
        const std::uint64_t aim = *split + (*size - *split) / pieces * k;
        const std::optional<std::uint64_t> next =
            NextPointTag(source, std::max(aim, starts.back() + 1), *size);
        if (!next) {
            break;
        }
        starts.push_back(*next);
    }
    const std::size_t count = starts.size(); // the head and the pieces after
    std::vector<std::int64_t> tags(count, -1);
    if (!RunOnThreads(count, [&](std::size_t k) {
            std::int64_t found = 0;
            const std::uint64_t end = k + 1 < count ? starts[k + 1] : *size;
            try {
                if (FindPointTags(source, starts[k], end, [&found](std::uint64_t) {
                        ++found;
                        return true;
                    })) {
                    tags[k] = found;
                }
            } catch (const std::bad_alloc &) {
                tags[k] = -1;
            }
        })) {
        return std::nullopt;
    }
    std::vector<std::int32_t> firstSlots;
    std::int64_t total = 0;
    for (const std::int64_t found : tags) {
        if (found < 0 || total + found > TrackCapacity) {
            return std::nullopt; // a file to thin is read whole
        }
        firstSlots.push_back(static_cast<std::int32_t>(total));
        total += found;
    }
    firstSlots.push_back(static_cast<std::int32_t>(total));

    std::vector<std::unique_ptr<GpxPass<TrackStretch>>> passes;
    for (std::size_t k = 0; k < count; ++k) {
        passes.push_back(
            std::make_unique<GpxPass<TrackStretch>>(store, firstSlots[k], firstSlots[k + 1]));
    }
    // The head, here, first: the pieces after open with its elements.
    GpxPass<TrackStretch> &head = *passes[0];
    if (!head.readPiece(source, {}, 0, starts[1])) {
        return std::nullopt;
    }
    const std::optional<std::string> closing = EndTags(head.openTags());
    if (!closing || !head.closePiece(*closing) || head.declaresOtherEncoding() ||
        !head.sink().whole()) {
        return std::nullopt;
    }
    const OpenTags context = head.openTags();
    std::string opening;
    for (const std::string &tag : context) {
        opening += tag;
    }
    std::vector<char> read(count, 0);
    read[0] = 1;
    if (!RunOnThreads(count - 1, [&](std::size_t k) {
            const std::size_t piece = k + 1;
            GpxPass<TrackStretch> &pass = *passes[piece];
            const bool last = piece + 1 == count;
            try {
                bool whole = pass.readPiece(source, opening, starts[piece],
                                            last ? std::nullopt : std::optional(starts[piece + 1]));
                if (whole && !last) {
                    whole = pass.closePiece(*closing) && pass.openTags() == context;
                }
                read[piece] = whole && pass.sink().whole() ? 1 : 0;
            } catch (const std::bad_alloc &) {
                read[piece] = 0;
            }
        })) {
        return std::nullopt;
    }
    TrackBuilder builder(store, TrackFormat::Gpx);
    for (std::size_t k = 0; k < count; ++k) {
        if (read[k] == 0 || !builder.append(passes[k]->sink())) {
            return std::nullopt;
        }
    }
    piecesRead = count;
    return builder.finish({});
}

} // namespace

TrackReadResult ReadGpx(ByteSource &source, TrackData &store, const GpxSplitting &splitting)
{
    std::size_t pieces = 1;
    std::optional<TrackReadResult> read = ReadGpxInPieces(source, store, splitting, pieces);
    if (splitting.piecesRead) {
        *splitting.piecesRead = read ? pieces : 1;
    }
    if (read) {
        return *std::move(read);
    }
    // Thinning needs the number of points before the first is taken: a quick tally of the
    // tags first, then one parse that checks it, and only where the tally was wrong (a vendor's
    // element named like a point, say) a parse that counts and one that takes the points.
    const PointTally tally = TallyPointTags(source);
    const PointKind guessedKind = tally.track > 0 ? PointKind::Track : PointKind::Route;
    const std::int64_t guessedCount = tally.track > 0 ? tally.track : tally.route;
    if (tally.readWhole && source.rewind()) {
        const bool thin = guessedCount > TrackCapacity;
        GpxPass<TrackBuilder> pass(store, thin ? guessedKind : PointKind::None,
                                   thin ? guessedCount : 0);
        TrackReadResult result = pass.run(source);
        const bool guessHeld = thin ? pass.count() == guessedCount && pass.kind() == guessedKind
                                    : pass.count() <= TrackCapacity;
        if (result.outcome != TrackReadResult::Outcome::Complete || guessHeld) {
            return result;
        }
    }
    if (!source.rewind()) {
        return RewindFailed(0);
    }
    PointKind kind = PointKind::None;
    std::int64_t count = 0;
    {
        GpxPass<TrackBuilder> first(store, PointKind::None, 0);
        TrackReadResult result = first.run(source);
        if (result.outcome != TrackReadResult::Outcome::Complete ||
            first.count() <= TrackCapacity) {
            return result;
        }
        kind = first.kind();
        count = first.count();
    }
    if (!source.rewind()) {
        return RewindFailed(count);
    }
    GpxPass<TrackBuilder> second(store, kind, count);
    return second.run(source);
}

} // namespace pelmora
