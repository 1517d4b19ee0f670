#pragma once

#include "track/TrackStore.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace pelmora {

// A file's format is told by its first bytes, never by its name; this many are enough.
inline constexpr std::size_t SniffLength = 4096;

// The format of a file that begins with head (all of it when whole): FIT by its header,
// KMZ as a zip archive, the XML formats by their root element, GeoJSON as JSON, NMEA by a
// sentence, CSV by a header line naming latitude and longitude columns, IGC by its A record;
// everything else, a file beginning with a number above all, is the track text format.
// Nothing while more bytes could still change the answer.
std::optional<TrackFormat> SniffFormat(std::string_view head, bool whole);

// The format's name as --info prints it: "gpx", "fit", ..., "text".
std::string_view FormatName(TrackFormat format);

} // namespace pelmora
