#pragma once

#include "draw/DrawingSurface.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace pelmora {

// Where each point's line ends, as the drawing itself placed it (one line to each point),
// unpanned: the place to look for a point's pixel.
class LineEndsSurface : public DrawingSurface
{
public:
    std::vector<std::pair<std::int32_t, std::int32_t>> ends;
    void repaintNow() override {}
    void processPendingMessages() override {}
    void setPenWidth(int) override {}
    void setPenColour(Colour) override {}
    void moveTo(std::int32_t, std::int32_t) override {}
    void lineTo(std::int32_t x, std::int32_t y) override { ends.emplace_back(x, y); }
};

} // namespace pelmora
