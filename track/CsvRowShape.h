#pragma once

#include "track/DigitRuns.h"
#include "track/ExactDecimal.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The rows of a table whose fields have fixed widths (a logger's, most often) share one shape:
// where each byte is a separator, a digit or a byte of its own (a full stop, a minus, the parts
// of a time). These are the masks that tell a line's shape, a bit a byte, and the numbers read
// at the places a shape gives them.

namespace pelmora::rowshape {

// The bytes of a line a shape covers, its line feed among them.
inline constexpr std::size_t Width = 64;

// What each of a shape's bytes must be, each rule a byte of all ones where it holds (so that a
// vector tests sixteen at once): a digit; the shape's own byte (a separator, a full stop, a
// minus, a part of a time, the line's end); free, anything but a separator, a double quote or a
// line feed (in a field not read); or anything at all (past the line's end).
struct ByteRules
{
    alignas(16) std::array<char, Width> bytes{}; // the shape's own
    alignas(16) std::array<std::uint8_t, Width> digit{};
    alignas(16) std::array<std::uint8_t, Width> own{};
    alignas(16) std::array<std::uint8_t, Width> free{};
    alignas(16) std::array<std::uint8_t, Width> any{};
};

// A byte at a time: where the machine has no SSE2, and the measure of FitsBySse2.
inline bool FitsByBytes(const char *line, const ByteRules &rules, char separator)
{
    for (std::size_t k = 0; k < Width; ++k) {
        const char c = line[k];
        const bool holds = (rules.digit[k] != 0 && c >= '0' && c <= '9') ||
                           (rules.own[k] != 0 && c == rules.bytes[k]) ||
                           (rules.free[k] != 0 && c != separator && c != '"' && c != '\n') ||
                           rules.any[k] != 0;
        if (!holds) {
            return false;
        }
    }
    return true;
}

#if defined(__SSE2__)
// Sixteen bytes at once, each rule a mask of lanes.
inline bool FitsBySse2(const char *line, const ByteRules &rules, char separator)
{
    const __m128i separators = _mm_set1_epi8(separator);
    const __m128i quotes = _mm_set1_epi8('"');
    const __m128i feeds = _mm_set1_epi8('\n');
    const __m128i zeros = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    const auto lanes = [](const auto &bytes, std::size_t at) {
        return _mm_load_si128(reinterpret_cast<const __m128i *>(bytes.data() + at));
    };
    unsigned holding = 0xFFFF;
    for (std::size_t at = 0; at < Width; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + at));
        const __m128i values = _mm_sub_epi8(bytes, zeros);
        const __m128i digits = _mm_cmpeq_epi8(_mm_min_epu8(values, nine), values);
        const __m128i same = _mm_cmpeq_epi8(bytes, lanes(rules.bytes, at));
        const __m128i stops =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, separators),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, quotes), _mm_cmpeq_epi8(bytes, feeds)));
        const __m128i holds = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(lanes(rules.digit, at), digits),
                         _mm_and_si128(lanes(rules.own, at), same)),
            _mm_or_si128(_mm_andnot_si128(stops, lanes(rules.free, at)), lanes(rules.any, at)));
        holding &= static_cast<unsigned>(_mm_movemask_epi8(holds));
    }
    return holding == 0xFFFF;
}
#endif

// Whether the Width bytes from line (which must be readable) keep rules.
[[gnu::always_inline]] inline bool Fits(const char *line, const ByteRules &rules, char separator)
{
#if defined(__SSE2__)
    return FitsBySse2(line, rules, separator);
#else
    return FitsByBytes(line, rules, separator);
#endif
}

// Where a number lies in its line, and its form: a minus or none, whole digits (1 to 8),
// perhaps a full stop and fraction digits (up to 8), fifteen digits at most (so that a double
// holds them exactly, and every sum of theirs); and what values it, worked out once.
struct NumberShape
{
    std::uint8_t digitsAt = 0; // the first digit's offset in the line
    std::uint8_t whole = 0;
    std::uint8_t fraction = 0;
    bool negative = false;
    // The words of the whole digits and of the fraction's, each the eight bytes that end with
    // its digits: where they start in the line (at -8 or after), the mask of the digits in
    // them (none for a fraction where there is none), and those digits' zeros.
    std::int8_t wholeFrom = 0, fractionFrom = 0;
    std::uint64_t wholeMask = 0, fractionMask = 0;
    std::uint64_t wholeZeros = 0, fractionZeros = 0;
    double fractionScale = 1.0; // 10^fraction
    double scale = 1.0;         // 10^-fraction, negative with the minus
};

// The shape of the numeral [first, last), its offset in its line at: whether it has one, as
// above.
inline bool ShapeOf(const char *first, const char *last, std::size_t at, NumberShape &shape)
{
    const bool negative = first != last && *first == '-';
    const char *digits = first + (negative ? 1 : 0);
    const char *stop = digits;
    while (stop != last && tracksyntax::IsDigit(*stop)) {
        ++stop;
    }
    const auto whole = static_cast<std::size_t>(stop - digits);
    std::size_t fraction = 0;
    if (stop != last && *stop == '.') {
        const char *const fractionStart = stop + 1;
        for (stop = fractionStart; stop != last && tracksyntax::IsDigit(*stop); ++stop) {
        }
        fraction = static_cast<std::size_t>(stop - fractionStart);
        if (fraction == 0) {
            return false;
        }
    }
    if (stop != last || whole == 0 || whole > 8 || fraction > 8 || whole + fraction > 15) {
        return false;
    }
    using exactdecimal::LargestExactPower;
    shape.digitsAt = static_cast<std::uint8_t>(at + (negative ? 1 : 0));
    shape.whole = static_cast<std::uint8_t>(whole);
    shape.fraction = static_cast<std::uint8_t>(fraction);
    shape.negative = negative;
    // The last count bytes of a word, the first byte the lowest.
    const auto lastBytes = [](std::size_t count) {
        return count == 0 ? 0 : ~std::uint64_t{0} << (8 * (8 - count));
    };
    constexpr std::uint64_t Zeros = 0x30 * digitruns::EachByte;
    const std::size_t wholeEnd = shape.digitsAt + whole;
    shape.wholeFrom = static_cast<std::int8_t>(static_cast<int>(wholeEnd) - 8);
    shape.fractionFrom = static_cast<std::int8_t>(static_cast<int>(wholeEnd + 1 + fraction) - 8);
    shape.wholeMask = lastBytes(whole);
    shape.fractionMask = lastBytes(fraction);
    shape.wholeZeros = Zeros & shape.wholeMask;
    shape.fractionZeros = Zeros & shape.fractionMask;
    shape.fractionScale = exactdecimal::PowersOfTen[fraction];
    const double scale = exactdecimal::Scales[static_cast<std::size_t>(LargestExactPower -
                                                                       static_cast<int>(fraction))];
    shape.scale = negative ? -scale : scale;
    return true;
}

// The digits of a number of shape in line, whose digits are there (as the masks have found), as
// one integer, exactly a double: the word that ends with its whole digits and that which ends
// with its fraction's, the bytes before the digits dropped, valued at once. The eight bytes
// before the line may be read; the machine little-endian.
[[gnu::always_inline]] inline double ShapedDigits(const char *line, const NumberShape &shape)
{
    std::uint64_t head = 0, tail = 0;
    std::memcpy(&head, line + shape.wholeFrom, sizeof head);
    std::memcpy(&tail, line + shape.fractionFrom, sizeof tail);
    // Masked first: a byte before the digits cannot borrow from them.
    head = (head & shape.wholeMask) - shape.wholeZeros;
    tail = (tail & shape.fractionMask) - shape.fractionZeros;
#if defined(__SSE2__)
    // Both words' pairs, fours and eights of digits, each a multiply-add of 16-bit lanes, as
    // DigitsBySse2 joins them; then both as doubles, the whole digits moved up past the
    // fraction's, all exact.
    const __m128i digits =
        _mm_set_epi64x(static_cast<std::int64_t>(tail), static_cast<std::int64_t>(head));
    const __m128i eights = exactdecimal::EightsOfDigits(digits);
    const __m128d parts = _mm_mul_pd(_mm_cvtepi32_pd(eights), _mm_set_pd(1.0, shape.fractionScale));
    return _mm_cvtsd_f64(_mm_add_sd(parts, _mm_unpackhi_pd(parts, parts)));
#else
    // The same joins within each word: digits already at their places, no byte borrows.
    const auto value = [](std::uint64_t word) {
        word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FF;
        word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFF;
        return static_cast<std::uint32_t>((word * 10000 + (word >> 32)) & 0xFFFFFFFF);
    };
    return static_cast<double>(value(head)) * shape.fractionScale +
           static_cast<double>(value(tail));
#endif
}

// Sets single to the single nearest the number of shape in line, as ShapedDigits reads it and
// exactdecimal::SingleOf rounds it; false where that is beyond the exact path (the double at a
// single's rounding midpoint). No branch: a row's numbers are each read, and their answers
// joined.
[[gnu::always_inline]] inline bool ShapedSingle(const char *line, const NumberShape &shape,
                                                float &single)
{
    const double value = ShapedDigits(line, shape) * shape.scale;
    single = static_cast<float>(value);
    return exactdecimal::AwayFromMidpoints(value);
}

} // namespace pelmora::rowshape
