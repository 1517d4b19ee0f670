#pragma once

#include "app/map/TileFetcher.h"
#include "app/program/MapSource.h"
#include "draw/TileMath.h"

#include <QImage>
#include <QRgb>
#include <QString>

namespace pelmora {

struct PictureMap
{
    QImage image;        // the map, the picture's size, its attribution on it
    int missing = 0;     // tiles that did not come
    QString missingNote; // how many, and why; empty when none is missing
};

// The map under the track of a picture (track: the track drawn, on background) placed by plane, at
// the level its scale asks for (no coarser stand-in), at the track image's device pixel ratio
// (its "@2x" tiles, its attribution): local tiles read, a tile server's taken from
// the disk cache and the rest fetched within timeoutSeconds of the first request, failed tiles
// tried again within that time. Runs an event loop of its own while it waits: for the command line,
// never a window.
[[nodiscard]] PictureMap MapForPicture(const MapSource &source, const CanvasPlane &plane,
                                       const QImage &track, double timeoutSeconds, QRgb background,
                                       const TileFetchSettings &settings);

} // namespace pelmora
