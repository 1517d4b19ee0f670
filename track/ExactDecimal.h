#pragma once

#include "track/DigitRuns.h"
#include "track/TrackSyntax.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Decimal numerals to singles, rounded as std::from_chars rounds them (to the nearest), on a
// quick path for the numerals track files hold: up to 19 digits and a small exponent. Their
// digits are a double exactly, and one multiplication by the power of ten (by the double
// nearest it, for a negative power, which a division would need) gives a double within two of
// its last places of the numeral (Clinger's fast path, a multiplication being far quicker than
// a division). That double rounds to the single nearest the numeral too, unless it lies within
// those two places of a single's rounding midpoint, where the numeral itself may lie on either
// side of it: those are left to from_chars.

namespace pelmora::exactdecimal {

// 10^0 to 10^22, each exactly a double (5^22 is below 2^53).
inline constexpr std::array<double, 23> PowersOfTen = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr std::array<std::uint64_t, 9> IntegerPowersOfTen = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Digits up to this are exactly a double.
inline constexpr std::uint64_t LargestExactDigits = std::uint64_t{1} << 53;
inline constexpr int LargestExactPower = 22;
inline constexpr int MostDigits = 19; // any 19 digits fit 64 bits

// 10^-22 to 10^22 by power + 22: the powers from 0 up exactly, those below as the doubles
// nearest them (a division of exact doubles rounds once, to the nearest).
inline constexpr std::size_t ScaleCount = 2 * LargestExactPower + 1;
inline constexpr std::array<double, ScaleCount> Scales = [] {
    std::array<double, ScaleCount> scales{};
    for (std::size_t index = 0; index < scales.size(); ++index) {
        const int power = static_cast<int>(index) - LargestExactPower;
        scales[index] = power < 0 ? 1.0 / PowersOfTen[static_cast<std::size_t>(-power)]
                                  : PowersOfTen[static_cast<std::size_t>(power)];
    }
    return scales;
}();

// Whether value, a double within two of its last places of a numeral between 10^-22 and 10^38,
// lies beyond those two places of a single's rounding midpoint: then the single nearest it is
// the one nearest the numeral. The single drops the low 29 of the double's 52 fraction bits.
[[gnu::always_inline]] inline bool AwayFromMidpoints(double value)
{
    constexpr std::uint64_t DroppedBits = (std::uint64_t{1} << 29) - 1;
    constexpr std::uint64_t Midpoint = std::uint64_t{1} << 28;
    // Unsigned, so that one comparison takes the midpoint and two last places either side.
    return (std::bit_cast<std::uint64_t>(value) & DroppedBits) - (Midpoint - 2) > 4;
}

// Sets single to the single nearest (-)digits x 10^power, for digits up to LargestExactDigits and
// power within LargestExactPower either way; false where the double falls within two of its last
// places of a single's rounding midpoint. Such a value lies between 10^-22 and 10^38, where singles
// are normal: the single drops the low 29 of the double's 52 fraction bits.
[[gnu::always_inline]] inline bool SingleOf(std::uint64_t digits, int power, bool negative,
                                            float &single)
{
    // Through a signed integer, which converts in one instruction.
    const auto exact = static_cast<double>(static_cast<std::int64_t>(digits));
    // The scale and the product each rounded once: within 2^-52 of the numeral, relatively,
    // which is two last places at most.
    const int index = power + LargestExactPower;
    const double value = exact * Scales[static_cast<std::size_t>(index)];
    if (!AwayFromMidpoints(value)) {
        return false;
    }
    single = static_cast<float>(negative ? -value : value);
    return true;
}

// Digits, a full stop with digits, an exponent (e or E, a sign, up to three digits), a byte at
// a time: the numerals the word path below does not take. Out of line, as they are few.
[[gnu::noinline]] inline std::optional<float> NearestSingleByBytes(const char *at, const char *last,
                                                                   bool negative)
{
    using tracksyntax::IsDigit;
    std::uint64_t digits = 0;
    int count = 0;
    int power = 0;
    const auto takeDigit = [&](char c) {
        digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
        return ++count <= MostDigits;
    };
    const char *const wholeStart = at;
    for (; at != last && IsDigit(*at); ++at) {
        if (!takeDigit(*at)) {
            return std::nullopt;
        }
    }
    if (at == wholeStart) {
        return std::nullopt; // ".5" and the like go to from_chars
    }
    if (at != last && *at == '.') {
        const char *const fractionStart = ++at;
        for (; at != last && IsDigit(*at); ++at, --power) {
            if (!takeDigit(*at)) {
                return std::nullopt;
            }
        }
        if (at == fractionStart) {
            return std::nullopt;
        }
    }
    if (at != last && (*at == 'e' || *at == 'E')) {
        ++at;
        const bool down = at != last && *at == '-';
        at += at != last && (*at == '-' || *at == '+') ? 1 : 0;
        const char *const exponentStart = at;
        int exponent = 0;
        for (; at != last && IsDigit(*at) && at - exponentStart < 3; ++at) {
            exponent = exponent * 10 + (*at - '0');
        }
        if (at == exponentStart) {
            return std::nullopt;
        }
        power += down ? -exponent : exponent;
    }
    float single = 0.0f;
    if (at != last || digits > LargestExactDigits || power < -LargestExactPower ||
        power > LargestExactPower || !SingleOf(digits, power, negative, single)) {
        return std::nullopt;
    }
    return single;
}

#if defined(__SSE2__)
// Sixteen digit values (0 to 9, a byte each, the first the most significant) as two numbers of
// eight digits, in the first two 32-bit lanes: pairs, fours and eights of digits, each a
// multiply-add of 16-bit lanes.
inline __m128i EightsOfDigits(__m128i digits)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i tens = _mm_set1_epi32(0x0001000A);     // 10, 1
    const __m128i hundreds = _mm_set1_epi32(0x00010064); // 100, 1
    const __m128i myriads = _mm_set1_epi32(0x00012710);  // 10000, 1
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), tens),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), tens));
    const __m128i fours = _mm_madd_epi16(pairs, hundreds);
    return _mm_madd_epi16(_mm_packs_epi32(fours, fours), myriads);
}

// DigitsBySse2, below, of the numeral of length bytes (1 to 16) that ends in the last lane of
// bytes; before holds the same bytes a lane later (its last lane the numeral's last byte but one).
// The lanes before the numeral's are not looked at.
inline bool DigitsOfLanes(__m128i bytes, __m128i rawBefore, std::size_t length,
                          std::uint64_t &digits, std::size_t &fraction, bool &negative)
{
    // Lanes from k on, as the sixteen bytes at Ramp + 16 - k.
    alignas(16) static constexpr std::array<char, 32> Ramp = {
        0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    const auto lanesFrom = [](std::size_t k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(Ramp.data() + 16 - k));
    };
    const auto lanesOf = [](__m128i lanes) {
        return static_cast<unsigned>(_mm_movemask_epi8(lanes));
    };
    const __m128i zeros = _mm_set1_epi8('0');
    const __m128i values = _mm_sub_epi8(bytes, zeros);
    const __m128i before = _mm_sub_epi8(rawBefore, zeros);
    const unsigned digitLanes =
        lanesOf(_mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values));
    const unsigned firstLane = 1u << (16 - length);
    const unsigned minus = lanesOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'))) & firstLane;
    const unsigned stops = lanesOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')));
    const unsigned others = ~digitLanes & (0x10000u - firstLane) & ~minus;
    // The first digit's lane: beyond the last where the numeral is a minus alone.
    const unsigned firstDigit = minus != 0 ? firstLane << 1 : firstLane;
    if (((others & ~stops) | (others & (others - 1)) | (others & (firstDigit | 0x8000u))) != 0 ||
        firstDigit > 0x8000u) {
        return false;
    }
    // The digits before the stop move up a lane, over it, and the bytes before the numeral
    // are dropped: the digits run unbroken to the last lane.
    const auto stop = static_cast<std::size_t>(std::countr_zero(others)); // 32 where none
    const std::size_t split = others == 0 ? 0 : stop + 1;
    const __m128i after = lanesFrom(split);
    const __m128i joined = _mm_and_si128(
        _mm_or_si128(_mm_and_si128(after, values), _mm_andnot_si128(after, before)),
        lanesFrom(static_cast<std::size_t>(std::countr_zero(firstDigit)) + (others == 0 ? 0 : 1)));
    const __m128i eights = EightsOfDigits(joined);
    const auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights));
    const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
    digits = std::uint64_t{high} * 100000000 + low;
    fraction = others == 0 ? 0 : 15 - stop;
    negative = minus != 0;
    return true;
}

// The numeral [first, last), up to sixteen bytes: perhaps a minus, then digits with perhaps one
// full stop among them (not first, not last), as one integer, how many follow the stop and the
// sign; false for any other bytes. Each test is of all the bytes at once. Reads the seventeen
// bytes before last, which must be readable.
inline bool DigitsBySse2(const char *first, const char *last, std::uint64_t &digits,
                         std::size_t &fraction, bool &negative)
{
    const auto length = static_cast<std::size_t>(last - first);
    // The numeral ends in the last lane: its digits have the weights of their lanes.
    return DigitsOfLanes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(last - 16)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(last - 17)), length,
                         digits, fraction, negative);
}
#endif

// Sets single to the single nearest the numeral [first, last): an optional minus, digits,
// perhaps a full stop with digits and an exponent. False for any other text, and for a
// numeral beyond the quick path: from_chars reads those. The bytes from readableFrom (first or
// before it) to readableTo (last or after it) may be read.
[[gnu::always_inline]] inline bool ReadNearestSingle(const char *first, const char *last,
                                                     [[maybe_unused]] const char *readableFrom,
                                                     [[maybe_unused]] const char *readableTo,
                                                     float &single)
{
#if defined(__SSE2__)
    // The common numeral, up to sixteen bytes, at once.
    if (static_cast<std::size_t>(last - first) - 1 < 16 && last - readableFrom >= 17) {
        std::uint64_t digits = 0;
        std::size_t fraction = 0;
        bool negative = false;
        if (DigitsBySse2(first, last, digits, fraction, negative) && digits <= LargestExactDigits &&
            SingleOf(digits, -static_cast<int>(fraction), negative, single)) {
            return true;
        }
    }
    const bool negative = first != last && *first == '-';
    const char *const digitsStart = first + (negative ? 1 : 0);
#else
    const bool negative = first != last && *first == '-';
    const char *const digitsStart = first + (negative ? 1 : 0);
    const auto length = static_cast<std::size_t>(last - digitsStart);
    if constexpr (std::endian::native == std::endian::little) {
        // The common numeral as two words: up to seven digits, a full stop, up to eight digits
        // (fifteen in all, below 2^53), each word checked and valued eight bytes at once.
        if (length >= 1 && length <= 16 && readableTo - digitsStart >= 16) {
            using digitruns::DigitsValue;
            using digitruns::NonDigitBits;
            std::uint64_t head = 0;
            std::memcpy(&head, digitsStart, sizeof head);
            // The digits before the first byte that is none: 8 where all are digits.
            const auto whole = static_cast<std::size_t>(std::countr_zero(NonDigitBits(head)) / 8);
            if (whole >= length && SingleOf(DigitsValue(head, length), 0, negative, single)) {
                return true;
            }
            const std::size_t fraction = length - whole - 1;
            if (whole >= 1 && whole < 8 && digitsStart[whole] == '.' && fraction >= 1 &&
                fraction <= 8) {
                std::uint64_t tail = 0;
                std::memcpy(&tail, digitsStart + whole + 1, sizeof tail);
                if (static_cast<std::size_t>(std::countr_zero(NonDigitBits(tail))) >=
                        8 * fraction &&
                    SingleOf(DigitsValue(head, whole) * IntegerPowersOfTen[fraction] +
                                 DigitsValue(tail, fraction),
                             -static_cast<int>(fraction), negative, single)) {
                    return true;
                }
            }
        }
    }
#endif
    const std::optional<float> read = NearestSingleByBytes(digitsStart, last, negative);
    single = read.value_or(0.0f);
    return read.has_value();
}

// The eight bytes that end the numeral at first, of 1 or more bytes, as a word (the first byte the
// lowest), made from loads of its own bytes alone and in registers: a copy to memory, loaded at
// once as a word, would wait for the copy's stores to reach the cache. Bytes before it are 0.
inline std::uint64_t WordEndingWith(const char *first, std::size_t length)
{
    std::uint64_t word = 0;
    if (length >= 8) {
        std::memcpy(&word, first + length - 8, sizeof word);
    } else if (length >= 4) {
        // Two words that overlap where length is below eight, each byte the same in both.
        std::uint32_t head = 0, tail = 0;
        std::memcpy(&head, first, sizeof head);
        std::memcpy(&tail, first + length - 4, sizeof tail);
        word = std::uint64_t{tail} << 32 | std::uint64_t{head} << (8 * (8 - length));
    } else {
        for (std::size_t i = 0; i < length; ++i) {
            word |= std::uint64_t{static_cast<unsigned char>(first[i])} << (8 * (8 - length + i));
        }
    }
    return word;
}

// The numeral at first, of length bytes, where it is as most track files write a coordinate or a
// value: perhaps a minus, one to three digits, a full stop and one to eight digits. Its digits
// after the stop are valued as one word, its few before one by one: a short chain of steps, where
// the lanes below take many, each waiting on the one before.
inline bool ReadPlainDecimal(const char *first, std::size_t length, float &single)
{
    if constexpr (std::endian::native != std::endian::little) {
        return false;
    }
    using digitruns::EachByte;
    const bool negative = length != 0 && *first == '-';
    const char *const whole = first + (negative ? 1 : 0);
    const std::size_t count = length - (negative ? 1 : 0); // the bytes after the sign
    std::size_t wholeDigits = 0;
    if (count >= 3 && whole[1] == '.') {
        wholeDigits = 1;
    } else if (count >= 4 && whole[2] == '.') {
        wholeDigits = 2;
    } else if (count >= 5 && whole[3] == '.') {
        wholeDigits = 3;
    } else {
        return false;
    }
    std::uint64_t digits = 0;
    for (std::size_t i = 0; i < wholeDigits; ++i) {
        if (!tracksyntax::IsDigit(whole[i])) {
            return false;
        }
        digits = digits * 10 + static_cast<std::uint64_t>(whole[i] - '0');
    }
    const std::size_t fraction = count - wholeDigits - 1;
    if (fraction > 8) {
        return false;
    }
    // The fraction's digits are the last bytes of the word: each less '0' (by its bits, so that
    // no borrow from the bytes before them reaches them), then pairs, fours and all eight.
    const std::uint64_t word = WordEndingWith(first, length);
    const std::uint64_t kept = ~std::uint64_t{0} << (8 * (8 - fraction));
    if ((digitruns::NonDigitBits(word) & kept) != 0) {
        return false;
    }
    std::uint64_t values = (word ^ (0x30 * EachByte)) & kept;
    values = (values * 10 + (values >> 8)) & 0x00FF00FF00FF00FF;
    values = (values * 100 + (values >> 16)) & 0x0000FFFF0000FFFF;
    values = (values * 10000 + (values >> 32)) & 0x00000000FFFFFFFF;
    return SingleOf(digits * IntegerPowersOfTen[fraction] + values, -static_cast<int>(fraction),
                    negative, single);
}

#if defined(__SSE2__)
// The sixteen lanes that end with the numeral at first, of 1 to 16 bytes, made as
// WordEndingWith's word is. The lanes before the numeral's are 0.
inline __m128i LanesEndingWith(const char *first, std::size_t length)
{
    std::uint64_t low = 0; // the first eight lanes
    if (length > 8) {
        std::memcpy(&low, first, sizeof low);
        low <<= 8 * (16 - length); // the bytes the last eight lanes hold go out at the top
    }
    return _mm_set_epi64x(static_cast<long long>(WordEndingWith(first, length)),
                          static_cast<long long>(low));
}
#endif

// ReadNearestSingle for a numeral [first, first + length) of which no byte around may be read.
inline bool ReadNearestSingleAlone(const char *first, std::size_t length, float &single)
{
    if (ReadPlainDecimal(first, length, single)) {
        return true;
    }
#if defined(__SSE2__)
    if (length - 1 < 16) {
        std::uint64_t digits = 0;
        std::size_t fraction = 0;
        bool negative = false;
        const __m128i lanes = LanesEndingWith(first, length);
        if (DigitsOfLanes(lanes, _mm_slli_si128(lanes, 1), length, digits, fraction, negative) &&
            digits <= LargestExactDigits &&
            SingleOf(digits, -static_cast<int>(fraction), negative, single)) {
            return true;
        }
    }
#endif
    const bool negative = length != 0 && *first == '-';
    const std::optional<float> read =
        NearestSingleByBytes(first + (negative ? 1 : 0), first + length, negative);
    single = read.value_or(0.0f);
    return read.has_value();
}

// ReadNearestSingle's single, where it reads one.
inline std::optional<float> NearestSingle(const char *first, const char *last,
                                          const char *readableFrom, const char *readableTo)
{
    float single = 0.0f;
    return ReadNearestSingle(first, last, readableFrom, readableTo, single) ? std::optional(single)
                                                                            : std::nullopt;
}

} // namespace pelmora::exactdecimal
