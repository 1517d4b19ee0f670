#include "DrawTrack.h"

#include "SoftExtended.h"
#include "TimeColour.h"
#include "TrackStore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace {

// The projection runs with a 64-bit significand, rounding to nearest, never narrowed on the
// way: in long double where that is the x87 format, in our own soft type elsewhere.
using NativeExtended =
    std::conditional_t<std::numeric_limits<long double>::digits == 64 &&
                           std::numeric_limits<long double>::max_exponent == 16384,
                       long double, pelmora::SoftExtended>;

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

// The fixed linear projection of one drawing, evaluated left to right inside each bracket,
// exactly as written: y is not (MaxY - Y) * scale. The term that does not depend on the point
// is worked out once, to the same value.
template<class Real> class Projection
{
public:
    explicit Projection(const TrackData &store)
        : m_store(store), m_scale(store.DrawScale), m_minX(store.MinX), m_minY(store.MinY),
          m_extent((Real{store.MaxY} - store.MinY) * m_scale),
          m_extentInDouble((double{store.MaxY} - store.MinY) * store.DrawScale)
    {
    }

    // In extended precision, as the pixels are defined. Throws where a value cannot become
    // an integer.
    [[nodiscard]] ExtendedPoint<Real> exact(std::int32_t slot) const
    {
        ExtendedPoint<Real> p{(Real{m_store.X[slot]} - m_minX) * m_scale + LeftMargin,
                              m_extent - (Real{m_store.Y[slot]} - m_minY) * m_scale + TopMargin,
                              false};
        p.inPixelRange = FitsPixelRange(p.x) && FitsPixelRange(p.y);
        if (!p.inPixelRange) {
            ThrowUnlessConvertible(p.x);
            ThrowUnlessConvertible(p.y);
        }
        return p;
    }

    // The pixel of a slot, the same as exact() gives. The same formulas in double are several
    // times faster, and where the result lies farther from an integer than both computations'
    // rounding can reach, they truncate alike; only the rest take the extended path.
    [[nodiscard]] PixelPoint place(std::int32_t slot) const
    {
        const double scale = m_store.DrawScale;
        const double across = (double{m_store.X[slot]} - m_store.MinX) * scale;
        const double x = across + LeftMargin;
        const double down = (double{m_store.Y[slot]} - m_store.MinY) * scale;
        const double y = m_extentInDouble - down + TopMargin;
        if (TruncatesAlikeWithin(x, RoundingBound * (std::fabs(across) + std::fabs(x))) &&
            TruncatesAlikeWithin(y, RoundingBound * (std::fabs(m_extentInDouble) + std::fabs(down) +
                                                     std::fabs(y)))) {
            return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), true};
        }
        const ExtendedPoint<Real> p = exact(slot);
        return p.inPixelRange ? PixelPoint{TruncateToPixel(p.x), TruncateToPixel(p.y), true}
                              : PixelPoint{0, 0, false};
    }

private:
    const TrackData &m_store;
    Real m_scale, m_minX, m_minY, m_extent;
    double m_extentInDouble;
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

template<class Real> void Draw(pelmora::DrawingSurface &surface, const TrackData &store)
{
    surface.repaintNow();
    // Waiting commands run here, and may load, rescale or draw: read the store only after.
    surface.processPendingMessages();

    const pelmora::TimeRamp colourAt(std::int64_t{store.MaxTime} - store.MinTime);
    surface.setPenWidth(pelmora::TrackPenWidth);

    const Projection<Real> project(store);
    // Slot 0 is projected and moved to even for an empty track, and the first line runs from
    // it to itself: the pen starts on the track's first point whatever the store holds, so
    // every later line starts where the one before it ended.
    PixelPoint previous = project.place(0);
    if (previous.inPixelRange) {
        surface.moveTo(previous.x, previous.y);
    }
    for (std::int32_t slot = 0; slot < store.PointCount; ++slot) {
        const PixelPoint current = project.place(slot);
        surface.setPenColour(colourAt(std::int64_t{store.Time[slot]} - store.MinTime));
        if (previous.inPixelRange && current.inPixelRange) {
            surface.lineTo(current.x, current.y);
        } else if (const auto visible = ClipToPixelRange(project.exact(std::max(slot - 1, 0)),
                                                         project.exact(slot))) {
            // Past the pixel range, draw only the part of the line that lies inside it, where
            // the true line runs; a point outside gets no move of its own.
            const auto &[start, end] = *visible;
            if (!previous.inPixelRange) {
                surface.moveTo(TruncateToPixel(start.x), TruncateToPixel(start.y));
            }
            surface.lineTo(TruncateToPixel(end.x), TruncateToPixel(end.y));
        }
        previous = current;
    }
}

} // namespace

void DrawTrack(pelmora::DrawingSurface &surface, const TrackData &store)
{
    Draw<NativeExtended>(surface, store);
}

void pelmora::DrawTrackInSoftExtended(DrawingSurface &surface, const TrackData &store)
{
    Draw<SoftExtended>(surface, store);
}
