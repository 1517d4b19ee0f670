#pragma once

#include "track/TrackStore.h"

#include <cstdint>

// Pixels between the window's edges and the point (MinX, MaxY) of the bounds.
inline constexpr float LeftMargin = 25.0f;
inline constexpr float TopMargin = 65.0f;

namespace pelmora {

// Where the drawing places a point of the track, before the pan: every part of the program
// that needs a point's pixel (the drawing, its culling, the pointer search) asks here, in the
// arithmetic it works in. The formulas run left to right inside each bracket, exactly as
// written: y is not (MaxY - Y) * scale. The term that does not depend on the point is worked
// out once, to the same value.
template<class Real> class Projection
{
public:
    Projection(const TrackData &store, std::int32_t scale)
        : m_scale(scale), m_minX(store.MinX), m_minY(store.MinY),
          m_extent((Real{store.MaxY} - store.MinY) * m_scale)
    {
    }

    // The distance from the bounds' west edge, and the pixel column it makes.
    [[nodiscard]] Real across(float x) const { return (Real{x} - m_minX) * m_scale; }
    [[nodiscard]] Real column(float x) const { return across(x) + LeftMargin; }
    // The distance from the bounds' south edge, and the pixel row it makes.
    [[nodiscard]] Real down(float y) const { return (Real{y} - m_minY) * m_scale; }
    [[nodiscard]] Real row(float y) const { return m_extent - down(y) + TopMargin; }
    // The height of the bounds in pixels, the row term that does not depend on the point.
    [[nodiscard]] Real extent() const { return m_extent; }

private:
    Real m_scale;
    Real m_minX;
    Real m_minY;
    Real m_extent;
};

} // namespace pelmora
