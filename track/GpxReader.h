#pragma once

#include "track/ByteSource.h"
#include "track/TrackReadResult.h"
#include "track/TrackStore.h"

namespace pelmora {

// Reads a GPX 1.0 or 1.1 document from source into store: the trkpt of every trk and trkseg
// in file order, or, where the file has none, the rtept of its routes. X is lon and Y is lat;
// Day counts whole days from the UTC date of the first timed point, and Hour, Minute and
// Second are the UTC clock. A point without a time takes the time of the timed point before
// it (the first one, for leading points); a file with no times is timed by order, point k at
// k seconds. A file of more points than the store holds is thinned evenly to fit, which reads
// it twice: source must then rewind. Memory stays bounded whatever the file's size.
TrackReadResult ReadGpx(ByteSource &source, TrackData &store);

} // namespace pelmora
