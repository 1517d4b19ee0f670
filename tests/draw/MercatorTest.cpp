// The drawing in "mercator": the ordinate its rows measure, its pixels against the projection
// worked by hand, shapes on the ground kept on the screen, the fit, the pointer and the zoom.
// The drawing's arithmetic may be long double or the soft type: everything here holds with
// any 64-bit-or-better significand, the pixels compared with a reference in long double.
#include "draw/DrawTrack.h"
#include "draw/PointerIndex.h"
#include "draw/Projection.h"
#include "draw/TrackView.h"
#include "tests/draw/RecordingSurface.h"
#include "tests/support/LineEnds.h"
#include "tests/support/ScratchStore.h"
#include "track/TrackStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace pelmora;

namespace {

using ::testing::ElementsAre;

constexpr float Infinity = std::numeric_limits<float>::infinity();
constexpr DrawView InMercator{{}, ColourBy::Time, MapProjection::Mercator};

// A finite value of the drawing's arithmetic as a long double: exact where that has 64 bits or
// more.
[[maybe_unused]] long double Wide(long double value)
{
    return value;
}
[[maybe_unused]] long double Wide(const SoftExtended &value)
{
    const long double magnitude =
        std::ldexp(static_cast<long double>(value.significand()), value.exponent());
    return value.negative() ? -magnitude : magnitude;
}
[[maybe_unused]] bool IsNaN(long double value)
{
    return std::isnan(value);
}
[[maybe_unused]] bool IsNaN(const SoftExtended &value)
{
    return value.isNaN();
}

// The Mercator ordinate as its definition reads, degrees(ln(tan(pi/4 + phi/2))), in long
// double, held at the limit.
long double ReferenceOrdinate(float latitude)
{
    if (latitude >= MercatorLatitudeLimit) {
        return 180;
    }
    if (latitude <= -MercatorLatitudeLimit) {
        return -180;
    }
    constexpr long double Pi = std::numbers::pi_v<long double>;
    const long double phi = static_cast<long double>(latitude) * Pi / 180;
    return std::log(std::tan(Pi / 4 + phi / 2)) * 180 / Pi;
}

// The drawing's formulas over those ordinates, in long double, truncated.
std::string ReferencePixel(const TrackData &s, std::int32_t slot)
{
    const long double scale = s.DrawScale;
    const long double minY = ReferenceOrdinate(s.MinY);
    const long double x = (static_cast<long double>(s.X[slot]) - s.MinX) * scale + 25.0L;
    const long double y = (ReferenceOrdinate(s.MaxY) - minY) * scale -
                          (ReferenceOrdinate(s.Y[slot]) - minY) * scale + 65.0L;
    return RecordingSurface::At(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
}

struct Point
{
    float x, y;
};

TrackData &StoreOf(const std::vector<Point> &points, std::int32_t scale = InitialDrawScale)
{
    TrackData &store = ScratchStore<0>();
    for (const Point &p : points) {
        AppendTrackPoint(store, {p.x, p.y, 0, 0, 0, store.PointCount, store.PointCount});
    }
    MakeOneSegment(store);
    store.DrawScale = scale;
    return store;
}

std::vector<std::string> Calls(const TrackData &store, const DrawView &view)
{
    RecordingSurface surface;
    DrawTrack(surface, store, view);
    return surface.calls;
}

TEST(MercatorOrdinate, KnownLatitudes)
{
    const struct
    {
        const char *name;
        float latitude;
        long double ordinate; // to 25 places
        bool exact;
    } cases[] = {
        {"TheEquatorIsZero", 0.0f, 0.0L, true},
        {"FortyFiveNorth", 45.0f, 50.49898671052621144221476L, false},
        {"FortyFiveSouth", -45.0f, -50.49898671052621144221476L, false},
        {"Sixty", 60.0f, 75.45612929021689200410013L, false},
        {"AHundredThousandthOfADegree", 1e-5f, 0.000009999999747378802405117569L, false},
        {"EightyFive", 85.0f, 179.4103506770204715113926L, false},
        {"TheSingleJustShortOfTheLimit", 85.0511245727539f, 179.9999512320625120683276L, false},
        {"TheSingleNearestTheLimitIsPastItAndHeld", float(MercatorLatitudeLimit), 180.0L, true},
        {"ThePoleIsHeld", 90.0f, 180.0L, true},
        {"TheSouthPoleIsHeld", -90.0f, -180.0L, true},
        {"InfinityIsHeld", Infinity, 180.0L, true},
        {"MinusInfinityIsHeld", -Infinity, -180.0L, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const long double drawn = Wide(MercatorOrdinate<DrawingExtended>(c.latitude));
        if (c.exact) {
            EXPECT_EQ(drawn, c.ordinate);
        }
        // To 1e-15: more than a double holds of an ordinate near 180, whose unit in the last
        // place is 3e-14.
        EXPECT_NEAR(static_cast<double>(drawn - c.ordinate), 0.0, 1e-15);
        EXPECT_NEAR(MercatorOrdinate<double>(c.latitude), static_cast<double>(c.ordinate), 1e-12);
        EXPECT_NEAR(static_cast<double>(ReferenceOrdinate(c.latitude) - c.ordinate), 0.0, 1e-15);
    }
    EXPECT_TRUE(IsNaN(MercatorOrdinate<DrawingExtended>(std::nanf(""))));
}

// (0, 0) to (1, 45) at 500: the extent is 50.4989867 * 500 = 25249.49 pixels.
TEST(MercatorDrawing, AKnownTrackCallForCall)
{
    const TrackData &store = StoreOf({{0.0f, 0.0f}, {1.0f, 45.0f}}, 500);
    EXPECT_THAT(Calls(store, InMercator),
                ElementsAre("repaint", "messages", "width 5", "move 25, 25314", "colour (0, 0, 0)",
                            "line 25, 25314", "colour (255, 255, 255)", "line 525, 65"));
    // In "degrees" the same track is 22500 pixels high.
    EXPECT_THAT(Calls(store, DrawView{}),
                ElementsAre("repaint", "messages", "width 5", "move 25, 22565", "colour (0, 0, 0)",
                            "line 25, 22565", "colour (255, 255, 255)", "line 525, 65"));
}

// Every pixel of small tracks, at the slider's ends and between, as the reference places it;
// the rest of the calls (the colours) as in "degrees".
TEST(MercatorDrawing, PixelsMatchTheProjectionWorkedByHand)
{
    const struct
    {
        const char *name;
        std::vector<Point> points;
    } cases[] = {
        {"Helsinki",
         {{24.83f, 60.31f},
          {24.9384f, 60.1699f},
          {25.1234f, 60.2f},
          {25.3f, 60.0801f},
          {24.95f, 60.08f}}},
        {"Sydney", {{151.2f, -33.86f}, {151.2009f, -33.8612f}, {151.2062f, -33.865f}}},
        {"AcrossTheEquator", {{-78.5f, -0.22f}, {-78.49f, 0.0f}, {-78.47f, 0.013f}}},
        {"Svalbard", {{15.6f, 78.22f}, {15.63f, 78.25f}, {15.7f, 78.2301f}}},
        {"PastTheNorthLimit",
         {{-20.0f, 84.9f}, {-19.99f, 85.03f}, {-19.98f, 86.5f}, {-19.97f, 90}}},
    };
    for (const auto &c : cases) {
        for (const std::int32_t scale : {MinDrawScale, 3001, InitialDrawScale, MaxDrawScale}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
            const TrackData &store = StoreOf(c.points, scale);
            std::vector<std::string> expected = Calls(store, DrawView{});
            ASSERT_EQ(expected.size(), 4 + 2 * c.points.size());
            expected[3] = "move " + ReferencePixel(store, 0);
            for (std::int32_t i = 0; i < store.PointCount; ++i) {
                expected[5 + 2 * std::size_t(i)] = "line " + ReferencePixel(store, i);
            }
            EXPECT_EQ(Calls(store, InMercator), expected);
        }
    }
}

[[maybe_unused]] std::int64_t Truncated(long double value)
{
    return static_cast<std::int64_t>(value);
}
[[maybe_unused]] std::int64_t Truncated(const SoftExtended &value)
{
    return value.truncated();
}

// An ordinate whose row lies so close to a pixel boundary that its rounding to double (which
// the quick path reads) carries it across: the drawing still draws the row the extended
// ordinate gives. Such an ordinate is one in hundreds of millions, so one is found here, the
// ordinate of a row a few units in its last place off, and handed to the drawing as if it had
// worked it out itself.
TEST(MercatorDrawing, AnOrdinateByAPixelBoundaryTruncatesAsInExtendedPrecision)
{
    using Real = DrawingExtended;
    TrackData &store = StoreOf({{0.0f, 60.0f}, {0.00001f, 60.005f}, {0.0002f, 60.01f}}, 50000);
    const Real scale = Real(50000.0);
    const Real minY = MercatorOrdinate<Real>(store.MinY), maxY = MercatorOrdinate<Real>(store.MaxY);
    const Real extent = (maxY - minY) * scale;
    const double quickMinY = NearestDouble(minY);
    const double quickExtent = (NearestDouble(maxY) - quickMinY) * 50000.0;
    const auto row = [&](const Real &y) { return extent - (y - minY) * scale + Real(65.0); };
    const auto quickRow = [&](const Real &y) {
        return quickExtent - (NearestDouble(y) - quickMinY) * 50000.0 + 65.0;
    };
    // The track is about 1000 pixels high.
    std::optional<Real> hard;
    for (int whole = 100; whole < 1000 && !hard; ++whole) {
        const Real aim = minY + (extent + Real(65.0) - Real(double(whole))) / scale;
        for (int nudge = -8; nudge <= 8 && !hard; ++nudge) {
            const Real y = aim + Real(double(nudge) * 0x1p-58);
            const double quick = quickRow(y);
            if (Truncated(row(y)) != std::int64_t(quick) && std::fabs(quick - whole) > 1e-10) {
                hard = y;
            }
        }
    }
    ASSERT_TRUE(hard.has_value());
    DrawnSteps steps;
    steps.mercator.values = {MercatorOrdinate<Real>(store.Y[0]), *hard,
                             MercatorOrdinate<Real>(store.Y[2])};
    steps.mercator.minX = store.MinX;
    steps.mercator.maxY = store.MaxY;
    steps.mercator.minY = store.MinY;
    steps.mercator.pointCount = store.PointCount;
    RecordingSurface surface;
    DrawTrack(surface, store, InMercator, steps);
    ASSERT_EQ(surface.calls.size(), 10u);
    EXPECT_EQ(surface.calls[7], "line 25, " + std::to_string(Truncated(row(*hard))));
}

// A latitude that is not a number stops the drawing as in "degrees"; one past the limit, even
// an infinite one, is drawn where the limit is.
TEST(MercatorDrawing, ALatitudePastTheLimitIsHeldThereAndNotANumberStops)
{
    const TrackData &store = StoreOf({{0.0f, 84.0f}, {0.001f, 86.0f}, {0.002f, Infinity}}, 1000);
    const std::vector<std::string> calls = Calls(store, InMercator);
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls[7], "line 26, 65");
    EXPECT_EQ(calls[9], "line 27, 65");

    TrackData &odd = StoreOf({{0.0f, 60.0f}, {0.001f, 60.001f}, {0.002f, 60.002f}}, 1000);
    odd.Y[1] = std::nanf("");
    RecordingSurface surface;
    EXPECT_THROW(DrawTrack(surface, odd, InMercator), FloatingPointError);
    const std::string first = ReferencePixel(odd, 0);
    EXPECT_THAT(surface.calls, ElementsAre("repaint", "messages", "width 5", "move " + first,
                                           "colour (0, 0, 0)", "line " + first));
}

// A square of 1 km on the sphere of the web's maps, its sides along the meridian and the
// parallel, drawn from its south-west corner east, north and west again.
TEST(MercatorDrawing, ASquareOnTheGroundIsSquareOnTheScreen)
{
    constexpr double Radius = 6378137; // m
    constexpr double Side = 1000;      // m
    const double latitudes[] = {0, 30, 45, 60, -60, 75};
    for (const double latitude : latitudes) {
        SCOPED_TRACE(latitude);
        const double north = Side / Radius * 180 / std::numbers::pi;
        const double east = north / std::cos(latitude * std::numbers::pi / 180);
        const float west = 24.9f, south = float(latitude);
        const TrackData &store = StoreOf({{west, south},
                                          {float(west + east), south},
                                          {float(west + east), float(south + north)},
                                          {west, float(south + north)}},
                                         InitialDrawScale);
        for (const MapProjection projection : {MapProjection::Mercator, MapProjection::Degrees}) {
            LineEndsSurface drawn;
            DrawTrack(drawn, store, DrawView{{}, ColourBy::Time, projection});
            ASSERT_EQ(drawn.ends.size(), 4u);
            const std::int32_t width = drawn.ends[1].first - drawn.ends[0].first;
            const std::int32_t height = drawn.ends[1].second - drawn.ends[2].second;
            EXPECT_GT(width, 130); // 135 pixels at the equator, more towards the poles
            if (projection == MapProjection::Mercator) {
                EXPECT_LE(std::abs(width - height), 1) << width << " by " << height;
            } else {
                // Degrees squeeze it north to south by the cosine of the latitude.
                EXPECT_NEAR(double(height) / width, std::cos(latitude * std::numbers::pi / 180),
                            0.02);
            }
        }
    }
}

// The canvas: 557 x 460 leaves 507 x 370 inside the margins.
constexpr int Width = 557, Height = 460;

TEST(MercatorFit, ShowsTheWholeTrackCentredAtTheLargestScaleThatFits)
{
    const struct
    {
        const char *name;
        std::vector<Point> points;
        bool insideCanvas; // the track fits at some scale of the slider
    } cases[] = {
        {"Helsinki", {{24.83f, 60.08f}, {25.3f, 60.31f}, {25.0f, 60.2f}}, true},
        {"TallInSvalbard", {{15.6f, 78.2f}, {15.62f, 78.26f}}, true},
        {"WideAtTheEquator", {{-0.05f, -0.01f}, {0.05f, 0.012f}}, true},
        {"Sydney", {{151.2f, -33.86f}, {151.2062f, -33.865f}}, true},
        {"PastTheNorthLimit", {{0.0f, 85.0f}, {0.01f, 85.2f}}, true},
        {"OnePoint", {{10.0f, 60.0f}}, true},
        {"TallBelowTheSlidersLeast", {{0.0f, 0.0f}, {1.0f, 60.0f}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackData &store = StoreOf(c.points);
        const TrackFit fit = FitTrack(store, Width, Height, MapProjection::Mercator);
        // The scale worked out by hand from the reference ordinates.
        float maxX = store.MinX;
        for (const Point &p : c.points) {
            maxX = std::max(maxX, p.x);
        }
        const long double extentX = static_cast<long double>(maxX) - store.MinX;
        const long double extentY = ReferenceOrdinate(store.MaxY) - ReferenceOrdinate(store.MinY);
        const long double roomX = Width - 50, roomY = Height - 90;
        long double wanted = MaxDrawScale;
        if (extentX > 0) {
            wanted = std::min(wanted, std::floor(roomX / extentX));
        }
        if (extentY > 0) {
            wanted = std::min(wanted, std::floor(roomY / extentY));
        }
        EXPECT_EQ(fit.scale, std::int32_t(std::max<long double>(wanted, LeastFitScale)));
        if (!c.insideCanvas) {
            continue;
        }
        store.DrawScale = fit.scale;
        LineEndsSurface drawn;
        DrawTrack(drawn, store, DrawView{fit.pan, ColourBy::Time, MapProjection::Mercator});
        std::int64_t left = INT64_MAX, right = INT64_MIN, top = INT64_MAX, bottom = INT64_MIN;
        for (const auto &[x, y] : drawn.ends) {
            left = std::min<std::int64_t>(left, x + fit.pan.x);
            right = std::max<std::int64_t>(right, x + fit.pan.x);
            top = std::min<std::int64_t>(top, y + fit.pan.y);
            bottom = std::max<std::int64_t>(bottom, y + fit.pan.y);
        }
        const double pen = TrackPenWidth / 2.0;
        EXPECT_GE(double(left) - pen, 0);
        EXPECT_GE(double(top) - pen, 0);
        EXPECT_LE(double(right) + pen, Width);
        EXPECT_LE(double(bottom) + pen, Height);
        EXPECT_LE(std::abs((left - 25) - (Width - 25 - right)), 2);
        EXPECT_LE(std::abs((top - 65) - (Height - 25 - bottom)), 2);
    }
}

// A walk near Helsinki: in "mercator" its rows lie twice as far apart as in "degrees".
TrackData &HelsinkiWalk()
{
    std::vector<Point> points;
    points.reserve(6);
    for (int k = 0; k < 6; ++k) {
        points.push_back({24.9f + 0.002f * float(k), 60.2f - 0.0015f * float(k)});
    }
    return StoreOf(points, 20000);
}

TEST(MercatorPointer, TheNearestPointAndItsCentreAreThoseOfTheDrawnPixels)
{
    TrackData &store = HelsinkiWalk();
    const DrawView view{{-37, 12}, ColourBy::Time, MapProjection::Mercator};
    LineEndsSurface drawn;
    DrawTrack(drawn, store, view);
    ASSERT_EQ(drawn.ends.size(), 6u);
    PointerIndex index(store);
    for (std::int32_t slot = 0; slot < store.PointCount; ++slot) {
        SCOPED_TRACE(slot);
        const double x = drawn.ends[std::size_t(slot)].first + double(view.pan.x) + 0.5;
        const double y = drawn.ends[std::size_t(slot)].second + double(view.pan.y) + 0.5;
        const std::optional<CanvasPlace> centre = DrawnCentreOf(store, view, slot);
        ASSERT_TRUE(centre.has_value());
        EXPECT_EQ(centre->x, x);
        EXPECT_EQ(centre->y, y);
        EXPECT_EQ(NearestDrawnPoint(store, view, x, y, 8), slot);
        EXPECT_EQ(NearestDrawnPoint(store, view, x + 4.5, y - 6.5, 8), slot);
        EXPECT_EQ(index.nearest(store, view, x + 4.5, y - 6.5, 8), slot);
        if (slot > 0) {
            // Where "degrees" draws nothing.
            DrawView degrees = view;
            degrees.projection = MapProjection::Degrees;
            EXPECT_EQ(NearestDrawnPoint(store, degrees, x, y, 8), std::nullopt);
            EXPECT_EQ(index.nearest(store, degrees, x, y, 8), std::nullopt);
        }
    }
}

// The zoom about the pointer keeps the point under it there, whichever the projection: to
// within the half pixel of a whole pan.
TEST(MercatorZoom, ThePointUnderThePointerStaysUnderIt)
{
    const struct
    {
        std::int32_t from, to;
        std::int32_t slot; // under the pointer
    } cases[] = {
        {15000, 18750, 3}, {18750, 15000, 5}, {500, 50000, 2}, {50000, 40000, 4}, {3000, 2400, 1},
    };
    TrackData &store = HelsinkiWalk();
    const auto at = [&store](const DrawView &view, std::int32_t slot) {
        const Projection<double> projection(store, store.DrawScale, view.projection);
        return std::pair{projection.column(store.X[slot]) + double(view.pan.x),
                         projection.row(store.Y[slot]) + double(view.pan.y)};
    };
    for (const MapProjection projection : {MapProjection::Mercator, MapProjection::Degrees}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) +
                         (projection == MapProjection::Mercator ? " in mercator" : " in degrees"));
            DrawView view{{-40, 30}, ColourBy::Time, projection};
            store.DrawScale = c.from;
            const auto [x, y] = at(view, c.slot);
            view.pan = PanForZoomAbout(view.pan, c.from, c.to, x, y);
            store.DrawScale = c.to;
            const auto [afterX, afterY] = at(view, c.slot);
            EXPECT_LE(std::fabs(afterX - x), 0.5 + 1e-6);
            EXPECT_LE(std::fabs(afterY - y), 0.5 + 1e-6);
        }
    }
}

} // namespace
