#pragma once

#include "app/program/HeadlessCommands.h"
#include "draw/TileMath.h"
#include "tests/support/TilePattern.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace pelmora::testing {

// Checks a picture with a map of pattern tiles against the same picture without one: the
// track's pixels equal, every other pixel the pattern's place (in tiles of tilePixels at level)
// for the centre of its pixel, within one pixel, found from the logical plane on its own (a
// picture of ratio device pixels to each logical one); returns how many showed the map.
inline int ExpectTrackOverPatternMap(const QImage &withMap, const QImage &plain,
                                     const CanvasPlane &logical, int level, int skipBottomRows = 0,
                                     int ratio = 1, int tilePixels = 256)
{
    EXPECT_EQ(withMap.size(), plain.size());
    int mapPixels = 0;
    for (int y = 0; y < plain.height() - skipBottomRows; ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb drawn = plain.pixel(x, y);
            if (drawn != CanvasBackground) {
                EXPECT_EQ(withMap.pixel(x, y), drawn) << x << "," << y;
                continue;
            }
            const GeoPoint place =
                logical.placeOf({(x + 0.5) / double(ratio), (y + 0.5) / double(ratio)});
            const PatternPlace seen = DecodePattern(withMap.pixel(x, y));
            const auto column =
                std::int64_t(std::floor(WorldPixelX(place.longitude, level, tilePixels)));
            const auto row =
                std::int64_t(std::floor(WorldPixelY(place.latitude, level, tilePixels)));
            if (PatternDistance(seen.column, column) > 1 || PatternDistance(seen.row, row) > 1) {
                ADD_FAILURE() << "the map at " << x << "," << y << " is off";
                return mapPixels;
            }
            ++mapPixels;
        }
    }
    return mapPixels;
}

} // namespace pelmora::testing
