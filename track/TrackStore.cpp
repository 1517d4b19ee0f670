#include "track/TrackStore.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

// Not constant-initialised on purpose: the arrays stay in zeroed memory, and the constructor
// sets only the scalars.
TrackData TrackStore;

// The arrays are left as they are, so that making a store writes none of their pages.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
TrackData::TrackData()
{
    // An empty store's drawing still projects slot 0: give it a place.
    X[0] = Y[0] = 0.0f;
    Time[0] = 0;
}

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

namespace pelmora {

namespace {

template<class Column> void ReadyColumn(Column &column, std::int32_t from, std::int32_t to)
{
#ifdef MADV_POPULATE_WRITE
    static const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(column.data() + from) / pageSize * pageSize;
    const auto end = reinterpret_cast<std::uintptr_t>(column.data() + to);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the page the column's slots start in
    ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE); // a hint only
#else
    (void)column;
    (void)from;
    (void)to;
#endif
}

} // namespace

void ReadyStoreSlots(TrackData &store, std::int32_t from, std::int32_t to, unsigned columns)
{
    from = std::max(from, 0);
    to = std::min(to, TrackCapacity);
    if (from >= to) {
        return;
    }
    if ((columns & ReadyPlace) != 0) {
        ReadyColumn(store.X, from, to);
        ReadyColumn(store.Y, from, to);
    }
    if ((columns & ReadyTime) != 0) {
        ReadyColumn(store.Time, from, to);
    }
    if ((columns & ReadyTimeParts) != 0) {
        ReadyColumn(store.Day, from, to);
        ReadyColumn(store.Hour, from, to);
        ReadyColumn(store.Minute, from, to);
        ReadyColumn(store.Second, from, to);
    }
    for (int v = 0; v < PointValueCount; ++v) {
        if ((columns & ReadyValues(1u << v)) != 0) {
            ReadyColumn(store.Values[static_cast<std::size_t>(v)], from, to);
        }
    }
}

void ClearTrack(TrackData &store)
{
    ResetBounds(store);
    store.PointCount = 0;
    store.SegmentCount = 0;
    store.KeptValues = 0;
    store.DrawScale = InitialDrawScale;
    store.ThinnedFrom = 0;
    store.FirstDate = NoDate;
    store.Format = TrackFormat::Text;
    store.X[0] = store.Y[0] = 0.0f;
    store.Time[0] = 0;
}

void MakeOneSegment(TrackData &store)
{
    store.SegmentStart[0] = 0;
    store.SegmentCount = store.PointCount > 0 ? 1 : 0;
}

void CopyTrack(const TrackData &from, TrackData &to)
{
    const auto count = static_cast<std::size_t>(std::max(from.PointCount, 1));
    const auto copy = [count](const auto &source, auto &target) {
        std::memcpy(target.data(), source.data(), count * sizeof source[0]);
    };
    copy(from.X, to.X);
    copy(from.Y, to.Y);
    copy(from.Day, to.Day);
    copy(from.Hour, to.Hour);
    copy(from.Minute, to.Minute);
    copy(from.Second, to.Second);
    copy(from.Time, to.Time);
    for (int v = 0; v < PointValueCount; ++v) {
        if (from.keeps(static_cast<PointValue>(v))) {
            copy(from.Values[v], to.Values[v]);
        }
    }
    std::memcpy(to.SegmentStart.data(), from.SegmentStart.data(),
                std::size_t(std::max(from.SegmentCount, 0)) * sizeof from.SegmentStart[0]);
    to.KeptValues = from.KeptValues;
    to.SegmentCount = from.SegmentCount;
    to.DeclaredCount = from.DeclaredCount;
    to.PointCount = from.PointCount;
    to.MinX = from.MinX;
    to.MaxY = from.MaxY;
    to.MinY = from.MinY;
    to.MaxTime = from.MaxTime;
    to.MinTime = from.MinTime;
    to.DrawScale = from.DrawScale;
    to.ThinnedFrom = from.ThinnedFrom;
    to.FirstDate = from.FirstDate;
    to.Format = from.Format;
}

} // namespace pelmora
