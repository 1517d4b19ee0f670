#pragma once

#include "draw/DrawingSurface.h"
#include "draw/Projection.h"
#include "track/TrackStore.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace pelmora {

// Raised when a point projects to a value no integer can hold: not finite, or 2^63 or more
// in magnitude. The lines drawn before it stay.
class FloatingPointError : public std::runtime_error
{
public:
    FloatingPointError() : std::runtime_error("Invalid floating point operation") {}
};

} // namespace pelmora

namespace pelmora {
inline constexpr int TrackPenWidth = 5;
} // namespace pelmora

namespace pelmora {

// The Mercator ordinates of a track's points in the drawing's arithmetic, one a slot (slot 0
// even of an empty track, which the drawing still moves to), worked out at the track's first
// drawing in "mercator", so that a redraw reads them rather than working a tangent and a
// logarithm a point: 16 bytes a point. They follow the points, not the scale; a new track needs
// new ones.
struct MercatorOrdinates
{
    float minX = 0, maxY = 0, minY = 0;
    std::int32_t pointCount = -1;
    std::vector<DrawingExtended> values;

    [[nodiscard]] bool madeFor(const TrackData &store) const;
};

// The pixels a track's lines paint at one scale and projection, in square tiles of the plane the
// drawing places the points in (before the pan, which only moves them): of each pixel, the slot
// of the last line that paints it, as runs of pixels along each row. Made a tile at a time, as a
// drawing first needs it, by drawing the steps into the tile with each line's colour its slot;
// a redraw then paints the runs it shows in their slots' colours, the same pixels as the lines,
// at a cost that follows the pixels shown rather than the points. Made from the second drawing
// at a scale on; held to a budget: the tiles used longest ago give way.
struct TrackTiles
{
    static constexpr std::int32_t Size = 512;
    // Every step's pixel lies within this of the origin, so that tiles and runs fit 32 bits.
    static constexpr std::int32_t Reach = 1 << 29;
    static constexpr std::size_t BudgetBytes = std::size_t{32} << 20;

    struct Run
    {
        std::uint16_t first = 0, last = 0; // columns within the tile
        std::int32_t slot = 0;
    };
    // Runs in one colour, those of neighbouring slots of a colour joined.
    struct PaintedRun
    {
        std::uint16_t first = 0, last = 0;
        Colour colour = 0;
    };
    // The colouring a tile's painted runs are of: a value's index, or this for time.
    static constexpr std::int32_t ByTime = -1;
    struct Tile
    {
        std::int32_t column = 0, row = 0;
        std::vector<std::uint32_t> rowStarts; // Size + 1: row k's runs start at rowStarts[k]
        std::vector<Run> runs;
        // The runs in the colours of the last colouring drawn, as the value ranges kept with
        // the steps are of the track they were made for.
        std::optional<std::int32_t> paintedBy;
        std::vector<std::uint32_t> paintedStarts;
        std::vector<PaintedRun> painted;
        std::uint64_t lastUsed = 0;
        [[nodiscard]] std::size_t bytes() const
        {
            return (rowStarts.size() + paintedStarts.size()) * sizeof(std::uint32_t) +
                   runs.size() * sizeof(Run) + painted.size() * sizeof(PaintedRun);
        }
    };

    bool usable = false; // false: a step lies beyond Reach, and the track is drawn by its lines
    // The first drawing at a scale draws the lines, as a drawing without steps does: a track
    // shown once at a scale (the first frame, each scale of a zoom) makes no tile.
    bool linesDrawn = false;
    std::vector<Tile> tiles;
    std::uint64_t drawings = 0;
    std::size_t bytes = 0;
    std::vector<std::uint32_t> owners; // a tile's pixels while it is made
};

// The steps of a track at one scale and projection: the slots a drawing that may leave lines
// out must visit, a segment's first and last and each that lands on another pixel than the
// slot before it. Kept by whoever draws, made at the first drawing at a scale, so that
// redrawing a long track (a pan, a resize, a repaint) costs its steps rather than its points.
// They follow the scale, the projection, the pixel ratio and the bounds; a new track needs
// new steps.
struct DrawnSteps
{
    std::int32_t scale = 0;
    MapProjection projection = MapProjection::Degrees;
    std::int32_t pixelRatio = 1; // the steps are those of scale * pixelRatio device pixels
    float minX = 0, maxY = 0, minY = 0;
    std::int32_t pointCount = -1, segmentCount = -1;
    bool usable = false; // false: a point cannot be placed, and the track is drawn point by point
    std::vector<std::int32_t> slots;
    std::vector<std::int32_t> segmentEnds; // the position in slots after each segment's last
    // The bounds of the points each block of a segment's steps spans (BlockLength steps from
    // its first on, the blocks the drawing visits them in), segment after segment: a redraw
    // tells a block off the canvas from these rather than from every point between its steps.
    static constexpr std::int32_t BlockLength = 256;
    struct BlockBounds
    {
        float lowX = 0, highX = 0, lowY = 0, highY = 0;
        bool ordered = true; // false: a coordinate is not a number
    };
    std::vector<BlockBounds> blocks;
    // In "mercator", the ordinate of each step's slot as the redraw's quick path reads it, in
    // double: read in order, 8 bytes a step, rather than from among every point's.
    std::vector<double> quickOrdinates;
    // The least and greatest of each value the track has been coloured by, found at its first
    // such drawing: a redraw costs its steps, not a pass over the values.
    std::array<std::optional<std::pair<float, float>>, PointValueCount> valueRanges;
    // The pixels of the steps' lines, as drawings need them.
    TrackTiles tiles;
    // Kept as the steps are remade for another scale or projection.
    MercatorOrdinates mercator;

    [[nodiscard]] bool madeFor(const TrackData &store,
                               MapProjection projection = MapProjection::Degrees,
                               std::int32_t forPixelRatio = 1) const;
};

} // namespace pelmora

// Clears the surface and draws store on it, each segment as one polyline in slot order, each
// line in the colour of the point it ends at (by its time, or by the value view colours by
// where the track has it), at the store's DrawScale pixels per coordinate
// unit, placed by view in its projection; the pen is lifted between segments. The scale and
// the view are read after the pending messages have run. At a pixel ratio above 1 the
// surface's pixels are device pixels: the scale and the pen are the ratio times as large, the
// pan DevicePan's.
void DrawTrack(pelmora::DrawingSurface &surface, const TrackData &store,
               const pelmora::DrawView &view);
// With the view that leaves the drawing where the projection puts it.
void DrawTrack(pelmora::DrawingSurface &surface, const TrackData &store);
// The same, visiting only the steps (made here when they are not those of the store's track
// at its scale in the view's projection) where the surface lets lines be left out: the same
// pixels. In "mercator" the ordinates kept with the steps serve every drawing of the track.
void DrawTrack(pelmora::DrawingSurface &surface, const TrackData &store,
               const pelmora::DrawView &view, pelmora::DrawnSteps &steps);

namespace pelmora {

// DrawTrack with the projection always in our own 64-bit-significand type, which DrawTrack
// uses only where long double is not the x87 format: the two must give the same calls.
void DrawTrackInSoftExtended(DrawingSurface &surface, const TrackData &store,
                             const DrawView &view = {});

} // namespace pelmora
