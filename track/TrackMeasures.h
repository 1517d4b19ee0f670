#pragma once

#include "track/TrackStore.h"

#include <cstdint>
#include <optional>

// What a track measures, taking X and Y as longitude and latitude in degrees.
namespace pelmora {

// The mean radius of the Earth the lengths are measured on, in metres.
inline constexpr double EarthRadius = 6371008.8;

// The great-circle distance between two points, in metres.
double GreatCircleDistance(float x1, float y1, float x2, float y2);

// The distance along the track from its first point to slot index, in metres: the sum of the
// great-circle distances between consecutive points of a segment up to it; the gaps between
// segments count for nothing.
double DistanceAlong(const TrackData &store, std::int32_t index);

// along plus the steps of the track from slot from to slot to, added one by one in order, so
// that a running sum taken up to from and continued here is exactly DistanceAlong(store, to).
double AlongSteps(const TrackData &store, std::int32_t from, std::int32_t to, double along);

// The whole track's length in metres.
double TrackLength(const TrackData &store);

// The largest X of the track's points; nothing for an empty track.
std::optional<float> MaxX(const TrackData &store);

// From the first to the last time, in seconds (0 for an empty track).
std::int64_t TrackDuration(const TrackData &store);

} // namespace pelmora
