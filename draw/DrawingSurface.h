#pragma once

#include "TimeColour.h"

#include <cstdint>

namespace pelmora {

// What the track drawing needs of the window it draws on. The window supplies one; tests
// supply one that records the calls.
class DrawingSurface
{
public:
    virtual ~DrawingSurface() = default;

    // Clears the whole drawing area to the window's background, at once.
    virtual void repaintNow() = 0;
    // Lets every event already waiting run to its end (it may draw, load or rescale).
    virtual void processPendingMessages() = 0;
    virtual void setPenWidth(int width) = 0;
    // Setting the colour the pen already has must cost nothing.
    virtual void setPenColour(Colour colour) = 0;
    // Pixel coordinates: origin at the drawing area's top-left, y downwards.
    virtual void moveTo(std::int32_t x, std::int32_t y) = 0;
    // A line with the current pen from the current position to (x, y), clipped to the area.
    virtual void lineTo(std::int32_t x, std::int32_t y) = 0;
};

} // namespace pelmora
