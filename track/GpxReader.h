#pragma once

#include "track/ByteSource.h"
#include "track/TrackReadResult.h"
#include "track/TrackStore.h"

#include <cstddef>
#include <cstdint>

namespace pelmora {

// Reads a GPX 1.0 or 1.1 document from source into store: the trkpt of every trk and trkseg
// in file order, or, where the file has none, the rtept of its routes. X is lon and Y is lat;
// Day counts whole days from the UTC date of the first timed point, and Hour, Minute and
// Second are the UTC clock. A point without a time takes the time of the timed point before
// it (the first one, for leading points); a file with no times is timed by order, point k at
// k seconds. A file of more points than the store holds is thinned evenly to fit, which reads
// it twice: source must then rewind. Memory stays bounded whatever the file's size.
//
// A large file that source can read anywhere (a regular file) is read in pieces on several
// threads at once, as splitting says, where that gives the very track and outcome a read from
// start to end gives; else, and wherever in doubt, it is read from start to end.
struct GpxSplitting
{
    std::uint64_t leastFileBytes = std::uint64_t{8} << 20; // a smaller file is read in one
    std::uint64_t leastPieceBytes = std::uint64_t{2} << 20;
    // How many pieces at most: 0 for one a hardware thread (up to 8), 1 for none.
    std::size_t pieces = 0;
    // Where given, told how many pieces the file was read in, its head counted as one: 1 when
    // it was read whole.
    std::size_t *piecesRead = nullptr;
};
TrackReadResult ReadGpx(ByteSource &source, TrackData &store, const GpxSplitting &splitting = {});

} // namespace pelmora
