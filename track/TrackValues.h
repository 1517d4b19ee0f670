#pragma once

#include "track/TrackStore.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a recording measured, as a person reads it: each value's display unit, the speed the
// positions give where none was recorded, and the figures that sum a track's values up.
namespace pelmora {

// A value as it is shown: m, km/h (the store holds m/s), bpm, rpm, W, degrees Celsius.
double DisplayValue(PointValue which, double stored);
// The label of the unit DisplayValue gives, as UTF-8 ("km/h", "°C").
std::string_view DisplayUnit(PointValue which);

// The least and the greatest of which over the points that have it; none when the track does
// not keep it.
struct ValueRange
{
    float min = 0;
    float max = 0;
};
std::optional<ValueRange> RangeOfValue(const TrackData &store, PointValue which);

// Whether the track's times were recorded: a track with no time at all is timed by its order
// (point k at k seconds, or at its place in the file when thinned), and no date. A text track
// always has times; so has a dated one.
bool HasRecordedTimes(const TrackData &store);

// Gives each point without a recorded speed the great-circle distance from the point before
// it in its segment over the time between them, in m/s; none for a segment's first point,
// after a step of no time or back in time, and in a track without recorded times. Marks the
// speed kept when any point has one. Called by whoever first wants the speeds of a track just
// loaded (a load keeps only what the file says, and costs no trigonometry a point).
void FillMissingSpeeds(TrackData &store);

// What a track's steps add up to: its length (as TrackLength gives it), and the distance and
// time of its moving steps (as ValueSummary takes them).
struct StepTotals
{
    double length = 0;       // m
    double movingMetres = 0; // m
    std::int64_t movingSeconds = 0;
};
// FillMissingSpeeds and the steps' totals in one pass, each step's distance worked out once
// rather than once for each figure: the same speeds and the same totals, summed in the same
// order.
StepTotals FillMissingSpeedsAndTotal(TrackData &store);

// A climb or a descent counts only once the elevation has turned by this much from its last
// low or high, so that the noise of a GPS elevation adds nothing.
inline constexpr double ClimbThreshold = 5.0; // m
// A step between two timed points counts as moving when its distance over its time is above
// this (1.8 km/h: slower than a walk, faster than a standing receiver's drift, mostly).
inline constexpr double MovingSpeed = 0.5; // m/s

// The track's summary figures, key and text, for each value it has:
//   elevation-min-m, elevation-max-m, ascent-m, descent-m         (with elevations)
//   speed-max-km-h, speed-avg-km-h, moving-time                  (with speeds; the last two
//                                                                  with recorded times only)
//   heart-rate-min, heart-rate-avg, heart-rate-max, cadence-avg, cadence-max, power-avg,
//   power-max, temperature-min, temperature-max
// in that order. A minimum or maximum is of every point that has the value, in the shortest
// form that reads back as the stored number (speed in km/h, with one decimal); an average is
// of the same points, with one decimal. Ascent and descent (one decimal) are summed within each
// segment with ClimbThreshold's hysteresis: a rise counts from the last low once it reaches
// the threshold above it, up to the high where a fall of the threshold begins, and a fall
// likewise. The moving steps are those faster than MovingSpeed; moving-time is their time in
// whole seconds and speed-avg-km-h their distance over it.
std::vector<std::pair<std::string, std::string>> ValueSummary(const TrackData &store);
// The same, the moving steps taken from totals (FillMissingSpeedsAndTotal's for this track).
std::vector<std::pair<std::string, std::string>> ValueSummary(const TrackData &store,
                                                              const StepTotals &totals);

// A number with one decimal, "12.3"; never "-0.0".
std::string OneDecimal(double value);

} // namespace pelmora
