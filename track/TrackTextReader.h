#pragma once

#include "track/ByteSource.h"
#include "track/TrackReadResult.h"
#include "track/TrackStore.h"

#include <cstddef>

namespace pelmora {

// The longest numeral the reader takes; a longer one is reported rather than read.
inline constexpr std::size_t LongestNumeral = 4096;

// Reads the track text format from source into store: a point count, then nine numbers per
// point (X, Y, two ignored reals, day, hour, minute, second, one ignored real). The bounds and
// counts are reset first; a record is written only once it is read whole, so after a fault
// the store holds exactly the complete records before it. DrawScale is not touched.
TrackReadResult ReadTrackText(ByteSource &source, TrackData &store);

} // namespace pelmora
