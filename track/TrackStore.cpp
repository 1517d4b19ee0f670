#include "TrackStore.h"

#include <algorithm>

constinit TrackData TrackStore;

void ResetBounds(TrackData &store)
{
    store.MinX = pelmora::ResetMinX;
    store.MaxY = pelmora::ResetMaxY;
    store.MinY = pelmora::ResetMinY;
    store.MaxTime = pelmora::ResetMaxTime;
    store.MinTime = pelmora::ResetMinTime;
    store.DeclaredCount = 0;
}

namespace pelmora {

void AppendTrackPoint(TrackData &store, const TrackPoint &point)
{
    const std::int32_t slot = store.PointCount;
    store.setPoint(slot, point);
    if (slot == 0) {
        // The track's own first point starts the bounds: a fixed start that the track never
        // reaches would pin the drawing's origin away from it.
        store.MinX = point.X;
        store.MaxY = store.MinY = point.Y;
        store.MaxTime = store.MinTime = point.Time;
    }
    store.MaxY = std::max(store.MaxY, point.Y);
    store.MinY = std::min(store.MinY, point.Y);
    store.MinX = std::min(store.MinX, point.X);
    store.MaxTime = std::max(store.MaxTime, point.Time);
    store.MinTime = std::min(store.MinTime, point.Time);
    store.PointCount = slot + 1;
}

} // namespace pelmora
