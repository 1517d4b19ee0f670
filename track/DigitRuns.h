#pragma once

#include "track/TrackSyntax.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The runs of decimal digits that line-based formats write their numbers in (ddmm.mmmm,
// hhmmss, DDMMmmm), read eight bytes at a time: a digit loop costs more than the rest of a
// record's reading.

namespace pelmora::digitruns {

constexpr std::uint64_t EachByte = 0x0101010101010101;

// Of eight bytes, the first the lowest: the high bit of each byte that is not a digit. A byte is
// a digit when it is below 0x80, at least '0' and at most '9'; each test adds within the
// byte's seven low bits, so that no carry reaches the next byte.
constexpr std::uint64_t NonDigitBits(std::uint64_t word)
{
    const std::uint64_t low = word & (0x7F * EachByte);
    return (word | (low + 0x46 * EachByte) | ~(low + 0x50 * EachByte)) & (0x80 * EachByte);
}

// The value of the first length (1 to 8) of eight digit bytes. A borrow from the bytes after
// them only runs upward, into the bytes the shift drops; shifted up, the digits have leading
// zeros before them. Then pairs, fours and all eight, each a multiply and a shift.
constexpr std::uint64_t DigitsValue(std::uint64_t word, std::size_t length)
{
    std::uint64_t digits = (word - 0x30 * EachByte) << (8 * (8 - length));
    digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FF;
    digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFF;
    return (digits * 10000 + (digits >> 32)) & 0x00000000FFFFFFFF;
}

struct DigitRun
{
    std::uint64_t value = 0;
    std::size_t length = 0; // 0 to 8
};

// The run of digits that begins at first, of up to eight bytes before last. The bytes up to
// readable (last or after it) may be read: eight at once where there are as many.
inline DigitRun LeadingDigits(const char *first, const char *last, const char *readable)
{
    const auto available = static_cast<std::size_t>(last - first);
    if constexpr (std::endian::native == std::endian::little) {
        if (readable - first >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, first, sizeof word);
            const auto length = std::min(
                static_cast<std::size_t>(std::countr_zero(NonDigitBits(word)) / 8), available);
            return length == 0 ? DigitRun{} : DigitRun{DigitsValue(word, length), length};
        }
    }
    DigitRun run;
    const std::size_t limit = std::min<std::size_t>(available, 8);
    while (run.length < limit && tracksyntax::IsDigit(first[run.length])) {
        run.value = run.value * 10 + static_cast<std::uint64_t>(first[run.length] - '0');
        ++run.length;
    }
    return run;
}

inline DigitRun LeadingDigits(const char *first, const char *last)
{
    return LeadingDigits(first, last, last);
}

// The value of the count (1 to 8) bytes at first, where they are all digits; -1 where they are
// not. Bytes up to last may be read: eight at once where there are as many.
inline std::int64_t FixedDigits(const char *first, std::size_t count, const char *last)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (last - first >= 8 && count >= 1 && count <= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, first, sizeof word);
            const std::uint64_t field =
                count == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
            if ((NonDigitBits(word) & field) != 0) {
                return -1;
            }
            return static_cast<std::int64_t>(DigitsValue(word, count));
        }
    }
    std::int64_t value = 0;
    for (std::size_t at = 0; at < count; ++at) {
        if (first + at == last || !tracksyntax::IsDigit(first[at])) {
            return -1;
        }
        value = value * 10 + (first[at] - '0');
    }
    return count == 0 ? -1 : value;
}

} // namespace pelmora::digitruns
