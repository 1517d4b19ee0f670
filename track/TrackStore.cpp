#include "TrackStore.h"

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
