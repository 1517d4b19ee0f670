#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// How many points a track can hold; the store never grows. Its arrays are static and only the
// pages a track writes take memory, so a large capacity costs nothing until it is used. (The
// sanitizers' builds take less: their leak checker reads every word of static memory at exit.)
#ifndef PELMORA_TRACK_CAPACITY_LOG2
#define PELMORA_TRACK_CAPACITY_LOG2 24
#endif
inline constexpr std::int32_t TrackCapacity = std::int32_t{1} << PELMORA_TRACK_CAPACITY_LOG2;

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
// The least scale a fit may choose: below the slider's, so that a track wider than the window at
// the slider's least (a long tour, a year of a phone's places) is still shown whole. The slider
// then stands at its left end.
inline constexpr std::int32_t LeastFitScale = 1;

// A track whose times are only day and clock, with no calendar date.
inline constexpr std::int64_t NoDate = INT64_MIN;

// The file formats a track can come from.
enum class TrackFormat : std::uint8_t
{
    Text,
    Gpx,
    Fit,
    Tcx,
    Kml,
    Kmz,
    GeoJson,
    Nmea,
    Igc,
    Csv
};

// What a recording may have measured at a point, beside its place and time. Each is absent
// (not a number) or a finite value in the unit named.
enum class PointValue : std::uint8_t
{
    Elevation,   // m
    Speed,       // m/s, as the device recorded it
    HeartRate,   // beats/min
    Cadence,     // /min
    Power,       // W
    Temperature, // degrees Celsius
};
inline constexpr int PointValueCount = 6;

// One column of the store: a value for each slot, then a gap that no slot uses. Without it
// the columns lie a power of two apart, so that a slot's entries share their low address bits
// and with them the same cache set: a reader writes a point's columns together, and ten or
// more such stores at once stall each other (a FIT ride loads several times slower). A gap
// of a page and a cache line puts each column's slot in a set and a page offset of its own.
template<class Value> struct StoreColumn : std::array<Value, TrackCapacity>
{
    std::array<std::byte, 4096 + 64> gap;
};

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
//
// The arrays have no initialiser, so that a store of static lifetime lies in zeroed memory
// that costs nothing until written, and making a store never writes them: only slots below
// PointCount (and segments below SegmentCount) mean anything. A store is never copied whole.
struct TrackData
{
    TrackData();
    ~TrackData() = default;
    TrackData(const TrackData &) = delete;
    TrackData &operator=(const TrackData &) = delete;
    TrackData(TrackData &&) = delete;
    TrackData &operator=(TrackData &&) = delete;

    pelmora::StoreColumn<float> X;
    pelmora::StoreColumn<float> Y;
    pelmora::StoreColumn<std::int32_t> Day;
    pelmora::StoreColumn<std::int32_t> Hour;
    pelmora::StoreColumn<std::int32_t> Minute;
    pelmora::StoreColumn<std::int32_t> Second;
    pelmora::StoreColumn<std::int32_t> Time;

    // The measured values by PointValue, each meaningful only where Kept says the track has
    // it; a slot without the value holds NaN.
    std::array<pelmora::StoreColumn<float>, pelmora::PointValueCount> Values;
    std::uint8_t KeptValues = 0; // bit v: the track has PointValue v at one point at least

    // Where each segment of the recording starts: segment k is the slots from SegmentStart[k]
    // up to the next start (or PointCount). A track of points has one segment at least, the
    // first starting at slot 0; the pen is lifted between segments.
    std::array<std::int32_t, TrackCapacity> SegmentStart;
    std::int32_t SegmentCount = 0;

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
    pelmora::TrackFormat Format = pelmora::TrackFormat::Text;

    [[nodiscard]] bool keeps(pelmora::PointValue value) const
    {
        return (KeptValues >> static_cast<int>(value) & 1) != 0;
    }
    [[nodiscard]] float value(pelmora::PointValue which, std::int32_t index) const
    {
        return Values[static_cast<std::size_t>(which)][static_cast<std::size_t>(index)];
    }
    // The first slot of segment k and the slot after its last.
    [[nodiscard]] std::int32_t segmentBegin(std::int32_t k) const { return SegmentStart[k]; }
    [[nodiscard]] std::int32_t segmentEnd(std::int32_t k) const
    {
        return k + 1 < SegmentCount ? SegmentStart[k + 1] : PointCount;
    }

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

extern TrackData TrackStore;

namespace pelmora {

// Puts point in the next slot of store and folds it into the bounds, as a load does: the
// first point sets them. The caller keeps PointCount below TrackCapacity.
void AppendTrackPoint(TrackData &store, const TrackPoint &point);

// Makes store as a new one is: no track, the reset bounds, the initial scale.
void ClearTrack(TrackData &store);

// Makes the track of store one segment, as a format without segments has.
void MakeOneSegment(TrackData &store);

// Copies the track of from, and only the slots it uses, into to; the scale too.
void CopyTrack(const TrackData &from, TrackData &to);

// The columns of the store as ReadyStoreSlots takes them: the place (X and Y), the time, the
// time's day, hour, minute and second, and each measured value by its PointValue bit, shifted.
inline constexpr unsigned ReadyPlace = 1u, ReadyTime = 2u, ReadyTimeParts = 4u;
inline constexpr unsigned ReadyValues(unsigned valueBits)
{
    return valueBits << 3;
}
// The slots a reader has made ready at a time, ahead of the ones it writes.
inline constexpr std::int32_t ReadySlotsAhead = 65536;

// Makes the memory of slots [from, to) of the columns named ready in one go, as a reader is
// about to write them: slot by slot, a large load would stop at every new page. Only the slots
// a track takes are made, so that its memory follows its points. A hint: where the system
// cannot, each page comes as it is first written.
void ReadyStoreSlots(TrackData &store, std::int32_t from, std::int32_t to, unsigned columns);

} // namespace pelmora

// Puts the five bounds and DeclaredCount back to their reset values; the points, PointCount and
// DrawScale stay.
void ResetBounds(TrackData &store);
