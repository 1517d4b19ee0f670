#pragma once

// What the tests of the format readers share: the points they expect in the store, sources that
// fail or make their bytes as they are read, and the check of a load that stops at a fault.

#include "tests/support/ScratchStore.h"
#include "tests/support/TrackInvariants.h"
#include "track/ByteSource.h"
#include "track/TimeStamp.h"
#include "track/TrackFile.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora {

// A point as a test expects to find it in the store.
struct ExpectedPoint
{
    float x = 0;
    float y = 0;
    std::int64_t time = 0; // since 1970; for an untimed track, its order or its time since power-on
    // Elevation, speed, heart rate, cadence, power, temperature; NaN where absent.
    std::array<float, PointValueCount> values{
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
};

// Seconds since 1970 of the point in slot, whether the store is dated or not.
inline std::int64_t StoredTime(const TrackData &store, std::int32_t slot)
{
    const std::int64_t base = store.FirstDate == NoDate ? 0 : store.FirstDate * SecondsPerDay;
    return base + store.Time[slot];
}

inline bool SameMeasure(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Each of the store's points is the one of points in its slot, with its values and no others;
// the caller has checked that the store holds as many.
inline void ExpectEachStoredPoint(const TrackData &store, const std::vector<ExpectedPoint> &points)
{
    const float absent = std::numeric_limits<float>::quiet_NaN();
    for (std::int32_t i = 0; i < store.PointCount; ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        const ExpectedPoint &want = points[static_cast<std::size_t>(i)];
        EXPECT_EQ(store.X[i], want.x);
        EXPECT_EQ(store.Y[i], want.y);
        EXPECT_EQ(StoredTime(store, i), want.time);
        for (int v = 0; v < PointValueCount; ++v) {
            const auto which = static_cast<PointValue>(v);
            const float got = store.keeps(which) ? store.value(which, i) : absent;
            EXPECT_TRUE(SameMeasure(got, want.values[static_cast<std::size_t>(v)]))
                << "value " << v << ": " << got << " for " << want.values[std::size_t(v)];
        }
    }
}

// The store holds exactly points, in order, with their values and no others, and keeps the
// invariants of a track.
inline void ExpectStoredPoints(const TrackData &store, const std::vector<ExpectedPoint> &points)
{
    ASSERT_EQ(store.PointCount, static_cast<std::int32_t>(points.size()));
    EXPECT_EQ(BrokenTrackInvariant(store), "");
    ExpectEachStoredPoint(store, points);
}

inline std::vector<std::int32_t> StoredSegmentStarts(const TrackData &store)
{
    return {store.SegmentStart.begin(), store.SegmentStart.begin() + store.SegmentCount};
}

// A file a reader takes whole, and the points and segments it leaves in the store.
struct WholeReadCase
{
    const char *name;
    std::string text;
    std::vector<ExpectedPoint> points;
    std::vector<std::int32_t> segmentStarts{0};
};

inline void PrintTo(const WholeReadCase &row, std::ostream *out)
{
    *out << row.name;
}

inline void ExpectWholeRead(const TrackReadResult &result, const TrackData &store,
                            TrackFormat format, const WholeReadCase &c)
{
    ASSERT_EQ(result.outcome, TrackReadResult::Outcome::Complete) << result.problem;
    EXPECT_EQ(store.Format, format);
    ExpectStoredPoints(store, c.points);
    EXPECT_EQ(StoredSegmentStarts(store), c.segmentStarts);
}

// A file a reader stops in, the points it keeps and the problem it tells.
struct StoppedReadCase
{
    const char *name;
    std::string text;
    std::int32_t pointsKept;
    std::string problem;
};

inline void PrintTo(const StoppedReadCase &row, std::ostream *out)
{
    *out << row.name;
}

inline void ExpectStoppedRead(const TrackReadResult &result, const TrackData &store,
                              const StoppedReadCase &c)
{
    EXPECT_EQ(result.outcome, TrackReadResult::Outcome::Stopped);
    EXPECT_FALSE(result.declaresCount);
    EXPECT_EQ(result.problem, c.problem);
    EXPECT_EQ(store.PointCount, c.pointsKept);
    EXPECT_EQ(BrokenTrackInvariant(store), "");
}

// Gives its bytes, then fails, as a disk with a bad sector does.
class FailingSource : public ByteSource
{
public:
    explicit FailingSource(std::string_view bytes) : m_bytes(bytes) {}
    Block read(char *buffer, std::size_t size) override
    {
        const Block block = m_bytes.read(buffer, size);
        return block.count > 0 ? block : Block{0, EIO};
    }

private:
    MemorySource m_bytes;
};

// A source that counts what it was asked for, failing from a given byte on where told to.
class CountingSource : public ByteSource
{
public:
    explicit CountingSource(std::string_view bytes, std::size_t failAt = std::string_view::npos)
        : m_memory(bytes), m_failAt(failAt)
    {
    }
    Block read(char *buffer, std::size_t size) override
    {
        if (m_given >= m_failAt) {
            return {0, EIO};
        }
        const Block block = m_memory.read(buffer, std::min(size, m_failAt - m_given));
        m_given += block.count;
        return block;
    }
    bool rewind() override
    {
        m_given = 0;
        return m_memory.rewind();
    }
    [[nodiscard]] std::size_t given() const { return m_given; }

private:
    MemorySource m_memory;
    std::size_t m_failAt;
    std::size_t m_given = 0;
};

// Bytes made as they are read, never held whole: head, then length bytes of filler, then tail.
class LongLineSource : public ByteSource
{
public:
    LongLineSource(std::string head, std::int64_t length, char filler, std::string tail)
        : m_head(std::move(head)), m_length(length), m_filler(filler), m_tail(std::move(tail))
    {
    }

    Block read(char *buffer, std::size_t size) override
    {
        std::size_t count = 0;
        while (count < size && m_part < 3) {
            if (m_part == 1) {
                const auto fill = static_cast<std::size_t>(
                    std::min<std::int64_t>(m_length - m_at, std::int64_t(size - count)));
                std::memset(buffer + count, m_filler, fill);
                count += fill;
                m_at += std::int64_t(fill);
                m_part += m_at == m_length ? 1 : 0;
                m_at = m_part == 1 ? m_at : 0;
                continue;
            }
            const std::string &text = m_part == 0 ? m_head : m_tail;
            const std::size_t piece = std::min(text.size() - std::size_t(m_at), size - count);
            std::copy_n(text.data() + m_at, piece, buffer + count);
            count += piece;
            m_at += std::int64_t(piece);
            if (std::size_t(m_at) == text.size()) {
                ++m_part;
                m_at = 0;
            }
        }
        m_delivered += std::int64_t(count);
        return {count, 0};
    }

    [[nodiscard]] std::int64_t delivered() const { return m_delivered; }

private:
    std::string m_head;
    std::int64_t m_length;
    char m_filler;
    std::string m_tail;
    int m_part = 0;
    std::int64_t m_at = 0;
    std::int64_t m_delivered = 0;
};

inline long PeakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A file the whole-file layer stops loading: the points of it kept (0: the track before stays)
// and the user's message after "Track file "<name>", ".
struct LoadFaultCase
{
    const char *name;
    std::string text;
    int pointsKept;
    std::string complaint;
};

inline void PrintTo(const LoadFaultCase &row, std::ostream *out)
{
    *out << row.name;
}

// Loading the case's text as trackName over a store that holds one point already stops with
// its message: with its points loaded, or, when none is kept, the point before left as it was.
inline void ExpectLoadStops(const std::string &trackName, const LoadFaultCase &c, TrackData &store)
{
    {
        MemorySource earlier("1\n-7 7 0 0 0 0 0 7 0\n");
        LoadTrack(earlier, trackName, store);
    }
    const TrackSnapshot before(store);
    MemorySource source(c.text);
    try {
        LoadTrack(source, trackName, store);
        ADD_FAILURE() << "no error";
    } catch (const TrackFileError &error) {
        EXPECT_EQ(std::string(error.what()), "Track file \"" + trackName + "\", " + c.complaint);
        EXPECT_EQ(error.loadedSomething(), c.pointsKept > 0);
    }
    if (c.pointsKept == 0) {
        EXPECT_TRUE(TrackSnapshot(store) == before);
        return;
    }
    EXPECT_EQ(store.PointCount, c.pointsKept);
    EXPECT_EQ(BrokenTrackInvariant(store), "");
}

} // namespace pelmora
