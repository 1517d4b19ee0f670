#pragma once

#include "track/TrackStore.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace pelmora {

// A store is far too large for a test's stack and is never copied whole: a test takes one of
// these, cleared as new. Each number is a store of its own, made on first use; its pages cost
// nothing until written. (Made, not static: a program's static data must stay within 2 GB.)
template<int Which = 0> TrackData &ScratchStore()
{
    static TrackData *const store = new TrackData;
    ClearTrack(*store);
    return *store;
}

// What a test compares of a store: every field that describes its track, and the slots and
// segments it uses. Equal snapshots are the same track.
struct TrackSnapshot
{
    std::vector<float> x, y;
    std::vector<std::int32_t> day, hour, minute, second, time, segmentStart;
    std::vector<std::vector<float>> values; // of the kept values, NaN as a bit pattern
    std::int32_t declaredCount = 0, pointCount = 0, segmentCount = 0, drawScale = 0;
    float minX = 0, maxY = 0, minY = 0;
    std::int32_t maxTime = 0, minTime = 0, thinnedFrom = 0;
    std::int64_t firstDate = 0;
    std::uint8_t keptValues = 0;
    TrackFormat format = TrackFormat::Text;

    explicit TrackSnapshot(const TrackData &s)
        : declaredCount(s.DeclaredCount), pointCount(s.PointCount), segmentCount(s.SegmentCount),
          drawScale(s.DrawScale), minX(s.MinX), maxY(s.MaxY), minY(s.MinY), maxTime(s.MaxTime),
          minTime(s.MinTime), thinnedFrom(s.ThinnedFrom), firstDate(s.FirstDate),
          keptValues(s.KeptValues), format(s.Format)
    {
        const auto n = static_cast<std::size_t>(std::max(s.PointCount, 0));
        x.assign(s.X.begin(), s.X.begin() + n);
        y.assign(s.Y.begin(), s.Y.begin() + n);
        day.assign(s.Day.begin(), s.Day.begin() + n);
        hour.assign(s.Hour.begin(), s.Hour.begin() + n);
        minute.assign(s.Minute.begin(), s.Minute.begin() + n);
        second.assign(s.Second.begin(), s.Second.begin() + n);
        time.assign(s.Time.begin(), s.Time.begin() + n);
        segmentStart.assign(s.SegmentStart.begin(),
                            s.SegmentStart.begin() + std::max(s.SegmentCount, 0));
        for (int v = 0; v < PointValueCount; ++v) {
            std::vector<float> column;
            if (s.keeps(static_cast<PointValue>(v))) {
                column.assign(s.Values[v].begin(), s.Values[v].begin() + n);
            }
            values.push_back(std::move(column));
        }
    }

    friend bool operator==(const TrackSnapshot &a, const TrackSnapshot &b)
    {
        const auto sameBits = [](const std::vector<std::vector<float>> &p,
                                 const std::vector<std::vector<float>> &q) {
            if (p.size() != q.size()) {
                return false;
            }
            for (std::size_t i = 0; i < p.size(); ++i) {
                if (p[i].size() != q[i].size() ||
                    (!p[i].empty() &&
                     std::memcmp(p[i].data(), q[i].data(), p[i].size() * sizeof(float)) != 0)) {
                    return false;
                }
            }
            return true;
        };
        return a.x == b.x && a.y == b.y && a.day == b.day && a.hour == b.hour &&
               a.minute == b.minute && a.second == b.second && a.time == b.time &&
               a.segmentStart == b.segmentStart && sameBits(a.values, b.values) &&
               a.declaredCount == b.declaredCount && a.pointCount == b.pointCount &&
               a.segmentCount == b.segmentCount && a.drawScale == b.drawScale && a.minX == b.minX &&
               a.maxY == b.maxY && a.minY == b.minY && a.maxTime == b.maxTime &&
               a.minTime == b.minTime && a.thinnedFrom == b.thinnedFrom &&
               a.firstDate == b.firstDate && a.keptValues == b.keptValues && a.format == b.format;
    }
};

} // namespace pelmora
