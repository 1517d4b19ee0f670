#pragma once

#include <cstdint>

namespace pelmora {

// Whole pixels added to every pixel of the drawing after the projection, so that a panned
// drawing is the same drawing shifted.
struct PanOffset
{
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend bool operator==(const PanOffset &, const PanOffset &) = default;
};

// What places the drawing on the canvas beside the scale, which is the store's DrawScale: held
// once by whoever shows the track and handed to the drawing, the fit, the pointer search and the
// card. The drawing reads it after the pending messages, as it reads the scale, so a command
// that moves the view while a drawing waits is seen by that drawing.
struct DrawView
{
    PanOffset pan;
    friend bool operator==(const DrawView &, const DrawView &) = default;
};

} // namespace pelmora
