// The tests a row's shape makes of a line and the numbers it reads at their places: the rules of
// each byte tested sixteen at once as one at a time tests them, and each number of a shape the
// single std::from_chars reads, where the exact path takes it.
#include "track/CsvRowShape.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>

using namespace pelmora;
using rowshape::ByteRules;
using rowshape::Width;

namespace {

// Rules of random kinds for random bytes, and lines that keep them or break one.
TEST(CsvRowShape, BytesAreTestedAtOnceAsOneAtATime)
{
    std::mt19937_64 random(9);
    const std::string bytes = "0123456789,;\t\"\n.-:TZ x\x80";
    int fitting = 0;
    for (int round = 0; round < 20000; ++round) {
        ByteRules rules;
        std::array<char, Width + 16> line{};
        for (std::size_t k = 0; k < Width; ++k) {
            rules.bytes[k] = bytes[random() % bytes.size()];
            const auto kind = random() % 4;
            (kind == 0   ? rules.digit
             : kind == 1 ? rules.own
             : kind == 2 ? rules.free
                         : rules.any)[k] = 0xFF;
            // Mostly a byte that keeps its rule: a digit, its own byte, or a letter.
            line[k] = kind == 0   ? static_cast<char>('0' + random() % 10)
                      : kind == 1 ? rules.bytes[k]
                                  : 'x';
            if (random() % 40 == 0) {
                line[k] = bytes[random() % bytes.size()];
            }
        }
        const char separator = ",;\t"[random() % 3];
        const bool fits = rowshape::FitsByBytes(line.data(), rules, separator);
        fitting += fits ? 1 : 0;
#if defined(__SSE2__)
        EXPECT_EQ(rowshape::FitsBySse2(line.data(), rules, separator), fits) << round;
#endif
        EXPECT_EQ(rowshape::Fits(line.data(), rules, separator), fits) << round;
    }
    // Both kinds of line are many.
    EXPECT_GT(fitting, 2000);
    EXPECT_LT(fitting, 18000);
}

// One byte of each kind against each rule, each in every place of the line.
TEST(CsvRowShape, EachRuleTakesItsBytesAndNoOthers)
{
    const struct
    {
        char byte;
        bool digit, own, free; // the rules it keeps (its own byte being 'x' or the byte itself)
    } cases[] = {
        {'0', true, true, true},    {'9', true, true, true},   {'/', false, true, true},
        {':', false, true, true},   {',', false, true, false}, {'"', false, true, false},
        {'\n', false, true, false}, {'\r', false, true, true}, {'\x80', false, true, true},
    };
    for (const auto &c : cases) {
        for (std::size_t at = 0; at < Width; ++at) {
            SCOPED_TRACE(std::to_string(int(static_cast<unsigned char>(c.byte))) + " at " +
                         std::to_string(at));
            std::array<char, Width> line{};
            line.fill('5');
            line[at] = c.byte;
            for (int rule = 0; rule < 4; ++rule) {
                ByteRules rules;
                rules.digit.fill(0xFF); // the other bytes: digits
                rules.digit[at] = 0;
                rules.bytes[at] = c.byte;
                (rule == 0   ? rules.digit
                 : rule == 1 ? rules.own
                 : rule == 2 ? rules.free
                             : rules.any)[at] = 0xFF;
                const bool keeps = rule == 0   ? c.digit
                                   : rule == 1 ? c.own
                                   : rule == 2 ? c.free
                                               : true;
                EXPECT_EQ(rowshape::Fits(line.data(), rules, ','), keeps) << "rule " << rule;
                EXPECT_EQ(rowshape::FitsByBytes(line.data(), rules, ','), keeps) << "rule " << rule;
            }
        }
    }
}

// Numerals of every shape a row can have (a minus or none, 1 to 8 whole digits, none or 1 to 8
// after a full stop, 15 digits at most), at random places of a line among other bytes: the single
// from_chars reads, where the exact path takes one (nearly all).
TEST(CsvRowShape, NumbersOfAShapeReadAsFromCharsReadsThem)
{
    if constexpr (std::endian::native != std::endian::little) {
        GTEST_SKIP() << "shapes are learnt on little-endian machines only";
    }
    std::mt19937_64 random(13);
    int taken = 0, tried = 0;
    for (int round = 0; round < 200000; ++round) {
        const auto whole = 1 + random() % 8;
        const auto fraction = random() % 9;
        if (whole + fraction > 15) {
            continue;
        }
        std::string numeral = random() % 3 == 0 ? "-" : "";
        for (std::size_t k = 0; k < whole + fraction; ++k) {
            numeral += static_cast<char>('0' + random() % 10);
            if (k + 1 == whole && fraction != 0) {
                numeral += '.';
            }
        }
        // Eight bytes before the line may be read, and the line runs on after the number.
        std::array<char, 8 + Width + 8> memory{};
        for (char &c : memory) {
            c = ",;x7\x80"[random() % 5];
        }
        const std::size_t at = random() % (Width - numeral.size());
        char *const line = memory.data() + 8;
        numeral.copy(line + at, numeral.size());
        SCOPED_TRACE(numeral);
        rowshape::NumberShape shape;
        ASSERT_TRUE(rowshape::ShapeOf(line + at, line + at + numeral.size(), at, shape));
        float expected = 0.0f;
        std::from_chars(numeral.data(), numeral.data() + numeral.size(), expected);
        float read = 0.0f;
        ++tried;
        if (rowshape::ShapedSingle(line, shape, read)) {
            ++taken;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(read), std::bit_cast<std::uint32_t>(expected));
        }
    }
    // Declined: an integer at a single's midpoint (2^24 + 1, say), which from_chars rounds.
    EXPECT_GT(taken, tried - tried / 100);
}

// Text that is not a numeral of a shape has none, nor one of more than fifteen digits.
TEST(CsvRowShape, OnlyNumeralsOfTheFormsHaveAShape)
{
    for (const std::string text :
         {"", "-", ".", "5.", ".5", "+5", "1e5", "123456789", "1.123456789", "1,5", " 5", "5 ",
          "--5", "5-", "1.2.3", "0x1", "12345678.12345678"}) {
        SCOPED_TRACE(text);
        rowshape::NumberShape shape;
        EXPECT_FALSE(rowshape::ShapeOf(text.data(), text.data() + text.size(), 0, shape));
    }
    for (const std::string text : {"0", "-0", "12345678", "-1234567.12345678", "0.5", "7.0"}) {
        SCOPED_TRACE(text);
        rowshape::NumberShape shape;
        EXPECT_TRUE(rowshape::ShapeOf(text.data(), text.data() + text.size(), 0, shape));
    }
}

} // namespace
