#include "draw/DrawView.h"

namespace pelmora {

namespace {

struct ColouringNames
{
    std::string_view name;
    std::string_view label;
};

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

ColourBy ColouringOf(const TrackData &store, ColourBy colourBy)
{
    const std::optional<PointValue> value = ValueOf(colourBy);
    return value && store.keeps(*value) ? colourBy : ColourBy::Time;
}

} // namespace pelmora
