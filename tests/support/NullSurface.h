#pragma once

#include "draw/DrawingSurface.h"

#include <cstdint>

namespace pelmora {

// A surface that does nothing: for what only needs a drawing to run, and the base of surfaces
// that watch one kind of call.
class NullSurface : public DrawingSurface
{
public:
    void repaintNow() override {}
    void processPendingMessages() override {}
    void setPenWidth(int) override {}
    void setPenColour(Colour) override {}
    void moveTo(std::int32_t, std::int32_t) override {}
    void lineTo(std::int32_t, std::int32_t) override {}
};

} // namespace pelmora
