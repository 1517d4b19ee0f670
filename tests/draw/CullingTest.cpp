// A surface that shows only part of the plane may be spared the lines that miss it: what it
// shows, and where its pen ends, must be the same as if it had been given every call.
#include "draw/DrawTrack.h"
#include "tests/support/ScratchStore.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

// Keeps the pen as any surface would, and writes down only the lines that can touch a window
// of the plane: where each starts and ends and in which colour.
class WindowSurface : public DrawingSurface
{
public:
    WindowSurface(DrawingArea window, bool tellsArea) : m_window(window), m_tellsArea(tellsArea) {}

    std::vector<std::string> shown;
    std::int64_t x = 0, y = 0;
    Colour colour = 0;
    int calls = 0;

    void repaintNow() override {}
    void processPendingMessages() override {}
    void setPenWidth(int) override {}
    void setPenColour(Colour c) override
    {
        colour = c;
        ++calls;
    }
    void moveTo(std::int32_t toX, std::int32_t toY) override
    {
        m_lastShownWasADotHere = m_lastShownWasADotHere && x == toX && y == toY;
        x = toX;
        y = toY;
        ++calls;
    }
    void lineTo(std::int32_t toX, std::int32_t toY) override
    {
        if (!(std::max<std::int64_t>(x, toX) < m_window.left ||
              std::min<std::int64_t>(x, toX) > m_window.right ||
              std::max<std::int64_t>(y, toY) < m_window.top ||
              std::min<std::int64_t>(y, toY) > m_window.bottom)) {
            // A line from the point alone, that this one starts on and paints over, shows
            // nothing: the drawing may leave it out.
            if (m_lastShownWasADotHere) {
                shown.pop_back();
            }
            m_lastShownWasADotHere = x == toX && y == toY;
            shown.push_back(std::to_string(x) + "," + std::to_string(y) + " -> " +
                            std::to_string(toX) + "," + std::to_string(toY) + " in " +
                            std::to_string(colour));
        } else {
            m_lastShownWasADotHere = false;
        }
        x = toX;
        y = toY;
        ++calls;
    }
    [[nodiscard]] DrawingArea areaThatCanShowAnything() const override
    {
        return m_tellsArea ? m_window : DrawingArea{};
    }

private:
    DrawingArea m_window;
    bool m_tellsArea;
    bool m_lastShownWasADotHere = false;
};

// A wandering track: with a large extent it leaves the window and comes back many times.
TrackData &Wander(unsigned seed, int count, double extent, std::int32_t scale)
{
    TrackData &store = ScratchStore<0>();
    std::mt19937 random(seed);
    std::normal_distribution<double> turn(0.0, 0.3);
    double heading = 0, x = 0, y = 0;
    for (int i = 0; i < count; ++i) {
        heading += turn(random);
        x += std::cos(heading) * extent;
        y += std::sin(heading) * extent;
        AppendTrackPoint(store, {float(1e-5 * x), float(1e-5 * y), 0, 0, 0, i, i});
    }
    MakeOneSegment(store);
    store.DrawScale = scale;
    return store;
}

const DrawingArea Windows[] = {{0, 0, 556, 459}, {-300, 200, 100, 260}, {5000, 5000, 5010, 5010}};

// Draws store in view on a window that is told every line and on one that says what it shows:
// the same lines shown, the pen left in the same place. True where some lines were left out.
bool ExpectCulledAsFull(const TrackData &store, const DrawView &view, const DrawingArea &window)
{
    WindowSurface full(window, false), culled(window, true);
    DrawTrack(full, store, view);
    DrawTrack(culled, store, view);
    EXPECT_EQ(culled.shown, full.shown);
    EXPECT_EQ(culled.x, full.x);
    EXPECT_EQ(culled.y, full.y);
    EXPECT_EQ(culled.colour, full.colour);
    return culled.calls < full.calls;
}

TEST(Culling, WhatTheWindowShowsAndWhereThePenEndsAreThoseOfTheFullDrawing)
{
    int skippedSomewhere = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        for (const double extent : {1.0, 20.0, 400.0}) {
            const TrackData &store =
                Wander(seed, 300 + int(seed) * 700, extent, seed % 2 ? 15000 : 50000);
            for (const DrawingArea &window : Windows) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", extent " + std::to_string(extent));
                skippedSomewhere += ExpectCulledAsFull(store, DrawView{}, window);
            }
        }
    }
    EXPECT_GT(skippedSomewhere, 0); // the cases reach the culled path
}

// The same in "mercator", with the wander moved north to where its rows lie twice as far
// apart: the culling's boxes, kept in latitudes, are placed by the ordinates of their edges.
TEST(Culling, WhatTheWindowShowsIsThatOfTheFullDrawingInMercator)
{
    const DrawView mercator{{}, ColourBy::Time, MapProjection::Mercator};
    int skippedSomewhere = 0;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        for (const double extent : {1.0, 20.0, 400.0}) {
            TrackData &store =
                Wander(seed, 300 + int(seed) * 700, extent, seed % 2 ? 15000 : 50000);
            for (std::int32_t i = 0; i < store.PointCount; ++i) {
                store.Y[std::size_t(i)] += 60.2f;
            }
            store.MinY += 60.2f;
            store.MaxY += 60.2f;
            for (const DrawingArea &window : Windows) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", extent " + std::to_string(extent));
                skippedSomewhere += ExpectCulledAsFull(store, mercator, window);
            }
        }
    }
    EXPECT_GT(skippedSomewhere, 0);
}

// Long stretches wholly to either side of the window, joined by single lines across it: the
// lines between stretches that are passed over still show.
TEST(Culling, ALineBetweenTwoStretchesPassedOverStillShows)
{
    TrackData &store = ScratchStore<0>();
    // Stretches of 1024 points: they start where the drawing's blocks of points do.
    for (int i = 0; i < 6000; ++i) {
        const int stretch = i / 1024;
        const float side = stretch % 2 ? 0.2f : -0.2f; // 3000 pixels either side at 15000
        AppendTrackPoint(
            store, {side + 1e-6f * float(i % 1024), 0.01f * float(stretch % 3), 0, 0, 0, i, i});
    }
    store.DrawScale = 15000;
    const DrawingArea window{2900, 0, 3400, 500};
    WindowSurface full(window, false), culled(window, true);
    DrawTrack(full, store);
    DrawTrack(culled, store);
    EXPECT_FALSE(full.shown.empty());
    EXPECT_EQ(culled.shown, full.shown);
    EXPECT_LT(culled.calls, full.calls / 10);
}

// A point no integer can hold still stops the drawing when its block lies outside the window.
TEST(Culling, AnUnprojectablePointIsNotPassedOver)
{
    TrackData &store = Wander(3, 2000, 400.0, 50000);
    store.X[1500] = 3e38f;
    WindowSurface culled({0, 0, 556, 459}, true);
    EXPECT_THROW(DrawTrack(culled, store), FloatingPointError);
    store.X[1500] = std::nanf("");
    EXPECT_THROW(DrawTrack(culled, store), FloatingPointError);
}

} // namespace
