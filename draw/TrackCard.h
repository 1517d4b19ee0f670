#pragma once

#include "draw/DrawView.h"
#include "draw/ValueTicks.h"
#include "track/TrackStore.h"
#include "track/TrackTimes.h"
#include "track/TrackValues.h"

#include <cstdint>
#include <optional>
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
    // Where the track is coloured by a value, the ramp is that value's, with its own ticks,
    // and the time ticks are none.
    std::optional<ValueRamp> valueRamp;

    // Where a time falls along the ramp, 0 at its start and 1 at its end.
    [[nodiscard]] double along(std::int64_t time) const;

    // The ticks under the ramp, of the value or the times, where they fall along it; the last
    // of a value's names its unit.
    struct RampTick
    {
        double along;
        std::string label;
        friend bool operator==(const RampTick &, const RampTick &) = default;
    };
    [[nodiscard]] std::vector<RampTick> rampTicks() const;
};

// The name a card shows for a track read from path: the file's own name, without folders.
std::string CardTitle(std::string_view path);

// The card of store, read from path, coloured by colouring (time, or a value the track has), with
// the figures of the values it measured after its times and length. totals: the steps' totals
// where they are known (FillMissingSpeedsAndTotal's), else worked out here.
TrackCard DescribeTrack(const TrackData &store, std::string_view path, const TrackClock &clock,
                        ColourBy colouring, const StepTotals *totals = nullptr);

// The card's rows for the track's measured values, from their summary: "elevation" "412 to 530
// m", "ascent" "120.5 m", "heart rate" "min 95, avg 120.3, max 180 bpm" and the like.
std::vector<std::pair<std::string, std::string>> ValueRows(const TrackData &store,
                                                           const StepTotals *totals = nullptr);

// A point's value as the readout shows it, in its display unit: "412.5 m", "12.3 km/h".
std::string ValueText(PointValue which, float stored);

// The readout for slot index of store: its number, its time and the time since the start, its
// coordinates, how far along the track it lies, and each value measured there (along, in metres:
// DistanceAlong's, or a PointerIndex's for a long track). One line each.
std::string PointReadout(const TrackData &store, std::int32_t index, const TrackClock &clock);
std::string PointReadout(const TrackData &store, std::int32_t index, const TrackClock &clock,
                         double along);

} // namespace pelmora
