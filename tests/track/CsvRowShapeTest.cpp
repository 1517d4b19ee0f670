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
            const char own = bytes[random() % bytes.size()];
            const auto kind = random() % 4;
            rules.set(k, static_cast<rowshape::Rule>(kind), own);
            // Mostly a byte that keeps its rule: a digit, its own byte, or a letter.
            line[k] = kind == 0 ? static_cast<char>('0' + random() % 10) : kind == 1 ? own : 'x';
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
            // Rules 0 to 3 with the byte for their own; 4 and 5 the own rule of the bytes just
            // above and below it, which it does not keep.
            for (int rule = 0; rule < 6; ++rule) {
                ByteRules rules;
                for (std::size_t k = 0; k < Width; ++k) {
                    rules.set(k, rowshape::Rule::Digit); // the other bytes: digits
                }
                const char own = static_cast<char>(c.byte + (rule == 4 ? 1 : rule == 5 ? -1 : 0));
                rules.set(at, rule < 4 ? static_cast<rowshape::Rule>(rule) : rowshape::Rule::Own,
                          own);
                const bool keeps = rule == 0   ? c.digit
                                   : rule == 1 ? c.own
                                   : rule == 2 ? c.free
                                               : rule == 3;
                EXPECT_EQ(rowshape::Fits(line.data(), rules, ','), keeps) << "rule " << rule;
                EXPECT_EQ(rowshape::FitsByBytes(line.data(), rules, ','), keeps) << "rule " << rule;
            }
        }
    }
}

// A numeral of a shape a row can have, of random digits: a minus or none, 1 to 8 whole digits,
// none or 1 to 8 after a full stop; none where that would be more than fifteen digits.
std::string Numeral(std::mt19937_64 &random)
{
    const auto whole = 1 + random() % 8;
    const auto fraction = random() % 9;
    if (whole + fraction > 15) {
        return "";
    }
    std::string numeral = random() % 3 == 0 ? "-" : "";
    for (std::size_t k = 0; k < whole + fraction; ++k) {
        numeral += static_cast<char>('0' + random() % 10);
        if (k + 1 == whole && fraction != 0) {
            numeral += '.';
        }
    }
    return numeral;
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
        const std::string numeral = Numeral(random);
        if (numeral.empty()) {
            continue;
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

// Two numbers of a line read at once, as the reader reads a row's coordinates and values in
// pairs: each the single ShapedSingle reads, and taken where ShapedSingle takes both. Among
// numerals of every shape, integers at a single's rounding midpoint, which neither takes, and a
// negative zero.
TEST(CsvRowShape, PairsReadAsEachAlone)
{
    if constexpr (std::endian::native != std::endian::little) {
        GTEST_SKIP() << "shapes are learnt on little-endian machines only";
    }
    static const std::array<std::string, 4> odd = {"16777217", "-16777219", "33554434", "-0.0"};
    std::mt19937_64 random(21);
    std::array<int, 2> declinedAt{}; // pairs declined for their first number, for their second
    int taken = 0;
    for (int round = 0; round < 100000; ++round) {
        std::array<std::string, 2> numerals;
        for (std::string &numeral : numerals) {
            do {
                numeral = random() % 8 == 0 ? odd[random() % odd.size()] : Numeral(random);
            } while (numeral.empty());
        }
        // The two apart by a separator at least, both within the line.
        std::array<char, 8 + Width + 8> memory{};
        for (char &c : memory) {
            c = ",;x7\x80"[random() % 5];
        }
        char *const line = memory.data() + 8;
        const std::size_t room = Width - numerals[0].size() - numerals[1].size() - 1;
        const std::size_t firstAt = random() % room;
        const std::size_t secondAt = firstAt + numerals[0].size() + 1 + random() % (room - firstAt);
        numerals[0].copy(line + firstAt, numerals[0].size());
        numerals[1].copy(line + secondAt, numerals[1].size());
        SCOPED_TRACE(numerals[0] + " " + numerals[1]);
        std::array<rowshape::NumberShape, 2> shapes;
        for (std::size_t k = 0; k < 2; ++k) {
            const std::size_t at = k == 0 ? firstAt : secondAt;
            ASSERT_TRUE(
                rowshape::ShapeOf(line + at, line + at + numerals[k].size(), at, shapes[k]));
        }
        std::array<float, 2> alone{}, paired{};
        std::array<bool, 2> exact{};
        for (std::size_t k = 0; k < 2; ++k) {
            exact[k] = rowshape::ShapedSingle(line, shapes[k], alone[k]);
        }
        const bool both = rowshape::ShapedPair(line, shapes[0], shapes[1], paired[0], paired[1]);
        EXPECT_EQ(both, exact[0] && exact[1]);
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(paired[k]),
                      std::bit_cast<std::uint32_t>(alone[k]))
                << k;
            declinedAt[k] += exact[k] ? 0 : 1;
        }
        taken += both ? 1 : 0;
    }
    // Pairs declined for either number, and most taken.
    EXPECT_GT(declinedAt[0], 1000);
    EXPECT_GT(declinedAt[1], 1000);
    EXPECT_GT(taken, 70000);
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
