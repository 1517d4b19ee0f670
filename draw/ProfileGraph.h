#pragma once

#include "track/TrackStore.h"
#include "track/TrackTimes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The profile of a track: one of its measured values against the clock or against the
// distance along it, laid out in a pane of pixels. The layout is made once a value, axis and
// pane size; it reduces the points to the pane's columns then, so that a redraw and a pointer
// lookup cost the pane's width, not the track's points.
namespace pelmora {

enum class ProfileAxis : std::uint8_t
{
    ClockTime, // the time of day of the track's clock, with the date at each midnight
    Distance,  // metres along the track, the gaps between segments not counted
};

// The value's name as a title reads it: "Elevation", "Heart rate".
std::string_view ProfileValueName(PointValue which);

// A pixel of the pane: origin at its top-left, y downwards.
struct ProfilePoint
{
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const ProfilePoint &, const ProfilePoint &) = default;
};

// The plot's pixels: columns left to right() and rows top to bottom(), both included.
struct ProfilePlot
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    [[nodiscard]] std::int32_t right() const { return left + width - 1; }
    [[nodiscard]] std::int32_t bottom() const { return top + height - 1; }
    friend bool operator==(const ProfilePlot &, const ProfilePlot &) = default;
};

// A tick of an axis: the column (horizontal axis) or row (vertical axis) it stands at.
struct ProfileTick
{
    std::int32_t at = 0;
    std::string label;
    friend bool operator==(const ProfileTick &, const ProfileTick &) = default;
};

// A text of the pane, its box's top-left at (x, y), one line high.
struct ProfileLabel
{
    std::string text;
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const ProfileLabel &, const ProfileLabel &) = default;
};

// How texts measure in the face the pane shows them in, in pixels.
struct TextMeasure
{
    std::int32_t lineHeight = 12;
    // The width of a UTF-8 text; when empty, 6 pixels a character.
    std::function<std::int32_t(std::string_view)> width;

    [[nodiscard]] std::int32_t widthOf(std::string_view text) const;
};

// What a line of the profile is.
enum class ProfileInk : std::uint8_t
{
    Grid,   // the light lines at the ticks
    Curve,  // the value
    Marker, // the marked slot: its line and dot
};

// What drawing a profile needs of whatever shows it. The window paints with Qt; tests record.
class ProfileSurface
{
public:
    virtual ~ProfileSurface() = default;
    virtual void line(ProfileInk ink, ProfilePoint from, ProfilePoint to) = 0;
    // Lines joining the points in order; a run of one point, or of equal points, is a dot.
    virtual void polyline(ProfileInk ink, std::span<const ProfilePoint> points) = 0;
    virtual void dot(ProfileInk ink, ProfilePoint at) = 0;
    // The plot's outline, on its outermost pixels.
    virtual void frame(const ProfilePlot &plot) = 0;
    virtual void text(const ProfileLabel &label) = 0;
};

// One track as its profiles see it, whatever the value, axis and size: the store, its clock,
// and the distance along the track to every slot, worked out when a layout on the distance
// axis first asks and kept for the next. Made again when the store holds another track.
class ProfileTrack
{
public:
    ProfileTrack(const TrackData &store, const TrackClock &clock);

    [[nodiscard]] const TrackData &store() const { return *m_store; }
    [[nodiscard]] const TrackClock &clock() const { return m_clock; }
    // DistanceAlong of every slot, exactly, from one pass over the track.
    const std::shared_ptr<const std::vector<double>> &distances();

private:
    const TrackData *m_store;
    TrackClock m_clock;
    std::shared_ptr<const std::vector<double>> m_distances;
};

// The profile of one value on one axis in a pane of width by height pixels. It reads the
// store it was made for when asked about a slot: make a new one once the store changes.
class ProfileLayout
{
public:
    ProfileLayout(ProfileTrack &track, PointValue which, ProfileAxis axis, std::int32_t width,
                  std::int32_t height, const TextMeasure &measure);

    [[nodiscard]] PointValue value() const { return m_value; }
    [[nodiscard]] ProfileAxis axis() const { return m_axis; }
    [[nodiscard]] std::int32_t width() const { return m_width; }
    [[nodiscard]] std::int32_t height() const { return m_height; }

    // Whether there is a curve to show: the track has the value, and the plot has room.
    [[nodiscard]] bool hasGraph() const { return m_hasGraph; }
    // Shown instead of the graph of a track without the value: "No elevation in this track".
    // Empty otherwise, and for a pane without a track.
    [[nodiscard]] const std::string &note() const { return m_note; }

    [[nodiscard]] const ProfilePlot &plot() const { return m_plot; }
    // The horizontal range, left to right: track times (seconds) or metres along.
    [[nodiscard]] double horizontalFirst() const { return m_first; }
    [[nodiscard]] double horizontalLast() const { return m_last; }
    // The vertical range, bottom to top, in the value's display unit (km/h for a speed).
    [[nodiscard]] double valueMin() const { return m_valueMin; }
    [[nodiscard]] double valueMax() const { return m_valueMax; }

    [[nodiscard]] const std::vector<ProfileTick> &horizontalTicks() const { return m_across; }
    [[nodiscard]] const std::vector<ProfileTick> &verticalTicks() const { return m_up; }
    // On the clock axis, each midnight the track crosses and its date ("2024-06-02"), where the
    // ticks do not name days themselves.
    [[nodiscard]] const std::vector<ProfileTick> &midnights() const { return m_midnights; }
    // Every text the pane shows, placed, those that would overlap another left out.
    [[nodiscard]] const std::vector<ProfileLabel> &labels() const { return m_labels; }

    // The curve as runs of joined points: within a run each column the points fall in is one
    // vertical span (its first, least, greatest and last value) joined to the next column's;
    // between runs the pen is lifted (a new segment, or a point without the value).
    [[nodiscard]] std::size_t runCount() const { return m_runs.size(); }
    [[nodiscard]] std::span<const ProfilePoint> run(std::size_t k) const;

    // The slot with the value whose horizontal place is nearest column x, the earliest of
    // equally near ones; none outside the plot or without a graph.
    [[nodiscard]] std::optional<std::int32_t> nearestSlot(std::int32_t x) const;
    // The column slot stands at (with or without the value); none without a graph.
    [[nodiscard]] std::optional<std::int32_t> columnOf(std::int32_t slot) const;
    // Where slot's value is drawn; none when it has no value or there is no graph.
    [[nodiscard]] std::optional<ProfilePoint> pointOf(std::int32_t slot) const;

private:
    // Of the slots whose place rounds to one column: the nearest its centre, the leftmost and
    // the rightmost, each the earliest of equals (slot -1: the column has none).
    struct ColumnSlots
    {
        std::int32_t nearest = -1, lowest = -1, highest = -1;
        double nearestAt = 0, lowestAt = 0, highestAt = 0;
    };

    [[nodiscard]] double horizontalOf(std::int32_t slot) const;
    [[nodiscard]] double placeOf(double horizontal) const;
    [[nodiscard]] std::int32_t rowOf(double shown) const;
    void reduceToColumns();
    void placeLabels(const TextMeasure &measure);

    const TrackData *m_store;
    std::shared_ptr<const std::vector<double>> m_distances; // on the distance axis
    PointValue m_value;
    ProfileAxis m_axis;
    std::int32_t m_width;
    std::int32_t m_height;
    std::int32_t m_pointCount = 0;
    bool m_hasGraph = false;
    std::string m_note;
    ProfilePlot m_plot;
    double m_first = 0, m_last = 0;
    double m_valueMin = 0, m_valueMax = 0;
    std::string m_title;
    std::vector<ProfileTick> m_across, m_up, m_midnights;
    std::vector<ProfileLabel> m_labels;
    std::vector<ProfilePoint> m_points;
    std::vector<std::pair<std::size_t, std::size_t>> m_runs; // [begin, end) of m_points
    std::vector<ColumnSlots> m_columns;
    // For each column, the nearest one at or left of it that holds a slot, and at or right of
    // it (-1: none).
    std::vector<std::int32_t> m_filledLeft, m_filledRight;
};

// Draws the layout: the grid at the ticks, the frame, the labels, the curve, and the marked
// slot (a line down the plot at its column, and a dot at its value); the note alone without a
// graph.
void DrawProfile(ProfileSurface &surface, const ProfileLayout &layout,
                 std::optional<std::int32_t> marked = std::nullopt);

} // namespace pelmora
