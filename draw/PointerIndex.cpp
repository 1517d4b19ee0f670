#include "draw/PointerIndex.h"

#include "draw/Projection.h"
#include "track/TrackMeasures.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace pelmora {

namespace {

// Pixels a cell spans each way: a pointer's reach of 8 pixels meets at most 3 by 3 of them.
constexpr double CellPixels = 8;
// Slots between the running sums of the distance along.
constexpr std::int32_t AlongBlock = 4096;
// Beyond this a double no longer holds every whole pixel: such a point is never under a pointer.
constexpr double FarthestPixel = 0x1p52;

std::int64_t CellOf(double pixel)
{
    return static_cast<std::int64_t>(std::floor(pixel / CellPixels));
}

} // namespace

PointerIndex::PointerIndex(const TrackData &store)
{
    m_along.reserve(std::size_t(store.PointCount / AlongBlock) + 1);
    double along = 0;
    for (std::int32_t first = 0; first < store.PointCount; first += AlongBlock) {
        along = first == 0 ? 0.0 : AlongSteps(store, first - AlongBlock, first, along);
        m_along.push_back(along);
    }
}

void PointerIndex::build(const TrackData &store, MapProjection projection)
{
    // The pixels as NearestDrawnPoint works them out.
    const Projection<double> project(store, store.DrawScale, projection);
    m_entries.clear();
    m_entries.reserve(std::size_t(store.PointCount));
    for (std::int32_t slot = 0; slot < store.PointCount; ++slot) {
        const double across = std::trunc(project.column(store.X[slot]));
        const double down = std::trunc(project.row(store.Y[slot]));
        if (std::fabs(across) < FarthestPixel && std::fabs(down) < FarthestPixel) {
            m_entries.push_back({CellOf(across), CellOf(down), across, down, slot});
        }
    }
    const auto order = [](const Entry &a, const Entry &b) {
        return std::tie(a.cellX, a.cellY, a.down, a.across, a.slot) <
               std::tie(b.cellX, b.cellY, b.down, b.across, b.slot);
    };
    std::sort(m_entries.begin(), m_entries.end(), order);
    // Of the points on one pixel only the earliest can be the nearest.
    m_entries.erase(std::unique(m_entries.begin(), m_entries.end(),
                                [](const Entry &a, const Entry &b) {
                                    return a.across == b.across && a.down == b.down;
                                }),
                    m_entries.end());
    m_entries.shrink_to_fit();
    m_scale = store.DrawScale;
    m_projection = projection;
}

std::optional<std::int32_t> PointerIndex::nearest(const TrackData &store, const DrawView &view,
                                                  double x, double y, double within)
{
    if (m_scale != store.DrawScale || m_projection != view.projection) {
        build(store, view.projection);
    }
    // The pointer in the pixels before the pan, as the distances are measured there.
    const double originX = double(view.pan.x) + 0.5 - x, originY = double(view.pan.y) + 0.5 - y;
    const double atX = -originX, atY = -originY;
    if (!(std::fabs(atX) < FarthestPixel && std::fabs(atY) < FarthestPixel)) {
        return std::nullopt;
    }
    std::optional<std::int32_t> nearest;
    double best = within * within;
    for (std::int64_t cellX = CellOf(atX - within); cellX <= CellOf(atX + within); ++cellX) {
        for (std::int64_t cellY = CellOf(atY - within); cellY <= CellOf(atY + within); ++cellY) {
            auto at = std::lower_bound(
                m_entries.begin(), m_entries.end(), std::pair{cellX, cellY},
                [](const Entry &entry, const std::pair<std::int64_t, std::int64_t> &cell) {
                    return std::pair{entry.cellX, entry.cellY} < cell;
                });
            for (; at != m_entries.end() && at->cellX == cellX && at->cellY == cellY; ++at) {
                const double dx = at->across + originX, dy = at->down + originY;
                const double squared = dx * dx + dy * dy;
                if (squared <= best && (!nearest || squared < best || at->slot < *nearest)) {
                    best = squared;
                    nearest = at->slot;
                }
            }
        }
    }
    return nearest;
}

double PointerIndex::distanceAlong(const TrackData &store, std::int32_t index) const
{
    if (index <= 0 || m_along.empty()) {
        return 0;
    }
    index = std::min(index, store.PointCount - 1);
    const std::int32_t block = index / AlongBlock;
    return AlongSteps(store, block * AlongBlock, index, m_along[std::size_t(block)]);
}

} // namespace pelmora
