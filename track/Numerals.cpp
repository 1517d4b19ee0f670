#include "track/Numerals.h"

#include "track/ExactDecimal.h"
#include "track/TrackSyntax.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace pelmora {

float NearestSingleOutOfRange(const char *first, const char *last)
{
    // strtof in the C locale rounds correctly and keeps the sign; Qt may have set another.
    std::array<char, LongestRealNumeral + 1> text{};
    std::copy(first, last, text.begin());
    static const locale_t classic = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    return ::strtof_l(text.data(), nullptr, classic);
}

std::optional<float> ParseCoordinate(std::string_view text)
{
    while (!text.empty() && tracksyntax::IsWhitespace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && tracksyntax::IsWhitespace(text.back())) {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    // from_chars takes no plus sign and no words; a digit or a full stop must come first.
    const std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
    if (digits.empty() || !(tracksyntax::IsDigit(digits.front()) || digits.front() == '.') ||
        text.size() > LongestRealNumeral) {
        return std::nullopt;
    }
    // The numerals devices write (a sign, digits, a full stop, digits) are read at once;
    // from_chars reads those the quick path leaves.
    if (float single = 0; exactdecimal::ReadNearestSingleAlone(text.data(), text.size(), single)) {
        return single;
    }
    float value = 0;
    const auto [stop, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (stop != text.data() + text.size()) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        value = NearestSingleOutOfRange(text.data(), stop);
    }
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string ShortestNumeral(float value)
{
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return {text.data(), end};
}

} // namespace pelmora
