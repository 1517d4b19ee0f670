// Coordinates and values as track files write them, read to the nearest single: every length of
// numeral the quick path copies (each copied its own way) and the first it leaves to
// std::from_chars, against std::from_chars itself.
#include "track/Numerals.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using namespace pelmora;

namespace {

// The single std::from_chars reads from the whole of numeral, which has no sign but a minus.
std::optional<float> FromChars(std::string_view numeral)
{
    float value = 0;
    const auto [stop, error] = std::from_chars(numeral.data(), numeral.data() + numeral.size(),
                                               value, std::chars_format::general);
    if (error != std::errc{} || stop != numeral.data() + numeral.size()) {
        return std::nullopt;
    }
    return value;
}

std::uint32_t Bits(std::optional<float> value)
{
    return value ? std::bit_cast<std::uint32_t>(*value) : 0xFFFF'FFFFu;
}

TEST(Numerals, EveryLengthOfNumeralReadsAsFromCharsReadsIt)
{
    // Digits that make every single rounding differ from the next: no two prefixes read alike.
    const std::string digits = "4735291864071953826";
    for (std::size_t length = 1; length <= 18; ++length) {
        for (std::size_t stop = 0; stop < length; ++stop) {
            // stop 0: no full stop; else the full stop after that many digits.
            std::string numeral = digits.substr(0, length);
            if (stop != 0) {
                numeral.insert(stop, ".");
            }
            for (const std::string sign : {"", "-"}) {
                const std::string text = sign + numeral;
                SCOPED_TRACE(text);
                EXPECT_EQ(Bits(ParseCoordinate(text)), Bits(FromChars(text)));
                EXPECT_EQ(Bits(ParseCoordinate(" " + text + "\t")), Bits(FromChars(text)));
            }
            SCOPED_TRACE("+" + numeral);
            EXPECT_EQ(Bits(ParseCoordinate("+" + numeral)), Bits(FromChars(numeral)));
        }
    }
}

TEST(Numerals, CoordinatesAsFilesWriteThem)
{
    const struct
    {
        const char *name = nullptr;
        const char *text = nullptr;
        std::optional<float> value;
    } cases[] = {
        {"Latitude", "47.3012345", 47.3012345f},
        {"NegativeLongitude", "-122.4194155", -122.4194155f},
        {"Elevation", "400.5", 400.5f},
        {"OneDigit", "7", 7.0f},
        {"ThreeBytes", "-.5", -0.5f},
        {"SixteenBytes", "1234567.12345678", 1234567.12345678f},
        {"SeventeenBytes", "1234567.123456789", 1234567.123456789f},
        {"MidpointTiesToEven", "16777217", 16777216.0f},
        {"MidpointTiesToEvenUp", "16777219", 16777220.0f},
        {"NegativeZero", "-0", -0.0f},
        {"FullStopLast", "5.", 5.0f},
        {"Exponent", "1e-2", 0.01f},
        {"ThreeDigitsAndEight", "123.12345678", 123.12345678f},
        {"ThreeDigitsAndNine", "123.123456789", 123.123456789f},
        {"FourDigitsAndOne", "1234.5", 1234.5f},
        {"NegativeOneAndOne", "-1.5", -1.5f},
        {"LetterBeforeTheStop", "4a.5", std::nullopt},
        {"LetterAfterTheStop", "47.3x", std::nullopt},
        {"SignAfterTheStop", "47.-3", std::nullopt},
        {"TwoFullStops", "1.2.3", std::nullopt},
        {"TwoSigns", "--1", std::nullopt},
        {"SignAlone", "-", std::nullopt},
        {"Word", "east", std::nullopt},
        {"BeyondTheSingles", "1e39", std::nullopt},
        {"Infinity", "inf", std::nullopt},
        {"Hexadecimal", "0x10", std::nullopt},
        {"SpaceInside", "47 .5", std::nullopt},
        {"Empty", "", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Bits(ParseCoordinate(c.text)), Bits(c.value));
    }
}

} // namespace
