#include "track/IgcReader.h"

#include "track/DigitRuns.h"
#include "track/LineScanner.h"
#include "track/Quoting.h"
#include "track/TimeStamp.h"
#include "track/TrackBuilder.h"
#include "track/TrackSyntax.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// One pass over a recording, line by line, stopping at the first fault.
class IgcPass
{
public:
    explicit IgcPass(TrackBuilder &builder) : m_builder(builder) {}

    // False at a fault.
    bool take(const Line &line)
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
    bool takeFix(const Line &line)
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

        const auto seconds =
            std::int64_t{hour} * SecondsPerHour + minute * SecondsPerMinute + second;
        if (!m_sawFix) {
            m_sawFix = true;
            m_dated = m_date.has_value();
        }
        if (m_lastClock && seconds < *m_lastClock) {
            ++m_day; // past midnight
        }
        m_lastClock = seconds;
        m_fixSinceDate = true;

        TrackSample sample;
        sample.x = static_cast<float>(*x);
        sample.y = static_cast<float>(*y);
        sample.time = ((m_dated ? *m_date : 0) + m_day) * SecondsPerDay + seconds;
        // The GNSS altitude, 0 or not: the pressure altitude beside it is of another datum.
        if (text.size() >= GnssAltitudeColumn - 1 + AltitudeWidth) {
            // As from_chars reads the field: an optional minus, then digits only.
            std::string_view altitude = text.substr(GnssAltitudeColumn - 1, AltitudeWidth);
            const bool below = altitude.front() == '-';
            altitude.remove_prefix(below ? 1 : 0);
            if (const std::optional<std::uint32_t> metres = Digits(altitude, text)) {
                const auto value = static_cast<std::int32_t>(*metres);
                sample.set(PointValue::Elevation, static_cast<float>(below ? -value : value));
            }
        }
        m_builder.add(sample);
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
