#include "TrackStore.h"

#include <algorithm>

constinit TrackData TrackStore;

void ResetBounds()
{
    TrackStore.MinX = ResetMinX;
    TrackStore.MaxY = ResetMaxY;
    TrackStore.MinY = ResetMinY;
    TrackStore.MaxTime = ResetMaxTime;
    TrackStore.MinTime = ResetMinTime;
    TrackStore.DeclaredCount = 0;
}

void AppendTrackPoint(TrackData &store, const TrackPoint &point)
{
    const std::int32_t slot = store.PointCount;
    store.setPoint(slot, point);
    store.MaxY = std::max(store.MaxY, point.Y);
    store.MinY = std::min(store.MinY, point.Y);
    store.MinX = std::min(store.MinX, point.X);
    store.MaxTime = std::max(store.MaxTime, point.Time);
    store.MinTime = std::min(store.MinTime, point.Time);
    store.PointCount = slot + 1;
}
