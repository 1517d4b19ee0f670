#include "track/NmeaReader.h"

#include "track/DigitRuns.h"
#include "track/LineScanner.h"
#include "track/NmeaSentenceScan.h"
#include "track/TimeStamp.h"
#include "track/TrackBuilder.h"
#include "track/TrackSyntax.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

namespace {

using linescan::Line;
using linescan::ScanEnd;
using linescan::ScanLines;
using tracksyntax::IsDigit;
using tracksyntax::IsWhitespace;

constexpr std::int64_t MillisecondsPerSecond = 1000;
constexpr std::int64_t MillisecondsPerDay = SecondsPerDay * MillisecondsPerSecond;
constexpr double MetresPerSecondPerKnot = 1852.0 / 3600.0;

// The comma-separated fields of a sentence, one after another; past the last, empty ones.
// A field is a few bytes: a plain loop finds its end sooner than a call of memchr.
class FieldCursor
{
public:
    explicit FieldCursor(std::string_view fields) : m_rest(fields) {}

    std::string_view next()
    {
        std::size_t length = 0;
        while (length < m_rest.size() && m_rest[length] != ',') {
            ++length;
        }
        const std::string_view field = m_rest.substr(0, length);
        m_rest.remove_prefix(std::min(length + 1, m_rest.size()));
        return field;
    }

private:
    std::string_view m_rest;
};

bool AllDigits(std::string_view text)
{
    for (const char c : text) {
        if (!IsDigit(c)) {
            return false;
        }
    }
    return true;
}

// The run of decimal digits at the start of text: its value and its length. Nothing when it
// does not fit 64 bits. A field's digits are few: up to nine go digit by digit, as they cannot
// overflow; a longer run goes to from_chars.
struct DigitRun
{
    std::uint64_t value = 0;
    std::size_t length = 0;
};

std::optional<DigitRun> LeadingDigits(std::string_view text)
{
    constexpr std::size_t QuickDigits = 9;
    DigitRun run;
    while (run.length < text.size() && run.length < QuickDigits && IsDigit(text[run.length])) {
        run.value = run.value * 10 + static_cast<std::uint64_t>(text[run.length] - '0');
        ++run.length;
    }
    if (run.length < QuickDigits || run.length == text.size() || !IsDigit(text[run.length])) {
        return run;
    }
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, run.value);
    if (error != std::errc{}) {
        return std::nullopt;
    }
    run.length = static_cast<std::size_t>(stop - text.data());
    return run;
}

// Decimal digits, all of text and nothing else (no sign), as a number.
std::optional<std::uint64_t> Digits(std::string_view text)
{
    const std::optional<DigitRun> run = LeadingDigits(text);
    if (text.empty() || !run || run->length != text.size()) {
        return std::nullopt;
    }
    return run->value;
}

// The digits of a fraction that count; any beyond are only checked to be digits.
constexpr std::size_t LongestFraction = 18;
constexpr std::array<double, LongestFraction + 1> PowersOfTen = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
    1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

// A numeral as NMEA writes its fields: digits, a full stop and more digits, with a digit on
// one side at least; no sign, no exponent. Kept as its whole digits and its fraction, so that
// the degrees and the minutes of an angle come apart exactly.
struct Numeral
{
    std::uint64_t whole = 0;
    std::uint64_t fraction = 0;
    std::size_t fractionDigits = 0;

    [[nodiscard]] double fractionValue() const
    {
        return static_cast<double>(fraction) / PowersOfTen[fractionDigits];
    }
    [[nodiscard]] double value() const { return static_cast<double>(whole) + fractionValue(); }
};

std::optional<Numeral> ParseNumeral(std::string_view text)
{
    const std::optional<DigitRun> whole = LeadingDigits(text);
    if (!whole) {
        return std::nullopt;
    }
    Numeral numeral;
    numeral.whole = whole->value;
    if (whole->length == text.size() || text[whole->length] != '.') {
        return whole->length == text.size() && whole->length > 0 ? std::optional(numeral)
                                                                 : std::nullopt;
    }
    std::string_view fraction = text.substr(whole->length + 1);
    if (fraction.size() > LongestFraction) {
        if (!AllDigits(fraction.substr(LongestFraction))) {
            return std::nullopt;
        }
        fraction = fraction.substr(0, LongestFraction);
    }
    const std::optional<DigitRun> digits = LeadingDigits(fraction);
    if (!digits || digits->length != fraction.size() || whole->length + fraction.size() == 0) {
        return std::nullopt;
    }
    numeral.fraction = digits->value;
    numeral.fractionDigits = fraction.size();
    return numeral;
}

// A numeral with an optional minus before it.
std::optional<double> Decimal(std::string_view text)
{
    const bool negative = text.starts_with('-');
    const std::optional<Numeral> numeral = ParseNumeral(text.substr(negative ? 1 : 0));
    if (!numeral) {
        return std::nullopt;
    }
    return negative ? -numeral->value() : numeral->value();
}

// A field that may be left empty: NaN then; nothing when it is not a decimal numeral.
std::optional<double> OptionalDecimal(std::string_view text)
{
    return text.empty() ? std::optional(std::numeric_limits<double>::quiet_NaN()) : Decimal(text);
}

// hhmmss with an optional fraction of a second, as milliseconds since midnight: a fix is
// matched by its whole time, fraction and all, though the track keeps whole seconds.
std::optional<std::int64_t> ParseClock(std::string_view text)
{
    const std::optional<std::uint64_t> clock = Digits(text.substr(0, 6));
    if (text.size() < 6 || !clock) {
        return std::nullopt;
    }
    const auto hour = static_cast<std::int64_t>(*clock / 10000),
               minute = static_cast<std::int64_t>(*clock / 100 % 100),
               second = static_cast<std::int64_t>(*clock % 100);
    if (hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    std::int64_t milliseconds = 0;
    if (text.size() > 6) {
        const std::string_view fraction = text.substr(7);
        if (text[6] != '.' || fraction.empty() || !AllDigits(fraction)) {
            return std::nullopt;
        }
        constexpr std::array<std::int64_t, 4> Scale = {1000, 100, 10, 1};
        const std::string_view kept = fraction.substr(0, 3);
        milliseconds = static_cast<std::int64_t>(*Digits(kept)) * Scale[kept.size()];
    }
    return ((hour * 60 + minute) * 60 + second) * MillisecondsPerSecond + milliseconds;
}

// ddmmyy as days since 1970-01-01; a two-digit year from 80 is of the 1900s (GPS began in
// 1980), one below of the 2000s.
std::optional<std::int64_t> ParseDate(std::string_view text)
{
    const std::optional<std::uint64_t> date = text.size() == 6 ? Digits(text) : std::nullopt;
    if (!date) {
        return std::nullopt;
    }
    const auto day = std::int32_t(*date / 10000), month = std::int32_t(*date / 100 % 100),
               shortYear = std::int32_t(*date % 100);
    const std::int32_t year = shortYear >= 80 ? 1900 + shortYear : 2000 + shortYear;
    return DaysFromValidCivil({year, month, day});
}

// A latitude or a longitude as NMEA writes it, degrees and minutes run together (ddmm.mmmm,
// dddmm.mmmm), then its hemisphere; negative to the south and the west.
std::optional<double> ParseAngle(std::string_view text, std::string_view hemisphere, char positive,
                                 char negative, double limit)
{
    if (text.empty() || !IsDigit(text.front()) || hemisphere.size() != 1 ||
        (hemisphere[0] != positive && hemisphere[0] != negative)) {
        return std::nullopt;
    }
    const std::optional<Numeral> numeral = ParseNumeral(text);
    if (!numeral) {
        return std::nullopt;
    }
    const std::uint64_t degrees = numeral->whole / 100;
    const double minutes = static_cast<double>(numeral->whole % 100) + numeral->fractionValue();
    const double angle = static_cast<double>(degrees) + minutes / 60.0;
    if (minutes >= 60.0 || angle > limit) {
        return std::nullopt;
    }
    return hemisphere[0] == negative ? -angle : angle;
}

// The XOR of every byte, eight at a time: the one sum each sentence needs.
std::uint8_t ExclusiveOr(std::string_view bytes)
{
    std::uint64_t words = 0;
    std::size_t at = 0;
    for (; at + sizeof words <= bytes.size(); at += sizeof words) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        words ^= word;
    }
    words ^= words >> 32;
    words ^= words >> 16;
    words ^= words >> 8;
    auto sum = static_cast<std::uint8_t>(words);
    for (; at < bytes.size(); ++at) {
        sum = static_cast<std::uint8_t>(sum ^ static_cast<std::uint8_t>(bytes[at]));
    }
    return sum;
}

// Whether checksum, the text after '*', is two hexadecimal digits naming the XOR of body.
bool ChecksumMatches(std::string_view body, std::string_view checksum)
{
    std::uint32_t value = 0;
    const char *end = checksum.data() + checksum.size();
    const auto [stop, error] = std::from_chars(checksum.data(), end, value, 16);
    return checksum.size() == 2 && stop == end && error == std::errc{} &&
           value == ExclusiveOr(body);
}

bool IsUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool IsAddressByte(char c)
{
    return IsUpper(c) || IsDigit(c);
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsWhitespace(text.back())) {
        text.remove_suffix(1);
    }
    while (!text.empty() && IsWhitespace(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

// "1 fix was void", "3 fixes were void".
std::string Counted(std::int64_t count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The two hexadecimal digits of a checksum, either case, as their value; -1 when they are not.
constexpr int HexPair(char high, char low)
{
    const auto digit = [](char c) {
        return IsDigit(c)             ? c - '0'
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                      : -1;
    };
    const int h = digit(high), l = digit(low);
    return h < 0 || l < 0 ? -1 : h * 16 + l;
}

// HexPair by a table: the value of each byte as a hexadecimal digit, 0x100 and more where it
// is none, so that a pair with one such digit is no checksum.
constexpr std::array<std::uint16_t, 256> HexDigitValues = [] {
    std::array<std::uint16_t, 256> values{};
    for (std::size_t c = 0; c < values.size(); ++c) {
        const int value = HexPair('0', static_cast<char>(c));
        values[c] = value < 0 ? 0x1000 : static_cast<std::uint16_t>(value);
    }
    return values;
}();

int QuickHexPair(char high, char low)
{
    const unsigned value = HexDigitValues[static_cast<unsigned char>(high)] * 16u +
                           HexDigitValues[static_cast<unsigned char>(low)];
    return value < 0x100 ? static_cast<int>(value) : -1;
}

// The fields of a fix as a receiver writes them, read in one pass over the sentence's bytes:
// digits, full stops and commas where they are expected, the numerals converted as they are
// passed. Anything else and the read gives up, for the general path to read the sentence as
// it reads every other: what this reads, it reads to the same values.
class FixScanner
{
public:
    explicit FixScanner(std::string_view fields)
        : m_at(fields.data()), m_end(fields.data() + fields.size())
    {
    }

    // The field ends here, at a comma (passed) or the end of the sentence.
    bool fieldEnd()
    {
        if (m_at == m_end) {
            return true;
        }
        if (*m_at != ',') {
            return false;
        }
        ++m_at;
        return true;
    }

    // A field whose content is not read, up to its comma.
    void skipField()
    {
        const char *at = m_at; // a local, which a byte read cannot alias
        while (at != m_end && *at != ',') {
            ++at;
        }
        m_at = at == m_end ? at : at + 1;
    }

    // A field of one byte, wanted or not.
    bool letter(char &value)
    {
        if (m_at == m_end || *m_at == ',') {
            return false;
        }
        value = *m_at++;
        return fieldEnd();
    }

    // The digits at the cursor, up to eight, passed.
    digitruns::DigitRun digits()
    {
        const digitruns::DigitRun run = digitruns::LeadingDigits(m_at, m_end);
        m_at += run.length;
        return run;
    }

    [[nodiscard]] bool atDigit() const { return m_at != m_end && IsDigit(*m_at); }

    // hhmmss with an optional fraction, as ParseClock reads it.
    bool clock(std::int64_t &milliseconds)
    {
        const digitruns::DigitRun clock = digits();
        if (clock.length != 6) {
            return false;
        }
        const auto hour = static_cast<std::int64_t>(clock.value / 10000),
                   minute = static_cast<std::int64_t>(clock.value / 100 % 100),
                   second = static_cast<std::int64_t>(clock.value % 100);
        if (hour > 23 || minute > 59 || second > 59) {
            return false;
        }
        std::int64_t fraction = 0;
        if (m_at != m_end && *m_at == '.') {
            ++m_at;
            const digitruns::DigitRun run = digits();
            if (run.length == 0) {
                return false;
            }
            // The milliseconds are the first three digits; any past them are only passed.
            constexpr std::array<std::int64_t, 9> Scale = {1000, 100,  10,    1,     10,
                                                           100,  1000, 10000, 100000};
            const auto value = static_cast<std::int64_t>(run.value);
            fraction = run.length <= 3 ? value * Scale[run.length] : value / Scale[run.length];
            while (atDigit()) {
                ++m_at;
            }
        }
        milliseconds = ((hour * 60 + minute) * 60 + second) * MillisecondsPerSecond + fraction;
        return fieldEnd();
    }

    // Digits, a full stop and digits, with a digit on either side: as ParseNumeral reads
    // them, for up to eight digits each side.
    bool numeral(Numeral &value)
    {
        const digitruns::DigitRun whole = digits();
        if (atDigit()) {
            return false;
        }
        value.whole = whole.value;
        value.fraction = 0;
        value.fractionDigits = 0;
        if (m_at != m_end && *m_at == '.') {
            ++m_at;
            const digitruns::DigitRun fraction = digits();
            if (atDigit()) {
                return false;
            }
            value.fraction = fraction.value;
            value.fractionDigits = fraction.length;
        }
        return (whole.length > 0 || value.fractionDigits > 0) && fieldEnd();
    }

    // A field that may be empty (NaN then), else a numeral.
    bool optionalDecimal(double &value)
    {
        if (m_at == m_end || *m_at == ',') {
            value = std::numeric_limits<double>::quiet_NaN();
            return fieldEnd();
        }
        const bool negative = *m_at == '-';
        m_at += negative ? 1 : 0;
        Numeral numeral;
        if (!this->numeral(numeral)) {
            return false;
        }
        value = negative ? -numeral.value() : numeral.value();
        return true;
    }

    // An angle and its hemisphere, as ParseAngle reads them.
    bool angle(double &value, char positive, char negative, double limit)
    {
        Numeral numeral;
        char hemisphere = 0;
        if (m_at == m_end || !IsDigit(*m_at) || !this->numeral(numeral) || !letter(hemisphere) ||
            (hemisphere != positive && hemisphere != negative)) {
            return false;
        }
        const std::uint64_t degrees = numeral.whole / 100;
        const double minutes = static_cast<double>(numeral.whole % 100) + numeral.fractionValue();
        const double angle = static_cast<double>(degrees) + minutes / 60.0;
        if (minutes >= 60.0 || angle > limit) {
            return false;
        }
        value = hemisphere == negative ? -angle : angle;
        return true;
    }

    // Exactly six digits, then the field's end.
    bool sixDigits(std::string_view &text)
    {
        const char *first = m_at;
        if (digits().length != 6 || (m_at != m_end && *m_at != ',')) {
            return false;
        }
        text = {first, 6};
        return fieldEnd();
    }

private:
    const char *m_at;
    const char *m_end;
};

// A fix of an RMC or a GGA sentence, as it waits for the other sentence of its time.
struct Fix
{
    std::int64_t clock = 0;  // milliseconds since midnight
    std::int64_t moment = 0; // of an RMC: milliseconds since 1970
    bool fromRmc = false;
    float x = 0.0f, y = 0.0f;
    float speed = TrackSample::NoValue(), elevation = TrackSample::NoValue();
};

// One pass over a log, line by line.
//
// A line that does not begin with '$' (after spaces) is not a sentence: logs often carry other
// lines (a logger's own notes, a time stamp before each sentence, AIS's '!' sentences) and a
// line broken by a lost byte. Such lines are passed over and counted, as are sentences with a
// wrong checksum and fixes that do not parse; the counts only say why a log gave no fix.
class NmeaPass
{
public:
    explicit NmeaPass(TrackBuilder &builder) : m_builder(builder) {}

    void take(const Line &line)
    {
        const std::string_view text = line.text;
        // Most lines are a whole sentence, '$' to checksum, with nothing around them.
        if (text.size() >= 10 && text[0] == '$' && text[text.size() - 3] == '*' && !line.cut) {
            const std::string_view type = text.substr(3, 3);
            const bool fix = type == "RMC" || type == "GGA";
            if (!fix && countsSettled()) {
                return; // of no use: it could only be counted, and the counts are not needed
            }
            if (fix && (takeQuick(text) || takeFast(text))) {
                return;
            }
        }
        takeAny(line);
    }

    // Any line, by the general path.
    void takeAny(const Line &line)
    {
        const std::string_view text = Trimmed(line.text);
        if (text.empty()) {
            return;
        }
        if (text.front() != '$' || line.cut) {
            ++m_notSentences;
            return;
        }
        std::string_view body = text.substr(1);
        // The checksum ends the sentence; only a sentence without one needs a search.
        const std::size_t star =
            body.size() >= 3 && body[body.size() - 3] == '*' ? body.size() - 3 : body.find('*');
        if (star != std::string_view::npos) {
            if (!ChecksumMatches(body.substr(0, star), body.substr(star + 1))) {
                ++m_wrongChecksums;
                return;
            }
            body = body.substr(0, star);
        } // a sentence without a checksum is taken as it is
        const std::string_view address = body.substr(0, body.find(','));
        bool addressed = !address.empty();
        for (const char c : address) {
            addressed = addressed && IsAddressByte(c);
        }
        if (!addressed) {
            ++m_notSentences;
            return;
        }
        // A talker (GP, GN, GL, BD, ...) and a type; proprietary sentences ($P...) differ.
        if (address.size() != 5 || !IsUpper(address[0]) || !IsUpper(address[1])) {
            return;
        }
        const std::string_view type = address.substr(2);
        FieldCursor fields(body.substr(std::min<std::size_t>(body.size(), 6)));
        if (type == "RMC") {
            takeRmc(fields);
        } else if (type == "GGA") {
            takeGga(fields);
        }
    }

    // Ends the pass: the fix still waiting goes in.
    TrackReadResult finish()
    {
        flushPending();
        if (!m_rmcLog) {
            m_builder.setUndated();
        }
        if (m_builder.count() > 0) {
            return {};
        }
        return StoppedReading(noFixProblem());
    }

private:
    // The counts of lines passed over only say why a log gave no fix; once a fix is in (or an
    // RMC fix waits, to go in at the latest when the pass ends), the log gives one.
    [[nodiscard]] bool countsSettled() const { return m_rmcLog || m_builder.count() > 0; }

    // The quickest path: an RMC or a GGA sentence of the common form (its first ten fields
    // within 64 bytes, numerals of up to eight digits a side, no minus but the altitude's),
    // its checksum and commas found in one pass over its bytes, each field then read between
    // two commas. Anything else is left to takeFast, before anything is changed: what this
    // reads, it reads to the same values.
    [[gnu::flatten]] bool takeQuick(std::string_view text)
    {
        if constexpr (std::endian::native != std::endian::little) {
            return false; // the digits are valued as the words of a little-endian machine
        }
        if (text.size() < 16 || !IsUpper(text[1]) || !IsUpper(text[2])) {
            return false;
        }
        const nmeascan::SentenceScan scan = nmeascan::Scan(text);
        const std::size_t bodyEnd = text.size() - 3;
        if (QuickHexPair(text[bodyEnd + 1], text[bodyEnd + 2]) != scan.sum) {
            return false;
        }
        // The ends of the fields: the commas, and the '*' after the last.
        std::uint64_t stops = scan.commas;
        if (bodyEnd < nmeascan::CommaWindow) {
            stops |= std::uint64_t{1} << bodyEnd;
        }
        if ((stops & 0x7F) != 0x40) {
            return false; // the address is not five bytes
        }
        stops &= stops - 1;
        // ends[f]: where field f + 1 ends; field f + 1 begins after ends[f - 1] (6 for f = 0).
        std::array<std::uint32_t, QuickFields> ends{};
#pragma GCC unroll 9
        for (std::size_t f = 0; f < QuickFields; ++f) {
            ends[f] = static_cast<std::uint32_t>(std::countr_zero(stops));
            stops &= stops - 1;
        }
        if (ends[QuickFields - 1] >= nmeascan::CommaWindow) {
            return false; // fewer fields, or beyond the bits
        }
        const QuickFieldsOf fields{text.data(), text.size(), ends, scan.nonDigits};
        return text[3] == 'R' ? takeQuickRmc(fields) : takeQuickGga(fields);
    }

    static constexpr std::size_t QuickFields = 9;

    // The fields of a sentence between their stops, read by the rules FixScanner reads them,
    // from the bits of the scan: a field is checked for digits and its full stop by a mask of
    // its bytes, and its digits are valued eight at a time, read from memory of the sentence.
    struct QuickFieldsOf
    {
        const char *sentence;
        std::size_t length; // of the sentence: its bytes are read up to there, no further
        std::array<std::uint32_t, QuickFields> ends;
        std::uint64_t nonDigits; // of the scan, below CommaWindow

        [[nodiscard]] std::size_t begin(std::size_t field) const
        {
            return field == 1 ? 7 : ends[field - 2] + 1;
        }
        [[nodiscard]] std::size_t end(std::size_t field) const { return ends[field - 1]; }
        [[nodiscard]] std::size_t size(std::size_t field) const
        {
            return end(field) - begin(field);
        }
        // A field of one byte.
        [[nodiscard]] char letter(std::size_t field) const
        {
            return size(field) == 1 ? sentence[begin(field)] : '\0';
        }

        // The bits of bytes first to last (below 64), last not one of them.
        static std::uint64_t Bits(std::size_t first, std::size_t last)
        {
            return (std::uint64_t{1} << last) - (std::uint64_t{1} << first);
        }
        [[nodiscard]] std::uint64_t word(std::size_t at) const
        {
            std::uint64_t word = 0;
            std::memcpy(&word, sentence + at, sizeof word);
            return word;
        }
        [[nodiscard]] std::uint32_t word32(std::size_t at) const
        {
            std::uint32_t word = 0;
            std::memcpy(&word, sentence + at, sizeof word);
            return word;
        }
        // Of four digits' values, the first the lowest byte: their number, by pairs and then
        // the two pairs, as DigitsValue joins eight.
        static std::uint64_t FourDigitsValue(std::uint32_t digits)
        {
            digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF;
            return (digits * 100 + (digits >> 16)) & 0xFFFF;
        }
        // The value of the count (1 to 8) digits that end before last, last 8 or more: the
        // bytes before them made zeros, so that no borrow reaches the digits. Four digits or
        // fewer (most fields) take a word of four bytes and two steps.
        [[nodiscard]] std::uint64_t digitsBefore(std::size_t last, std::size_t count) const
        {
            constexpr std::uint32_t Zeros = 0x30303030;
            if (count <= 4) {
                const std::uint32_t kept = ~std::uint32_t{0} << (8 * (4 - count));
                return FourDigitsValue(((word32(last - 4) & kept) | (Zeros & ~kept)) - Zeros);
            }
            const std::uint64_t kept = ~std::uint64_t{0} << (8 * (8 - count));
            const std::uint64_t bytes =
                (word(last - 8) & kept) | (0x30 * digitruns::EachByte & ~kept);
            return digitruns::DigitsValue(bytes, 8);
        }
        // The value of the count (1 to 8) digits from first, where eight bytes may be read. A
        // borrow from the bytes after them runs into the bytes the shift drops.
        [[nodiscard]] std::uint64_t digitsFrom(std::size_t first, std::size_t count) const
        {
            if (count <= 4) {
                return FourDigitsValue((word32(first) - 0x30303030) << (8 * (4 - count)));
            }
            return digitruns::DigitsValue(word(first), count);
        }

        // hhmmss with an optional fraction, as FixScanner::clock reads it.
        [[gnu::always_inline]] bool clock(std::size_t field, std::int64_t &milliseconds) const
        {
            const std::size_t first = begin(field), last = end(field);
            const std::uint64_t odd = nonDigits & Bits(first, last);
            if (last < first + 6 || (odd & Bits(first, first + 6)) != 0) {
                return false;
            }
            // Each even byte ten times itself and the next: the three pairs at once.
            const std::uint64_t digits = word(first) - 0x30 * digitruns::EachByte;
            const std::uint64_t pairs = digits * 10 + (digits >> 8);
            const auto hour = static_cast<std::int64_t>(pairs & 0xFF),
                       minute = static_cast<std::int64_t>(pairs >> 16 & 0xFF),
                       second = static_cast<std::int64_t>(pairs >> 32 & 0xFF);
            if (hour > 23 || minute > 59 || second > 59) {
                return false;
            }
            std::int64_t fraction = 0;
            if (last > first + 6) {
                const std::size_t count = last - first - 7;
                if (odd != std::uint64_t{1} << (first + 6) || sentence[first + 6] != '.' ||
                    count - 1 >= 8 || first + 15 > length) {
                    return false;
                }
                static constexpr std::array<std::int64_t, 9> Scale = {1000, 100,  10,    1,     10,
                                                                      100,  1000, 10000, 100000};
                const auto value = static_cast<std::int64_t>(digitsFrom(first + 7, count));
                fraction = count <= 3 ? value * Scale[count] : value / Scale[count];
            }
            milliseconds = ((hour * 60 + minute) * 60 + second) * MillisecondsPerSecond + fraction;
            return true;
        }

        // Digits, and a full stop and digits after them where there is one, up to eight a
        // side; from first to the field's end.
        [[gnu::always_inline]] bool numeral(std::size_t first, std::size_t field,
                                            Numeral &value) const
        {
            const std::size_t last = end(field);
            const std::uint64_t odd = nonDigits & Bits(first, last);
            value.fraction = 0;
            value.fractionDigits = 0;
            if (odd == 0) {
                const std::size_t count = last - first;
                if (count - 1 >= 8) {
                    return false;
                }
                value.whole = digitsBefore(last, count);
                return true;
            }
            const auto stop = static_cast<std::size_t>(std::countr_zero(odd));
            const std::size_t whole = stop - first, fraction = last - stop - 1;
            // Each side 1 to 8 digits: less one, below 8, wrapping round where it is none.
            if ((odd & (odd - 1)) != 0 || sentence[stop] != '.' ||
                ((whole - 1) | (fraction - 1)) >= 8 || stop + 9 > length) {
                return false;
            }
            value.whole = digitsBefore(stop, whole);
            value.fraction = digitsFrom(stop + 1, fraction);
            value.fractionDigits = fraction;
            return true;
        }

        // An angle and the hemisphere in the field after, as FixScanner::angle reads them.
        [[gnu::always_inline]] bool angle(std::size_t field, char positive, char negative,
                                          double limit, double &value) const
        {
            Numeral numeral;
            const char hemisphere = letter(field + 1);
            if ((hemisphere != positive && hemisphere != negative) ||
                !this->numeral(begin(field), field, numeral)) {
                return false;
            }
            const std::uint64_t degrees = numeral.whole / 100;
            const double minutes =
                static_cast<double>(numeral.whole % 100) + numeral.fractionValue();
            const double angle = static_cast<double>(degrees) + minutes / 60.0;
            if (minutes >= 60.0 || angle > limit) {
                return false;
            }
            value = hemisphere == negative ? -angle : angle;
            return true;
        }

        // A field that may be empty (NaN then), else a numeral, with a minus before it where
        // signed allows one.
        [[gnu::always_inline]] bool optionalDecimal(std::size_t field, bool signed_,
                                                    double &value) const
        {
            const std::size_t first = begin(field);
            if (first == end(field)) {
                value = std::numeric_limits<double>::quiet_NaN();
                return true;
            }
            const bool negative = signed_ && sentence[first] == '-';
            Numeral numeral;
            if (!this->numeral(first + (negative ? 1 : 0), field, numeral)) {
                return false;
            }
            value = negative ? -numeral.value() : numeral.value();
            return true;
        }
    };

    // The fix of an RMC sentence whose fields have been read, on whichever path: its clock and
    // date (days), its place, its speed in knots.
    void takeRmcFix(std::int64_t clock, std::int64_t date, double x, double y, double knots)
    {
        Fix fix;
        fix.clock = clock;
        fix.moment = date * MillisecondsPerDay + clock;
        fix.fromRmc = true;
        fix.x = static_cast<float>(x);
        fix.y = static_cast<float>(y);
        fix.speed = static_cast<float>(knots * MetresPerSecondPerKnot);
        takeRmcFix(fix);
    }

    // The fix of a GGA sentence whose fields have been read, on whichever path.
    void takeGgaFix(std::int64_t clock, double x, double y, double altitude)
    {
        Fix fix;
        fix.clock = clock;
        fix.x = static_cast<float>(x);
        fix.y = static_cast<float>(y);
        fix.elevation = static_cast<float>(altitude);
        takeGgaFix(fix);
    }

    // An RMC sentence's fix where its date (ddmmyy) exists, for the quick and the fast paths.
    bool takeDatedRmc(std::int64_t clock, std::string_view dateText, double x, double y,
                      double knots)
    {
        const std::optional<std::int64_t> date = dateOf(dateText);
        if (!date) {
            return false;
        }
        m_sawRmc = true;
        takeRmcFix(clock, *date, x, y, knots);
        return true;
    }

    // $--RMC,hhmmss.ss,A,ddmm.mm,N,dddmm.mm,E,knots,course,ddmmyy,...
    bool takeQuickRmc(const QuickFieldsOf &fields)
    {
        std::int64_t clock = 0;
        double y = 0.0, x = 0.0, knots = 0.0;
        if (fields.letter(2) != 'A' || fields.size(9) != 6 || !fields.clock(1, clock) ||
            !fields.angle(3, 'N', 'S', 90.0, y) || !fields.angle(5, 'E', 'W', 180.0, x) ||
            !fields.optionalDecimal(7, false, knots)) {
            return false;
        }
        return takeDatedRmc(clock, {fields.sentence + fields.begin(9), 6}, x, y, knots);
    }

    // $--GGA,hhmmss.ss,ddmm.mm,N,dddmm.mm,E,quality,satellites,hdop,altitude,M,...
    bool takeQuickGga(const QuickFieldsOf &fields)
    {
        std::int64_t clock = 0;
        double y = 0.0, x = 0.0, altitude = 0.0;
        const char quality = fields.letter(6);
        if (quality < '1' || quality > '9' || !fields.clock(1, clock) ||
            !fields.optionalDecimal(9, true, altitude)) {
            return false;
        }
        // In a log of RMC fixes a GGA only lends its altitude: its position is not read.
        if (!m_rmcLog &&
            (!fields.angle(2, 'N', 'S', 90.0, y) || !fields.angle(4, 'E', 'W', 180.0, x))) {
            return false;
        }
        takeGgaFix(clock, x, y, altitude);
        return true;
    }

    // An RMC or a GGA sentence that text holds whole, as receivers write them; false where the
    // general path must read it.
    bool takeFast(std::string_view text)
    {
        const std::string_view body = text.substr(1, text.size() - 4);
        if (!IsUpper(text[1]) || !IsUpper(text[2]) || text[6] != ',' || IsWhitespace(text.back()) ||
            HexPair(text[text.size() - 2], text[text.size() - 1]) != ExclusiveOr(body)) {
            return false;
        }
        FixScanner fields(body.substr(6));
        return text[3] == 'R' ? takeFastRmc(fields) : takeFastGga(fields);
    }

    bool takeFastRmc(FixScanner &fields)
    {
        std::int64_t clock = 0;
        char status = 0;
        double y = 0.0, x = 0.0, knots = 0.0;
        std::string_view dateText;
        if (!fields.clock(clock) || !fields.letter(status) || status != 'A' ||
            !fields.angle(y, 'N', 'S', 90.0) || !fields.angle(x, 'E', 'W', 180.0) ||
            !fields.optionalDecimal(knots) || knots < 0.0) {
            return false;
        }
        fields.skipField(); // the course
        if (!fields.sixDigits(dateText)) {
            return false;
        }
        return takeDatedRmc(clock, dateText, x, y, knots);
    }

    bool takeFastGga(FixScanner &fields)
    {
        std::int64_t clock = 0;
        double y = 0.0, x = 0.0, altitude = 0.0;
        if (!fields.clock(clock)) {
            return false;
        }
        if (m_rmcLog) {
            // In a log of RMC fixes a GGA only lends its altitude: its position is not read.
            for (int field = 0; field < 4; ++field) {
                fields.skipField();
            }
        } else if (!fields.angle(y, 'N', 'S', 90.0) || !fields.angle(x, 'E', 'W', 180.0)) {
            return false;
        }
        const digitruns::DigitRun quality = fields.digits();
        if (quality.length == 0 || quality.value == 0 || !fields.fieldEnd()) {
            return false;
        }
        fields.skipField(); // satellites
        fields.skipField(); // horizontal dilution
        if (!fields.optionalDecimal(altitude)) {
            return false;
        }
        takeGgaFix(clock, x, y, altitude);
        return true;
    }

    // $--RMC,hhmmss.ss,A,ddmm.mm,N,dddmm.mm,E,knots,course,ddmmyy,...
    void takeRmc(FieldCursor fields)
    {
        m_sawRmc = true;
        const std::string_view clockText = fields.next(), status = fields.next();
        if (status == "V") {
            ++m_voidRmc;
            return;
        }
        const std::string_view latitude = fields.next(), north = fields.next(),
                               longitude = fields.next(), east = fields.next(),
                               knots = fields.next();
        fields.next(); // the course
        const std::string_view dateText = fields.next();
        const std::optional<std::int64_t> clock = ParseClock(clockText);
        const std::optional<std::int64_t> date = dateOf(dateText);
        const std::optional<double> y = ParseAngle(latitude, north, 'N', 'S', 90.0);
        const std::optional<double> x = ParseAngle(longitude, east, 'E', 'W', 180.0);
        const std::optional<double> speed = OptionalDecimal(knots);
        if (status != "A" || !clock || !date || !x || !y || !speed || *speed < 0.0) {
            ++m_malformed;
            return;
        }
        takeRmcFix(*clock, *date, *x, *y, *speed);
    }

    // $--GGA,hhmmss.ss,ddmm.mm,N,dddmm.mm,E,quality,satellites,hdop,altitude,M,...
    void takeGga(FieldCursor fields)
    {
        const std::string_view clockText = fields.next(), latitude = fields.next(),
                               north = fields.next(), longitude = fields.next(),
                               east = fields.next(), qualityText = fields.next();
        fields.next(); // satellites
        fields.next(); // horizontal dilution
        const std::string_view altitudeText = fields.next();
        const std::optional<std::uint64_t> quality = Digits(qualityText);
        if (quality == 0u) {
            ++m_voidGga;
            return;
        }
        const std::optional<std::int64_t> clock = ParseClock(clockText);
        const std::optional<double> altitude = OptionalDecimal(altitudeText);
        // In a log of RMC fixes a GGA only lends its altitude: its position is not read.
        std::optional<double> x, y;
        if (!m_rmcLog) {
            y = ParseAngle(latitude, north, 'N', 'S', 90.0);
            x = ParseAngle(longitude, east, 'E', 'W', 180.0);
        }
        if (!quality || !clock || !altitude || (!m_rmcLog && (!x || !y))) {
            ++m_malformed;
            return;
        }
        takeGgaFix(*clock, x.value_or(0.0), y.value_or(0.0), *altitude);
    }

    // The date changes once a day: its days are worked out once.
    std::optional<std::int64_t> dateOf(std::string_view text)
    {
        const std::string_view cached(m_dateText.data(), m_dateText.size());
        if (!m_dateKnown || text != cached) {
            m_dateDays = ParseDate(text);
            m_dateKnown = text.size() == m_dateText.size();
            std::copy_n(text.begin(), std::min(text.size(), m_dateText.size()), m_dateText.begin());
        }
        return m_dateDays;
    }

    void takeRmcFix(const Fix &fix)
    {
        if (!m_rmcLog) {
            // The GGA fixes taken so far were only standing in for a log without RMC.
            m_rmcLog = true;
            m_builder.restart();
        }
        if (m_pending && !m_pending->fromRmc && m_pending->clock == fix.clock) {
            Fix merged = fix;
            merged.elevation = m_pending->elevation;
            m_pending.reset();
            addDated(merged);
            return;
        }
        flushPending();
        m_pending = fix;
    }

    void takeGgaFix(const Fix &fix)
    {
        if (!m_rmcLog) {
            addUndated(fix);
            m_pending = fix; // for the RMC of its time, should the log have one after all
            return;
        }
        if (m_pending && m_pending->fromRmc && m_pending->clock == fix.clock) {
            m_pending->elevation = fix.elevation;
            addDated(*m_pending);
            m_pending.reset();
            return;
        }
        flushPending();
        m_pending = fix;
    }

    // An RMC fix goes in without the GGA it waited for; a GGA fix in a log of RMC fixes only
    // ever lends its altitude.
    void flushPending()
    {
        if (m_pending && m_pending->fromRmc) {
            addDated(*m_pending);
        }
        m_pending.reset();
    }

    // The values a fix may have; the others are NaN.
    static constexpr unsigned FixValues = 1u << static_cast<unsigned>(PointValue::Speed) |
                                          1u << static_cast<unsigned>(PointValue::Elevation);

    static TrackSample SampleOf(const Fix &fix, std::int64_t time)
    {
        TrackSample sample;
        sample.x = fix.x;
        sample.y = fix.y;
        sample.time = time;
        sample.set(PointValue::Speed, fix.speed);
        sample.set(PointValue::Elevation, fix.elevation);
        return sample;
    }

    void addDated(const Fix &fix)
    {
        if (m_lastMoment && fix.moment < *m_lastMoment) {
            m_builder.startSegment(); // another log appended
        }
        m_lastMoment = fix.moment;
        m_builder.add(SampleOf(fix, FloorDivide(fix.moment, MillisecondsPerSecond)), FixValues);
    }

    void addUndated(const Fix &fix)
    {
        if (m_lastClock) {
            if (fix.clock < *m_lastClock - MillisecondsPerDay / 2) {
                ++m_day; // past midnight
            } else if (fix.clock < *m_lastClock) {
                m_builder.startSegment(); // another log appended
            }
        }
        m_lastClock = fix.clock;
        m_builder.add(SampleOf(fix, m_day * SecondsPerDay + fix.clock / MillisecondsPerSecond),
                      FixValues);
    }

    [[nodiscard]] std::string noFixProblem() const
    {
        // The fixes of a log are its RMC sentences where it has any.
        const std::int64_t voidFixes = m_sawRmc ? m_voidRmc : m_voidGga;
        std::string counts;
        const auto count = [&counts](std::int64_t n, const char *one, const char *many) {
            if (n > 0) {
                counts += (counts.empty() ? "" : ", ") + Counted(n, one, many);
            }
        };
        count(m_wrongChecksums, "sentence had a wrong checksum", "sentences had a wrong checksum");
        count(m_malformed, "fix was malformed", "fixes were malformed");
        count(voidFixes, "fix was void", "fixes were void");
        count(m_notSentences, "line was not a sentence", "lines were not sentences");
        if (counts.empty()) {
            return "the file holds no position fixes";
        }
        return "the file holds no valid position fixes (" + counts + ")";
    }

    TrackBuilder &m_builder;
    bool m_sawRmc = false; // an RMC sentence, valid or void
    bool m_rmcLog = false; // an RMC fix: the log's points are its RMC fixes
    std::optional<Fix> m_pending;
    std::optional<std::int64_t> m_lastMoment; // of the last RMC fix added
    std::optional<std::int64_t> m_lastClock;  // of the last GGA fix added, in a log without RMC
    std::int64_t m_day = 0;                   // of that fix
    std::array<char, 6> m_dateText{};         // ddmmyy of the last RMC fix
    bool m_dateKnown = false;
    std::optional<std::int64_t> m_dateDays;

    std::int64_t m_wrongChecksums = 0, m_malformed = 0, m_voidRmc = 0, m_voidGga = 0,
                 m_notSentences = 0;
};

} // namespace

TrackReadResult ReadNmea(ByteSource &source, TrackData &store)
{
    return ReadThinningToFit(
        source, store, TrackFormat::Nmea, [](ByteSource &bytes, TrackBuilder &builder) {
            NmeaPass pass(builder);
            const ScanEnd end = ScanLines(bytes, [&pass](const Line &line) {
                pass.take(line);
                return true;
            });
            TrackReadResult result = pass.finish();
            if (end.error != 0) {
                return StoppedReading("line " + std::to_string(end.line) + ", column " +
                                      std::to_string(end.column) +
                                      ": cannot read further: " + std::strerror(end.error));
            }
            return result;
        });
}

} // namespace pelmora
