#include "track/CsvReader.h"

#include "track/DigitRuns.h"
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
std::string_view Trimmed(std::string_view text)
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

// A time as a time column holds it: ISO 8601, with a space for the T if need be, or seconds
// since 1970.
std::optional<std::int64_t> TimeOfText(std::string_view text)
{
    if (FindByte(text, ':') == std::string_view::npos) {
        return EpochSeconds(text);
    }
    constexpr std::size_t DateLength = 10; // YYYY-MM-DD
    std::array<char, 64> iso{};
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

// A decimal numeral as spreadsheets and loggers write one: an optional minus, digits, and
// perhaps a full stop with digits, fifteen digits at most; as a single, the same that
// from_chars gives, which is the single nearest its value. Nothing for any other text:
// from_chars reads it. The bytes up to readable (the row's end) may be read.
std::optional<float> QuickDecimal(std::string_view text, const char *readable)
{
    const char *at = text.data();
    const char *const end = text.data() + text.size();
    const bool negative = at != end && *at == '-';
    at += negative ? 1 : 0;
    const digitruns::DigitRun whole = digitruns::LeadingDigits(at, end, readable);
    at += whole.length;
    if (whole.length == 0 || whole.length == 8 || (at != end && *at != '.')) {
        return std::nullopt; // more whole digits than a run holds, or not a plain numeral
    }
    digitruns::DigitRun fraction;
    const bool fullStop = at != end;
    if (fullStop) {
        ++at;
        fraction = digitruns::LeadingDigits(at, end, readable);
        at += fraction.length;
    }
    // A full stop needs digits after it ("5." goes to from_chars), and nothing may follow them.
    constexpr std::size_t LongestExact = 15; // below 2^53: the digits are exact as a double
    if (at != end || (fullStop && fraction.length == 0) ||
        whole.length + fraction.length > LongestExact) {
        return std::nullopt;
    }
    constexpr std::array<double, 16> PowersOfTen = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const std::uint64_t digits =
        whole.value * static_cast<std::uint64_t>(PowersOfTen[fraction.length]) + fraction.value;
    // Two exact doubles, one division: the double nearest the numeral. Rounding it to a single
    // gives the single nearest the numeral too, unless it fell exactly halfway between two
    // singles; a value that small or that large, or halfway, goes to from_chars.
    const double value = static_cast<double>(digits) / PowersOfTen[fraction.length];
    const auto bits = std::bit_cast<std::uint64_t>(value);
    constexpr std::uint64_t BelowSingle = (std::uint64_t{1} << 29) - 1; // the bits a single drops
    constexpr std::uint64_t Halfway = std::uint64_t{1} << 28;
    if ((bits & BelowSingle) == Halfway || (value != 0.0 && (value < 1e-37 || value > 1e38))) {
        return std::nullopt;
    }
    const auto single = static_cast<float>(value);
    return negative ? -single : single;
}

// The ISO 8601 times of a time column, a day's worth of them after another: the date is read
// once a day, the clock of the plainest form (hh:mm:ss, then Z or nothing) on its own, and any
// other time as ParseIsoTime reads it.
class TimeColumnReader
{
public:
    std::optional<std::int64_t> read(std::string_view text)
    {
        constexpr std::size_t DateLength = 10;
        if (text.size() == DateLength + 9 || text.size() == DateLength + 10) {
            const std::string_view date = text.substr(0, DateLength);
            if (date != std::string_view(m_date.data(), m_dateLength)) {
                m_days = DateDays(date);
                std::copy(date.begin(), date.end(), m_date.begin());
                m_dateLength = DateLength;
            }
            const std::optional<std::int64_t> clock = Clock(text.substr(DateLength));
            if (m_days && clock) {
                return *m_days * SecondsPerDay + *clock;
            }
        }
        return TimeOfText(text);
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

    // Thh:mm:ss (T, t or a space), then Z, z or nothing, as seconds of the day.
    static std::optional<std::int64_t> Clock(std::string_view text)
    {
        const char *at = text.data();
        const char *end = text.data() + text.size();
        const std::int64_t hour = digitruns::FixedDigits(at + 1, 2, end);
        const std::int64_t minute = digitruns::FixedDigits(at + 4, 2, end);
        const std::int64_t second = digitruns::FixedDigits(at + 7, 2, end);
        const bool zone = text.size() == 9 || text[9] == 'Z' || text[9] == 'z';
        if ((text[0] != 'T' && text[0] != 't' && text[0] != ' ') || text[3] != ':' ||
            text[6] != ':' || !zone || hour < 0 || minute < 0 || second < 0 || hour > 23 ||
            minute > 59 || second > 60) {
            return std::nullopt;
        }
        return hour * SecondsPerHour + minute * SecondsPerMinute + second;
    }

    std::array<char, 10> m_date{};
    std::size_t m_dateLength = 0; // none read yet
    std::optional<std::int64_t> m_days;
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
        for (;;) {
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
        std::array<Field, ColumnCount> &fields = m_fields;
        FieldCursor cursor(row, m_separator);
        for (const Column column : m_columns) {
            const auto at = static_cast<std::size_t>(column);
            if (column == Column::None ? !cursor.skip() : !cursor.next(fields[at])) {
                break;
            }
            m_filledBy[at] = m_row;
        }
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
        const char *const rowEnd = row.data() + row.size();
        const std::optional<float> y = number(latitude, rowEnd);
        if (!y) {
            return notANumber(row, Column::Latitude, "latitude", fields);
        }
        const std::optional<float> x = number(longitude, rowEnd);
        if (!x) {
            return notANumber(row, Column::Longitude, "longitude", fields);
        }
        sample.x = *x;
        sample.y = *y;
        if (const std::string_view time = text(Column::Time); !time.empty()) {
            sample.time = m_times.read(time);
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
            if (const std::optional<float> read = number(text(value.column), rowEnd)) {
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
    [[nodiscard]] std::optional<float> number(std::string_view text, const char *readable) const
    {
        if (const std::optional<float> quick = QuickDecimal(text, readable)) {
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
    TimeColumnReader m_times;
    TrackBuilder &m_builder;
    char m_separator = ',';
    std::vector<Column> m_columns; // by index, up to the last one read
    std::array<std::optional<std::size_t>, ColumnCount> m_columnAt{};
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
