#pragma once

#include "draw/DrawingSurface.h"
#include "track/TrackStore.h"

#include <stdexcept>

namespace pelmora {

// Raised when a point projects to a value no integer can hold: not finite, or 2^63 or more
// in magnitude. The lines drawn before it stay.
class FloatingPointError : public std::runtime_error
{
public:
    FloatingPointError() : std::runtime_error("Invalid floating point operation") {}
};

} // namespace pelmora

// Pixels between the window's edges and the point (MinX, MaxY) of the bounds.
inline constexpr float LeftMargin = 25.0f;
inline constexpr float TopMargin = 65.0f;

namespace pelmora {
inline constexpr int TrackPenWidth = 5;
} // namespace pelmora

// Clears the surface and draws store on it as one polyline in slot order, each line in the
// colour of the point it ends at, at the store's DrawScale pixels per coordinate unit.
void DrawTrack(pelmora::DrawingSurface &surface, const TrackData &store = TrackStore);

namespace pelmora {

// DrawTrack with the projection always in our own 64-bit-significand type, which DrawTrack
// uses only where long double is not the x87 format: the two must give the same calls.
void DrawTrackInSoftExtended(DrawingSurface &surface, const TrackData &store = TrackStore);

} // namespace pelmora
