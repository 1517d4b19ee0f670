#include "draw/TrackView.h"

#include "draw/Projection.h"

#include <algorithm>
#include <cmath>

namespace pelmora {

namespace {

// The margins the drawing keeps on its right and bottom, matching the left one.
constexpr double RightMargin = LeftMargin;
constexpr double BottomMargin = LeftMargin;

struct Extent
{
    double x = 0;
    double y = 0;
};

// The extent of the loaded points themselves, in the projection's ordinates: the projection
// keeps the order of latitudes, so the ordinates of the extremes bound them.
Extent TrackExtent(const TrackData &store, MapProjection projection)
{
    if (store.PointCount == 0) {
        return {};
    }
    float minX = store.X[0], maxX = minX, minY = store.Y[0], maxY = minY;
    for (std::int32_t i = 1; i < store.PointCount; ++i) {
        minX = std::min(minX, store.X[i]);
        maxX = std::max(maxX, store.X[i]);
        minY = std::min(minY, store.Y[i]);
        maxY = std::max(maxY, store.Y[i]);
    }
    if (projection == MapProjection::Mercator) {
        return {double{maxX} - minX, MercatorY(maxY) - MercatorY(minY)};
    }
    return {double{maxX} - minX, double{maxY} - minY};
}

// The largest whole scale at which extent * scale <= room, or MaxDrawScale for no extent.
double LargestFittingScale(double extent, double room)
{
    if (!(extent > 0)) {
        return MaxDrawScale;
    }
    // A whole room over the difference of two singles never rounds onto a whole number from
    // below, so the floor of the quotient is the largest scale that fits. Over a difference of
    // Mercator ordinates it may, from within a unit in its last place, where the scale it gives
    // overshoots the room by as little: by no pixel.
    return std::floor(room / extent);
}

std::int64_t CentringOffset(double room, double used)
{
    return static_cast<std::int64_t>(std::floor((room - used) / 2));
}

} // namespace

TrackFit FitTrack(const TrackData &store, int width, int height, MapProjection projection)
{
    const Extent extent = TrackExtent(store, projection);
    const double roomX = double(width) - LeftMargin - RightMargin;
    const double roomY = double(height) - TopMargin - BottomMargin;
    const double scale =
        std::min(LargestFittingScale(extent.x, roomX), LargestFittingScale(extent.y, roomY));
    TrackFit fit;
    fit.scale =
        static_cast<std::int32_t>(std::clamp(scale, double{LeastFitScale}, double{MaxDrawScale}));
    fit.pan = {CentringOffset(roomX, extent.x * fit.scale),
               CentringOffset(roomY, extent.y * fit.scale)};
    return fit;
}

std::int32_t ScaleAfterWheel(std::int32_t scale, double notches)
{
    double scaled = std::round(scale * std::pow(1.25, notches));
    if (notches > 0 && scaled <= scale) {
        scaled = scale + 1.0; // a scale of a few pixels a degree, which a quarter leaves as it is
    }
    const double least = std::min(double{MinDrawScale}, static_cast<double>(scale));
    return static_cast<std::int32_t>(std::clamp(scaled, least, double{MaxDrawScale}));
}

PanOffset PanForZoomAbout(PanOffset pan, std::int32_t oldScale, std::int32_t newScale, double x,
                          double y)
{
    // The drawing grows about its origin, (LeftMargin, TopMargin) plus the pan: a pixel's
    // distance from that origin scales with the drawing.
    const double ratio = double(newScale) / oldScale;
    const double originX = LeftMargin + double(pan.x), originY = TopMargin + double(pan.y);
    const double newOriginX = x - (x - originX) * ratio;
    const double newOriginY = y - (y - originY) * ratio;
    return {std::llround(newOriginX - LeftMargin), std::llround(newOriginY - TopMargin)};
}

namespace {

// The search over every point, for one projection, so that it does not ask which at each.
template<MapProjection P>
std::optional<std::int32_t> NearestIn(const TrackData &store, const DrawView &view, double x,
                                      double y, double within)
{
    // The drawing's projection in double: within a pixel of its own, which is all a pointer
    // needs. A point no pixel can show is never found.
    const Projection<double> projection(store, store.DrawScale, P);
    const double originX = double(view.pan.x) + 0.5 - x, originY = double(view.pan.y) + 0.5 - y;
    std::optional<std::int32_t> nearest;
    double best = within * within;
    for (std::int32_t slot = 0; slot < store.PointCount; ++slot) {
        const double across = std::trunc(projection.column(store.X[slot]));
        const double down =
            std::trunc(projection.rowAt(Projection<double>::OrdinateOf(P, store.Y[slot])));
        const double dx = across + originX, dy = down + originY;
        const double squared = dx * dx + dy * dy;
        if (squared <= best && (!nearest || squared < best)) {
            best = squared;
            nearest = slot;
        }
    }
    return nearest;
}

} // namespace

std::optional<std::int32_t> NearestDrawnPoint(const TrackData &store, const DrawView &view,
                                              double x, double y, double within)
{
    return view.projection == MapProjection::Mercator
               ? NearestIn<MapProjection::Mercator>(store, view, x, y, within)
               : NearestIn<MapProjection::Degrees>(store, view, x, y, within);
}

std::optional<CanvasPlace> DrawnCentreOf(const TrackData &store, const DrawView &view,
                                         std::int32_t slot)
{
    if (slot < 0 || slot >= store.PointCount) {
        return std::nullopt;
    }
    const Projection<double> projection(store, store.DrawScale, view.projection);
    const double across = std::trunc(projection.column(store.X[slot]));
    const double down = std::trunc(projection.row(store.Y[slot]));
    if (!std::isfinite(across) || !std::isfinite(down)) {
        return std::nullopt;
    }
    return CanvasPlace{across + double(view.pan.x) + 0.5, down + double(view.pan.y) + 0.5};
}

} // namespace pelmora
