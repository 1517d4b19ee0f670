#pragma once

#include <bit>
#include <cstdint>

namespace pelmora {

// A binary floating-point number with a 64-bit significand, rounding every addition,
// subtraction, multiplication and division to the nearest, ties to even: the arithmetic of the
// x87 extended format, for processors whose long double is something else. Its exponent is
// not bounded, so it never overflows or goes subnormal; within the x87 format's range (which
// the drawing's values from floats and 32-bit integers never leave) the two agree bit for bit.
class SoftExtended
{
public:
    constexpr SoftExtended() = default;
    constexpr SoftExtended(double value) { *this = FromDouble(value); } // exact
    constexpr SoftExtended(float value) : SoftExtended(static_cast<double>(value)) {}
    constexpr SoftExtended(int value) : SoftExtended(static_cast<double>(value)) {}

    // The parts, for tests: the value is (-1)^negative * significand * 2^exponent, the
    // significand's top bit set unless it is zero.
    [[nodiscard]] constexpr bool isNaN() const { return m_kind == Kind::NaN; }
    [[nodiscard]] constexpr bool isInfinite() const { return m_kind == Kind::Infinite; }
    [[nodiscard]] constexpr bool negative() const { return m_negative; }
    [[nodiscard]] constexpr std::uint64_t significand() const { return m_significand; }
    [[nodiscard]] constexpr std::int32_t exponent() const { return m_exponent; }

    static constexpr SoftExtended FromParts(bool negative, std::uint64_t significand,
                                            std::int32_t exponent)
    {
        SoftExtended value;
        value.m_negative = negative;
        if (significand != 0) {
            const int shift = std::countl_zero(significand);
            value.m_significand = significand << shift;
            value.m_exponent = exponent - shift;
        }
        return value;
    }

    friend constexpr SoftExtended operator-(SoftExtended value)
    {
        value.m_negative = !value.m_negative;
        return value;
    }
    friend constexpr SoftExtended fabs(SoftExtended value)
    {
        value.m_negative = false;
        return value;
    }

    friend constexpr SoftExtended operator+(const SoftExtended &a, const SoftExtended &b)
    {
        return Add(a, b, b.m_negative);
    }
    friend constexpr SoftExtended operator-(const SoftExtended &a, const SoftExtended &b)
    {
        return Add(a, b, !b.m_negative);
    }

    friend constexpr SoftExtended operator*(const SoftExtended &a, const SoftExtended &b)
    {
        const bool negative = a.m_negative != b.m_negative;
        if (a.isNaN() || b.isNaN()) {
            return NaN();
        }
        if (a.isInfinite() || b.isInfinite()) {
            return a.isZero() || b.isZero() ? NaN() : Infinity(negative);
        }
        if (a.isZero() || b.isZero()) {
            return Zero(negative);
        }
        const Wide product = Wide{a.m_significand} * b.m_significand; // exact, 127 or 128 bits
        return Round(negative, product, a.m_exponent + b.m_exponent);
    }

    friend constexpr SoftExtended operator/(const SoftExtended &a, const SoftExtended &b)
    {
        const bool negative = a.m_negative != b.m_negative;
        if (a.isNaN() || b.isNaN() || (a.isInfinite() && b.isInfinite()) ||
            (a.isZero() && b.isZero())) {
            return NaN();
        }
        if (a.isInfinite() || b.isZero()) {
            return Infinity(negative);
        }
        if (a.isZero() || b.isInfinite()) {
            return Zero(negative);
        }
        // a * 2^64 / b has 64 or 65 bits; one more bit of quotient and whether anything
        // remains then decide the rounding.
        const Wide numerator = Wide{a.m_significand} << 64;
        Wide quotient = numerator / b.m_significand;
        Wide remainder = numerator % b.m_significand;
        remainder <<= 1;
        quotient <<= 1;
        if (remainder >= b.m_significand) {
            quotient |= 1;
            remainder -= b.m_significand;
        }
        // Below the quotient's lowest bit, only whether anything is left matters: it is
        // folded into a bit of its own so that the rounding sees it as "more than nothing".
        quotient = quotient << 1 | (remainder != 0 ? 1 : 0);
        return Round(negative, quotient, a.m_exponent - b.m_exponent - 66);
    }

    friend constexpr bool operator==(const SoftExtended &a, const SoftExtended &b)
    {
        if (a.isNaN() || b.isNaN()) {
            return false;
        }
        if (a.isZero() && b.isZero()) {
            return true;
        }
        return a.m_negative == b.m_negative && a.m_kind == b.m_kind &&
               (a.isInfinite() ||
                (a.m_significand == b.m_significand && a.m_exponent == b.m_exponent));
    }
    friend constexpr bool operator<(const SoftExtended &a, const SoftExtended &b)
    {
        if (a.isNaN() || b.isNaN() || a == b) {
            return false;
        }
        if (a.isZero()) {
            return !b.m_negative;
        }
        if (b.isZero()) {
            return a.m_negative;
        }
        if (a.m_negative != b.m_negative) {
            return a.m_negative;
        }
        return a.m_negative ? MagnitudeLess(b, a) : MagnitudeLess(a, b);
    }
    friend constexpr bool operator>(const SoftExtended &a, const SoftExtended &b) { return b < a; }
    friend constexpr bool operator<=(const SoftExtended &a, const SoftExtended &b)
    {
        return a < b || a == b;
    }
    friend constexpr bool operator>=(const SoftExtended &a, const SoftExtended &b)
    {
        return b < a || a == b;
    }

    // Truncation toward zero; the value must be finite and below 2^63 in magnitude.
    [[nodiscard]] constexpr std::int64_t truncated() const
    {
        if (isZero() || m_exponent <= -64) {
            return 0;
        }
        const std::uint64_t whole =
            m_exponent >= 0 ? m_significand << m_exponent : m_significand >> -m_exponent;
        return m_negative ? -static_cast<std::int64_t>(whole) : static_cast<std::int64_t>(whole);
    }

    // The nearest double, ties to even, as a long double of the x87 format converts, within the
    // range of normal doubles (the drawing's values never leave it); beyond it an infinity, and
    // below it a zero, of the value's sign.
    [[nodiscard]] constexpr double toDouble() const
    {
        if (isNaN()) {
            return std::bit_cast<double>(std::uint64_t{0x7FF8} << 48);
        }
        const std::uint64_t sign = std::uint64_t{m_negative} << 63;
        if (isInfinite()) {
            return std::bit_cast<double>(sign | std::uint64_t{0x7FF} << 52);
        }
        if (isZero()) {
            return std::bit_cast<double>(sign);
        }
        // The top 53 bits of the significand, rounded on the 11 below them.
        std::uint64_t kept = m_significand >> 11;
        const std::uint64_t rest = m_significand & 0x7FF;
        std::int32_t exponent = m_exponent + 11; // of kept's lowest bit
        if (rest > 0x400 || (rest == 0x400 && (kept & 1) != 0)) {
            if (++kept == std::uint64_t{1} << 53) {
                kept >>= 1;
                ++exponent;
            }
        }
        const std::int64_t biased = std::int64_t{exponent} + 52 + 1023;
        if (biased >= 0x7FF) {
            return std::bit_cast<double>(sign | std::uint64_t{0x7FF} << 52);
        }
        if (biased < 1) {
            return std::bit_cast<double>(sign);
        }
        return std::bit_cast<double>(sign | static_cast<std::uint64_t>(biased) << 52 |
                                     (kept & ((std::uint64_t{1} << 52) - 1)));
    }

private:
    __extension__ typedef unsigned __int128 Wide; // GCC and clang have it on 64-bit targets
    enum class Kind : std::uint8_t
    {
        Finite,
        Infinite,
        NaN
    };

    [[nodiscard]] constexpr bool isZero() const
    {
        return m_kind == Kind::Finite && m_significand == 0;
    }

    static constexpr SoftExtended Zero(bool negative)
    {
        SoftExtended value;
        value.m_negative = negative;
        return value;
    }
    static constexpr SoftExtended Infinity(bool negative)
    {
        SoftExtended value;
        value.m_kind = Kind::Infinite;
        value.m_negative = negative;
        return value;
    }
    static constexpr SoftExtended NaN()
    {
        SoftExtended value;
        value.m_kind = Kind::NaN;
        return value;
    }

    static constexpr SoftExtended FromDouble(double value)
    {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        const bool negative = (bits >> 63) != 0;
        const auto biased = static_cast<std::int32_t>(bits >> 52 & 0x7FF);
        const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
        if (biased == 0x7FF) {
            return fraction != 0 ? NaN() : Infinity(negative);
        }
        if (biased == 0) {
            return FromParts(negative, fraction, -1074); // zero or subnormal
        }
        return FromParts(negative, fraction | std::uint64_t{1} << 52, biased - 1075);
    }

    static constexpr bool MagnitudeLess(const SoftExtended &a, const SoftExtended &b)
    {
        if (a.isInfinite() || b.isInfinite()) {
            return !a.isInfinite();
        }
        return a.m_exponent != b.m_exponent ? a.m_exponent < b.m_exponent
                                            : a.m_significand < b.m_significand;
    }

    // The value (-1)^negative * bits * 2^exponent, bits nonzero, rounded to 64 bits to the
    // nearest, ties to even.
    static constexpr SoftExtended Round(bool negative, Wide bits, std::int32_t exponent)
    {
        const auto high = static_cast<std::uint64_t>(bits >> 64);
        const int shift = high != 0 ? std::countl_zero(high)
                                    : 64 + std::countl_zero(static_cast<std::uint64_t>(bits));
        bits <<= shift;
        exponent -= shift;
        auto significand = static_cast<std::uint64_t>(bits >> 64);
        const auto rest = static_cast<std::uint64_t>(bits);
        constexpr std::uint64_t Half = std::uint64_t{1} << 63;
        if (rest > Half || (rest == Half && (significand & 1) != 0)) {
            if (++significand == 0) {
                significand = Half;
                ++exponent;
            }
        }
        SoftExtended value;
        value.m_negative = negative;
        value.m_significand = significand;
        value.m_exponent = exponent + 64;
        return value;
    }

    // a + b, with b's sign taken as bNegative.
    static constexpr SoftExtended Add(const SoftExtended &a, SoftExtended b, bool bNegative)
    {
        b.m_negative = bNegative;
        if (a.isNaN() || b.isNaN()) {
            return NaN();
        }
        if (a.isInfinite() || b.isInfinite()) {
            if (a.isInfinite() && b.isInfinite() && a.m_negative != b.m_negative) {
                return NaN();
            }
            return a.isInfinite() ? a : b;
        }
        if (b.isZero()) {
            // -0 + -0 is -0; any other sum of zeros is +0.
            return a.isZero() ? Zero(a.m_negative && b.m_negative) : a;
        }
        if (a.isZero()) {
            return b;
        }
        const bool aLarger = !MagnitudeLess(a, b);
        const SoftExtended &large = aLarger ? a : b;
        const SoftExtended &small = aLarger ? b : a;
        // Both significands are placed 62 bits up, room for a carry above and for guard bits
        // below; whatever of the smaller one falls off the end is kept as one sticky bit.
        constexpr int Room = 62;
        const Wide big = Wide{large.m_significand} << Room;
        const std::int64_t apart = std::int64_t{large.m_exponent} - small.m_exponent;
        Wide little = 0;
        if (apart < 128) {
            const Wide placed = Wide{small.m_significand} << Room;
            little = placed >> apart;
            if ((little << apart) != placed) {
                little |= 1;
            }
        } else {
            little = 1;
        }
        if (large.m_negative == small.m_negative) {
            return Round(large.m_negative, big + little, large.m_exponent - Room);
        }
        const Wide difference = big - little;
        if (difference == 0) {
            return Zero(false);
        }
        return Round(large.m_negative, difference, large.m_exponent - Room);
    }

    std::uint64_t m_significand = 0;
    std::int32_t m_exponent = 0;
    bool m_negative = false;
    Kind m_kind = Kind::Finite;
};

} // namespace pelmora
