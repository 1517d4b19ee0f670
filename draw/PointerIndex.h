#pragma once

#include "draw/TrackView.h"
#include "track/TrackStore.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace pelmora {

// What the pointer's readout asks of a track, answered without a pass over all its points:
// the point drawn nearest the pointer, from the distinct pixels the points project to, in
// cells, made once a scale and projection; and the distance along the track, from running
// sums kept every few thousand points. The answers are exactly those of NearestDrawnPoint and
// DistanceAlong.
// Made for one track: a new track needs a new index.
class PointerIndex
{
public:
    explicit PointerIndex(const TrackData &store);

    // As NearestDrawnPoint(store, view, x, y, within), for the store this index was made for.
    std::optional<std::int32_t> nearest(const TrackData &store, const DrawView &view, double x,
                                        double y, double within);
    // As DistanceAlong(store, index).
    [[nodiscard]] double distanceAlong(const TrackData &store, std::int32_t index) const;

private:
    struct Entry
    {
        std::int64_t cellX, cellY;
        double across, down; // the pixel, before the pan
        std::int32_t slot;   // the earliest slot drawn on it
    };
    void build(const TrackData &store, MapProjection projection);

    std::int32_t m_scale = 0;                            // of the cells; 0 before they are made
    MapProjection m_projection = MapProjection::Degrees; // of the cells
    std::vector<Entry> m_entries;
    std::vector<double> m_along; // the distance along to each block's first slot
};

} // namespace pelmora
