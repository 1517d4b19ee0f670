#pragma once

#include "draw/DrawView.h"
#include "draw/TimeColour.h"

#include <cstdint>
#include <limits>

namespace pelmora {

// The pixels, in the coordinates lineTo takes, outside which no line can change what the
// surface shows: a line whose every pixel lies to one side of it may be left out.
struct DrawingArea
{
    std::int64_t left = std::numeric_limits<std::int64_t>::min();
    std::int64_t top = std::numeric_limits<std::int64_t>::min();
    std::int64_t right = std::numeric_limits<std::int64_t>::max();
    std::int64_t bottom = std::numeric_limits<std::int64_t>::max();

    [[nodiscard]] bool isEverything() const { return *this == DrawingArea{}; }
    friend bool operator==(const DrawingArea &, const DrawingArea &) = default;
};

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
    // Whole pixels every later moveTo and lineTo is shifted by: the view's pan, set by the
    // drawing once it has read the view. A surface that shows no pan may ignore it.
    virtual void setPan(PanOffset pan) { static_cast<void>(pan); }
    virtual void setPenWidth(int width) = 0;
    // Setting the colour the pen already has must cost nothing.
    virtual void setPenColour(Colour colour) = 0;
    // Pixel coordinates: origin at the drawing area's top-left, y downwards.
    virtual void moveTo(std::int32_t x, std::int32_t y) = 0;
    // A line with the current pen from the current position to (x, y), clipped to the area.
    virtual void lineTo(std::int32_t x, std::int32_t y) = 0;
    // Where lines can show anything; read once a drawing, after the pending messages. A
    // surface that says "everything" is given every call.
    [[nodiscard]] virtual DrawingArea areaThatCanShowAnything() const { return {}; }
    // Whether the surface is rows of pixels that fillRun paints: a drawing that may leave lines
    // out may then paint the pixels its lines would paint, run by run, from what it kept of
    // them at the scale. A surface that draws only lines says no and is never given a run.
    [[nodiscard]] virtual bool fillsRuns() const { return false; }
    // Pixels first..last of row y, in the coordinates lineTo takes, in colour, cut to the
    // surface, as a line's would be.
    virtual void fillRun(std::int32_t y, std::int32_t first, std::int32_t last, Colour colour)
    {
        static_cast<void>(y), static_cast<void>(first), static_cast<void>(last);
        static_cast<void>(colour);
    }
};

} // namespace pelmora
