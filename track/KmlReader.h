#pragma once

#include "track/ByteSource.h"
#include "track/TrackReadResult.h"
#include "track/TrackStore.h"

namespace pelmora {

// Reads a KML document (2.2 or 2.3, or Google's earlier namespaces) from source into store.
// The track is the file's timed tracks where it has any: every gx:Track (those of a
// gx:MultiTrack too) and KML 2.3 Track, each a segment, its i-th when and its i-th coord one
// point, with the measured values of its ExtendedData arrays. Without tracks it is the
// file's LineStrings, each a segment, untimed; without either, its Points, one segment. A
// file of more points than the store holds is thinned evenly to fit, which reads it twice:
// source must then rewind.
TrackReadResult ReadKml(ByteSource &source, TrackData &store);

// Reads a KMZ archive, which holds a KML document: its doc.kml, or else the first entry named
// *.kml, read as ReadKml reads a document. The archive is read whole into memory (up to
// 1 GiB), the document streamed out of it (up to 2 GiB).
TrackReadResult ReadKmz(ByteSource &source, TrackData &store);

} // namespace pelmora
