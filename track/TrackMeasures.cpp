/*
 * Measures a loaded track on a sphere of EarthRadius. AlongSteps walks slots in order and skips
 * each step into a segment's first slot, so lifted-pen gaps add nothing; DistanceAlong and
 * TrackLength are that walk from slot 0.
 */
#include "track/TrackMeasures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelmora {

double GreatCircleDistance(float x1, float y1, float x2, float y2)
{
    // The haversine form: well conditioned for the short steps a track is made of.
    constexpr double radians = std::numbers::pi / 180.0;
    const double lat1 = y1 * radians, lat2 = y2 * radians;
    const double sinLat = std::sin((lat2 - lat1) / 2);
    const double sinLon = std::sin((double(x2) - double(x1)) * radians / 2);
    const double h = sinLat * sinLat + std::cos(lat1) * std::cos(lat2) * sinLon * sinLon;
    // Rounding can push sqrt(h) just above 1, where asin would give NaN; the clamp keeps it at 1.
    return 2 * EarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

double AlongSteps(const TrackData &store, std::int32_t from, std::int32_t to, double along)
{
    // The gaps between segments were never travelled: each segment's first point adds nothing.
    const auto *starts = store.SegmentStart.data();
    // The first segment start above from; starts at or below it are already behind. Example:
    // starts {0, 5} and from 2 give next at 5, so the step from 4 to 5 is skipped.
    const auto *next = std::upper_bound(starts, starts + std::max(store.SegmentCount, 0), from);
    const auto *last = starts + std::max(store.SegmentCount, 0);
    for (std::int32_t i = std::max(from, 0) + 1; i <= to && i < store.PointCount; ++i) {
        if (next != last && *next == i) {
            ++next;
            continue;
        }
        along += GreatCircleDistance(store.X[i - 1], store.Y[i - 1], store.X[i], store.Y[i]);
    }
    return along;
}

double DistanceAlong(const TrackData &store, std::int32_t index)
{
    return AlongSteps(store, 0, index, 0.0);
}

double TrackLength(const TrackData &store)
{
    // An empty track asks for slot -1, and AlongSteps then adds no step and returns 0.
    return DistanceAlong(store, store.PointCount - 1);
}

std::optional<float> MaxX(const TrackData &store)
{
    if (store.PointCount == 0) {
        return std::nullopt;
    }
    return *std::max_element(store.X.begin(), store.X.begin() + store.PointCount);
}

std::int64_t TrackDuration(const TrackData &store)
{
    // Widened first, so the difference of two int32 times cannot overflow.
    return store.PointCount == 0 ? 0 : std::int64_t{store.MaxTime} - store.MinTime;
}

} // namespace pelmora
