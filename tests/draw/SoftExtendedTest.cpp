// Our 64-bit-significand type against the x87 extended format, operation by operation and
// through whole drawings. The comparison needs long double to be that format; elsewhere these
// tests have nothing to compare with, and the drawing's fixed-pixel tests speak for the type.
#include "draw/SoftExtended.h"
#include "draw/DrawTrack.h"
#include "tests/draw/RecordingSurface.h"
#include "tests/support/ScratchStore.h"
#include "track/TrackStore.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace pelmora;

namespace {

constexpr bool LongDoubleIsX87 = std::numeric_limits<long double>::digits == 64 &&
                                 std::numeric_limits<long double>::max_exponent == 16384;

#define REQUIRE_X87()                                                                              \
    if (!LongDoubleIsX87) {                                                                        \
        GTEST_SKIP() << "long double is not the x87 format here";                                  \
    }

SoftExtended ToSoft(long double value)
{
    if (std::isnan(value)) {
        return SoftExtended(std::numeric_limits<double>::quiet_NaN());
    }
    if (std::isinf(value)) {
        return SoftExtended(value < 0 ? -HUGE_VAL : HUGE_VAL);
    }
    if (value == 0) {
        return SoftExtended(std::signbit(value) ? -0.0 : 0.0);
    }
    int exponent = 0;
    const long double fraction = std::frexp(std::fabs(value), &exponent); // in [0.5, 1)
    const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    return SoftExtended::FromParts(std::signbit(value), significand, exponent - 64);
}

// Bit for bit: the same sign, significand and exponent, or both NaN, or both the same infinity.
::testing::AssertionResult Same(const SoftExtended &soft, long double expected)
{
    const SoftExtended want = ToSoft(expected);
    const bool same = want.isNaN() ? soft.isNaN()
                                   : !soft.isNaN() && soft.isInfinite() == want.isInfinite() &&
                                         soft.negative() == want.negative() &&
                                         soft.significand() == want.significand() &&
                                         (soft.significand() == 0 || soft.isInfinite() ||
                                          soft.exponent() == want.exponent());
    if (same) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "expected " << std::hexfloat << expected << ", got " << (soft.negative() ? "-" : "+")
           << std::hex << "0x" << soft.significand() << std::dec << " * 2^" << soft.exponent()
           << (soft.isInfinite() ? " (infinite)" : "") << (soft.isNaN() ? " (NaN)" : "");
}

// Values of every kind the arithmetic must get right, built in long double.
class HostileValues
{
public:
    explicit HostileValues(unsigned seed) : m_random(seed) {}

    long double next()
    {
        switch (m_random() % 9) {
        case 0: // any float
            return static_cast<long double>(AnyFloat());
        case 1: // any 32-bit integer
            return static_cast<long double>(static_cast<std::int32_t>(m_random()));
        case 2: // a full 64-bit significand, moderate exponent
            return Full(static_cast<int>(m_random() % 400) - 200);
        case 3: // huge and tiny, with room left for one product
            return Full(static_cast<int>(m_random() % 16000) - 8000);
        case 4: // a few units in the last place from an integer
            return NearInteger();
        case 5: // significands of all ones: every rounding carries
            return std::ldexp(static_cast<long double>(~std::uint64_t{0}),
                              static_cast<int>(m_random() % 200) - 100) *
                   Sign();
        case 6: // exact powers of two and halves, for ties
            return std::ldexp(1.0L + (m_random() % 2) * 0.5L,
                              static_cast<int>(m_random() % 160) - 80) *
                   Sign();
        case 7: // signed zeros and the specials
        {
            const long double special[] = {0.0L, -0.0L,
                                           std::numeric_limits<long double>::infinity(),
                                           -std::numeric_limits<long double>::infinity(),
                                           std::numeric_limits<long double>::quiet_NaN()};
            return special[m_random() % std::size(special)];
        }
        default: // the one just drawn, nudged: cancellation
            return m_last * (1.0L + std::ldexp(static_cast<long double>(m_random() % 8) - 4, -63));
        }
    }

    long double pair()
    {
        m_last = next();
        return m_last;
    }

private:
    float AnyFloat()
    {
        float value = 0;
        do {
            value = std::bit_cast<float>(static_cast<std::uint32_t>(m_random()));
        } while (!std::isfinite(value));
        return value;
    }
    long double Sign() { return (m_random() % 2) ? -1.0L : 1.0L; }
    long double Full(int exponent)
    {
        const std::uint64_t significand = m_random() | std::uint64_t{1} << 63;
        return std::ldexp(static_cast<long double>(significand), exponent - 64) * Sign();
    }
    long double NearInteger()
    {
        const long double whole = static_cast<long double>(m_random() % (std::uint64_t{1} << 40));
        int exponent = 0;
        std::frexp(whole == 0 ? 1.0L : whole, &exponent);
        const long double ulp = std::ldexp(1.0L, exponent - 64);
        return (whole + static_cast<long double>(static_cast<int>(m_random() % 9) - 4) * ulp) *
               Sign();
    }

    std::mt19937_64 m_random;
    long double m_last = 1;
};

TEST(SoftExtended, EveryOperationRoundsAsTheX87FormatDoes)
{
    REQUIRE_X87();
    HostileValues values(20261216);
    for (int i = 0; i < 2'000'000; ++i) {
        const long double a = values.pair();
        const long double b = values.next();
        const SoftExtended x = ToSoft(a), y = ToSoft(b);
        ASSERT_TRUE(Same(x + y, a + b)) << std::hexfloat << a << " + " << b;
        ASSERT_TRUE(Same(x - y, a - b)) << std::hexfloat << a << " - " << b;
        ASSERT_TRUE(Same(x * y, a * b)) << std::hexfloat << a << " * " << b;
        ASSERT_TRUE(Same(x / y, a / b)) << std::hexfloat << a << " / " << b;
        ASSERT_EQ(x < y, a < b) << std::hexfloat << a << " < " << b;
        ASSERT_EQ(x == y, a == b) << std::hexfloat << a << " == " << b;
        ASSERT_EQ(x >= y, a >= b) << std::hexfloat << a << " >= " << b;
        if (std::fabs(a) < 0x1p63L) {
            ASSERT_EQ(x.truncated(), static_cast<std::int64_t>(a)) << std::hexfloat << a;
        }
    }
}

TEST(SoftExtended, ConversionsFromTheStoresTypesAreExact)
{
    REQUIRE_X87();
    std::mt19937 random(5);
    for (int i = 0; i < 1'000'000; ++i) {
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        ASSERT_TRUE(Same(SoftExtended(f), static_cast<long double>(f))) << std::hexfloat << f;
        const auto n = static_cast<std::int32_t>(random());
        ASSERT_TRUE(Same(SoftExtended(n), static_cast<long double>(n))) << n;
    }
}

TEST(SoftExtended, TiesGoToTheEvenSignificand)
{
    // 2^64 + 1 and 2^64 + 3 lie halfway between neighbours 2 apart: down to even, then up.
    const SoftExtended big = SoftExtended(0x1p64);
    EXPECT_EQ(big + SoftExtended(1.0), big);
    EXPECT_EQ((big + SoftExtended(3.0)).significand(), (std::uint64_t{1} << 63) + 2);
    // Just over halfway rounds up.
    EXPECT_EQ((big + SoftExtended(1.0 + 0x1p-40)).significand(), (std::uint64_t{1} << 63) + 1);
}

TEST(SoftExtended, ConvertsToTheNearestDoubleAsTheX87FormatDoes)
{
    REQUIRE_X87();
    HostileValues values(4242);
    for (int i = 0; i < 1'000'000; ++i) {
        const long double a = values.pair();
        const double want = static_cast<double>(a);
        if (std::isfinite(want) && want != 0 && !std::isnormal(want)) {
            continue; // below the normal doubles, where the drawing's values never go
        }
        const double got = ToSoft(a).toDouble();
        ASSERT_TRUE(std::isnan(want)
                        ? std::isnan(got)
                        : std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want))
            << std::hexfloat << a << " gave " << got << ", not " << want;
    }
}

// The soft type's Mercator ordinates are those of long double, rounded once: here, where that
// is the x87 format, the very same.
TEST(SoftExtended, MercatorOrdinatesAreThoseOfLongDouble)
{
    REQUIRE_X87();
    std::mt19937 random(9);
    for (int i = 0; i < 200'000; ++i) {
        const float latitude =
            i % 100 == 0 ? std::bit_cast<float>(static_cast<std::uint32_t>(random()))
                         : float(double(random()) / double(std::mt19937::max()) * 180.0 - 90.0);
        ASSERT_TRUE(
            Same(MercatorOrdinate<SoftExtended>(latitude), MercatorOrdinate<long double>(latitude)))
            << std::hexfloat << latitude;
    }
}

// Tracks whose pixels fall on and beside boundaries, run off the 32-bit range, or cannot be
// drawn at all: the soft type must make exactly the calls long double makes.
TEST(SoftExtended, WholeDrawingsMakeTheSameCalls)
{
    REQUIRE_X87();
    std::mt19937 random(77);
    const std::int32_t scales[] = {500, 512, 1000, 3000, 15000, 16384, 37501, 50000};
    for (int round = 0; round < 400; ++round) {
        TrackData &store = ScratchStore<0>();
        store.DrawScale = scales[round % std::size(scales)];
        const float base = float(int(random() % 400) - 200) + float(random() % 1024) / 1024.0f;
        const int count = 1 + static_cast<int>(random() % 300);
        for (int i = 0; i < count; ++i) {
            const float step = (random() % 2) ? 0.125f : 0.0625f;
            const float nudge =
                (random() % 3 == 0) ? 0.0f : float(int(random() % 201) - 100) * 1e-7f;
            float x = base + step * float(random() % 64) + nudge;
            float y = base - step * float(random() % 64) - nudge;
            if (random() % 40 == 0) {
                x *= 1e6f; // beyond the pixel range, or beyond any integer at the largest
            }
            if (random() % 400 == 0) {
                y = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
            }
            AppendTrackPoint(store, {x, y, 0, 0, 0, i, i});
        }
        RecordingSurface native, soft;
        bool nativeThrew = false, softThrew = false;
        try {
            DrawTrack(native, store);
        } catch (const FloatingPointError &) {
            nativeThrew = true;
        }
        try {
            DrawTrackInSoftExtended(soft, store);
        } catch (const FloatingPointError &) {
            softThrew = true;
        }
        ASSERT_EQ(softThrew, nativeThrew) << "round " << round;
        ASSERT_EQ(soft.calls, native.calls) << "round " << round;
    }
}

// The same in "mercator", over tracks from the equator to past the map's northern limit, some
// far off the pixel range and some with a latitude that is not a number.
TEST(SoftExtended, WholeDrawingsInMercatorMakeTheSameCalls)
{
    REQUIRE_X87();
    std::mt19937 random(78);
    const std::int32_t scales[] = {500, 1000, 3001, 15000, 50000};
    const DrawView mercator{{}, ColourBy::Time, MapProjection::Mercator};
    for (int round = 0; round < 200; ++round) {
        TrackData &store = ScratchStore<0>();
        store.DrawScale = scales[round % std::size(scales)];
        const float north = float(random() % 88) + float(random() % 1024) / 1024.0f;
        const float east = float(int(random() % 360) - 180);
        const int count = 1 + static_cast<int>(random() % 300);
        for (int i = 0; i < count; ++i) {
            float x = east + float(random() % 4096) * 1e-5f;
            float y = north - float(random() % 4096) * 1e-5f;
            if (random() % 40 == 0) {
                x *= 1e6f;
            }
            if (random() % 400 == 0) {
                y = std::nanf("");
            }
            AppendTrackPoint(store, {x, y, 0, 0, 0, i, i});
        }
        RecordingSurface native, soft;
        bool nativeThrew = false, softThrew = false;
        try {
            DrawTrack(native, store, mercator);
        } catch (const FloatingPointError &) {
            nativeThrew = true;
        }
        try {
            DrawTrackInSoftExtended(soft, store, mercator);
        } catch (const FloatingPointError &) {
            softThrew = true;
        }
        ASSERT_EQ(softThrew, nativeThrew) << "round " << round;
        ASSERT_EQ(soft.calls, native.calls) << "round " << round;
    }
}

} // namespace
