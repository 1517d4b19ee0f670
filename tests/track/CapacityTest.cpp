// The store at its capacity: files of exactly as many points as it holds, one more, and far
// more, in the text format and in GPX, from sources that can start again and from one that
// cannot. The files are made as they are read, never held whole.
#include "tests/support/ScratchStore.h"
#include "tests/support/TrackInvariants.h"
#include "tests/support/TrackText.h"
#include "track/ByteSource.h"
#include "track/TrackFile.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace pelmora;

namespace {

// The bytes of a head, then of record(0) .. record(count - 1), then of a tail, made as they
// are read.
class GeneratedSource : public ByteSource
{
public:
    GeneratedSource(std::string head, std::int64_t count,
                    std::function<void(std::int64_t, std::string &)> record, std::string tail,
                    bool rewinds = true)
        : m_head(std::move(head)), m_count(count), m_record(std::move(record)),
          m_tail(std::move(tail)), m_rewinds(rewinds)
    {
        m_pending = m_head;
    }

    Block read(char *buffer, std::size_t size) override
    {
        std::size_t given = 0;
        while (given < size) {
            if (m_at == m_pending.size()) {
                m_pending.clear();
                m_at = 0;
                if (m_next < m_count) {
                    // A few thousand records at once: the test is about the reader's speed.
                    for (int i = 0; i < 4096 && m_next < m_count; ++i) {
                        m_record(m_next++, m_pending);
                    }
                } else if (!m_tailGiven) {
                    m_pending = m_tail;
                    m_tailGiven = true;
                } else {
                    break;
                }
            }
            const std::size_t take = std::min(size - given, m_pending.size() - m_at);
            std::memcpy(buffer + given, m_pending.data() + m_at, take);
            m_at += take;
            given += take;
        }
        return {given, 0};
    }

    bool rewind() override
    {
        if (!m_rewinds) {
            return false;
        }
        m_pending = m_head;
        m_at = 0;
        m_next = 0;
        m_tailGiven = false;
        return true;
    }

private:
    std::string m_head;
    std::int64_t m_count;
    std::function<void(std::int64_t, std::string &)> m_record;
    std::string m_tail;
    bool m_rewinds;
    std::string m_pending;
    std::size_t m_at = 0;
    std::int64_t m_next = 0;
    bool m_tailGiven = false;
};

void AppendNumber(std::string &to, std::int64_t value)
{
    to += std::to_string(value);
}

// Text record i: X = -(i mod 1000), Y = i mod 89, at second i.
void TextRecord(std::int64_t i, std::string &to)
{
    to += '-';
    AppendNumber(to, i % 1000);
    to += ' ';
    AppendNumber(to, i % 89);
    to += " 0 0 0 0 0 ";
    AppendNumber(to, i);
    to += " 0\n";
}

// GPX point i: lon i mod 1000 / 8, lat 1, in segments of segmentLength points.
std::function<void(std::int64_t, std::string &)> GpxPoint(std::int64_t segmentLength)
{
    return [segmentLength](std::int64_t i, std::string &to) {
        if (i > 0 && i % segmentLength == 0) {
            to += "</trkseg><trkseg>";
        }
        to += "<trkpt lat=\"1\" lon=\"";
        AppendNumber(to, i % 1000);
        to += "e-3\"/>";
    };
}

const std::string GpxHead = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>";
const std::string GpxTail = "</trkseg></trk></gpx>";

// The slot of the k-th point kept when count points are thinned to the capacity.
std::int64_t Picked(std::int64_t slot, std::int64_t count)
{
    return slot * (count - 1) / (TrackCapacity - 1);
}

TEST(Capacity, AGpxFileOfExactlyTheCapacityIsReadWholeAndOneMoreIsThinned)
{
    TrackData &store = ScratchStore<0>();
    const struct
    {
        const char *name;
        std::int64_t count;
        bool rewinds;
    } cases[] = {
        {"AtCapacity", TrackCapacity, true},
        {"OneMore", std::int64_t{TrackCapacity} + 1, true},
        {"OneMoreFromAPipe", std::int64_t{TrackCapacity} + 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearTrack(store);
        // Segments of a million points, so that the thinning meets segment starts.
        GeneratedSource source(GpxHead, c.count, GpxPoint(1000000), GpxTail, c.rewinds);
        LoadTrack(source, MemoryTrackName, store);
        ASSERT_EQ(store.PointCount, TrackCapacity);
        EXPECT_EQ(store.DeclaredCount, c.count);
        const bool thinned = c.count > TrackCapacity;
        EXPECT_EQ(store.ThinnedFrom, thinned ? c.count : 0);
        for (const std::int64_t slot : {std::int64_t{0}, std::int64_t{1}, std::int64_t{5000000},
                                        std::int64_t{TrackCapacity} - 1}) {
            const std::int64_t picked = thinned ? Picked(slot, c.count) : slot;
            EXPECT_EQ(store.X[slot], float(double(picked % 1000) * 1e-3)) << slot;
            EXPECT_EQ(store.Time[slot], picked) << slot; // untimed: timed by the file's order
        }
        // 17 segments of a million points begin in the file; each starts at the first point
        // kept from it.
        ASSERT_EQ(store.SegmentCount, 17);
        for (std::int32_t k = 1; k < store.SegmentCount; ++k) {
            const std::int32_t start = store.SegmentStart[k];
            EXPECT_GE(thinned ? Picked(start, c.count) : start, k * 1000000) << k;
            EXPECT_LT(thinned ? Picked(start - 1, c.count) : start - 1, k * 1000000) << k;
        }
        EXPECT_EQ(BrokenTrackInvariant(store), "");
    }
}

// A file of more points than the store holds is thinned as it is read, so that a fault after
// them still leaves them thinned: which needs the number of point tags before the read, though
// nearly every file has too few of any tag to need it counted.
TEST(Capacity, AGpxFileOfOneMoreThanTheCapacityCutShortKeepsItsPointsThinned)
{
    TrackData &store = ScratchStore<0>();
    const std::int64_t count = std::int64_t{TrackCapacity} + 1;
    GeneratedSource source(
        GpxHead, count,
        [](std::int64_t i, std::string &to) {
            to += "<trkpt lat=\"1\" lon=\"";
            AppendNumber(to, i % 1000);
            to += "e-3\"/>\n";
        },
        "");
    try {
        LoadTrack(source, MemoryTrackName, store);
        ADD_FAILURE() << "no error";
    } catch (const TrackFileError &error) {
        EXPECT_EQ(std::string(error.what()),
                  "Track file \"" + MemoryTrackName + "\", line " + std::to_string(count + 1) +
                      ", column 1: the XML is not well formed (no "
                      "element found); the " +
                      std::to_string(TrackCapacity) + " points before it were loaded");
    }
    ASSERT_EQ(store.PointCount, TrackCapacity);
    EXPECT_EQ(store.ThinnedFrom, count);
    for (const std::int64_t slot : {std::int64_t{0}, std::int64_t{1}, std::int64_t{5000000},
                                    std::int64_t{TrackCapacity} - 1}) {
        EXPECT_EQ(store.X[slot], float(double(Picked(slot, count) % 1000) * 1e-3)) << slot;
    }
    EXPECT_EQ(BrokenTrackInvariant(store), "");
}

TEST(Capacity, UntimedPointsOfAThinnedFileTakeTheTimeBeforeThemInTheFile)
{
    TrackData &store = ScratchStore<0>();
    const std::int64_t count = std::int64_t{TrackCapacity} + 1000;
    // Every seventh point timed, one second a point from 2024-03-01T00:00:00Z.
    GeneratedSource source(
        GpxHead, count,
        [](std::int64_t i, std::string &to) {
            to += "<trkpt lat=\"1\" lon=\"2\">";
            if (i % 7 == 0) {
                const std::time_t when = 1709251200 + i; // 2024-03-01T00:00:00Z
                std::tm utc{};
                gmtime_r(&when, &utc);
                std::array<char, 48> time{};
                std::strftime(time.data(), time.size(), "<time>%Y-%m-%dT%H:%M:%SZ</time>", &utc);
                to += time.data();
            }
            to += "</trkpt>";
        },
        GpxTail);
    LoadTrack(source, MemoryTrackName, store);
    ASSERT_EQ(store.PointCount, TrackCapacity);
    for (const std::int64_t slot : {1, 2, 3, 5000, 9999, TrackCapacity - 1}) {
        const std::int64_t picked = Picked(slot, count);
        EXPECT_EQ(store.Time[slot], picked - picked % 7) << slot;
    }
}

TEST(Capacity, ATextFileDeclaringMoreThanTheCapacityLoadsTheFirstOnes)
{
    TrackData &store = ScratchStore<0>();
    const std::int64_t declared = std::int64_t{TrackCapacity} + 2;
    GeneratedSource source("\n\n" + std::to_string(declared) + "\n", declared, TextRecord, "");
    try {
        LoadTrack(source, MemoryTrackName, store);
        ADD_FAILURE() << "no error";
    } catch (const TrackFileError &error) {
        EXPECT_EQ(error.kind(), TrackFileError::Kind::ReadInPart);
        EXPECT_EQ(std::string(error.what()),
                  "Track file \"" + MemoryTrackName + "\", line 3: the file declares " +
                      std::to_string(declared) + " points; only the first " +
                      std::to_string(TrackCapacity) + " were loaded");
    }
    EXPECT_EQ(store.DeclaredCount, declared);
    ASSERT_EQ(store.PointCount, TrackCapacity);
    EXPECT_EQ(store.MaxTime, TrackCapacity - 1);
    EXPECT_EQ(store.SegmentCount, 1);
    EXPECT_EQ(store.X[TrackCapacity - 1], -float((TrackCapacity - 1) % 1000));
}

TEST(Capacity, ATextFileOfExactlyTheCapacityReadsTheSameWithEitherLineEnd)
{
    TrackData &lf = ScratchStore<0>();
    TrackData &crlf = ScratchStore<1>();
    const std::string head = std::to_string(TrackCapacity) + "\n";
    GeneratedSource plain(head, TrackCapacity, TextRecord, "");
    LoadTrack(plain, MemoryTrackName, lf);
    GeneratedSource windows(
        head, TrackCapacity,
        [](std::int64_t i, std::string &to) {
            TextRecord(i, to);
            to.insert(to.size() - 1, "\r");
        },
        "");
    LoadTrack(windows, MemoryTrackName, crlf);
    ASSERT_EQ(lf.PointCount, TrackCapacity);
    EXPECT_EQ(lf.Second[TrackCapacity - 1], TrackCapacity - 1);
    EXPECT_TRUE(TrackSnapshot(lf) == TrackSnapshot(crlf));
}

} // namespace

namespace {

// The kilobytes of [begin, begin + bytes) that are backed by memory.
std::int64_t ResidentKb(const void *begin, std::size_t bytes)
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(begin) / page * page;
    const std::size_t length = reinterpret_cast<std::uintptr_t>(begin) + bytes - from;
    std::vector<unsigned char> pages((length + page - 1) / page);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the page the range starts in
    if (::mincore(reinterpret_cast<void *>(from), length, pages.data()) != 0) {
        ADD_FAILURE() << "mincore failed";
        return -1;
    }
    const auto resident = std::count_if(pages.begin(), pages.end(),
                                        [](unsigned char flags) { return (flags & 1) != 0; });
    return std::int64_t(resident) * std::int64_t(page) / 1024;
}

template<class Column> std::int64_t ResidentKb(const Column &column)
{
    return ResidentKb(column.data(), sizeof column);
}

// A track costs the memory of its points and of the few slots a reader readies ahead of
// them, whatever the file declares or however large it is: a store is made fresh for each
// case, so that no earlier track's pages count.
constexpr std::int64_t Points = 100000;

TEST(Capacity, AStoreHasMemoryOnlyForTheSlotsATrackTakes)
{
    const std::int64_t pointsKb = Points * 4 / 1024;
    const std::int64_t aheadKb = std::int64_t{ReadySlotsAhead} * 4 / 1024 + 8;
    const struct
    {
        const char *name;
        std::function<std::unique_ptr<ByteSource>()> source;
        std::int32_t points;
    } cases[] = {
        {"GpxOfOneSegment",
         [] {
             return std::make_unique<GeneratedSource>(GpxHead, Points, GpxPoint(Points), GpxTail);
         },
         std::int32_t{Points}},
        {"GpxOfManySegments",
         [] { return std::make_unique<GeneratedSource>(GpxHead, Points, GpxPoint(7), GpxTail); },
         std::int32_t{Points}},
        {"TextOfItsCount",
         [] {
             return std::make_unique<GeneratedSource>(std::to_string(Points) + "\n", Points,
                                                      TextRecord, "");
         },
         std::int32_t{Points}},
        // A count far beyond the records: the slots follow the records, not the count.
        {"TextDeclaringTheCapacity",
         [] {
             return std::make_unique<GeneratedSource>(std::to_string(TrackCapacity) + "\n", Points,
                                                      TextRecord, "");
         },
         std::int32_t{Points}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto store = std::make_unique<TrackData>();
        const auto source = c.source();
        try {
            LoadTrack(*source, MemoryTrackName, *store);
        } catch (const TrackFileError &) {
            EXPECT_EQ(c.name, std::string("TextDeclaringTheCapacity")); // fewer records
        }
        ASSERT_EQ(store->PointCount, c.points);
        for (const auto *column : {&store->X, &store->Y}) {
            EXPECT_GE(ResidentKb(*column), pointsKb);
            EXPECT_LE(ResidentKb(*column), pointsKb + aheadKb);
        }
        EXPECT_LE(ResidentKb(store->Time), pointsKb + aheadKb);
        EXPECT_LE(ResidentKb(store->Day), pointsKb + aheadKb);
        EXPECT_LE(ResidentKb(store->Second), pointsKb + aheadKb);
        EXPECT_EQ(ResidentKb(store->Values[0]), 0); // no point has an elevation
        EXPECT_LE(ResidentKb(store.get(), sizeof *store), 7 * (pointsKb + aheadKb) + 64);
    }
}

} // namespace
