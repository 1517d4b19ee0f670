#include "TrackFile.h"

#include "TrackStore.h"
#include "TrackSyntax.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

namespace {

using tracksyntax::IsDigit;
using tracksyntax::IsWhitespace;

// The file is streamed through this much memory, whatever its size.
constexpr std::size_t BufferSize = 64 * 1024;
// A numeral must fit in this many bytes; a longer one is reported rather than read.
constexpr std::size_t LongestField = 4096;
static_assert(LongestField < BufferSize / 2);

std::string ErrnoText(int error)
{
    return std::strerror(error);
}

class FileHandle
{
public:
    explicit FileHandle(const std::string &path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~FileHandle()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    [[nodiscard]] int fd() const { return m_fd; }

private:
    int m_fd;
};

// The real conversion for the one case std::from_chars leaves to us: a value that rounds to
// zero below the single range. strtof in the C locale rounds it correctly and keeps its sign.
float ConvertUnderflowingReal(const char *first, const char *last)
{
    std::array<char, LongestField + 1> text{};
    std::copy(first, last, text.begin());
    static const locale_t classic = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    return ::strtof_l(text.data(), nullptr, classic);
}

enum class Failure
{
    None,
    EndOfInput,
    ReadError,
    NotANumber,
    OutOfRange,
    TooLong
};

// Reads numeric fields from the file in text mode: carriage returns are dropped, the first
// 0x1A ends the input. After the first failure every read fails and the failure is kept.
class FieldReader
{
public:
    explicit FieldReader(int fd) : m_fd(fd) { *m_end = '\0'; }

    // Reads the first block; a file that opens but cannot be read (a directory) fails here.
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
        if (!checkEnd(stop)) {
            return false;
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
        if (!checkEnd(stop)) {
            return false;
        }
        if (error == std::errc::result_out_of_range) {
            // from_chars reports both ends of the range; only overflow is out of range for us.
            const float nearest = ConvertUnderflowingReal(number, stop);
            if (std::isinf(nearest)) {
                return fail(Failure::OutOfRange, stop);
            }
            value = nearest;
        }
        m_pos = stop;
        return true;
    }

    [[nodiscard]] Failure failure() const { return m_failure; }
    [[nodiscard]] int readError() const { return m_readError; }
    // The line on which the last field began (or would have begun), counting from 1.
    [[nodiscard]] long fieldLine() const { return m_fieldLine; }
    // The text of the failed field, or of what stood where it should have begun.
    [[nodiscard]] const std::string &failedText() const { return m_failedText; }

private:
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
        while (static_cast<std::size_t>(m_end - m_pos) < LongestField && refill()) {
        }
        return true;
    }

    // Where a field starting at m_pos must end: numerals are read whole or not at all.
    [[nodiscard]] const char *fieldLimit() const
    {
        return m_pos + std::min<std::size_t>(static_cast<std::size_t>(m_end - m_pos), LongestField);
    }

    // A numeral that runs to the limit may go on beyond it: too long to read.
    bool checkEnd(const char *stop)
    {
        if (stop == fieldLimit() && (stop != m_end || !m_inputDone)) {
            return fail(Failure::TooLong, m_pos + 32);
        }
        return true;
    }

    bool fail(Failure failure, const char *textEnd)
    {
        m_failure = failure;
        const char *stop = m_pos;
        const char *limit = std::min<const char *>(m_end, m_pos + 32);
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

    // Keeps the unread bytes, appends the next block of the file in text mode. False once no
    // more can come: the end of the file, a 0x1A byte, or a read error.
    bool refill()
    {
        if (m_inputDone) {
            return false;
        }
        const std::size_t kept = static_cast<std::size_t>(m_end - m_pos);
        std::memmove(m_buffer.data(), m_pos, kept);
        char *chunk = m_buffer.data() + kept;
        ssize_t count = 0;
        do {
            count = ::read(m_fd, chunk, BufferSize - kept);
        } while (count < 0 && errno == EINTR);
        if (count <= 0) {
            m_readError = count < 0 ? errno : 0;
            m_inputDone = true;
            count = 0;
        }
        char *chunkEnd = chunk + count;
        if (auto *eof = static_cast<char *>(std::memchr(chunk, 0x1A, count))) {
            chunkEnd = eof;
            m_inputDone = true;
        }
        chunkEnd = std::remove(chunk, chunkEnd, '\r');
        m_pos = m_buffer.data();
        m_end = chunkEnd;
        *m_end = '\0';
        return count > 0;
    }

    int m_fd;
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

// Text from the file shows every byte outside printable ASCII as \xNN. A path keeps its
// other bytes as they are, so that a UTF-8 name reads as the user wrote it.
enum class Source
{
    FileText,
    Path
};

std::string Quoted(const std::string &text, Source source = Source::FileText)
{
    std::string quoted = "\"";
    for (const unsigned char c : text) {
        if (source == Source::FileText && (c == '"' || c == '\\')) {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F || (source == Source::FileText && c > 0x7F)) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + '"';
}

// What went wrong with the field the reader stopped at, for a message.
std::string DescribeFailure(const FieldReader &reader, const char *expected)
{
    const std::string where = "line " + std::to_string(reader.fieldLine()) + ": ";
    switch (reader.failure()) {
    case Failure::EndOfInput:
        return where + "expected " + expected + ", found the end of the file";
    case Failure::ReadError:
        return where + "cannot read further: " + ErrnoText(reader.readError());
    case Failure::NotANumber:
        return where + "expected " + expected + ", found " + Quoted(reader.failedText());
    case Failure::OutOfRange:
        return where + "the number " + Quoted(reader.failedText()) + " is out of range";
    case Failure::TooLong:
        return where + "the number starting " + Quoted(reader.failedText()) + " is longer than " +
               std::to_string(LongestField) + " characters";
    case Failure::None:
        break;
    }
    return where + "unreadable";
}

[[noreturn]] void ThrowReadInPart(const std::string &path, const std::string &problem)
{
    throw TrackFileError(TrackFileError::Kind::ReadInPart, path,
                         "Track file " + Quoted(path, Source::Path) + ", " + problem);
}

std::string PointsRead(std::int32_t read, std::int32_t declared)
{
    return "; " + std::to_string(read) + " of " + std::to_string(declared) + " points read";
}

// Reads the nine fields of one record; false at the first that fails. firstLine is where the
// record begins.
bool ReadRecord(FieldReader &reader, TrackPoint &point, long &firstLine)
{
    float ignored = 0.0f;
    const bool haveX = reader.readReal(point.X);
    firstLine = reader.fieldLine();
    return haveX && reader.readReal(point.Y) && reader.readReal(ignored) &&
           reader.readReal(ignored) && reader.readInteger(point.Day) &&
           reader.readInteger(point.Hour) && reader.readInteger(point.Minute) &&
           reader.readInteger(point.Second) && reader.readReal(ignored);
}

} // namespace

void LoadTrackFile(const std::string &path)
{
    const FileHandle file(path);
    if (file.fd() < 0) {
        throw TrackFileError(TrackFileError::Kind::CannotOpen, path,
                             "Cannot open track file " + Quoted(path, Source::Path) + ": " +
                                 ErrnoText(errno));
    }
    FieldReader reader(file.fd());
    if (const int error = reader.start()) {
        throw TrackFileError(TrackFileError::Kind::CannotOpen, path,
                             "Cannot open track file " + Quoted(path, Source::Path) + ": " +
                                 ErrnoText(error));
    }

    TrackData &store = TrackStore;
    ResetBounds();
    store.PointCount = 0;

    std::int32_t declared = 0;
    if (!reader.readInteger(declared)) {
        ThrowReadInPart(path, DescribeFailure(reader, "the point count"));
    }
    store.DeclaredCount = declared;
    if (declared < 0) {
        ThrowReadInPart(path, "line " + std::to_string(reader.fieldLine()) + ": the point count " +
                                  std::to_string(declared) + " is negative");
    }

    const std::int32_t wanted = std::min(declared, TrackCapacity);
    while (store.PointCount < wanted) {
        TrackPoint point;
        long recordLine = 0;
        if (!ReadRecord(reader, point, recordLine)) {
            ThrowReadInPart(path, DescribeFailure(reader, "a number") +
                                      PointsRead(store.PointCount, declared));
        }
        const std::int64_t time = std::int64_t{point.Day} * 86400 +
                                  std::int64_t{point.Hour} * 3600 +
                                  std::int64_t{point.Minute} * 60 + point.Second;
        if (time < INT32_MIN || time > INT32_MAX) {
            ThrowReadInPart(
                path, "line " + std::to_string(recordLine) + ": the time of point " +
                          std::to_string(store.PointCount + 1) + " (day " +
                          std::to_string(point.Day) + ", " + std::to_string(point.Hour) + " h " +
                          std::to_string(point.Minute) + " min " + std::to_string(point.Second) +
                          " s) is out of range" + PointsRead(store.PointCount, declared));
        }
        point.Time = static_cast<std::int32_t>(time);
        AppendTrackPoint(store, point);
    }

    if (declared > TrackCapacity) {
        ThrowReadInPart(path, "line 1: the file declares " + std::to_string(declared) +
                                  " points; only the first " + std::to_string(TrackCapacity) +
                                  " were loaded");
    }
}
