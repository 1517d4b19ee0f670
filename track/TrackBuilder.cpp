#include "track/TrackBuilder.h"

#include "track/TimeStamp.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

// The pick of slot k when count points are thinned to the store's capacity.
std::int64_t Pick(std::int64_t slot, std::int64_t count)
{
    return slot * (count - 1) / (TrackCapacity - 1);
}

} // namespace

TrackBuilder::TrackBuilder(TrackData &store, TrackFormat format, std::int64_t total)
    : m_store(store), m_format(format), m_total(total)
{
    restart();
}

void TrackBuilder::restart()
{
    ResetBounds(m_store);
    m_store.PointCount = 0;
    m_store.SegmentCount = 0;
    m_store.KeptValues = 0;
    m_store.ThinnedFrom = 0;
    m_store.FirstDate = NoDate;
    m_count = 0;
    m_slots = 0;
    m_leading = 0;
    m_timed = 0;
    m_outOfRange = -1;
    m_firstDay = 0;
    m_segmentPending = true;
    m_valuesSeen = 0;
    m_firstTime.reset();
    m_lastTime.reset();
}

void TrackBuilder::add(const TrackSample &sample)
{
    const std::int64_t index = m_count++;
    if (sample.time) {
        if (!m_firstTime) {
            m_firstTime = sample.time;
            m_firstDay = FloorDivide(*sample.time, SecondsPerDay);
        }
        m_lastTime = sample.time;
    }
    const bool thinning = m_total > TrackCapacity;
    if (thinning ? index != Pick(m_slots, m_total) : m_slots >= TrackCapacity) {
        return; // a segment begun here starts at the next point kept
    }
    TrackData &s = m_store;
    const std::int32_t slot = m_slots++;
    if (m_segmentPending || slot == 0) {
        s.SegmentStart[static_cast<std::size_t>(s.SegmentCount++)] = slot;
        m_segmentPending = false;
    }
    s.X[slot] = sample.x;
    s.Y[slot] = sample.y;
    if (slot == 0) {
        s.MinX = sample.x;
        s.MaxY = s.MinY = sample.y;
    } else {
        s.MinX = std::min(s.MinX, sample.x);
        s.MaxY = std::max(s.MaxY, sample.y);
        s.MinY = std::min(s.MinY, sample.y);
    }
    if (m_lastTime) {
        // The point takes the last time known, in seconds from midnight of the first date.
        setTime(slot, *m_lastTime);
    } else {
        m_leading = slot + 1; // timed at the end, once the first time is known
    }
    for (int v = 0; v < PointValueCount; ++v) {
        const float value = sample.values[static_cast<std::size_t>(v)];
        auto &column = s.Values[static_cast<std::size_t>(v)];
        if ((m_valuesSeen >> v & 1) != 0) {
            column[slot] = value;
        } else if (!std::isnan(value)) {
            // The first point with this value: the ones before it are without.
            std::fill_n(column.begin(), slot, TrackSample::NoValue());
            column[slot] = value;
            m_valuesSeen = static_cast<std::uint8_t>(m_valuesSeen | 1u << v);
        }
    }
}

void TrackBuilder::setTime(std::int32_t slot, std::int64_t time)
{
    TrackData &s = m_store;
    const std::int64_t day = FloorDivide(time, SecondsPerDay);
    const std::int64_t second = time - day * SecondsPerDay;
    const std::int64_t total = (day - m_firstDay) * SecondsPerDay + second;
    if (total > INT32_MAX || total < INT32_MIN) {
        if (m_outOfRange < 0) {
            m_outOfRange = slot;
        }
        return;
    }
    const auto whole = static_cast<std::int32_t>(total);
    s.Day[slot] = static_cast<std::int32_t>(day - m_firstDay);
    s.Hour[slot] = static_cast<std::int32_t>(second / SecondsPerHour);
    s.Minute[slot] = static_cast<std::int32_t>(second / SecondsPerMinute % 60);
    s.Second[slot] = static_cast<std::int32_t>(second % SecondsPerMinute);
    s.Time[slot] = whole;
    if (m_timed == 0) {
        s.MaxTime = s.MinTime = whole;
    } else {
        s.MaxTime = std::max(s.MaxTime, whole);
        s.MinTime = std::min(s.MinTime, whole);
    }
    ++m_timed;
}

TrackReadResult TrackBuilder::finish(TrackReadResult result)
{
    TrackData &s = m_store;
    const bool thinned = m_total > TrackCapacity && m_count == m_total;
    // Before the first time, the first time; with no time at all, the order.
    for (std::int32_t slot = 0; slot < m_leading; ++slot) {
        setTime(slot, m_firstTime ? *m_firstTime : (thinned ? Pick(slot, m_total) : slot));
    }
    s.PointCount = m_slots;
    if (m_outOfRange >= 0) {
        if (result.outcome == TrackReadResult::Outcome::Complete) {
            result = StoppedReading("the times of point " + std::to_string(m_outOfRange + 1) +
                                    " and the first point lie more than 68 years apart");
        }
        // The track ends before the first point whose time the store cannot hold.
        const std::int32_t kept = m_outOfRange;
        ResetBounds(s);
        s.PointCount = 0;
        for (std::int32_t slot = 0; slot < kept; ++slot) {
            AppendTrackPoint(s, s.point(slot));
        }
        while (s.SegmentCount > 0 &&
               s.SegmentStart[static_cast<std::size_t>(s.SegmentCount - 1)] >= s.PointCount) {
            --s.SegmentCount;
        }
        // A value only the points past the end had is not the track's.
        for (int v = 0; v < PointValueCount; ++v) {
            const auto &column = s.Values[static_cast<std::size_t>(v)];
            if ((m_valuesSeen >> v & 1) != 0 &&
                std::all_of(column.begin(), column.begin() + kept,
                            [](float value) { return std::isnan(value); })) {
                m_valuesSeen = static_cast<std::uint8_t>(m_valuesSeen & ~(1u << v));
            }
        }
    }
    if (s.PointCount == 0) {
        ResetBounds(s);
        s.SegmentCount = 0;
    }
    s.KeptValues = s.PointCount > 0 ? m_valuesSeen : 0;
    s.DeclaredCount = static_cast<std::int32_t>(std::min<std::int64_t>(m_count, INT32_MAX));
    s.ThinnedFrom = thinned ? s.DeclaredCount : 0;
    s.FirstDate = m_firstTime && m_dated ? m_firstDay : NoDate;
    s.Format = m_format;
    return result;
}

} // namespace pelmora
