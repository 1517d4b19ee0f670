// The quick numeral path against std::from_chars: every single it gives is the one from_chars
// gives, over random numerals of the shapes track files write, numerals at and beside the
// midpoints between singles (where a double rounded to a single rounds twice), and the
// numerals it must leave to from_chars.
#include "track/ExactDecimal.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

// A numeral inside other bytes, as in a row: the quick path may read about it.
struct Padded
{
    std::string bytes;
    std::size_t first = 0, last = 0;

    explicit Padded(const std::string &numeral)
        : bytes(std::string(32, '7') + numeral + std::string(32, ',')), first(32),
          last(32 + numeral.size())
    {
    }
    [[nodiscard]] const char *begin() const { return bytes.data() + first; }
    [[nodiscard]] const char *end() const { return bytes.data() + last; }
    [[nodiscard]] const char *memoryBegin() const { return bytes.data(); }
    [[nodiscard]] const char *memoryEnd() const { return bytes.data() + bytes.size(); }
};

std::optional<float> FromChars(const std::string &numeral)
{
    float value = 0;
    const auto [stop, error] =
        std::from_chars(numeral.data(), numeral.data() + numeral.size(), value);
    if (error != std::errc{} || stop != numeral.data() + numeral.size()) {
        return std::nullopt;
    }
    return value;
}

// What the quick path gives for numeral, with the bytes about it readable, and with none.
struct Quick
{
    std::optional<float> padded, alone;
};

Quick QuickOf(const std::string &numeral)
{
    const Padded text(numeral);
    return {
        exactdecimal::NearestSingle(text.begin(), text.end(), text.memoryBegin(), text.memoryEnd()),
        exactdecimal::NearestSingle(numeral.data(), numeral.data() + numeral.size(), numeral.data(),
                                    numeral.data() + numeral.size())};
}

// The numerals of values the quick path took (counted), each the same single as from_chars
// to the bit; a numeral it declined is counted apart.
struct Tally
{
    int taken = 0, declined = 0;
};

void ExpectSameAsFromChars(const std::string &numeral, Tally &tally)
{
    SCOPED_TRACE(numeral);
    const std::optional<float> expected = FromChars(numeral);
    const Quick quick = QuickOf(numeral);
    for (const std::optional<float> &read : {quick.padded, quick.alone}) {
        if (!read) {
            ++tally.declined;
            continue;
        }
        ++tally.taken;
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*read), std::bit_cast<std::uint32_t>(*expected))
            << *read << " against " << *expected;
    }
}

std::string Digits(std::mt19937_64 &random, int count)
{
    std::string digits;
    for (int k = 0; k < count; ++k) {
        digits += static_cast<char>('0' + random() % 10);
    }
    return digits;
}

// A random numeral: an optional minus, whole digits, perhaps a fraction and an exponent.
std::string RandomNumeral(std::mt19937_64 &random, int mostWhole, int mostFraction,
                          int largestExponent)
{
    std::string numeral = random() % 4 == 0 ? "-" : "";
    numeral += Digits(random, 1 + static_cast<int>(random() % mostWhole));
    if (random() % 5 != 0) {
        numeral += "." + Digits(random, 1 + static_cast<int>(random() % mostFraction));
    }
    if (random() % 6 == 0) {
        numeral += (random() % 2 == 0 ? "e" : "E");
        numeral += std::array<const char *, 3>{"", "+", "-"}[random() % 3];
        numeral += std::to_string(random() % (largestExponent + 1));
    }
    return numeral;
}

TEST(ExactDecimal, RandomNumeralsReadAsFromCharsReadsThem)
{
    std::mt19937_64 random(20240601);
    Tally tally;
    for (int k = 0; k < 200000; ++k) {
        ExpectSameAsFromChars(RandomNumeral(random, 4, 9, 9), tally);
    }
    // The quick path takes nearly all of them: the comparison is of its own results.
    EXPECT_GT(tally.taken, 9 * tally.declined);
}

TEST(ExactDecimal, LongerRandomNumeralsReadAsFromCharsReadsThem)
{
    // Up to twenty digits and exponents beyond the quick path's, which it leaves.
    std::mt19937_64 random(1234);
    Tally tally;
    for (int k = 0; k < 200000; ++k) {
        ExpectSameAsFromChars(RandomNumeral(random, 9, 11, 40), tally);
    }
    EXPECT_GT(tally.taken, 0);
    EXPECT_GT(tally.declined, 0);
}

TEST(ExactDecimal, SevenToNineDigitValuesReadAsFromCharsReadsThem)
{
    // Coordinates and elevations as loggers print them, singles' precision and beyond.
    std::mt19937_64 random(7);
    Tally tally;
    for (int k = 0; k < 200000; ++k) {
        const int whole = 1 + static_cast<int>(random() % 3);
        const int digits = 7 + static_cast<int>(random() % 3);
        std::string numeral = (random() % 2 == 0 ? "-" : "") + Digits(random, whole) + "." +
                              Digits(random, digits - whole);
        ExpectSameAsFromChars(numeral, tally);
    }
    EXPECT_EQ(tally.declined, 0);
}

// Numerals at the midpoint between two neighbouring singles and within a unit of their last
// digit of it, at 8 to 17 significant digits: where the nearest double is the midpoint, the
// single depends on which side of it the numeral lies.
TEST(ExactDecimal, NumeralsAboutMidpointsBetweenSinglesReadAsFromCharsReadsThem)
{
    std::mt19937_64 random(11);
    Tally tally;
    for (int k = 0; k < 40000; ++k) {
        const float low = std::ldexp(1.0f + static_cast<float>(random() % (1u << 23)) / 8388608.0f,
                                     static_cast<int>(random() % 50) - 25);
        const float high = std::nextafter(low, INFINITY);
        const double midpoint = (static_cast<double>(low) + static_cast<double>(high)) / 2;
        for (int precision = 7; precision <= 16; ++precision) {
            std::array<char, 64> text{};
            const auto end = std::to_chars(text.data(), text.data() + text.size(), midpoint,
                                           std::chars_format::scientific, precision)
                                 .ptr;
            ExpectSameAsFromChars(std::string(text.data(), end), tally);
            const auto fixed = std::to_chars(text.data(), text.data() + text.size(), midpoint,
                                             std::chars_format::fixed, precision)
                                   .ptr;
            ExpectSameAsFromChars(std::string(text.data(), fixed), tally);
        }
    }
    EXPECT_GT(tally.taken, tally.declined);
}

// Numerals whose nearest double is a midpoint between singles while they are not: the double
// rounds to the even single, the numeral to the other one. Found by a search of midpoints
// written with 16 significant digits.
TEST(ExactDecimal, TheDoubleAtAMidpointIsLeftToFromChars)
{
    const std::vector<std::string> numerals = {
        "3.840633749961853", "76.35261917114258", "0.7967111170291901", "0.3713332265615463",
        "76.42000198364258", "2.369495987892151", "4.186948537826538",  "7.80395245552063",
        "14.26086950302124", "55.86550712585449", "8.750668048858643"};
    for (const std::string &numeral : numerals) {
        SCOPED_TRACE(numeral);
        const std::optional<float> expected = FromChars(numeral);
        ASSERT_TRUE(expected.has_value());
        const double nearest = std::stod(numeral);
        ASSERT_NE(static_cast<float>(nearest), *expected); // rounding twice would be wrong
        for (const std::optional<float> &read :
             {QuickOf(numeral).padded, QuickOf(numeral).alone, QuickOf("-" + numeral).padded}) {
            EXPECT_FALSE(read.has_value()) << *read << " against " << *expected;
        }
    }
}

TEST(ExactDecimal, NumeralsBeyondTheQuickPathAreLeftToFromChars)
{
    // Each is a number from_chars reads (or text it does not), but not of the quick form.
    const std::vector<std::string> numerals = {"",        "-",
                                               ".5",      "5.",
                                               "+5",      "1e",
                                               "1e+",     "1e23",
                                               "1e-23",   "12345678901234567890",
                                               "1.5.2",   "0x10",
                                               "inf",     "nan",
                                               "1,5",     "9007199254740993",
                                               "1e0001",  "- 5",
                                               "5 ",      "--5",
                                               "1.5e2.5", "100000000000000000000000"};
    for (const std::string &numeral : numerals) {
        SCOPED_TRACE(numeral);
        const Quick quick = QuickOf(numeral);
        EXPECT_FALSE(quick.padded.has_value());
        EXPECT_FALSE(quick.alone.has_value());
    }
}

TEST(ExactDecimal, SignedZerosAndSmallExponentsAreExact)
{
    struct Case
    {
        const char *numeral;
        float expected;
    };
    const std::array<Case, 8> cases = {{{"0", 0.0f},
                                        {"-0", -0.0f},
                                        {"-0.000", -0.0f},
                                        {"1e22", 1e22f},
                                        {"1E-22", 1e-22f},
                                        {"-2.5e+3", -2500.0f},
                                        {"9007199254740992", 9007199254740992.0f},
                                        {"47.3000126", 47.3000126f}}};
    for (const Case &row : cases) {
        SCOPED_TRACE(row.numeral);
        const Quick quick = QuickOf(row.numeral);
        ASSERT_TRUE(quick.padded.has_value());
        ASSERT_TRUE(quick.alone.has_value());
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*quick.padded),
                  std::bit_cast<std::uint32_t>(row.expected));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*quick.alone),
                  std::bit_cast<std::uint32_t>(row.expected));
    }
}

} // namespace
