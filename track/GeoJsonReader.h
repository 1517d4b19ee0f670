#pragma once

#include "track/ByteSource.h"
#include "track/TrackReadResult.h"
#include "track/TrackStore.h"

namespace pelmora {

// Reads a GeoJSON document from source into store: a FeatureCollection, a Feature or a bare
// geometry at the top. Each LineString, and each line of a MultiLineString, is a segment of the
// track, in file order, the members of a GeometryCollection included; a file without any line
// is read from its Points and MultiPoints instead, as one segment; polygons are no tracks and
// are passed over. X is a position's first number (longitude), Y its second (latitude), a third
// is its elevation.
//
// A feature's times are the array properties.coordTimes, properties.times or
// properties.coordinateProperties.times, the i-th time to the feature's i-th coordinate (for
// a MultiLineString, an array per line, the j-th to the j-th line): ISO 8601 strings, a time
// without a zone being UTC, or numbers of milliseconds since 1970-01-01T00:00:00Z, as
// JavaScript counts time. A feature without such an array may have a single time in
// properties.time (either form), for its first coordinate. A point without a time takes the
// one before it, and a track without any is timed by its order, as in every format.
//
// The members of an object may come in any order: the coordinates of a feature whose type or
// times come after them are held until those are known, up to the store's capacity. The file
// is parsed in blocks of its bytes, nesting deeper than 256 levels is refused, and no single
// token may be longer than 1 MB, so that memory stays bounded; a file of more points than the
// store holds is thinned evenly, which reads it twice.
TrackReadResult ReadGeoJson(ByteSource &source, TrackData &store);

} // namespace pelmora
