#pragma once

#include "track/TrackStore.h"

#include <cmath>
#include <random>
#include <vector>

namespace pelmora {

// The walk most benchmarks time: ten thousand points, a few hours of a watch.
inline constexpr std::int32_t WalkPoints = 10000;

// A winding walk of count points, one second apart, about 0.03 by 0.025 units times extent:
// at the initial scale and extent 1 it fills most of the window, as a real track would.
inline void StoreWindingTrack(std::int32_t count = WalkPoints, std::int32_t scale = 15000,
                              double extent = 1.0)
{
    ClearTrack(TrackStore);
    std::mt19937 random(7);
    std::normal_distribution<double> turn(0.0, 0.2);
    double heading = 0.5, x = 0.0, y = 0.0;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    std::vector<double> xs, ys;
    for (std::int32_t i = 0; i < count; ++i) {
        heading += turn(random);
        x += std::cos(heading);
        y += std::sin(heading);
        xs.push_back(x);
        ys.push_back(y);
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const TrackPoint point{float(-122.45 + (xs[i] - minX) / (maxX - minX) * 0.03 * extent),
                               float(37.76 + (ys[i] - minY) / (maxY - minY) * 0.025 * extent),
                               0,
                               0,
                               0,
                               i,
                               i};
        AppendTrackPoint(TrackStore, point);
    }
    MakeOneSegment(TrackStore);
    TrackStore.DrawScale = scale;
}

// The walk StoreWindingTrack(count) makes, keeping only every step-th point: the same
// recording thinned, as a viewer that holds fewer points would show it.
inline void StoreEveryNth(std::int32_t count, std::int32_t step, std::int32_t scale)
{
    StoreWindingTrack(count, scale);
    // Taken out of the store first: clearing it resets its first slot.
    std::vector<TrackPoint> kept;
    for (std::int32_t i = 0; i < count; i += step) {
        kept.push_back(TrackStore.point(i));
    }
    const std::int32_t drawScale = TrackStore.DrawScale;
    ClearTrack(TrackStore);
    for (const TrackPoint &point : kept) {
        AppendTrackPoint(TrackStore, point);
    }
    MakeOneSegment(TrackStore);
    TrackStore.DrawScale = drawScale;
}

} // namespace pelmora
