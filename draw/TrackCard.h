#pragma once

#include "track/TrackStore.h"
#include "track/TrackTimes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the track card says about a track, and what the pointer's readout says about one of
// its points: the text and where the time ticks fall, for whoever paints them.
namespace pelmora {

struct TrackCard
{
    std::string title; // the file's name
    // Label and value, top to bottom.
    std::vector<std::pair<std::string, std::string>> rows;
    // The colour ramp runs from the first to the last time; none for an empty track.
    bool hasRamp = false;
    std::int64_t firstTime = 0;
    std::int64_t lastTime = 0;
    std::vector<TimeTick> ticks;

    // Where a time falls along the ramp, 0 at its start and 1 at its end.
    [[nodiscard]] double along(std::int64_t time) const;
};

// The name a card shows for a track read from path: the file's own name, without folders.
std::string CardTitle(std::string_view path);

TrackCard DescribeTrack(const TrackData &store, std::string_view path, const TrackClock &clock);

// The readout for slot index of store: its number, its time and the time since the start, its
// coordinates, and how far along the track it lies (along, in metres: DistanceAlong's, or a
// PointerIndex's for a long track). One line each.
std::string PointReadout(const TrackData &store, std::int32_t index, const TrackClock &clock);
std::string PointReadout(const TrackData &store, std::int32_t index, const TrackClock &clock,
                         double along);

} // namespace pelmora
