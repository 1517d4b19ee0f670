#include "DrawTrack.h"

#include "TimeColour.h"
#include "TrackStore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace {

// Projection runs in extended precision (the x87 format here), never narrowed on the way.
using Real = long double;
static_assert(std::numeric_limits<Real>::digits == 64, "the projection needs a 64-bit significand");

struct Projected
{
    Real x;
    Real y;
    bool inPixelRange; // both truncate to 32-bit values
};

constexpr Real PixelMin = -2147483648.0L; // the range of a 32-bit pixel coordinate
constexpr Real PixelMax = 2147483647.0L;
constexpr Real ConvertibleLimit = 0x1p63L;

bool TruncatesToPixel(Real value)
{
    return value > PixelMin - 1 && value < PixelMax + 1;
}

void CheckConvertible(Real value)
{
    if (!(std::fabs(value) < ConvertibleLimit)) {
        throw FloatingPointError();
    }
}

// The fixed linear projection of one drawing, evaluated left to right inside each bracket,
// exactly as written: y is not (MaxY - Y) * scale. The term that does not depend on the point
// is worked out once, to the same value.
class Projection
{
public:
    explicit Projection(const TrackData &store)
        : m_store(store), m_scale(store.DrawScale), m_minX(store.MinX), m_minY(store.MinY),
          m_extent((Real{store.MaxY} - store.MinY) * m_scale)
    {
    }

    Projected operator()(std::int32_t slot) const
    {
        Projected p{(Real{m_store.X[slot]} - m_minX) * m_scale + LeftMargin,
                    m_extent - (Real{m_store.Y[slot]} - m_minY) * m_scale + TopMargin, false};
        p.inPixelRange = TruncatesToPixel(p.x) && TruncatesToPixel(p.y);
        if (!p.inPixelRange) {
            CheckConvertible(p.x);
            CheckConvertible(p.y);
        }
        return p;
    }

private:
    const TrackData &m_store;
    Real m_scale, m_minX, m_minY, m_extent;
};

// Truncation toward zero. A plain cast would switch the x87 rounding mode twice per value,
// which costs more than the rest of the drawing. Instead: round to the nearest integer in a
// register (adding 1.5 * 2^63 leaves no fraction bits), then step back towards zero where
// that went past the value.
std::int32_t ToPixel(Real value)
{
    constexpr Real Rounder = 0x1.8p63L;
    const Real nearest = (value + Rounder) - Rounder;
    long long whole = std::llrint(nearest); // exact: nearest is an integer
    whole -= value >= 0 ? (nearest > value) : -static_cast<long long>(nearest < value);
    return static_cast<std::int32_t>(whole);
}

// Liang-Barsky: the part of a -> b inside the pixel range, if any.
std::optional<std::pair<Projected, Projected>> ClipToPixelRange(const Projected &a,
                                                                const Projected &b)
{
    const Real dx = b.x - a.x;
    const Real dy = b.y - a.y;
    Real enter = 0, leave = 1;
    const auto edge = [&](Real towards, Real room) {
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
    if (!edge(-dx, a.x - PixelMin) || !edge(dx, PixelMax - a.x) || !edge(-dy, a.y - PixelMin) ||
        !edge(dy, PixelMax - a.y)) {
        return std::nullopt;
    }
    const auto at = [&](Real t) {
        return Projected{std::clamp(a.x + t * dx, PixelMin, PixelMax),
                         std::clamp(a.y + t * dy, PixelMin, PixelMax), true};
    };
    return std::pair{at(enter), at(leave)};
}

} // namespace

void DrawTrack(DrawingSurface &surface)
{
    surface.repaintNow();
    // Waiting commands run here, and may load, rescale or draw: read the store only after.
    surface.processPendingMessages();

    const TrackData &store = TrackStore;
    const std::int64_t timeSpan = std::int64_t{store.MaxTime} - store.MinTime;
    surface.setPenWidth(TrackPenWidth);

    const Projection project(store);
    Projected previous = project(0);
    if (previous.inPixelRange) {
        surface.moveTo(ToPixel(previous.x), ToPixel(previous.y));
    }
    for (std::int32_t slot = 0; slot < store.PointCount; ++slot) {
        const Projected current = project(slot);
        surface.setPenColour(
            TimeToColour(timeSpan, std::int64_t{store.Time[slot]} - store.MinTime));
        if (previous.inPixelRange && current.inPixelRange) {
            surface.lineTo(ToPixel(current.x), ToPixel(current.y));
        } else if (const auto visible = ClipToPixelRange(previous, current)) {
            // Past the pixel range, draw only the part of the line that lies inside it, where
            // the true line runs; a point outside gets no move of its own.
            const auto &[start, end] = *visible;
            if (!previous.inPixelRange) {
                surface.moveTo(ToPixel(start.x), ToPixel(start.y));
            }
            surface.lineTo(ToPixel(end.x), ToPixel(end.y));
        }
        previous = current;
    }
}
