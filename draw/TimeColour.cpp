#include "TimeColour.h"

#include <algorithm>

Colour TimeToColour(std::int64_t span, std::int64_t elapsed)
{
    if (span == 0) {
        span = 1;
    }
    // Times differ by less than 2^33, so the product stays far inside 64 bits.
    const std::int64_t v =
        std::clamp<std::int64_t>(elapsed * LastRampPosition / span, 0, LastRampPosition);
    if (v < 256) {
        return PackColour(0, 0, v);
    }
    if (v < 512) {
        return PackColour(0, v - 256, 255);
    }
    if (v < 768) {
        return PackColour(0, 255, 255 - (v - 512));
    }
    if (v < 1024) {
        return PackColour(v - 768, 255, 0);
    }
    if (v < 1280) {
        return PackColour(255, 255 - (v - 1024), 0);
    }
    if (v < 1536) {
        return PackColour(255, 0, v - 1280);
    }
    return PackColour(255, std::min<std::int64_t>(v - 1536, 255), 255);
}
