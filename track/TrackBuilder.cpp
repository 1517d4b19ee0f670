#include "track/TrackBuilder.h"

#include "track/TimeStamp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelmora {

namespace {

// The pick of slot k when count points are thinned to the store's capacity.
std::int64_t Pick(std::int64_t slot, std::int64_t count)
{
    return slot * (count - 1) / (TrackCapacity - 1);
}

// A time of the store split into its day, hour, minute and second.
struct Clock
{
    std::int32_t day = 0, hour = 0, minute = 0, second = 0;
};

// time: seconds from the first midnight.
Clock SplitTime(std::int32_t time)
{
    // Rounded down, for the days before the first (a time earlier than the first one's): the
    // remainder of a negative time is negative, and takes a day from the quotient.
    const std::int32_t quotient = time / std::int32_t{86400};
    const std::int32_t rest = time - quotient * std::int32_t{86400};
    const std::int32_t before = rest >> 31; // -1 where rest < 0
    // Within a day the clock is unsigned, whose divisions by constants are cheapest.
    const auto second = static_cast<std::uint32_t>(rest + (before & std::int32_t{86400}));
    return {quotient + before, static_cast<std::int32_t>(second / 3600u),
            static_cast<std::int32_t>(second / 60u % 60u), static_cast<std::int32_t>(second % 60u)};
}

#if !defined(__SSE2__)
void SplitTimes(TrackData &s, std::int32_t count)
{
    // A track's times go on by a few seconds a point: while a time stays in the minute of the
    // one before, only its second moves on. The step in 64 bits: in 32, one from near the last
    // second the store holds to near its first would wrap round to a few seconds on.
    Clock clock = SplitTime(s.Time[0]);
    std::int32_t before = s.Time[0];
    for (std::int32_t slot = 0; slot < count; ++slot) {
        const std::int32_t time = s.Time[slot];
        const std::int64_t step = std::int64_t{time} - before;
        if (step >= 0 && step < 60 - clock.second) {
            clock.second += static_cast<std::int32_t>(step);
        } else {
            clock = SplitTime(time);
        }
        before = time;
        s.Day[slot] = clock.day;
        s.Hour[slot] = clock.hour;
        s.Minute[slot] = clock.minute;
        s.Second[slot] = clock.second;
    }
}

// The bounds of slots 0 to count - 1 (count > 0), as the first point starting them and each
// after folded in gives them. No coordinate is NaN, so the order of folding is free: lanes of
// a fixed number of slots each, which the compiler folds several at a time, then the lanes.
void FoldBounds(TrackData &s, std::int32_t count)
{
    constexpr std::int32_t Run = 8;
    std::array<float, Run> minX{}, maxY{}, minY{};
    std::array<std::int32_t, Run> minTime{}, maxTime{};
    minX.fill(s.X[0]);
    maxY.fill(s.Y[0]);
    minY.fill(s.Y[0]);
    minTime.fill(s.Time[0]);
    maxTime.fill(s.Time[0]);
    const auto fold = [&s, &minX, &maxY, &minY, &minTime, &maxTime](std::size_t lane,
                                                                    std::int32_t slot) {
        minX[lane] = std::min(minX[lane], s.X[slot]);
        maxY[lane] = std::max(maxY[lane], s.Y[slot]);
        minY[lane] = std::min(minY[lane], s.Y[slot]);
        minTime[lane] = std::min(minTime[lane], s.Time[slot]);
        maxTime[lane] = std::max(maxTime[lane], s.Time[slot]);
    };
    std::int32_t slot = 0;
    for (; slot + Run <= count; slot += Run) {
        for (std::int32_t k = 0; k < Run; ++k) {
            fold(static_cast<std::size_t>(k), slot + k);
        }
    }
    for (; slot < count; ++slot) {
        fold(0, slot);
    }
    s.MinX = *std::min_element(minX.begin(), minX.end());
    s.MaxY = *std::max_element(maxY.begin(), maxY.end());
    s.MinY = *std::min_element(minY.begin(), minY.end());
    s.MinTime = *std::min_element(minTime.begin(), minTime.end());
    s.MaxTime = *std::max_element(maxTime.begin(), maxTime.end());
}

void SplitTimesAndFoldBounds(TrackData &s, std::int32_t count)
{
    SplitTimes(s, count);
    FoldBounds(s, count);
}
#endif

#if defined(__SSE2__)
// SplitTimes and FoldBounds in one pass over the slots, four at a time: the bounds in the same
// lanes of eight slots, folded in the same order (minps and maxps keep the one folded first of
// two equal, as std::min and std::max do), so the same bounds to the bit, a -0 beside a 0 too;
// and the four slots' clocks at once where all lie in the minute of the slot before.
void SplitTimesAndFoldBounds(TrackData &s, std::int32_t count)
{
    const auto floats = [](const StoreColumn<float> &column, std::int32_t slot) {
        return _mm_loadu_ps(&column[static_cast<std::size_t>(slot)]);
    };
    const auto integers = [](const StoreColumn<std::int32_t> &column, std::int32_t slot) {
        return _mm_loadu_si128(
            reinterpret_cast<const __m128i *>(&column[static_cast<std::size_t>(slot)]));
    };
    const auto store = [](StoreColumn<std::int32_t> &column, std::int32_t slot, __m128i lanes) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(&column[static_cast<std::size_t>(slot)]),
                         lanes);
    };
    const auto pick = [](__m128i where, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(where, yes), _mm_andnot_si128(where, no));
    };
    // Lanes 0 to 3 and 4 to 7.
    __m128 minX[2] = {_mm_set1_ps(s.X[0]), _mm_set1_ps(s.X[0])};
    __m128 maxY[2] = {_mm_set1_ps(s.Y[0]), _mm_set1_ps(s.Y[0])};
    __m128 minY[2] = {maxY[0], maxY[0]};
    __m128i minTime[2] = {_mm_set1_epi32(s.Time[0]), _mm_set1_epi32(s.Time[0])};
    __m128i maxTime[2] = {minTime[0], minTime[0]};
    // The minute the last slot's time lies in: its first second (which may lie before the
    // first time the store holds), and its clock.
    Clock clock = SplitTime(s.Time[0]);
    std::int64_t minuteStart = std::int64_t{s.Time[0]} - clock.second;
    const auto splitOne = [&s, &clock, &minuteStart](std::int32_t slot) {
        const std::int32_t time = s.Time[slot];
        const std::int64_t second = std::int64_t{time} - minuteStart;
        if (second >= 0 && second < 60) {
            clock.second = static_cast<std::int32_t>(second);
        } else {
            clock = SplitTime(time);
            minuteStart = std::int64_t{time} - clock.second;
        }
        s.Day[slot] = clock.day;
        s.Hour[slot] = clock.hour;
        s.Minute[slot] = clock.minute;
        s.Second[slot] = clock.second;
    };
    // Within this of the first midnight, a time's distance from minuteStart cannot wrap round
    // 32 bits into the minute (from one near the last second the store holds, the first is 2^32
    // less a few seconds on).
    constexpr std::int64_t Reach = std::int64_t{1} << 30;
    std::int32_t slot = 0;
    for (; slot + 8 <= count; slot += 8) {
        for (std::size_t half = 0; half < 2; ++half) {
            const std::int32_t at = slot + 4 * static_cast<std::int32_t>(half);
            const __m128 x = floats(s.X, at);
            const __m128 y = floats(s.Y, at);
            const __m128i time = integers(s.Time, at);
            minX[half] = _mm_min_ps(x, minX[half]);
            maxY[half] = _mm_max_ps(y, maxY[half]);
            minY[half] = _mm_min_ps(y, minY[half]);
            minTime[half] = pick(_mm_cmplt_epi32(time, minTime[half]), time, minTime[half]);
            maxTime[half] = pick(_mm_cmpgt_epi32(time, maxTime[half]), time, maxTime[half]);
            const __m128i second =
                _mm_sub_epi32(time, _mm_set1_epi32(static_cast<std::int32_t>(minuteStart)));
            const __m128i inMinute = _mm_and_si128(_mm_cmpgt_epi32(second, _mm_set1_epi32(-1)),
                                                   _mm_cmplt_epi32(second, _mm_set1_epi32(60)));
            if (_mm_movemask_epi8(inMinute) == 0xFFFF && minuteStart > -Reach &&
                minuteStart < Reach) {
                store(s.Day, at, _mm_set1_epi32(clock.day));
                store(s.Hour, at, _mm_set1_epi32(clock.hour));
                store(s.Minute, at, _mm_set1_epi32(clock.minute));
                store(s.Second, at, second);
            } else {
                for (std::int32_t k = 0; k < 4; ++k) {
                    splitOne(at + k);
                }
            }
        }
    }
    std::array<float, 8> minXs{}, maxYs{}, minYs{};
    std::array<std::int32_t, 8> minTimes{}, maxTimes{};
    for (std::size_t half = 0; half < 2; ++half) {
        _mm_storeu_ps(&minXs[4 * half], minX[half]);
        _mm_storeu_ps(&maxYs[4 * half], maxY[half]);
        _mm_storeu_ps(&minYs[4 * half], minY[half]);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(&minTimes[4 * half]), minTime[half]);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(&maxTimes[4 * half]), maxTime[half]);
    }
    for (; slot < count; ++slot) {
        minXs[0] = std::min(minXs[0], s.X[slot]);
        maxYs[0] = std::max(maxYs[0], s.Y[slot]);
        minYs[0] = std::min(minYs[0], s.Y[slot]);
        minTimes[0] = std::min(minTimes[0], s.Time[slot]);
        maxTimes[0] = std::max(maxTimes[0], s.Time[slot]);
        splitOne(slot);
    }
    s.MinX = *std::min_element(minXs.begin(), minXs.end());
    s.MaxY = *std::max_element(maxYs.begin(), maxYs.end());
    s.MinY = *std::min_element(minYs.begin(), minYs.end());
    s.MinTime = *std::min_element(minTimes.begin(), minTimes.end());
    s.MaxTime = *std::max_element(maxTimes.begin(), maxTimes.end());
}
#endif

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
    m_nextKept = m_thinning ? 0 : -1;
    m_slots = 0;
    m_leading = 0;
    m_outOfRange = -1;
    m_firstDay = 0;
    m_firstMidnight = 0;
    m_timeLow = 0;
    m_timeSpan = 0;
    m_segmentPending = true;
    m_valuesSeen = 0;
    m_timeSeen = false;
    m_firstTime = m_lastTime = 0;
    m_plainEnd = plainEnd();
}

std::int64_t TrackBuilder::plainEnd() const
{
    return m_thinning || m_segmentPending ? 0 : m_readyEnd;
}

void TrackBuilder::readySlotsFrom(std::int32_t slot)
{
    if (slot < m_readyEnd) {
        return;
    }
    const std::int32_t end = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{slot} + ReadySlotsAhead, TrackCapacity));
    ReadyStoreSlots(m_store, slot, end, ReadyPlace | ReadyTime | ReadyValues(m_valuesSeen));
    m_readyEnd = end;
}

void TrackBuilder::addAside(const TrackSample &sample)
{
    const std::int64_t index = m_count++;
    if (m_thinning ? index != m_nextKept : index >= TrackCapacity) {
        // Not kept; a kept point without a time may yet take this one's.
        if (sample.time) {
            if (!m_timeSeen) {
                takeFirstTime(*sample.time);
            }
            m_lastTime = *sample.time;
        }
        return;
    }
    auto slot = static_cast<std::int32_t>(index);
    if (m_thinning) {
        slot = m_slots++;
        m_nextKept = m_slots >= TrackCapacity ? -1 : Pick(m_slots, m_total);
    }
    if (m_segmentPending) {
        startSegmentAt(slot);
    }
    readySlotsFrom(slot);
    put(slot, sample, AllValueBits);
    m_plainEnd = plainEnd();
}

std::int32_t TrackBuilder::slots() const
{
    return m_thinning ? m_slots
                      : static_cast<std::int32_t>(std::min<std::int64_t>(m_count, TrackCapacity));
}

void TrackBuilder::putTimeAside(std::int32_t slot, std::optional<std::int64_t> time)
{
    if (time) {
        if (!m_timeSeen) {
            takeFirstTime(*time);
        }
        m_lastTime = *time;
        setTime(slot, *time);
    } else if (m_timeSeen) {
        setTime(slot, m_lastTime); // the last time known
    } else {
        m_leading = slot + 1; // timed at the end, once the first time is known
    }
}

void TrackBuilder::takeFirstTime(std::int64_t time)
{
    m_timeSeen = true;
    m_firstTime = time;
    m_firstDay = FloorDivide(time, SecondsPerDay);
    m_firstMidnight = m_firstDay * SecondsPerDay;
    // The times whose distance from the first midnight fits 32 bits, where such are.
    std::int64_t low = 0, high = 0;
    if (__builtin_add_overflow(m_firstMidnight, std::int64_t{INT32_MIN}, &low)) {
        low = INT64_MIN;
    }
    if (__builtin_add_overflow(m_firstMidnight, std::int64_t{INT32_MAX}, &high)) {
        high = INT64_MAX;
    }
    m_timeLow = static_cast<std::uint64_t>(low);
    m_timeSpan = static_cast<std::uint64_t>(high) - m_timeLow + 1;
}

void TrackBuilder::setTime(std::int32_t slot, std::int64_t time)
{
    std::int64_t sinceFirstDay = 0;
    if (__builtin_sub_overflow(time, m_firstMidnight, &sinceFirstDay) ||
        sinceFirstDay > INT32_MAX || sinceFirstDay < INT32_MIN) {
        if (m_outOfRange < 0) {
            m_outOfRange = slot;
        }
        return;
    }
    m_store.Time[slot] = static_cast<std::int32_t>(sinceFirstDay);
}

void TrackBuilder::startSegmentAt(std::int32_t slot)
{
    TrackData &s = m_store;
    s.SegmentStart[static_cast<std::size_t>(s.SegmentCount++)] = slot;
    m_segmentPending = false;
}

void TrackBuilder::takeFirstValues(std::int32_t slot, unsigned present)
{
    for (unsigned fresh = present & ~unsigned{m_valuesSeen}; fresh != 0; fresh &= fresh - 1) {
        const auto v = static_cast<std::size_t>(std::countr_zero(fresh));
        std::fill_n(m_store.Values[v].begin(), slot, TrackSample::NoValue());
    }
    m_valuesSeen = static_cast<std::uint8_t>(m_valuesSeen | present);
}

TrackStretch::TrackStretch(TrackData &store, std::int32_t begin, std::int32_t end)
    : m_store(store), m_begin(begin), m_end(end), m_next(begin)
{
}

void TrackStretch::takeFirstValues(std::int32_t slot, unsigned present)
{
    for (unsigned fresh = present & ~unsigned{m_valuesSeen}; fresh != 0; fresh &= fresh - 1) {
        const auto v = static_cast<std::size_t>(std::countr_zero(fresh));
        std::fill(m_store.Values[v].begin() + m_begin, m_store.Values[v].begin() + slot,
                  TrackSample::NoValue());
    }
    m_valuesSeen = static_cast<std::uint8_t>(m_valuesSeen | present);
}

bool TrackBuilder::append(const TrackStretch &stretch)
{
    if (m_thinning || !stretch.whole() || m_count != stretch.m_begin) {
        return false;
    }
    TrackData &s = m_store;
    const std::int32_t begin = stretch.m_begin;
    const std::int32_t end = stretch.m_end;
    if (begin == end) {
        m_segmentPending = m_segmentPending || stretch.m_segmentPending;
        m_plainEnd = plainEnd();
        return true;
    }
    // A segment pending before the stretch starts at its first point, as does one it began.
    if (m_segmentPending &&
        (stretch.m_segmentStarts.empty() || stretch.m_segmentStarts.front() != begin)) {
        startSegmentAt(begin);
    }
    for (const std::int32_t start : stretch.m_segmentStarts) {
        startSegmentAt(start);
    }
    m_segmentPending = stretch.m_segmentPending;

    // The stretch's first points without a time take the last time before, or, where none was,
    // are timed when the read ends with the others before the first time.
    const std::int32_t timedFrom = begin + stretch.m_leading;
    if (m_timeSeen) {
        for (std::int32_t slot = begin; slot < timedFrom; ++slot) {
            setTime(slot, m_lastTime);
        }
    } else {
        m_leading = timedFrom;
    }
    if (stretch.m_timeSeen) {
        if (!m_timeSeen) {
            takeFirstTime(stretch.m_firstTime);
        }
        // From the stretch's first midnight to the track's, whole days apart.
        std::int64_t shift = 0;
        if (__builtin_sub_overflow(stretch.m_midnight, m_firstMidnight, &shift)) {
            return false;
        }
        if (shift != 0) {
            for (std::int32_t slot = timedFrom; slot < end; ++slot) {
                const std::int64_t time = std::int64_t{s.Time[slot]} + shift;
                if (time > INT32_MAX || time < INT32_MIN) {
                    return false;
                }
                s.Time[slot] = static_cast<std::int32_t>(time);
            }
        }
        m_lastTime = stretch.m_lastTime;
    }

    // Each value the track has in every slot: NaN in a stretch that had none of it.
    for (unsigned missing = m_valuesSeen & ~unsigned{stretch.m_valuesSeen}; missing != 0;
         missing &= missing - 1) {
        const auto v = static_cast<std::size_t>(std::countr_zero(missing));
        std::fill(s.Values[v].begin() + begin, s.Values[v].begin() + end, TrackSample::NoValue());
    }
    if (const unsigned fresh = stretch.m_valuesSeen & ~unsigned{m_valuesSeen}; fresh != 0) {
        takeFirstValues(begin, fresh);
    }
    m_count = end;
    m_plainEnd = plainEnd();
    return true;
}

TrackReadResult TrackBuilder::finish(TrackReadResult result)
{
    TrackData &s = m_store;
    const bool thinned = m_total > TrackCapacity && m_count == m_total;
    // Before the first time, the first time; with no time at all, the order.
    for (std::int32_t slot = 0; slot < m_leading; ++slot) {
        setTime(slot, m_timeSeen ? m_firstTime : (thinned ? Pick(slot, m_total) : slot));
    }
    std::int32_t kept = slots();
    if (m_outOfRange >= 0) {
        if (result.outcome == TrackReadResult::Outcome::Complete) {
            result = StoppedReading("the times of point " + std::to_string(m_outOfRange + 1) +
                                    " and the first point lie more than 68 years apart");
        }
        // The track ends before the first point whose time the store cannot hold.
        kept = m_outOfRange;
        while (s.SegmentCount > 0 &&
               s.SegmentStart[static_cast<std::size_t>(s.SegmentCount - 1)] >= kept) {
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
    ResetBounds(s);
    s.PointCount = kept;
    if (kept > 0) {
        ReadyStoreSlots(s, 0, kept, ReadyTimeParts);
        SplitTimesAndFoldBounds(s, kept);
    } else {
        s.SegmentCount = 0;
    }
    s.KeptValues = kept > 0 ? m_valuesSeen : 0;
    s.DeclaredCount = static_cast<std::int32_t>(std::min<std::int64_t>(m_count, INT32_MAX));
    s.ThinnedFrom = thinned ? s.DeclaredCount : 0;
    s.FirstDate = m_timeSeen && m_dated ? m_firstDay : NoDate;
    s.Format = m_format;
    return result;
}

} // namespace pelmora
