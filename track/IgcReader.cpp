#include "track/IgcReader.h"

#include "track/DigitRuns.h"
#include "track/LineScanner.h"
#include "track/Quoting.h"
#include "track/TimeStamp.h"
#include "track/TrackBuilder.h"
#include "track/TrackSyntax.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelmora {

namespace {

using linescan::Line;
using linescan::LongestLine;
using linescan::ScanEnd;
using linescan::ScanLines;
using tracksyntax::IsDigit;
using tracksyntax::IsWhitespace;

// The fields of IGC records have fixed widths: a group of up to eight decimal digits, all of
// text and nothing else (no sign), as a number. line is the record the group lies in, whose
// bytes after the group may be read with it.
[[gnu::always_inline]] inline std::optional<std::uint32_t> Digits(std::string_view text,
                                                                  std::string_view line)
{
    if (text.empty() || text.size() > 8) {
        return std::nullopt;
    }
    const std::int64_t value =
        digitruns::FixedDigits(text.data(), text.size(), line.data() + line.size());
    return value < 0 ? std::nullopt : std::optional(static_cast<std::uint32_t>(value));
}

std::optional<std::uint32_t> Digits(std::string_view text)
{
    return Digits(text, text);
}

// ddmmyy as days since 1970-01-01; a two-digit year from 80 is of the 1900s, one below of the
// 2000s.
std::optional<std::int64_t> ParseDate(std::string_view text)
{
    const std::optional<std::uint32_t> date = text.size() == 6 ? Digits(text) : std::nullopt;
    if (!date) {
        return std::nullopt;
    }
    const auto day = std::int32_t(*date / 10000), month = std::int32_t(*date / 100 % 100),
               shortYear = std::int32_t(*date % 100);
    const std::int32_t year = shortYear >= 80 ? 1900 + shortYear : 2000 + shortYear;
    return DaysFromValidCivil({year, month, day});
}

// A B record's latitude or longitude: degrees (two digits or three), minutes and thousandths
// of a minute run together, then the hemisphere; negative to the south and the west.
[[gnu::always_inline]] inline std::optional<double> ParseAngle(std::string_view digits,
                                                               std::string_view line,
                                                               char hemisphere, char positive,
                                                               char negative, double limit)
{
    const std::optional<std::uint32_t> value = Digits(digits, line);
    if (!value || (hemisphere != positive && hemisphere != negative)) {
        return std::nullopt;
    }
    constexpr std::uint32_t PerDegree = 100000; // MMmmm
    const std::uint32_t degrees = *value / PerDegree, thousandths = *value % PerDegree;
    constexpr double DegreesPerThousandth = 1.0 / 60000.0;
    const double angle = degrees + thousandths * DegreesPerThousandth;
    if (thousandths >= 60000 || angle > limit) {
        return std::nullopt;
    }
    return hemisphere == negative ? -angle : angle;
}

// Where the fields of a B record begin, counting columns from 1:
// B hhmmss DDMMmmm N DDDMMmmm E V PPPPP GGGGG, and the extensions its I record declares.
constexpr std::size_t TimeColumn = 2, LatitudeColumn = 8, LongitudeColumn = 16, ValidityColumn = 25,
                      GnssAltitudeColumn = 31;
constexpr std::size_t AltitudeWidth = 5;

// What a B record gives the track.
struct Fix
{
    std::int64_t seconds = 0; // since midnight
    double x = 0.0, y = 0.0;
    float elevation = TrackSample::NoValue();
};

// The eight bytes at first as a word, the first byte the lowest.
std::uint64_t WordAt(const char *first)
{
    std::uint64_t word = 0;
    std::memcpy(&word, first, sizeof word);
    return word;
}

// The low count bytes of a word.
constexpr std::uint64_t LowBytes(std::size_t count)
{
    return count >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
}

// A B record of the common form as one word a field, with no check repeated: the time, the
// latitude with its hemisphere and the longitude each lie in the eight bytes loaded for them.
// False for anything else, which the checked reading below reads or reports.
[[gnu::flatten]] inline bool QuickFixByWords(std::string_view text, Fix &fix)
{
    using digitruns::DigitsValue;
    using digitruns::EachByte;
    using digitruns::NonDigitBits;
    if constexpr (std::endian::native != std::endian::little) {
        return false;
    }
    if (text.size() < ValidityColumn) {
        return false;
    }
    const std::uint64_t clock = WordAt(text.data() + TimeColumn - 1);
    const std::uint64_t latitude = WordAt(text.data() + LatitudeColumn - 1);
    const std::uint64_t longitude = WordAt(text.data() + LongitudeColumn - 1);
    if (((NonDigitBits(clock) & LowBytes(6)) | (NonDigitBits(latitude) & LowBytes(7)) |
         NonDigitBits(longitude)) != 0) {
        return false;
    }
    // hh, mm and ss in bytes 0, 2 and 4: each pair of digits joined within its 16 bits.
    const std::uint64_t clockDigits = clock - 0x30 * EachByte;
    const std::uint64_t pairs = (clockDigits * 10 + (clockDigits >> 8)) & 0x00FF00FF00FF00FF;
    const std::uint32_t hour = pairs & 0xFF, minute = (pairs >> 16) & 0xFF,
                        second = (pairs >> 32) & 0xFF;
    const char north = text[LatitudeColumn + 6], east = text[LongitudeColumn + 7];
    const char validity = text[ValidityColumn - 1];
    if (hour > 23 || minute > 59 || second > 59 || (north != 'N' && north != 'S') ||
        (east != 'E' && east != 'W') || (validity != 'A' && validity != 'V')) {
        return false;
    }
    // As ParseAngle reads them, to the same doubles.
    constexpr std::uint64_t PerDegree = 100000; // MMmmm
    constexpr double DegreesPerThousandth = 1.0 / 60000.0;
    const auto angle = [](std::uint64_t value, double limit, double &degreesOut) {
        const auto degrees = static_cast<std::uint32_t>(value / PerDegree),
                   thousandths = static_cast<std::uint32_t>(value % PerDegree);
        degreesOut = degrees + thousandths * DegreesPerThousandth;
        return thousandths < 60000 && degreesOut <= limit;
    };
    if (!angle(DigitsValue(latitude, 7), 90.0, fix.y) ||
        !angle(DigitsValue(longitude, 8), 180.0, fix.x)) {
        return false;
    }
    fix.y = north == 'S' ? -fix.y : fix.y;
    fix.x = east == 'W' ? -fix.x : fix.x;
    fix.seconds = std::int64_t{hour} * SecondsPerHour + minute * SecondsPerMinute + second;
    // The GNSS altitude as the word that ends with it: five digits, or a minus and four.
    if (text.size() >= GnssAltitudeColumn - 1 + AltitudeWidth) {
        const std::uint64_t altitude =
            WordAt(text.data() + GnssAltitudeColumn - 1 + AltitudeWidth - 8) >> 24;
        const std::uint64_t nonDigits = NonDigitBits(altitude) & LowBytes(AltitudeWidth);
        if (nonDigits == 0) {
            fix.elevation = static_cast<float>(DigitsValue(altitude, AltitudeWidth));
        } else if (nonDigits == 0x80 && (altitude & 0xFF) == '-') {
            fix.elevation =
                static_cast<float>(-static_cast<std::int32_t>(DigitsValue(altitude >> 8, 4)));
        }
    }
    return true;
}

#if defined(__SSE2__)
// A B record of the common form that runs on to its GNSS altitude (35 bytes at least, as
// recorders write them), read as QuickFixByWords reads it: its first 35 bytes in three loads of
// sixteen, each tested for digits at once, and the pairs of digits joined by a multiply-add of
// sixteen-bit lanes, each pair weighted for the field it is of.
[[gnu::flatten]] inline bool QuickFullFix(const char *record, Fix &fix)
{
    const __m128i zeros = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    const auto digitsAt = [zeros](const char *at) {
        return _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), zeros);
    };
    const auto digitLanes = [nine](__m128i values) {
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(values, nine), values)));
    };
    const __m128i head = digitsAt(record + 1);    // bytes 1 to 16
    const __m128i middle = digitsAt(record + 16); // bytes 16 to 31
    const __m128i tail = digitsAt(record + 19);   // bytes 19 to 34
    // Digits: the time and the latitude (bytes 1 to 13), the longitude (15 to 22).
    constexpr unsigned HeadDigits = 0xDFFF, MiddleDigits = 0x7E;
    const char north = record[LatitudeColumn + 6], east = record[LongitudeColumn + 7];
    const char validity = record[ValidityColumn - 1];
    if ((digitLanes(head) & HeadDigits) != HeadDigits ||
        (digitLanes(middle) & MiddleDigits) != MiddleDigits || (north != 'N' && north != 'S') ||
        (east != 'E' && east != 'W') || (validity != 'A' && validity != 'V')) {
        return false;
    }
    // Each 32-bit lane the sum of a pair of digits times its weights (the first digit's low).
    const __m128i zero = _mm_setzero_si128();
    const auto joined = [](__m128i digits, __m128i weights, std::array<std::int32_t, 4> &lanes) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes.data()),
                         _mm_madd_epi16(digits, weights));
    };
    std::array<std::int32_t, 4> clock{}, latitude{}, longitude{}, altitude{};
    // hh mm ss DD; MM mm m(N) D D; (D) D MM mm m(E); (ppp) G GG GG.
    joined(_mm_unpacklo_epi8(head, zero), _mm_set1_epi32(0x0001000A), clock);
    joined(_mm_unpackhi_epi8(head, zero), _mm_setr_epi16(10, 1, 10, 1, 1, 0, 100, 10), latitude);
    joined(_mm_unpacklo_epi8(middle, zero), _mm_setr_epi16(0, 1, 10, 1, 10, 1, 1, 0), longitude);
    joined(_mm_unpackhi_epi8(tail, zero), _mm_setr_epi16(0, 0, 0, 1, 10, 1, 10, 1), altitude);
    const auto hour = static_cast<std::uint32_t>(clock[0]),
               minute = static_cast<std::uint32_t>(clock[1]),
               second = static_cast<std::uint32_t>(clock[2]);
    if (hour > 23 || minute > 59 || second > 59) {
        return false;
    }
    // As ParseAngle reads them, to the same doubles.
    constexpr double DegreesPerThousandth = 1.0 / 60000.0;
    const auto angle = [](std::int32_t degrees, std::int32_t thousandths, double limit,
                          double &degreesOut) {
        degreesOut = static_cast<std::uint32_t>(degrees) +
                     static_cast<std::uint32_t>(thousandths) * DegreesPerThousandth;
        return thousandths < 60000 && degreesOut <= limit;
    };
    if (!angle(clock[3], latitude[0] * 1000 + latitude[1] * 10 + latitude[2], 90.0, fix.y) ||
        !angle(latitude[3] + longitude[0], longitude[1] * 1000 + longitude[2] * 10 + longitude[3],
               180.0, fix.x)) {
        return false;
    }
    fix.y = north == 'S' ? -fix.y : fix.y;
    fix.x = east == 'W' ? -fix.x : fix.x;
    fix.seconds = std::int64_t{hour} * SecondsPerHour + minute * SecondsPerMinute + second;
    // The GNSS altitude, bytes 30 to 34: five digits, or a minus and four.
    const unsigned altitudeDigits = digitLanes(tail) >> 11;
    if (altitudeDigits == 0x1F) {
        fix.elevation = static_cast<float>(altitude[1] * 10000 + altitude[2] * 100 + altitude[3]);
    } else if (altitudeDigits == 0x1E && record[GnssAltitudeColumn - 1] == '-') {
        fix.elevation = static_cast<float>(-(altitude[2] * 100 + altitude[3]));
    }
    return true;
}
#endif

// A B record of the common form read at once, where it is one; false for any other line.
[[gnu::always_inline]] inline bool QuickFix(std::string_view text, Fix &fix)
{
#if defined(__SSE2__)
    if (text.size() >= GnssAltitudeColumn - 1 + AltitudeWidth) {
        return QuickFullFix(text.data(), fix);
    }
#endif
    return QuickFixByWords(text, fix);
}

// One pass over a recording, line by line, stopping at the first fault.
class IgcPass
{
public:
    explicit IgcPass(TrackBuilder &builder) : m_builder(builder) {}

    // False at a fault. Inline, with the taking of a fix: they are the work of every line.
    [[gnu::always_inline]] bool take(const Line &line)
    {
        if (!m_begun) {
            // Blank lines and spaces before the A record are let pass, as telling the format
            // lets them.
            const auto first = std::find_if_not(line.text.begin(), line.text.end(), IsWhitespace);
            if (first == line.text.end()) {
                return true;
            }
            if (*first != 'A') {
                return fail(line, std::size_t(first - line.text.begin()) + 1,
                            "the file does not begin with an A record");
            }
            m_begun = true;
            return true;
        }
        if (line.text.starts_with('B')) {
            return takeFix(line);
        }
        if (line.text.starts_with("HFDTE")) {
            return takeDate(line);
        }
        return true; // the other records say nothing of the track
    }

    TrackReadResult finish()
    {
        if (m_sawFix && !m_dated) {
            m_builder.setUndated();
        }
        if (!m_problem.empty()) {
            return StoppedReading(m_problem);
        }
        if (m_builder.count() == 0) {
            return StoppedReading("the file holds no B records");
        }
        return {};
    }

private:
    [[gnu::always_inline]] bool takeFix(const Line &line)
    {
        Fix fix;
        if (line.cut || !QuickFix(line.text, fix)) {
            if (!readFix(line, fix)) {
                return false;
            }
        }
        if (!m_sawFix) {
            m_sawFix = true;
            m_dated = m_date.has_value();
        }
        if (m_lastClock && fix.seconds < *m_lastClock) {
            ++m_day; // past midnight
        }
        m_lastClock = fix.seconds;
        m_fixSinceDate = true;

        TrackSample sample;
        sample.x = static_cast<float>(fix.x);
        sample.y = static_cast<float>(fix.y);
        sample.time = ((m_dated ? *m_date : 0) + m_day) * SecondsPerDay + fix.seconds;
        sample.set(PointValue::Elevation, fix.elevation);
        m_builder.add(sample, 1u << static_cast<unsigned>(PointValue::Elevation));
        return true;
    }

    // A B record field by field, each checked and reported where it is wrong.
    bool readFix(const Line &line, Fix &fix)
    {
        const std::string_view text = line.text;
        if (line.cut) {
            return fail(line, LongestLine + 1,
                        "the B record is longer than " + std::to_string(LongestLine) + " bytes");
        }
        if (text.size() < ValidityColumn) {
            const char *ending = text.size() < LatitudeColumn    ? "ends within its time"
                                 : text.size() < LongitudeColumn ? "ends within its latitude"
                                 : text.size() < ValidityColumn - 1
                                     ? "ends within its longitude"
                                     : "ends before its fix validity";
            return fail(line, text.size() + 1, std::string("the B record ") + ending);
        }
        const std::string_view clockText = text.substr(TimeColumn - 1, 6);
        const std::optional<std::uint32_t> clock = Digits(clockText, text);
        const std::uint32_t hour = clock.value_or(0) / 10000,
                            minute = clock.value_or(0) / 100 % 100,
                            second = clock.value_or(0) % 100;
        if (!clock || hour > 23 || minute > 59 || second > 59) {
            return fail(line, TimeColumn,
                        "the time " + QuoteFileText(clockText) + " is not hhmmss");
        }
        const std::optional<double> y = ParseAngle(text.substr(LatitudeColumn - 1, 7), text,
                                                   text[LatitudeColumn + 6], 'N', 'S', 90.0);
        if (!y) {
            return fail(line, LatitudeColumn,
                        "the latitude " + QuoteFileText(text.substr(LatitudeColumn - 1, 8)) +
                            " is not DDMMmmm followed by N or S");
        }
        const std::optional<double> x = ParseAngle(text.substr(LongitudeColumn - 1, 8), text,
                                                   text[LongitudeColumn + 7], 'E', 'W', 180.0);
        if (!x) {
            return fail(line, LongitudeColumn,
                        "the longitude " + QuoteFileText(text.substr(LongitudeColumn - 1, 9)) +
                            " is not DDDMMmmm followed by E or W");
        }
        const char validity = text[ValidityColumn - 1];
        if (validity != 'A' && validity != 'V') {
            return fail(line, ValidityColumn,
                        "the fix validity " + QuoteFileText(text.substr(ValidityColumn - 1, 1)) +
                            " is neither A nor V");
        }
        fix.seconds = std::int64_t{hour} * SecondsPerHour + minute * SecondsPerMinute + second;
        fix.x = *x;
        fix.y = *y;
        // The GNSS altitude, 0 or not: the pressure altitude beside it is of another datum.
        fix.elevation = TrackSample::NoValue();
        if (text.size() >= GnssAltitudeColumn - 1 + AltitudeWidth) {
            // As from_chars reads the field: an optional minus, then digits only.
            std::string_view altitude = text.substr(GnssAltitudeColumn - 1, AltitudeWidth);
            const bool below = altitude.front() == '-';
            altitude.remove_prefix(below ? 1 : 0);
            if (const std::optional<std::uint32_t> metres = Digits(altitude, text)) {
                const auto value = static_cast<std::int32_t>(*metres);
                fix.elevation = static_cast<float>(below ? -value : value);
            }
        }
        return true;
    }

    // HFDTEddmmyy, or HFDTEDATE:ddmmyy with a flight number after a comma.
    bool takeDate(const Line &line)
    {
        std::string_view date = line.text.substr(5);
        std::size_t column = 6;
        if (date.starts_with("DATE:")) {
            date.remove_prefix(5);
            column += 5;
            date = date.substr(0, date.find(','));
        }
        while (!date.empty() && IsWhitespace(date.back())) {
            date.remove_suffix(1);
        }
        const std::optional<std::int64_t> days = ParseDate(date);
        if (!days) {
            return fail(line, column,
                        "the flight date " + QuoteFileText(date) + " is not a date as ddmmyy");
        }
        if (m_fixSinceDate) {
            // A second flight. Its times are of its own date, unless the track has no dates:
            // then its days go on from the flight before.
            m_builder.startSegment();
            m_fixSinceDate = false;
            if (m_dated) {
                m_day = 0;
                m_lastClock.reset();
            }
        }
        m_date = days;
        return true;
    }

    bool fail(const Line &line, std::size_t column, const std::string &what)
    {
        m_problem = "line " + std::to_string(line.number) + ", column " + std::to_string(column) +
                    ": " + what;
        return false;
    }

    TrackBuilder &m_builder;
    bool m_begun = false;  // past the A record
    bool m_sawFix = false; // a B record
    bool m_dated = false;  // a date before the first B record: the track has dates
    bool m_fixSinceDate = false;
    std::optional<std::int64_t> m_date;      // the flight's, in days since 1970-01-01
    std::int64_t m_day = 0;                  // days since the flight's date
    std::optional<std::int64_t> m_lastClock; // seconds since midnight of the last B record
    std::string m_problem;
};

} // namespace

TrackReadResult ReadIgc(ByteSource &source, TrackData &store)
{
    return ReadThinningToFit(
        source, store, TrackFormat::Igc, [](ByteSource &bytes, TrackBuilder &builder) {
            IgcPass pass(builder);
            const ScanEnd end =
                ScanLines(bytes, [&pass](const Line &line) { return pass.take(line); });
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
