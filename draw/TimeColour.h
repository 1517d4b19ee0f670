#pragma once

#include <cstdint>

namespace pelmora {

// A colour as the drawing surface takes it: red in bits 0-7, green 8-15, blue 16-23 (0x00BBGGRR).
using Colour = std::uint32_t;

constexpr Colour PackColour(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    return (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16;
}

// The ramp has positions 0 to 1792: seven segments of 256 through black, blue, cyan, green,
// yellow, red, magenta and white.
inline constexpr std::int64_t LastRampPosition = 1792;

// The colour of a line to a point that lacks the value the track is coloured by: mid grey.
inline constexpr Colour NoValueColour = 0x808080;

// The colour of ramp position v, clamped to the ramp.
Colour RampColourAt(std::int64_t position);

} // namespace pelmora

// The colour of a point elapsed seconds into a track that spans span seconds: black at 0,
// white at span. A span of 0 counts as 1. Times are 64-bit so that any two 32-bit times can
// be subtracted; positions outside the ramp are clamped to its ends.
pelmora::Colour TimeToColour(std::int64_t span, std::int64_t elapsed);

namespace pelmora {

// TimeToColour for one span, prepared once: a drawing asks it for every point, and the
// division it saves is the dearest step of the ramp.
class TimeRamp
{
public:
    explicit TimeRamp(std::int64_t span);
    [[nodiscard]] Colour operator()(std::int64_t elapsed) const;

private:
    std::int64_t m_span;
    double m_inverse;
};

// The colour of a measured value on the ramp, in proportion as a time takes its share of the
// span: the smallest value of the track black, its largest white, position
// (v - min) * LastRampPosition / (max - min) truncated. A track whose values are all equal is
// coloured as a zero span is, black; a point without the value (not a number) is grey.
class ValueColourRamp
{
public:
    ValueColourRamp(float min, float max);
    [[nodiscard]] Colour operator()(float value) const;

private:
    double m_min;
    double m_span;
};

} // namespace pelmora
