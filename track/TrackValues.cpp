/*
 * Derives per-value statistics, climbs, moving totals and worked-out speeds from a track's point
 * columns. FoldValue gives the min, max and mean of a column's non-NaN slots, AddClimbs the ascent
 * and descent of a segment, and MovingSteps the distance and time of steps faster than
 * MovingSpeed. Summary turns these into key and text rows for each kept value. FillMissingSpeeds
 * writes speeds, in metres per second, into empty slots; FillMissingSpeedsAndTotal does the same
 * while also summing length and moving totals in one pass, and those totals can be handed to
 * ValueSummary so the moving steps are not walked again.
 */
#include "track/TrackValues.h"

#include "track/Numerals.h"
#include "track/TrackMeasures.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pelmora {

namespace {

constexpr double MetresPerSecondInKmPerHour = 3.6;

// The column of a value, indexed by the enum's ordinal; it is writable, unlike store.value.
auto &Column(TrackData &store, PointValue which)
{
    return store.Values[static_cast<std::size_t>(which)];
}

// What the points that have a value make of it.
struct ValueFold
{
    // Infinite starts let the first value replace both; with count 0 they stay infinite, which is
    // why RangeOfValue checks count.
    float min = std::numeric_limits<float>::infinity();
    float max = -std::numeric_limits<float>::infinity();
    double sum = 0;
    std::int64_t count = 0;

    // A column with no values averages 0.
    [[nodiscard]] double average() const { return count > 0 ? sum / double(count) : 0.0; }
};

ValueFold FoldValue(const TrackData &store, PointValue which)
{
    ValueFold fold;
    const auto &column = store.Values[static_cast<std::size_t>(which)];
    // Only the first PointCount slots belong to the track, and NaN marks a point without the
    // value.
    for (std::int32_t i = 0; i < store.PointCount; ++i) {
        const float value = column[static_cast<std::size_t>(i)];
        if (std::isnan(value)) {
            continue;
        }
        fold.min = std::min(fold.min, value);
        fold.max = std::max(fold.max, value);
        fold.sum += value;
        ++fold.count;
    }
    return fold;
}

struct Climbs
{
    double ascent = 0;
    double descent = 0;
};

// Adds the climbs and descents of slots [begin, end) with the threshold's hysteresis. Until the
// elevation has moved by the threshold the trend is level, and its low and high are watched;
// then each turn that goes back by the threshold from the extreme reached ends a climb (or a
// descent) at that extreme.
void AddClimbs(const TrackData &store, std::int32_t begin, std::int32_t end, Climbs &climbs)
{
    enum class Trend : std::uint8_t
    {
        None, // no elevation yet
        Level,
        Rising,
        Falling
    };
    // Each call starts at None, so a climb never runs across a segment boundary; Summary calls it
    // once per segment.
    Trend trend = Trend::None;
    double low = 0, high = 0;     // while level
    double turn = 0, extreme = 0; // while rising or falling: where it began, how far it got
    for (std::int32_t i = begin; i < end; ++i) {
        const double e = store.value(PointValue::Elevation, i);
        // A point without elevation is passed over and leaves the trend as it was.
        if (std::isnan(e)) {
            continue;
        }
        switch (trend) {
        case Trend::None:
            low = high = e;
            trend = Trend::Level;
            break;
        case Trend::Level:
            low = std::min(low, e);
            high = std::max(high, e);
            // With a threshold of 5, elevations 100, 103, 106, 104, 99 go Level, then Rising at
            // 106 from turn 100; 104 is within the threshold of 106, and 99 ends the climb, adding
            // 6 ascent and starting a fall from 106.
            if (e - low >= ClimbThreshold) {
                trend = Trend::Rising;
                turn = low;
                extreme = e;
            } else if (high - e >= ClimbThreshold) {
                trend = Trend::Falling;
                turn = high;
                extreme = e;
            }
            break;
        case Trend::Rising:
            if (e > extreme) {
                extreme = e;
            } else if (extreme - e >= ClimbThreshold) {
                climbs.ascent += extreme - turn;
                trend = Trend::Falling;
                turn = extreme;
                extreme = e;
            }
            break;
        case Trend::Falling:
            if (e < extreme) {
                extreme = e;
            } else if (e - extreme >= ClimbThreshold) {
                climbs.descent += turn - extreme;
                trend = Trend::Rising;
                turn = extreme;
                extreme = e;
            }
            break;
        }
    }
    // The trend still open at the end counts up to its extreme; in the example above that adds a
    // descent of 7 from 106 to 99.
    if (trend == Trend::Rising) {
        climbs.ascent += extreme - turn;
    } else if (trend == Trend::Falling) {
        climbs.descent += turn - extreme;
    }
}

struct Moving
{
    double metres = 0;
    std::int64_t seconds = 0;
};

// The steps within segments, forward in time, faster than MovingSpeed.
Moving MovingSteps(const TrackData &store)
{
    Moving moving;
    for (std::int32_t k = 0; k < store.SegmentCount; ++k) {
        // Starting at begin + 1 keeps every step inside one segment, so the jump between segments
        // is never counted.
        for (std::int32_t i = store.segmentBegin(k) + 1; i < store.segmentEnd(k); ++i) {
            const std::int64_t seconds = std::int64_t{store.Time[i]} - store.Time[i - 1];
            // Steps with equal or backward times have no speed and are skipped.
            if (seconds <= 0) {
                continue;
            }
            const double metres =
                GreatCircleDistance(store.X[i - 1], store.Y[i - 1], store.X[i], store.Y[i]);
            // A step counts as moving when its distance beats MovingSpeed times its seconds, that
            // is, when its average speed is above MovingSpeed.
            if (metres > MovingSpeed * double(seconds)) {
                moving.metres += metres;
                moving.seconds += seconds;
            }
        }
    }
    return moving;
}

} // namespace

double DisplayValue(PointValue which, double stored)
{
    // Speeds are kept in metres per second and shown in km/h: 10 m/s reads 36.
    return which == PointValue::Speed ? stored * MetresPerSecondInKmPerHour : stored;
}

std::string_view DisplayUnit(PointValue which)
{
    switch (which) {
    case PointValue::Elevation:
        return "m";
    case PointValue::Speed:
        return "km/h";
    case PointValue::HeartRate:
        return "bpm";
    case PointValue::Cadence:
        return "rpm";
    case PointValue::Power:
        return "W";
    case PointValue::Temperature:
        return "\u00B0C";
    }
    // A value outside the enum has no unit.
    return {};
}

std::optional<ValueRange> RangeOfValue(const TrackData &store, PointValue which)
{
    // No range when the value is not kept, the track is empty, or every slot is NaN.
    if (!store.keeps(which) || store.PointCount == 0) {
        return std::nullopt;
    }
    const ValueFold fold = FoldValue(store, which);
    if (fold.count == 0) {
        return std::nullopt;
    }
    return ValueRange{fold.min, fold.max};
}

bool HasRecordedTimes(const TrackData &store)
{
    // Text tracks and dated tracks always carry times of their own.
    if (store.Format == TrackFormat::Text || store.FirstDate != NoDate) {
        return true;
    }
    // A track the builder timed by its order: point k at k seconds, or, thinned, at the place
    // in the file it was picked from (the builder's pick, slot * (count - 1) / (capacity - 1)).
    const std::int64_t count = store.ThinnedFrom;
    for (std::int32_t slot = 0; slot < store.PointCount; ++slot) {
        const std::int64_t order =
            count > 0 ? std::int64_t{slot} * (count - 1) / (TrackCapacity - 1) : slot;
        // Any slot whose time differs from the builder's order time means the times were recorded;
        // an empty undated non-text track returns false.
        if (store.Time[slot] != order) {
            return true;
        }
    }
    return false;
}

void FillMissingSpeeds(TrackData &store)
{
    if (store.PointCount == 0 || !HasRecordedTimes(store)) {
        return; // recorded speeds stay, and there is nothing to work the others out from
    }
    const bool recorded = store.keeps(PointValue::Speed);
    auto &speed = Column(store, PointValue::Speed);
    bool any = false;
    for (std::int32_t k = 0; k < store.SegmentCount; ++k) {
        const std::int32_t begin = store.segmentBegin(k);
        for (std::int32_t i = begin; i < store.segmentEnd(k); ++i) {
            float &slot = speed[static_cast<std::size_t>(i)];
            // Without the speed kept, the column holds nothing of this track: write it all.
            if (recorded && !std::isnan(slot)) {
                continue;
            }
            // NaN is written first so a segment's first point and any step with zero or backward
            // time end up with no speed.
            slot = std::numeric_limits<float>::quiet_NaN();
            const std::int64_t seconds =
                i > begin ? std::int64_t{store.Time[i]} - store.Time[i - 1] : 0;
            if (seconds > 0) {
                slot = static_cast<float>(
                    GreatCircleDistance(store.X[i - 1], store.Y[i - 1], store.X[i], store.Y[i]) /
                    double(seconds));
                any = true;
            }
        }
    }
    // Speed is marked kept only once a speed was worked out; the bit index is the enum's ordinal.
    if (any) {
        store.KeptValues =
            static_cast<std::uint8_t>(store.KeptValues | 1u << int(PointValue::Speed));
    }
}

std::string OneDecimal(double value)
{
    std::array<char, 400> text{}; // room for any double in fixed notation
    const auto end =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 1)
            .ptr;
    std::string written(text.data(), end);
    // A small negative value such as -0.04 rounds to "-0.0", which is shown as "0.0".
    return written == "-0.0" ? "0.0" : written;
}

namespace {

std::vector<std::pair<std::string, std::string>> Summary(const TrackData &store,
                                                         const StepTotals *totals)
{
    std::vector<std::pair<std::string, std::string>> rows;
    // An empty track has no rows.
    if (store.PointCount == 0) {
        return rows;
    }
    const auto add = [&rows](const char *key, std::string text) {
        rows.emplace_back(key, std::move(text));
    };
    const auto fold = [&store](PointValue which) { return FoldValue(store, which); };

    if (store.keeps(PointValue::Elevation)) {
        const ValueFold elevation = fold(PointValue::Elevation);
        Climbs climbs;
        for (std::int32_t k = 0; k < store.SegmentCount; ++k) {
            AddClimbs(store, store.segmentBegin(k), store.segmentEnd(k), climbs);
        }
        add("elevation-min-m", ShortestNumeral(elevation.min));
        add("elevation-max-m", ShortestNumeral(elevation.max));
        add("ascent-m", OneDecimal(climbs.ascent));
        add("descent-m", OneDecimal(climbs.descent));
    }
    if (store.keeps(PointValue::Speed)) {
        const ValueFold speed = fold(PointValue::Speed);
        add("speed-max-km-h", OneDecimal(DisplayValue(PointValue::Speed, speed.max)));
        if (HasRecordedTimes(store)) {
            // Totals from FillMissingSpeedsAndTotal are used when given, else the moving steps are
            // walked here; the average is moving metres over moving seconds, 0 with no moving
            // time.
            const Moving moving = totals != nullptr
                                      ? Moving{totals->movingMetres, totals->movingSeconds}
                                      : MovingSteps(store);
            const double average = moving.seconds > 0 ? moving.metres / double(moving.seconds) : 0;
            add("speed-avg-km-h", OneDecimal(DisplayValue(PointValue::Speed, average)));
            // Moving time is whole seconds written as a decimal integer.
            add("moving-time", std::to_string(moving.seconds));
        }
    }
    if (store.keeps(PointValue::HeartRate)) {
        const ValueFold heartRate = fold(PointValue::HeartRate);
        add("heart-rate-min", ShortestNumeral(heartRate.min));
        add("heart-rate-avg", OneDecimal(heartRate.average()));
        add("heart-rate-max", ShortestNumeral(heartRate.max));
    }
    if (store.keeps(PointValue::Cadence)) {
        const ValueFold cadence = fold(PointValue::Cadence);
        add("cadence-avg", OneDecimal(cadence.average()));
        add("cadence-max", ShortestNumeral(cadence.max));
    }
    if (store.keeps(PointValue::Power)) {
        const ValueFold power = fold(PointValue::Power);
        add("power-avg", OneDecimal(power.average()));
        add("power-max", ShortestNumeral(power.max));
    }
    if (store.keeps(PointValue::Temperature)) {
        const ValueFold temperature = fold(PointValue::Temperature);
        add("temperature-min", ShortestNumeral(temperature.min));
        add("temperature-max", ShortestNumeral(temperature.max));
    }
    return rows;
}

} // namespace

std::vector<std::pair<std::string, std::string>> ValueSummary(const TrackData &store)
{
    return Summary(store, nullptr);
}

std::vector<std::pair<std::string, std::string>> ValueSummary(const TrackData &store,
                                                              const StepTotals &totals)
{
    return Summary(store, &totals);
}

StepTotals FillMissingSpeedsAndTotal(TrackData &store)
{
    StepTotals totals;
    // The one pass walks the segments, which must then hold every step TrackLength sums.
    if (store.SegmentCount <= 0 || store.SegmentStart[0] != 0) {
        // Falls back to three separate passes over the store.
        FillMissingSpeeds(store);
        totals.length = TrackLength(store);
        const Moving moving = MovingSteps(store);
        totals.movingMetres = moving.metres;
        totals.movingSeconds = moving.seconds;
        return totals;
    }
    // As FillMissingSpeeds: without recorded times no speed is worked out.
    const bool speeds = HasRecordedTimes(store);
    const bool recorded = store.keeps(PointValue::Speed);
    auto &speed = Column(store, PointValue::Speed);
    bool any = false;
    for (std::int32_t k = 0; k < store.SegmentCount; ++k) {
        const std::int32_t begin = store.segmentBegin(k);
        const std::int32_t end = store.segmentEnd(k);
        // The segment's first point gets NaN unless it holds a recorded speed, as in
        // FillMissingSpeeds; begin < end keeps an empty segment from touching a slot.
        if (speeds && begin < end && !(recorded && !std::isnan(speed[std::size_t(begin)]))) {
            speed[std::size_t(begin)] = std::numeric_limits<float>::quiet_NaN();
        }
        for (std::int32_t i = begin + 1; i < end; ++i) {
            const double metres =
                GreatCircleDistance(store.X[i - 1], store.Y[i - 1], store.X[i], store.Y[i]);
            // Length counts every step, while the moving totals take only forward steps faster
            // than MovingSpeed, the same test MovingSteps makes.
            totals.length += metres;
            const std::int64_t seconds = std::int64_t{store.Time[i]} - store.Time[i - 1];
            if (seconds > 0 && metres > MovingSpeed * double(seconds)) {
                totals.movingMetres += metres;
                totals.movingSeconds += seconds;
            }
            // Without recorded times only the totals are gathered and the speed column is left as
            // it is.
            if (!speeds) {
                continue;
            }
            float &slot = speed[static_cast<std::size_t>(i)];
            if (recorded && !std::isnan(slot)) {
                continue;
            }
            slot = std::numeric_limits<float>::quiet_NaN();
            if (seconds > 0) {
                slot = static_cast<float>(metres / double(seconds));
                any = true;
            }
        }
    }
    if (any) {
        store.KeptValues =
            static_cast<std::uint8_t>(store.KeptValues | 1u << int(PointValue::Speed));
    }
    return totals;
}

} // namespace pelmora
