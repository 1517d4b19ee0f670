#pragma once

#include "track/ByteSource.h"
#include "track/TrackReadResult.h"
#include "track/TrackStore.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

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
    void add(const TrackSample &sample);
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
    // Gives slot its time (seconds since 1970) as the store keeps it, and folds it into the
    // time bounds; a time the store cannot hold marks where the track must end.
    void setTime(std::int32_t slot, std::int64_t time);

    TrackData &m_store;
    TrackFormat m_format;
    std::int64_t m_total;
    std::int64_t m_count = 0;
    std::int32_t m_slots = 0;
    std::int32_t m_leading = 0;     // the slots before the first time, timed when the read ends
    std::int32_t m_timed = 0;       // slots timed so far
    std::int32_t m_outOfRange = -1; // the first slot whose time the store cannot hold
    std::int64_t m_firstDay = 0;    // of the first time, in days since 1970
    bool m_segmentPending = true;
    bool m_dated = true;
    std::uint8_t m_valuesSeen = 0;
    std::optional<std::int64_t> m_firstTime, m_lastTime;
};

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
