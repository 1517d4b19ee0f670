#pragma once

#include "draw/SoftExtended.h"
#include "track/TrackStore.h"

#include <cstdint>
#include <limits>
#include <type_traits>

// Pixels between the window's edges and the point (MinX, MaxY) of the bounds.
inline constexpr float LeftMargin = 25.0f;
inline constexpr float TopMargin = 65.0f;

namespace pelmora {

// The ordinate the drawing measures rows in: the latitude itself, or its Mercator ordinate in
// degree units, where a circle on the ground is a circle on the screen. Either way x is the
// longitude.
enum class MapProjection : std::uint8_t
{
    Degrees,
    Mercator
};

// The latitude where the Mercator ordinate reaches 180 degrees, so that the world is square:
// degrees(atan(sinh(pi))), 85.05112878 to eight places. The map ends there, and the drawing
// holds a latitude beyond it there.
inline constexpr double MercatorLatitudeLimit = 85.051128779806592;

// The Mercator ordinate in degree units: degrees(ln(tan(pi/4 + phi/2))), with the latitude held
// within +-MercatorLatitudeLimit, so that it lies within +-180. In double, for the map and for
// whatever needs a point's pixel only to within a pixel of its own.
[[nodiscard]] double MercatorY(double latitudeDegrees);

// The drawing's arithmetic: a 64-bit significand, rounding to nearest, never narrowed on the
// way: long double where that is the x87 format, our own soft type elsewhere.
using DrawingExtended =
    std::conditional_t<std::numeric_limits<long double>::digits == 64 &&
                           std::numeric_limits<long double>::max_exponent == 16384,
                       long double, SoftExtended>;

// The Mercator ordinate of a stored latitude as the drawing places it, held as MercatorY holds
// it (exactly +-180 from the limit on; not a number stays not a number). In long double and
// DrawingExtended it is worked out in long double, and in the soft type rounded once from
// there; in double it is MercatorY.
template<class Real> [[nodiscard]] Real MercatorOrdinate(float latitude);
template<> [[nodiscard]] double MercatorOrdinate<double>(float latitude);
template<> [[nodiscard]] long double MercatorOrdinate<long double>(float latitude);
template<> [[nodiscard]] SoftExtended MercatorOrdinate<SoftExtended>(float latitude);

// The nearest double; how the drawing's quick path reads an extended value.
[[nodiscard]] inline double NearestDouble(long double value)
{
    return static_cast<double>(value);
}
[[nodiscard]] inline double NearestDouble(const SoftExtended &value)
{
    return value.toDouble();
}

// Where the drawing places a point of the track, before the pan: every part of the program
// that needs a point's pixel (the drawing, its culling, the pointer search) asks here, in the
// arithmetic it works in. The formulas run left to right inside each bracket, exactly as
// written: y is not (MaxY - Y) * scale. The term that does not depend on the point is worked
// out once, to the same value. Y, MinY and MaxY are the projection's ordinates of the
// latitudes: the latitudes themselves in "degrees".
template<class Real> class Projection
{
public:
    Projection(const TrackData &store, std::int32_t scale,
               MapProjection projection = MapProjection::Degrees)
        : Projection(scale, store.MinX, OrdinateOf(projection, store.MinY),
                     OrdinateOf(projection, store.MaxY), projection)
    {
    }
    // From the bounds' ordinates, already worked out.
    Projection(std::int32_t scale, float minX, const Real &minY, const Real &maxY,
               MapProjection projection)
        : m_scale(scale), m_minX(minX), m_minY(minY), m_extent((maxY - m_minY) * m_scale),
          m_projection(projection)
    {
    }

    // The ordinate of a latitude in this projection.
    [[nodiscard]] static Real OrdinateOf(MapProjection projection, float latitude)
    {
        return projection == MapProjection::Mercator ? MercatorOrdinate<Real>(latitude)
                                                     : Real{latitude};
    }
    [[nodiscard]] Real ordinateOf(float latitude) const
    {
        return OrdinateOf(m_projection, latitude);
    }

    // The distance from the bounds' west edge, and the pixel column it makes.
    [[nodiscard]] Real across(float x) const { return (Real{x} - m_minX) * m_scale; }
    [[nodiscard]] Real column(float x) const { return across(x) + LeftMargin; }
    // The distance from the bounds' south edge, and the pixel row it makes, of an ordinate.
    [[nodiscard]] Real downAt(const Real &ordinate) const { return (ordinate - m_minY) * m_scale; }
    [[nodiscard]] Real rowAt(const Real &ordinate) const
    {
        return m_extent - downAt(ordinate) + TopMargin;
    }
    // The same of a latitude.
    [[nodiscard]] Real down(float y) const { return downAt(ordinateOf(y)); }
    [[nodiscard]] Real row(float y) const { return rowAt(ordinateOf(y)); }
    // The height of the bounds in pixels, the row term that does not depend on the point.
    [[nodiscard]] Real extent() const { return m_extent; }
    [[nodiscard]] MapProjection projection() const { return m_projection; }

private:
    Real m_scale;
    Real m_minX;
    Real m_minY;
    Real m_extent;
    MapProjection m_projection = MapProjection::Degrees;
};

} // namespace pelmora
