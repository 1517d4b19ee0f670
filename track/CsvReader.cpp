#include "track/CsvReader.h"

#include "track/CsvRowShape.h"
#include "track/DigitRuns.h"
#include "track/ExactDecimal.h"
#include "track/Numerals.h"
#include "track/Quoting.h"
#include "track/TimeStamp.h"
#include "track/TrackBuilder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelmora {

namespace {

using namespace std::string_view_literals;

constexpr std::size_t BlockSize = std::size_t{64} * 1024;
constexpr std::size_t LongestHeader = BlockSize;
constexpr std::size_t LongestRow = std::size_t{1} << 20;
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
// The separators a header may use; the first it uses is the file's.
constexpr std::string_view Separators = ",;\t";

constexpr bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

bool IsBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), IsSpace);
}

// Fields are a few bytes long: plain loops find in them quicker than library calls.
[[gnu::always_inline]] inline std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::size_t FindByte(std::string_view text, char wanted, std::size_t at = 0)
{
    for (; at < text.size(); ++at) {
        if (text[at] == wanted) {
            return at;
        }
    }
    return std::string_view::npos;
}

// Where a quoted field stands in a line that holds a double quote: whether the line's end
// falls inside one, which continues the row on the next line.
class QuoteTracker
{
public:
    // separators: the file's separator, or every one a header may use.
    explicit QuoteTracker(std::string separators) : m_separators(std::move(separators)) {}

    void startRow() { m_state = State::FieldStart; }
    [[nodiscard]] bool insideQuotes() const { return m_state == State::Quoted; }

    void scan(std::string_view bytes)
    {
        for (const char c : bytes) {
            const bool separator = m_separators.find(c) != std::string_view::npos;
            switch (m_state) {
            case State::FieldStart:
                if (c == '"') {
                    m_state = State::Quoted;
                } else if (!separator && c != ' ') {
                    m_state = State::Plain;
                }
                break;
            case State::Plain:
                if (separator) {
                    m_state = State::FieldStart;
                }
                break;
            case State::Quoted:
                if (c == '"') {
                    m_state = State::QuoteInQuoted;
                }
                break;
            case State::QuoteInQuoted: // a closing quote, or the first of a doubled one
                m_state = c == '"' ? State::Quoted : separator ? State::FieldStart : State::Plain;
                break;
            }
        }
    }

private:
    enum class State : std::uint8_t
    {
        FieldStart,
        Plain,
        Quoted,
        QuoteInQuoted
    };
    std::string m_separators;
    State m_state = State::FieldStart;
};

// The memory about a row that may be read with it, from and to.
using Readable = std::pair<const char *, const char *>;

// The most fields a plain row is split into as it is scanned; a table whose columns read go
// further is split field by field.
constexpr std::size_t MostPlainFields = 32;

// Where the fields of a plain row lie: field k from bound[k] + 1 up to bound[k + 1], for k up
// to count. bound[0] is -1, before the row; the offsets of the first separators follow, then
// the row's end.
struct FieldEnds
{
    std::array<std::int32_t, MostPlainFields + 2> bound{-1};
    std::size_t count = 0; // the separators found
    // The offset of the row's first byte that is a space, a tab, a carriage return or another
    // below '!' (NoBlank where it has none): a field that ends before it needs no trimming.
    std::uint32_t firstBlank = NoBlank;
    static constexpr std::uint32_t NoBlank = UINT32_MAX;
};

// Whether a byte is one a field may need trimmed of (a space, a tab, a carriage return), or
// another control byte that the quick path leaves to the trimming.
constexpr bool MayBeBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

// The line feed that ends the line from first, where it comes before last and the line holds
// no double quote, with the offsets of the line's first wanted separators and of its first
// blank; nothing otherwise. One look at each byte finds all four: sixteen at once where the
// machine has SSE2.
inline const char *ScanPlainLine(const char *first, const char *last, char separator,
                                 std::size_t wanted, FieldEnds &ends)
{
    std::size_t count = 0;
    ends.firstBlank = FieldEnds::NoBlank;
    const char *at = first;
    const char *feed = nullptr;
#if defined(__SSE2__)
    const __m128i feeds = _mm_set1_epi8('\n');
    const __m128i quotes = _mm_set1_epi8('"');
    const __m128i separators = _mm_set1_epi8(separator);
    const __m128i space = _mm_set1_epi8(' ');
    for (; last - at >= 16; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        const auto stops = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, feeds), _mm_cmpeq_epi8(bytes, quotes))));
        // The lanes before the first stop: all of them where there is none.
        const unsigned before = (stops & (0u - stops)) - 1u;
        auto found =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, separators))) & before;
        // Bytes up to ' ', unsigned: the line feed among them, which the stop leaves out.
        const unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(
                                    _mm_cmpeq_epi8(_mm_min_epu8(bytes, space), bytes))) &
                                before;
        const auto offset = static_cast<std::int32_t>(at - first);
        if (blanks != 0 && ends.firstBlank == FieldEnds::NoBlank) {
            ends.firstBlank = static_cast<std::uint32_t>(offset + __builtin_ctz(blanks));
        }
        for (; found != 0 && count < wanted; found &= found - 1) {
            ends.bound[++count] = offset + __builtin_ctz(found);
        }
        if (stops != 0) {
            const char *const stop = at + __builtin_ctz(stops);
            feed = *stop == '\n' ? stop : nullptr;
            ends.count = count;
            return feed;
        }
    }
#endif
    for (; at != last; ++at) {
        if (*at == '\n') {
            feed = at;
            break;
        }
        if (*at == '"') {
            break;
        }
        if (MayBeBlank(*at) && ends.firstBlank == FieldEnds::NoBlank) {
            ends.firstBlank = static_cast<std::uint32_t>(at - first);
        }
        if (*at == separator && count < wanted) {
            ends.bound[++count] = static_cast<std::int32_t>(at - first);
        }
    }
    ends.count = count;
    return feed;
}

// The field of index at of a plain row, trimmed, in text; false where the row ends before it.
[[gnu::always_inline]] inline bool PlainField(std::string_view row, const FieldEnds &ends,
                                              std::size_t at, std::string_view &text)
{
    if (at > ends.count) {
        return false;
    }
    const auto start = static_cast<std::size_t>(ends.bound[at]) + 1; // -1 before the row
    const auto end = static_cast<std::size_t>(ends.bound[at + 1]);
    text = std::string_view(row.data() + start, end - start);
    if (ends.firstBlank < end) {
        text = Trimmed(text);
    }
    return true;
}

// The rows of the file, a line each, or several where a quoted field holds a line break; read
// in blocks, a row held in memory only up to the length asked for.
class CsvRows
{
public:
    enum class Next : std::uint8_t
    {
        Row,
        End,
        TooLong,
        UnclosedQuote,
        ReadError
    };

    explicit CsvRows(ByteSource &source) : m_source(source) {}

    void setSeparator(char separator) { m_quotes = QuoteTracker(std::string(1, separator)); }

    // The next row where it is a plain one, a line without a double quote whose line feed is
    // in the block already, with the ends of its first wanted fields; false where next must
    // read the row. Not the first row, whose byte order mark next drops.
    bool nextPlain(char separator, std::size_t wanted, std::string_view &row, FieldEnds &ends)
    {
        if (m_first) {
            return false;
        }
        const std::string_view rest = buffered().substr(m_begin);
        const char *const feed =
            ScanPlainLine(rest.data(), rest.data() + rest.size(), separator, wanted, ends);
        if (feed == nullptr) {
            return false;
        }
        row = rest.substr(0, static_cast<std::size_t>(feed - rest.data()));
        m_begin += row.size() + 1;
        if (!row.empty() && row.back() == '\r') {
            row.remove_suffix(1);
        }
        ends.bound[ends.count + 1] = static_cast<std::int32_t>(row.size());
        m_rowLine = ++m_line;
        m_rowInBlock = true;
        return true;
    }

    // The next line's first byte, and how many from it the block holds (none for the first
    // row, whose byte order mark next drops); the memory about it may be read from
    // memoryStart to memoryEnd. passLines takes count lines, each of length bytes and its
    // line feed.
    [[nodiscard]] const char *lineStart() const { return m_buffer.data() + m_begin; }
    [[nodiscard]] std::size_t bufferedAfter() const { return m_first ? 0 : m_end - m_begin; }
    [[nodiscard]] const char *memoryStart() const { return m_buffer.data(); }
    [[nodiscard]] const char *memoryEnd() const { return m_buffer.data() + m_buffer.size(); }
    void passLines(std::size_t count, std::size_t length)
    {
        m_begin += count * (length + 1);
        m_line += static_cast<std::int64_t>(count);
        m_rowLine = m_line;
        m_rowInBlock = true;
    }

    // The bytes about the last row that may be read: the block's memory for a row in it, the
    // row alone for a row longer than the block.
    [[nodiscard]] Readable readableAround(std::string_view row) const
    {
        return m_rowInBlock ? Readable{m_buffer.data(), m_buffer.data() + m_buffer.size()}
                            : Readable{row.data(), row.data() + row.size()};
    }

    // The next row, without its line end; it stays valid until the next call.
    Next next(std::size_t longest, std::string_view &row)
    {
        m_long.clear();
        bool spilled = false; // the row's start is in m_long
        m_rowLine = m_line + 1;
        m_quotes.startRow();
        std::size_t scan = m_begin; // the row's bytes before this are looked at
        for (;;) {
            std::optional<std::size_t> end;
            while (scan < m_end) {
                const std::string_view rest = buffered().substr(scan);
                const std::size_t feed = rest.find('\n');
                const std::string_view line = rest.substr(0, feed);
                // Only a line with a quote can open one; the bytes that end the block
                // without a line end are looked at whole, as the rest of their field comes
                // later.
                if (m_quotes.insideQuotes() || feed == std::string_view::npos ||
                    line.find('"') != std::string_view::npos) {
                    m_quotes.scan(line);
                }
                if (feed == std::string_view::npos) {
                    scan = m_end;
                    break;
                }
                ++m_line;
                scan += feed + 1;
                if (!m_quotes.insideQuotes()) {
                    end = scan - 1;
                    break;
                }
            }
            const std::size_t held =
                (spilled ? m_long.size() : 0) + ((end ? *end : m_end) - m_begin);
            if (held > longest) {
                m_tooLongInQuotes = m_quotes.insideQuotes();
                return Next::TooLong;
            }
            if (!end && m_inputDone && m_readError != 0) {
                return Next::ReadError; // the row was cut short
            }
            if (!end && m_inputDone && m_quotes.insideQuotes()) {
                return Next::UnclosedQuote;
            }
            if (end || (m_inputDone && (spilled || m_begin < m_end))) {
                const std::size_t stop = end ? *end : m_end;
                if (!end) {
                    ++m_line; // the last line, without a line end
                }
                row = buffered().substr(m_begin, stop - m_begin);
                m_begin = end ? stop + 1 : stop;
                m_rowInBlock = !spilled;
                if (spilled) {
                    m_long.append(row);
                    row = m_long;
                }
                if (!row.empty() && row.back() == '\r') {
                    row.remove_suffix(1);
                }
                if (m_first) {
                    m_first = false;
                    if (row.starts_with(ByteOrderMark)) {
                        row.remove_prefix(ByteOrderMark.size());
                    }
                }
                return Next::Row;
            }
            if (m_inputDone) {
                return m_readError != 0 ? Next::ReadError : Next::End;
            }
            if (m_begin > 0) {
                std::copy(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_begin),
                          m_buffer.begin() + static_cast<std::ptrdiff_t>(m_end), m_buffer.begin());
                scan -= m_begin;
                m_end -= m_begin;
                m_begin = 0;
            } else if (m_end == m_buffer.size()) {
                m_long.append(m_buffer.data(), m_end);
                spilled = true;
                m_begin = m_end = scan = 0;
            }
            const ByteSource::Block block =
                m_source.read(m_buffer.data() + m_end, m_buffer.size() - m_end);
            if (block.count == 0) {
                m_inputDone = true;
                m_readError = block.error;
            }
            m_end += block.count;
        }
    }

    // The line the last row began on, counting from 1.
    [[nodiscard]] std::int64_t rowLine() const { return m_rowLine; }
    [[nodiscard]] int readError() const { return m_readError; }
    // Whether the row too long to read was still inside a quoted field.
    [[nodiscard]] bool tooLongInQuotes() const { return m_tooLongInQuotes; }

private:
    [[nodiscard]] std::string_view buffered() const { return {m_buffer.data(), m_end}; }

    ByteSource &m_source;
    std::array<char, BlockSize> m_buffer{};
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_inputDone = false;
    int m_readError = 0;
    std::string m_long; // a row longer than what is left of the block
    std::int64_t m_line = 0;
    std::int64_t m_rowLine = 0;
    bool m_first = true;
    bool m_rowInBlock = true; // the last row lies in m_buffer, not in m_long
    bool m_tooLongInQuotes = false;
    QuoteTracker m_quotes{std::string(Separators)};
};

// One field of a row: its text (between the quotes, for a quoted one) and where it begins.
struct Field
{
    std::string_view text;
    std::size_t offset = 0;
    bool quoted = false;
};

// The fields of a row, in order.
class FieldCursor
{
public:
    FieldCursor(std::string_view row, char separator) : m_row(row), m_separator(separator) {}

    bool next(Field &field)
    {
        if (m_done) {
            return false;
        }
        const std::size_t begin = m_at;
        if (begin < m_row.size() && (m_row[begin] == '"' || m_row[begin] == ' ')) {
            return nextQuoted(field);
        }
        const std::size_t stop = FindByte(m_row, m_separator, begin);
        field.offset = begin;
        field.quoted = false;
        if (stop == std::string_view::npos) {
            field.text = m_row.substr(begin);
            m_done = true;
        } else {
            field.text = m_row.substr(begin, stop - begin);
            m_at = stop + 1;
        }
        return true;
    }

    // Passes over a field.
    bool skip()
    {
        if (m_done) {
            return false;
        }
        if (m_at < m_row.size() && (m_row[m_at] == '"' || m_row[m_at] == ' ')) {
            Field unused;
            return nextQuoted(unused);
        }
        const std::size_t stop = FindByte(m_row, m_separator, m_at);
        m_done = stop == std::string_view::npos;
        m_at = stop + 1;
        return true;
    }

private:
    // A field that may be quoted, after spaces.
    bool nextQuoted(Field &field)
    {
        field = {{}, m_at, false};
        std::size_t at = m_at;
        while (at < m_row.size() && m_row[at] == ' ') {
            ++at;
        }
        std::size_t stop = 0;
        if (at < m_row.size() && m_row[at] == '"') {
            // A quoted field ends at a quote not doubled; what follows it up to the separator
            // is dropped.
            std::size_t close = at + 1;
            for (;;) {
                close = m_row.find('"', close);
                if (close == std::string_view::npos || close + 1 >= m_row.size() ||
                    m_row[close + 1] != '"') {
                    break;
                }
                close += 2;
            }
            const std::size_t contentEnd = close == std::string_view::npos ? m_row.size() : close;
            field.text = m_row.substr(at + 1, contentEnd - at - 1);
            field.quoted = true;
            stop = m_row.find(m_separator, std::min(contentEnd + 1, m_row.size()));
        } else {
            stop = m_row.find(m_separator, m_at);
            field.text = m_row.substr(m_at, stop == std::string_view::npos ? std::string_view::npos
                                                                           : stop - m_at);
        }
        if (stop == std::string_view::npos) {
            m_done = true;
        } else {
            m_at = stop + 1;
        }
        return true;
    }

    std::string_view m_row;
    char m_separator;
    std::size_t m_at = 0;
    bool m_done = false;
};

// What a column holds.
enum class Column : std::uint8_t
{
    None,
    Latitude,
    Longitude,
    Time,
    Date,
    Elevation,
    Speed,
    SpeedKmh,
    HeartRate,
    Cadence,
    Power,
    Temperature
};
constexpr std::size_t ColumnCount = 12;

struct ColumnName
{
    std::string_view name;
    Column column;
};

constexpr std::array ColumnNames = {
    ColumnName{"lat", Column::Latitude},
    ColumnName{"latitude", Column::Latitude},
    ColumnName{"lon", Column::Longitude},
    ColumnName{"lng", Column::Longitude},
    ColumnName{"long", Column::Longitude},
    ColumnName{"longitude", Column::Longitude},
    ColumnName{"time", Column::Time},
    ColumnName{"datetime", Column::Time},
    ColumnName{"timestamp", Column::Time},
    ColumnName{"date", Column::Date},
    ColumnName{"ele", Column::Elevation},
    ColumnName{"elevation", Column::Elevation},
    ColumnName{"alt", Column::Elevation},
    ColumnName{"altitude", Column::Elevation},
    ColumnName{"speed", Column::Speed},
    ColumnName{"speed_kmh", Column::SpeedKmh},
    ColumnName{"speed (km/h)", Column::SpeedKmh},
    ColumnName{"hr", Column::HeartRate},
    ColumnName{"heart_rate", Column::HeartRate},
    ColumnName{"heartrate", Column::HeartRate},
    ColumnName{"heart rate", Column::HeartRate},
    ColumnName{"cad", Column::Cadence},
    ColumnName{"cadence", Column::Cadence},
    ColumnName{"power", Column::Power},
    ColumnName{"watts", Column::Power},
    ColumnName{"temp", Column::Temperature},
    ColumnName{"temperature", Column::Temperature},
    ColumnName{"atemp", Column::Temperature},
};

Column ColumnNamed(std::string_view name)
{
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    for (const ColumnName &known : ColumnNames) {
        if (known.name == lower) {
            return known.column;
        }
    }
    return Column::None;
}

// The measured value a column holds, and what divides it to the value's unit. Where two
// columns give one value, the later here wins: a speed in m/s over one in km/h.
struct ValueColumn
{
    Column column;
    PointValue value;
    double divisor;
};

constexpr std::array ValueColumns = {
    ValueColumn{Column::Elevation, PointValue::Elevation, 1.0},
    ValueColumn{Column::SpeedKmh, PointValue::Speed, 3.6},
    ValueColumn{Column::Speed, PointValue::Speed, 1.0},
    ValueColumn{Column::HeartRate, PointValue::HeartRate, 1.0},
    ValueColumn{Column::Cadence, PointValue::Cadence, 1.0},
    ValueColumn{Column::Power, PointValue::Power, 1.0},
    ValueColumn{Column::Temperature, PointValue::Temperature, 1.0},
};

// A quoted field's text as it reads, its doubled quotes single.
std::string Unquoted(const Field &field)
{
    std::string text(field.text);
    if (field.quoted) {
        for (std::size_t at = text.find("\"\""); at != std::string::npos;
             at = text.find("\"\"", at + 1)) {
            text.erase(at, 1);
        }
    }
    return text;
}

// Seconds since 1970 written as a number, a fraction dropped toward the earlier second as an
// ISO 8601 time drops it.
std::optional<std::int64_t> EpochSeconds(std::string_view text)
{
    const char *first = text.data();
    const char *last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;
    }
    std::int64_t seconds = 0;
    const auto [stop, error] = std::from_chars(first, last, seconds);
    if (error != std::errc{} || stop == first) {
        return std::nullopt;
    }
    const std::string_view rest(stop, static_cast<std::size_t>(last - stop));
    if (rest.empty()) {
        return seconds;
    }
    if (rest.front() != '.' || rest.find_first_not_of("0123456789", 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const bool fraction = rest.find_first_not_of('0', 1) != std::string_view::npos;
    const bool negative = text.find('-') != std::string_view::npos;
    return fraction && negative ? seconds - 1 : seconds;
}

// The longest time with a space for its T that is read as ISO 8601.
constexpr std::size_t LongestSpacedTime = 64;

// A time as a time column holds it: ISO 8601, with a space for the T if need be, or seconds
// since 1970.
std::optional<std::int64_t> TimeOfText(std::string_view text)
{
    if (FindByte(text, ':') == std::string_view::npos) {
        return EpochSeconds(text);
    }
    constexpr std::size_t DateLength = 10; // YYYY-MM-DD
    std::array<char, LongestSpacedTime> iso{};
    if (text.size() > DateLength && text[DateLength] == ' ' && text.size() <= iso.size()) {
        std::copy(text.begin(), text.end(), iso.begin());
        iso[DateLength] = 'T';
        return ParseIsoTime({iso.data(), text.size()});
    }
    return ParseIsoTime(text);
}

// A date (2023-01-16 or 2023/01/16) and a time of day (18:02:26, perhaps with a fraction or a
// zone) joined.
std::optional<std::int64_t> TimeOfDateAndClock(std::string_view date, std::string_view clock)
{
    std::array<char, 64> iso{};
    if (date.size() != 10 || clock.size() > iso.size() - 11 || date[4] != date[7] ||
        (date[4] != '-' && date[4] != '/')) {
        return std::nullopt;
    }
    std::copy(date.begin(), date.end(), iso.begin());
    iso[4] = iso[7] = '-';
    iso[10] = 'T';
    std::copy(clock.begin(), clock.end(), iso.begin() + 11);
    return ParseIsoTime({iso.data(), 11 + clock.size()});
}

// The ISO 8601 times of a time column's quick rows, a day's worth of them after another: the
// date is read once a day, the clock of the common forms (Thh:mm:ss, perhaps a fraction, then
// Z, an offset or nothing) at fixed places.
class TimeColumnReader
{
public:
    // What TimeOfText makes of the text where it is of a common form; nothing for any other
    // text, which may still be a time.
    [[gnu::always_inline]] std::optional<std::int64_t> quickTime(std::string_view text)
    {
        constexpr std::size_t DateLength = 10; // YYYY-MM-DD
        constexpr std::size_t ClockLength = 9; // Thh:mm:ss
        constexpr std::size_t ClockStart = 11; // of hh:mm:ss
        constexpr std::uint64_t EachByte = digitruns::EachByte;
        if constexpr (std::endian::native != std::endian::little) {
            return std::nullopt;
        }
        if (text.size() < DateLength + ClockLength || text.size() > LongestSpacedTime) {
            return std::nullopt;
        }
        const char t = text[DateLength];
        std::uint64_t clock = 0;
        std::memcpy(&clock, text.data() + ClockStart, sizeof clock);
        // hh:mm:ss: digits but for the colons in bytes 2 and 5.
        constexpr std::uint64_t ColonBytes = 0x0000FF0000FF0000;
        constexpr std::uint64_t Colons = ':' * (ColonBytes / 0xFF);
        if ((t != 'T' && t != 't' && t != ' ') || (clock & ColonBytes) != Colons ||
            digitruns::NonDigitBits(clock | ColonBytes) != (0x80 * EachByte & ColonBytes)) {
            return std::nullopt;
        }
        const std::optional<std::int64_t> time = shapedTime(text.data());
        if (!time) {
            return std::nullopt;
        }
        // The zone of most times, Z or none, at once; the others, and fractions, apart.
        std::int64_t offset = 0;
        if (const std::size_t rest = text.size() - (DateLength + ClockLength);
            rest != 0 && (rest != 1 || (text.back() | 0x20) != 'z')) {
            const std::optional<std::int64_t> zone =
                ZoneOffset(text.substr(DateLength + ClockLength));
            if (!zone) {
                return std::nullopt;
            }
            offset = *zone;
        }
        return *time - offset;
    }

    // The time of text of the form YYYY-MM-DD, a T (t or a space), hh:mm:ss, its digits and
    // colons where they go (as quickTime or a row's shape has found), with no zone: what
    // quickTime makes of it, or nothing for a date or a clock that does not exist.
    [[gnu::always_inline]] std::optional<std::int64_t> shapedTime(const char *text)
    {
        constexpr std::size_t DateLength = 10; // YYYY-MM-DD
        constexpr std::size_t ClockStart = 11; // of hh:mm:ss
        constexpr std::size_t SecondsAt = 17;  // of ss
        std::uint64_t date = 0, minuteWord = 0;
        std::memcpy(&date, text, sizeof date);
        std::memcpy(&minuteWord, text + sizeof date, sizeof minuteWord);
        // A time in the minute of the one before (most are, a logger's times a second or a few
        // apart): its seconds alone read, the rest as before, up to 60 for a leap second.
        if (m_minuteRead && date == m_minuteDate && minuteWord == m_minuteWord) [[likely]] {
            const int second = (text[SecondsAt] - '0') * 10 + (text[SecondsAt + 1] - '0');
            if (second > 60) {
                return std::nullopt;
            }
            return m_minuteStart + second;
        }
        std::uint16_t day = 0;
        std::memcpy(&day, text + sizeof date, sizeof day);
        if (!m_dateRead || date != m_dateWord || day != m_dayWord) [[unlikely]] {
            m_days = DateDays({text, DateLength});
            m_dateWord = date;
            m_dayWord = day;
            m_dateRead = true;
        }
        std::uint64_t clock = 0;
        std::memcpy(&clock, text + ClockStart, sizeof clock);
        // Each pair of digits joined in its first byte: hh in byte 0, mm in byte 3, ss in 6.
        const std::uint64_t digits = clock - 0x30 * digitruns::EachByte;
        const std::uint64_t pairs = (digits * 10 + (digits >> 8)) & 0x00FF0000FF0000FF;
        // Each byte over its limit (23, 59, 60) carries into its top bit.
        constexpr std::uint64_t OverLimits =
            (0x80 - 24) | std::uint64_t{0x80 - 60} << 24 | std::uint64_t{0x80 - 61} << 48;
        constexpr std::uint64_t TopBits =
            0x80 | std::uint64_t{0x80} << 24 | std::uint64_t{0x80} << 48;
        if (!m_days || ((pairs + OverLimits) & TopBits) != 0) {
            return std::nullopt;
        }
        const auto hour = static_cast<std::int64_t>(pairs & 0xFF);
        const auto minute = static_cast<std::int64_t>(pairs >> 24 & 0xFF);
        const auto second = static_cast<std::int64_t>(pairs >> 48 & 0xFF);
        m_minuteStart = *m_days * SecondsPerDay + hour * SecondsPerHour + minute * SecondsPerMinute;
        m_minuteDate = date;
        m_minuteWord = minuteWord;
        m_minuteRead = true;
        return m_minuteStart + second;
    }

private:
    // YYYY-MM-DD, a date that exists, as days since 1970.
    static std::optional<std::int64_t> DateDays(std::string_view date)
    {
        const std::int64_t year = digitruns::FixedDigits(date.data(), 4, date.data() + 4);
        const std::int64_t month = digitruns::FixedDigits(date.data() + 5, 2, date.data() + 7);
        const std::int64_t day = digitruns::FixedDigits(date.data() + 8, 2, date.data() + 10);
        if (year < 0 || month < 0 || day < 0 || date[4] != '-' || date[7] != '-') {
            return std::nullopt;
        }
        return DaysFromValidCivil({static_cast<std::int32_t>(year),
                                   static_cast<std::int32_t>(month),
                                   static_cast<std::int32_t>(day)});
    }

    // What follows the seconds: a fraction (a full stop or a comma, digits), then Z, z,
    // +hh:mm, +hhmm, +hh (or -) or nothing; the offset in seconds.
    static std::optional<std::int64_t> ZoneOffset(std::string_view rest)
    {
        using tracksyntax::IsDigit;
        if (!rest.empty() && (rest.front() == '.' || rest.front() == ',')) {
            std::size_t at = 1;
            while (at < rest.size() && IsDigit(rest[at])) {
                ++at;
            }
            if (at == 1) {
                return std::nullopt;
            }
            rest.remove_prefix(at);
        }
        if (rest.empty() || rest == "Z" || rest == "z") {
            return 0;
        }
        const bool colon = rest.size() == 6 && rest[3] == ':';
        if ((rest.front() != '+' && rest.front() != '-') ||
            (rest.size() != 3 && rest.size() != 5 && !colon)) {
            return std::nullopt;
        }
        const char *const hours = rest.data() + 1;
        const char *const end = rest.data() + rest.size();
        const std::int64_t hour = digitruns::FixedDigits(hours, 2, end);
        const std::int64_t minute =
            rest.size() == 3 ? 0 : digitruns::FixedDigits(hours + (colon ? 3 : 2), 2, end);
        if (hour < 0 || minute < 0 || hour > 23 || minute > 59) {
            return std::nullopt;
        }
        const std::int64_t offset = hour * SecondsPerHour + minute * SecondsPerMinute;
        return rest.front() == '-' ? -offset : offset;
    }

    std::uint64_t m_dateWord = 0; // the first eight bytes of the date read last
    std::uint16_t m_dayWord = 0;  // and its last two
    bool m_dateRead = false;
    std::optional<std::int64_t> m_days;
    // The minute of the last time read whole, where it exists: its first eight bytes, the eight
    // after them (the day, the T, hh:mm), and its first second.
    std::uint64_t m_minuteDate = 0, m_minuteWord = 0;
    std::int64_t m_minuteStart = 0;
    bool m_minuteRead = false;
};

// The shape of the rows of a table whose fields have fixed widths, learnt from one row the
// quick path has read: its bytes, which of them are separators, digits or bytes of their own
// (a minus, a full stop, the parts of a time, the line end), and where its fields read lie.
struct RowShape
{
    std::size_t length = 0; // of the line before its line feed, a carriage return in it
    rowshape::ByteRules rules;
    rowshape::NumberShape latitude, longitude;
    std::size_t timeAt = 0, timeLength = 0; // a time of no length: none
    // The value fields that have a number, in their order: its shape, the value, and what
    // divides it to the value's unit (1 for none).
    struct Value
    {
        rowshape::NumberShape number;
        std::size_t value = 0;
        double divisor = 1.0;
    };
    std::array<Value, ValueColumns.size()> values{};
    std::size_t valueCount = 0;
};

// One pass over the file.
class CsvPass
{
public:
    CsvPass(ByteSource &source, TrackBuilder &builder) : m_rows(source), m_builder(builder) {}

    TrackReadResult run()
    {
        std::string_view row;
        for (;;) {
            switch (m_rows.next(LongestHeader, row)) {
            case CsvRows::Next::Row:
                break;
            case CsvRows::Next::End:
                return StoppedReading("the file holds no header line");
            case CsvRows::Next::TooLong:
                return StoppedReading(linePrefix() + "the header line is longer than " +
                                      std::to_string(LongestHeader) + " bytes");
            case CsvRows::Next::UnclosedQuote:
                return StoppedReading(linePrefix() +
                                      "a quoted field of the header is not closed by the end "
                                      "of the file");
            case CsvRows::Next::ReadError:
                return readFailed();
            }
            if (!IsBlank(row)) {
                break;
            }
        }
        if (std::optional<std::string> problem = readHeader(row)) {
            return StoppedReading(linePrefix() + *problem);
        }
        const bool plainRows = m_columns.size() <= MostPlainFields;
        FieldEnds ends;
        for (;;) {
            if (m_shapeCount > 0) {
                if (takeRowsOfAShape()) {
                    m_learnEvery = 1;
                    m_learnIn = 1;
                    m_rowsOfNoShape = 0;
                    continue;
                }
                // Rows of no shape learnt: the shapes are forgotten after two, and learnt
                // anew (after ever more rows where the rows have no shape in common).
                if (++m_rowsOfNoShape >= 2) {
                    m_shapeCount = 0;
                }
            }
            if (plainRows && m_rows.nextPlain(m_separator, m_columns.size(), row, ends)) {
                if (takeQuickRow(row, ends)) {
                    if (--m_learnIn <= 0) {
                        learnShape(row, ends);
                        m_learnEvery = std::min(2 * m_learnEvery, MostRowsBeforeLearning);
                        m_learnIn = m_learnEvery;
                    }
                    continue;
                }
                if (std::optional<std::string> problem = readPlainRow(row, ends)) {
                    return StoppedReading(*problem);
                }
                continue;
            }
            switch (m_rows.next(LongestRow, row)) {
            case CsvRows::Next::Row:
                break;
            case CsvRows::Next::End:
                return m_builder.count() > 0 ? TrackReadResult{}
                                             : StoppedReading("the file holds no track points");
            case CsvRows::Next::TooLong:
                return StoppedReading(linePrefix() +
                                      (m_rows.tooLongInQuotes()
                                           ? "a quoted field of the row is not closed within "
                                           : "the line is longer than ") +
                                      std::to_string(LongestRow) + " bytes");
            case CsvRows::Next::UnclosedQuote:
                return StoppedReading(linePrefix() +
                                      "a quoted field of the row is not closed by the end of "
                                      "the file");
            case CsvRows::Next::ReadError:
                return readFailed();
            }
            if (std::optional<std::string> problem = readRow(row)) {
                return StoppedReading(*problem);
            }
        }
    }

private:
    [[nodiscard]] std::string linePrefix() const
    {
        return "line " + std::to_string(m_rows.rowLine()) + ": ";
    }

    TrackReadResult readFailed() const
    {
        return StoppedReading(linePrefix() +
                              "cannot read further: " + std::strerror(m_rows.readError()));
    }

    std::optional<std::string> readHeader(std::string_view header)
    {
        const std::size_t separator = FirstSeparator(header);
        if (separator == std::string_view::npos) {
            return "the header line has no comma, semicolon or tab between column names";
        }
        m_separator = header[separator];
        m_rows.setSeparator(m_separator);
        FieldCursor cursor(header, m_separator);
        Field field;
        std::size_t index = 0;
        while (cursor.next(field)) {
            const Column column = ColumnNamed(Trimmed(Unquoted(field)));
            auto &at = m_columnAt[static_cast<std::size_t>(column)];
            if (column != Column::None && !at) {
                at = index;
                m_columns.resize(index + 1, Column::None);
                m_columns[index] = column;
            }
            ++index;
        }
        if (!m_columnAt[static_cast<std::size_t>(Column::Latitude)]) {
            return std::string("the header names no latitude column (lat or latitude)");
        }
        if (!m_columnAt[static_cast<std::size_t>(Column::Longitude)]) {
            return std::string("the header names no longitude column (lon, lng, long or "
                               "longitude)");
        }
        m_latitudeAt = *m_columnAt[static_cast<std::size_t>(Column::Latitude)];
        m_longitudeAt = *m_columnAt[static_cast<std::size_t>(Column::Longitude)];
        m_timeAt = m_columnAt[static_cast<std::size_t>(Column::Time)].value_or(NoField);
        for (const ValueColumn &value : ValueColumns) {
            if (const auto at = m_columnAt[static_cast<std::size_t>(value.column)]) {
                m_valueFields.push_back({*at, value.value, value.divisor});
                m_valueBits |= 1u << static_cast<unsigned>(value.value);
            }
        }
        return std::nullopt;
    }

    // The header's first separator outside quotes.
    static std::size_t FirstSeparator(std::string_view header)
    {
        bool quoted = false;
        for (std::size_t at = 0; at < header.size(); ++at) {
            if (header[at] == '"') {
                quoted = !quoted;
            } else if (!quoted && Separators.find(header[at]) != std::string_view::npos) {
                return at;
            }
        }
        return std::string_view::npos;
    }

    // "line L, column C: " of a field of the row.
    [[nodiscard]] std::string placeOf(std::string_view row, const Field &field) const
    {
        const std::string_view before = row.substr(0, field.offset);
        const auto breaks = std::count(before.begin(), before.end(), '\n');
        const std::size_t lineStart = before.rfind('\n');
        const std::size_t column =
            lineStart == std::string_view::npos ? field.offset + 1 : field.offset - lineStart;
        return "line " + std::to_string(m_rows.rowLine() + breaks) + ", column " +
               std::to_string(column) + ": ";
    }

    std::optional<std::string> readRow(std::string_view row)
    {
        if (IsBlank(row)) {
            return std::nullopt;
        }
        // The fields of the columns read, each marked with the row that filled it.
        ++m_row;
        FieldCursor cursor(row, m_separator);
        for (const Column column : m_columns) {
            const auto at = static_cast<std::size_t>(column);
            if (column == Column::None ? !cursor.skip() : !cursor.next(m_fields[at])) {
                break;
            }
            m_filledBy[at] = m_row;
        }
        return readFields(row);
    }

    // The point of a plain row whose fields all take the quick paths: numbers that
    // NearestSingle reads, a time that the time column reads at fixed places. False where
    // one does not, or the row is passed over: readPlainRow reads it, as nothing is taken.
    //
    // Out of line: inlined in the loop over rows, the sample would be cleared by a string
    // instruction slower than the rest of the row.
    [[gnu::flatten, gnu::noinline]] bool takeQuickRow(std::string_view row, const FieldEnds &ends)
    {
        const Readable readable = m_rows.readableAround(row);
        const auto number = [readable](std::string_view text, float &value) {
            return exactdecimal::ReadNearestSingle(text.data(), text.data() + text.size(),
                                                   readable.first, readable.second, value);
        };
        TrackSample sample;
        std::string_view text;
        if (!PlainField(row, ends, m_latitudeAt, text) || !number(text, sample.y) ||
            !PlainField(row, ends, m_longitudeAt, text) || !number(text, sample.x)) {
            return false; // an empty one too: readPlainRow passes the row over
        }
        if (PlainField(row, ends, m_timeAt, text) && !text.empty()) {
            sample.time = m_times.quickTime(text);
            if (!sample.time) {
                return false;
            }
        }
        for (const ValueField &value : m_valueFields) {
            if (!PlainField(row, ends, value.at, text) || text.empty()) {
                continue; // no value, as readFields finds
            }
            float read = 0.0f;
            if (!number(text, read)) {
                return false;
            }
            sample.set(value.value,
                       value.divisor == 1.0
                           ? read
                           : static_cast<float>(static_cast<double>(read) / value.divisor));
        }
        m_builder.add(sample, m_valueBits);
        return true;
    }

    // The point of line where it has the learnt shape, read from that at once: its bytes tested
    // by their masks, its numbers valued at their places, with no field to find or trim. False
    // where it has another shape, or a field the quick path would not take: nothing is
    // taken, and the line is read as any other. The Width bytes from line, and the eight
    // before it, must be readable.
    [[gnu::always_inline]] bool takeShapedRow(const RowShape &shape, const char *line)
    {
        if (!rowshape::Fits(line, shape.rules, m_separator)) {
            return false;
        }
        // Every number read, and the row taken only where each is exact.
        TrackSample sample;
        bool exact =
            rowshape::ShapedPair(line, shape.latitude, shape.longitude, sample.y, sample.x);
        const auto put = [&sample](const RowShape::Value &value, float read) {
            sample.values[value.value] =
                value.divisor == 1.0
                    ? read
                    : static_cast<float>(static_cast<double>(read) / value.divisor);
        };
        // The values two at a time, as the coordinates.
        std::size_t k = 0;
        for (; k + 2 <= shape.valueCount; k += 2) {
            float first = 0.0f, second = 0.0f;
            exact = rowshape::ShapedPair(line, shape.values[k].number, shape.values[k + 1].number,
                                         first, second) &&
                    exact;
            put(shape.values[k], first);
            put(shape.values[k + 1], second);
        }
        if (k < shape.valueCount) {
            float read = 0.0f;
            exact = rowshape::ShapedSingle(line, shape.values[k].number, read) && exact;
            put(shape.values[k], read);
        }
        if (shape.timeLength != 0) {
            sample.time = m_times.shapedTime(line + shape.timeAt);
            exact &= sample.time.has_value();
        }
        if (!exact) {
            return false;
        }
        m_builder.add(sample, m_valueBits);
        return true;
    }

    // The lines from the next on while each has shape: whether there was one. One loop over
    // them, out of line, as each row costs little more than the call would; the lines passed
    // all at once when it ends.
    [[gnu::flatten, gnu::noinline]] bool takeShapedRows(const RowShape &shape)
    {
        // A line is tried where the block holds its line feed, and the masks' bytes from its
        // start lie in the block's memory, as do the eight before the first, where a number's
        // word may start.
        const char *const first = m_rows.lineStart();
        const std::size_t held = m_rows.bufferedAfter();
        const auto memory = static_cast<std::size_t>(m_rows.memoryEnd() - first);
        if (first - m_rows.memoryStart() < 8) {
            return false;
        }
        const std::size_t step = shape.length + 1;
        std::size_t at = 0;
        while (at + shape.length < held && at + rowshape::Width <= memory &&
               takeShapedRow(shape, first + at)) {
            at += step;
        }
        if (at == 0) {
            return false;
        }
        m_rows.passLines(at / step, shape.length);
        return true;
    }

    // The lines from the next on of one of the shapes learnt, the one that fitted last tried
    // first: whether there was one.
    bool takeRowsOfAShape()
    {
        if (takeShapedRows(m_shapes[m_lastShape])) {
            return true;
        }
        if (m_shapeCount == 2 && takeShapedRows(m_shapes[1 - m_lastShape])) {
            m_lastShape = 1 - m_lastShape;
            return true;
        }
        return false;
    }

    // Learns the shape of a row the quick path has just taken, where it has one: a line of up
    // to Width bytes with no blank, numbers of the forms ShapedSingle reads, a time of the form
    // YYYY-MM-DDThh:mm:ss with a Z or none.
    void learnShape(std::string_view row, const FieldEnds &ends)
    {
        RowShape shape;
        const char *const line = row.data();
        shape.length = row.size() + (line[row.size()] == '\r' ? 1 : 0);
        if (std::endian::native != std::endian::little || shape.length + 1 > rowshape::Width ||
            ends.firstBlank < row.size()) {
            return; // the numbers are valued as words of the first byte lowest
        }
        // Bit k for byte k: a digit, the line's own byte (its separators, its end).
        std::uint64_t digits = 0, own = std::uint64_t{1} << shape.length; // the line feed
        for (std::size_t at = 0; at < shape.length; ++at) {
            own |= line[at] == m_separator ? std::uint64_t{1} << at : 0;
        }
        if (shape.length > row.size()) {
            own |= std::uint64_t{1} << row.size(); // the carriage return
        }
        // count bits from bit at; none for none, at may then be the line's Width (a number
        // without a fraction that ends the line).
        const auto bitsOf = [](std::size_t at, std::size_t count) {
            return count == 0 ? 0 : ((std::uint64_t{1} << count) - 1) << at;
        };
        // A number's digits, its minus and full stop.
        const auto number = [&](std::size_t index, rowshape::NumberShape &number) {
            std::string_view text;
            if (!PlainField(row, ends, index, text) ||
                !rowshape::ShapeOf(text.data(), text.data() + text.size(),
                                   static_cast<std::size_t>(text.data() - line), number)) {
                return false;
            }
            digits |= bitsOf(number.digitsAt, number.whole);
            digits |= bitsOf(number.digitsAt + number.whole + 1u, number.fraction);
            own |= number.negative ? bitsOf(number.digitsAt - 1u, 1) : 0;
            own |= number.fraction != 0 ? bitsOf(number.digitsAt + number.whole, 1) : 0;
            return true;
        };
        if (!number(m_latitudeAt, shape.latitude) || !number(m_longitudeAt, shape.longitude)) {
            return;
        }
        std::string_view text;
        if (PlainField(row, ends, m_timeAt, text) && !text.empty()) {
            // YYYY-MM-DDThh:mm:ss, then Z or nothing: digits but for these.
            constexpr std::uint64_t TimeOwn = 1u << 4 | 1u << 7 | 1u << 10 | 1u << 13 | 1u << 16;
            constexpr std::size_t ClockEnd = 19;
            if (text.size() != ClockEnd && text.size() != ClockEnd + 1) {
                return;
            }
            shape.timeAt = static_cast<std::size_t>(text.data() - line);
            shape.timeLength = text.size();
            digits |= (bitsOf(0, ClockEnd) & ~TimeOwn) << shape.timeAt;
            own |= TimeOwn << shape.timeAt;
            own |= text.size() > ClockEnd ? bitsOf(shape.timeAt + ClockEnd, 1) : 0; // Z
        }
        for (const ValueField &field : m_valueFields) {
            if (!PlainField(row, ends, field.at, text) || text.empty()) {
                continue;
            }
            RowShape::Value &value = shape.values[shape.valueCount++];
            if (!number(field.at, value.number)) {
                return;
            }
            value.value = static_cast<std::size_t>(field.value);
            value.divisor = field.divisor;
        }
        for (std::size_t at = 0; at < rowshape::Width; ++at) {
            using rowshape::Rule;
            const bool digit = (digits >> at & 1) != 0, mine = (own >> at & 1) != 0;
            const Rule rule = digit               ? Rule::Digit
                              : mine              ? Rule::Own
                              : at < shape.length ? Rule::Free
                                                  : Rule::Any;
            shape.rules.set(at, rule, rule == Rule::Own ? line[at] : '\0');
        }
        // Into the slot free, or that of the shape not fitted last.
        m_lastShape = m_shapeCount < m_shapes.size() ? m_shapeCount++ : 1 - m_lastShape;
        m_shapes[m_lastShape] = shape;
    }

    // A plain row, its fields where the scan found their separators.
    std::optional<std::string> readPlainRow(std::string_view row, const FieldEnds &ends)
    {
        if (IsBlank(row)) {
            return std::nullopt;
        }
        ++m_row;
        std::size_t start = 0;
        for (std::size_t index = 0; index < m_columns.size() && index <= ends.count; ++index) {
            const auto end = static_cast<std::size_t>(ends.bound[index + 1]);
            if (const Column column = m_columns[index]; column != Column::None) {
                const auto at = static_cast<std::size_t>(column);
                m_fields[at] = {row.substr(start, end - start), start, false};
                m_filledBy[at] = m_row;
            }
            start = end + 1;
        }
        return readFields(row);
    }

    // The point of a row whose fields are in m_fields, those of this row marked by m_row.
    std::optional<std::string> readFields(std::string_view row)
    {
        const std::array<Field, ColumnCount> &fields = m_fields;
        const auto present = [&](Column column) {
            return m_filledBy[static_cast<std::size_t>(column)] == m_row;
        };
        const auto text = [&](Column column) {
            return present(column) ? Trimmed(fields[static_cast<std::size_t>(column)].text)
                                   : std::string_view();
        };
        const std::string_view latitude = text(Column::Latitude);
        const std::string_view longitude = text(Column::Longitude);
        if (latitude.empty() || longitude.empty()) {
            return std::nullopt;
        }
        TrackSample sample;
        const Readable readable = m_rows.readableAround(row);
        const std::optional<float> y = number(latitude, readable);
        if (!y) {
            return notANumber(row, Column::Latitude, "latitude", fields);
        }
        const std::optional<float> x = number(longitude, readable);
        if (!x) {
            return notANumber(row, Column::Longitude, "longitude", fields);
        }
        sample.x = *x;
        sample.y = *y;
        if (const std::string_view time = text(Column::Time); !time.empty()) {
            sample.time = TimeOfText(time);
            const std::string_view date = text(Column::Date);
            if (!sample.time && !date.empty()) {
                sample.time = TimeOfDateAndClock(date, time);
                if (!sample.time) {
                    return placeOf(row, fields[static_cast<std::size_t>(Column::Date)]) +
                           "the date and time " +
                           QuoteFileText(std::string(date) + " " + std::string(time)) +
                           " are not a date and a time of day";
                }
            }
            if (!sample.time) {
                return placeOf(row, fields[static_cast<std::size_t>(Column::Time)]) + "the time " +
                       QuoteFileText(Unquoted(fields[static_cast<std::size_t>(Column::Time)])) +
                       " is not an ISO 8601 time or a number of seconds since 1970";
            }
        }
        for (const ValueColumn &value : ValueColumns) {
            if (!present(value.column)) {
                continue;
            }
            if (const std::optional<float> read = number(text(value.column), readable)) {
                sample.set(value.value,
                           value.divisor == 1.0
                               ? *read
                               : static_cast<float>(static_cast<double>(*read) / value.divisor));
            }
        }
        m_builder.add(sample);
        return std::nullopt;
    }

    // A number as the file writes it: where the separator is no comma, a spreadsheet in a
    // language that writes decimal commas may have written one.
    [[nodiscard]] std::optional<float> number(std::string_view text, Readable readable) const
    {
        if (const std::optional<float> quick = exactdecimal::NearestSingle(
                text.data(), text.data() + text.size(), readable.first, readable.second)) {
            return quick;
        }
        if (m_separator == ',') {
            return ParseCoordinate(text);
        }
        const std::size_t comma = FindByte(text, ',');
        if (comma == std::string_view::npos ||
            text.find_first_of(",.", comma + 1) != std::string_view::npos ||
            text.find('.') != std::string_view::npos) {
            return ParseCoordinate(text);
        }
        std::string point(text);
        point[comma] = '.';
        return ParseCoordinate(point);
    }

    std::string notANumber(std::string_view row, Column column, const char *what,
                           const std::array<Field, ColumnCount> &fields) const
    {
        const Field &field = fields[static_cast<std::size_t>(column)];
        return placeOf(row, field) + "the " + what + " " + QuoteFileText(Unquoted(field)) +
               " is not a number";
    }

    CsvRows m_rows;
    // The shapes learnt (two, for a table whose fields change width now and then, as a count
    // gains a digit), and which fitted last.
    std::array<RowShape, 2> m_shapes{};
    std::size_t m_shapeCount = 0, m_lastShape = 0;
    int m_rowsOfNoShape = 0;
    // Rows taken by the quick path before a shape is learnt from one, and the count it starts
    // from, doubled for each shape learnt until a row is of one, up to the most.
    static constexpr int MostRowsBeforeLearning = 256;
    int m_learnIn = 1, m_learnEvery = 1;
    TimeColumnReader m_times;
    TrackBuilder &m_builder;
    char m_separator = ',';
    std::vector<Column> m_columns; // by index, up to the last one read
    std::array<std::optional<std::size_t>, ColumnCount> m_columnAt{};
    // Of the quick path: the indices of the columns it reads; for the time, NoField where
    // there is none.
    static constexpr std::size_t NoField = MostPlainFields + 1; // beyond any plain row's fields
    std::size_t m_latitudeAt = 0, m_longitudeAt = 0, m_timeAt = 0;
    struct ValueField
    {
        std::size_t at;
        PointValue value;
        double divisor;
    };
    std::vector<ValueField> m_valueFields; // in the order of ValueColumns
    unsigned m_valueBits = 0;              // the values they give, by PointValue bit
    std::array<Field, ColumnCount> m_fields{};
    std::array<std::uint64_t, ColumnCount> m_filledBy{};
    std::uint64_t m_row = 0; // rows read, to tell the fields of this one
};

} // namespace

TrackReadResult ReadCsv(ByteSource &source, TrackData &store)
{
    return ReadThinningToFit(source, store, TrackFormat::Csv,
                             [](ByteSource &bytes, TrackBuilder &builder) {
                                 CsvPass pass(bytes, builder);
                                 return pass.run();
                             });
}

} // namespace pelmora
