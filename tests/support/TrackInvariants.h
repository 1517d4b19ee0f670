/*
 * Checks a track store for consistency and returns a description of the first broken rule, or an
 * empty string if none is broken. A single pass over the points checks that each Time equals its
 * day, hour, minute and second stamps and that no coordinate is NaN, and it folds the bounds along
 * the way. Segment starts and kept values are checked after that, and the folded bounds are
 * compared last.
 */
#pragma once

#include "track/TimeStamp.h"
#include "track/TrackStore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace pelmora {

// What must hold of the store after any load that loaded something: the count within capacity
// and the declared count, every point's time made of its stamps, and each bound exactly the
// extreme of the track's points (the reset values for an empty track). Returns what is
// broken, or an empty string.
inline std::string BrokenTrackInvariant(const TrackData &s)
{
    if (s.PointCount < 0 || s.PointCount > TrackCapacity) {
        return "PointCount outside 0 to capacity";
    }
    // A declared count allows up to that many loaded points, fewer when the file was thinned or
    // cut short; with no count declared, no point may be loaded.
    if (s.DeclaredCount > 0 ? s.PointCount > s.DeclaredCount : s.PointCount != 0) {
        return "PointCount beyond the declared count";
    }
    // The folds start from the first point rather than the reset values, so the stored bounds must
    // equal the points' extremes exactly; only an empty track keeps the reset values.
    float minX = ResetMinX, maxY = ResetMaxY, minY = ResetMinY;
    std::int32_t maxTime = ResetMaxTime, minTime = ResetMinTime;
    if (s.PointCount > 0) {
        minX = s.X[0];
        maxY = minY = s.Y[0];
        maxTime = minTime = s.Time[0];
    }
    for (std::int32_t i = 0; i < s.PointCount; ++i) {
        // The sum is done in 64 bits so that large day counts cannot overflow before the
        // comparison.
        const std::int64_t time = std::int64_t{s.Day[i]} * SecondsPerDay +
                                  std::int64_t{s.Hour[i]} * SecondsPerHour +
                                  std::int64_t{s.Minute[i]} * SecondsPerMinute + s.Second[i];
        if (time != s.Time[i]) {
            return "point " + std::to_string(i) + ": Time is not its stamps combined";
        }
        if (std::isnan(s.X[i]) || std::isnan(s.Y[i])) {
            return "point " + std::to_string(i) + ": a coordinate is not a number";
        }
        minX = std::min(minX, s.X[i]);
        maxY = std::max(maxY, s.Y[i]);
        minY = std::min(minY, s.Y[i]);
        maxTime = std::max(maxTime, s.Time[i]);
        minTime = std::min(minTime, s.Time[i]);
    }
    if (s.PointCount > 0 ? s.SegmentCount < 1 || s.SegmentStart[0] != 0 : s.SegmentCount != 0) {
        return "a track of points starts one segment at slot 0, and no track has none";
    }
    for (std::int32_t k = 1; k < s.SegmentCount; ++k) {
        // Each start must be strictly greater than the one before it and below PointCount, so no
        // segment is empty.
        if (s.SegmentStart[k] <= s.SegmentStart[k - 1] || s.SegmentStart[k] >= s.PointCount) {
            return "segment " + std::to_string(k) + " does not start after the one before";
        }
    }
    for (int v = 0; v < PointValueCount; ++v) {
        if (!s.keeps(static_cast<PointValue>(v))) {
            continue;
        }
        bool any = false;
        for (std::int32_t i = 0; i < s.PointCount; ++i) {
            const float value = s.Values[v][i];
            if (std::isinf(value)) {
                return "point " + std::to_string(i) + ": a value is infinite";
            }
            // A kept value may be NaN at some points, meaning it is absent there, but at least one
            // point must carry it.
            any = any || !std::isnan(value);
        }
        if (!any) {
            return "a value kept without any point having it";
        }
    }
    if (s.MinX != minX || s.MaxY != maxY || s.MinY != minY) {
        return "a coordinate bound is not the fold of the track";
    }
    if (s.MaxTime != maxTime || s.MinTime != minTime) {
        return "a time bound is not the fold of the track";
    }
    return {};
}

} // namespace pelmora
