#pragma once

#include "track/ByteSource.h"
#include "track/TrackReadResult.h"
#include "track/TrackStore.h"

namespace pelmora {

// Reads an IGC flight recording from source into store: after the A record, the B records
// are the points, timed by the flight's date (the HFDTE header, in either of its forms) and
// their UTC time, a day added wherever the time runs back past midnight; the GNSS altitude is
// the elevation. A date header after B records begins another flight: a new segment with its
// own date. Without a date before the first B record, the times are times of day with no
// date. Other records are passed over. A malformed B record or date header stops the read,
// the points before it kept. Memory stays bounded whatever the file's size or the length of
// its lines; a file of more points than the store holds is thinned evenly, which reads it
// twice.
TrackReadResult ReadIgc(ByteSource &source, TrackData &store);

} // namespace pelmora
