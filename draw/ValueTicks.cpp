#include "draw/ValueTicks.h"

#include "track/Numerals.h"
#include "track/TrackValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

namespace pelmora {

namespace {

// The double nearest digits times ten to the power exponent, as the decimal reads; infinity
// beyond the doubles' range either way, which no range has a tick of.
double Decimal(std::int64_t digits, int exponent)
{
    const std::string text = std::to_string(digits) + 'e' + std::to_string(exponent);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} ? value : std::numeric_limits<double>::infinity();
}

// The decimal digits times ten to the power exponent, written out: "1200", "0.25", "-10".
// Written from the digits, not the double, whose exact value may be a long way from round.
std::string DecimalLabel(std::int64_t digits, int exponent)
{
    std::string text = std::to_string(digits < 0 ? -digits : digits);
    if (digits == 0) {
        return text;
    }
    if (exponent >= 0) {
        text.append(static_cast<std::size_t>(exponent), '0');
    } else {
        const auto places = static_cast<std::size_t>(-exponent);
        if (text.size() <= places) {
            text.insert(0, places - text.size() + 1, '0');
        }
        text.insert(text.size() - places, 1, '.');
        while (text.back() == '0') {
            text.pop_back();
        }
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    return digits < 0 ? '-' + text : text;
}

// A tick step: mantissa times ten to the power exponent, kept apart so that each tick's value
// is the double nearest the decimal it stands for, and its label reads as that decimal.
struct TickStep
{
    std::int64_t mantissa;
    int exponent;

    [[nodiscard]] double size() const { return Decimal(mantissa, exponent); }
    [[nodiscard]] double multiple(std::int64_t multiple) const
    {
        return Decimal(multiple * mantissa, exponent);
    }
    [[nodiscard]] std::string label(std::int64_t multiple) const
    {
        return DecimalLabel(multiple * mantissa, exponent);
    }
};

struct TickRun
{
    std::int64_t first = 0; // the first multiple of the step in the range
    std::int64_t count = 0;
};

// The multiples of step from min to max. A bound a rounding short of a multiple still takes
// it: 0.3 is three steps of 0.1 though 0.3 / 0.1 is a little below 3. None for a step too
// fine to count in doubles there: too many steps from zero to be exact integers.
std::optional<TickRun> RunOfStep(double min, double max, const TickStep &step)
{
    constexpr double slack = 1e-9;               // of a step
    constexpr double exact = 9007199254740992.0; // 2^53
    const double size = step.size();
    const double first = std::ceil(min / size - slack);
    const double last = std::floor(max / size + slack);
    if (!std::isfinite(size) || size == 0 || std::abs(first) > exact || std::abs(last) > exact) {
        return std::nullopt;
    }
    if (last < first) {
        return TickRun{};
    }
    return TickRun{static_cast<std::int64_t>(first), static_cast<std::int64_t>(last - first) + 1};
}

} // namespace

double RampPosition(double value, double min, double max)
{
    if (!(max > min)) {
        return 0;
    }
    return std::clamp((value - min) / (max - min), 0.0, 1.0);
}

std::vector<ValueTick> RoundValueTicks(double min, double max)
{
    if (!std::isfinite(min) || !std::isfinite(max) || min > max || !std::isfinite(max - min)) {
        return {};
    }
    if (min == max) {
        // A track's values are singles: the one value reads as the store has it.
        return {{min, 0.0, ShortestNumeral(static_cast<float>(min))}};
    }
    // Steps from a hundredth of the range's decade up hold far more than six ticks at first;
    // those too fine to count are passed over.
    const int start = static_cast<int>(std::floor(std::log10(max - min))) - 2;
    const auto choose = [&](std::initializer_list<std::int64_t> mantissas,
                            std::int64_t most) -> std::optional<TickStep> {
        for (int exponent = start; exponent <= start + 4; ++exponent) {
            for (const std::int64_t mantissa : mantissas) {
                const TickStep step{mantissa, exponent};
                const std::optional<TickRun> run = RunOfStep(min, max, step);
                if (run && run->count <= most) {
                    return run->count >= 3 ? std::optional(step) : std::nullopt;
                }
            }
        }
        return std::nullopt;
    };
    // The fewest ticks that read as a scale, then a sixth; between a step of 2 and one of 5
    // (seven ticks, then two), every other multiple of 2.
    std::optional<TickStep> step = choose({1, 2, 5}, 5);
    if (!step) {
        step = choose({1, 2, 5}, 6);
    }
    if (!step) {
        step = choose({4}, 6);
    }
    if (!step) {
        return {};
    }
    const TickRun run = *RunOfStep(min, max, *step);
    std::vector<ValueTick> ticks;
    for (std::int64_t i = 0; i < run.count; ++i) {
        const double value = step->multiple(run.first + i);
        ticks.push_back({value, RampPosition(value, min, max), step->label(run.first + i)});
    }
    return ticks;
}

std::optional<ValueRamp> TrackValueRamp(const TrackData &store, PointValue which)
{
    const std::optional<ValueRange> range = RangeOfValue(store, which);
    if (!range) {
        return std::nullopt;
    }
    ValueRamp ramp;
    ramp.which = which;
    ramp.min = DisplayValue(which, range->min);
    ramp.max = DisplayValue(which, range->max);
    ramp.unit = DisplayUnit(which);
    ramp.ticks = RoundValueTicks(ramp.min, ramp.max);
    return ramp;
}

} // namespace pelmora
