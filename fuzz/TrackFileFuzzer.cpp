// Feeds arbitrary bytes to the track reader over a store left by an earlier load, and checks
// after every run that the store still tells the truth about the input, or, when the input
// yielded no point, that it is exactly as it was.
#include "track/TimeStamp.h"
#include "track/TrackFile.h"
#include "track/TrackStore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The harness's own code is left out of the coverage the fuzzer steers by: its loops run as
// often as the earlier track is long, which says nothing of the reader, and it would keep
// inputs for that alone. The checks still run on every input.
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#include "tests/support/TrackInvariants.h"

using namespace pelmora;

namespace {

TrackData &Store = TrackStore;
const std::string InputName = "fuzz-input";

[[noreturn]] void Broken(const char *what)
{
    std::fprintf(stderr, "store invariant broken: %s\n", what);
    std::abort();
}

void Require(bool holds, const char *what)
{
    if (!holds) {
        Broken(what);
    }
}

// A small generator of its own (splitmix64): the earlier track only has to vary with the
// input, and a library engine's state costs more to run than many a load.
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t operator()()
    {
        m_state += 0x9E3779B97F4A7C15u;
        std::uint64_t mixed = m_state;
        mixed = (mixed ^ (mixed >> 30u)) * 0xBF58476D1CE4E5B9u;
        mixed = (mixed ^ (mixed >> 27u)) * 0x94D049BB133111EBu;
        return mixed ^ (mixed >> 31u);
    }

private:
    std::uint64_t m_state;
};

std::int32_t Below(Random &random, std::uint64_t bound)
{
    return static_cast<std::int32_t>(random() % bound);
}

// One slot of the earlier track: a place within a thousand degrees and a time within 200 days.
TrackPoint EarlierPoint(Random &random)
{
    TrackPoint point{static_cast<float>(Below(random, 2000001) - 1000000) / 1000.0f,
                     static_cast<float>(Below(random, 2000001) - 1000000) / 1000.0f,
                     Below(random, 200),
                     Below(random, 24),
                     Below(random, 60),
                     Below(random, 60),
                     0};
    point.Time = static_cast<std::int32_t>(point.Day * SecondsPerDay + point.Hour * SecondsPerHour +
                                           point.Minute * SecondsPerMinute + point.Second);
    return point;
}

// What the store held before a load. The slots are not copied: they are made again from the
// seed when a load that yielded nothing has to be shown to have left them as they were.
struct EarlierTrack
{
    std::uint64_t seed = 0;
    std::int32_t declaredCount = 0, pointCount = 0, segmentCount = 0, drawScale = 0;
    float minX = 0, maxY = 0, minY = 0;
    std::int32_t maxTime = 0, minTime = 0, thinnedFrom = 0;
    std::int64_t firstDate = 0;
    std::uint8_t keptValues = 0;
    TrackFormat format = TrackFormat::Text;
};

// An earlier load's leftovers: random slots, count and bounds, as a short or odd file may
// leave them (what the run before left of the source stays). The seed comes from the input,
// so a crash reproduces from its file alone.
EarlierTrack LeaveEarlierTrack(const std::uint8_t *data, std::size_t size)
{
    std::uint64_t seed = size;
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 16); ++i) {
        seed = seed * 131 + data[i];
    }
    Random random(seed);
    // Mostly short tracks, to keep each run fast; now and then a long one.
    const std::int32_t count = Below(random, 16) == 0 ? Below(random, 20001) : Below(random, 64);
    for (std::int32_t i = 0; i < count; ++i) {
        Store.setPoint(i, EarlierPoint(random));
    }
    Store.PointCount = count;
    MakeOneSegment(Store);
    Store.KeptValues = 0;
    Store.DeclaredCount = count + Below(random, 3);
    Store.MinX = -static_cast<float>(Below(random, 1000));
    Store.MaxY = static_cast<float>(Below(random, 1000));
    Store.MinY = static_cast<float>(Below(random, 100));
    Store.MaxTime = Below(random, 100000);
    Store.MinTime = Below(random, 1000);
    Store.DrawScale = 500 + Below(random, 49501);
    return {seed,
            Store.DeclaredCount,
            Store.PointCount,
            Store.SegmentCount,
            Store.DrawScale,
            Store.MinX,
            Store.MaxY,
            Store.MinY,
            Store.MaxTime,
            Store.MinTime,
            Store.ThinnedFrom,
            Store.FirstDate,
            Store.KeptValues,
            Store.Format};
}

// Whether the store is the earlier track: every field that describes a track, and each slot
// and segment it uses, bit for bit.
bool HoldsEarlierTrack(const EarlierTrack &earlier)
{
    const TrackData &s = Store;
    if (s.DeclaredCount != earlier.declaredCount || s.PointCount != earlier.pointCount ||
        s.SegmentCount != earlier.segmentCount || s.DrawScale != earlier.drawScale ||
        s.MinX != earlier.minX || s.MaxY != earlier.maxY || s.MinY != earlier.minY ||
        s.MaxTime != earlier.maxTime || s.MinTime != earlier.minTime ||
        s.ThinnedFrom != earlier.thinnedFrom || s.FirstDate != earlier.firstDate ||
        s.KeptValues != earlier.keptValues || s.Format != earlier.format) {
        return false;
    }
    // The earlier track is one segment and keeps no value, so its slots are all there is.
    if (s.SegmentCount > 0 && s.SegmentStart[0] != 0) {
        return false;
    }
    Random random(earlier.seed);
    const std::int32_t count = Below(random, 16) == 0 ? Below(random, 20001) : Below(random, 64);
    if (count != s.PointCount) {
        return false;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const TrackPoint want = EarlierPoint(random);
        const TrackPoint have = s.point(i);
        if (have.X != want.X || have.Y != want.Y || have.Day != want.Day ||
            have.Hour != want.Hour || have.Minute != want.Minute || have.Second != want.Second ||
            have.Time != want.Time) {
            return false;
        }
    }
    return true;
}

void CheckStore(bool raised, std::int32_t drawScaleBefore)
{
    const TrackData &s = Store;
    if (const std::string broken = BrokenTrackInvariant(s); !broken.empty()) {
        Broken(broken.c_str());
    }
    const std::int32_t wanted = std::clamp(s.DeclaredCount, 0, TrackCapacity);
    // A clean load holds every point, or a GPX file's points thinned evenly to the capacity.
    Require(raised || (s.PointCount == wanted &&
                       (s.DeclaredCount <= TrackCapacity || s.ThinnedFrom == s.DeclaredCount)),
            "a short read raises an error");
    Require(s.DrawScale == drawScaleBefore, "the scale survives a load");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const EarlierTrack before = LeaveEarlierTrack(data, size);

    bool raised = false;
    try {
        MemorySource source(std::string_view(reinterpret_cast<const char *>(data), size));
        LoadTrack(source, InputName, Store);
    } catch (const TrackFileError &error) {
        raised = true;
        Require(error.kind() != TrackFileError::Kind::CannotOpen, "memory can always be read");
        Require(std::string(error.what()).find(InputName) != std::string::npos,
                "the error names the file");
        if (!error.loadedSomething()) {
            Require(HoldsEarlierTrack(before), "a load that yields no point keeps the store");
            return 0;
        }
    }
    CheckStore(raised, before.drawScale);
    return 0;
}

#pragma clang attribute pop
