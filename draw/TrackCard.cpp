/*
 * Builds the text of the track card and of the pointer's readout. DescribeTrack names the track
 * through CardTitle, adds a points row, and for a track with points adds its time bounds,
 * duration, length and the rows of ValueRows. It then takes a value ramp where the colouring names
 * a measured value, else time ticks; rampTicks turns either kind into positions along the ramp,
 * through along for times. ValueRows looks figures up by key in the value summary and sets them
 * out in a fixed order, and PointReadout gathers one point's lines.
 */
#include "draw/TrackCard.h"

#include "track/Numerals.h"
#include "track/TrackMeasures.h"
#include "track/TrackValues.h"

#include <charconv>
#include <map>

namespace pelmora {

// A zero or reversed span gives 0 rather than a division by zero; otherwise first 100, last 300
// and time 200 give (200 - 100) / 200 = 0.5.
double TrackCard::along(std::int64_t time) const
{
    if (lastTime <= firstTime) {
        return 0;
    }
    return double(time - firstTime) / double(lastTime - firstTime);
}

std::vector<TrackCard::RampTick> TrackCard::rampTicks() const
{
    std::vector<RampTick> marks;
    // A value's ticks carry their own positions, and only the last label gains the unit; the time
    // ticks are read only when there is no value ramp.
    if (valueRamp) {
        for (const ValueTick &tick : valueRamp->ticks) {
            marks.push_back({tick.along, tick.label});
        }
        if (!marks.empty()) {
            marks.back().label += " " + valueRamp->unit;
        }
        return marks;
    }
    for (const TimeTick &tick : ticks) {
        marks.push_back({along(tick.time), tick.label});
    }
    return marks;
}

std::string CardTitle(std::string_view path)
{
    // "-" is the name given for standard input.
    if (path == "-") {
        return "standard input";
    }
    // Trailing slashes go, but one character is kept: "/a/b/" gives "b", while "/" stays "/"
    // because the size-1 test returns it whole.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    return std::string(
        slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1));
}

TrackCard DescribeTrack(const TrackData &store, std::string_view path, const TrackClock &clock,
                        ColourBy colouring, const StepTotals *totals)
{
    TrackCard card;
    card.title = CardTitle(path);
    std::string points = std::to_string(store.PointCount);
    // A positive ThinnedFrom marks a thinned store: "5000, thinned from 12000".
    if (store.ThinnedFrom > 0) {
        points += ", thinned from " + std::to_string(store.ThinnedFrom);
    }
    card.rows.emplace_back("points", points);
    // An empty track keeps just the title and the points row, with hasRamp false and no ticks.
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
    // Known totals are reused; otherwise TrackLength walks the track.
    card.rows.emplace_back("length",
                           FormatLength(totals != nullptr ? totals->length : TrackLength(store)));
    for (auto &row : ValueRows(store, totals)) {
        card.rows.push_back(std::move(row));
    }
    // A value ramp is built only when the colouring resolves to a PointValue, and its presence
    // then rules out the time ticks.
    if (const std::optional<PointValue> value = ValueOf(ColouringOf(store, colouring))) {
        card.valueRamp = TrackValueRamp(store, *value);
    }
    if (!card.valueRamp) {
        card.ticks = TimeTicks(clock, card.firstTime, card.lastTime);
    }
    return card;
}

std::vector<std::pair<std::string, std::string>> ValueRows(const TrackData &store,
                                                           const StepTotals *totals)
{
    // The transparent comparator lets the string_view keys below be looked up without building
    // strings; emplace keeps the first of any duplicate key.
    std::map<std::string, std::string, std::less<>> figures;
    for (auto &[key, text] :
         totals != nullptr ? ValueSummary(store, *totals) : ValueSummary(store)) {
        figures.emplace(std::move(key), std::move(text));
    }
    std::vector<std::pair<std::string, std::string>> rows;
    const auto figure = [&](std::string_view key) -> const std::string * {
        const auto found = figures.find(key);
        return found != figures.end() ? &found->second : nullptr;
    };
    const auto unit = [](PointValue which) { return " " + std::string(DisplayUnit(which)); };
    // A range, "412 to 530 m"; and the figures named, "min 95, avg 120.3, max 180 bpm".
    const auto range = [&](const char *label, std::string_view low, std::string_view high,
                           PointValue which) {
        if (figure(low) != nullptr && figure(high) != nullptr) {
            rows.emplace_back(label, *figure(low) + " to " + *figure(high) + unit(which));
        }
    };
    const auto named = [&](const char *label, std::initializer_list<std::string_view> keys,
                           PointValue which) {
        std::string text;
        for (const std::string_view key : keys) {
            if (const std::string *value = figure(key)) {
                // Each figure is labelled by its key's text after the last hyphen,
                // "heart-rate-avg" giving "avg"; absent figures are skipped, so a row may show
                // only "max 180 bpm".
                text += (text.empty() ? "" : ", ") + std::string(key.substr(key.rfind('-') + 1)) +
                        " " + *value;
            }
        }
        if (!text.empty()) {
            rows.emplace_back(label, text + unit(which));
        }
    };
    const auto single = [&](const char *label, std::string_view key, const std::string &after) {
        if (const std::string *value = figure(key)) {
            rows.emplace_back(label, *value + after);
        }
    };
    range("elevation", "elevation-min-m", "elevation-max-m", PointValue::Elevation);
    single("ascent", "ascent-m", " m");
    single("descent", "descent-m", " m");
    single("top speed", "speed-max-km-h", " km/h");
    single("moving speed", "speed-avg-km-h", " km/h");
    // Moving time is held as text in whole seconds; from_chars leaves whole at 0 where the text
    // does not begin with digits.
    if (const std::string *seconds = figure("moving-time")) {
        std::int64_t whole = 0;
        std::from_chars(seconds->data(), seconds->data() + seconds->size(), whole);
        rows.emplace_back("moving time", FormatDuration(whole));
    }
    named("heart rate", {"heart-rate-min", "heart-rate-avg", "heart-rate-max"},
          PointValue::HeartRate);
    named("cadence", {"cadence-avg", "cadence-max"}, PointValue::Cadence);
    named("power", {"power-avg", "power-max"}, PointValue::Power);
    range("temperature", "temperature-min", "temperature-max", PointValue::Temperature);
    return rows;
}

std::string ValueText(PointValue which, float stored)
{
    // Speed is converted to its display unit and shown to one decimal; other values show the
    // stored number in its shortest form.
    const std::string number = which == PointValue::Speed ? OneDecimal(DisplayValue(which, stored))
                                                          : ShortestNumeral(stored);
    return number + " " + std::string(DisplayUnit(which));
}

namespace {

// The values measured at slot index, a line each: "heart rate 142 bpm".
std::string PointValues(const TrackData &store, std::int32_t index)
{
    std::string lines;
    for (int v = 0; v < PointValueCount; ++v) {
        const auto which = static_cast<PointValue>(v);
        const float stored = store.value(which, index);
        // stored == stored is false only for NaN, the mark of a value not measured at this slot.
        if (store.keeps(which) && stored == stored) {
            lines += '\n' + std::string(ColouringLabel(ColouringBy(which))) + " " +
                     ValueText(which, stored);
        }
    }
    return lines;
}

} // namespace

std::string PointReadout(const TrackData &store, std::int32_t index, const TrackClock &clock)
{
    // The distance along comes from DistanceAlong, which the overload taking along lets a caller
    // supply instead.
    return PointReadout(store, index, clock, DistanceAlong(store, index));
}

std::string PointReadout(const TrackData &store, std::int32_t index, const TrackClock &clock,
                         double along)
{
    const TrackPoint point = store.point(index);
    // The slot is counted from 0 and shown from 1; the point's time is widened to 64 bits before
    // MinTime is subtracted.
    return "point " + std::to_string(index + 1) + " of " + std::to_string(store.PointCount) + '\n' +
           FormatTime(clock, point.Time) + '\n' +
           FormatDuration(std::int64_t{point.Time} - store.MinTime) + " from the start\n" + "x " +
           ShortestNumeral(point.X) + ", y " + ShortestNumeral(point.Y) + '\n' +
           FormatLength(along) + " along the track" + PointValues(store, index);
}

} // namespace pelmora
