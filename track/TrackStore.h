#pragma once

#include <array>
#include <cstdint>

// How many points a track can hold; the store never grows.
inline constexpr std::int32_t TrackCapacity = 10000;

namespace pelmora {

// The bounds of a store that holds no track. The first point of a load replaces them.
inline constexpr float ResetMinX = 0.0f;
inline constexpr float ResetMaxY = 0.0f;
inline constexpr float ResetMinY = 90.0f;
inline constexpr std::int32_t ResetMaxTime = 0;
inline constexpr std::int32_t ResetMinTime = 100000000;

// The drawing scale, in pixels per coordinate unit: where it starts and the range the zoom
// slider and the command line allow.
inline constexpr std::int32_t InitialDrawScale = 15000;
inline constexpr std::int32_t MinDrawScale = 500;
inline constexpr std::int32_t MaxDrawScale = 50000;

// A track whose times are only day and clock, with no calendar date.
inline constexpr std::int64_t NoDate = INT64_MIN;

// One slot of the store, gathered from the parallel arrays.
} // namespace pelmora

struct TrackPoint
{
    float X = 0.0f;
    float Y = 0.0f;
    std::int32_t Day = 0;
    std::int32_t Hour = 0;
    std::int32_t Minute = 0;
    std::int32_t Second = 0;
    std::int32_t Time = 0; // seconds: Day * 86400 + Hour * 3600 + Minute * 60 + Second
};

// The loaded track: parallel arrays of fixed capacity, the counts, the running bounds and the
// drawing scale. There is one instance, TrackStore, with static lifetime; the reader writes it,
// the drawing reads it, and nothing in it is ever allocated.
struct TrackData
{
    std::array<float, TrackCapacity> X{};
    std::array<float, TrackCapacity> Y{};
    std::array<std::int32_t, TrackCapacity> Day{};
    std::array<std::int32_t, TrackCapacity> Hour{};
    std::array<std::int32_t, TrackCapacity> Minute{};
    std::array<std::int32_t, TrackCapacity> Second{};
    std::array<std::int32_t, TrackCapacity> Time{};

    std::int32_t DeclaredCount = 0; // the count at the head of the last file read
    std::int32_t PointCount = 0;    // slots 0 .. PointCount - 1 form the track

    float MinX = pelmora::ResetMinX;
    float MaxY = pelmora::ResetMaxY;
    float MinY = pelmora::ResetMinY;
    std::int32_t MaxTime = pelmora::ResetMaxTime;
    std::int32_t MinTime = pelmora::ResetMinTime;

    std::int32_t DrawScale = pelmora::InitialDrawScale; // pixels per coordinate unit

    // Of the track's source: how many points a file held when they were more than the store
    // takes and it was thinned to fit (0 when not), and the UTC date of its first timed point
    // in days since 1970-01-01 (NoDate when the format has no dates).
    std::int32_t ThinnedFrom = 0;
    std::int64_t FirstDate = pelmora::NoDate;

    [[nodiscard]] TrackPoint point(std::int32_t index) const
    {
        return {X[index],      Y[index],      Day[index], Hour[index],
                Minute[index], Second[index], Time[index]};
    }

    void setPoint(std::int32_t index, const TrackPoint &point)
    {
        X[index] = point.X;
        Y[index] = point.Y;
        Day[index] = point.Day;
        Hour[index] = point.Hour;
        Minute[index] = point.Minute;
        Second[index] = point.Second;
        Time[index] = point.Time;
    }
};

extern constinit TrackData TrackStore;

// Puts point in the next slot of store and folds it into the bounds, as a load does: the
// first point sets them. The caller keeps PointCount below TrackCapacity.
namespace pelmora {
void AppendTrackPoint(TrackData &store, const TrackPoint &point);
} // namespace pelmora

// Puts the five bounds and DeclaredCount back to their reset values; the points, PointCount and
// DrawScale stay.
void ResetBounds(TrackData &store = TrackStore);
