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
    : m_store(store), m_format(format), m_total(total), m_thinning(total > TrackCapacity)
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
    m_nextKept = 0;
    m_slots = 0;
    m_leading = 0;
    m_outOfRange = -1;
    m_firstDay = 0;
    m_firstMidnight = 0;
    m_day = 0;
    m_dayStart = 0;
    m_segmentPending = true;
    m_valuesSeen = 0;
    m_timeSeen = false;
    m_firstTime = m_lastTime = 0;
    m_minTime = INT32_MAX;
    m_maxTime = INT32_MIN;
}

void TrackBuilder::takeFirstTime(std::int64_t time)
{
    m_timeSeen = true;
    m_firstTime = time;
    m_firstDay = FloorDivide(time, SecondsPerDay);
    m_firstMidnight = m_firstDay * SecondsPerDay;
}

void TrackBuilder::startSegmentAt(std::int32_t slot, const TrackSample &sample)
{
    TrackData &s = m_store;
    s.SegmentStart[static_cast<std::size_t>(s.SegmentCount++)] = slot;
    m_segmentPending = false;
    if (slot == 0) {
        m_minX = sample.x;
        m_maxY = m_minY = sample.y;
    }
}

void TrackBuilder::takeFirstValues(std::int32_t slot, unsigned present)
{
    for (unsigned fresh = present & ~unsigned{m_valuesSeen}; fresh != 0; fresh &= fresh - 1) {
        const auto v = static_cast<std::size_t>(std::countr_zero(fresh));
        std::fill_n(m_store.Values[v].begin(), slot, TrackSample::NoValue());
    }
    m_valuesSeen = static_cast<std::uint8_t>(m_valuesSeen | present);
}

void TrackBuilder::moveToDayOf(std::int64_t sinceFirstDay)
{
    m_day = static_cast<std::int32_t>(FloorDivide(sinceFirstDay, SecondsPerDay));
    m_dayStart = std::int64_t{m_day} * SecondsPerDay;
}

TrackReadResult TrackBuilder::finish(TrackReadResult result)
{
    TrackData &s = m_store;
    const bool thinned = m_total > TrackCapacity && m_count == m_total;
    // Before the first time, the first time; with no time at all, the order.
    for (std::int32_t slot = 0; slot < m_leading; ++slot) {
        setTime(slot, m_timeSeen ? m_firstTime : (thinned ? Pick(slot, m_total) : slot));
    }
    s.PointCount = m_slots;
    if (m_slots > 0) {
        s.MinX = m_minX;
        s.MaxY = m_maxY;
        s.MinY = m_minY;
    }
    if (m_minTime <= m_maxTime) { // a slot was timed
        s.MinTime = m_minTime;
        s.MaxTime = m_maxTime;
    }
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
    s.FirstDate = m_timeSeen && m_dated ? m_firstDay : NoDate;
    s.Format = m_format;
    return result;
}

} // namespace pelmora
