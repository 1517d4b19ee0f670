// Feeds arbitrary bytes to the track reader over a store left by an earlier load, and checks
// after every run that the store still tells the truth about the input, or, when the input
// yielded no point, that it is exactly as it was.
#include "tests/support/ScratchStore.h"
#include "tests/support/TrackInvariants.h"
#include "track/TrackFile.h"
#include "track/TrackStore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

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

// An earlier load's leftovers: random slots, count and bounds, as a short or odd file may
// leave them. The seed comes from the input, so a crash reproduces from its file alone.
void LeaveEarlierTrack(const std::uint8_t *data, std::size_t size)
{
    std::uint64_t seed = size;
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 16); ++i) {
        seed = seed * 131 + data[i];
    }
    std::mt19937_64 random(seed);
    // Mostly short tracks, to keep each run fast; now and then a long one.
    const std::int32_t count = std::int32_t(random() % 16 == 0 ? random() % 20001 : random() % 64);
    for (std::int32_t i = 0; i < count; ++i) {
        TrackPoint point{float(std::int32_t(random() % 2000001) - 1000000) / 1000.0f,
                         float(std::int32_t(random() % 2000001) - 1000000) / 1000.0f,
                         std::int32_t(random() % 200),
                         std::int32_t(random() % 24),
                         std::int32_t(random() % 60),
                         std::int32_t(random() % 60),
                         0};
        point.Time = point.Day * 86400 + point.Hour * 3600 + point.Minute * 60 + point.Second;
        Store.setPoint(i, point);
    }
    Store.PointCount = count;
    MakeOneSegment(Store);
    Store.KeptValues = 0;
    Store.DeclaredCount = count + std::int32_t(random() % 3);
    Store.MinX = -float(random() % 1000);
    Store.MaxY = float(random() % 1000);
    Store.MinY = float(random() % 100);
    Store.MaxTime = std::int32_t(random() % 100000);
    Store.MinTime = std::int32_t(random() % 1000);
    Store.DrawScale = 500 + std::int32_t(random() % 49501);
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
    LeaveEarlierTrack(data, size);
    const TrackSnapshot before(Store);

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
            Require(TrackSnapshot(Store) == before, "a load that yields no point keeps the store");
            return 0;
        }
    }
    CheckStore(raised, before.drawScale);
    return 0;
}
