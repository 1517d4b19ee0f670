#include "track/TrackTextReader.h"

#include "track/Numerals.h"
#include "track/Quoting.h"
#include "track/TimeStamp.h"
#include "track/TrackSyntax.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace pelmora {

namespace {

using tracksyntax::IsDigit;
using tracksyntax::IsWhitespace;

// The input is streamed through this much memory, whatever its size.
constexpr std::size_t BufferSize = std::size_t{64} * 1024;
// A field is parsed within a window one byte longer than the longest numeral, so that a
// numeral of exactly that length is seen to end and a longer one is seen to go on.
constexpr std::size_t FieldWindow = LongestNumeral + 1;
static_assert(FieldWindow < BufferSize / 2);
static_assert(LongestNumeral <= pelmora::LongestRealNumeral);
// How much of a failed field a message shows.
constexpr std::size_t ExcerptLength = 32;

enum class Failure
{
    None,
    EndOfInput,
    ReadError,
    NotANumber,
    OutOfRange,
    TooLong
};

// Reads numeric fields in text mode: carriage returns are dropped wherever they stand, and the
// first 0x1A ends the input. After the first failure every read fails and the failure is kept.
class FieldReader
{
public:
    explicit FieldReader(ByteSource &source) : m_source(source) { *m_end = '\0'; }

    // Reads the first block; an input that cannot be read at all (a directory) fails here.
    int start()
    {
        refill();
        return m_readError;
    }

    // [+|-] digit {digit}, decimal only: "0x10" stops before the x.
    bool readInteger(std::int32_t &value)
    {
        if (!beginField()) {
            return false;
        }
        const char *digits = *m_pos == '+' ? m_pos + 1 : m_pos;
        const char *limit = fieldLimit();
        // from_chars takes a minus sign but no plus, and nothing else before the digits.
        if (digits == limit || !(IsDigit(*digits) || (*digits == '-' && digits == m_pos))) {
            return fail(Failure::NotANumber, m_pos);
        }
        const auto [stop, error] = std::from_chars(digits, limit, value);
        if (stop == digits) {
            return fail(Failure::NotANumber, m_pos);
        }
        if (isTooLong(stop)) {
            return fail(Failure::TooLong, m_pos + ExcerptLength);
        }
        if (error != std::errc{}) {
            return fail(Failure::OutOfRange, stop);
        }
        m_pos = stop;
        return true;
    }

    // [+|-] {digit} [. {digit}] [(e|E) [+|-] digit {digit}], with a digit on at least one side
    // of the full stop; no words such as inf or nan.
    bool readReal(float &value)
    {
        if (!beginField()) {
            return false;
        }
        const char *number = *m_pos == '+' ? m_pos + 1 : m_pos;
        const char *limit = fieldLimit();
        const char *mantissa =
            number != limit && *number == '-' && number == m_pos ? number + 1 : number;
        if (mantissa == limit || !(IsDigit(*mantissa) || *mantissa == '.')) {
            return fail(Failure::NotANumber, m_pos);
        }
        const auto [stop, error] =
            std::from_chars(number, limit, value, std::chars_format::general);
        // from_chars stops before an exponent marker it cannot complete; for us that fails
        // the whole field.
        if (stop == number || (stop != limit && (*stop == 'e' || *stop == 'E'))) {
            return fail(Failure::NotANumber, m_pos);
        }
        if (isTooLong(stop)) {
            return fail(Failure::TooLong, m_pos + ExcerptLength);
        }
        if (error == std::errc::result_out_of_range) {
            // from_chars reports both ends of the range; only overflow is out of range for us.
            const float nearest = pelmora::NearestSingleOutOfRange(number, stop);
            if (std::isinf(nearest)) {
                return fail(Failure::OutOfRange, stop);
            }
            value = nearest;
        }
        m_pos = stop;
        return true;
    }

    // The nine fields of a record, X and Y into point and the time's four into it, the three
    // ignored values read and dropped; false at the first that fails. firstLine is where the
    // record begins. Most records go the quick way: from a cursor held in a register, no
    // refill, no checks beyond what a well-formed field needs; any field that is not such
    // (near the buffer's end, or anything unusual) and all after it go field by field.
    bool readRecord(TrackPoint &point, long &firstLine)
    {
        float ignored = 0.0f;
        std::size_t done = 0; // fields read the quick way
        if (m_failure == Failure::None) {
            const char *cursor = m_pos;
            long line = m_line;
            const auto quick = [&](auto &target) __attribute__((always_inline))
            {
                const char *at = cursor;
                long atLine = line;
                while (IsWhitespace(*at)) { // the NUL after the buffer stops this
                    atLine += *at == '\n';
                    ++at;
                }
                if (static_cast<std::size_t>(m_end - at) < FieldWindow) {
                    return false;
                }
                using Target = std::remove_reference_t<decltype(target)>;
                if constexpr (std::is_same_v<Target, float>) {
                    if (!QuickReal(at, target)) {
                        return false;
                    }
                } else if constexpr (std::is_same_v<Target, Ignored>) {
                    if (!QuickIgnoredReal(at)) {
                        return false;
                    }
                } else if (!QuickWhole(at, target)) {
                    return false;
                }
                if (done == 0) {
                    firstLine = atLine;
                }
                ++done;
                cursor = at;
                line = atLine;
                return true;
            };
            Ignored skipped;
            (void)(quick(point.X) && quick(point.Y) && quick(skipped) && quick(skipped) &&
                   quick(point.Day) && quick(point.Hour) && quick(point.Minute) &&
                   quick(point.Second) && quick(skipped));
            m_pos = cursor;
            m_line = line;
            if (done == RecordFields) {
                return true;
            }
        }
        float *const reals[RecordFields] = {&point.X, &point.Y, &ignored, &ignored, nullptr,
                                            nullptr,  nullptr,  nullptr,  &ignored};
        std::int32_t *const wholes[RecordFields] = {nullptr,       nullptr,       nullptr,
                                                    nullptr,       &point.Day,    &point.Hour,
                                                    &point.Minute, &point.Second, nullptr};
        for (std::size_t field = done; field < RecordFields; ++field) {
            const bool read = reals[field] ? readReal(*reals[field]) : readInteger(*wholes[field]);
            if (field == 0) {
                firstLine = m_fieldLine;
            }
            if (!read) {
                return false;
            }
        }
        return true;
    }

    [[nodiscard]] Failure failure() const { return m_failure; }
    [[nodiscard]] int readError() const { return m_readError; }
    // The line on which the last field began (or would have begun), counting from 1.
    [[nodiscard]] long fieldLine() const { return m_fieldLine; }
    // The text of the failed field, or of what stood where it should have begun.
    [[nodiscard]] const std::string &failedText() const { return m_failedText; }

private:
    static constexpr std::size_t RecordFields = 9;
    struct Ignored // a field read only to be checked
    {
    };

    // A real as readReal takes it, at a cursor with a whole field window after it; false,
    // with nothing read, for anything readReal would have to judge.
    __attribute__((always_inline)) static bool QuickReal(const char *&at, float &value)
    {
        const char *number = at + (*at == '+');
        const char *mantissa = *number == '-' && number == at ? number + 1 : number;
        if (!(IsDigit(*mantissa) || *mantissa == '.')) {
            return false;
        }
        float read = 0.0f;
        const auto [stop, error] =
            std::from_chars(number, at + FieldWindow, read, std::chars_format::general);
        if (stop == number || *stop == 'e' || *stop == 'E' || error != std::errc{} ||
            static_cast<std::size_t>(stop - at) > LongestNumeral) {
            return false;
        }
        value = read;
        at = stop;
        return true;
    }

    // A real whose value is not kept: only whether readReal would take it, and where it
    // ends, matter. A plain numeral (no exponent, short enough that it cannot be out of
    // range) is judged by its syntax alone, in one pass; anything else goes to QuickReal.
    __attribute__((always_inline)) static bool QuickIgnoredReal(const char *&at)
    {
        constexpr std::ptrdiff_t SurelyInRange = 30; // digits before the point: below 1e30
        const char *stop = at + (*at == '+');
        stop += *stop == '-' && stop == at;
        const char *digits = stop;
        while (IsDigit(*stop)) {
            ++stop;
        }
        const std::ptrdiff_t whole = stop - digits;
        std::ptrdiff_t fraction = 0;
        if (*stop == '.') {
            const char *fractionStart = ++stop;
            while (IsDigit(*stop)) {
                ++stop;
            }
            fraction = stop - fractionStart;
        }
        if (whole + fraction == 0 || whole > SurelyInRange || *stop == 'e' || *stop == 'E' ||
            static_cast<std::size_t>(stop - at) > LongestNumeral) {
            float ignored = 0.0f;
            return QuickReal(at, ignored);
        }
        at = stop;
        return true;
    }

    // A whole number of up to nine digits, which cannot overflow and so needs none of
    // from_chars' checks on each digit: the fields of a time. Anything else is readInteger's.
    __attribute__((always_inline)) static bool QuickWhole(const char *&at, std::int32_t &value)
    {
        const bool negative = *at == '-';
        const char *digits = at + (negative || *at == '+');
        // Hours, minutes and seconds: one digit or two, chosen without a branch, as which it
        // is changes from field to field. The quick path has a field window after at.
        const auto first = std::uint32_t(digits[0] - '0'), second = std::uint32_t(digits[1] - '0'),
                   third = std::uint32_t(digits[2] - '0');
        const bool one = second > 9, two = second <= 9 && third > 9;
        if (first <= 9 && (one || two)) {
            const std::uint32_t magnitude = one ? first : first * 10 + second;
            value = negative ? -std::int32_t(magnitude) : std::int32_t(magnitude);
            at = digits + (one ? 1 : 2);
            return true;
        }
        const char *stop = digits;
        std::uint32_t magnitude = 0;
        while (stop != digits + 9 && IsDigit(*stop)) {
            magnitude = magnitude * 10 + std::uint32_t(*stop - '0');
            ++stop;
        }
        if (stop == digits || IsDigit(*stop)) {
            return false;
        }
        value = negative ? -std::int32_t(magnitude) : std::int32_t(magnitude);
        at = stop;
        return true;
    }

    bool beginField()
    {
        if (m_failure != Failure::None) {
            return false;
        }
        if (!skipWhitespace()) {
            m_fieldLine = m_line;
            m_failure = m_readError != 0 ? Failure::ReadError : Failure::EndOfInput;
            return false;
        }
        m_fieldLine = m_line;
        while (static_cast<std::size_t>(m_end - m_pos) < FieldWindow && refill()) {
        }
        return true;
    }

    // Where a field starting at m_pos must end: numerals are read whole or not at all.
    [[nodiscard]] const char *fieldLimit() const
    {
        return m_pos + std::min(static_cast<std::size_t>(m_end - m_pos), FieldWindow);
    }

    // The window is one byte longer than a numeral may be, so a numeral that fills it is
    // longer than that, whatever follows.
    [[nodiscard]] bool isTooLong(const char *stop) const
    {
        return static_cast<std::size_t>(stop - m_pos) > LongestNumeral;
    }

    bool fail(Failure failure, const char *textEnd)
    {
        m_failure = failure;
        const char *stop = m_pos;
        const char *limit = std::min<const char *>(m_end, m_pos + ExcerptLength);
        if (failure == Failure::NotANumber) {
            // Show the offending word: up to the next whitespace.
            while (stop != limit && !IsWhitespace(*stop)) {
                ++stop;
            }
        } else {
            stop = std::min(textEnd, limit);
        }
        m_failedText.assign(m_pos, stop);
        return false;
    }

    bool skipWhitespace()
    {
        for (;;) {
            while (m_pos != m_end && IsWhitespace(*m_pos)) {
                m_line += *m_pos == '\n';
                ++m_pos;
            }
            if (m_pos != m_end) {
                return true;
            }
            if (!refill()) {
                return false;
            }
        }
    }

    // Keeps the unread bytes, appends the next block of the input in text mode. False once no
    // more can come: the end of the input, a 0x1A byte, or a read error.
    bool refill()
    {
        if (m_inputDone) {
            return false;
        }
        const auto kept = static_cast<std::size_t>(m_end - m_pos);
        std::memmove(m_buffer.data(), m_pos, kept);
        char *chunk = m_buffer.data() + kept;
        const ByteSource::Block block = m_source.read(chunk, BufferSize - kept);
        if (block.count == 0) {
            m_readError = block.error;
            m_inputDone = true;
        }
        char *chunkEnd = chunk + block.count;
        if (auto *eof = static_cast<char *>(std::memchr(chunk, 0x1A, block.count))) {
            chunkEnd = eof;
            m_inputDone = true;
        }
        // Most files have no carriage return at all, and memchr finds that out fastest.
        if (char *first =
                static_cast<char *>(std::memchr(chunk, '\r', std::size_t(chunkEnd - chunk)))) {
            chunkEnd = std::remove(first, chunkEnd, '\r');
        }
        m_pos = m_buffer.data();
        m_end = chunkEnd;
        *m_end = '\0';
        return block.count > 0;
    }

    ByteSource &m_source;
    std::array<char, BufferSize + 1> m_buffer{};
    const char *m_pos = m_buffer.data();
    char *m_end = m_buffer.data();
    bool m_inputDone = false;
    int m_readError = 0;
    long m_line = 1;
    long m_fieldLine = 1;
    Failure m_failure = Failure::None;
    std::string m_failedText;
};

std::string LinePrefix(long line)
{
    return "line " + std::to_string(line) + ": ";
}

// What went wrong with the field the reader stopped at, for a message.
std::string DescribeFailure(const FieldReader &reader, const char *expected)
{
    const std::string where = LinePrefix(reader.fieldLine());
    const std::string text = pelmora::QuoteFileText(reader.failedText());
    switch (reader.failure()) {
    case Failure::EndOfInput:
        return where + "expected " + expected + ", found the end of the file";
    case Failure::ReadError:
        return where + "cannot read further: " + std::strerror(reader.readError());
    case Failure::NotANumber:
        return where + "expected " + expected + ", found " + text;
    case Failure::OutOfRange:
        return where + "the number " + text + " is out of range";
    case Failure::TooLong:
        return where + "the number starting " + text + " is longer than " +
               std::to_string(LongestNumeral) + " characters";
    case Failure::None:
        break;
    }
    return where + "unreadable";
}

TrackReadResult Stopped(std::string problem)
{
    return {TrackReadResult::Outcome::Stopped, 0, std::move(problem)};
}

} // namespace

namespace {

TrackReadResult ReadRecords(ByteSource &source, TrackData &store)
{
    FieldReader reader(source);
    if (const int error = reader.start()) {
        return {TrackReadResult::Outcome::Unreadable, error, {}};
    }
    ResetBounds(store);
    store.PointCount = 0;
    store.ThinnedFrom = 0;
    store.FirstDate = NoDate; // the format has day numbers, not dates
    store.KeptValues = 0;     // and what else it holds is not read
    store.Format = TrackFormat::Text;

    std::int32_t declared = 0;
    if (!reader.readInteger(declared)) {
        return Stopped(DescribeFailure(reader, "the point count"));
    }
    const long countLine = reader.fieldLine();
    store.DeclaredCount = declared;
    if (declared < 0) {
        return Stopped(LinePrefix(countLine) + "the point count " + std::to_string(declared) +
                       " is negative");
    }

    const std::int32_t wanted = std::min(declared, TrackCapacity);
    std::int32_t ready = 0; // slots made ready to write: as the points come, not as declared
    while (store.PointCount < wanted) {
        if (store.PointCount == ready) {
            ready = std::min(wanted, ready + ReadySlotsAhead);
            ReadyStoreSlots(store, store.PointCount, ready,
                            ReadyPlace | ReadyTime | ReadyTimeParts);
        }
        TrackPoint point;
        long recordLine = 0;
        if (!reader.readRecord(point, recordLine)) {
            return Stopped(DescribeFailure(reader, "a number"));
        }
        const std::int64_t time = std::int64_t{point.Day} * SecondsPerDay +
                                  std::int64_t{point.Hour} * SecondsPerHour +
                                  std::int64_t{point.Minute} * SecondsPerMinute + point.Second;
        if (time < INT32_MIN || time > INT32_MAX) {
            return Stopped(LinePrefix(recordLine) + "the time of point " +
                           std::to_string(store.PointCount + 1) + " (day " +
                           std::to_string(point.Day) + ", " + std::to_string(point.Hour) + " h " +
                           std::to_string(point.Minute) + " min " + std::to_string(point.Second) +
                           " s) is out of range");
        }
        point.Time = static_cast<std::int32_t>(time);
        AppendTrackPoint(store, point);
    }

    if (declared > TrackCapacity) {
        return Stopped(LinePrefix(countLine) + "the file declares " + std::to_string(declared) +
                       " points; only the first " + std::to_string(TrackCapacity) + " were loaded");
    }
    return {};
}

} // namespace

TrackReadResult ReadTrackText(ByteSource &source, TrackData &store)
{
    TrackReadResult result = ReadRecords(source, store);
    if (result.outcome != TrackReadResult::Outcome::Unreadable) {
        MakeOneSegment(store); // the format has no segments
    }
    return result;
}

} // namespace pelmora
