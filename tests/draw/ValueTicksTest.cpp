// Where the round ticks of a value's ramp fall, what they read, and the ramp of a track's value
// in the unit it is shown in.
#include "draw/ValueTicks.h"
#include "tests/support/ScratchStore.h"
#include "track/TrackBuilder.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace pelmora;

namespace {

struct Tick
{
    double value;
    double along;
    std::string label;
};

void ExpectTicks(const std::vector<ValueTick> &got, const std::vector<Tick> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("tick " + std::to_string(i));
        EXPECT_EQ(got[i].value, want[i].value);
        EXPECT_EQ(got[i].label, want[i].label);
        EXPECT_NEAR(got[i].along, want[i].along, 1e-9);
    }
}

const std::string Zeros38(38, '0');

TEST(RoundValueTicks, RoundValuesFromTheLeastToTheGreatest)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct
    {
        const char *name;
        double min, max;
        std::vector<Tick> ticks;
    } cases[] = {
        {"FivesWhereOnesAndTwosAreTooMany", 0, 10, {{0, 0, "0"}, {5, 0.5, "5"}, {10, 1, "10"}}},
        {"TensOfAnElevation",
         97.3,
         143.8,
         {{100, 0.0580645161, "100"},
          {110, 0.2731182796, "110"},
          {120, 0.4881720430, "120"},
          {130, 0.7032258065, "130"},
          {140, 0.9182795699, "140"}}},
        {"SixWhereFiveDoNotFit",
         2,
         12,
         {{2, 0, "2"},
          {4, 0.2, "4"},
          {6, 0.4, "6"},
          {8, 0.6, "8"},
          {10, 0.8, "10"},
          {12, 1, "12"}}},
        {"FoursBetweenSevenTwosAndTwoFives",
         2,
         14,
         {{4, 0.1666666667, "4"}, {8, 0.5, "8"}, {12, 0.8333333333, "12"}}},
        {"Tiny",
         1.0001,
         1.00037,
         {{1.0001, 0, "1.0001"},
          {1.0002, 0.3703703704, "1.0002"},
          {1.0003, 0.7407407407, "1.0003"}}},
        {"DecimalsThatDoNotDivideEvenly",
         0.1,
         0.3,
         {{0.1, 0, "0.1"},
          {0.15, 0.25, "0.15"},
          {0.2, 0.5, "0.2"},
          {0.25, 0.75, "0.25"},
          {0.3, 1, "0.3"}}},
        {"Negative",
         -12.5,
         -3,
         {{-12, 0.0526315789, "-12"},
          {-10, 0.2631578947, "-10"},
          {-8, 0.4736842105, "-8"},
          {-6, 0.6842105263, "-6"},
          {-4, 0.8947368421, "-4"}}},
        {"AcrossZero",
         -3,
         4,
         {{-2, 0.1428571429, "-2"}, {0, 0.4285714286, "0"}, {2, 0.7142857143, "2"}, {4, 1, "4"}}},
        {"Billions",
         -1e9,
         3e9,
         {{-1e9, 0, "-1000000000"},
          {0, 0.25, "0"},
          {1e9, 0.5, "1000000000"},
          {2e9, 0.75, "2000000000"},
          {3e9, 1, "3000000000"}}},
        {"AsHugeAsASingleGoes",
         0,
         3.4e38,
         {{0, 0, "0"},
          {1e38, 0.2941176471, "1" + Zeros38},
          {2e38, 0.5882352941, "2" + Zeros38},
          {3e38, 0.8823529412, "3" + Zeros38}}},
        // Near 1e20 a double counts in 16384s: a step of 1000 is no exact count of steps
        // from zero, 50000 is.
        {"StepsTooFineToCountArePassedOver",
         1e20,
         1e20 + 1e5,
         {{1e20, 0, "100000000000000000000"},
          {1.0000000000000005e20, 0.5, "100000000000000050000"},
          {1.000000000000001e20, 1, "100000000000000100000"}}},
        {"WiderThanADoubleReaches", -1.7e308, 1.7e308, {}},
        // Two doubles apart: steps of 10000 would be more than 2^53 from zero and fall on the
        // same doubles; those of 20000 are counted exactly (the last one the double of max).
        {"AsFineAsTheDoublesCount",
         1e20,
         1e20 + 32768,
         {{1e20, 0, "100000000000000000000"},
          {1e20 + 16384, 0.5, "100000000000000020000"},
          {1e20 + 32768, 1, "100000000000000040000"}}},
        {"ASingleValueIsOneTick", 142, 142, {{142, 0, "142"}}},
        {"ASingleValueReadsAsTheSingleItWas",
         double(141.7f),
         double(141.7f),
         {{double(141.7f), 0, "141.7"}}},
        {"TurnedAbout", 5, 1, {}},
        {"NotANumber", nan, 1, {}},
        {"Unbounded", 0, infinity, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ExpectTicks(RoundValueTicks(c.min, c.max), c.ticks);
    }
}

TEST(RampPosition, FromStartToEndHeldToTheRamp)
{
    const struct
    {
        double value, min, max, along;
    } cases[] = {
        {5, 0, 10, 0.5}, {-3, -4, 0, 0.25}, {-1, 0, 10, 0}, {11, 0, 10, 1}, {3, 3, 3, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RampPosition(c.value, c.min, c.max), c.along) << c.value;
    }
}

// A track of two points, untimed, with the values given (NaN where none).
TrackData &StoreWith(PointValue which, float first, float second)
{
    TrackData &store = ScratchStore<0>();
    TrackBuilder builder(store, TrackFormat::Csv);
    for (const float value : {first, second}) {
        TrackSample sample;
        sample.set(which, value);
        builder.add(sample);
    }
    builder.finish({});
    return store;
}

TEST(TrackValueRamp, TheTracksRangeInItsDisplayUnit)
{
    const struct
    {
        const char *name;
        PointValue which;
        float first, second;
        double min, max;
        const char *unit;
        std::vector<Tick> ticks;
    } cases[] = {
        {"SpeedInKilometresAnHour",
         PointValue::Speed,
         10.0f,
         2.5f,
         9,
         36,
         "km/h",
         {{10, 1.0 / 27, "10"}, {20, 11.0 / 27, "20"}, {30, 21.0 / 27, "30"}}},
        {"Temperature",
         PointValue::Temperature,
         -2.0f,
         3.5f,
         -2,
         3.5,
         "\u00B0C",
         {{-2, 0, "-2"}, {0, 2 / 5.5, "0"}, {2, 4 / 5.5, "2"}}},
        {"OneHeartRateAllAlong",
         PointValue::HeartRate,
         128.0f,
         128.0f,
         128,
         128,
         "bpm",
         {{128, 0, "128"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ValueRamp> ramp =
            TrackValueRamp(StoreWith(c.which, c.first, c.second), c.which);
        ASSERT_TRUE(ramp);
        EXPECT_EQ(ramp->which, c.which);
        EXPECT_DOUBLE_EQ(ramp->min, c.min);
        EXPECT_DOUBLE_EQ(ramp->max, c.max);
        EXPECT_EQ(ramp->unit, c.unit);
        ExpectTicks(ramp->ticks, c.ticks);
    }
}

TEST(TrackValueRamp, NoneForAValueTheTrackDoesNotKeep)
{
    const TrackData &store = StoreWith(PointValue::Power, 200.0f, 210.0f);
    EXPECT_TRUE(TrackValueRamp(store, PointValue::Power));
    EXPECT_FALSE(TrackValueRamp(store, PointValue::Cadence));
}

} // namespace
