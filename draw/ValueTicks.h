#pragma once

#include "track/TrackStore.h"

#include <optional>
#include <string>
#include <vector>

// Where round ticks fall on the ramp of a measured value (elevation, speed, heart rate...),
// in the unit the value is shown in, for whoever paints the ramp.
namespace pelmora {

struct ValueTick
{
    double value;      // in the display unit
    double along;      // where it falls on the ramp, 0 at its start and 1 at its end
    std::string label; // the value as it reads: "1200", "0.25", "-10"
    friend bool operator==(const ValueTick &, const ValueTick &) = default;
};

// Where value falls between min and max: (value - min) / (max - min), held to 0 to 1; 0 when
// the range is a single value.
double RampPosition(double value, double min, double max);

// Ticks at round values from min to max, both included: multiples of 1, 2 or 5 times a power of
// ten, the fewest of 3 to 5 that fit, else 6. A range too narrow for 3 multiples of 2 but too
// wide for 2 of 5 takes the multiples of 4. A single value is one tick; a range not finite or
// turned about has none.
std::vector<ValueTick> RoundValueTicks(double min, double max);

// The ramp of one of a track's values, in its display unit.
struct ValueRamp
{
    PointValue which = PointValue::Elevation;
    double min = 0; // the least and greatest value of the track's points, shown
    double max = 0;
    std::string unit; // its label: "m", "km/h", "bpm", "rpm", "W", "°C"
    std::vector<ValueTick> ticks;

    [[nodiscard]] double along(double shown) const { return RampPosition(shown, min, max); }
};

// The ramp of the value which over the points of store that have it; none when the track does
// not keep it.
std::optional<ValueRamp> TrackValueRamp(const TrackData &store, PointValue which);

} // namespace pelmora
