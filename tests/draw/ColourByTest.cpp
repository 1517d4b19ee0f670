// Colouring the track by a value it measured: the ramp's order and ends, the grey of a point
// without the value, and the fall back to time for a track without it.
#include "draw/DrawTrack.h"
#include "draw/DrawView.h"
#include "draw/TimeColour.h"
#include "tests/draw/RecordingSurface.h"
#include "tests/support/ScratchStore.h"
#include "track/TrackStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

// The ramp spreads min to max over 1792 positions and truncates: 200 in 100..300 is half the span,
// giving 896; -10 in -20..20 is a quarter, giving 448. Values outside the range clamp to the ends,
// a zero span gives black, and NaN gives grey.
TEST(ColourBy, ValuesTakeTheirShareOfTheRamp)
{
    const struct
    {
        const char *name;
        float min, max, value;
        Colour colour;
    } cases[] = {
        {"SmallestIsBlack", 100, 300, 100, 0x000000},
        {"LargestIsWhite", 100, 300, 300, 0xFFFFFF},
        {"HalfWayIsPosition896", 100, 300, 200, RampColourAt(896)},
        {"AQuarterIsPosition448", -20, 20, -10, RampColourAt(448)},
        {"TruncatedNotRounded", 0, 1792, 1000.9f, RampColourAt(1000)},
        {"BelowTheRangeIsBlack", 100, 300, 50, 0x000000},
        {"AboveTheRangeIsWhite", 100, 300, 350, 0xFFFFFF},
        {"AllEqualIsBlackAsAZeroSpan", 42, 42, 42, 0x000000},
        {"NoValueIsGrey", 100, 300, NAN, 0x808080},
    };
    for (const auto &c : cases) {
        // Each row's name appears on a failure, so a failing row can be found.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ValueColourRamp(c.min, c.max)(c.value), c.colour);
    }
    // The ramp runs black, blue, cyan, green, yellow, red, magenta, white.
    const ValueColourRamp ramp(0, 7);
    EXPECT_EQ(ramp(1), PackColour(0, 0, 255));
    EXPECT_EQ(ramp(2), PackColour(0, 255, 255));
    EXPECT_EQ(ramp(3), PackColour(0, 255, 0));
    EXPECT_EQ(ramp(4), PackColour(255, 255, 0));
    EXPECT_EQ(ramp(5), PackColour(255, 0, 0));
    EXPECT_EQ(ramp(6), PackColour(255, 0, 255));
}

TEST(ColourBy, NamesReadBack)
{
    for (const ColourBy colouring : EveryColouring) {
        // Every colouring's name must map back to that colouring. The lines below show that lookup
        // is case-sensitive and takes no abbreviations.
        EXPECT_EQ(ColouringNamed(ColouringName(colouring)), colouring);
    }
    EXPECT_EQ(ColouringName(ColourBy::HeartRate), "heart-rate");
    EXPECT_EQ(ColouringLabel(ColourBy::HeartRate), "heart rate");
    EXPECT_EQ(ColouringNamed("Heart-Rate"), std::nullopt);
    EXPECT_EQ(ColouringNamed("hr"), std::nullopt);
    // Time has no point value behind it, so it has no PointValue.
    EXPECT_EQ(ValueOf(ColourBy::Time), std::nullopt);
    EXPECT_EQ(ValueOf(ColourBy::Temperature), PointValue::Temperature);
    EXPECT_EQ(ColouringBy(PointValue::Speed), ColourBy::Speed);
}

// Four points a second apart with heart rates 100, none, 180 and 140.
TrackData &HeartRateTrack()
{
    TrackData &store = ScratchStore<0>();
    const float rates[] = {100, NAN, 180, 140};
    for (int i = 0; i < 4; ++i) {
        AppendTrackPoint(store, {-122.5f + 0.01f * float(i), 37.8f, 0, 0, 0, i, i});
        // Point 1 gets NaN, so it has no heart rate and is drawn grey.
        store.Values[std::size_t(PointValue::HeartRate)][std::size_t(i)] = rates[i];
    }
    // This bit marks heart rate as recorded. Without it the track falls back to time, as the last
    // test relies on.
    store.KeptValues = 1 << int(PointValue::HeartRate);
    MakeOneSegment(store);
    return store;
}

std::vector<std::string> ColoursDrawn(const TrackData &store, ColourBy colouring)
{
    RecordingSurface surface;
    DrawTrack(surface, store, DrawView{{}, colouring});
    std::vector<std::string> colours;
    for (const std::string &call : surface.calls) {
        // An rfind at position 0 is a prefix test, so only pen colour calls are kept.
        if (call.rfind("colour", 0) == 0) {
            colours.push_back(call);
        }
    }
    return colours;
}

TEST(ColourBy, EachLineTakesTheColourOfThePointItEndsAt)
{
    // Each colour comes from the point a line ends at. Point 0's zero-length line is black at the
    // minimum of 100, point 1 is grey, and 180 is white.
    const TrackData &store = HeartRateTrack();
    // 140 is half way from 100 to 180.
    EXPECT_THAT(ColoursDrawn(store, ColourBy::HeartRate),
                ::testing::ElementsAre("colour " + RecordingSurface::Rgb(0x000000),
                                       "colour " + RecordingSurface::Rgb(0x808080),
                                       "colour " + RecordingSurface::Rgb(0xFFFFFF),
                                       "colour " + RecordingSurface::Rgb(RampColourAt(896))));
}

TEST(ColourBy, ATrackWithoutTheValueIsColouredByTime)
{
    const TrackData &store = HeartRateTrack();
    RecordingSurface byTime, byPower, plain;
    DrawTrack(byTime, store, DrawView{{}, ColourBy::Time});
    DrawTrack(byPower, store, DrawView{{}, ColourBy::Power});
    // Uses DrawTrack's default view, which must draw the same as colouring by time.
    DrawTrack(plain, store);
    // Power was never kept for this track, so asking for it draws the same as time.
    EXPECT_EQ(byPower.calls, byTime.calls);
    EXPECT_EQ(plain.calls, byTime.calls);
    EXPECT_EQ(ColouringOf(store, ColourBy::Power), ColourBy::Time);
    EXPECT_EQ(ColouringOf(store, ColourBy::HeartRate), ColourBy::HeartRate);
    // Heart rate must change the colours, so the equalities above are not met only because every
    // colouring draws alike.
    EXPECT_NE(ColoursDrawn(store, ColourBy::HeartRate), ColoursDrawn(store, ColourBy::Time));
}

} // namespace
