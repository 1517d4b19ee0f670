#include "draw/Projection.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace pelmora {

namespace {

// A long double rounded once to a 64-bit significand, to the nearest, ties to even: exact where
// long double is the x87 format, and the nearest where it is wider.
SoftExtended RoundedToExtended(long double value)
{
    if (std::isnan(value)) {
        return SoftExtended(std::numeric_limits<double>::quiet_NaN());
    }
    if (std::isinf(value) || value == 0) {
        return SoftExtended(static_cast<double>(value));
    }
    int exponent = 0;
    const long double fraction = std::frexp(std::fabs(value), &exponent); // in [0.5, 1)
    const long double whole = std::nearbyint(std::ldexp(fraction, 64));   // in [2^63, 2^64]
    if (whole == 0x1p64L) {
        return SoftExtended::FromParts(std::signbit(value), std::uint64_t{1} << 63, exponent - 63);
    }
    return SoftExtended::FromParts(std::signbit(value), static_cast<std::uint64_t>(whole),
                                   exponent - 64);
}

} // namespace

double MercatorY(double latitudeDegrees)
{
    // From the limit on, the edge of the map exactly, so that every held latitude gives the
    // same ordinate (worked out, the limit's own could differ from 180 in the last place).
    if (latitudeDegrees >= MercatorLatitudeLimit) {
        return 180;
    }
    if (latitudeDegrees <= -MercatorLatitudeLimit) {
        return -180;
    }
    // asinh(tan(phi)) is ln(tan(pi/4 + phi/2)) worked without the loss near the equator: it
    // gives exactly 0 there.
    constexpr double Pi = std::numbers::pi;
    return std::asinh(std::tan(latitudeDegrees * (Pi / 180))) * (180 / Pi);
}

template<> double MercatorOrdinate<double>(float latitude)
{
    return MercatorY(latitude);
}

template<> long double MercatorOrdinate<long double>(float latitude)
{
    // Held as MercatorY holds it, and worked out the same way, in long double throughout.
    if (latitude >= MercatorLatitudeLimit) {
        return 180;
    }
    if (latitude <= -MercatorLatitudeLimit) {
        return -180;
    }
    constexpr long double Pi = std::numbers::pi_v<long double>;
    return std::asinh(std::tan(static_cast<long double>(latitude) * (Pi / 180))) * (180 / Pi);
}

template<> SoftExtended MercatorOrdinate<SoftExtended>(float latitude)
{
    return RoundedToExtended(MercatorOrdinate<long double>(latitude));
}

} // namespace pelmora
