// The pointer's index answers as the search over every point does: the same nearest point,
// ties to the earliest, and the same distance along the track, to the bit.
#include "draw/PointerIndex.h"
#include "draw/Projection.h"
#include "draw/TrackView.h"
#include "tests/support/ScratchStore.h"
#include "track/TrackMeasures.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

using namespace pelmora;

namespace {

// A walk with every step steps pixels long at scale 15000 (many points on one pixel when
// small), in segments.
TrackData &Walk(unsigned seed, int count, double step)
{
    TrackData &store = ScratchStore<0>();
    std::mt19937 random(seed);
    std::normal_distribution<double> turn(0.0, 0.5);
    double heading = 0, x = 0, y = 0;
    for (int i = 0; i < count; ++i) {
        heading += turn(random);
        x += std::cos(heading) * step / 15000;
        y += std::sin(heading) * step / 15000;
        AppendTrackPoint(store, {float(x), float(y), 0, 0, 0, i, i});
    }
    store.SegmentCount = 0;
    for (std::int32_t start = 0; start < count; start += 1000 + std::int32_t(random() % 9000)) {
        store.SegmentStart[store.SegmentCount++] = start;
    }
    return store;
}

TEST(PointerIndex, FindsWhatTheSearchOverEveryPointFinds)
{
    int found = 0;
    for (const double step : {0.05, 0.7, 4.0}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE("step " + std::to_string(step) + ", seed " + std::to_string(seed));
            TrackData &store = Walk(seed, 20000, step);
            PointerIndex index(store);
            std::mt19937 random(std::mt19937::result_type{seed} * 31);
            for (const std::int32_t scale : {15000, 500, 50000, 15000}) {
                store.DrawScale = scale; // the cells follow the scale
                for (int probe = 0; probe < 100; ++probe) {
                    const PanOffset pan{std::int64_t(random() % 600) - 300,
                                        std::int64_t(random() % 600) - 300};
                    // Mostly near a point of the track, now and then anywhere.
                    const std::int32_t near = std::int32_t(random() % 20000);
                    const double nearX =
                        (double{store.X[near]} - store.MinX) * scale + 25 + double(pan.x);
                    const double nearY =
                        (double{store.MaxY} - store.Y[near]) * scale + 65 + double(pan.y);
                    const double offX = double(int(random() % 2400) - 1200) / 100.0;
                    const double offY = double(int(random() % 2400) - 1200) / 100.0;
                    const bool anywhere = probe % 4 == 0;
                    const double x = anywhere ? double(random() % 56000) / 100.0 : nearX + offX;
                    const double y = anywhere ? double(random() % 46000) / 100.0 : nearY + offY;
                    const auto wanted = NearestDrawnPoint(store, DrawView{pan}, x, y, 8);
                    ASSERT_EQ(index.nearest(store, DrawView{pan}, x, y, 8), wanted)
                        << "scale " << scale << " at " << x << ", " << y;
                    found += wanted.has_value();
                }
            }
            for (std::int32_t slot = 0; slot < store.PointCount; slot += 97) {
                const double along = index.distanceAlong(store, slot);
                const double wanted = DistanceAlong(store, slot);
                ASSERT_EQ(std::bit_cast<std::uint64_t>(along), std::bit_cast<std::uint64_t>(wanted))
                    << slot;
            }
        }
    }
    EXPECT_GT(found, 1000); // the probes meet the track
}

// The cells follow the projection as they follow the scale: near Helsinki the two place a
// point's rows far apart.
TEST(PointerIndex, FindsWhatTheSearchFindsInEitherProjection)
{
    TrackData &store = Walk(4, 8000, 0.7);
    for (std::int32_t i = 0; i < store.PointCount; ++i) {
        store.Y[std::size_t(i)] += 60.2f;
    }
    store.MinY += 60.2f;
    store.MaxY += 60.2f;
    PointerIndex index(store);
    std::mt19937 random(11);
    int found = 0, apart = 0;
    const struct
    {
        MapProjection projection;
        std::int32_t scale;
    } views[] = {
        {MapProjection::Degrees, 15000},  {MapProjection::Mercator, 15000},
        {MapProjection::Degrees, 15000},  {MapProjection::Mercator, 50000},
        {MapProjection::Mercator, 15000},
    };
    for (const auto &v : views) {
        SCOPED_TRACE(std::string(v.projection == MapProjection::Mercator ? "mercator" : "degrees") +
                     " at " + std::to_string(v.scale));
        store.DrawScale = v.scale;
        const Projection<double> projection(store, v.scale, v.projection);
        for (int probe = 0; probe < 200; ++probe) {
            const DrawView view{
                {std::int64_t(random() % 600) - 300, std::int64_t(random() % 600) - 300},
                ColourBy::Time,
                v.projection};
            const std::int32_t near = std::int32_t(random() % 8000);
            const double x = projection.column(store.X[near]) + double(view.pan.x) +
                             double(int(random() % 1600) - 800) / 100.0;
            const double y = projection.row(store.Y[near]) + double(view.pan.y) +
                             double(int(random() % 1600) - 800) / 100.0;
            const auto wanted = NearestDrawnPoint(store, view, x, y, 8);
            ASSERT_EQ(index.nearest(store, view, x, y, 8), wanted) << "at " << x << ", " << y;
            DrawView other = view;
            other.projection = v.projection == MapProjection::Mercator ? MapProjection::Degrees
                                                                       : MapProjection::Mercator;
            found += wanted.has_value();
            apart += wanted != NearestDrawnPoint(store, other, x, y, 8);
        }
    }
    EXPECT_GT(found, 250);
    EXPECT_GT(apart, 250); // the projections place the points apart
}

TEST(PointerIndex, TiesGoToTheEarliestPoint)
{
    // At 16384 pixels a unit, slot 0 lands on pixel 32 and slot 1 on pixel 31, either side of
    // a cell's edge; slots 2 and 3 share pixel 25.
    TrackData &store = ScratchStore<0>();
    for (const float k : {7.0f, 6.0f, 0.0f, 0.0f}) {
        AppendTrackPoint(store, {k / 16384, 0.0f, 0, 0, 0, store.PointCount, store.PointCount});
    }
    MakeOneSegment(store);
    store.DrawScale = 16384;
    PointerIndex index(store);
    EXPECT_EQ(index.nearest(store, {}, 32.0, 65.5, 8), 0); // as far from both: the earlier
    EXPECT_EQ(index.nearest(store, {}, 31.9, 65.5, 8), 1);
    EXPECT_EQ(index.nearest(store, {}, 25.5, 65.5, 8), 2); // two on one pixel: the earlier
    EXPECT_EQ(index.nearest(store, {}, 25.5 + 20, 65.5, 8), std::nullopt);
    EXPECT_EQ(NearestDrawnPoint(store, {}, 32.0, 65.5, 8), 0);
    EXPECT_EQ(index.nearest(ScratchStore<1>(), {}, 0, 0, 8), std::nullopt);
}

} // namespace
