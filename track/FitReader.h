#pragma once

#include "track/ByteSource.h"
#include "track/TrackReadResult.h"
#include "track/TrackStore.h"

namespace pelmora {

// Reads a FIT activity file from source into store: the positioned record messages of every
// FIT file chained in it, in file order, with their elevation, speed, heart rate, cadence,
// power and temperature where recorded. A lap or session message, and each chained file, ends
// a segment. Times counted from the device's power-on are dated by the file's timestamp
// correlation message wherever it stands, which may take a second read of the source. A file
// cut short keeps the records before the cut; one whose check sum does not match keeps its
// points and says so. A file of more points than the store holds is thinned evenly to fit,
// which reads it twice: source must then rewind. Memory stays bounded whatever the file says.
TrackReadResult ReadFit(ByteSource &source, TrackData &store);

} // namespace pelmora
