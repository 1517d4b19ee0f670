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
};

constexpr Real PixelMin = -2147483648.0L; // the range of a 32-bit pixel coordinate
constexpr Real PixelMax = 2147483647.0L;
constexpr Real ConvertibleLimit = 0x1p63L;

Real Checked(Real value)
{
    if (!(std::fabs(value) < ConvertibleLimit)) {
        throw FloatingPointError();
    }
    return value;
}

// Left to right inside each bracket, exactly as written: y is not (MaxY - Y) * scale.
Projected Project(const TrackData &store, std::int32_t slot)
{
    const Real scale = store.DrawScale;
    const Real x = (Real{store.X[slot]} - store.MinX) * scale + LeftMargin;
    const Real y = (Real{store.MaxY} - store.MinY) * scale - (Real{store.Y[slot]} - store.MinY) * scale +
                   TopMargin;
    return {Checked(x), Checked(y)};
}

// True when truncation toward zero gives a 32-bit value.
bool InPixelRange(const Projected &p)
{
    constexpr Real below = PixelMin - 1, above = PixelMax + 1;
    return p.x > below && p.x < above && p.y > below && p.y < above;
}

std::int32_t ToPixel(Real value)
{
    return static_cast<std::int32_t>(value); // truncates toward zero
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
                         std::clamp(a.y + t * dy, PixelMin, PixelMax)};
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

    Projected previous = Project(store, 0);
    if (InPixelRange(previous)) {
        surface.moveTo(ToPixel(previous.x), ToPixel(previous.y));
    }
    for (std::int32_t slot = 0; slot < store.PointCount; ++slot) {
        const Projected current = Project(store, slot);
        surface.setPenColour(TimeToColour(timeSpan, std::int64_t{store.Time[slot]} - store.MinTime));
        const bool previousInRange = InPixelRange(previous);
        if (previousInRange && InPixelRange(current)) {
            surface.lineTo(ToPixel(current.x), ToPixel(current.y));
        } else if (const auto visible = ClipToPixelRange(previous, current)) {
            // Past the pixel range, draw only the part of the line that lies inside it, where
            // the true line runs; a point outside gets no move of its own.
            const auto &[start, end] = *visible;
            if (!previousInRange) {
                surface.moveTo(ToPixel(start.x), ToPixel(start.y));
            }
            surface.lineTo(ToPixel(end.x), ToPixel(end.y));
        }
        previous = current;
    }
}
