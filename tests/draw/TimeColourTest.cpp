/*
 * Checks TimeToColour against a table of spans and elapsed times, each row naming the colour
 * expected at that point of the ramp. The rows feed one parameterised gtest case, and each row's
 * name becomes its test name and its printed form. The rows cover the eight key colours and both
 * sides of each, clamping before the start and after the end, a zero span, a quotient whose
 * floating estimate lands low, and spans wide enough to overflow a 32-bit product.
 */
#include "draw/TimeColour.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace pelmora;

namespace {

struct RampCase
{
    const char *name;
    // Both are 64-bit so rows can hold spans up to 4294967295 and negative elapsed times.
    std::int64_t span, elapsed;
    Colour expected;
};

// gtest finds this by argument-dependent lookup in the same namespace; without it a failing row
// would be shown as raw bytes.
void PrintTo(const RampCase &row, std::ostream *out)
{
    *out << row.name;
}

class Ramp : public ::testing::TestWithParam<RampCase>
{
};

TEST_P(Ramp, GivesTheColourOfTheRampPosition)
{
    const RampCase &c = GetParam();
    // The message calls TimeToColour again so a mismatch shows both colours in hex; std::hex stays
    // in force for the rest of the message.
    EXPECT_EQ(TimeToColour(c.span, c.elapsed), c.expected)
        << std::hex << "got 0x" << TimeToColour(c.span, c.elapsed) << ", want 0x" << c.expected;
}

// The eight key colours in ramp order, with arguments read as red, green, blue.
constexpr Colour Black = PackColour(0, 0, 0), Blue = PackColour(0, 0, 255),
                 Cyan = PackColour(0, 255, 255), Green = PackColour(0, 255, 0),
                 Yellow = PackColour(255, 255, 0), Red = PackColour(255, 0, 0),
                 Magenta = PackColour(255, 0, 255), White = PackColour(255, 255, 255);

// The name lambda must yield a unique name made only of letters, digits and underscores for every
// row, or gtest rejects the suite.
INSTANTIATE_TEST_SUITE_P(
    Positions, Ramp,
    ::testing::Values(
        RampCase{"ZeroSpanCountsAsOne", 0, 0, Black}, RampCase{"StartIsBlack", 1, 0, Black},
        RampCase{"EndIsWhite", 1, 1, White},
        // Span 7 puts elapsed k at position 256 k: the eight key colours in order.
        RampCase{"Key0Black", 7, 0, Black}, RampCase{"Key1Blue", 7, 1, Blue},
        RampCase{"Key2Cyan", 7, 2, Cyan}, RampCase{"Key3Green", 7, 3, Green},
        RampCase{"Key4Yellow", 7, 4, Yellow}, RampCase{"Key5Red", 7, 5, Red},
        RampCase{"Key6Magenta", 7, 6, Magenta}, RampCase{"Key7White", 7, 7, White},
        // Span 1792 makes the position the elapsed time: both sides of each key colour.
        RampCase{"Position255IsBlue", 1792, 255, Blue},
        RampCase{"Position256IsBlue", 1792, 256, Blue},
        RampCase{"Position511IsCyan", 1792, 511, Cyan},
        RampCase{"Position512IsCyan", 1792, 512, Cyan},
        RampCase{"Position767IsGreen", 1792, 767, Green},
        RampCase{"Position768IsGreen", 1792, 768, Green},
        RampCase{"Position1023IsYellow", 1792, 1023, Yellow},
        RampCase{"Position1024IsYellow", 1792, 1024, Yellow},
        RampCase{"Position1279IsRed", 1792, 1279, Red},
        RampCase{"Position1280IsRed", 1792, 1280, Red},
        RampCase{"Position1535IsMagenta", 1792, 1535, Magenta},
        RampCase{"Position1536IsMagenta", 1792, 1536, Magenta},
        RampCase{"Position1792IsWhite", 1792, 1792, White},
        // 7 * 1792 / 98 is exactly 128, but 12544 times the double nearest 1/98 falls just
        // short of it: the remainder must put the quotient right.
        RampCase{"ExactQuotientBelowItsEstimate", 98, 7, PackColour(0, 0, 128)},
        RampCase{"Position300", 1792, 300, PackColour(0, 44, 255)},
        RampCase{"Position600", 1792, 600, PackColour(0, 255, 167)},
        RampCase{"Position1100", 1792, 1100, PackColour(255, 179, 0)},
        RampCase{"Position1400", 1792, 1400, PackColour(255, 0, 120)},
        RampCase{"Position1791IsWhite", 1792, 1791, White},
        RampCase{"Span3600At1TruncatesToBlack", 3600, 1, Black},
        RampCase{"Span3600AtHalf", 3600, 1800, PackColour(128, 255, 0)},
        RampCase{"Span3600At3599IsWhite", 3600, 3599, White},
        // Beyond 14 days the 32-bit product would overflow; the quotient stays exact.
        RampCase{"FortyDaysAtHalf", 40 * std::int64_t{86400}, 20 * std::int64_t{86400},
                 PackColour(128, 255, 0)},
        RampCase{"WidestSpanAtHalf", 4294967295, 2147483647, PackColour(127, 255, 0)},
        RampCase{"BeforeTheStartClampsToBlack", 100, -5, Black},
        RampCase{"AfterTheEndClampsToWhite", 100, 250, White}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
