#pragma once

#include "draw/Projection.h"
#include "track/TrackStore.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pelmora {

// Whole pixels added to every pixel of the drawing after the projection, so that a panned
// drawing is the same drawing shifted.
struct PanOffset
{
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend bool operator==(const PanOffset &, const PanOffset &) = default;
};

// What the track's colours follow: its time, or one of the values it measured.
enum class ColourBy : std::uint8_t
{
    Time,
    Elevation,
    Speed,
    HeartRate,
    Cadence,
    Power,
    Temperature
};
inline constexpr std::array<ColourBy, 7> EveryColouring = {
    ColourBy::Time,    ColourBy::Elevation, ColourBy::Speed,      ColourBy::HeartRate,
    ColourBy::Cadence, ColourBy::Power,     ColourBy::Temperature};

// The value a colouring follows; none for time.
constexpr std::optional<PointValue> ValueOf(ColourBy colouring)
{
    if (colouring == ColourBy::Time) {
        return std::nullopt;
    }
    return static_cast<PointValue>(static_cast<int>(colouring) - 1);
}

constexpr ColourBy ColouringBy(PointValue value)
{
    return static_cast<ColourBy>(static_cast<int>(value) + 1);
}

// The colouring's name on the command line and in the settings: "time", "heart-rate".
std::string_view ColouringName(ColourBy colouring);
// The colouring a name stands for; none for a name that is not one.
std::optional<ColourBy> ColouringNamed(std::string_view name);
// As a person reads it: "time", "heart rate".
std::string_view ColouringLabel(ColourBy colouring);

// What places the drawing on the canvas beside the scale, which is the store's DrawScale, and
// what colours it: held once by whoever shows the track and handed to the drawing, the fit, the
// pointer search and the card. The drawing reads it after the pending messages, as it reads the
// scale, so a command that moves the view while a drawing waits is seen by that drawing.
//
// The pan, the fit and every pointer question are in logical pixels, those the window's
// geometry counts in. pixelRatio, a whole number from 1, is how many of the canvas's device
// pixels make one of them each way: a drawing at 2 is the same drawing on a canvas twice as
// large, its pen twice as wide.
struct DrawView
{
    PanOffset pan;
    ColourBy colourBy = ColourBy::Time;
    MapProjection projection = MapProjection::Degrees; // what the rows measure
    std::int32_t pixelRatio = 1;                       // device pixels to a pixel of the window
    friend bool operator==(const DrawView &, const DrawView &) = default;
};

// The projection's name on the command line and in the settings: "degrees", "mercator"; and
// the projection a name stands for, none for a name that is not one.
std::string_view ProjectionName(MapProjection projection);
std::optional<MapProjection> ProjectionNamed(std::string_view name);

// The pan, in device pixels, of a drawing at pixelRatio made at the store's scale times the
// ratio: pan * ratio + (ratio - 1) * (LeftMargin, TopMargin). With it the device position of
// every point is ratio times its logical one, (X - MinX) * (s * r) + LeftMargin + pan' =
// r * ((X - MinX) * s + LeftMargin + pan), and likewise down: the map and the track agree at
// every ratio.
PanOffset DevicePan(PanOffset pan, std::int32_t pixelRatio);

// What a drawing of store colours by when colourBy is asked for: the value, where the track
// has it at one point at least; else its time.
ColourBy ColouringOf(const TrackData &store, ColourBy colourBy);

} // namespace pelmora
