#include "draw/TimeColour.h"

#include <algorithm>
#include <array>

pelmora::Colour TimeToColour(std::int64_t span, std::int64_t elapsed)
{
    return pelmora::TimeRamp(span)(elapsed);
}

namespace pelmora {

namespace {

// The colour of ramp position v: seven segments of 256, black to blue, to cyan, to green, to
// yellow, to red, to magenta, to white.
constexpr Colour RampColour(std::int64_t v)
{
    if (v < 256) {
        return PackColour(0, 0, v);
    }
    if (v < 512) {
        return PackColour(0, v - 256, 255);
    }
    if (v < 768) {
        return PackColour(0, 255, 255 - (v - 512));
    }
    if (v < 1024) {
        return PackColour(v - 768, 255, 0);
    }
    if (v < 1280) {
        return PackColour(255, 255 - (v - 1024), 0);
    }
    if (v < 1536) {
        return PackColour(255, 0, v - 1280);
    }
    return PackColour(255, std::min<std::int64_t>(v - 1536, 255), 255);
}

// Every position's colour, worked out when the program is built: a lookup in place of a
// chain of comparisons for each point.
constexpr auto RampColours = [] {
    std::array<Colour, LastRampPosition + 1> colours{};
    for (std::int64_t v = 0; v <= LastRampPosition; ++v) {
        colours[static_cast<std::size_t>(v)] = RampColour(v);
    }
    return colours;
}();

} // namespace

TimeRamp::TimeRamp(std::int64_t span)
    : m_span(span == 0 ? 1 : span), m_inverse(1.0 / static_cast<double>(m_span))
{
}

Colour TimeRamp::operator()(std::int64_t elapsed) const
{
    // Times differ by less than 2^33, so the product stays far inside 64 bits.
    const std::int64_t product = elapsed * LastRampPosition;
    std::int64_t quotient = 0;
    if (product >= 0 && m_span > 0) {
        // The product is below 2^53, so the estimate is off by at most one; the remainder
        // puts it right, giving the exact truncated quotient.
        quotient = static_cast<std::int64_t>(static_cast<double>(product) * m_inverse);
        const std::int64_t remainder = product - quotient * m_span;
        quotient += (remainder >= m_span) - (remainder < 0);
    } else {
        quotient = product / m_span;
    }
    return RampColourAt(quotient);
}

Colour RampColourAt(std::int64_t position)
{
    return RampColours[static_cast<std::size_t>(
        std::clamp<std::int64_t>(position, 0, LastRampPosition))];
}

ValueColourRamp::ValueColourRamp(float min, float max)
    : m_min(min), m_span(max > min ? double(max) - double(min) : 1.0)
{
}

Colour ValueColourRamp::operator()(float value) const
{
    if (value != value) {
        return NoValueColour;
    }
    // The difference of two floats of like size and its product by 1792 are exact in double,
    // so the one rounding is the division's.
    const double position = (double(value) - m_min) * double(LastRampPosition) / m_span;
    return RampColourAt(position >= double(LastRampPosition) ? LastRampPosition
                        : position > 0                       ? std::int64_t(position)
                                                             : 0);
}

} // namespace pelmora
