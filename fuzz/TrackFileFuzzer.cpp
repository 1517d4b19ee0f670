// Feeds arbitrary bytes to the track reader, through a file, over a store left by an earlier
// load, and checks after every run that the store still tells the truth about the file.
#include "TrackFile.h"
#include "TrackInvariants.h"
#include "TrackStore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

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
    // Mostly short tracks, to keep each run fast; now and then a full one.
    const std::int32_t count =
        std::int32_t(random() % 16 == 0 ? random() % (TrackCapacity + 1) : random() % 64);
    for (std::int32_t i = 0; i < count; ++i) {
        TrackPoint point{float(std::int32_t(random() % 2000001) - 1000000) / 1000.0f,
                         float(std::int32_t(random() % 2000001) - 1000000) / 1000.0f,
                         std::int32_t(random() % 200),
                         std::int32_t(random() % 24),
                         std::int32_t(random() % 60),
                         std::int32_t(random() % 60),
                         0};
        point.Time = point.Day * 86400 + point.Hour * 3600 + point.Minute * 60 + point.Second;
        TrackStore.setPoint(i, point);
    }
    TrackStore.PointCount = count;
    TrackStore.DeclaredCount = count + std::int32_t(random() % 3);
    TrackStore.MinX = -float(random() % 1000);
    TrackStore.MaxY = float(random() % 1000);
    TrackStore.MinY = float(random() % 100);
    TrackStore.MaxTime = std::int32_t(random() % 100000);
    TrackStore.MinTime = std::int32_t(random() % 1000);
    TrackStore.DrawScale = 500 + std::int32_t(random() % 49501);
}

void CheckStore(bool raised, std::int32_t drawScaleBefore)
{
    const TrackData &s = TrackStore;
    if (const std::string broken = BrokenTrackInvariant(s); !broken.empty()) {
        Broken(broken.c_str());
    }
    const std::int32_t wanted = std::clamp(s.DeclaredCount, 0, TrackCapacity);
    Require(raised || (s.PointCount == wanted && s.DeclaredCount <= TrackCapacity),
            "a short read raises an error");
    Require(s.DrawScale == drawScaleBefore, "the scale survives a load");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    LeaveEarlierTrack(data, size);
    const std::int32_t drawScale = TrackStore.DrawScale;

    // A file in memory: the reader opens it by name like any other.
    static const int fd = ::memfd_create("track", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size)) {
        std::abort();
    }
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);

    bool raised = false;
    try {
        LoadTrackFile(path);
    } catch (const TrackFileError &error) {
        raised = true;
        Require(error.kind() == TrackFileError::Kind::ReadInPart, "the file could be opened");
        Require(std::string(error.what()).find(path) != std::string::npos,
                "the error names the file");
    }
    CheckStore(raised, drawScale);
    return 0;
}
