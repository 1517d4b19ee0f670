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
#include <vector>

namespace pelmora {

// Every value a point may have, by PointValue bit.
inline constexpr unsigned AllValueBits = (1u << PointValueCount) - 1;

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

// Of the values unseen (PointValue bits), those sample has, each looked at alone: a reader has
// just set them one by one, and one load of several would wait for those stores to reach the
// cache.
[[gnu::always_inline]] inline unsigned FreshValues(const TrackSample &sample, unsigned unseen)
{
    unsigned fresh = 0;
    for (; unseen != 0; unseen &= unseen - 1) {
        const auto v = static_cast<std::size_t>(std::countr_zero(unseen));
        fresh |= (std::isnan(sample.values[v]) ? 0u : 1u) << v;
    }
    return fresh;
}

// The points of one stretch of a file, read apart from the rest (on a thread of its own) into
// the slots a count of its points gave it, as TrackBuilder::add would put them there but for
// what only the points before can tell: the day its times count from (its own first time's, here),
// the time of its first points where they have none, whether its first point starts a segment,
// and the values only other stretches have. TrackBuilder::append joins the stretches in file
// order and settles those. It writes no slot outside its own.
class TrackStretch
{
public:
    // The slots begin to end - 1 of store, every one of which the stretch is to fill.
    TrackStretch(TrackData &store, std::int32_t begin, std::int32_t end);

    void startSegment() { m_segmentPending = true; }
    void add(const TrackSample &sample, unsigned given = AllValueBits);

    [[nodiscard]] std::int64_t count() const { return m_next - m_begin + m_beyond; }
    // Whether the stretch took a point for each of its slots and no more, each time within 68
    // years of its first: else it cannot be joined, and the file is read another way.
    [[nodiscard]] bool whole() const { return m_next == m_end && m_beyond == 0 && !m_timeTooFar; }

private:
    friend class TrackBuilder;

    // present holds a value the stretch had not had: its slots before are without it.
    [[gnu::noinline]] void takeFirstValues(std::int32_t slot, unsigned present);

    TrackData &m_store;
    std::int32_t m_begin;
    std::int32_t m_end;
    std::int32_t m_next;
    std::int64_t m_beyond = 0; // the points that found no slot
    bool m_segmentPending = false;
    std::vector<std::int32_t> m_segmentStarts; // of the stretch's points that start one
    std::int32_t m_leading = 0;                // the slots from m_begin without a time before
    bool m_timeSeen = false;
    bool m_timeTooFar = false;
    std::int64_t m_firstTime = 0, m_lastTime = 0;
    std::int64_t m_midnight = 0; // of the first time, which the slots' times count from
    std::uint8_t m_valuesSeen = 0;
};

// Gathers the points a reader finds into the store, the same way for every format that
// has dates: times become seconds since midnight UTC of the first timed point's date (the
// date kept with the track), a point without a time takes the one before it (the first that
// follows, for leading ones), a track without any time is timed by its order, one second a
// point. Segments are kept where a point starts one. Up to the store's capacity; a reader
// that is told how many points the file holds (by a pass before) takes them thinned evenly
// to it, the first and the last kept.
//
// A point costs its stores and little more: what a file decides once (thinning, a segment,
// a first time, a first value) is out of line, and what follows from the slots alone (a time's day,
// hour, minute and second, the bounds) is worked out for all of them when the read ends.
class TrackBuilder
{
public:
    // total: the points the file holds, where a pass before has counted them; 0 when not
    // known, and then the points beyond the capacity are only counted.
    TrackBuilder(TrackData &store, TrackFormat format, std::int64_t total = 0);

    // The next point added starts a segment of its own. A segment that gets no point counts
    // for nothing.
    void startSegment()
    {
        m_segmentPending = true;
        m_plainEnd = 0; // the next point is taken aside, where the segment starts
    }
    // given: the values (by PointValue bit) that the reader may have set in sample; the others
    // are NaN, and are not looked at. Inline, below: a reader calls it for every point.
    void add(const TrackSample &sample, unsigned given = AllValueBits);
    // Forgets every point taken so far (a reader that finds the points it wants only later).
    void restart();

    // Where a reader may write points straight into the store's columns, as many at once as
    // it has, each of them one that add() would put in the next slot the plain way: within
    // the room, timed within the store's reach of the first time (so not before a first time
    // is known), and without a value the track has not had.
    struct PlainSlots
    {
        std::int32_t first = 0; // the next slot
        std::int64_t room = 0;  // the slots from first on that the plain way fills
        // A time t (seconds since 1970) fits when t - timeLow, unsigned, is below timeSpan;
        // the slot then holds t - firstMidnight.
        std::uint64_t timeLow = 0;
        std::uint64_t timeSpan = 0;
        std::int64_t firstMidnight = 0;
        // The columns written for each point, by PointValue bit: NaN where it has no value.
        // The others are not written, and a point with one of them goes through add().
        unsigned valuesSeen = 0;
    };
    [[nodiscard]] PlainSlots plainSlots() const
    {
        return {static_cast<std::int32_t>(m_count),
                std::max<std::int64_t>(m_plainEnd - m_count, 0),
                m_timeLow,
                m_timeSpan,
                m_firstMidnight,
                m_valuesSeen};
    }
    [[nodiscard]] TrackData &store() const { return m_store; }
    // The reader wrote count points from plainSlots().first on, the last of them at lastTime.
    void takePlain(std::int32_t count, std::int64_t lastTime)
    {
        m_count += count;
        m_lastTime = lastTime;
    }
    // Takes the points of stretch, which follows the points taken so far in the file and holds
    // the slots after theirs, as add would have taken them one by one. False, with the store
    // half changed, where it cannot: a stretch not whole, a time more than 68 years from the
    // first, or a builder that thins (the file must then be read whole on one thread).
    [[nodiscard]] bool append(const TrackStretch &stretch);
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
    // A point the plain path does not take: while thinning, past the capacity, or where a
    // segment starts.
    [[gnu::noinline]] void addAside(const TrackSample &sample);
    // Where the plain path stops taking points.
    [[nodiscard]] std::int64_t plainEnd() const;
    // Makes the slots from slot on ready for the columns a point writes, if they are not.
    void readySlotsFrom(std::int32_t slot);
    // Writes the point into slot.
    void put(std::int32_t slot, const TrackSample &sample, unsigned given);
    // The time of a point that is not simply one within reach of the first: none, the very
    // first, or one the store cannot hold.
    [[gnu::noinline]] void putTimeAside(std::int32_t slot, std::optional<std::int64_t> time);
    // The first timed point: the track's date, and the day its times count from.
    void takeFirstTime(std::int64_t time);
    // A point that starts a segment.
    void startSegmentAt(std::int32_t slot);
    // present holds a value the track had not had: the slots before are without it.
    [[gnu::noinline]] void takeFirstValues(std::int32_t slot, unsigned present);
    // Gives slot its time (seconds since 1970) as seconds from the first midnight; a time the
    // store cannot hold marks where the track must end.
    void setTime(std::int32_t slot, std::int64_t time);
    // The slots taken so far.
    [[nodiscard]] std::int32_t slots() const;

    TrackData &m_store;
    TrackFormat m_format;
    std::int64_t m_total;
    bool m_thinning; // more points than the store holds, their number known
    // Below it, the point of index m_count takes slot m_count: not thinning, not full, no
    // segment pending.
    std::int64_t m_plainEnd = 0;
    std::int64_t m_count = 0;
    // Slots below it are made ready to write (see ReadyStoreSlots); the plain path stops there.
    std::int32_t m_readyEnd = 0;
    // Thinning: the index of the next point to take a slot (-1: none), and the slots taken.
    std::int64_t m_nextKept = 0;
    std::int32_t m_slots = 0;
    std::int32_t m_leading = 0;       // the slots before the first time, timed when the read ends
    std::int32_t m_outOfRange = -1;   // the first slot whose time the store cannot hold
    std::int64_t m_firstDay = 0;      // of the first time, in days since 1970
    std::int64_t m_firstMidnight = 0; // m_firstDay in seconds
    // The times the store holds, from the first midnight less 2^31 s: a time t is one when
    // t - m_timeLow, unsigned, is below m_timeSpan; none is before the first time.
    std::uint64_t m_timeLow = 0;
    std::uint64_t m_timeSpan = 0;
    bool m_segmentPending = true;
    bool m_dated = true;
    std::uint8_t m_valuesSeen = 0;
    bool m_timeSeen = false; // m_firstTime and m_lastTime hold times
    std::int64_t m_firstTime = 0, m_lastTime = 0;
};

[[gnu::always_inline]] inline void TrackBuilder::add(const TrackSample &sample, unsigned given)
{
    if (m_count >= m_plainEnd) [[unlikely]] {
        addAside(sample);
        return;
    }
    const auto slot = static_cast<std::int32_t>(m_count++);
    put(slot, sample, given);
}

[[gnu::always_inline]] inline void TrackBuilder::put(std::int32_t slot, const TrackSample &sample,
                                                     unsigned given)
{
    TrackData &s = m_store;
    s.X[slot] = sample.x;
    s.Y[slot] = sample.y;
    if (sample.time && static_cast<std::uint64_t>(*sample.time) - m_timeLow < m_timeSpan) {
        m_lastTime = *sample.time;
        s.Time[slot] = static_cast<std::int32_t>(*sample.time - m_firstMidnight);
    } else {
        putTimeAside(slot, sample.time);
    }
    if (m_valuesSeen == AllValueBits) {
        // A track with every value (a bike computer's): no value can be new.
#pragma GCC unroll 6
        for (std::size_t v = 0; v < PointValueCount; ++v) {
            s.Values[v][static_cast<std::size_t>(slot)] = sample.values[v];
        }
        return;
    }
    // The values the track has not had.
    const unsigned fresh = FreshValues(sample, given & ~unsigned{m_valuesSeen});
    if (fresh != 0) [[unlikely]] {
        takeFirstValues(slot, fresh);
    }
    // Only the columns the track has are written; the others are never touched. Unrolled, a
    // column is a test and a store, and a reader that gives few values (known where it calls)
    // tests only those: the track's others are written apart, with the NaN the sample has.
    const unsigned seen = m_valuesSeen;
    const unsigned written = seen & given;
#pragma GCC unroll 6
    for (std::size_t v = 0; v < PointValueCount; ++v) {
        if ((written >> v & 1u) != 0) {
            s.Values[v][static_cast<std::size_t>(slot)] = sample.values[v];
        }
    }
    for (unsigned other = seen & ~given; other != 0; other &= other - 1) {
        const auto v = static_cast<std::size_t>(std::countr_zero(other));
        s.Values[v][static_cast<std::size_t>(slot)] = sample.values[v];
    }
}

[[gnu::always_inline]] inline void TrackStretch::add(const TrackSample &sample, unsigned given)
{
    if (m_next >= m_end) [[unlikely]] {
        ++m_beyond;
        return;
    }
    const std::int32_t slot = m_next++;
    TrackData &s = m_store;
    if (m_segmentPending) [[unlikely]] {
        m_segmentStarts.push_back(slot);
        m_segmentPending = false;
    }
    s.X[slot] = sample.x;
    s.Y[slot] = sample.y;
    if (sample.time) {
        if (!m_timeSeen) [[unlikely]] {
            m_timeSeen = true;
            m_firstTime = *sample.time;
            m_midnight = FloorDivide(*sample.time, SecondsPerDay) * SecondsPerDay;
        }
        m_lastTime = *sample.time;
        std::int64_t since = 0;
        if (__builtin_sub_overflow(*sample.time, m_midnight, &since) || since > INT32_MAX ||
            since < INT32_MIN) [[unlikely]] {
            m_timeTooFar = true;
        }
        s.Time[slot] = static_cast<std::int32_t>(since);
    } else if (m_timeSeen) {
        s.Time[slot] = static_cast<std::int32_t>(m_lastTime - m_midnight);
    } else {
        m_leading = slot - m_begin + 1;
    }
    // The values as TrackBuilder::put writes them: each the stretch has had in every slot
    // from its first, NaN where the point has none.
    const unsigned fresh = FreshValues(sample, given & ~unsigned{m_valuesSeen});
    if (fresh != 0) [[unlikely]] {
        takeFirstValues(slot, fresh);
    }
    for (unsigned seen = m_valuesSeen; seen != 0; seen &= seen - 1) {
        const auto v = static_cast<std::size_t>(std::countr_zero(seen));
        s.Values[v][static_cast<std::size_t>(slot)] = sample.values[v];
    }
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
