#pragma once

#include "ByteSource.h"
#include "TrackStore.h"

#include <cstddef>
#include <string>

namespace pelmora {

// How a read of a track ended.
struct TrackReadResult
{
    enum class Outcome
    {
        Complete,   // every declared record was read
        Unreadable, // the very first read failed (a directory, say): readError tells why
        Stopped     // a fault stopped the read: problem says where and what
    };

    Outcome outcome = Outcome::Complete;
    int readError = 0;
    std::string problem; // "line N: what was wrong"
    // Whether the format states how many points it holds, so that a message can say how many
    // of them were read.
    bool declaresCount = true;
};

// The longest numeral the reader takes; a longer one is reported rather than read.
inline constexpr std::size_t LongestNumeral = 4096;

// Reads the track text format from source into store: a point count, then nine numbers per
// point (X, Y, two ignored reals, day, hour, minute, second, one ignored real). The bounds and
// counts are reset first; a record is written only once it is read whole, so after a fault
// the store holds exactly the complete records before it. DrawScale is not touched.
TrackReadResult ReadTrackText(ByteSource &source, TrackData &store);

} // namespace pelmora
