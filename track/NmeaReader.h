#pragma once

#include "track/ByteSource.h"
#include "track/TrackReadResult.h"
#include "track/TrackStore.h"

namespace pelmora {

// Reads an NMEA 0183 log from source into store: each RMC sentence with a valid fix ("A") is
// a point, with its date and time (the fraction of a second dropped) and its speed over ground,
// and the GGA sentence of the same time, before it or after it, gives the point its altitude.
// A log without any RMC fix is read from its GGA fixes: times of day with no date, a day added
// where the clock runs back past midnight. Sentences with a wrong checksum, fixes that do not
// parse and lines that are not sentences are passed over; the read fails only where not one
// fix is left. The track is one segment, a new one starting where the time runs back (another
// log appended). Memory stays bounded whatever the file's size or the length of its lines; a
// log of more points than the store holds is thinned evenly, which reads it twice.
TrackReadResult ReadNmea(ByteSource &source, TrackData &store);

} // namespace pelmora
