#pragma once

#include "track/ByteSource.h"
#include "track/TrackReadResult.h"
#include "track/TrackStore.h"

namespace pelmora {

// Reads a Garmin Training Center (TCX v2) document from source into store: every Trackpoint
// that has a Position, of every activity's laps and of every course, in file order. Each Lap
// and each Track starts a segment. A point's time is its Time; its measured values are
// AltitudeMeters, HeartRateBpm, Cadence and the activity extension's Speed and Watts. A file
// of more points than the store holds is thinned evenly to fit, which reads it twice: source
// must then rewind. Memory stays bounded whatever the file's size.
TrackReadResult ReadTcx(ByteSource &source, TrackData &store);

} // namespace pelmora
