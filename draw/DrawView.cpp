/*
 * Converts colourings and projections to and from their command-line names and readable labels,
 * turns a logical pan into device pixels, and picks the colouring a track can really show. Every
 * name lookup reads one table indexed by the colouring's enum value.
 */
#include "draw/DrawView.h"

#include "draw/Projection.h"

namespace pelmora {

namespace {

struct ColouringNames
{
    std::string_view name;
    std::string_view label;
};

// Indexed by ColourBy's underlying value, so the rows must follow the enum's order.
constexpr std::array<ColouringNames, EveryColouring.size()> Names = {{
    {"time", "time"},
    {"elevation", "elevation"},
    {"speed", "speed"},
    {"heart-rate", "heart rate"},
    {"cadence", "cadence"},
    {"power", "power"},
    {"temperature", "temperature"},
}};

} // namespace

std::string_view ColouringName(ColourBy colouring)
{
    return Names[static_cast<std::size_t>(colouring)].name;
}

std::string_view ColouringLabel(ColourBy colouring)
{
    return Names[static_cast<std::size_t>(colouring)].label;
}

std::optional<ColourBy> ColouringNamed(std::string_view name)
{
    // The match is exact and case-sensitive, so "Speed" finds nothing.
    for (const ColourBy colouring : EveryColouring) {
        if (ColouringName(colouring) == name) {
            return colouring;
        }
    }
    return std::nullopt;
}

std::string_view ProjectionName(MapProjection projection)
{
    return projection == MapProjection::Mercator ? "mercator" : "degrees";
}

std::optional<MapProjection> ProjectionNamed(std::string_view name)
{
    if (name == "degrees") {
        return MapProjection::Degrees;
    }
    if (name == "mercator") {
        return MapProjection::Mercator;
    }
    return std::nullopt;
}

PanOffset DevicePan(PanOffset pan, std::int32_t pixelRatio)
{
    // At ratio 1 more is 0 and the pan is unchanged; at 2 a pan of 10 becomes 20 plus one margin.
    const std::int64_t more = pixelRatio - 1;
    return {pan.x * pixelRatio + more * std::int64_t(LeftMargin),
            pan.y * pixelRatio + more * std::int64_t(TopMargin)};
}

ColourBy ColouringOf(const TrackData &store, ColourBy colourBy)
{
    const std::optional<PointValue> value = ValueOf(colourBy);
    // Time itself, and any value this track never kept, give time.
    return value && store.keeps(*value) ? colourBy : ColourBy::Time;
}

} // namespace pelmora
