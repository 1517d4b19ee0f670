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

// What each of a shape's bytes may be: a digit; the shape's own byte (a separator, a full stop, a
// minus, a part of a time, the line's end); free, anything but a separator, a double quote or a
// line feed (in a field not read); or anything at all (past the line's end).
enum class Rule : std::uint8_t
{
    Digit,
    Own,
    Free,
    Any
};

// A shape's rules, each byte's as a range, so that a vector tests sixteen at once with a
// subtraction and a comparison: the byte less low, unsigned, at most span (a digit: from '0', up
// to 9; its own byte: from itself, up to 0; free or any: anything); and for a free byte, one of
// all ones in free, as the bytes it may not be are no range. A byte no rule is set for may be
// only a zero.
struct ByteRules
{
    alignas(16) std::array<std::uint8_t, Width> low{};
    alignas(16) std::array<std::uint8_t, Width> span{};
    alignas(16) std::array<std::uint8_t, Width> free{};
    bool anyFree = false; // a free byte among them: only then are the stops looked for

    // Byte at keeps rule; own: the byte its own rule wants.
    void set(std::size_t at, Rule rule, char own = 0)
    {
        const auto byte = static_cast<std::uint8_t>(own);
        low[at] = rule == Rule::Digit ? '0' : rule == Rule::Own ? byte : 0;
        span[at] = rule == Rule::Digit ? 9 : rule == Rule::Own ? 0 : 0xFF;
        free[at] = rule == Rule::Free ? 0xFF : 0;
        anyFree = anyFree || rule == Rule::Free;
    }
};

// A byte at a time: where the machine has no SSE2, and the measure of FitsBySse2.
inline bool FitsByBytes(const char *line, const ByteRules &rules, char separator)
{
    for (std::size_t k = 0; k < Width; ++k) {
        const char c = line[k];
        const auto offset = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) - rules.low[k]);
        const bool stop = c == separator || c == '"' || c == '\n';
        if (offset > rules.span[k] || (rules.free[k] != 0 && stop)) {
            return false;
        }
    }
    return true;
}

#if defined(__SSE2__)
// Sixteen bytes at once: each lane's excess over its span, which saturates at zero where the
// byte keeps its range, gathered by an or; the stops in free lanes only where the shape has any.
inline bool FitsBySse2(const char *line, const ByteRules &rules, char separator)
{
    const auto lanes = [](const auto &bytes, std::size_t at) {
        return _mm_load_si128(reinterpret_cast<const __m128i *>(bytes.data() + at));
    };
    const auto bytesAt = [line](std::size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + at));
    };
    const auto excess = [&](std::size_t at) {
        return _mm_subs_epu8(_mm_sub_epi8(bytesAt(at), lanes(rules.low, at)),
                             lanes(rules.span, at));
    };
    static_assert(Width == 64);
    __m128i wrong =
        _mm_or_si128(_mm_or_si128(excess(0), excess(16)), _mm_or_si128(excess(32), excess(48)));
    if (rules.anyFree) {
        const __m128i separators = _mm_set1_epi8(separator);
        const __m128i quotes = _mm_set1_epi8('"');
        const __m128i feeds = _mm_set1_epi8('\n');
        for (std::size_t at = 0; at < Width; at += 16) {
            const __m128i bytes = bytesAt(at);
            const __m128i stops = _mm_or_si128(
                _mm_cmpeq_epi8(bytes, separators),
                _mm_or_si128(_mm_cmpeq_epi8(bytes, quotes), _mm_cmpeq_epi8(bytes, feeds)));
            wrong = _mm_or_si128(wrong, _mm_and_si128(stops, lanes(rules.free, at)));
        }
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(wrong, _mm_setzero_si128())) == 0xFFFF;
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
    // Of the whole digits' word and the fraction's, in that order: a vector loads both.
    alignas(16) std::array<std::uint64_t, 2> masks{};
    alignas(16) std::array<std::uint64_t, 2> zeros{};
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
    shape.masks = {lastBytes(whole), lastBytes(fraction)};
    shape.zeros = {Zeros & shape.masks[0], Zeros & shape.masks[1]};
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
    head = (head & shape.masks[0]) - shape.zeros[0];
    tail = (tail & shape.masks[1]) - shape.zeros[1];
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

// ShapedSingle of two numbers, first and second, in line, into a and b: true where both are
// exact. With SSE2 both are valued at once, the four words' digits joined by the same
// multiply-adds, and both doubles scaled, rounded and tested in one vector each: the same
// operations on the same values as ShapedSingle's, so the same singles.
[[gnu::always_inline]] inline bool ShapedPair(const char *line, const NumberShape &first,
                                              const NumberShape &second, float &a, float &b)
{
#if defined(__SSE2__)
    // A number's two words, the bytes before its digits dropped, the digits' zeros taken off.
    const auto digitsOf = [line](const NumberShape &shape) {
        const __m128i words = _mm_unpacklo_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(line + shape.wholeFrom)),
            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(line + shape.fractionFrom)));
        const auto vector = [](const std::array<std::uint64_t, 2> &lanes) {
            return _mm_load_si128(reinterpret_cast<const __m128i *>(lanes.data()));
        };
        return _mm_sub_epi8(_mm_and_si128(words, vector(shape.masks)), vector(shape.zeros));
    };
    const __m128i zero = _mm_setzero_si128();
    const __m128i tens = _mm_set1_epi32(0x0001000A);     // 10, 1
    const __m128i hundreds = _mm_set1_epi32(0x00010064); // 100, 1
    const __m128i myriads = _mm_set1_epi32(0x00012710);  // 10000, 1
    // Pairs, then fours of digits of each word; then the eights of the four words: the first
    // number's whole digits and fraction's, the second's.
    const auto foursOf = [&](__m128i digits) {
        const __m128i pairs =
            _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), tens),
                            _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), tens));
        return _mm_madd_epi16(pairs, hundreds);
    };
    const __m128i eights = _mm_madd_epi16(
        _mm_packs_epi32(foursOf(digitsOf(first)), foursOf(digitsOf(second))), myriads);
    // The whole digits of both, then their fractions' digits.
    const __m128i parts = _mm_shuffle_epi32(eights, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128d wholes = _mm_cvtepi32_pd(parts);
    const __m128d fractions = _mm_cvtepi32_pd(_mm_unpackhi_epi64(parts, parts));
    const __m128d digits = _mm_add_pd(
        _mm_mul_pd(wholes, _mm_set_pd(second.fractionScale, first.fractionScale)), fractions);
    const __m128d values = _mm_mul_pd(digits, _mm_set_pd(second.scale, first.scale));
    const __m128 singles = _mm_cvtpd_ps(values);
    a = _mm_cvtss_f32(singles);
    b = _mm_cvtss_f32(_mm_shuffle_ps(singles, singles, _MM_SHUFFLE(1, 1, 1, 1)));
    // AwayFromMidpoints of both: the dropped bits, in the low half of each double, are below
    // 2^29, so their distance from the midpoint less two fits a signed 32-bit lane.
    constexpr int DroppedBits = (1 << 29) - 1;
    constexpr int Midpoint = 1 << 28;
    const __m128i near =
        _mm_sub_epi32(_mm_and_si128(_mm_castpd_si128(values), _mm_set1_epi32(DroppedBits)),
                      _mm_set1_epi32(Midpoint - 2));
    const __m128i within = _mm_and_si128(_mm_cmpgt_epi32(near, _mm_set1_epi32(-1)),
                                         _mm_cmplt_epi32(near, _mm_set1_epi32(5)));
    return (_mm_movemask_ps(_mm_castsi128_ps(within)) & 0b0101) == 0;
#else
    const bool exactA = ShapedSingle(line, first, a);
    const bool exactB = ShapedSingle(line, second, b);
    return exactA && exactB;
#endif
}

} // namespace pelmora::rowshape
