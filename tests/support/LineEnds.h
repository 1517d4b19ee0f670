#pragma once

#include "tests/support/NullSurface.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace pelmora {

// Where each point's line ends, as the drawing itself placed it (one line to each point),
// unpanned: the place to look for a point's pixel.
class LineEndsSurface : public NullSurface
{
public:
    std::vector<std::pair<std::int32_t, std::int32_t>> ends;
    void lineTo(std::int32_t x, std::int32_t y) override { ends.emplace_back(x, y); }
};

} // namespace pelmora
