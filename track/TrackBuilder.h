#pragma once

#include "track/ByteSource.h"
#include "track/TimeStamp.h"
#include "track/TrackReadResult.h"
#include "track/TrackStore.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace pelmora {

// One point as a reader finds it, before the track's time base is known.
struct TrackSample
{
    float x = 0.0f; // longitude, degrees east
    float y = 0.0f; // latitude, degrees north
    // Seconds since 1970-01-01T00:00:00Z; for an undated track, since midnight of its day 0.
    std::optional<std::int64_t> time;
    // By PointValue; NaN where the point does not have the value.
    std::array<float, PointValueCount> values{NoValue(), NoValue(), NoValue(),
                                              NoValue(), NoValue(), NoValue()};

    static constexpr float NoValue() { return std::numeric_limits<float>::quiet_NaN(); }
    void set(PointValue which, float value) { values[static_cast<std::size_t>(which)] = value; }
};

// Gathers the points a reader finds into the store, the same way for every format that
// has dates: times become seconds since midnight UTC of the first timed point's date (the
// date kept with the track), a point without a time takes the one before it (the first that
// follows, for leading ones), a track without any time is timed by its order, one second a
// point. Segments are kept where a point starts one. Up to the store's capacity; a reader
// that is told how many points the file holds (by a pass before) takes them thinned evenly
// to it, the first and the last kept.
class TrackBuilder
{
public:
    // total: the points the file holds, where a pass before has counted them; 0 when not
    // known, and then the points beyond the capacity are only counted.
    TrackBuilder(TrackData &store, TrackFormat format, std::int64_t total = 0);

    // The next point added starts a segment of its own. A segment that gets no point counts
    // for nothing.
    void startSegment() { m_segmentPending = true; }
    void add(const TrackSample &sample); // inline, below: a reader calls it for every point
    // Forgets every point taken so far (a reader that finds the points it wants only later).
    void restart();
    // The track's times are a day count and a clock with no calendar date.
    void setUndated() { m_dated = false; }

    [[nodiscard]] std::int64_t count() const { return m_count; }
    // More points than the store holds, and their number was not known: read them again,
    // knowing it, to thin them evenly.
    [[nodiscard]] bool needsSecondPass() const { return m_total == 0 && m_count > TrackCapacity; }

    // Turns the slots' times into the store's, folds the bounds, sets the counts, and says
    // how the read ended: result, unless the times do not fit the store.
    TrackReadResult finish(TrackReadResult result);

private:
    // The slot the point of m_count - 1 takes is decided; the next point that takes one.
    void keepNext();
    // The first timed point: the track's date, and the day its times count from.
    void takeFirstTime(std::int64_t time);
    // A point that starts a segment; the very first also starts the bounds.
    void startSegmentAt(std::int32_t slot, const TrackSample &sample);
    // present holds a value the track had not had: the slots before are without it.
    void takeFirstValues(std::int32_t slot, unsigned present);
    // Gives slot its time (seconds since 1970) as the store keeps it, and folds it into the
    // time bounds; a time the store cannot hold marks where the track must end.
    void setTime(std::int32_t slot, std::int64_t time);
    void moveToDayOf(std::int64_t sinceFirstDay);

    TrackData &m_store;
    TrackFormat m_format;
    std::int64_t m_total;
    bool m_thinning; // more points than the store holds, their number known
    std::int64_t m_count = 0;
    std::int64_t m_nextKept = 0; // the index of the next point to take a slot; -1: none
    std::int32_t m_slots = 0;
    std::int32_t m_leading = 0;       // the slots before the first time, timed when the read ends
    std::int32_t m_outOfRange = -1;   // the first slot whose time the store cannot hold
    std::int64_t m_firstDay = 0;      // of the first time, in days since 1970
    std::int64_t m_firstMidnight = 0; // m_firstDay in seconds
    // The day of the last time set, from the first time's, and its start in seconds: a
    // track's times stay within one day for many points.
    std::int32_t m_day = 0;
    std::int64_t m_dayStart = 0;
    bool m_segmentPending = true;
    bool m_dated = true;
    std::uint8_t m_valuesSeen = 0;
    bool m_timeSeen = false; // m_firstTime and m_lastTime hold times
    std::int64_t m_firstTime = 0, m_lastTime = 0;
    // The bounds, written to the store when the read ends.
    float m_minX = 0.0f, m_maxY = 0.0f, m_minY = 0.0f;
    std::int32_t m_minTime = INT32_MAX, m_maxTime = INT32_MIN;
};

// Bit v: the sample has value v (it is not NaN).
[[gnu::always_inline]] inline unsigned PresentValues(const TrackSample &sample)
{
    static_assert(PointValueCount == 6);
    const auto &values = sample.values;
#if defined(__SSE2__)
    // Two compares of four lanes (the middle two twice) instead of six compares and shifts.
    const __m128 low = _mm_loadu_ps(&values[0]);
    const __m128 high = _mm_loadu_ps(&values[2]);
    return static_cast<unsigned>(_mm_movemask_ps(_mm_cmpord_ps(low, low)) |
                                 _mm_movemask_ps(_mm_cmpord_ps(high, high)) << 2);
#else
    unsigned present = 0;
    for (std::size_t v = 0; v < values.size(); ++v) {
        present |= (std::isnan(values[v]) ? 0u : 1u) << v;
    }
    return present;
#endif
}

// The work of every point, kept to stores and the folding of the bounds; what happens once a
// track (a segment, a first time, a first value) is out of line.
[[gnu::always_inline]] inline void TrackBuilder::add(const TrackSample &sample)
{
    ++m_count;
    if (sample.time) {
        if (!m_timeSeen) [[unlikely]] {
            takeFirstTime(*sample.time);
        }
        m_lastTime = *sample.time;
    }
    if (m_count - 1 != m_nextKept) {
        return; // a segment begun here starts at the next point kept
    }
    const std::int32_t slot = m_slots++;
    keepNext();
    if (m_segmentPending) [[unlikely]] {
        startSegmentAt(slot, sample);
    }
    TrackData &s = m_store;
    s.X[slot] = sample.x;
    s.Y[slot] = sample.y;
    m_minX = std::min(m_minX, sample.x);
    m_maxY = std::max(m_maxY, sample.y);
    m_minY = std::min(m_minY, sample.y);
    if (m_timeSeen) {
        // The point takes the last time known, in seconds from midnight of the first date.
        setTime(slot, m_lastTime);
    } else {
        m_leading = slot + 1; // timed at the end, once the first time is known
    }
    const unsigned present = PresentValues(sample);
    if ((present & ~unsigned{m_valuesSeen}) != 0) [[unlikely]] {
        takeFirstValues(slot, present);
    }
    // Only the columns the track has are written; the others are never touched.
    for (unsigned seen = m_valuesSeen; seen != 0; seen &= seen - 1) {
        const auto v = static_cast<std::size_t>(std::countr_zero(seen));
        s.Values[v][static_cast<std::size_t>(slot)] = sample.values[v];
    }
}

inline void TrackBuilder::keepNext()
{
    if (m_slots >= TrackCapacity) [[unlikely]] {
        m_nextKept = -1;
    } else if (m_thinning) {
        // The pick of slot k when m_total points are thinned to the store's capacity.
        m_nextKept = std::int64_t{m_slots} * (m_total - 1) / (TrackCapacity - 1);
    } else {
        m_nextKept = m_count;
    }
}

inline void TrackBuilder::setTime(std::int32_t slot, std::int64_t time)
{
    std::int64_t sinceFirstDay = 0;
    if (__builtin_sub_overflow(time, m_firstMidnight, &sinceFirstDay) ||
        sinceFirstDay > INT32_MAX || sinceFirstDay < INT32_MIN) [[unlikely]] {
        if (m_outOfRange < 0) {
            m_outOfRange = slot;
        }
        return;
    }
    if (sinceFirstDay < m_dayStart || sinceFirstDay - m_dayStart >= SecondsPerDay) [[unlikely]] {
        moveToDayOf(sinceFirstDay);
    }
    // Within a day the clock fits 32 bits, whose divisions by constants are cheap.
    const auto second = static_cast<std::uint32_t>(sinceFirstDay - m_dayStart);
    const auto whole = static_cast<std::int32_t>(sinceFirstDay);
    TrackData &s = m_store;
    s.Day[slot] = m_day;
    s.Hour[slot] = static_cast<std::int32_t>(second / 3600u);
    s.Minute[slot] = static_cast<std::int32_t>(second / 60u % 60u);
    s.Second[slot] = static_cast<std::int32_t>(second % 60u);
    s.Time[slot] = whole;
    m_maxTime = std::max(m_maxTime, whole);
    m_minTime = std::min(m_minTime, whole);
}

// Reads a file of a format that does not say how many points it holds, by pass(source,
// builder), one pass over the whole source: once, and where the file held more points than
// the store, once more from the start, knowing their number, to thin them evenly. pass
// returns how its read ended, before the builder finishes.
template<class Pass>
TrackReadResult ReadThinningToFit(ByteSource &source, TrackData &store, TrackFormat format,
                                  Pass &&pass)
{
    std::int64_t total = 0;
    {
        TrackBuilder builder(store, format);
        TrackReadResult result = pass(source, builder);
        if (!builder.needsSecondPass() || result.outcome != TrackReadResult::Outcome::Complete) {
            return builder.finish(std::move(result));
        }
        total = builder.count();
    }
    if (!source.rewind()) {
        TrackBuilder none(store, format);
        return none.finish(StoppedReading("the file holds " + std::to_string(total) +
                                          " points, and cannot be read a second time to thin "
                                          "them"));
    }
    TrackBuilder builder(store, format, total);
    TrackReadResult result = pass(source, builder);
    return builder.finish(std::move(result));
}

} // namespace pelmora
