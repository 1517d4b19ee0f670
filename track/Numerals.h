#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

// The single nearest to a decimal numeral that std::from_chars reported out of range: the
// correctly rounded zero or subnormal, with its sign, for one below the range, or infinity for
// one beyond it. [first, last) must be at most LongestRealNumeral bytes.
float NearestSingleOutOfRange(const char *first, const char *last);
inline constexpr std::size_t LongestRealNumeral = 4096;

// A coordinate as an XML attribute holds it: optional spaces, an optional sign, a decimal
// numeral (with an exponent, where a writer uses one), optional spaces. Nothing when the text
// is not such a number or lies beyond the single range.
std::optional<float> ParseCoordinate(std::string_view text);

// The shortest numeral that reads back as value.
std::string ShortestNumeral(float value);

} // namespace pelmora
