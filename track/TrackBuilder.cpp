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
    // Until the read ends, a slot holds its time in seconds since 1970, split into a day and
    // a second of it; Minute marks a leading point whose time is not known yet.
    const std::optional<std::int64_t> &time = m_lastTime;
    s.Minute[slot] = time ? 0 : -1;
    const std::int64_t day = time ? FloorDivide(*time, SecondsPerDay) : 0;
    s.Day[slot] = static_cast<std::int32_t>(day);
    s.Second[slot] = static_cast<std::int32_t>(time ? *time - day * SecondsPerDay : 0);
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

TrackReadResult TrackBuilder::finish(TrackReadResult result)
{
    TrackData &s = m_store;
    const std::int32_t count = m_slots;
    const std::int64_t firstDay = m_firstTime ? FloorDivide(*m_firstTime, SecondsPerDay) : 0;
    const bool thinned = m_total > TrackCapacity && m_count == m_total;
    s.PointCount = 0;
    for (std::int32_t slot = 0; slot < count; ++slot) {
        std::int64_t time = std::int64_t{s.Day[slot]} * SecondsPerDay + s.Second[slot];
        if (s.Minute[slot] < 0) {
            // Before the first time, the first time; with no time at all, the order.
            time = m_firstTime ? *m_firstTime : (thinned ? Pick(slot, m_total) : slot);
        }
        const std::int64_t day = FloorDivide(time, SecondsPerDay) - firstDay;
        const std::int64_t second = time - FloorDivide(time, SecondsPerDay) * SecondsPerDay;
        const std::int64_t total = day * SecondsPerDay + second;
        if (total > INT32_MAX || total < INT32_MIN) {
            if (result.outcome == TrackReadResult::Outcome::Complete) {
                result = StoppedReading("the times of point " + std::to_string(slot + 1) +
                                        " and the first point lie more than 68 years apart");
            }
            break;
        }
        const TrackPoint point{s.X[slot],
                               s.Y[slot],
                               static_cast<std::int32_t>(day),
                               static_cast<std::int32_t>(second / SecondsPerHour),
                               static_cast<std::int32_t>(second / SecondsPerMinute % 60),
                               static_cast<std::int32_t>(second % SecondsPerMinute),
                               static_cast<std::int32_t>(total)};
        AppendTrackPoint(s, point);
    }
    while (s.SegmentCount > 0 &&
           s.SegmentStart[static_cast<std::size_t>(s.SegmentCount - 1)] >= s.PointCount) {
        --s.SegmentCount; // the points of the segments past a time out of range are gone
    }
    s.KeptValues = s.PointCount > 0 ? m_valuesSeen : 0;
    s.DeclaredCount = static_cast<std::int32_t>(std::min<std::int64_t>(m_count, INT32_MAX));
    s.ThinnedFrom = thinned ? s.DeclaredCount : 0;
    s.FirstDate = m_firstTime && m_dated ? firstDay : NoDate;
    s.Format = m_format;
    return result;
}

} // namespace pelmora
