#pragma once

#include "track/ByteSource.h"
#include "track/TrackReadResult.h"
#include "track/TrackStore.h"

namespace pelmora {

// Reads a table of points from source into store: a header line naming the columns, then a
// point a row. The header's first comma, semicolon or tab (outside quotes) is the separator;
// a field may be quoted with double quotes, a quote inside doubled, a line break inside too.
// Columns are known by name, in any case: latitude lat or latitude, longitude lon, lng, long
// or longitude; the time in time, datetime or timestamp, as ISO 8601 (a space for the T
// allowed, a time without a zone being UTC) or as seconds since 1970 (a fraction dropped), or
// as a date column (2023-01-16 or 2023/01/16) with a time of day in the time column; and the
// measured values: ele, elevation, alt or altitude (m), speed (m/s), speed_kmh or
// "speed (km/h)", hr, heart_rate, heartrate or "heart rate", cad or cadence, power or watts,
// temp, temperature or atemp (degrees Celsius). A blank line, and a row whose latitude or
// longitude is empty, are passed over; a value that is no number is left out. The track is one
// segment. Lines are scanned in blocks of the bytes: a header longer than 64 KB or a row longer
// than 1 MB stops the read, so memory stays bounded; a file of more points than the store
// holds is thinned evenly, which reads it twice.
TrackReadResult ReadCsv(ByteSource &source, TrackData &store);

} // namespace pelmora
