#include "draw/TrackCard.h"

#include "track/Numerals.h"
#include "track/TrackMeasures.h"

namespace pelmora {

double TrackCard::along(std::int64_t time) const
{
    if (lastTime <= firstTime) {
        return 0;
    }
    return double(time - firstTime) / double(lastTime - firstTime);
}

std::string CardTitle(std::string_view path)
{
    if (path == "-") {
        return "standard input";
    }
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    return std::string(
        slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1));
}

TrackCard DescribeTrack(const TrackData &store, std::string_view path, const TrackClock &clock)
{
    TrackCard card;
    card.title = CardTitle(path);
    std::string points = std::to_string(store.PointCount);
    if (store.ThinnedFrom > 0) {
        points += ", thinned from " + std::to_string(store.ThinnedFrom);
    }
    card.rows.emplace_back("points", points);
    if (store.PointCount == 0) {
        return card;
    }
    // The ramp's ends are the bounds the drawing colours by.
    card.hasRamp = true;
    card.firstTime = store.MinTime;
    card.lastTime = store.MaxTime;
    card.rows.emplace_back("start", FormatTime(clock, card.firstTime));
    card.rows.emplace_back("end", FormatTime(clock, card.lastTime));
    card.rows.emplace_back("duration", FormatDuration(TrackDuration(store)));
    card.rows.emplace_back("length", FormatLength(TrackLength(store)));
    card.ticks = TimeTicks(clock, card.firstTime, card.lastTime);
    return card;
}

std::string PointReadout(const TrackData &store, std::int32_t index, const TrackClock &clock)
{
    return PointReadout(store, index, clock, DistanceAlong(store, index));
}

std::string PointReadout(const TrackData &store, std::int32_t index, const TrackClock &clock,
                         double along)
{
    const TrackPoint point = store.point(index);
    return "point " + std::to_string(index + 1) + " of " + std::to_string(store.PointCount) + '\n' +
           FormatTime(clock, point.Time) + '\n' +
           FormatDuration(std::int64_t{point.Time} - store.MinTime) + " from the start\n" + "x " +
           ShortestNumeral(point.X) + ", y " + ShortestNumeral(point.Y) + '\n' +
           FormatLength(along) + " along the track";
}

} // namespace pelmora
