#include "draw/ProfileGraph.h"

#include "draw/ValueTicks.h"
#include "track/TimeStamp.h"
#include "track/TrackMeasures.h"
#include "track/TrackValues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace pelmora {

namespace {

constexpr std::int32_t TickGap = 4;  // between the plot and its tick labels
constexpr std::int32_t EdgeGap = 3;  // between a label and the pane's edge
constexpr std::int32_t LabelGap = 8; // the least room between two labels of a row
// A track shorter than this has its distances in metres, a longer one in kilometres.
constexpr double MetresPerKilometre = 1000;

// A tick before the plot is known: where it falls in the axis's own unit.
struct AxisMark
{
    double value = 0;
    std::string label;
};

std::string DateLabel(const TrackClock &clock, std::int64_t shownMidnight)
{
    const std::int64_t day = FloorDivide(shownMidnight, SecondsPerDay);
    if (!clock.dated()) {
        return "day " + std::to_string(day);
    }
    const CivilDate date = CivilFromDays(day);
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02d", date.year, date.month, date.day);
    return text.data();
}

// The midnights of the shown clock after first up to last, as track times, each with its
// date; none where the ticks are a day or more apart and name the days themselves.
std::vector<AxisMark> Midnights(const TrackClock &clock, std::int64_t first, std::int64_t last,
                                const std::vector<TimeTick> &ticks)
{
    std::vector<AxisMark> marks;
    if (ticks.size() >= 2 && ticks[1].time - ticks[0].time >= SecondsPerDay) {
        return marks;
    }
    const std::int64_t shownFirst = clock.shown(first), shownLast = clock.shown(last);
    // Ticks under a day apart span a few days at most; the bound only guards the loop.
    constexpr int mostMidnights = 8;
    std::int64_t midnight = (FloorDivide(shownFirst, SecondsPerDay) + 1) * SecondsPerDay;
    for (int k = 0; k < mostMidnights && midnight <= shownLast; ++k) {
        marks.push_back({double(first + (midnight - shownFirst)), DateLabel(clock, midnight)});
        midnight += SecondsPerDay;
    }
    return marks;
}

std::vector<AxisMark> DistanceMarks(double length)
{
    const bool kilometres = length >= MetresPerKilometre;
    const double per = kilometres ? MetresPerKilometre : 1.0;
    std::vector<AxisMark> marks;
    for (const ValueTick &tick : RoundValueTicks(0, length / per)) {
        marks.push_back({tick.value * per, tick.label + (kilometres ? " km" : " m")});
    }
    return marks;
}

std::string Lowered(std::string_view name)
{
    std::string text(name);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

std::int32_t Rounded(double place)
{
    return static_cast<std::int32_t>(std::lround(place));
}

// The points of one column of a run, in pixels.
struct ColumnSpan
{
    std::int32_t column = 0;
    std::int32_t first = 0, last = 0, top = 0, bottom = 0;
    std::int32_t points = 0;

    void add(std::int32_t row)
    {
        last = row;
        top = std::min(top, row);
        bottom = std::max(bottom, row);
        ++points;
    }
};

// Turns runs of points into the layout's runs of pixels, a column at a time: each column of a
// run becomes its vertical span, joined to the next. A run that never leaves its column is a
// span alone; such runs in the same column one after the other are one span, so that a track
// with its value missing at every other point still costs its columns.
class RunReducer
{
public:
    RunReducer(std::vector<ProfilePoint> &points,
               std::vector<std::pair<std::size_t, std::size_t>> &runs)
        : m_points(points), m_runs(runs)
    {
    }

    void add(std::int32_t column, std::int32_t row)
    {
        if (m_spans.empty() || m_spans.back().column != column) {
            m_spans.push_back({column, row, row, row, row, 1});
        } else {
            m_spans.back().add(row);
        }
    }

    void endRun()
    {
        if (m_spans.size() == 1) {
            const ColumnSpan &span = m_spans.front();
            if (m_lone && m_lone->column == span.column) {
                m_lone->top = std::min(m_lone->top, span.top);
                m_lone->bottom = std::max(m_lone->bottom, span.bottom);
            } else {
                flushLone();
                m_lone = span;
            }
        } else if (!m_spans.empty()) {
            flushLone();
            const std::size_t begin = m_points.size();
            for (const ColumnSpan &span : m_spans) {
                push(begin, span.column, span.first);
                if (span.points > 1) {
                    push(begin, span.column, span.top);
                    push(begin, span.column, span.bottom);
                    push(begin, span.column, span.last);
                }
            }
            m_runs.emplace_back(begin, m_points.size());
        }
        m_spans.clear();
    }

    void finish()
    {
        endRun();
        flushLone();
    }

private:
    // The next point of the run that began at begin, unless it repeats the last.
    void push(std::size_t begin, std::int32_t x, std::int32_t y)
    {
        const ProfilePoint point{x, y};
        if (m_points.size() == begin || m_points.back() != point) {
            m_points.push_back(point);
        }
    }

    void flushLone()
    {
        if (!m_lone) {
            return;
        }
        const std::size_t begin = m_points.size();
        m_points.push_back({m_lone->column, m_lone->top});
        if (m_lone->bottom != m_lone->top) {
            m_points.push_back({m_lone->column, m_lone->bottom});
        }
        m_runs.emplace_back(begin, m_points.size());
        m_lone.reset();
    }

    std::vector<ProfilePoint> &m_points;
    std::vector<std::pair<std::size_t, std::size_t>> &m_runs;
    std::vector<ColumnSpan> m_spans; // of the run being read
    std::optional<ColumnSpan> m_lone;
};

} // namespace

std::string_view ProfileValueName(PointValue which)
{
    switch (which) {
    case PointValue::Elevation:
        return "Elevation";
    case PointValue::Speed:
        return "Speed";
    case PointValue::HeartRate:
        return "Heart rate";
    case PointValue::Cadence:
        return "Cadence";
    case PointValue::Power:
        return "Power";
    case PointValue::Temperature:
        return "Temperature";
    }
    return {};
}

std::int32_t TextMeasure::widthOf(std::string_view text) const
{
    if (width) {
        return width(text);
    }
    constexpr std::int32_t perCharacter = 6;
    std::int32_t characters = 0;
    for (const char byte : text) {
        // Each character of UTF-8 has one byte that does not continue another.
        characters += (static_cast<unsigned char>(byte) & 0xC0u) != 0x80u ? 1 : 0;
    }
    return characters * perCharacter;
}

ProfileTrack::ProfileTrack(const TrackData &store, const TrackClock &clock)
    : m_store(&store), m_clock(clock)
{
}

const std::shared_ptr<const std::vector<double>> &ProfileTrack::distances()
{
    if (m_distances) {
        return m_distances;
    }
    // The sum AlongSteps makes, step by step in the same order, so each is DistanceAlong's.
    const TrackData &s = *m_store;
    const auto count = static_cast<std::size_t>(std::max(s.PointCount, 0));
    auto along = std::make_shared<std::vector<double>>(count, 0.0);
    const std::span<const std::int32_t> starts(
        s.SegmentStart.data(), static_cast<std::size_t>(std::max(s.SegmentCount, 0)));
    auto next = std::upper_bound(starts.begin(), starts.end(), 0);
    double sum = 0;
    for (std::size_t i = 1; i < count; ++i) {
        if (next != starts.end() && static_cast<std::size_t>(*next) == i) {
            ++next; // the gap to a segment's first point was never travelled
        } else {
            sum += GreatCircleDistance(s.X[i - 1], s.Y[i - 1], s.X[i], s.Y[i]);
        }
        (*along)[i] = sum;
    }
    m_distances = std::move(along);
    return m_distances;
}

ProfileLayout::ProfileLayout(ProfileTrack &track, PointValue which, ProfileAxis axis,
                             std::int32_t width, std::int32_t height, const TextMeasure &measure)
    : m_store(&track.store()), m_value(which), m_axis(axis), m_width(width), m_height(height),
      m_pointCount(std::max(track.store().PointCount, 0))
{
    const TrackData &store = *m_store;
    if (m_pointCount == 0) {
        return; // no track: nothing to say
    }
    const std::int32_t lineHeight = measure.lineHeight;
    const std::optional<ValueRange> range = RangeOfValue(store, which);
    if (!range) {
        m_note = "No " + Lowered(ProfileValueName(which)) + " in this track";
        const std::int32_t noteWidth = measure.widthOf(m_note);
        m_labels.push_back(
            {m_note, std::max((width - noteWidth) / 2, 0), std::max((height - lineHeight) / 2, 0)});
        return;
    }
    m_valueMin = DisplayValue(which, range->min);
    m_valueMax = DisplayValue(which, range->max);

    // The axes' marks in their own units first: the margins are made to hold their labels.
    std::vector<AxisMark> across, midnights;
    if (axis == ProfileAxis::Distance) {
        m_distances = track.distances();
        m_first = 0;
        m_last = m_distances->back();
        across = DistanceMarks(m_last);
    } else {
        const auto times = std::span(store.Time).first(static_cast<std::size_t>(m_pointCount));
        const auto [least, greatest] = std::minmax_element(times.begin(), times.end());
        m_first = *least;
        m_last = *greatest;
        const std::vector<TimeTick> ticks = TimeTicks(track.clock(), *least, *greatest);
        for (const TimeTick &tick : ticks) {
            across.push_back({double(tick.time), tick.label});
        }
        midnights = Midnights(track.clock(), *least, *greatest, ticks);
    }
    const std::vector<ValueTick> up = RoundValueTicks(m_valueMin, m_valueMax);

    std::int32_t widestUp = 0, widestAcross = 0;
    for (const ValueTick &tick : up) {
        widestUp = std::max(widestUp, measure.widthOf(tick.label));
    }
    for (const std::vector<AxisMark> *row : {&across, &midnights}) {
        for (const AxisMark &mark : *row) {
            widestAcross = std::max(widestAcross, measure.widthOf(mark.label));
        }
    }
    const std::int32_t rows = midnights.empty() ? 1 : 2;
    m_plot.left = EdgeGap + widestUp + TickGap;
    m_plot.top = lineHeight + lineHeight / 2; // the title, then half the top tick's label
    m_plot.width = width - m_plot.left - std::max(3 * EdgeGap, widestAcross / 2 + EdgeGap);
    m_plot.height = height - m_plot.top - (TickGap + rows * lineHeight + EdgeGap);
    if (m_plot.width < 1 || m_plot.height < 1) {
        return; // no room for a graph
    }
    m_hasGraph = true;
    m_title = std::string(ProfileValueName(which)) + " (" + std::string(DisplayUnit(which)) + ")";

    for (const ValueTick &tick : up) {
        m_up.push_back({rowOf(tick.value), tick.label});
    }
    for (AxisMark &mark : across) {
        m_across.push_back({Rounded(placeOf(mark.value)), std::move(mark.label)});
    }
    for (AxisMark &mark : midnights) {
        m_midnights.push_back({Rounded(placeOf(mark.value)), std::move(mark.label)});
    }
    reduceToColumns();
    placeLabels(measure);
}

double ProfileLayout::horizontalOf(std::int32_t slot) const
{
    const auto index = static_cast<std::size_t>(slot);
    return m_axis == ProfileAxis::Distance ? (*m_distances)[index] : double(m_store->Time[index]);
}

double ProfileLayout::placeOf(double horizontal) const
{
    const double columns = m_plot.width - 1;
    if (!(m_last > m_first)) {
        return m_plot.left + columns / 2;
    }
    return m_plot.left + (horizontal - m_first) / (m_last - m_first) * columns;
}

std::int32_t ProfileLayout::rowOf(double shown) const
{
    const double rows = m_plot.height - 1;
    if (!(m_valueMax > m_valueMin)) {
        return m_plot.top + Rounded(rows / 2);
    }
    const double place = (m_valueMax - shown) / (m_valueMax - m_valueMin) * rows;
    return m_plot.top + Rounded(std::clamp(place, 0.0, rows));
}

void ProfileLayout::reduceToColumns()
{
    const TrackData &store = *m_store;
    m_columns.assign(static_cast<std::size_t>(m_plot.width), ColumnSlots{});
    RunReducer reducer(m_points, m_runs);
    const auto &values = store.Values[static_cast<std::size_t>(m_value)];
    const std::span<const std::int32_t> starts(
        store.SegmentStart.data(), static_cast<std::size_t>(std::max(store.SegmentCount, 0)));
    auto nextStart = starts.begin();
    for (std::int32_t slot = 0; slot < m_pointCount; ++slot) {
        bool startsSegment = false;
        while (nextStart != starts.end() && *nextStart <= slot) {
            startsSegment = true;
            ++nextStart;
        }
        if (startsSegment) {
            reducer.endRun(); // the pen is lifted between segments
        }
        const float stored = values[static_cast<std::size_t>(slot)];
        if (!std::isfinite(stored)) {
            reducer.endRun(); // and over a point without the value
            continue;
        }
        const double at = placeOf(horizontalOf(slot));
        const std::int32_t column = Rounded(at);
        reducer.add(column, rowOf(DisplayValue(m_value, stored)));

        ColumnSlots &slots = m_columns[static_cast<std::size_t>(column - m_plot.left)];
        if (slots.nearest < 0) {
            slots = {slot, slot, slot, at, at, at};
            continue;
        }
        // Later slots replace earlier ones only when strictly better: ties keep the earliest.
        if (std::abs(at - column) < std::abs(slots.nearestAt - column)) {
            slots.nearest = slot;
            slots.nearestAt = at;
        }
        if (at < slots.lowestAt) {
            slots.lowest = slot;
            slots.lowestAt = at;
        }
        if (at > slots.highestAt) {
            slots.highest = slot;
            slots.highestAt = at;
        }
    }
    reducer.finish();

    const auto columns = m_columns.size();
    m_filledLeft.assign(columns, -1);
    m_filledRight.assign(columns, -1);
    std::int32_t filled = -1;
    for (std::size_t i = 0; i < columns; ++i) {
        filled = m_columns[i].nearest >= 0 ? static_cast<std::int32_t>(i) : filled;
        m_filledLeft[i] = filled;
    }
    filled = -1;
    for (std::size_t i = columns; i-- > 0;) {
        filled = m_columns[i].nearest >= 0 ? static_cast<std::int32_t>(i) : filled;
        m_filledRight[i] = filled;
    }
}

void ProfileLayout::placeLabels(const TextMeasure &measure)
{
    const std::int32_t lineHeight = measure.lineHeight;
    m_labels.push_back({m_title, m_plot.left, 0});
    // Bottom to top; a label that would overlap the last one kept is left to its grid line.
    std::int32_t lastTop = std::numeric_limits<std::int32_t>::max();
    for (const ProfileTick &tick : m_up) {
        const std::int32_t top = tick.at - lineHeight / 2;
        if (lastTop - top < lineHeight) {
            continue;
        }
        lastTop = top;
        m_labels.push_back({tick.label, m_plot.left - TickGap - measure.widthOf(tick.label), top});
    }
    const auto placeRow = [&](const std::vector<ProfileTick> &ticks, std::int32_t top) {
        std::int32_t lastRight = std::numeric_limits<std::int32_t>::min() / 2;
        for (const ProfileTick &tick : ticks) {
            const std::int32_t labelWidth = measure.widthOf(tick.label);
            // Centred under its tick, pushed in from the pane's ends.
            const std::int32_t left =
                std::max(std::min(tick.at - labelWidth / 2, m_width - EdgeGap - labelWidth), 0);
            if (left < lastRight + LabelGap) {
                continue;
            }
            lastRight = left + labelWidth;
            m_labels.push_back({tick.label, left, top});
        }
    };
    const std::int32_t belowPlot = m_plot.bottom() + 1 + TickGap;
    placeRow(m_across, belowPlot);
    placeRow(m_midnights, belowPlot + lineHeight);
}

std::span<const ProfilePoint> ProfileLayout::run(std::size_t k) const
{
    const auto [begin, end] = m_runs[k];
    return std::span(m_points).subspan(begin, end - begin);
}

std::optional<std::int32_t> ProfileLayout::nearestSlot(std::int32_t x) const
{
    if (!m_hasGraph || x < m_plot.left || x > m_plot.right()) {
        return std::nullopt;
    }
    std::int32_t best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    const auto consider = [&](std::int32_t slot, double at) {
        const double distance = std::abs(at - x);
        if (distance < bestDistance || (distance == bestDistance && slot < best)) {
            best = slot;
            bestDistance = distance;
        }
    };
    // The nearest slot is this column's nearest its centre, or the one of the nearest column
    // on either side that holds a slot nearest this one.
    const auto i = static_cast<std::size_t>(x - m_plot.left);
    if (m_columns[i].nearest >= 0) {
        consider(m_columns[i].nearest, m_columns[i].nearestAt);
    }
    if (i > 0 && m_filledLeft[i - 1] >= 0) {
        const ColumnSlots &left = m_columns[static_cast<std::size_t>(m_filledLeft[i - 1])];
        consider(left.highest, left.highestAt);
    }
    if (i + 1 < m_columns.size() && m_filledRight[i + 1] >= 0) {
        const ColumnSlots &right = m_columns[static_cast<std::size_t>(m_filledRight[i + 1])];
        consider(right.lowest, right.lowestAt);
    }
    if (best < 0) {
        return std::nullopt;
    }
    return best;
}

std::optional<std::int32_t> ProfileLayout::columnOf(std::int32_t slot) const
{
    if (!m_hasGraph || slot < 0 || slot >= m_pointCount) {
        return std::nullopt;
    }
    return Rounded(placeOf(horizontalOf(slot)));
}

std::optional<ProfilePoint> ProfileLayout::pointOf(std::int32_t slot) const
{
    const std::optional<std::int32_t> column = columnOf(slot);
    if (!column) {
        return std::nullopt;
    }
    const float stored = m_store->value(m_value, slot);
    if (!std::isfinite(stored)) {
        return std::nullopt;
    }
    return ProfilePoint{*column, rowOf(DisplayValue(m_value, stored))};
}

void DrawProfile(ProfileSurface &surface, const ProfileLayout &layout,
                 std::optional<std::int32_t> marked)
{
    const ProfilePlot &plot = layout.plot();
    if (layout.hasGraph()) {
        for (const ProfileTick &tick : layout.verticalTicks()) {
            surface.line(ProfileInk::Grid, {plot.left, tick.at}, {plot.right(), tick.at});
        }
        for (const std::vector<ProfileTick> *ticks :
             {&layout.horizontalTicks(), &layout.midnights()}) {
            for (const ProfileTick &tick : *ticks) {
                surface.line(ProfileInk::Grid, {tick.at, plot.top}, {tick.at, plot.bottom()});
            }
        }
        surface.frame(plot);
    }
    for (const ProfileLabel &label : layout.labels()) {
        surface.text(label);
    }
    if (!layout.hasGraph()) {
        return;
    }
    for (std::size_t k = 0; k < layout.runCount(); ++k) {
        surface.polyline(ProfileInk::Curve, layout.run(k));
    }
    if (!marked) {
        return;
    }
    if (const std::optional<std::int32_t> column = layout.columnOf(*marked)) {
        surface.line(ProfileInk::Marker, {*column, plot.top}, {*column, plot.bottom()});
    }
    if (const std::optional<ProfilePoint> point = layout.pointOf(*marked)) {
        surface.dot(ProfileInk::Marker, *point);
    }
}

} // namespace pelmora
