#include "draw/DrawTrack.h"

#include "draw/PixelSurface.h"
#include "draw/SoftExtended.h"
#include "draw/TimeColour.h"
#include "track/TimeStamp.h"
#include "track/TrackStore.h"
#include "track/TrackValues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The projection runs with a 64-bit significand, rounding to nearest, never narrowed on the
// way: in long double where that is the x87 format, in our own soft type elsewhere.
using NativeExtended = pelmora::DrawingExtended;
using pelmora::MapProjection;

// A point as the projection places it, in extended precision, before truncation.
template<class Real> struct ExtendedPoint
{
    Real x;
    Real y;
    bool inPixelRange; // both truncate to 32-bit values
};

template<class Real> const Real PixelMin = -2147483648.0; // the range of a 32-bit pixel
template<class Real> const Real PixelMax = 2147483647.0;  // coordinate
template<class Real> const Real ConvertibleLimit = 0x1p63;

template<class Real> Real Magnitude(const Real &value)
{
    using std::fabs;
    return fabs(value);
}

// Whether value truncates to a 32-bit pixel coordinate.
template<class Real> bool FitsPixelRange(const Real &value)
{
    return value > PixelMin<Real> - 1 && value < PixelMax<Real> + 1;
}

// Raises the drawing's error for a value no 64-bit integer can hold.
template<class Real> void ThrowUnlessConvertible(const Real &value)
{
    if (!(Magnitude(value) < ConvertibleLimit<Real>)) {
        throw pelmora::FloatingPointError();
    }
}

// Truncation toward zero. A plain cast would switch the x87 rounding mode twice per value,
// which costs more than the rest of the drawing. Instead: round to the nearest integer in a
// register (adding 1.5 * 2^63 leaves no fraction bits), then step back towards zero where
// that went past the value.
[[maybe_unused]] std::int32_t TruncateToPixel(long double value)
{
    constexpr long double Rounder = 0x1.8p63L;
    const long double nearest = (value + Rounder) - Rounder;
    long long whole = std::llrint(nearest); // exact: nearest is an integer
    whole -= value >= 0 ? (nearest > value) : -static_cast<long long>(nearest < value);
    return static_cast<std::int32_t>(whole);
}

std::int32_t TruncateToPixel(const pelmora::SoftExtended &value)
{
    return static_cast<std::int32_t>(value.truncated());
}

// Where a point lands: its pixel, when both coordinates truncate to 32-bit values.
struct PixelPoint
{
    std::int32_t x;
    std::int32_t y;
    bool inPixelRange;
};

// Four units in the last place of a double bound the rounding of the projection's few
// operations, in double and in extended precision alike, relative to the terms' sizes.
constexpr double RoundingBound = 0x1p-51;

// True when every value within bound of value truncates to the same integer as value.
bool TruncatesAlikeWithin(double value, double bound)
{
    if (!(std::fabs(value) < 0x1p30)) {
        return false;
    }
    const double fraction =
        std::fabs(value - static_cast<double>(static_cast<std::int64_t>(value)));
    return fraction > bound && fraction < 1 - bound;
}

// The smallest and largest of count floats, and whether all of them are numbers. Bounds that
// take in a value not a number would be meaningless, so it is caught apart from them.
struct Bounds
{
    float low, high;
    bool ordered;
};

Bounds BoundsOf(const float *values, std::int32_t count)
{
    std::int32_t i = 0;
    float low = values[0], high = values[0];
    bool ordered = true;
#if defined(__SSE2__)
    // Four at a time, in four running sets so that no comparison waits on the one before:
    // the compiler cannot do this itself for comparisons that respect NaN.
    if (count >= 16) {
        const __m128 start = _mm_loadu_ps(values);
        __m128 low0 = start, low1 = start, low2 = start, low3 = start;
        __m128 high0 = start, high1 = start, high2 = start, high3 = start;
        __m128 odd0 = _mm_setzero_ps(), odd1 = odd0, odd2 = odd0, odd3 = odd0;
        const auto fold = [](const float *at, __m128 &low, __m128 &high, __m128 &odd) {
            const __m128 four = _mm_loadu_ps(at);
            low = _mm_min_ps(low, four);
            high = _mm_max_ps(high, four);
            odd = _mm_or_ps(odd, _mm_cmpunord_ps(four, four));
        };
        for (; i + 16 <= count; i += 16) {
            fold(values + i, low0, high0, odd0);
            fold(values + i + 4, low1, high1, odd1);
            fold(values + i + 8, low2, high2, odd2);
            fold(values + i + 12, low3, high3, odd3);
        }
        const __m128 lowest = _mm_min_ps(_mm_min_ps(low0, low1), _mm_min_ps(low2, low3));
        const __m128 highest = _mm_max_ps(_mm_max_ps(high0, high1), _mm_max_ps(high2, high3));
        const __m128 any = _mm_or_ps(_mm_or_ps(odd0, odd1), _mm_or_ps(odd2, odd3));
        alignas(16) std::array<float, 4> l{}, h{};
        _mm_store_ps(l.data(), lowest);
        _mm_store_ps(h.data(), highest);
        low = std::min({l[0], l[1], l[2], l[3]});
        high = std::max({h[0], h[1], h[2], h[3]});
        ordered = _mm_movemask_ps(any) == 0;
    }
#endif
    for (; i < count; ++i) {
        const float value = values[i];
        ordered = ordered && value == value;
        low = value < low ? value : low;
        high = value > high ? value : high;
    }
    return {low, high, ordered};
}

// The bounds of the points of slots first..last.
pelmora::DrawnSteps::BlockBounds BoundsOfSlots(const TrackData &store, std::int32_t first,
                                               std::int32_t last)
{
    const Bounds across = BoundsOf(store.X.data() + first, last - first + 1);
    const Bounds down = BoundsOf(store.Y.data() + first, last - first + 1);
    return {across.low, across.high, down.low, down.high, across.ordered && down.ordered};
}

// The projection of one drawing, in extended precision as the pixels are defined, and in
// double where that decides the same pixel. Made for one projection, so that a point's ordinate
// is read without asking which: in "degrees" the stored latitude, in "mercator" the ordinate
// worked out for its slot before the drawing, in extended precision (read rounded to double by
// the quick path).
template<class Real, MapProjection P> class Placer
{
public:
    // ordinates: in "mercator", each slot's Mercator ordinate; unread in "degrees"; scale: the
    // store's, times the pixel ratio at device pixels. (Every
    // member is set by the constructor delegated to, which clang-tidy 14 does not follow.)
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
    Placer(const TrackData &store, const Real *ordinates, std::int32_t scale)
        : Placer(store, ordinates, scale, BoundOrdinate(store.MinY), BoundOrdinate(store.MaxY))
    {
    }

    // In extended precision, as the pixels are defined. Throws where a value cannot become
    // an integer.
    [[nodiscard]] ExtendedPoint<Real> exact(std::int32_t slot) const
    {
        ExtendedPoint<Real> p{m_exact.column(m_store.X[slot]), m_exact.rowAt(exactOrdinate(slot)),
                              false};
        p.inPixelRange = FitsPixelRange(p.x) && FitsPixelRange(p.y);
        if (!p.inPixelRange) {
            ThrowUnlessConvertible(p.x);
            ThrowUnlessConvertible(p.y);
        }
        return p;
    }

    // The pixel of a slot where the same formulas in double decide it, which they do where the
    // result lies farther from an integer than both computations' rounding can reach: several
    // times faster. False for the rest, which take the extended path.
    [[nodiscard]] bool placeQuickly(std::int32_t slot, PixelPoint &pixel) const
    {
        return placeQuickly(slot, quickOrdinate(slot), pixel);
    }
    // The same, given the slot's ordinate as quickOrdinate gives it.
    [[nodiscard]] bool placeQuickly(std::int32_t slot, double ordinate, PixelPoint &pixel) const
    {
        const double across = m_quick.across(m_store.X[slot]);
        const double x = across + LeftMargin;
        const double down = m_quick.downAt(ordinate);
        const double y = m_quick.extent() - down + TopMargin;
        double roomY =
            RoundingBound * (std::fabs(m_quick.extent()) + std::fabs(down) + std::fabs(y));
        if constexpr (P == MapProjection::Mercator) {
            roomY += m_ordinateRoom;
        }
        if (!TruncatesAlikeWithin(x, RoundingBound * (std::fabs(across) + std::fabs(x))) ||
            !TruncatesAlikeWithin(y, roomY)) {
            return false;
        }
        pixel = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), true};
        return true;
    }

    // A slot's ordinate in double, as the quick path reads it.
    [[nodiscard]] double quickOrdinate(std::int32_t slot) const
    {
        if constexpr (P == MapProjection::Mercator) {
            return pelmora::NearestDouble(m_ordinates[slot]);
        } else {
            return m_store.Y[slot];
        }
    }

    // The pixel of a slot, the same as exact() gives.
    [[nodiscard]] PixelPoint place(std::int32_t slot) const
    {
        PixelPoint pixel{};
        return placeQuickly(slot, pixel) ? pixel : placeExactly(slot);
    }

    [[nodiscard]] PixelPoint placeExactly(std::int32_t slot) const
    {
        const ExtendedPoint<Real> p = exact(slot);
        return p.inPixelRange ? PixelPoint{TruncateToPixel(p.x), TruncateToPixel(p.y), true}
                              : PixelPoint{0, 0, false};
    }

    // Where the lines between the points of slots first..last lie against area, by their box
    // from the points' bounds in double with room for the rounding. Never Outside where a point
    // could not be projected, so that its error is not passed over.
    enum class Side
    {
        Outside, // every line misses the area
        Inside,  // no line can miss it
        Across
    };
    [[nodiscard]] Side sideOf(std::int32_t first, std::int32_t last,
                              const pelmora::DrawingArea &area) const
    {
        return sideOf(BoundsOfSlots(m_store, first, last), area);
    }

    // The same, from the bounds of the points those slots hold.
    [[nodiscard]] Side sideOf(const pelmora::DrawnSteps::BlockBounds &box,
                              const pelmora::DrawingArea &area) const
    {
        if (!box.ordered) {
            return Side::Across;
        }
        // The projection keeps the order of latitudes: the box's rows are those of its edges.
        const double left = m_quick.column(box.lowX);
        const double right = m_quick.column(box.highX);
        const double top = m_quick.rowAt(QuickBoundOrdinate(box.highY));
        const double bottom = m_quick.rowAt(QuickBoundOrdinate(box.lowY));
        if (boxMisses(left, right, top, bottom, area)) {
            return Side::Outside;
        }
        const double room = roomFor(left, right, top, bottom);
        if (left - room > double(area.left) && right + room < double(area.right) &&
            top - room > double(area.top) && bottom + room < double(area.bottom)) {
            return Side::Inside;
        }
        return Side::Across;
    }

    // Whether the line between two slots surely misses area, from their projections in
    // double with room for the rounding. False where that cannot be told.
    [[nodiscard]] bool lineSurelyMisses(std::int32_t from, std::int32_t to,
                                        const pelmora::DrawingArea &area) const
    {
        const auto x = [this](std::int32_t slot) { return m_quick.column(m_store.X[slot]); };
        const auto y = [this](std::int32_t slot) { return m_quick.rowAt(quickOrdinate(slot)); };
        return boxMisses(std::min(x(from), x(to)), std::max(x(from), x(to)),
                         std::min(y(from), y(to)), std::max(y(from), y(to)), area);
    }

private:
    Placer(const TrackData &store, const Real *ordinates, std::int32_t scale, const Real &minY,
           const Real &maxY)
        : m_store(store), m_ordinates(ordinates), m_exact(scale, store.MinX, minY, maxY, P),
          m_quick(scale, store.MinX, pelmora::NearestDouble(minY), pelmora::NearestDouble(maxY), P),
          // The quick path reads the ordinates rounded to double, each off by up to 2^-53 of
          // itself: the point's (at most 180) and the bounds' (the least twice, in the extent
          // and in the distance down). Four times that.
          m_ordinateRoom(0x1p-51 * scale *
                         (180 + 2 * std::fabs(pelmora::NearestDouble(minY)) +
                          std::fabs(pelmora::NearestDouble(maxY))))
    {
    }

    static Real BoundOrdinate(float latitude)
    {
        return pelmora::Projection<Real>::OrdinateOf(P, latitude);
    }
    // A latitude's ordinate for the culling's boxes, within far less than their room of the
    // extended one.
    static double QuickBoundOrdinate(float latitude)
    {
        if constexpr (P == MapProjection::Mercator) {
            return pelmora::MercatorY(latitude);
        } else {
            return latitude;
        }
    }
    [[nodiscard]] Real exactOrdinate(std::int32_t slot) const
    {
        if constexpr (P == MapProjection::Mercator) {
            return m_ordinates[slot];
        } else {
            return Real{m_store.Y[slot]};
        }
    }

    // Whether the box of pixels left..right, top..bottom, worked out in double, surely lies
    // outside area. False where a value is too large or not a number to tell.
    [[nodiscard]] bool boxMisses(double left, double right, double top, double bottom,
                                 const pelmora::DrawingArea &area) const
    {
        constexpr double Safe = 0x1p62; // far inside what an integer holds
        if (!(std::fabs(left) < Safe && std::fabs(right) < Safe && std::fabs(top) < Safe &&
              std::fabs(bottom) < Safe)) {
            return false;
        }
        const double room = roomFor(left, right, top, bottom);
        return right + room < double(area.left) || left - room > double(area.right) ||
               bottom + room < double(area.top) || top - room > double(area.bottom);
    }

    // The extended values lie within a few units in the last place of the double ones.
    [[nodiscard]] double roomFor(double left, double right, double top, double bottom) const
    {
        return 2 + 0x1p-40 * std::max({std::fabs(left), std::fabs(right), std::fabs(top),
                                       std::fabs(bottom), std::fabs(m_quick.extent())});
    }

    const TrackData &m_store;
    const Real *m_ordinates;
    pelmora::Projection<Real> m_exact;
    pelmora::Projection<double> m_quick;
    double m_ordinateRoom;
};

// Liang-Barsky: the part of a -> b inside the pixel range, if any.
template<class Real>
std::optional<std::pair<ExtendedPoint<Real>, ExtendedPoint<Real>>>
ClipToPixelRange(const ExtendedPoint<Real> &a, const ExtendedPoint<Real> &b)
{
    const Real dx = b.x - a.x;
    const Real dy = b.y - a.y;
    Real enter = 0, leave = 1;
    const Real &low = PixelMin<Real>;
    const Real &high = PixelMax<Real>;
    const auto edge = [&](const Real &towards, const Real &room) {
        if (towards == 0) {
            return room >= 0;
        }
        const Real t = room / towards;
        if (towards < 0) {
            enter = std::max(enter, t);
        } else {
            leave = std::min(leave, t);
        }
        return enter <= leave;
    };
    if (!edge(-dx, a.x - low) || !edge(dx, high - a.x) || !edge(-dy, a.y - low) ||
        !edge(dy, high - a.y)) {
        return std::nullopt;
    }
    const auto at = [&](const Real &t) {
        return ExtendedPoint<Real>{std::clamp(a.x + t * dx, low, high),
                                   std::clamp(a.y + t * dy, low, high), true};
    };
    return std::pair{at(enter), at(leave)};
}

// Whether the line a-b lies wholly to one side of area.
bool LineMisses(const PixelPoint &a, const PixelPoint &b, const pelmora::DrawingArea &area)
{
    return std::max(a.x, b.x) < area.left || std::min(a.x, b.x) > area.right ||
           std::max(a.y, b.y) < area.top || std::min(a.y, b.y) > area.bottom;
}

// Points are projected a block at a time before their lines are drawn, so the processor
// overlaps their arithmetic; where the surface shows only part of the plane, a block whose
// lines all miss it is passed over whole.
constexpr std::int32_t Block = pelmora::DrawnSteps::BlockLength;

// The slots a drawing visits, in order: slot p itself, or the p-th of a list of steps.
struct SlotsVisited
{
    const std::int32_t *listed = nullptr; // nothing: every slot
    // With a list, the bounds of the points each Block of the segment's positions spans, from
    // its first on; none: the bounds are found from the points.
    std::span<const pelmora::DrawnSteps::BlockBounds> blocks;
    // With a list in "mercator", the quick path's ordinate of each listed slot, in the list's
    // order; none: read among every point's.
    const double *quickOrdinates = nullptr;

    [[nodiscard]] std::int32_t operator[](std::int32_t p) const
    {
        return listed != nullptr ? listed[p] : p;
    }
};

// Draws the segment whose slots are visited at positions from .. to - 1 as one polyline: a
// move to the first, then a line to each, the first included, so a segment of one point is a
// dot. Visiting only the segment's steps (its first and last slots, and each that lands on
// another pixel than the slot before it) gives the same calls as visiting every slot where
// lines may be left out.
template<class Real, MapProjection P, class ColourOf>
void DrawSegment(pelmora::DrawingSurface &surface, const Placer<Real, P> &project,
                 const ColourOf &colourOf, const pelmora::DrawingArea &area, SlotsVisited slotAt,
                 std::int32_t from, std::int32_t to)
{
    const bool culling = !area.isEverything();
    const std::int32_t begin = slotAt[from];
    // The first slot is projected and moved to even for an empty track, and the first line
    // runs from it to itself: the pen starts on the segment's first point whatever the store
    // holds, so every later line starts where the one before it ended.
    PixelPoint previous = project.place(begin);
    if (previous.inPixelRange) {
        surface.moveTo(previous.x, previous.y);
    }
    // Lines left out leave the pen behind: it is moved on before anything else is drawn, and
    // at the end given the colour of the last line left out, as if every line had been drawn.
    std::int32_t leftOutUpTo = -1;
    const auto catchUp = [&](bool atTheEnd) {
        if (leftOutUpTo >= 0) {
            if (atTheEnd) {
                surface.setPenColour(colourOf(leftOutUpTo));
            }
            if (previous.inPixelRange) {
                surface.moveTo(previous.x, previous.y);
            }
            leftOutUpTo = -1;
        }
    };
    // After a block passed over, the pen's place is its last slot, projected only when a line
    // from it is drawn.
    std::int32_t previousSlot = -1;
    const auto knowPrevious = [&] {
        if (previousSlot >= 0) {
            previous = project.place(previousSlot);
            previousSlot = -1;
        }
    };
    bool mayMiss = culling;
    // The last such line left out, until a line is drawn after it: should the drawing stop at
    // an error first, it is drawn after all, as the lines before an error stay.
    struct Dot
    {
        pelmora::Colour colour;
        std::int32_t x, y;
    };
    std::optional<Dot> dotLeftOut;
    const auto drawTo = [&](std::int32_t slot, const PixelPoint &current, pelmora::Colour colour,
                            bool lastOfSegment) {
        knowPrevious();
        if (mayMiss && previous.inPixelRange && current.inPixelRange &&
            LineMisses(previous, current, area)) {
            leftOutUpTo = slot;
            previous = current;
            return;
        }
        // A line from the pen's pixel to itself paints only the pen's disc there, which the
        // next line, starting on that pixel, paints over whole: where the surface lets lines
        // be left out, it is. The segment's last line has none after it and stays.
        if (culling && !lastOfSegment && current.inPixelRange && previous.inPixelRange &&
            current.x == previous.x && current.y == previous.y) {
            dotLeftOut = {colour, current.x, current.y};
            return;
        }
        dotLeftOut.reset();
        catchUp(false);
        surface.setPenColour(colour);
        if (previous.inPixelRange && current.inPixelRange) {
            surface.lineTo(current.x, current.y);
        } else if (const auto visible = ClipToPixelRange(project.exact(std::max(slot - 1, begin)),
                                                         project.exact(slot))) {
            // Past the pixel range, draw only the part of the line that lies inside it, where
            // the true line runs; a point outside gets no move of its own.
            const auto &[entry, exit] = *visible;
            if (!previous.inPixelRange) {
                surface.moveTo(TruncateToPixel(entry.x), TruncateToPixel(entry.y));
            }
            surface.lineTo(TruncateToPixel(exit.x), TruncateToPixel(exit.y));
        }
        previous = current;
    };

    const auto drawBlocks = [&] {
        std::array<PixelPoint, Block> quick{};
        std::array<bool, Block> placed{};
        std::array<pelmora::Colour, Block> colours{};
        for (std::int32_t first = from; first < to; first += Block) {
            const std::int32_t last = std::min(first + Block, to) - 1;
            const auto side =
                !culling ? Placer<Real, P>::Side::Across
                : !slotAt.blocks.empty()
                    ? project.sideOf(slotAt.blocks[std::size_t(first - from) / Block], area)
                    : project.sideOf(slotAt[first], slotAt[last], area);
            if (side == Placer<Real, P>::Side::Outside && last - first >= 2) {
                // Only the lines into first and out of last can reach the area.
                const std::int32_t into = slotAt[first];
                if (first == from || !project.lineSurelyMisses(into - 1, into, area)) {
                    drawTo(into, project.place(into), colourOf(into), false);
                }
                leftOutUpTo = slotAt[last];
                previousSlot = slotAt[last];
                continue;
            }
            // The line into a block that lies inside starts outside it, and may still miss.
            mayMiss = culling;
            std::int32_t start = first;
            if (culling && side == Placer<Real, P>::Side::Inside) {
                const std::int32_t slot = slotAt[start];
                drawTo(slot, project.place(slot), colourOf(slot), start + 1 == to);
                mayMiss = false;
                ++start;
            }
            const auto placeQuickly = [&](const auto &ordinateAt) {
                for (std::int32_t p = start; p <= last; ++p) {
                    placed[p - start] =
                        project.placeQuickly(slotAt[p], ordinateAt(p), quick[p - start]);
                    colours[p - start] = colourOf(slotAt[p]);
                }
            };
            const auto amongThePoints = [&](std::int32_t p) {
                return project.quickOrdinate(slotAt[p]);
            };
            if constexpr (P == MapProjection::Mercator) {
                if (slotAt.quickOrdinates != nullptr) {
                    placeQuickly([&](std::int32_t p) { return slotAt.quickOrdinates[p]; });
                } else {
                    placeQuickly(amongThePoints);
                }
            } else {
                placeQuickly(amongThePoints);
            }
            for (std::int32_t p = start; p <= last; ++p) {
                const std::int32_t slot = slotAt[p];
                drawTo(slot, placed[p - start] ? quick[p - start] : project.placeExactly(slot),
                       colours[p - start], p + 1 == to);
            }
        }
    };
    try {
        drawBlocks();
    } catch (...) {
        if (dotLeftOut) {
            surface.setPenColour(dotLeftOut->colour);
            surface.lineTo(dotLeftOut->x, dotLeftOut->y);
        }
        throw;
    }
    knowPrevious();
    catchUp(true);
}

// Makes steps for store as project places its points. False where a point cannot be placed:
// such a track is drawn point by point, to stop where the drawing does.
template<class Real, MapProjection P>
bool MakeSteps(const Placer<Real, P> &project, const TrackData &store, std::int32_t pixelRatio,
               pelmora::DrawnSteps &steps)
{
    // The ordinates stay, and where they are (a move keeps a vector's elements in place): the
    // placer may be reading them.
    pelmora::MercatorOrdinates ordinates = std::move(steps.mercator);
    steps = {};
    steps.mercator = std::move(ordinates);
    steps.scale = store.DrawScale;
    steps.projection = P;
    steps.pixelRatio = pixelRatio;
    steps.minX = store.MinX;
    steps.maxY = store.MaxY;
    steps.minY = store.MinY;
    steps.pointCount = store.PointCount;
    steps.segmentCount = store.SegmentCount;
    // Whether every step lies within the tiles' reach.
    bool inReach = true;
    const auto reached = [&inReach](const PixelPoint &pixel) {
        constexpr std::int32_t Reach = pelmora::TrackTiles::Reach;
        inReach = inReach && pixel.inPixelRange && pixel.x > -Reach && pixel.x < Reach &&
                  pixel.y > -Reach && pixel.y < Reach;
    };
    try {
        for (std::int32_t k = 0; k < store.SegmentCount; ++k) {
            const std::int32_t begin = store.segmentBegin(k), end = store.segmentEnd(k);
            PixelPoint before = project.place(begin);
            steps.slots.push_back(begin);
            reached(before);
            for (std::int32_t slot = begin + 1; slot < end; ++slot) {
                const PixelPoint here = project.place(slot);
                if (!here.inPixelRange || !before.inPixelRange || here.x != before.x ||
                    here.y != before.y || slot + 1 == end) {
                    steps.slots.push_back(slot);
                    reached(here);
                }
                before = here;
            }
            const auto stepsEnd = static_cast<std::int32_t>(steps.slots.size());
            // The blocks DrawSegment visits these steps in, each from its first step's slot to
            // its last's, every point between them included.
            for (std::int32_t first = steps.segmentEnds.empty() ? 0 : steps.segmentEnds.back();
                 first < stepsEnd; first += Block) {
                const std::int32_t last = std::min(first + Block, stepsEnd) - 1;
                steps.blocks.push_back(BoundsOfSlots(store, steps.slots[std::size_t(first)],
                                                     steps.slots[std::size_t(last)]));
            }
            steps.segmentEnds.push_back(stepsEnd);
        }
        if constexpr (P == MapProjection::Mercator) {
            steps.quickOrdinates.reserve(steps.slots.size());
            for (const std::int32_t slot : steps.slots) {
                steps.quickOrdinates.push_back(project.quickOrdinate(slot));
            }
        }
    } catch (const pelmora::FloatingPointError &) {
        steps.slots = {};
        steps.segmentEnds = {};
        steps.blocks = {};
        steps.quickOrdinates = {};
        steps.usable = false;
        return false;
    }
    steps.usable = true;
    steps.tiles.usable = inReach;
    return true;
}

// The colour a tile is drawn in for a slot: one whose pixel is the slot, beside the alpha that
// every pixel drawn has and the tile's empty pixels (0) lack. Slots fit 24 bits.
constexpr pelmora::Colour SlotColour(std::int32_t slot)
{
    const auto bits = static_cast<std::uint32_t>(slot);
    return (bits >> 16 & 0xFF) | (bits & 0xFF00) | (bits & 0xFF) << 16;
}
static_assert(pelmora::PixelOf(SlotColour(0x123456)) == 0xFF123456u);
static_assert(TrackCapacity <= 1 << 24);

template<class Real, MapProjection P, class ColourOf>
void DrawSegments(pelmora::DrawingSurface &surface, const TrackData &store,
                  const Placer<Real, P> &project, const ColourOf &colourOf,
                  const pelmora::DrawingArea &area, pelmora::DrawnSteps *steps);

// The tile of column, row of the steps' pixels, made now where it is not kept.
template<class Real, MapProjection P>
pelmora::TrackTiles::Tile &TileOf(const TrackData &store, const Placer<Real, P> &project,
                                  pelmora::DrawnSteps &steps, std::int32_t penWidth,
                                  std::int32_t column, std::int32_t row)
{
    using pelmora::TrackTiles;
    TrackTiles &tiles = steps.tiles;
    for (TrackTiles::Tile &tile : tiles.tiles) {
        if (tile.column == column && tile.row == row) {
            tile.lastUsed = tiles.drawings;
            return tile;
        }
    }
    constexpr std::int32_t Size = TrackTiles::Size;
    tiles.owners.assign(std::size_t{Size} * Size, 0);
    {
        pelmora::PixelSurface surface(tiles.owners.data(), Size, Size, Size, 0);
        surface.setPan({-std::int64_t{column} * Size, -std::int64_t{row} * Size});
        surface.setPenWidth(penWidth);
        DrawSegments(surface, store, project, SlotColour, surface.areaThatCanShowAnything(),
                     &steps);
    }
    TrackTiles::Tile tile;
    tile.column = column;
    tile.row = row;
    tile.lastUsed = tiles.drawings;
    tile.rowStarts.reserve(Size + 1);
    for (std::int32_t y = 0; y < Size; ++y) {
        tile.rowStarts.push_back(static_cast<std::uint32_t>(tile.runs.size()));
        const std::uint32_t *pixels = tiles.owners.data() + std::size_t(y) * Size;
        for (std::int32_t x = 0; x < Size;) {
            const std::uint32_t owner = pixels[x];
            std::int32_t end = x + 1;
            while (end < Size && pixels[end] == owner) {
                ++end;
            }
            if (owner != 0) {
                tile.runs.push_back({static_cast<std::uint16_t>(x),
                                     static_cast<std::uint16_t>(end - 1),
                                     static_cast<std::int32_t>(owner & 0xFFFFFF)});
            }
            x = end;
        }
    }
    tile.rowStarts.push_back(static_cast<std::uint32_t>(tile.runs.size()));
    tile.runs.shrink_to_fit();
    // Within the budget: the tiles used longest ago go, never one this drawing uses.
    tiles.bytes += tile.bytes();
    while (tiles.bytes > TrackTiles::BudgetBytes) {
        const auto oldest =
            std::min_element(tiles.tiles.begin(), tiles.tiles.end(),
                             [](const auto &a, const auto &b) { return a.lastUsed < b.lastUsed; });
        if (oldest == tiles.tiles.end() || oldest->lastUsed == tiles.drawings) {
            break;
        }
        tiles.bytes -= oldest->bytes();
        tiles.tiles.erase(oldest);
    }
    tiles.tiles.push_back(std::move(tile));
    return tiles.tiles.back();
}

// The tile's runs in the colours of colourOf, those side by side in one colour joined (slots
// near each other, most often).
template<class ColourOf> void ColourTile(pelmora::TrackTiles::Tile &tile, const ColourOf &colourOf)
{
    using pelmora::TrackTiles;
    tile.paintedStarts.clear();
    tile.painted.clear();
    std::int32_t knownSlot = -1; // a slot's runs lie row under row: its colour looked up once
    pelmora::Colour knownColour = 0;
    for (std::size_t k = 0; k + 1 < tile.rowStarts.size(); ++k) {
        tile.paintedStarts.push_back(static_cast<std::uint32_t>(tile.painted.size()));
        const std::size_t rowStart = tile.painted.size();
        for (std::uint32_t r = tile.rowStarts[k]; r < tile.rowStarts[k + 1]; ++r) {
            const TrackTiles::Run &run = tile.runs[r];
            if (run.slot != knownSlot) {
                knownSlot = run.slot;
                knownColour = colourOf(run.slot);
            }
            if (tile.painted.size() > rowStart && tile.painted.back().last + 1 == run.first &&
                tile.painted.back().colour == knownColour) {
                tile.painted.back().last = run.last;
            } else {
                tile.painted.push_back({run.first, run.last, knownColour});
            }
        }
    }
    tile.paintedStarts.push_back(static_cast<std::uint32_t>(tile.painted.size()));
}

// The tiles' index of a pixel coordinate, rounded down.
constexpr std::int64_t TileIndexOf(std::int64_t coordinate)
{
    return pelmora::FloorDivide(coordinate, pelmora::TrackTiles::Size);
}

// The most tiles a drawing paints from: more (a canvas of thousands of pixels each way) are
// drawn by their lines.
constexpr std::int64_t MostTilesADrawing = 256;

constexpr std::int64_t TilesReach = pelmora::TrackTiles::Reach;

// Whether the drawing of area may paint from the steps' tiles.
bool TilesServe(const pelmora::DrawingSurface &surface, const pelmora::DrawnSteps &steps,
                const pelmora::DrawingArea &area)
{
    if (!surface.fillsRuns() || !steps.tiles.usable || area.isEverything()) {
        return false;
    }
    if (area.left > area.right || area.top > area.bottom || area.right < -TilesReach ||
        area.left > TilesReach || area.bottom < -TilesReach || area.top > TilesReach) {
        return true; // nothing of the track can show: no tile at all
    }
    const auto span = [](std::int64_t low, std::int64_t high) {
        return TileIndexOf(std::min(high, TilesReach)) - TileIndexOf(std::max(low, -TilesReach)) +
               1;
    };
    return span(area.left, area.right) * span(area.top, area.bottom) <= MostTilesADrawing;
}

// Paints the pixels the steps' lines would paint within area, from their tiles, and leaves the
// pen as the lines would: on the last point, in the last line's colour.
template<class Real, MapProjection P, class ColourOf>
void DrawFromTiles(pelmora::DrawingSurface &surface, const TrackData &store,
                   const Placer<Real, P> &project, const ColourOf &colourOf,
                   const pelmora::DrawingArea &area, pelmora::DrawnSteps &steps,
                   std::int32_t penWidth, std::int32_t colouring)
{
    using pelmora::TrackTiles;
    constexpr std::int64_t Size = TrackTiles::Size;
    ++steps.tiles.drawings;
    // Beyond the reach there are no steps, and no pixel of theirs past a pen's width more.
    const std::int64_t left = std::max(area.left, -TilesReach),
                       right = std::min(area.right, TilesReach);
    const std::int64_t top = std::max(area.top, -TilesReach),
                       bottom = std::min(area.bottom, TilesReach);
    if (left <= right && top <= bottom) {
        for (std::int64_t row = TileIndexOf(top); row <= TileIndexOf(bottom); ++row) {
            for (std::int64_t column = TileIndexOf(left); column <= TileIndexOf(right); ++column) {
                TrackTiles::Tile &tile =
                    TileOf(store, project, steps, penWidth, static_cast<std::int32_t>(column),
                           static_cast<std::int32_t>(row));
                if (tile.paintedBy != colouring) {
                    steps.tiles.bytes -= tile.bytes();
                    ColourTile(tile, colourOf);
                    tile.paintedBy = colouring;
                    steps.tiles.bytes += tile.bytes();
                }
                const std::int64_t x0 = column * Size, y0 = row * Size;
                const std::int64_t first = std::max(top, y0),
                                   last = std::min(bottom, y0 + Size - 1);
                for (std::int64_t y = first; y <= last; ++y) {
                    const auto k = static_cast<std::size_t>(y - y0);
                    for (std::uint32_t r = tile.paintedStarts[k]; r < tile.paintedStarts[k + 1];
                         ++r) {
                        const TrackTiles::PaintedRun &run = tile.painted[r];
                        const std::int64_t from = x0 + run.first, to = x0 + run.last;
                        if (to >= left && from <= right) {
                            surface.fillRun(static_cast<std::int32_t>(y),
                                            static_cast<std::int32_t>(from),
                                            static_cast<std::int32_t>(to), run.colour);
                        }
                    }
                }
            }
        }
    }
    const std::int32_t lastSlot = steps.slots.back();
    surface.setPenColour(colourOf(lastSlot));
    const PixelPoint end = project.place(lastSlot);
    surface.moveTo(end.x, end.y);
}

// The least and greatest of the track's values of which, over the points that have it; 0 and 0
// where none has.
std::pair<float, float> RangeOf(const TrackData &store, pelmora::PointValue which)
{
    const std::optional<pelmora::ValueRange> range = pelmora::RangeOfValue(store, which);
    return range ? std::pair{range->min, range->max} : std::pair{0.0f, 0.0f};
}

template<class Real, MapProjection P, class ColourOf>
void DrawSegments(pelmora::DrawingSurface &surface, const TrackData &store,
                  const Placer<Real, P> &project, const ColourOf &colourOf,
                  const pelmora::DrawingArea &area, pelmora::DrawnSteps *steps)
{
    // Each segment is drawn as a track of its own: the pen is lifted between them. A store
    // without segments is one (an empty one too: its slot 0 is still moved to).
    const std::int32_t segments = std::max(store.SegmentCount, 1);
    std::size_t firstBlock = 0; // of the segment's steps
    for (std::int32_t k = 0; k < segments; ++k) {
        if (steps != nullptr) {
            const std::int32_t from = k == 0 ? 0 : steps->segmentEnds[std::size_t(k - 1)];
            const std::int32_t to = steps->segmentEnds[std::size_t(k)];
            DrawSegment(surface, project, colourOf, area,
                        SlotsVisited{
                            steps->slots.data(), std::span(steps->blocks).subspan(firstBlock),
                            steps->quickOrdinates.empty() ? nullptr : steps->quickOrdinates.data()},
                        from, to);
            firstBlock += std::size_t(to - from + Block - 1) / Block;
            continue;
        }
        const std::int32_t begin = store.SegmentCount > 0 ? store.segmentBegin(k) : 0;
        const std::int32_t end = store.SegmentCount > 0 ? store.segmentEnd(k) : store.PointCount;
        DrawSegment(surface, project, colourOf, area, SlotsVisited{}, begin, end);
    }
}

// The steps' lines drawn, or their pixels painted from the steps' tiles where those serve.
template<class Real, MapProjection P, class ColourOf>
void DrawSegmentsOrTiles(pelmora::DrawingSurface &surface, const TrackData &store,
                         const Placer<Real, P> &project, const ColourOf &colourOf,
                         const pelmora::DrawingArea &area, pelmora::DrawnSteps *steps,
                         std::int32_t penWidth, std::int32_t colouring)
{
    if (steps != nullptr && TilesServe(surface, *steps, area)) {
        if (!steps->tiles.linesDrawn) {
            steps->tiles.linesDrawn = true;
            DrawSegments(surface, store, project, colourOf, area, steps);
            return;
        }
        DrawFromTiles(surface, store, project, colourOf, area, *steps, penWidth, colouring);
        return;
    }
    DrawSegments(surface, store, project, colourOf, area, steps);
}

// The Mercator ordinate of each slot of store, slot 0 included for an empty track.
template<class Real> void WorkOutOrdinates(const TrackData &store, std::vector<Real> &ordinates)
{
    ordinates.resize(std::size_t(std::max(store.PointCount, 1)));
    for (std::size_t slot = 0; slot < ordinates.size(); ++slot) {
        ordinates[slot] = pelmora::MercatorOrdinate<Real>(store.Y[slot]);
    }
}

template<class Real, MapProjection P>
void DrawPlaced(pelmora::DrawingSurface &surface, const TrackData &store,
                const pelmora::DrawView &view, const pelmora::DrawingArea &area,
                pelmora::DrawnSteps *steps, const Placer<Real, P> &project)
{
    // The steps serve only a drawing that may leave lines out, of a track of segments.
    if (steps != nullptr && (area.isEverything() || store.SegmentCount == 0 ||
                             (!steps->madeFor(store, P, view.pixelRatio) &&
                              !MakeSteps(project, store, view.pixelRatio, *steps)) ||
                             !steps->usable)) {
        steps = nullptr;
    }
    const std::int32_t penWidth = pelmora::TrackPenWidth * view.pixelRatio;
    if (const auto value = pelmora::ValueOf(pelmora::ColouringOf(store, view.colourBy))) {
        std::pair<float, float> range;
        if (steps != nullptr) {
            auto &known = steps->valueRanges[static_cast<std::size_t>(*value)];
            if (!known) {
                known = RangeOf(store, *value);
            }
            range = *known;
        } else {
            range = RangeOf(store, *value);
        }
        const pelmora::ValueColourRamp colourAt(range.first, range.second);
        const auto &column = store.Values[static_cast<std::size_t>(*value)];
        const auto colourOf = [&](std::int32_t slot) {
            return colourAt(column[static_cast<std::size_t>(slot)]);
        };
        DrawSegmentsOrTiles(surface, store, project, colourOf, area, steps, penWidth,
                            static_cast<std::int32_t>(*value));
        return;
    }
    const pelmora::TimeRamp colourAt(std::int64_t{store.MaxTime} - store.MinTime);
    const auto colourOf = [&](std::int32_t slot) {
        return colourAt(std::int64_t{store.Time[slot]} - store.MinTime);
    };
    DrawSegmentsOrTiles(surface, store, project, colourOf, area, steps, penWidth,
                        pelmora::TrackTiles::ByTime);
}

template<class Real>
void Draw(pelmora::DrawingSurface &surface, const TrackData &store, const pelmora::DrawView &view,
          pelmora::DrawnSteps *steps)
{
    surface.repaintNow();
    // Waiting commands run here, and may load, rescale, pan or draw: read the store and the
    // view only after.
    surface.processPendingMessages();
    // At a pixel ratio r the projection runs at the scale s * r and the surface is given the
    // pan DevicePan makes, so that the device position of every point is r times its logical
    // one. At r = 2 the product is exactly twice the logical one (doubling is exact), and
    // adding a whole margin moves no value across an integer, so each device pixel of a point
    // within the bounds (where the values are positive) is twice the logical pixel plus 0 or
    // 1. At r = 3 the product is rounded once from the exact s * r * (X - MinX), as at any
    // scale, so its truncation is the device pixel the point lies in, as near the true place
    // as a drawing at r = 1 is to its own.
    const std::int32_t ratio = view.pixelRatio;
    surface.setPan(pelmora::DevicePan(view.pan, ratio));

    surface.setPenWidth(pelmora::TrackPenWidth * ratio);
    const pelmora::DrawingArea area = surface.areaThatCanShowAnything();
    const std::int32_t scale = store.DrawScale * ratio;

    if (view.projection != MapProjection::Mercator) {
        DrawPlaced(surface, store, view, area, steps,
                   Placer<Real, MapProjection::Degrees>(store, nullptr, scale));
        return;
    }
    // The ordinates kept with the steps, made at the track's first drawing in "mercator"; this
    // drawing's own without them.
    std::vector<Real> own;
    const Real *ordinates = nullptr;
    if constexpr (std::is_same_v<Real, NativeExtended>) {
        if (steps != nullptr) {
            if (!steps->mercator.madeFor(store)) {
                steps->mercator.values.clear();
                WorkOutOrdinates(store, steps->mercator.values);
                steps->mercator.minX = store.MinX;
                steps->mercator.maxY = store.MaxY;
                steps->mercator.minY = store.MinY;
                steps->mercator.pointCount = store.PointCount;
            }
            ordinates = steps->mercator.values.data();
        }
    }
    if (ordinates == nullptr) {
        WorkOutOrdinates(store, own);
        ordinates = own.data();
    }
    DrawPlaced(surface, store, view, area, steps,
               Placer<Real, MapProjection::Mercator>(store, ordinates, scale));
}

} // namespace

void DrawTrack(pelmora::DrawingSurface &surface, const TrackData &store,
               const pelmora::DrawView &view)
{
    Draw<NativeExtended>(surface, store, view, nullptr);
}

void DrawTrack(pelmora::DrawingSurface &surface, const TrackData &store)
{
    DrawTrack(surface, store, pelmora::DrawView{});
}

void DrawTrack(pelmora::DrawingSurface &surface, const TrackData &store,
               const pelmora::DrawView &view, pelmora::DrawnSteps &steps)
{
    Draw<NativeExtended>(surface, store, view, &steps);
}

void pelmora::DrawTrackInSoftExtended(DrawingSurface &surface, const TrackData &store,
                                      const DrawView &view)
{
    Draw<SoftExtended>(surface, store, view, nullptr);
}

bool pelmora::DrawnSteps::madeFor(const TrackData &store, MapProjection drawnIn,
                                  std::int32_t forPixelRatio) const
{
    return scale == store.DrawScale && projection == drawnIn && pixelRatio == forPixelRatio &&
           minX == store.MinX && maxY == store.MaxY && minY == store.MinY &&
           pointCount == store.PointCount && segmentCount == store.SegmentCount;
}

bool pelmora::MercatorOrdinates::madeFor(const TrackData &store) const
{
    return pointCount == store.PointCount && minX == store.MinX && maxY == store.MaxY &&
           minY == store.MinY;
}
